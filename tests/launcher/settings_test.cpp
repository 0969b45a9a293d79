// config.ini round trips through the launcher's loader and saver, the INI key
// editor underneath them, and the host's reader of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/qir_config.h"
#include "launcher/binds/ini_kv_write.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/launcher_settings.h"
#include "launcher_test_util.h"

namespace {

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
  void SetUp() override {
    LauncherDirTest::SetUp();
    host = snes_host();
    host.shader_offered = 1;
  }
  LauncherHostConfig host;
};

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
  EXPECT_STREQ(settings.shader_preset, "a.glslp # note");
  EXPECT_EQ(settings.vsync, 2);
  EXPECT_EQ(settings.input_source[1], 2);

  static LauncherModel m;
  launcher_model_init(&m, &settings, &host, nullptr);
  LauncherSettings reference = m.settings;
  launcher_model_set_source(&m, 1, 1, 0, nullptr, nullptr);
  launcher_model_commit(&m, &settings);
  launcher_settings_save(&settings, &reference, &host);

  std::string expected = replaced(kFixture, "SourceP2 = 2", "SourceP2 = 1");
  expected = replaced(expected, "EnableGamepad2 = true", "EnableGamepad2 = false");
  EXPECT_EQ(read_text("config.ini"), expected);

  launcher_settings_save(&settings, &reference, &host);
  EXPECT_EQ(read_text("config.ini"), expected);

  ParseConfigFile("config.ini");
  EXPECT_EQ(g_config.SourceP2, 1);
  EXPECT_FALSE(g_config.EnableGamepad2);
  EXPECT_EQ(g_config.SourceP1, 1);
  EXPECT_EQ(g_config.WindowScale, 3);
  EXPECT_EQ(g_config.VSync, 0);
}

TEST_F(SettingsTest, OtherConsoleNamesLeaveBlockAndFileAlone) {
  write_text("config.ini", kFixture);
  for (const char *name : {"SUPER NINTENDO X", "", "PLAYSTATION"}) {
    host.console_name = name;
    EXPECT_FALSE(launcher_settings_supported(&host));
    LauncherSettings settings{}, reference{};
    launcher_settings_load(&settings, &host);
    EXPECT_EQ(settings.window_scale, 0);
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
  LauncherSettings s{};
  s.window_scale = 2;
  s.linear_filtering = 1;
  s.audio_freq = 48000;
  s.volume = 50;
  s.frame_blend = 1;
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.window_scale, 2);
  EXPECT_EQ(s.fullscreen, 2);
  EXPECT_EQ(s.ignore_aspect_ratio, 1);
  EXPECT_EQ(s.linear_filtering, 1);
  EXPECT_EQ(s.output_method, 1);
  EXPECT_EQ(s.display_aspect, 0);  // not offered
  EXPECT_EQ(s.frame_blend, 0);
  EXPECT_STREQ(s.renderer_id, "gl # fast");
  EXPECT_EQ(s.audio_freq, 48000);
  EXPECT_EQ(s.volume, 50);
  EXPECT_EQ(s.run_ahead, 2);
  EXPECT_EQ(s.rewind_depth, 0);  // rewind not offered
  EXPECT_STREQ(s.controller_guid[0], "");
  EXPECT_STREQ(s.controller_guid[1], "0300abcd");

  host.display_aspect_offered = 1;
  LauncherSettings ref = s;
  s.vsync = 2;
  s.display_aspect = 2;
  s.output_method = 2;
  s.deadzone[0] = 101;  // out of range: never written
  launcher_settings_save(&s, &ref, &host);
  std::string text = read_text("config.ini");
  EXPECT_NE(text.find("VSync = 0\n"), std::string::npos);
  EXPECT_NE(text.find("DisplayAspect = 1:1\n"), std::string::npos);
  EXPECT_NE(text.find("OutputMethod = OpenGL\n"), std::string::npos);
  EXPECT_EQ(text.find("Deadzone"), std::string::npos);
}

TEST_F(SettingsTest, HostDeadzoneKeyWinsOverStaleLauncherLines) {
  write_text("config.ini", "[GamepadMap]\nDeadzone = 20\nDeadzoneP2 = 30\nGamepadDeadzone = 16384\n");
  LauncherSettings s{};
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.deadzone[0], 50);
  EXPECT_EQ(s.deadzone[1], 50);
  write_text("config.ini", "[GamepadMap]\nDeadzone = 20\n");
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.deadzone[0], 20);
}

TEST_F(SettingsTest, OverlongLineIsSkippedWhole) {
  write_text("config.ini", "[Sound]\nVolume = 1" + std::string(3000, '0') + "\nVolume = 30\n");
  LauncherSettings s{};
  launcher_settings_load(&s, &host);
  EXPECT_EQ(s.volume, 30);
}

// ---- The INI key editor ----

struct KvCase {
  const char *name;
  const char *before;  // null: no file
  const char *section, *key, *value;
  const char *after;
};

TEST_F(SettingsTest, KeyEditorTable) {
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
    std::filesystem::remove("t.ini");
    if (c.before) write_text("t.ini", c.before);
    EXPECT_TRUE(launcher_ini_kv_write("t.ini", c.section, c.key, c.value));
    EXPECT_EQ(read_text("t.ini"), c.after);
  }
}

TEST_F(SettingsTest, KeyEditorLeavesUnreadableOrUnwritableFilesAlone) {
  std::filesystem::create_directory("dir.ini");
  EXPECT_FALSE(launcher_ini_kv_write("dir.ini", "A", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory("dir.ini"));

  write_text("t.ini", "[A]\nk = 1\n");
  std::filesystem::create_directory("t.ini.tmp");
  EXPECT_FALSE(launcher_ini_kv_write("t.ini", "A", "k", "2"));
  EXPECT_EQ(read_text("t.ini"), "[A]\nk = 1\n");
}

}  // namespace
