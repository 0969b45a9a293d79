#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/keybinds.h"
#include "host/qir_config.h"
#include "host_test_util.h"

namespace {

constexpr int32_t SC(int scancode) { return kHostScancodeMask | scancode; }
const int32_t kF1 = SC(58), kF3 = SC(60), kF10 = SC(67), kUp = SC(82), kReturn = '\r';
const int32_t kRCtrl = SC(228), kLShift = SC(225), kKpPlus = SC(87), kKpMinus = SC(86);

std::string parse_keymap(const std::string &keymap, const std::string &gamepad = "") {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  host_write_file(p, "[KeyMap]\n" + keymap + "\n[GamepadMap]\n" + gamepad + "\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(p.c_str());
  return testing::internal::GetCapturedStderr();
}

// Gamepad buttons by number.
enum { kA = 0, kB = 1, kX = 2, kY = 3, kBack = 4, kStart = 6, kLb = 9, kDpadUp = 11 };

}  // namespace

TEST(KeyMap, ModifiersAloneAndCombined) {
  std::string err = parse_keymap(
      "PauseDimmed = Right Ctrl\n"
      "Pause = Shift+Right Ctrl\n"
      "Reset = ctrl+SHIFT+r\n"
      "Turbo = Left Shift\n"
      "DisplayPerf = Alt+Shift+Ctrl+f\n");
  EXPECT_EQ(err, "");
  // Right Ctrl alone: its own Ctrl state does not count.
  EXPECT_EQ(FindCmdForSdlKey(kRCtrl, kHostKmodRCtrl), kCmd_PauseDimmed);
  // Shift+Right Ctrl: only the Shift bit.
  EXPECT_EQ(FindCmdForSdlKey(kRCtrl, kHostKmodRCtrl | kHostKmodLShift), kCmd_Pause);
  EXPECT_EQ(FindCmdForSdlKey(kLShift, kHostKmodLShift), kCmd_Turbo);
  EXPECT_EQ(FindCmdForSdlKey('r', kHostKmodLCtrl | kHostKmodRShift), kCmd_Reset);
  EXPECT_EQ(FindCmdForSdlKey('r', kHostKmodLCtrl), 0);
  EXPECT_EQ(FindCmdForSdlKey('f', kHostKmodLCtrl | kHostKmodLShift | kHostKmodRAlt),
            kCmd_DisplayPerf);
  EXPECT_EQ(FindCmdForSdlKey('f', 0), 0);  // the default f was replaced by the file's line
  // Keycodes with bits outside the key code cannot be looked up.
  EXPECT_EQ(FindCmdForSdlKey(0x1234, 0), 0);
}

TEST(KeyMap, SeveralKeysPerCommandAndSkippedSlots) {
  std::string err = parse_keymap(
      "Fullscreen = Alt+Return, F10\n"
      "Load = F1,,F3\n"
      "Save = None, (unbound), Shift+F3\n"
      "Screenshot = Nosuchkey, Shift+Nosuchkey, x\n"
      "Pause = x\n");
  EXPECT_EQ(err, "Unknown key: 'Nosuchkey'\nUnknown key: 'Nosuchkey'\nDuplicate key: 'x'\n");
  // The file's bindings come first: the default key of player 1's A (x) is
  // dropped silently.
  EXPECT_EQ(FindCmdForSdlKey('x', 0), kCmd_Screenshot);
  EXPECT_EQ(FindCmdForSdlKey(kReturn, kHostKmodLAlt), kCmd_Fullscreen);
  EXPECT_EQ(FindCmdForSdlKey(kF10, 0), kCmd_Fullscreen);
  EXPECT_EQ(FindCmdForSdlKey(kF1, 0), kCmd_Load + 0);
  EXPECT_EQ(FindCmdForSdlKey(SC(59), 0), 0);  // F2: slot 1 left unbound
  EXPECT_EQ(FindCmdForSdlKey(kF3, 0), kCmd_Load + 2);
  EXPECT_EQ(FindCmdForSdlKey(kF3, kHostKmodLShift), kCmd_Save + 2);
  EXPECT_EQ(FindCmdForSdlKey(kF1, kHostKmodLShift), 0);
}

TEST(KeyMap, MenuKeysTakeOverSlotKeys) {
  // Rewind = F1 while Load keeps its default F1: F1 opens rewind.
  EXPECT_EQ(parse_keymap("Rewind = F1\n"), "");
  EXPECT_EQ(FindCmdForSdlKey(kF1, 0), kCmd_Rewind);
  EXPECT_EQ(FindCmdForSdlKey(SC(59), 0), kCmd_Load + 1);
  // A later menu binding replaces an existing slot binding of the same key.
  EXPECT_TRUE(KeyMapHash_Add(uint16_t(kKeyScancodeBit | 59), kCmd_SaveStateMenu));
  EXPECT_EQ(FindCmdForSdlKey(SC(59), 0), kCmd_SaveStateMenu);
  // A slot binding of a menu key is dropped but reported as done.
  EXPECT_TRUE(KeyMapHash_Add(uint16_t(kKeyScancodeBit | 58), kCmd_Load + 5));
  EXPECT_EQ(FindCmdForSdlKey(kF1, 0), kCmd_Rewind);
  // Anything else on a bound key is refused.
  EXPECT_FALSE(KeyMapHash_Add(uint16_t(kKeyScancodeBit | 58), kCmd_Pause));
}

TEST(KeyMap, MigrationsAndAlternativeDefaults) {
  ConfigUseStateMenuDefaults();
  ConfigUseInGameLauncherDefaults();
  std::string err = parse_keymap("VolumeUp = Shift+=\nVolumeDown = Shift+-\n"
                                 "Load = F1,F2,F3,F4,F5,F6,F7,F8\n");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  EXPECT_EQ(FindCmdForSdlKey(kKpPlus, 0), kCmd_VolumeUp);
  EXPECT_EQ(FindCmdForSdlKey(kKpMinus, 0), kCmd_VolumeDown);
  EXPECT_EQ(FindCmdForSdlKey('=', kHostKmodLShift), 0);
  // With the state-menu defaults a plain F7/F8 for slots 6 and 7 reads as F11/F12.
  EXPECT_EQ(FindCmdForSdlKey(SC(68), 0), kCmd_Load + 6);
  EXPECT_EQ(FindCmdForSdlKey(SC(69), 0), kCmd_Load + 7);
  EXPECT_EQ(FindCmdForSdlKey(SC(64), 0), kCmd_SaveStateMenu);  // F7
  EXPECT_EQ(FindCmdForSdlKey(SC(65), 0), kCmd_Rewind);         // F8
  EXPECT_EQ(FindCmdForSdlKey('l', kHostKmodLCtrl), kCmd_OpenLauncher);
}

TEST(KeyMap, DefaultsAndControlsPresentBits) {
  parse_keymap("");
  EXPECT_EQ(FindCmdForSdlKey(kUp, 0), kCmd_Controls + 0);
  EXPECT_EQ(FindCmdForSdlKey(SC(229), kHostKmodRShift), kCmd_Controls + 4);  // right Shift
  EXPECT_EQ(FindCmdForSdlKey('v', 0), kCmd_Controls + 11);
  EXPECT_EQ(FindCmdForSdlKey(kReturn, kHostKmodRAlt), kCmd_Fullscreen);
  EXPECT_EQ(FindCmdForSdlKey('w', kHostKmodLAlt), kCmd_ToggleWidescreen);
  EXPECT_EQ(FindCmdForSdlKey(kUp, kHostKmodLCtrl), 0);  // WindowBigger has no default key
  EXPECT_EQ(g_config.keyboard_controls_present, 1);
  ConfigResetForTesting();
  parse_keymap("Controls = None\nControlsP2 = w, s\n");
  EXPECT_EQ(g_config.keyboard_controls_present, 2);
  EXPECT_EQ(FindCmdForSdlKey('s', 0), kCmd_ControlsP2 + 1);
  EXPECT_EQ(FindCmdForSdlKey(kUp, 0), 0);
}

TEST(KeyMap, GamepadChords) {
  // Player 1's pad buttons named without Start, so Start is free.
  std::string err = parse_keymap("", "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, "
                                     "Guide, B, A, Y, X, Lb, Rb\n"
                                     "Screenshot = Back+Start\n"
                                     "Pause = Start\n"
                                     "Rewind = Back + Lb + DpadUp\n"
                                     "Reset = Back+Nope\n"
                                     "Load = A, Guide+B\n"
                                     "ControlsP2 = Y\n");
  EXPECT_EQ(err, "Unknown gamepad button: 'Back+Nope'\n");
  EXPECT_EQ(FindCmdForGamepadButton(kStart, (1u << kBack) | (1u << kStart)), kCmd_Screenshot);
  EXPECT_EQ(FindCmdForGamepadButton(kStart, 1u << kStart), kCmd_Pause);
  EXPECT_EQ(FindCmdForGamepadButton(kDpadUp, (1u << kBack) | (1u << kLb)), kCmd_Rewind);
  // The plain DpadUp binding stays below the longer chord.
  EXPECT_EQ(FindCmdForGamepadButton(kDpadUp, 1u << kBack), kCmd_Controls + 0);
  // Among plain bindings of one button the later one is found first.
  EXPECT_EQ(FindCmdForGamepadButton(kA, 0), kCmd_Load + 0);
  EXPECT_EQ(FindCmdForGamepadButton(kB, 1u << 5), kCmd_Load + 1);
  // Player 2's buttons are the same numbers plus 17; its line replaced the defaults.
  EXPECT_EQ(FindCmdForGamepadButton(kY + 17, 0), kCmd_ControlsP2 + 0);
  EXPECT_EQ(FindCmdForGamepadButton(kDpadUp + 17, 0), 0);
  EXPECT_EQ(FindCmdForGamepadButton(34, 0), 0);
}

TEST(KeyMap, ChordOrderPrefersMoreModifiers) {
  GamepadMap_Add(kX, 0, 100);
  GamepadMap_Add(kX, 1u << kBack, 101);
  GamepadMap_Add(kX, (1u << kBack) | (1u << kLb), 102);
  GamepadMap_Add(kX, 1u << kLb, 103);
  const uint32_t both = (1u << kBack) | (1u << kLb);
  EXPECT_EQ(FindCmdForGamepadButton(kX, both), 102);
  EXPECT_EQ(FindCmdForGamepadButton(kX, 1u << kLb), 103);
  EXPECT_EQ(FindCmdForGamepadButton(kX, 1u << kBack), 101);
  EXPECT_EQ(FindCmdForGamepadButton(kX, 0), 100);
}

TEST(KeyMap, ReloadRebuildsFromTheFile) {
  std::string dir = host_temp_dir();
  std::string p = dir + "/config.ini";
  host_write_file(p, "[KeyMap]\nPause = F5\n[GamepadMap]\nPause = Guide\nEnableGamepad1 = false\n");
  testing::internal::CaptureStderr();
  ParseConfigFile(p.c_str());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(FindCmdForSdlKey(SC(62), 0), kCmd_Pause);
  host_write_file(p, "[KeyMap]\nPause = F6\n[GamepadMap]\nPause = R3\nEnableGamepad1 = true\n");
  g_config.EnableGamepad1 = false;
  ConfigReloadKeyMap(p.c_str());
  ConfigReloadGamepadMap(p.c_str());
  EXPECT_EQ(FindCmdForSdlKey(SC(63), 0), kCmd_Pause);
  EXPECT_EQ(FindCmdForSdlKey(SC(62), 0), kCmd_Load + 4);  // F5 back to its default
  EXPECT_EQ(FindCmdForGamepadButton(8, 0), kCmd_Pause);  // R3
  EXPECT_EQ(FindCmdForGamepadButton(5, 0), 0);            // Guide no longer bound
  EXPECT_FALSE(g_config.EnableGamepad1);  // pad settings are not reloaded
}

// ---- Commands -----------------------------------------------------------------
namespace {

std::vector<std::string> g_calls;
int g_fullscreen_state;

// Hooks that record their calls, on a window that is not full screen.
HostCommandHooks recording_hooks(bool ingame) {
  g_fullscreen_state = 0;
  HostCommandHooks h{};
  h.load_slot = [](int s) { g_calls.push_back("load " + std::to_string(s)); };
  h.save_slot = [](int s) { g_calls.push_back("save " + std::to_string(s)); };
  h.toggle_fullscreen = [] {
    g_calls.push_back("fullscreen");
    return g_fullscreen_state ^= 1;
  };
  h.reset = [] { g_calls.push_back("reset"); };
  h.after_restore = [] { g_calls.push_back("after_restore"); };
  h.dim_picture = [] { g_calls.push_back("dim"); };
  h.change_window_scale = [](int d) { g_calls.push_back("scale " + std::to_string(d)); };
  h.toggle_fps = [] { g_calls.push_back("fps"); };
  h.toggle_renderer = [] { g_calls.push_back("renderer"); };
  h.volume_changed = [](int v) { g_calls.push_back("volume " + std::to_string(v)); };
  h.screenshot = [] { g_calls.push_back("screenshot"); };
  h.ingame_launcher = ingame;
  return h;
}

std::vector<std::string> run_cmd(uint32_t cmd, bool pressed = true) {
  g_calls.clear();
  HandleCommand(cmd, pressed);
  return g_calls;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(HotkeyCommands, PadButtonsSetAndClearTheirBits) {
  // Up Down Left Right Select Start A B X Y L R -> input-word bits.
  const int bits[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};
  for (int i = 0; i < 12; i++) {
    for (int p = 0; p < 2; p++) {
      uint32_t bit = 1u << (bits[i] + 12 * p);
      g_input_state = 0;
      HandleCommand(uint32_t(1 + 12 * p + i), true);
      EXPECT_EQ(g_input_state, bit) << i << " " << p;
      g_input_state = 0xFFFFFF;
      HandleCommand(uint32_t(1 + 12 * p + i), false);
      EXPECT_EQ(g_input_state, 0xFFFFFFu & ~bit);
    }
  }
}

TEST(HotkeyCommands, EveryCommandDispatchesToItsHandler) {
  ParseConfigFile("/nonexistent/config.ini");
  HostCommandHooks h = recording_hooks(false);
  HostSetCommandHooks(&h);
  for (int s = 0; s < 20; s++) {
    EXPECT_EQ(run_cmd(kCmd_Load + s), (Calls{"load " + std::to_string(s), "after_restore"}));
    EXPECT_EQ(run_cmd(kCmd_Save + s), (Calls{"save " + std::to_string(s)}));
  }
  EXPECT_EQ(run_cmd(kCmd_Fullscreen), (Calls{"fullscreen"}));
  EXPECT_EQ(g_config.Fullscreen, 1);
  EXPECT_TRUE(g_fullscreen_changed);
  EXPECT_EQ(run_cmd(kCmd_Reset), (Calls{"reset", "after_restore"}));
  EXPECT_EQ(run_cmd(kCmd_Pause), Calls{});
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(run_cmd(kCmd_PauseDimmed), Calls{});  // unpausing draws nothing
  EXPECT_FALSE(g_paused);
  EXPECT_EQ(run_cmd(kCmd_PauseDimmed), (Calls{"dim"}));
  EXPECT_TRUE(g_paused);
  EXPECT_EQ(run_cmd(kCmd_Turbo, true), Calls{});
  EXPECT_TRUE(g_turbo);
  EXPECT_EQ(run_cmd(kCmd_Turbo, false), Calls{});
  EXPECT_FALSE(g_turbo);
  EXPECT_EQ(run_cmd(kCmd_WindowBigger), (Calls{"scale 1"}));
  EXPECT_EQ(run_cmd(kCmd_WindowSmaller), (Calls{"scale -1"}));
  EXPECT_EQ(run_cmd(kCmd_DisplayPerf), (Calls{"fps"}));
  EXPECT_EQ(run_cmd(kCmd_ToggleRenderer), (Calls{"renderer"}));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_cmd(kCmd_ToggleWidescreen), Calls{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
  g_config.Volume = 98;
  EXPECT_EQ(run_cmd(kCmd_VolumeUp), (Calls{"volume 100"}));
  EXPECT_TRUE(g_volume_changed);
  g_config.Volume = 3;
  EXPECT_EQ(run_cmd(kCmd_VolumeDown), (Calls{"volume 0"}));
  EXPECT_EQ(run_cmd(kCmd_SaveStateMenu), Calls{});
  EXPECT_TRUE(g_savestate_menu_hotkey);
  EXPECT_EQ(run_cmd(kCmd_Rewind), Calls{});
  EXPECT_TRUE(g_rewind_hotkey);
  EXPECT_EQ(run_cmd(kCmd_OpenLauncher), Calls{});
  EXPECT_FALSE(g_open_launcher_hotkey);  // the title has no in-game launcher
  h.ingame_launcher = true;
  HostSetCommandHooks(&h);
  run_cmd(kCmd_OpenLauncher);
  EXPECT_TRUE(g_open_launcher_hotkey);
  // Releases of hotkeys do nothing.
  for (uint32_t c = kCmd_Load; c <= kCmd_OpenLauncher; c++)
    if (c != kCmd_Turbo) {
      EXPECT_EQ(run_cmd(c, false), Calls{}) << c;
    }
}

TEST(HotkeyCommands, ScreenshotNeedsOpenGLAndIsDebounced) {
  ParseConfigFile("/nonexistent/config.ini");
  HostCommandHooks h = recording_hooks(false);
  HostSetCommandHooks(&h);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_cmd(kCmd_Screenshot), Calls{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
            "limitation).\n");
  ConfigResetForTesting();
  g_config.OutputMethod = 2;
  EXPECT_EQ(run_cmd(kCmd_Screenshot), (Calls{"screenshot"}));
  EXPECT_EQ(run_cmd(kCmd_Screenshot), Calls{});  // within 0.5 s
  EXPECT_EQ(HostMixerVolume(7), 9);
  EXPECT_EQ(HostMixerVolume(150), 128);
}

TEST(KeyMap, DumpNamesTheProbedKeys) {
  parse_keymap("Pause = Ctrl+=\nReset = None\n");
  testing::internal::CaptureStderr();
  ConfigDumpKeyMap();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[keymap] VolumeUp = Keypad +\n"
            "[keymap] VolumeDown = Keypad -\n"
            "[keymap] SaveStateMenu = F11\n"
            "[keymap] Rewind = F12\n"
            "[keymap] Screenshot = (unbound among the probed keys)\n"
            "[keymap] DisplayPerf = F\n"
            "[keymap] Pause = Ctrl+=\n"
            "[keymap] Reset = (unbound among the probed keys)\n"
            "[keymap] OpenLauncher = (unbound among the probed keys)\n");
}

TEST(KeyMap, ManyEntriesSurviveTheArraysGrowing) {
  // Distinct key codes sharing buckets, well past the first growth steps.
  for (int i = 0; i < 1000; i++)
    ASSERT_TRUE(KeyMapHash_Add(uint16_t(0x1000 | i), uint16_t(1 + i % 80)));
  for (int i = 0; i < 1000; i++) {
    if ((i & 0x3F8) == 0x2E0) continue;  // the modifier keys themselves drop their own kind
    int32_t keycode = (i & 0x1FF) | ((i & 0x200) ? kHostScancodeMask : 0);
    uint16_t mods = (i & 0x400) ? kHostKmodLAlt : 0;
    if (i & 0x800) mods |= kHostKmodLShift;
    ASSERT_EQ(FindCmdForSdlKey(keycode, uint16_t(mods | kHostKmodLCtrl)), 1 + i % 80) << i;
  }
  // The chord entries are limited; all of them stay reachable in order.
  for (int i = 0; i < 300; i++) GamepadMap_Add(i % 34, 1u << (i % 17), uint16_t(100 + i));
  for (int i = 0; i < 300; i++) {
    uint32_t held = 1u << (i % 17);
    EXPECT_NE(FindCmdForGamepadButton(i % 34, held), 0) << i;
  }
}
