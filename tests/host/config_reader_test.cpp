/*
 * Checks the settings reader by its two visible results: the warnings it prints to stderr and the
 * values it leaves in the global g_config. The usual path writes small .ini files to a temporary
 * folder, runs ParseConfigFile through parse_text and compares the captured text, so wording,
 * order and line numbers are part of what is fixed here. Rules about single values go straight to
 * HandleIniConfig, which returns whether it accepted the key. g_config outlives a parse and a
 * second parse adds to it, so the order of calls inside a test matters. One test covers
 * HostGetenv, which looks a name up under two prefixes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/qir_config.h"
#include "host_test_util.h"

namespace {

// Writes text as <dir>/config.ini, parses it and returns what went to stderr.
std::string parse_text(const std::string &dir, const std::string &text) {
  std::string p = dir + "/config.ini";
  host_write_file(p, text);
  // Capture starts after the file is written, so the result holds only what the parser prints.
  // GoogleTest allows one stderr capture at a time, so a caller must not have its own running
  // here.
  testing::internal::CaptureStderr();
  ParseConfigFile(p.c_str());
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(ConfigReader, MessagesNameFileAndLine) {
  std::string dir = host_temp_dir();
  std::string f = dir + "/config.ini";
  std::string err = parse_text(dir,
                               "Volume = 5\n"            // 1: before any section
                               "\n"                      // 2: skipped, still counted
                               "[Sound]\n"               // 3
                               "no equals sign\n"        // 4
                               "Bogus = 1\n"             // 5
                               "[Nonsense]\n"            // 6
                               "Key = 1\n"               // 7: skipped silently
                               "still no equals\n"       // 8
                               "[Features]\n"            // 9
                               "Anything = 1\n"          // 10
                               "[Controller]\n"          // 11
                               "SourceP1 = 3\n"          // 12
                               "SourceP2 = -1\n"         // 13
                               "GuidP1 = whatever\n"     // 14: accepted, ignored
                               "[Controller.0300abcd]\n" // 15
                               "Anything = 1\n"          // 16
                               "[Diagnostics]\n"         // 17
                               "CoverageCapture = maybe\n");  // 18
  EXPECT_EQ(err, f + ":1: Expecting [section]\n" +
                     f + ":4: Expecting 'key=value'\n" +
                     f + ":5: Can't parse 'Bogus'\n" +
                     f + ":6: Invalid .ini section [Nonsense]\n" +
                     f + ":8: Expecting 'key=value'\n" +
                     f + ":10: Can't parse 'Anything'\n" +
                     f + ":12: Can't parse 'SourceP1'\n" +
                     f + ":13: Can't parse 'SourceP2'\n" +
                     f + ":18: Can't parse 'CoverageCapture'\n");
  EXPECT_EQ(g_config.SourceP1, 1);
  EXPECT_EQ(g_config.SourceP2, 0);
  EXPECT_FALSE(ConfigHasPlayerSource(0));
  EXPECT_EQ(g_config.Volume, 100);
}

// An absent file costs one warning and nothing else: the caller still gets a full set of settings
// and key bindings. Other tests here repeat these defaults as the value left after a refusal
// (32040, 512, 3277, 60), so a changed default has to be changed there too.
TEST(ConfigReader, MissingFileWarnsAndKeepsDefaults) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/absent.ini";
  testing::internal::CaptureStderr();
  ParseConfigFile(p.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: Unable to read config file " + p + "\n");
  EXPECT_EQ(g_config.AudioFreq, 32040);
  EXPECT_EQ(g_config.AudioSamples, 512);
  EXPECT_EQ(g_config.VSync, 1);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_EQ(g_config.CoverageCapture, -1);
  EXPECT_TRUE(g_config.EnableAudio);
  EXPECT_EQ(g_config.rewind_depth, 60);
  // Default bindings still exist: F1 loads slot 0.
  EXPECT_EQ(FindCmdForSdlKey((1 << 30) | 58, 0), kCmd_Load);
}

// One file with many kinds of value, among them a size, named choices, switches, numbers and text.
// Only one line may draw a message, so the single expected error also proves that the other lines
// were accepted.
TEST(ConfigReader, ValueRules) {
  std::string dir = host_temp_dir();
  std::string err = parse_text(dir,
                               "[Graphics]\n"
                               "WindowSize = 640x480\n"
                               "VSync = Adaptive\n"
                               "DisplayAspect = squarepixels\n"
                               "OutputMethod = OpenGL\n"
                               "Shader = shaders/crt.glslp   # trailing comment\n"
                               "Renderer = " + std::string(40, 'r') + "\n"
                               "Fullscreen = 2\n"
                               "NewRenderer = YES\n"
                               "NoSpriteLimits = maybe\n"
                               "[Sound]\n"
                               "Volume = 250\n"
                               "AudioFreq = 48000\n"
                               "[General]\n"
                               "Autosave = 7\n"
                               "RunAhead = 2\n"
                               "[GamepadMap]\n"
                               "GamepadDeadzone = 10000\n"
                               "EnableGamepad2 = off\n"
                               "[Netplay]\n"
                               "PlayerName = Ann # not a name part\n"
                               "[Controller]\n"
                               "SourceP2 = 2\n"
                               "RewindGesture = Select+R3\n"
                               "[Video]\n"
                               "LinearFilter = on\n"
                               "Vsync = 0\n"
                               "[Rewind]\n"
                               "Depth = 120\n"
                               "[Diagnostics]\n"
                               "CoverageCapture = on\n");
  EXPECT_EQ(err, dir + "/config.ini:10: Can't parse 'NoSpriteLimits'\n");
  EXPECT_EQ(g_config.window_width, 640);
  EXPECT_EQ(g_config.window_height, 480);
  EXPECT_EQ(g_config.VSync, 0);  // [Video] Vsync came later
  EXPECT_EQ(g_config.DisplayAspect, 1);
  EXPECT_EQ(g_config.OutputMethod, 2);
  ASSERT_NE(g_config.Shader, nullptr);
  // The '#' comment and the spaces before it are cut from the value.
  EXPECT_STREQ(g_config.Shader, "shaders/crt.glslp");
  // Text that is too long is cut without a message: 31 of the 40 characters remain. Numbers that
  // do not fit are refused instead.
  EXPECT_EQ(strlen(g_config.Renderer), 31u);
  EXPECT_EQ(g_config.Fullscreen, 2);
  EXPECT_TRUE(g_config.NewRenderer);
  EXPECT_FALSE(g_config.NoSpriteLimits);
  // 250 is clamped to 100, which is also the default, so the field alone cannot tell clamping from
  // refusal; the missing error message does.
  EXPECT_EQ(g_config.Volume, 100);
  EXPECT_EQ(g_config.AudioFreq, 48000);
  // A switch also takes a number, and 7 counts as on.
  EXPECT_TRUE(g_config.Autosave);
  EXPECT_EQ(g_config.RunAhead, 2);
  // 10000 is replaced by 3277, again equal to the default, so the flag checked next is what shows
  // that a migration took place.
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  EXPECT_TRUE(ConfigDeadzoneMigrated());
  EXPECT_FALSE(g_config.EnableGamepad2);
  EXPECT_STREQ(g_config.PlayerName, "Ann");
  EXPECT_EQ(g_config.SourceP2, 2);
  // The index counts from zero: 1 stands for SourceP2, which the file sets. Index 0 is false
  // although SourceP1 has a default of 1, because only a line in the file counts, and index 2 is
  // past the last player.
  EXPECT_TRUE(ConfigHasPlayerSource(1));
  EXPECT_FALSE(ConfigHasPlayerSource(0));
  EXPECT_FALSE(ConfigHasPlayerSource(2));
  EXPECT_STREQ(g_config.RewindGesture, "Select+R3");
  EXPECT_TRUE(g_config.LinearFiltering);
  EXPECT_EQ(g_config.rewind_depth, 120);
  EXPECT_EQ(g_config.CoverageCapture, 1);
}

// "auto" in either case gives 0x0. A value without a height is refused, but only after its width
// has been stored, so a refusal here does not mean that nothing changed.
TEST(ConfigReader, WindowSizeForms) {
  struct Case {
    const char *value;
    int w, h;
    bool refused;
  };
  const Case cases[] = {{"640x480", 640, 480, false},
                        {"auto", 0, 0, false},
                        {"AUTO", 0, 0, false},
                        {"800", 800, 480, true}};  // width set, height kept, refused
  std::string dir = host_temp_dir();
  std::string text = "[Graphics]\n";
  for (const Case &c : cases) text += std::string("WindowSize = ") + c.value + "\n";
  host_write_file(dir + "/c.ini", text);
  // Apply one by one to see each result.
  g_config.window_height = 0;
  ParseConfigFile(nullptr);  // sets the code defaults (no config.ini here)
  for (const Case &c : cases) {
    // The "auto" rows leave 0x0 behind. Starting from 640x480 makes the partial store visible: the
    // width becomes 800 and the height stays 480.
    if (std::string(c.value) == "800") {
      g_config.window_width = 640, g_config.window_height = 480;
    }
    EXPECT_EQ(HandleIniConfig(kIniGraphics, "WindowSize", c.value), !c.refused) << c.value;
    EXPECT_EQ(g_config.window_width, c.w) << c.value;
    EXPECT_EQ(g_config.window_height, c.h) << c.value;
  }
}

// RunAhead stands before the include line in each file, so the deepest file read writes it last
// and its value tells how far the chain went.
TEST(ConfigReader, IncludeDepthIsLimitedToElevenNestedFiles) {
  std::string dir = host_temp_dir();
  // config.ini includes inc1.ini, which includes inc2.ini, ... inc12.ini.
  // Each file sets RunAhead to its own number.
  for (int i = 1; i <= 12; i++) {
    std::string text = "[General]\nRunAhead = " + std::to_string(i) + "\n";
    // The include is the third line of its file, which is where the warning's ":3:" comes from.
    // The last file has none, so the chain ends by itself if the limit is ever raised.
    if (i < 12) text += "!include inc" + std::to_string(i + 1) + ".ini\n";
    host_write_file(dir + "/inc" + std::to_string(i) + ".ini", text);
  }
  std::string err = parse_text(dir, "!include \"inc1.ini\"\n[Sound]\nVolume = 40\n");
  // The top file and eleven nested files are read: inc11 is the last one;
  // its include line only warns that the limit was hit.
  EXPECT_EQ(err, "Warning: " + dir + "/inc11.ini:3: include depth limit of 11 nested files reached; " +
                     dir + "/inc12.ini not read\n");
  // 11 and not 12 shows that inc12 was left out. Volume shows that the top file is read on after
  // the chain has stopped.
  EXPECT_EQ(g_config.RunAhead, 11);
  EXPECT_EQ(g_config.Volume, 40);
}

// Sections do not cross an include in either direction. part.ini starts with no section, so its
// first line is an error even though the include stands under [Sound], and its own [General] does
// not replace the includer's [Sound] afterwards.
TEST(ConfigReader, IncludeKeepsTheIncludersSectionAndWarnsWhenMissing) {
  std::string dir = host_temp_dir();
  host_write_file(dir + "/part.ini", "Volume = 1\n[General]\nRunAhead = 3\n");
  std::string err = parse_text(dir,
                               "[Sound]\n"
                               "!include part.ini\n"
                               "Volume = 55\n"
                               "!include missing.ini\n"
                               "!Include part.ini\n");
  EXPECT_EQ(err, dir + "/part.ini:1: Expecting [section]\n" +
                     "Warning: Unable to read " + dir + "/missing.ini\n" +
                     dir + "/config.ini:5: Expecting 'key=value'\n");  // "!Include" is no include
  EXPECT_EQ(g_config.RunAhead, 3);
  EXPECT_EQ(g_config.Volume, 55);  // still in [Sound] after the include
}

// The second parse must not go back to the defaults: AudioFreq and SourceP1 come from the first
// file, and only Volume is replaced. The base file therefore has to be parsed before the local
// one.
TEST(ConfigReader, LocalFileOverridesOnlyTheKeysItNames) {
  std::string dir = host_temp_dir();
  parse_text(dir, "[Sound]\nVolume = 30\nAudioFreq = 44100\n[Controller]\nSourceP1 = 2\n");
  host_write_file(dir + "/config.local.ini", "[Sound]\nVolume = 70\n");
  ParseConfigFile((dir + "/config.local.ini").c_str());
  EXPECT_EQ(g_config.Volume, 70);
  EXPECT_EQ(g_config.AudioFreq, 44100);
  EXPECT_EQ(g_config.SourceP1, 2);
  EXPECT_TRUE(ConfigHasPlayerSource(0));
}

TEST(ConfigReader, HostGetenvPrefixes) {
  ScopedEnv env("VORNAK_RUN_FRAMES", "");
  env.set("BWK_RUN_FRAMES", "120");
  // This check has to come before HostSetEnvPrefix: once BWK is registered, the same lookup falls
  // through the empty VORNAK_ variable and finds 120.
  EXPECT_EQ(HostGetenv("RUN_FRAMES"), nullptr);  // empty counts as unset, no prefix yet
  HostSetEnvPrefix("BWK");
  ASSERT_NE(HostGetenv("RUN_FRAMES"), nullptr);
  EXPECT_STREQ(HostGetenv("RUN_FRAMES"), "120");
  env.set("VORNAK_RUN_FRAMES", "7");
  // With both variables filled, VORNAK_ wins over the registered prefix.
  EXPECT_STREQ(HostGetenv("RUN_FRAMES"), "7");
  env.set("BWK_OSD_FPS", "");
  EXPECT_EQ(HostGetenv("OSD_FPS"), nullptr);
}

// A file that includes itself (five times) or a file further up its own
// chain is refused, once per file, naming it; the same file included twice
// one after the other is read twice.
TEST(ConfigReader, IncludeOfAFileBeingReadIsRefusedOnce) {
  std::string dir = host_temp_dir();
  host_write_file(dir + "/a.ini", "[General]\nRunAhead = 4\n!include b.ini\n");
  host_write_file(dir + "/b.ini", "!include a.ini\n[Rewind]\nDepth = 7\n");
  std::string self;
  for (int i = 0; i < 5; i++) self += "!include config.ini\n";
  // The chain is config.ini, a.ini, b.ini and back to a.ini, where it is refused. The second
  // include of a.ini is allowed, since the first has finished by then, and meets the same refusal
  // in b.ini without printing it again.
  std::string err = parse_text(dir, "[Sound]\nVolume = 40\n" + self + "!include a.ini\n!include a.ini\n");
  EXPECT_EQ(err, "Warning: " + dir + "/config.ini:3: not including " + dir +
                     "/config.ini: that file is already being read\n" + "Warning: " + dir +
                     "/b.ini:1: not including " + dir + "/a.ini: that file is already being read\n");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.RunAhead, 4);
  // Depth stands after the refused include in b.ini, so 7 shows that the rest of that file is
  // still read.
  EXPECT_EQ(g_config.rewind_depth, 7);
}

// A number the field cannot hold is refused ("Can't parse") and the field
// keeps its value, instead of wrapping through the narrowing store.
TEST(ConfigReader, NumbersThatDoNotFitTheirFieldAreRefused) {
  // The field is read through a function because it must be looked at after the call, and as long
  // long so that fields of different types compare without narrowing.
  struct Case {
    int section;
    const char *key, *value;
    bool accepted;
    long long (*field)();
    long long expected;
  };
  // Several values are picked for what they would wrap to: 96000 would become 30464 in 16 bits,
  // 259 would become 3 in 8 bits, and 4294967936 would become a plausible width of 640 in 32 bits.
  // The twenty-digit number does not fit 64 bits either. 65535 and 255 are the largest values
  // accepted for their fields.
  const Case cases[] = {
      {kIniSound, "AudioFreq", "96000", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {kIniSound, "AudioFreq", "-1", false, [] { return (long long)g_config.AudioFreq; }, 32040},
      {kIniSound, "AudioFreq", "65535", true, [] { return (long long)g_config.AudioFreq; }, 65535},
      {kIniSound, "AudioSamples", "70000", false, [] { return (long long)g_config.AudioSamples; }, 512},
      {kIniSound, "AudioChannels", "258", false, [] { return (long long)g_config.AudioChannels; }, 2},
      {kIniGraphics, "WindowScale", "259", false, [] { return (long long)g_config.WindowScale; }, 0},
      {kIniGraphics, "WindowScale", "255", true, [] { return (long long)g_config.WindowScale; }, 255},
      {kIniGraphics, "Fullscreen", "-1", false, [] { return (long long)g_config.Fullscreen; }, 0},
      {kIniGraphics, "WindowSize", "4294967936x480", false,
       [] { return (long long)g_config.window_width; }, 0},
      {kIniGeneral, "RunAhead", "4294967297", false, [] { return (long long)g_config.RunAhead; }, 0},
      {kIniVideo, "RunAhead", "99999999999999999999", false,
       [] { return (long long)g_config.RunAhead; }, 0},
      {kIniGamepadMap, "GamepadDeadzone", "4294977296", false,  // 2^32 + 10000
       [] { return (long long)g_config.GamepadDeadzone; }, 3277},
      {kIniRewind, "Depth", "2147483648", false, [] { return (long long)g_config.rewind_depth; }, 60},
      {kIniRewind, "Interval", "-2147483649", false,
       [] { return (long long)g_config.rewind_interval; }, 6},
  };
  for (const Case &c : cases) {
    // Starting each row from the defaults makes the expected value of a refused row the default,
    // whatever the row before it stored.
    ConfigResetForTesting();
    // The return value is needed beside the field. 258 would wrap to 2 in 8 bits, and 4294977296
    // to 10000, which migrates to 3277; both equal the default that a refusal leaves.
    EXPECT_EQ(HandleIniConfig(c.section, c.key, c.value), c.accepted) << c.key << " = " << c.value;
    EXPECT_EQ(c.field(), c.expected) << c.key << " = " << c.value;
  }
  EXPECT_FALSE(ConfigDeadzoneMigrated());
}

// Lines holding a NUL byte are skipped with one line for the file; the lines
// after them are still read.
TEST(ConfigReader, NulByteIsReportedOnceAndTheRestIsRead) {
  std::string dir = host_temp_dir();
  const char text[] = "[Sound]\nVolume = 40\nAudio\0Freq = 1\nx\0\nAudioSamples = 1024\n";
  // The length is passed because a string built from the bare pointer would end at the first NUL;
  // the 1 taken off is the literal's own terminator.
  std::string err = parse_text(dir, std::string(text, sizeof text - 1));
  EXPECT_EQ(err, dir + "/config.ini:3: NUL byte in the file; every line holding one is skipped\n");
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.AudioFreq, 32040);
  EXPECT_EQ(g_config.AudioSamples, 1024);
}

// Ten files, each including the next one eight times: read in full that
// would be 8^9 files. The read stops at its file limit with one line, and
// the top file's own keys, before and after the include, still count.
TEST(ConfigReader, IncludeFanOutStopsAtTheReadLimit) {
  std::string dir = host_temp_dir();
  // f9 is the tenth nested file, one short of the depth limit of eleven, so only the limit on the
  // total read can stop this.
  for (int i = 0; i < 10; i++) {
    std::string text = "[General]\nRunAhead = " + std::to_string(i) + "\n";
    for (int k = 0; i < 9 && k < 8; k++) text += "!include f" + std::to_string(i + 1) + ".ini\n";
    host_write_file(dir + "/f" + std::to_string(i) + ".ini", text);
  }
  std::string err = parse_text(dir, "[Sound]\nVolume = 40\n!include f0.ini\nAudioFreq = 44100\n");
  // Many include lines are still unread when the limit is hit, so a single line of output shows
  // that the warning is not repeated for each of them.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(": include limit of 64 files or 4194304 bytes per configuration read reached; "),
            std::string::npos)
      << err;
  EXPECT_EQ(g_config.Volume, 40);
  EXPECT_EQ(g_config.AudioFreq, 44100);
}

// A device, a FIFO (which nobody writes: opening it to read would wait for
// ever) and a file over the size limit are refused with one line each, as
// the top file or as an include; the rest of the settings still apply.
TEST(ConfigReader, DevicesFifosAndHugeFilesAreRefused) {
  std::string dir = host_temp_dir();
  std::string fifo = dir + "/pipe.ini", huge = dir + "/huge.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  host_write_file(huge, "[Sound]\n");
  // One byte over the limit of 1048576. The file is stretched rather than written, and it opens
  // with a valid section, so its size is the only reason to refuse it.
  ASSERT_EQ(truncate(huge.c_str(), (1 << 20) + 1), 0);

  testing::internal::CaptureStderr();
  ParseConfigFile("/dev/zero");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read config file /dev/zero: not a regular file\n");
  EXPECT_EQ(g_config.Volume, 100);  // the code defaults stand

  testing::internal::CaptureStderr();
  ParseConfigFile(fifo.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Unable to read config file " + fifo + ": not a regular file\n");

  // /dev/zero named relative to the directory, wherever the temp folder is.
  std::string zero = "dev/zero";
  // One "../" for each folder from the root down: /tmp/x would give "../../dev/zero". The empty
  // part that a trailing slash produces is not a folder and is left out.
  for (const auto &part : std::filesystem::path(dir).relative_path())
    if (!part.empty()) zero = "../" + zero;
  std::string err = parse_text(dir, "[Sound]\n!include pipe.ini\n!include " + zero +
                                        "\n!include huge.ini\nVolume = 30\n");
  // An include's warning lacks the words "config file" that the top file's has, and shows the path
  // joined as written, with its "../" parts kept.
  EXPECT_EQ(err, "Warning: Unable to read " + fifo + ": not a regular file\n" +
                     "Warning: Unable to read " + dir + "/" + zero + ": not a regular file\n" +
                     "Warning: Unable to read " + huge + ": larger than 1048576 bytes\n");
  // Volume follows the three refused includes, so reading went on, still in [Sound].
  EXPECT_EQ(g_config.Volume, 30);
}
