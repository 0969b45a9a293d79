// config.ini round trips through the launcher's loader and saver, the INI key
// editor underneath them, and the host's reader of the same file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/qir_config.h"
#include "launcher/binds/ini_kv_write.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/launcher_settings.h"
#include "launcher_test_util.h"
#include "support/failing_atomic_writes.h"

namespace {

// Section and key case, both comment signs and the blank lines are deliberate input: several tests
// compare the saved file with this text byte for byte. Changing a line here also changes what
// replaced() has to find.
const char kFixture[] =
    "# Vornak settings\n"
    "; written by hand\n"
    "[graphics]\n"
    "windowscale = 3 ; c\n"
    "Shader = a.glslp # note\n"
    "VSync = 0\n"
    "\n"
    "[Controller]\n"
    "SourceP1 = 1\n"
    "SourceP2 = 2\n"
    "\n"
    "[GamepadMap]\n"
    "EnableGamepad2 = true\n"
    "Controls = DpadUp, DpadDown\n";

class SettingsTest : public LauncherDirTest {
 protected:
  // The host is rebuilt for every test, so a field changed in one does not reach the next.
  void SetUp() override {
    LauncherDirTest::SetUp();
    host = snes_host();
    host.shader_offered = 1;
  }
  LauncherHostConfig host;
};

// Changes the first match only. A missing match is reported as a failure and the text returned as
// it was, since replace() at npos would throw and end the test with a less useful message.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The run flow: load, init, snapshot, change, commit, save.
TEST_F(SettingsTest, PlayerTwoSourceChangeWritesOnlyItsKeys) {
  write_text("config.ini", kFixture);
  LauncherSettings settings{};
  launcher_settings_load(&settings, &host);
  EXPECT_EQ(settings.window_scale, 3);
  EXPECT_STREQ(settings.shader_preset, "a.glslp");  // the comment is no part of it, as for the host
  // VSync = 0 in the file is held as 2 in the block, which keeps an explicit off apart from the 0
  // of a block nobody filled. Saving turns it back into 0, as the host's reader confirms at the
  // end of this test.
  EXPECT_EQ(settings.vsync, 2);
  EXPECT_EQ(settings.input_source[1], 2);

  static LauncherModel m;
  launcher_model_init(&m, &settings, &host, nullptr);
  // Copied after init and before the change, because the save writes the fields that differ from
  // the reference. Taken earlier, it would make anything init filled in look like a change by the
  // player.
  LauncherSettings reference = m.settings;
  launcher_model_set_source(&m, 1, 1, 0, nullptr, nullptr);
  launcher_model_commit(&m, &settings);
  launcher_settings_save(&settings, &reference, &host);

  // One source change touches two keys: the player's source number and the matching gamepad
  // switch. All other bytes, comments included, must stay.
  std::string expected = replaced(kFixture, "SourceP2 = 2", "SourceP2 = 1");
  expected = replaced(expected, "EnableGamepad2 = true", "EnableGamepad2 = false");
  EXPECT_EQ(read_text("config.ini"), expected);

  // The reference is still the old one, so the same difference is saved again and must not add or
  // move a line.
  launcher_settings_save(&settings, &reference, &host);
  EXPECT_EQ(read_text("config.ini"), expected);

  // The host's parser fills the global g_config from the same file, which shows that both sides
  // agree on the saved spelling.
  ParseConfigFile("config.ini");
  EXPECT_EQ(g_config.SourceP2, 1);
  EXPECT_FALSE(g_config.EnableGamepad2);
  EXPECT_EQ(g_config.SourceP1, 1);
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.VSync, 0);
}

TEST_F(SettingsTest, OtherConsoleNamesLeaveBlockAndFileAlone) {
  write_text("config.ini", kFixture);
  // A longer name, an empty one and another console are all refused, so the name must match in
  // full; the check after the loop shows that letter case does not matter.
  for (const char *name : {"SUPER NINTENDO X", "", "PLAYSTATION"}) {
    host.console_name = name;
    EXPECT_FALSE(launcher_settings_supported(&host));
    LauncherSettings settings{}, reference{};
    launcher_settings_load(&settings, &host);
    EXPECT_EQ(settings.window_scale, 0);
    // The block now differs from its reference, so an unchanged file proves that the save stopped
    // at the console name and not for want of changes.
    settings.input_source[1] = 1;
    settings.window_scale = 5;
    launcher_settings_save(&settings, &reference, &host);
    EXPECT_EQ(read_text("config.ini"), kFixture);
  }
  host.console_name = "Super Nintendo";
  EXPECT_TRUE(launcher_settings_supported(&host));
}

TEST_F(SettingsTest, LocalOverrideIsShownAndWrittenBackThere) {
  write_text("config.ini", kFixture);
  write_text("config.local.ini", "[Graphics]\nWindowScale = 5\n");
  LauncherSettings settings{};
  launcher_settings_load(&settings, &host);
  EXPECT_EQ(settings.window_scale, 5);

  LauncherSettings reference = settings;
  settings.window_scale = 4;
  settings.volume = 70;
  launcher_settings_save(&settings, &reference, &host);
  // The window scale returns to the file that supplied it. config.ini keeps its own value of 3,
  // which the local file goes on overriding.
  EXPECT_EQ(read_text("config.local.ini"), "[Graphics]\nWindowScale = 4\n");
  // A key no file supplied goes to config.ini.
  EXPECT_EQ(read_text("config.ini"), std::string(kFixture) + "\n[Sound]\nVolume = 70\n");
}

TEST_F(SettingsTest, IncludedFileSuppliesAndReceivesItsKeys) {
  std::filesystem::create_directory("extra");
  write_text("config.ini", "[General]\n!include extra/more.ini\n");
  write_text("extra/more.ini", "[Sound]\nVolume = 40\n");
  LauncherSettings settings{};
  launcher_settings_load(&settings, &host);
  EXPECT_EQ(settings.volume, 40);
  LauncherSettings reference = settings;
  settings.volume = 45;
  launcher_settings_save(&settings, &reference, &host);
  // The new volume must land in the included file; written to the including one, it would leave
  // two competing values.
  EXPECT_EQ(read_text("extra/more.ini"), "[Sound]\nVolume = 45\n");
}

// The values each kind reads, and the ones it ignores.
TEST_F(SettingsTest, ValueSpellings) {
  host.display_aspect_offered = 0;
  write_text("config.ini",
             "[Graphics]\n"
             "WindowScale = 9\n"
             "Fullscreen = 2\n"
             "IgnoreAspectRatio = TRUE\n"
             "LinearFiltering = 2\n"
             "OutputMethod = sdl-software\n"
             "DisplayAspect = 8:7\n"
             "FrameBlend = false ; off\n"
             "Renderer = gl # fast\n"
             "[Sound]\n"
             "AudioFreq = 7999\n"
             "Volume = 80x\n"
             "[General]\n"
             "RunAhead = 3\n"
             "RunAhead = 2\n"
             "[Rewind]\n"
             "Depth = 100\n"
             "[Controller]\n"
             "GuidP1 = " + std::string(40, 'a') + "\n"
             "GuidP2 = 0300abcd\n"
             "[Nowhere\n"
             "Volume = 10\n");
  // These starting values show which lines are ignored. WindowScale 9, LinearFiltering 2,
  // AudioFreq 7999 and Volume "80x" are not accepted, so 2, 1, 48000 and 50 survive the load.
  // FrameBlend starts at 1 so that reading "false" is visible.
  LauncherSettings s{};
  s.window_scale = 2;
  s.linear_filtering = 1;
  s.audio_freq = 48000;
  s.volume = 50;
  s.frame_blend = 1;
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.window_scale, 2);
  // Here 2 is a valid mode, while for LinearFiltering, an on or off key, the same 2 is ignored.
  EXPECT_EQ(s.fullscreen, 2);
  EXPECT_EQ(s.ignore_aspect_ratio, 1);
  EXPECT_EQ(s.linear_filtering, 1);
  EXPECT_EQ(s.output_method, 1);
  EXPECT_EQ(s.display_aspect, 0);  // not offered
  EXPECT_EQ(s.frame_blend, 0);
  EXPECT_STREQ(s.renderer_id, "gl");
  EXPECT_EQ(s.audio_freq, 48000);
  EXPECT_EQ(s.volume, 50);
  // The key appears twice, and the later line wins.
  EXPECT_EQ(s.run_ahead, 2);
  EXPECT_EQ(s.rewind_depth, 0);  // rewind not offered
  // A GUID of 40 characters does not fit and is dropped whole, not cut to a shorter one that could
  // name another device.
  EXPECT_STREQ(s.controller_guid[0], "");
  EXPECT_STREQ(s.controller_guid[1], "0300abcd");

  // Once the host offers the setting, the same field that the load skipped is written by the save.
  host.display_aspect_offered = 1;
  LauncherSettings ref = s;
  s.vsync = 2;
  s.display_aspect = 2;
  s.output_method = 2;
  s.deadzone[0] = 101;  // out of range: never written
  launcher_settings_save(&s, &ref, &host);
  std::string text = read_text("config.ini");
  // The block's numbers go out in the file's own spelling: vsync 2 as 0, display aspect 2 as 1:1,
  // output method 2 as OpenGL.
  EXPECT_NE(text.find("VSync = 0\n"), std::string::npos);
  EXPECT_NE(text.find("DisplayAspect = 1:1\n"), std::string::npos);
  EXPECT_NE(text.find("OutputMethod = OpenGL\n"), std::string::npos);
  EXPECT_EQ(text.find("Deadzone"), std::string::npos);
}

TEST_F(SettingsTest, HostDeadzoneKeyWinsOverStaleLauncherLines) {
  // GamepadDeadzone is on a raw scale where 16384 comes out as 50 percent, and it sets both
  // players over the 20 and 30 before it.
  write_text("config.ini", "[GamepadMap]\nDeadzone = 20\nDeadzoneP2 = 30\nGamepadDeadzone = 16384\n");
  LauncherSettings s{};
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.deadzone[0], 50);
  EXPECT_EQ(s.deadzone[1], 50);
  write_text("config.ini", "[GamepadMap]\nDeadzone = 20\n");
  launcher_settings_load(&s, &host);
  // The block still held 50 from the first load, so 20 shows that the launcher's key counts again
  // once the host's key is gone.
  EXPECT_EQ(s.deadzone[0], 20);
}

TEST_F(SettingsTest, OverlongLineIsSkippedWhole) {
  // The first value runs to 3001 digits. A reader that took the line in pieces could treat its
  // tail as a line of its own; skipping it whole leaves the section in force for the Volume = 30
  // below.
  write_text("config.ini", "[Sound]\nVolume = 1" + std::string(3000, '0') + "\nVolume = 30\n");
  LauncherSettings s{};
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.volume, 30);
}

// A config.ini that includes itself eight times (followed each time, that
// is 8^11 reads) is read once with one line; a fan-out of ten files, each
// including the next eight times, stops at the read limit with one line; a
// FIFO or a device as config.ini is not waited on and leaves the block as
// the host filled it. The top file's own keys count in every case.
TEST_F(SettingsTest, IncludeCyclesFanOutsAndSpecialFilesEnd) {
  std::string self;
  for (int i = 0; i < 8; i++) self += "!include config.ini\n";
  write_text("config.ini", "[Graphics]\nWindowScale = 3\n" + self + "[Sound]\nVolume = 40\n");
  LauncherSettings s{};
  testing::internal::CaptureStderr();
  launcher_settings_load(&s, &host);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "launcher: config.ini:3: not including config.ini: that file is already being read\n");
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_EQ(s.volume, 40);

  // Files f0 to f8 each include the next one eight times and f9 includes nothing. Followed in
  // full, f9 alone would be read 8^9 = 134217728 times.
  for (int i = 0; i < 10; i++) {
    std::string text = "[General]\nRunAhead = " + std::to_string(i % 5) + "\n";
    for (int k = 0; i < 9 && k < 8; k++) text += "!include f" + std::to_string(i + 1) + ".ini\n";
    write_text("f" + std::to_string(i) + ".ini", text);
  }
  // Keys stand on both sides of the include, so the loader has to carry on with the top file after
  // the limit stops the nested reads.
  write_text("config.ini", "[Sound]\nVolume = 45\n!include f0.ini\n[Graphics]\nWindowScale = 4\n");
  testing::internal::CaptureStderr();
  launcher_settings_load(&s, &host);
  std::string err = testing::internal::GetCapturedStderr();
  // One newline means one message, however many includes were left unread.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(": include limit of 64 files or 4194304 bytes per configuration read reached; "),
            std::string::npos)
      << err;
  EXPECT_EQ(s.volume, 45);
  EXPECT_EQ(s.window_scale, 4);

  ASSERT_EQ(mkfifo("pipe.ini", 0600), 0);
  // Opening a FIFO for reading can wait forever for a writer, and /dev/zero has no end, so the
  // file type must be checked before any reading starts.
  for (const char *path : {"pipe.ini", "/dev/zero"}) {
    host.config_path = path;
    LauncherSettings before = s;
    testing::internal::CaptureStderr();
    launcher_settings_load(&s, &host);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("launcher: not reading settings from ") + path + ": not a regular file\n");
    // Comparing the whole block catches a change in any field, not just the few checked above.
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0) << path;
  }
}

// A saved key goes where both readers look at the next start: the last of a
// duplicated key or section, and never under a header the readers take for
// no section. The host's reader and the launcher's loader read it back.
TEST_F(SettingsTest, SavedValueIsTheValueBothReadersTake) {
  // Each text has a WindowScale line that a careless editor could pick wrongly. With a duplicated
  // key, for instance, replacing the first line would leave the later 3 in force.
  const struct {
    const char *name, *text;
  } cases[] = {
      {"duplicated key", "[Graphics]\nWindowScale = 2\nWindowScale = 3\n"},
      {"duplicated section", "[Graphics]\nWindowScale = 2\n[Sound]\n[graphics]\nWindowScale = 3\n"},
      {"unclosed header after the section", "[Graphics]\nWindowScale = 2\n[Graphics\nWindowScale = 3\n"},
      {"unclosed header only", "[Graphics\nWindowScale = 3\n"},
      {"header with text after it", "[Graphics] x\nWindowScale = 3\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_text("config.ini", c.text);
    LauncherSettings s{};
    launcher_settings_load(&s, &host);
    LauncherSettings reference = s;
    // None of the texts contains 5, so the value always differs from the reference and a write is
    // due.
    s.window_scale = 5;
    launcher_settings_save(&s, &reference, &host);
    const std::string text = read_text("config.ini");
    // g_config outlives each case; without the reset, the 5 read in one case could hide a failure
    // in the next.
    ConfigResetForTesting();
    testing::internal::CaptureStderr();
    ParseConfigFile("config.ini");
    // The parser's messages are dropped, but the capture still has to be ended here, since
    // GoogleTest allows one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_config.WindowScale, 5) << text;
    LauncherSettings again{};
    launcher_settings_load(&again, &host);
    EXPECT_EQ(again.window_scale, 5) << text;
  }
}

// A shader folder named "#shaders" saved by the launcher, and a file that
// begins with a byte-order mark: both readers take the values as written,
// and the save keeps the mark and the one [Graphics].
TEST_F(SettingsTest, HashValuesAndByteOrderMarkReadBackByBothReaders) {
  // The first three bytes are the UTF-8 byte-order mark. A reader that kept them would not
  // recognise the header behind them, and the save would then append a second [Graphics].
  write_text("config.ini", "\xEF\xBB\xBF[Graphics]\nWindowScale = 4\nShader = old.glslp # note\n");
  LauncherSettings s{};
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.window_scale, 4);
  EXPECT_STREQ(s.shader_preset, "old.glslp");
  LauncherSettings reference = s;
  // This value begins with the comment sign, unlike the old line, where the sign follows a space
  // after the value. Both readers have to tell the two apart.
  snprintf(s.shader_preset, sizeof s.shader_preset, "%s", "#shaders/crt.glslp");
  launcher_settings_save(&s, &reference, &host);
  const std::string text = read_text("config.ini");
  // rfind with position 0 tests for a prefix: the mark and the header must still open the file.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[Graphics]\n", 0), 0u) << text;
  // The first and last match coincide only when the header occurs once.
  EXPECT_EQ(text.find("[Graphics]"), text.rfind("[Graphics]")) << text;
  ConfigResetForTesting();
  testing::internal::CaptureStderr();
  ParseConfigFile("config.ini");
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Expecting"), std::string::npos);
  EXPECT_EQ(g_config.WindowScale, 4);
  EXPECT_STREQ(g_config.Shader, "#shaders/crt.glslp") << text;
  LauncherSettings again{};
  launcher_settings_load(&again, &host);
  EXPECT_EQ(again.window_scale, 4);
  EXPECT_STREQ(again.shader_preset, "#shaders/crt.glslp") << text;
}

// ---- The INI key editor ----

struct KvCase {
  const char *name;
  const char *before;  // null: no file
  const char *section, *key, *value;
  const char *after;
};

TEST_F(SettingsTest, KeyEditorTable) {
  // Sections and keys match in any letter case, and a replaced line takes the caller's spelling:
  // "k = 2" under [B] becomes "K = 3". A null value is written as an empty one. Rewriting also
  // turns CR LF into LF and ends an unfinished last line.
  const KvCase cases[] = {
      {"missing file", nullptr, "Sound", "Volume", "5", "[Sound]\nVolume = 5\n"},
      {"replaced in its section, CR LF dropped", "[A]\r\nk=1 # old\r\n[B]\r\nk = 2\r\n", "b", "K", "3",
       "[A]\nk=1 # old\n[B]\nK = 3\n"},
      {"commented-out key comes back", "[A]\n#  k = 1\nx = 2\n", "A", "k", "4", "[A]\nk = 4\nx = 2\n"},
      {"live line wins over comment", "[A]\n# k = 1\nk = 2\n", "A", "k", "4", "[A]\n# k = 1\nk = 4\n"},
      {"inserted before trailing blanks", "[A]\nx = 1\n; note\n\n\n[B]\n", "A", "k", "v",
       "[A]\nx = 1\n; note\nk = v\n\n\n[B]\n"},
      {"empty body: after the header", "[A]\n\n[B]\n", "A", "k", "v", "[A]\nk = v\n\n[B]\n"},
      {"section appended after a blank line", "[A]\nx = 1", "New", "k", "v", "[A]\nx = 1\n\n[New]\nk = v\n"},
      {"no extra blank after a blank last line", "[A]\n\n", "New", "k", nullptr, "[A]\n\n[New]\nk = \n"},
      {"header without bracket is no section", "[A\nx = 1\n", "A", "k", "v", "[A\nx = 1\n\n[A]\nk = v\n"},
      {"key prefix is not the key", "[A]\nkey2 = 1\n", "A", "key", "v", "[A]\nkey2 = 1\nkey = v\n"},
      {"line breaks removed from the value", "", "A", "k", "a\r\nb\n", "[A]\nk = ab\n"},
  };
  for (const KvCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first, so a case with a null "before" really starts without a file and not with the
    // previous result.
    std::filesystem::remove("t.ini");
    if (c.before) write_text("t.ini", c.before);
    EXPECT_TRUE(launcher_ini_kv_write("t.ini", c.section, c.key, c.value));
    EXPECT_EQ(read_text("t.ini"), c.after);
  }
}

TEST_F(SettingsTest, KeyEditorLeavesUnreadableOrUnwritableFilesAlone) {
  std::filesystem::create_directory("dir.ini");
  // A path that exists but cannot be read must fail. Treated like the missing file in the table,
  // it would be replaced by a new file holding one key.
  EXPECT_FALSE(launcher_ini_kv_write("dir.ini", "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory("dir.ini"));

  write_text("t.ini", "[A]\nk = 1\n");
  {
    // Writes are made to fail while this object lives, so the inner braces end its effect before
    // the file is read back.
    FailingAtomicWrites failing;
    EXPECT_FALSE(launcher_ini_kv_write("t.ini", "A", "k", "2"));
  }
  EXPECT_EQ(read_text("t.ini"), "[A]\nk = 1\n");
}

}  // namespace
