// The host's launcher hand-off: host configuration and descriptor into the
// launcher's records, and the launcher's settings back, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "gen/host_contract.h"
#include "host/host_audio_output.h"
#include "host/host_launcher_settings.h"
#include "host/host_main.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_settings.h"
#include "support/temp_workdir.h"

namespace {

// Checks two conversions against each other: BuildLauncherConfig fills a settings record and a
// host record from g_config and the descriptor behind g_game, and ApplyLauncherSettings carries an
// edited settings record back into g_config and config.ini. The fixture owns the descriptor and
// both records, while g_config and the ROM identity are globals shared by the tests. A case
// therefore runs in a fixed order: Load resets g_config, the case changes a field, Build converts,
// and only then are the results compared.
GameInfo g_info{};
// Fields not set here stay zero, so the offer flags start off and a test switches on the ones it
// needs. The game_info pointer refers to a namespace-scope object and stays valid after the return
// by value.
DesktopGameHost MakeGame() {
  DesktopGameHost g{};
  g.display_name = "Handoff Fixture";
  g.region_label = "USA";
  g.sram_path = "saves/save.srm";
  g.game_info = &g_info;
  g.players = 2;
  return g;
}

// A file that cannot be opened gives an empty string, not an error, so a check that some text is
// absent needs a companion check that other text is present.
std::string ReadText(const char *path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class LauncherHandoff : public TempWorkDirTest {
 protected:
  LauncherHandoff() : TempWorkDirTest("handoff", "") {}
  void SetUp() override {
    // The base set-up goes first because Load, at the end of this method, writes config.ini by a
    // relative path.
    TempWorkDirTest::SetUp();
    static const char *const drivers[] = {"software"};
    RendererEnumerateFrom(drivers, 1);  // auto, opengl, software
    game_ = MakeGame();
    // The global points at the fixture's own member, so a test can edit game_ after set-up and the
    // next Build works from the edited descriptor.
    g_game = &game_;
    Load("");
  }
  void TearDown() override {
    // game_ dies with the fixture, so the global is cleared before it could dangle.
    g_game = nullptr;
    TempWorkDirTest::TearDown();
  }
  // The host configuration read from the default text plus `extra`.
  void Load(const std::string &extra) {
    // Without the reset, values set directly in g_config by one table row could carry over into
    // the next.
    ConfigResetForTesting();
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the parser opens it. `extra` follows the complete default text
    // and so brings its own section headers.
    std::ofstream("config.ini") << ConfigDefaultText(nullptr, false) << "\n" << extra;
    ParseConfigFile("config.ini");
  }
  // Returns a copy of the settings that a test may edit freely, while the host record is left in
  // host_ for inspection. Both members are reused without clearing, so a second Build has to
  // overwrite what the first one left.
  LauncherSettings Build(int ingame = 0) {
    BuildLauncherConfig(&settings_, &host_, "config.ini", ingame);
    return settings_;
  }
  DesktopGameHost game_;
  LauncherSettings settings_{};
  LauncherHostConfig host_{};
};

}  // namespace

// The two sides number vsync differently: host 0, 1, 2 (off, on, adaptive) become launcher 2, 1,
// 3, and an unknown 9 falls back to on. The deadzone turns from a raw axis value into a percentage
// of 32767: 16384 * 100 / 32767 is just over 50, giving 50. It is read from either player's slot,
// since one host value fills both.
TEST_F(LauncherHandoff, HostValuesInTheLauncherCodings) {
  const struct {
    const char *what;
    void (*set)(HostConfig &);
    int (*get)(const LauncherSettings &);
    int want;
  } cases[] = {
      {"window scale 0", [](HostConfig &c) { c.WindowScale = 0; }, [](const LauncherSettings &s) { return s.window_scale; }, 2},
      {"window scale 3", [](HostConfig &c) { c.WindowScale = 3; }, [](const LauncherSettings &s) { return s.window_scale; }, 3},
      {"deadzone 3277", [](HostConfig &c) { c.GamepadDeadzone = 3277; }, [](const LauncherSettings &s) { return s.deadzone[0]; }, 10},
      {"deadzone 16384", [](HostConfig &c) { c.GamepadDeadzone = 16384; }, [](const LauncherSettings &s) { return s.deadzone[1]; }, 50},
      {"deadzone 32767", [](HostConfig &c) { c.GamepadDeadzone = 32767; }, [](const LauncherSettings &s) { return s.deadzone[0]; }, 100},
      {"vsync off", [](HostConfig &c) { c.VSync = 0; }, [](const LauncherSettings &s) { return s.vsync; }, 2},
      {"vsync on", [](HostConfig &c) { c.VSync = 1; }, [](const LauncherSettings &s) { return s.vsync; }, 1},
      {"vsync adaptive", [](HostConfig &c) { c.VSync = 2; }, [](const LauncherSettings &s) { return s.vsync; }, 3},
      {"vsync unknown", [](HostConfig &c) { c.VSync = 9; }, [](const LauncherSettings &s) { return s.vsync; }, 1},
      {"display aspect 3", [](HostConfig &c) { c.DisplayAspect = 3; }, [](const LauncherSettings &s) { return s.display_aspect; }, 0},
      {"display aspect 2", [](HostConfig &c) { c.DisplayAspect = 2; }, [](const LauncherSettings &s) { return s.display_aspect; }, 2},
      {"audio off stays off", [](HostConfig &c) { c.EnableAudio = false; }, [](const LauncherSettings &s) { return s.enable_audio; }, 0},
      {"run-ahead", [](HostConfig &c) { c.RunAhead = 3; }, [](const LauncherSettings &s) { return s.run_ahead; }, 3},
      {"renderer", [](HostConfig &c) { snprintf(c.Renderer, sizeof c.Renderer, "software"); }, [](const LauncherSettings &s) { return s.renderer_index; }, 2},
      {"MSU-1 always off", [](HostConfig &) {}, [](const LauncherSettings &s) { return s.msu1_enabled; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load("");
    // The change must come after Load, which would wipe it, and before Build, which reads
    // g_config.
    c.set(g_config);
    EXPECT_EQ(c.get(Build()), c.want);
  }
}

// Player sources: a source named in the configuration is shown as it is;
// without one, player 1 is the keyboard or the first gamepad and player 2
// nobody or the second gamepad, by the gamepad slots.
TEST_F(LauncherHandoff, PlayerSourcesWithAndWithoutTheirKeys) {
  const struct {
    const char *config;
    bool pad1, pad2;
    int p1, p2;
  } cases[] = {
      {"", false, true, 1, 2},
      {"", false, false, 1, 0},
      {"", true, false, 2, 0},
      {"[Controller]\nSourceP1 = 0\nSourceP2 = 1\n", true, true, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.config);
    Load(c.config);
    // The pad flags are set after loading so that they replace the file's values. In the last row
    // both pads are on, yet the named sources 0 and 1 win over them.
    g_config.EnableGamepad1 = c.pad1;
    g_config.EnableGamepad2 = c.pad2;
    const LauncherSettings s = Build();
    EXPECT_EQ(s.input_source[0], c.p1);
    EXPECT_EQ(s.input_source[1], c.p2);
  }
}

TEST_F(LauncherHandoff, HostRecordFromTheDescriptor) {
  static const char *const sha1[] = {"0123456789abcdef0123456789abcdef01234567"};
  game_.rom_sha1_list = sha1;
  game_.rom_sha1_count = 1;
  game_.offer_display_aspect = 1;
  game_.launcher_wide_layout = 1;
  g_rom_identity_ok = 1;
  g_rom_crc32 = 0x12345678;
  g_config.DisplayAspect = 1;
  Build();
  EXPECT_STREQ(host_.console_name, "SUPER NINTENDO");
  EXPECT_STREQ(host_.media_noun, "ROM");
  EXPECT_STREQ(host_.title, "Handoff Fixture");
  EXPECT_STREQ(host_.subtitle, "(USA)");
  EXPECT_STREQ(host_.sram_path, "saves/save.srm");
  EXPECT_STREQ(host_.config_path, "config.ini");
  EXPECT_EQ(host_.players, 2);
  EXPECT_EQ(host_.rom_crc32, 0x12345678u);
  EXPECT_EQ(host_.rom_crc32_valid, 1);
  // Compares addresses: the record refers to the global digest itself, as a list of one entry.
  EXPECT_EQ(host_.rom_sha256_list, &g_rom_sha256);
  EXPECT_EQ(host_.rom_sha256_count, 1);
  EXPECT_EQ(host_.rom_sha1_count, 1);
  EXPECT_EQ(host_.widescreen_offered, 1);
  // With each flag 0 or 1, a sum of 4 means all four are set; a failure does not tell which one is
  // missing.
  EXPECT_EQ(host_.frame_blend_offered + host_.run_ahead_offered + host_.vsync_offered + host_.renderer_offered, 4);
  EXPECT_EQ(host_.rewind_offered, 0);
  EXPECT_EQ(host_.display_aspect_offered, 1);
  EXPECT_EQ(host_.aspect_count, 3);
  EXPECT_STREQ(host_.aspect_labels[1], "8:7 (Square pixels)");
  EXPECT_STREQ(host_.aspect_title, "Display aspect");
  EXPECT_EQ(settings_.display_aspect, 1);
  // Auto and opengl plus the single driver passed in SetUp, which is why index 2 means software in
  // the tables.
  EXPECT_EQ(host_.renderer_count, 3);
  EXPECT_STREQ(host_.renderer_labels[0], "Auto");
  EXPECT_EQ(host_.launched_in_game, 0);

  // In game: no SRAM path; the title's own aspect labels replace the
  // built-in choice; no identity: no digests; one player at least.
  static const char *const labels[] = {"Wide", "Narrow"};
  game_.aspect_labels = labels;
  game_.aspect_label_count = 2;
  game_.players = 0;
  game_.region_label = "";
  g_rom_identity_ok = 0;
  // The same host_ is filled again, so the null and zero checks below also prove that values from
  // the first Build are cleared. An empty region gives no subtitle at all instead of "()".
  Build(1);
  EXPECT_EQ(host_.sram_path, nullptr);
  EXPECT_EQ(host_.subtitle, nullptr);
  EXPECT_EQ(host_.display_aspect_offered, 0);
  EXPECT_EQ(host_.aspect_count, 2);
  EXPECT_STREQ(host_.aspect_title, "Aspect ratio");
  EXPECT_EQ(host_.rom_sha256_list, nullptr);
  EXPECT_EQ(host_.rom_sha256_count, 0);
  EXPECT_EQ(host_.players, 1);
  EXPECT_EQ(host_.launched_in_game, 1);
}

// Percentages return to raw values with rounding: 10 gives 3276.7, so 3277, and 50 gives 16383.5,
// so 16384, while 20 gives 6553.4, so 6553. The gamepad rows pack two results into one number,
// enable flag times ten plus source: 12 is pad on with source 2, and 1 is pad off with source 1.
TEST_F(LauncherHandoff, LauncherValuesBackIntoTheHostConfiguration) {
  game_.offer_display_aspect = 1;
  game_.offer_shader = 1;
  const struct {
    const char *what;
    void (*set)(LauncherSettings &);
    int (*get)(const HostConfig &);
    int want;
  } cases[] = {
      {"deadzone 10", [](LauncherSettings &s) { s.deadzone[0] = 10; }, [](const HostConfig &c) { return c.GamepadDeadzone; }, 3277},
      {"deadzone 50", [](LauncherSettings &s) { s.deadzone[0] = 50; }, [](const HostConfig &c) { return c.GamepadDeadzone; }, 16384},
      {"player 2 deadzone ignored", [](LauncherSettings &s) { s.deadzone[0] = 20, s.deadzone[1] = 90; }, [](const HostConfig &c) { return c.GamepadDeadzone; }, 6553},
      {"vsync on", [](LauncherSettings &s) { s.vsync = 1; }, [](const HostConfig &c) { return (int)c.VSync; }, 1},
      {"vsync off", [](LauncherSettings &s) { s.vsync = 2; }, [](const HostConfig &c) { return (int)c.VSync; }, 0},
      {"vsync adaptive", [](LauncherSettings &s) { s.vsync = 3; }, [](const HostConfig &c) { return (int)c.VSync; }, 2},
      {"vsync unknown", [](LauncherSettings &s) { s.vsync = 0; }, [](const HostConfig &c) { return (int)c.VSync; }, 1},
      {"audio forced on", [](LauncherSettings &s) { s.enable_audio = 0; }, [](const HostConfig &c) { return (int)c.EnableAudio; }, 1},
      {"volume clamped", [](LauncherSettings &s) { s.volume = 150; }, [](const HostConfig &c) { return c.Volume; }, 100},
      {"display aspect 3", [](LauncherSettings &s) { s.display_aspect = 3; }, [](const HostConfig &c) { return (int)c.DisplayAspect; }, 0},
      {"player 2 gamepad", [](LauncherSettings &s) { s.input_source[1] = 2; }, [](const HostConfig &c) { return (int)c.EnableGamepad2 * 10 + c.SourceP2; }, 12},
      {"player 1 keyboard", [](LauncherSettings &s) { s.input_source[0] = 1; }, [](const HostConfig &c) { return (int)c.EnableGamepad1 * 10 + c.SourceP1; }, 1},
      {"renderer software", [](LauncherSettings &s) { s.renderer_index = 2; }, [](const HostConfig &c) { return (int)c.OutputMethod; }, 1},
      {"empty shader", [](LauncherSettings &s) { s.shader_preset[0] = 0; }, [](const HostConfig &c) { return c.Shader ? 1 : 0; }, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Load("");
    // Starting from a freshly built record keeps every other field at a valid value, so the row's
    // own edit is what is being tested.
    LauncherSettings s = Build();
    c.set(s);
    ApplyLauncherSettings(&s, "config.ini");
    EXPECT_EQ(c.get(g_config), c.want);
  }
  EXPECT_EQ(g_sdl_audio_mixer_volume.load(), 128);  // volume 100 from the clamp case onwards
}

// Round trips through the launcher without a change, and what reaches the
// file: audio switched off in config.ini is on afterwards.
TEST_F(LauncherHandoff, RoundTripsAndTheWrittenFile) {
  // Both values sit on a whole percentage, so they survive the rounding in each direction: 3277
  // becomes 10 and then 3277 again.
  for (int deadzone : {3277, 16384}) {
    Load("");
    g_config.GamepadDeadzone = deadzone;
    LauncherSettings s = Build();
    ApplyLauncherSettings(&s, "config.ini");
    EXPECT_EQ(g_config.GamepadDeadzone, deadzone);
  }
  Load("[Sound]\nEnableAudio = 0\n[Graphics]\nWindowScale = 0\n");
  // Stops here if the appended text did not take effect, since audio being on later would then
  // prove nothing.
  ASSERT_FALSE(g_config.EnableAudio);
  LauncherSettings s = Build();
  EXPECT_EQ(s.window_scale, 2);
  ApplyLauncherSettings(&s, "config.ini");
  EXPECT_TRUE(g_config.EnableAudio);
  // The scale does not come back as it was: 0 is shown as 2, and applying the unchanged record
  // stores that 2.
  EXPECT_EQ(g_config.WindowScale, 2);
  const std::string text = ReadText("config.ini");
  EXPECT_NE(text.find("EnableAudio = 1"), std::string::npos) << text;
  // The old line must be gone from the file, not merely followed by a newer one.
  EXPECT_EQ(text.find("EnableAudio = 0"), std::string::npos) << text;

  // A shader path from the launcher outlives the settings record.
  game_.offer_shader = 1;
  s = Build();
  snprintf(s.shader_preset, sizeof s.shader_preset, "assets/shaders/crt.glslp");
  ApplyLauncherSettings(&s, "config.ini");
  // Wiping the record exposes a borrowed pointer: had the configuration kept the address of
  // shader_preset, the path would now read as empty.
  memset(&s, 0, sizeof s);
  ASSERT_NE(g_config.Shader, nullptr);
  EXPECT_STREQ(g_config.Shader, "assets/shaders/crt.glslp");
}
