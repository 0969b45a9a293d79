#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "host/host_paths.h"
#include "host/keybinds.h"
#include "host/qir_config.h"
#include "host_test_util.h"
#include "support/reset_each_case.h"

namespace {

// Every case of the binary starts with the settings module and the
// executable path as a fresh process has them.
void fresh_host_state() {
  ConfigResetForTesting();
  vornak_set_exe_path_override(nullptr);
}
const bool kFreshHostState = reset_before_each_case(&fresh_host_state);

std::string golden(const std::string &name) { return std::string(HOST_GOLDEN_DIR) + "/" + name; }

// Compares text with a golden file; HOST_GOLDEN_UPDATE=1 rewrites the file.
void expect_golden(const std::string &text, const std::string &name) {
  if (getenv("HOST_GOLDEN_UPDATE")) host_write_file(golden(name), text);
  EXPECT_EQ(text, host_read_file(golden(name))) << name;
}

std::string parse_capture(const char *path) {
  testing::internal::CaptureStderr();
  ParseConfigFile(path);
  return testing::internal::GetCapturedStderr();
}

// Copies a golden input to a temporary directory and returns the copy's path.
std::string copy_input(const std::string &dir, const std::string &name) {
  std::string p = dir + "/" + name;
  host_write_file(p, host_read_file(golden(name)));
  return p;
}

void expect_same_config(const HostConfig &a, const HostConfig &b) {
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(window_width); SAME(window_height); SAME(NewRenderer); SAME(IgnoreAspectRatio);
  SAME(DisplayAspect); SAME(Fullscreen); SAME(WindowScale); SAME(EnableAudio);
  SAME(LinearFiltering); SAME(OutputMethod); SAME(AudioFreq); SAME(AudioChannels);
  SAME(AudioSamples); SAME(Autosave); SAME(NoSpriteLimits); SAME(Widescreen);
  SAME(DisplayPerfInTitle); SAME(DisableFrameDelay); SAME(SkipLauncher);
  SAME(ExposeCoverageMod); SAME(CoverageCapture); SAME(FrameBlend); SAME(VSync);
  SAME(rewind_enabled); SAME(rewind_depth); SAME(rewind_interval); SAME(RunAhead);
  SAME(Volume); SAME(EnableSnes9xOracle); SAME(EnableGamepad1); SAME(EnableGamepad2);
  SAME(SourceP1); SAME(SourceP2); SAME(GamepadDeadzone); SAME(keyboard_controls_present);
#undef SAME
  EXPECT_STREQ(a.PlayerName, b.PlayerName);
  EXPECT_STREQ(a.RewindGesture, b.RewindGesture);
  EXPECT_STREQ(a.LauncherGesture, b.LauncherGesture);
  EXPECT_STREQ(a.Renderer, b.Renderer);
  EXPECT_STREQ(a.Shader ? a.Shader : "", b.Shader ? b.Shader : "");
}

}  // namespace

TEST(ConfigWriter, MixedFileKeepsCommentsAndUnknownKeys) {
  std::string dir = host_temp_dir();
  std::string p = copy_input(dir, "writer_mixed.in.ini");
  std::string err = parse_capture(p.c_str());
  EXPECT_NE(err.find(p + ":2: Expecting [section]\n"), std::string::npos) << err;
  EXPECT_NE(err.find(p + ":7: Can't parse 'UnknownGeneralKey'\n"), std::string::npos) << err;
  EXPECT_NE(err.find(p + ":18: Can't parse 'Msu1Enabled'\n"), std::string::npos) << err;
  EXPECT_EQ(g_config.Volume, 100);
  EXPECT_STREQ(g_config.Renderer, "second duplicate");
  EXPECT_STREQ(g_config.PlayerName, "Mallory");
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  std::string out = host_read_file(p);
  expect_golden(out, "writer_mixed.out.ini");
  // The 3000-character line survives whole.
  EXPECT_NE(out.find("LongValue = " + std::string(3000, 'x') + "\n"), std::string::npos);
  EXPECT_NE(access((p + ".tmp").c_str(), F_OK), 0);
}

TEST(ConfigWriter, CrlfFileWithMigrationsAndRewindKeys) {
  std::string dir = host_temp_dir();
  std::string p = copy_input(dir, "writer_crlf.in.ini");
  ConfigEnableRewindKeys();
  parse_capture(p.c_str());
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(g_config.Fullscreen, 1);
  EXPECT_EQ(g_config.OutputMethod, 2);
  EXPECT_EQ(g_config.rewind_depth, 90);
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  expect_golden(host_read_file(p), "writer_crlf.out.ini");
}

TEST(ConfigWriter, NoFileGivesOnlyTheAppendedSections) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  parse_capture(p.c_str());
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  expect_golden(host_read_file(p), "writer_nofile.out.ini");
}

TEST(ConfigWriter, BuiltInTextIsWrittenExactly) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  ASSERT_TRUE(ConfigWriteDefaultFile(p.c_str(), nullptr, false));
  EXPECT_EQ(host_read_file(p), std::string(kDefaultConfigIniContent));
  expect_golden(host_read_file(p), "default_config.ini");
  ASSERT_TRUE(ConfigWriteDefaultFile(p.c_str(), nullptr, true));
  expect_golden(host_read_file(p), "default_config_state_menu.ini");
  ASSERT_TRUE(ConfigWriteDefaultFile(p.c_str(), "[General]\nAutosave = 1\n", true));
  EXPECT_EQ(host_read_file(p), "[General]\nAutosave = 1\n");
  // A directory where the file should go: nothing is written.
  mkdir((dir + "/sub").c_str(), 0755);
  EXPECT_FALSE(ConfigWriteDefaultFile((dir + "/sub").c_str(), nullptr, false));
}

TEST(ConfigWriter, BuiltInTextParsesCleanly) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  host_write_file(p, kDefaultConfigIniContent);
  EXPECT_EQ(parse_capture(p.c_str()), "");
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_TRUE(g_config.NewRenderer);
  EXPECT_TRUE(g_config.NoSpriteLimits);
  EXPECT_EQ(g_config.AudioFreq, 32000);
  EXPECT_FALSE(ConfigKeyMapMigrated());
  // Its key lines bind what they say.
  EXPECT_EQ(FindCmdForSdlKey(kHostScancodeMask | 68, 0), kCmd_SaveStateMenu);  // F11
  EXPECT_EQ(FindCmdForSdlKey(kHostScancodeMask | 67, 0), kCmd_Load + 9);       // F10
  EXPECT_EQ(FindCmdForSdlKey(kHostScancodeMask | 58, kHostKmodLShift), kCmd_Save);
  EXPECT_EQ(FindCmdForSdlKey(kHostScancodeMask | 82, kHostKmodRCtrl), kCmd_WindowBigger);
  EXPECT_EQ(FindCmdForGamepadButton(0, 0), kCmd_Controls + 7);  // A (south) is SNES B
}

TEST(ConfigWriter, ParseWriteParseIsStable) {
  std::string dir = host_temp_dir();
  std::string p = copy_input(dir, "writer_mixed.in.ini");
  parse_capture(p.c_str());
  HostConfig parsed = g_config;
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  std::string first = host_read_file(p);
  ConfigResetForTesting();
  parse_capture(p.c_str());
  HostConfig reparsed = g_config;
  // The only change the first round makes: an unset WindowScale is written
  // as 3.
  EXPECT_EQ(parsed.WindowScale, 0);
  EXPECT_EQ(reparsed.WindowScale, 3);
  parsed.WindowScale = 3;
  expect_same_config(parsed, reparsed);
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  EXPECT_EQ(host_read_file(p), first);
  ConfigResetForTesting();
  parse_capture(p.c_str());
  expect_same_config(reparsed, g_config);
}

TEST(ConfigWriter, UnreadableFileIsNeverReplaced) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  mkdir(p.c_str(), 0755);  // a directory where the file is expected
  host_write_file(p + "/marker", "x");
  parse_capture(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFile(p.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: unable to read config file " + p + " (a folder, not a file); not rewriting it\n");
  EXPECT_EQ(host_read_file(p + "/marker"), "x");
}

TEST(ConfigDirectory, AnchorsBesideTheExecutableAndCreatesConfig) {
  std::string dir = host_temp_dir();
  std::string elsewhere = host_temp_dir();
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  vornak_set_exe_path_override((dir + "/game").c_str());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ConfigPrepareWorkingDirectory(nullptr, false));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_NE(err.find("config dir anchored: " + dir + " (exe-dir anchor: ok)"), std::string::npos)
      << err;
  EXPECT_EQ(host_cwd(), dir);
  EXPECT_EQ(host_read_file(dir + "/config.ini"), std::string(kDefaultConfigIniContent));
  // An existing file is kept as it is.
  host_write_file(dir + "/config.ini", "[Sound]\nVolume = 5\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ConfigPrepareWorkingDirectory(nullptr, false);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(host_read_file(dir + "/config.ini"), "[Sound]\nVolume = 5\n");
}

TEST(ConfigDirectory, DeclinedAnchorFindsConfigInAParent) {
  std::string dir = host_temp_dir();
  mkdir((dir + "/a").c_str(), 0755);
  mkdir((dir + "/a/b").c_str(), 0755);
  host_write_file(dir + "/config.ini", "[Sound]\nVolume = 5\n");
  ASSERT_EQ(chdir((dir + "/a/b").c_str()), 0);
  vornak_set_exe_path_override("/nonexistent/dir/game");  // the anchor is declined
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ConfigPrepareWorkingDirectory("[General]\n", false));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Found config.ini in ../..\n");
  EXPECT_NE(err.find("(exe-dir anchor: declined)"), std::string::npos);
  EXPECT_EQ(host_cwd(), dir);
  EXPECT_EQ(host_read_file(dir + "/config.ini"), "[Sound]\nVolume = 5\n");

  // Nothing found: the descriptor's text is written in the working directory.
  std::string other = host_temp_dir();
  ASSERT_EQ(chdir(other.c_str()), 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ConfigPrepareWorkingDirectory("[General]\nAutosave = 1\n", true);
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(host_read_file(other + "/config.ini"), "[General]\nAutosave = 1\n");
}

// A section present twice, or a key set twice: the reader keeps the last
// live line, so the rewrite goes there (a commented-out line is used only when
// no live one exists) and the next read sees the new value.
TEST(ConfigWriter, RewriteGoesWhereTheValueThatWinsIs) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  host_write_file(p,
                  "[Sound]\n"
                  "Volume = 20\n"
                  "AudioFreq = 22050\n"
                  "[Graphics]\n"
                  "Fullscreen = 0\n"
                  "[Sound]\n"
                  "Volume = 70\n"
                  "# AudioFreq = 11025\n");
  EXPECT_EQ(parse_capture(p.c_str()), "");
  EXPECT_EQ(g_config.Volume, 70);
  g_config.Volume = 35;
  g_config.AudioFreq = 44100;
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  std::string text = host_read_file(p);
  EXPECT_NE(text.find("[Sound]\nVolume = 20\nAudioFreq = 44100\nEnableAudio = 1\n[Graphics]\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 35\n# AudioFreq = 11025\n"), std::string::npos) << text;
  ConfigResetForTesting();
  parse_capture(p.c_str());
  EXPECT_EQ(g_config.Volume, 35);
  EXPECT_EQ(g_config.AudioFreq, 44100);
}

// Whatever the file looks like, the value written is the value the next
// start reads: a duplicated key or section is written at its last line, and
// a header the reader takes for no section ("[Sound", "[Sound] x") gets no
// key, so the key goes to a [Sound] section the reader does take.
TEST(ConfigWriter, ValueWrittenIsTheValueReadBack) {
  const struct {
    const char *name, *text;
  } cases[] = {
      {"duplicated key", "[Sound]\nVolume = 10\nVolume = 20\n"},
      {"duplicated section", "[Sound]\nVolume = 10\n[General]\n[sound]\nVolume = 20\n"},
      {"unclosed header", "[Sound]\nVolume = 10\n[Sound\nVolume = 20\n"},
      {"unclosed header only", "[Sound\nVolume = 20\n"},
      {"header with text after it", "[Sound] x\nVolume = 20\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetForTesting();
    std::string p = host_temp_dir() + "/config.ini";
    host_write_file(p, c.text);
    parse_capture(p.c_str());
    g_config.Volume = 35;
    ASSERT_TRUE(WriteConfigFile(p.c_str()));
    ConfigResetForTesting();
    parse_capture(p.c_str());
    EXPECT_EQ(g_config.Volume, 35) << host_read_file(p);
  }
}

// A config.ini that is a symbolic link is rewritten where it points; the link
// stays a link.
TEST(ConfigWriter, SymbolicLinkIsWrittenThroughToItsTarget) {
  std::string dir = host_temp_dir();
  mkdir((dir + "/real").c_str(), 0755);
  host_write_file(dir + "/real/settings.ini", "[Sound]\nVolume = 70\n");
  std::string link = dir + "/config.ini";
  ASSERT_EQ(symlink("real/settings.ini", link.c_str()), 0);
  parse_capture(link.c_str());
  g_config.Volume = 35;
  ASSERT_TRUE(WriteConfigFile(link.c_str()));
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(host_read_file(dir + "/real/settings.ini").find("Volume = 35\n"), std::string::npos);
  EXPECT_NE(lstat((dir + "/config.ini.tmp").c_str(), &st), 0);
}

// Values holding '#' (a "#shaders" folder, a "#1 fan" name) or quotes of
// their own are written so the reader takes them back whole, and a comment
// after a value is still a comment.
TEST(ConfigWriter, ValuesWithHashOrQuotesReadBackAsWritten) {
  const char *const names[] = {"#1 fan", "say \"hi\" # twice", "\"quoted\"", "plain"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    ConfigResetForTesting();
    std::string p = host_temp_dir() + "/config.ini";
    host_write_file(p, "[Graphics]\nShader = old.glslp # my note\n[Netplay]\nPlayerName = x\n");
    EXPECT_EQ(parse_capture(p.c_str()), "");
    EXPECT_STREQ(g_config.Shader, "old.glslp");
    g_config.Shader = "#shaders/crt.glslp";
    snprintf(g_config.PlayerName, sizeof g_config.PlayerName, "%s", name);
    ASSERT_TRUE(WriteConfigFile(p.c_str()));
    ConfigResetForTesting();
    EXPECT_EQ(parse_capture(p.c_str()), "") << host_read_file(p);
    EXPECT_STREQ(g_config.Shader, "#shaders/crt.glslp") << host_read_file(p);
    EXPECT_STREQ(g_config.PlayerName, name) << host_read_file(p);
  }
}

// A config.ini saved with a UTF-8 byte-order mark: the first section is
// read, and the rewrite keeps the mark and adds no second [Sound].
TEST(ConfigWriter, ByteOrderMarkIsSkippedAndKept) {
  ConfigResetForTesting();
  std::string p = host_temp_dir() + "/config.ini";
  host_write_file(p, "\xEF\xBB\xBF[Sound]\nVolume = 40\n[Graphics]\nWindowScale = 4\n");
  EXPECT_EQ(parse_capture(p.c_str()), "");
  EXPECT_EQ(g_config.Volume, 40);
  g_config.Volume = 55;
  ASSERT_TRUE(WriteConfigFile(p.c_str()));
  const std::string text = host_read_file(p);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[Sound]\nVolume = 55\n", 0), 0u) << text;
  EXPECT_EQ(text.find("[Sound]"), text.rfind("[Sound]")) << text;
  ConfigResetForTesting();
  EXPECT_EQ(parse_capture(p.c_str()), "");
  EXPECT_EQ(g_config.Volume, 55);
  EXPECT_EQ(g_config.WindowScale, 4);
}
