// The SNES branch: [GamepadMap] order lists as config.ini text, the host
// reading back what the launcher writes (keybinds.ini, order lists,
// hotkeys), the facade's rows, hotkeys and controller profiles, and files
// that must be left alone.
#include <cstring>

#include "binds/binds_test_util.h"
#include "host/keybinds.h"
#include "host/qir_config.h"
#include "launcher/binds/binds_files.h"
#include "launcher/binds/lanthorn_keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/snes_gamepad_config.h"
#include "launcher/launcher_input.h"
#include "platform/sdl/sdl3.h"

namespace {

using SnesBinds = BindsDirTest;

// The position in this list selects the SNES button, and the word there names the pad control that
// drives it. Position 6 belongs to launcher row 4 (A) and holds "B" by default.
const char kDefaultList[] = "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb";

LauncherGamepadInfo pad(uint32_t id, const char *name, const char *guid) {
  LauncherGamepadInfo p{};
  p.instance_id = id;
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// ---- Order lists as text ----

struct OrderCase {
  const char *name;
  std::string before, after;
};

// Resetting player 0 writes the default list, so the value is the same throughout and the cases
// differ in where the line goes: over an existing or commented key, at the end of the section
// before its blank lines, or in a new section. The CRLF case also expects plain LF afterwards.
TEST_F(SnesBinds, OrderListWritesKeepEveryOtherLine) {
  const std::string list = std::string("Controls = ") + kDefaultList;
  const OrderCase cases[] = {
      {"lower-case key replaced", "# top\n[GamepadMap]\ncontrols=A # old\nScreenshot = Back+Start\n",
       "# top\n[GamepadMap]\n" + list + "\nScreenshot = Back+Start\n"},
      {"ControlsP2 never taken for Controls", "[GamepadMap]\nControlsP2 = A\n",
       "[GamepadMap]\nControlsP2 = A\n" + list + "\n"},
      {"commented key revived", "[GamepadMap]\n# Controls = A\nX = 1\n", "[GamepadMap]\n" + list + "\nX = 1\n"},
      {"inserted before trailing blanks", "[GamepadMap]\nX = 1\n\n\n[KeyMap]\nPause = P\n",
       "[GamepadMap]\nX = 1\n" + list + "\n\n\n[KeyMap]\nPause = P\n"},
      {"missing section after one empty line", "[General]\nx = 1\n", "[General]\nx = 1\n\n[GamepadMap]\n" + list + "\n"},
      {"CRLF file", "[General]\r\nx = 1\r\n[GamepadMap]\r\nControls = A\r\n",
       "[General]\nx = 1\n[GamepadMap]\n" + list + "\n"},
  };
  for (const OrderCase &c : cases) {
    SCOPED_TRACE(c.name);
    write_text("config.ini", c.before);
    snes_gamepad_reset_player(0);
    EXPECT_EQ(read_text("config.ini"), c.after);
  }
}

TEST_F(SnesBinds, OrderListReadsAndClears) {
  // The section name matches in lower case, ControlsP2 is not mistaken for Controls, and the first
  // of the two Controls lines counts. Spaces and the note after # are cut off, and the ten
  // positions the short list leaves open take their defaults.
  write_text("config.ini", "[gamepadmap]\nControlsP2 = A, B\nControls = Y , X # note\nControls = A\n");
  SnesOrderList e;
  snes_gamepad_read_config_order(0, e);
  EXPECT_STREQ(e[0], "Y");
  EXPECT_STREQ(e[1], "X");
  for (int i = 2; i < 12; i++) EXPECT_STREQ(e[i], kSnesGamepadDefaultControls[i]) << i;

  write_text("config.ini", "");
  auto m = make_model("snes");
  // Row 10 is list position 5, and kind 0 clears it. The gap between two commas keeps the later
  // buttons in place; dropping the entry would move B into Start's position.
  snes_gamepad_set_button(m.get(), 0, 10, 0, 0, 0);  // row 10 is Start
  EXPECT_EQ(read_text("config.ini"),
            "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, , B, A, Y, X, Lb, Rb\n");
  EXPECT_STREQ(m->pad_labels[0][10], "(unbound)");

  // Negative axes and axes other than the triggers change nothing.
  std::string before = read_text("config.ini");
  snes_gamepad_set_button(m.get(), 0, 0, 2, 4, -1);
  snes_gamepad_set_button(m.get(), 0, 0, 2, 0, 1);
  // Button 15 is refused just like the axes above.
  snes_gamepad_set_button(m.get(), 0, 0, 1, 15, 0);
  EXPECT_EQ(read_text("config.ini"), before);
}

// Tokens match in other letter cases and under other names, so Lb becomes L1 and r1 becomes R1.
TEST_F(SnesBinds, TokenLabels) {
  const char *cases[][2] = {{"dpadup", "D-Pad Up"}, {"Lb", "L1"}, {"r1", "R1"}, {"l2", "L2"},
                            {"guide", "Guide"},     {"Misc", "Misc"}};
  for (auto &c : cases) {
    char out[32];
    snes_gamepad_label(c[0], out);
    EXPECT_STREQ(out, c[1]) << c[0];
  }
}

// ---- The host reads what the launcher writes ----

TEST_F(SnesBinds, KeybindsFileRoundTripsWithTheHost) {
  // The host writes its 12-key file; the launcher loads it and keeps its
  // own values for l2, r2, l3 and r3.
  keybinds_init(nullptr);
  keybinds_set_button(1, 0, 14);  // a = K
  keybinds_set_button(2, 11, 0);  // player 2 right unbound
  // ASSERT ends the test here, since everything below depends on the host having written the file.
  ASSERT_TRUE(keybinds_save());
  ASSERT_NE(read_text("keybinds.ini").find("# SNES Controller Keybinds"), std::string::npos);
  lanthorn_keybinds_init(nullptr);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 0), 14);
  EXPECT_EQ(lanthorn_keybinds_get_button(2, 11), 0);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 12), 20);  // l2 = Q
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 13), 8);   // r2 = E
  EXPECT_EQ(lanthorn_keybinds_get_button(2, 14), 0);

  // The launcher's 16-key file gives the host the same 12 codes.
  lanthorn_keybinds_set_button(2, 6, 44);   // start = Space
  lanthorn_keybinds_set_button(1, 7, 225);  // select = Left Shift
  lanthorn_keybinds_set_button(1, 12, 30);
  ASSERT_TRUE(lanthorn_keybinds_save());
  std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# Controller Keybinds\n", 0), 0u);
  EXPECT_NE(text.find("l2      = 1\n"), std::string::npos);
  EXPECT_NE(text.find("right   = None\n"), std::string::npos);
  keybinds_init(nullptr);
  // The loop stops at 12 because the host's file has no more keys; the launcher's four extra ones
  // have no counterpart to compare.
  for (int player = 1; player <= 2; player++)
    for (int i = 0; i < 12; i++)
      EXPECT_EQ(keybinds_get_button(player, i), lanthorn_keybinds_get_button(player, i)) << player << " " << i;

  // Same pad word as the host's reader for the same keys.
  uint8_t state[kHostNumScancodes] = {};
  state[14] = state[225] = state[82] = 1;
  EXPECT_EQ(lanthorn_keybinds_read_player(state, 1), keybinds_read_player(state, 1));
  // K, Left Shift and Up are a, select and up, which are indexes 0, 7 and 8 in the store. The pad
  // word has its own order, so the bits set are 3, 7 and 9.
  EXPECT_EQ(lanthorn_keybinds_read_player(state, 1), (1u << 3) | (1u << 9) | (1u << 7));
}

TEST_F(SnesBinds, KeybindsFileNamesAndSections) {
  // Key names are read loosely: none and esc work in lower case, spaces around key and value are
  // trimmed, and Enter in the second file stands for code 40.
  write_text("keybinds.ini", "a = Enter\n[Player1]\nb = Q\n[player1]\n b = none \nx = Tab\ny = esc\n");
  lanthorn_keybinds_init(nullptr);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 0), 27);  // before any section: ignored
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 1), 0);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 2), 43);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 3), 41);
  write_text("keybinds.ini", "[player2]\nup = Enter\n");
  lanthorn_keybinds_init(nullptr);
  EXPECT_EQ(lanthorn_keybinds_get_button(2, 8), 40);
}

TEST_F(SnesBinds, OrderListAndHotkeyReachTheHostCommands) {
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  // Row 4 (A) bound to the guide button (SDL button 5).
  launcher_binds_set_pad_button(m.get(), 1, 4, 1, 5, 0);
  EXPECT_STREQ(m->pad_labels[0][4], "Guide");
  // Clears the host's configuration first, so the lookup rests on the text the launcher wrote. The
  // guide button then leads to kCmd_Controls + 6, because row 4 is list position 6.
  ConfigResetForTesting();
  ConfigReloadGamepadMap("config.ini");
  EXPECT_EQ(FindCmdForGamepadButton(5, 0), kCmd_Controls + 6);
  EXPECT_EQ(FindCmdForGamepadButton(1, 0), 0);  // "B" no longer listed for player 1

  // Shift pressed before Ctrl still writes Ctrl first.
  const int32_t f5 = kHostScancodeMask | 62;
  // The modifiers are a right Shift and a left Ctrl. The text drops the side and has a fixed
  // order, so the same shortcut gives the same line however it was pressed.
  launcher_binds_set_hotkey(m.get(), 2, f5, sdl3::kModRShift | sdl3::kModLCtrl);
  EXPECT_NE(read_text("config.ini").find("[KeyMap]\nPause = Ctrl+Shift+F5\n"), std::string::npos);
  EXPECT_STREQ(m->hotkey_labels[2], "Ctrl+Shift+F5");
  ConfigReloadKeyMap("config.ini");
  EXPECT_EQ(FindCmdForSdlKey(f5, kHostKmodLCtrl | kHostKmodRShift), kCmd_Pause);

  launcher_binds_set_hotkey(m.get(), 2, 0, 0);
  // An unbound hotkey is written as None instead of being removed, because a hotkey without a line
  // shows its default.
  EXPECT_NE(read_text("config.ini").find("Pause = None\n"), std::string::npos);
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
}

// ---- The facade's rows ----

TEST_F(SnesBinds, KeyboardRowsAndPlayerLimit) {
  write_text("config.ini", "[General]\nx = 1\n");
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  EXPECT_STREQ(m->key_labels[0][4], "X");
  EXPECT_STREQ(m->pad_labels[1][4], "B");  // default list position 6
  launcher_binds_set_button(m.get(), 1, 4, 14);
  EXPECT_NE(read_text("keybinds.ini").find("[player1]\na       = K\n"), std::string::npos);
  EXPECT_STREQ(m->key_labels[0][4], "K");

  // The SNES has two players, so a key, a pad binding and a reset for player 3 must all be
  // ignored. The snapshots of both files would show a write to either.
  std::string config = read_text("config.ini"), keys = read_text("keybinds.ini");
  launcher_binds_set_button(m.get(), 3, 4, 15);
  launcher_binds_set_pad_button(m.get(), 3, 4, 1, 0, 0);
  launcher_binds_reset_player(m.get(), 3);
  EXPECT_EQ(read_text("config.ini"), config);
  EXPECT_EQ(read_text("keybinds.ini"), keys);

  // One reset covers both devices: the key goes back to X, and the default order list is written
  // to config.ini.
  launcher_binds_reset_player(m.get(), 1);
  EXPECT_STREQ(m->key_labels[0][4], "X");
  EXPECT_NE(read_text("config.ini").find(std::string("Controls = ") + kDefaultList), std::string::npos);
}

TEST_F(SnesBinds, HotkeyRowsFromKeyMap) {
  // The fixture spells unbound in three ways: none, (UNBOUND) and an empty value. The commented
  // Reset and the one in [Other] do not count, so that row shows its default Ctrl+R.
  write_text("config.ini",
             "[KeyMap]\n  Rewind = F8 # x\nPause = none\nturbo = (UNBOUND)\nFullscreen =\nLoad = F1\n"
             "# Reset = F2\n[Other]\nReset = F3\n");
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  EXPECT_STREQ(m->hotkey_labels[14], "F8");
  EXPECT_STREQ(m->hotkey_labels[2], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[4], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[0], "(unbound)");
  EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
  // These three rows get an empty label, which is not the same as "(unbound)".
  for (int i = 11; i <= 13; i++) EXPECT_STREQ(m->hotkey_labels[i], "") << i;
}

TEST_F(SnesBinds, KeyLabels) {
  char out[32];
  // A mouse code is 512 plus the button number, so 514 is Mouse2 and 517 is Mouse5. A code without
  // a name, such as 300, is labelled like no key at all.
  const struct {
    int code;
    const char *label;
  } cases[] = {{0, "(unbound)"}, {514, "Mouse2"}, {517, "Mouse5"}, {300, "(unbound)"}, {88, "Keypad Enter"}};
  for (auto &c : cases) {
    binds_key_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.code;
  }
}

// ---- Controller profiles ----

TEST_F(SnesBinds, ProfilesSaveApplyDeleteAndHydrate) {
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  m->settings.input_source[1] = 2;
  snprintf(m->settings.controller_guid[1], 40, "%s", "guid-a");
  const LauncherGamepadInfo pads[2] = {pad(7, "Pad A", "guid-a"), pad(9, "Pad B", "guid-b")};

  // Player 1 takes the first pad player 2 does not use.
  m->settings.input_source[0] = 2;
  launcher_binds_hydrate_snes_pad_names(m.get(), pads, 2);
  EXPECT_STREQ(m->settings.controller_guid[0], "guid-b");
  EXPECT_EQ(m->gamepad_instance[0], 9);
  EXPECT_STREQ(m->gamepad_name[0], "Pad B");
  EXPECT_STREQ(m->gamepad_name[1], "Pad A");
  EXPECT_EQ(m->settings.deadzone[0], 10);  // applied profile without Deadzone

  m->settings.deadzone[0] = 33;
  launcher_binds_set_pad_button(m.get(), 1, 0, 1, 0, 0);  // Up on the south button
  launcher_binds_save_snes_gamepad(m.get(), 1);
  // Up is list position 0, so its new control A comes first in the profile's copy of the list.
  EXPECT_NE(read_text("config.ini").find("[Controller.guid-b]\nControls = A, DpadDown"), std::string::npos);
  EXPECT_TRUE(launcher_binds_snes_profile_exists(m.get(), 1));

  // Section names are compared without regard to case, so this is a second section for the same
  // controller. Had it been used, the deadzone would be 250 clamped to 100.
  write_text("config.ini", read_text("config.ini") + "[controller.GUID-B]\nDeadzone = 250\n");
  launcher_binds_apply_snes_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone[0], 33);  // the first section decides
  write_text("config.ini", "[Controller.guid-b]\nDeadzone = 250\nName = Mine ; kept # too\n");
  launcher_binds_apply_snes_pad_profile(m.get(), 1);
  EXPECT_EQ(m->settings.deadzone[0], 100);
  // A profile name may contain ; and #, so nothing is cut off as a comment here, unlike in the
  // Controls list.
  EXPECT_STREQ(m->gamepad_name[0], "Mine ; kept # too");

  launcher_binds_rename_snes_gamepad(m.get(), 1, "Blue");
  launcher_binds_delete_snes_gamepad(m.get(), 1);
  // Deleting empties the values but leaves the header and the keys in place, and a section in that
  // state no longer counts as a profile. NameCustom returns to 0 after the rename had set it.
  EXPECT_EQ(read_text("config.ini"),
            "[Controller.guid-b]\nDeadzone = \nName = \nNameCustom = 0\nControls = \n");
  EXPECT_FALSE(launcher_binds_snes_profile_exists(m.get(), 1));
}

// Names and identifiers become part of config.ini, so line breaks are dropped from both, and ]
// from the identifier, which sits inside a section header. Otherwise this name would open a
// [KeyMap] section and bind F1 to Pause.
TEST_F(SnesBinds, ControllerNameCannotInjectLines) {
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  m->settings.input_source[0] = 2;
  snprintf(m->settings.controller_guid[0], 40, "%s", "g]\n[KeyMap");
  launcher_binds_rename_snes_gamepad(m.get(), 1, "X\n[KeyMap]\nPause = F1");
  std::string text = read_text("config.ini");
  EXPECT_EQ(text, "[Controller.g[KeyMap]\nName = X[KeyMap]Pause = F1\nNameCustom = 1\n");
  ConfigResetForTesting();
  ConfigReloadKeyMap("config.ini");
  EXPECT_EQ(FindCmdForSdlKey(kHostScancodeMask | 58, 0), kCmd_Load);  // F1 still loads slot 0
}

// Directories bearing the files' names make reading and writing fail. The four edits must neither
// replace them nor put anything inside config.ini, and no half-written .tmp file may stay behind.
TEST_F(SnesBinds, UnreadableFilesAreLeftAlone) {
  std::filesystem::create_directory("config.ini");
  std::filesystem::create_directory("keybinds.ini");
  auto m = make_model("snes");
  launcher_binds_load(m.get(), "config.ini", nullptr);
  m->settings.input_source[0] = 2;
  snprintf(m->settings.controller_guid[0], 40, "%s", "g1");
  launcher_binds_set_hotkey(m.get(), 0, 'x', 0);
  launcher_binds_set_pad_button(m.get(), 1, 0, 1, 0, 0);
  launcher_binds_save_snes_gamepad(m.get(), 1);
  launcher_binds_set_button(m.get(), 1, 0, 4);
  EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
  EXPECT_TRUE(std::filesystem::is_directory("keybinds.ini"));
  EXPECT_TRUE(std::filesystem::is_empty("config.ini"));
  EXPECT_FALSE(exists("config.ini.tmp"));
  EXPECT_FALSE(exists("keybinds.ini.tmp"));
}

}  // namespace
