// The other consoles' branches of the facade, each on a fixture with
// foreign sections and comments: bindings equal after write and reload,
// foreign lines kept where the format keeps them.
#include <cstring>

#include "binds/binds_test_util.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/lanthorn_keybinds.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/pad_layouts.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/launcher_operations.h"

namespace {

using ConsoleFiles = BindsDirTest;

// Edits the file through the facade, then resets the store and reads the file back, so the last
// checks see what was written and not what was remembered. Facade calls count players from 1; the
// model's arrays and the store calls count from 0, so player 1 is index 0 there.
TEST_F(ConsoleFiles, PsxKeyboardFileAndStore) {
  // The part before the comma is the primary key and the part after it the alternate. The numeric
  // codes used further down are keyboard scancodes: W is 26, K is 14 and Up is 82.
  write_text("pk.ini", "# mine\n[player1]\ncross = X, Mouse1\nup = W\n[player6]\ncross = Q\n");
  write_text("input.ini", "; note\n[controller]\nenabled = true\n[Mapping]\nls_up = lefty-\n");
  auto m = make_model("psx", 8);
  launcher_binds_load(m.get(), "config.ini", "pk.ini");
  EXPECT_STREQ(m->key_labels[0][6], "X");
  EXPECT_STREQ(m->alt_key_labels[0][6], "Mouse1");
  EXPECT_STREQ(m->key_labels[0][0], "W");
  EXPECT_STREQ(m->key_labels[5][6], "(unbound)");  // beyond the file's 5 players
  EXPECT_STREQ(m->key_labels[1][6], "X");          // defaults
  EXPECT_NE(read_text("pk.ini").find("[player6]"), std::string::npos);  // a usable file is not rewritten at load

  launcher_binds_set_button_slot(m.get(), 1, 6, 1, 14);  // cross alternate = K
  launcher_binds_set_button_slot(m.get(), 1, 0, 1, 26);  // up alternate = W clears the primary W
  EXPECT_STREQ(m->key_labels[0][0], "(unbound)");
  EXPECT_STREQ(m->alt_key_labels[0][0], "W");
  std::string text = read_text("pk.ini");
  // An empty primary is written as None in front of the comma. Without that placeholder the lone W
  // would be read back as the primary key.
  EXPECT_NE(text.find("[player1]\nup        = None, W\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cross     = X, K\n"), std::string::npos);
  EXPECT_EQ(text.find("[player6]"), std::string::npos);  // rewritten whole
  lth_psx_binds_reset_for_testing();
  lth_psx_binds_init("pk.ini");
  EXPECT_EQ(lth_psx_binds_get_slot("pk.ini", 0, 6, 1), 14);
  EXPECT_EQ(lth_psx_binds_get_slot("pk.ini", 0, 0, 0), 0);
  EXPECT_EQ(lth_psx_binds_get_slot("pk.ini", 0, 0, 1), 26);

  // Pad bindings are stored under the controller's identifier, not under the player, so player 1
  // needs one before the calls below.
  m->settings.input_source[0] = 2;
  snprintf(m->settings.controller_guid[0], 40, "%s", "psxguid1");
  // The last three arguments are kind, index and sign. Kind 2 is an axis, so index 1 with sign -1
  // gives "lefty-"; kind 1 is a button, and index 3 gives "y".
  launcher_binds_set_pad_button(m.get(), 1, 16, 2, 1, -1);
  EXPECT_STREQ(m->pad_labels[0][16], "lefty-");
  launcher_binds_set_pad_button(m.get(), 1, 5, 1, 3, 0);
  text = read_text("input.ini");
  // rfind from position 0 is a prefix check: the comment and the [controller] section stay on top,
  // and the [Mapping] header comes back in lower case.
  EXPECT_EQ(text.rfind("; note\n[controller]\nenabled = true\n[mapping]\n", 0), 0u) << text;
  lth_psx_pad_binds_init("input.ini");
  char out[48];
  lth_psx_pad_binds_label("input.ini", "psxguid1", 5, out, sizeof out);
  EXPECT_STREQ(out, "y");
}

// A file with nothing but the four directions counts as unusable: its W (26) gives way to the
// default Up (82), and the file is rewritten from its header down to player 5.
TEST_F(ConsoleFiles, PsxDpadOnlyFileTakesTheDefaults) {
  write_text("keybinds.ini", "[player1]\nup = W\ndown = S\nleft = A\nright = D\n");
  lth_psx_binds_init("keybinds.ini");
  EXPECT_EQ(lth_psx_binds_get("keybinds.ini", 0, 0), 82);
  std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# Halbrin Keyboard Keybinds", 0), 0u);
  EXPECT_NE(text.find("[player5]\nup        = Up\n"), std::string::npos);
  // A player whose primaries are all unbound in a usable file gets defaults.
  std::string all_none = "[player1]\ncross = Z\n[player2]\n";
  for (const char *a : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
                        "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right"})
    all_none += std::string(a) + " = None\n";
  write_text("keybinds.ini", all_none);
  lth_psx_binds_init("keybinds.ini");
  // Z (29) for player 1's cross shows that the file was accepted, so the default Up (82) of player
  // 2 comes from a rule applied to that player alone.
  EXPECT_EQ(lth_psx_binds_get("keybinds.ini", 0, 6), 29);
  EXPECT_EQ(lth_psx_binds_get("keybinds.ini", 1, 0), 82);
}

// A line names device, input and slot, then kind and value: pad.A.1=button:3 is device 1, input 0,
// slot 1. The repeated line, the wrongly cased name and the unknown kind must not disturb the good
// lines or the defaults.
TEST_F(ConsoleFiles, N64InputCfg) {
  write_text("input.cfg",
             "# c\npad.A.1=button:3\npad.A.0=button:2\npad.A.1=button:3\nkb.a.0=key:5\nkb.B.0=bogus:4\n");
  auto m = make_model("n64", 4);
  launcher_binds_load(m.get(), "config.ini", "input.cfg");
  int kind, value;
  lth_n64_binds_get("input.cfg", 1, 0, 1, &kind, &value);
  EXPECT_EQ(kind, kN64Button);
  EXPECT_EQ(value, 3);
  lth_n64_binds_get("input.cfg", 0, 0, 0, &kind, &value);
  EXPECT_EQ(value, 27);  // lower-case input name ignored
  EXPECT_STREQ(m->key_labels[0][1], "Z");

  // A keyboard change for player 3 shows for all 8 players.
  launcher_binds_set_button(m.get(), 3, 0, 14);
  // The keyboard is a single device in input.cfg, so the label changes in all eight rows even
  // though this model has four players.
  for (int p = 0; p < 8; p++) EXPECT_STREQ(m->key_labels[p][0], "K") << p;
  // A cleared slot stays cleared after a reload.
  launcher_binds_set_field(m.get(), 1, 2, 1, kN64None, -1);
  lth_n64_binds_reset_for_testing();
  lth_n64_binds_init("input.cfg");
  lth_n64_binds_get("input.cfg", 0, 2, 1, &kind, &value);
  // The empty slot has to be recorded in the file. An input without a valid line falls back to its
  // default, as kb.A.0 did above.
  EXPECT_EQ(kind, kN64None);
  EXPECT_EQ(value, -1);
  lth_n64_binds_get("input.cfg", 0, 0, 0, &kind, &value);
  EXPECT_EQ(value, 14);
  lth_n64_binds_get("input.cfg", 1, 0, 1, &kind, &value);
  EXPECT_EQ(value, 3);

  // A pad binding goes to the store and to input.cfg's pad device.
  m->settings.input_source[1] = 2;
  snprintf(m->settings.controller_guid[1], 40, "%s", "n64g");
  launcher_binds_set_pad_button(m.get(), 2, 10, 2, 3, -1);
  EXPECT_STREQ(m->pad_labels[1][10], "righty-");
  lth_n64_binds_get("input.cfg", 1, 10, 0, &kind, &value);
  EXPECT_EQ(kind, kN64AxisMinus);
  EXPECT_TRUE(exists("input.ini"));

  char label[32];
  // These labels use short controller names instead of tokens such as "lefty-": button 9 is the
  // left shoulder and axis 5 the right trigger.
  lth_n64_binds_label(kN64Button, 9, label, sizeof label);
  EXPECT_STREQ(label, "LB");
  lth_n64_binds_label(kN64AxisPlus, 5, label, sizeof label);
  EXPECT_STREQ(label, "RT");
  lth_n64_binds_label(kN64None, 0, label, sizeof label);
  EXPECT_STREQ(label, "—");
}

// Loading adds the [camera] section that the fixture lacks and keeps the rest as it is, including
// the comment inside [gamepad1]. The edits that follow must leave that section alone too.
TEST_F(ConsoleFiles, NesKeyboardFile) {
  const std::string gamepad = "[gamepad1]\na = b\n# keep me\ndeadzone = 9000\n";
  write_text("keybinds.ini", "# my comment\n[player1]\na = K\n[zapper]\nmouse = Yes\ncrosshair = on\n" + gamepad);
  auto m = make_model("nes", 4);
  m->light_gun_offered = true;
  launcher_binds_load(m.get(), "config.ini", nullptr);
  EXPECT_TRUE(m->light_gun_mouse);
  // "Yes" switches a zapper setting on, but "on" is not an accepted word, so the crosshair stays
  // off until the toggle below.
  EXPECT_FALSE(m->light_gun_crosshair);
  EXPECT_STREQ(m->key_labels[0][4], "K");
  EXPECT_STREQ(m->key_labels[1][0], "W");
  EXPECT_STREQ(m->camera_labels[0], "Keypad 8");
  std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# my comment\n[player1]\na = K\n", 0), 0u);
  EXPECT_NE(text.find(gamepad), std::string::npos);
  EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos);

  launcher_binds_set_button(m.get(), 2, 0, 12);
  launcher_binds_set_camera(m.get(), 11, 44);
  // Player 3 has no default keys, so a reset writes eight None lines instead of dropping the
  // section.
  launcher_binds_reset_player(m.get(), 3);
  launcher_model_toggle_zapper_crosshair(m.get());
  text = read_text("keybinds.ini");
  EXPECT_NE(text.find(gamepad), std::string::npos);
  EXPECT_NE(text.find("[player3]\nup = None\ndown = None\nleft = None\nright = None\na = None\nb = None\n"
                      "start = None\nselect = None\n"),
            std::string::npos);
  lth_nes_binds_reset_for_testing();
  lth_nes_binds_init("keybinds.ini");
  EXPECT_EQ(lth_nes_binds_get("keybinds.ini", 1, 0), 12);
  EXPECT_EQ(lth_nes_binds_get("keybinds.ini", 0, 4), 14);
  EXPECT_EQ(lth_nes_camera_bind_get("keybinds.ini", 11), 44);
  bool mouse = false, crosshair = false;
  lth_nes_zapper_get("keybinds.ini", &mouse, &crosshair);
  EXPECT_TRUE(mouse);
  EXPECT_TRUE(crosshair);
}

// While assist mode is offered, neither loading nor a camera change creates keybinds.ini. Opening
// the store by path afterwards writes the file with its defaults.
TEST_F(ConsoleFiles, NesNewFileAndAssistMode) {
  auto m = make_model("nes", 4);
  m->assist_offered = true;
  launcher_binds_load(m.get(), "config.ini", nullptr);
  EXPECT_FALSE(exists("keybinds.ini"));
  launcher_binds_set_camera(m.get(), 0, 4);
  EXPECT_FALSE(exists("keybinds.ini"));
  m->assist_offered = false;
  lth_nes_binds_init("keybinds.ini");
  std::string text = read_text("keybinds.ini");
  EXPECT_EQ(text.rfind("# NES Controller Keybinds\n", 0), 0u);
  // Behind the C++ escapes, start is bound to a single backslash, followed by the line end.
  EXPECT_NE(text.find("[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
}

// A change to player 2 rewrites [input.p2] in full, so key.Down turns up with its default 14. The
// text before and after stays byte for byte, including player 1's incomplete section and its
// comment.
TEST_F(ConsoleFiles, GenesisSections) {
  const std::string p1 = "[general]\nx = 1\n[input.p1]\nkey.Up = 5\npad.A = axis:2\npad.B = axis:2:-\n# c\n\n";
  write_text("settings.ini", p1 + "[input.p2]\nkey.Up = 6\n\n[INPUT.P3]\nkey.Up = 9\n[video]\ny = 2\n");
  auto m = make_model("genesis", 4);
  launcher_binds_load(m.get(), "config.ini", nullptr);
  int kind, index, sign;
  lth_genesis_binds_get_pad("settings.ini", 0, 4, &kind, &index, &sign);
  EXPECT_EQ(kind, 2);
  // An axis without a suffix means the positive direction, sign 1; the suffix ":-" gives -1.
  EXPECT_EQ(sign, 1);
  lth_genesis_binds_get_pad("settings.ini", 0, 5, &kind, &index, &sign);
  EXPECT_EQ(sign, -1);
  EXPECT_STREQ(m->pad_labels[0][5], "rightx-");
  EXPECT_STREQ(m->pad_labels[0][0], "dpup");
  EXPECT_EQ(lth_genesis_binds_get_key("settings.ini", 2, 0), 0);  // upper-case header not read

  launcher_binds_set_button(m.get(), 2, 0, 7);
  launcher_binds_set_pad_button(m.get(), 2, 11, 1, 5, 0);
  std::string text = read_text("settings.ini");
  EXPECT_EQ(text.rfind(p1 + "[input.p2]\nkey.Up = 7\nkey.Down = 14\n", 0), 0u) << text;
  EXPECT_NE(text.find("pad.Mode = button:5\n\n[INPUT.P3]\nkey.Up = 9\n[video]\ny = 2\n"), std::string::npos);
  lth_genesis_binds_reset_for_testing();
  lth_genesis_binds_init("settings.ini");
  EXPECT_EQ(lth_genesis_binds_get_key("settings.ini", 1, 0), 7);
  lth_genesis_binds_get_pad("settings.ini", 1, 11, &kind, &index, &sign);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(index, 5);
  lth_genesis_binds_get_pad("settings.ini", 0, 5, &kind, &index, &sign);
  EXPECT_EQ(sign, -1);
}

// A key sits in one slot at a time. Bindings from the file push defaults aside, and of two lines
// with the same key the earlier wins: key 9 stays on b, and start's slot 1 becomes 0.
TEST_F(ConsoleFiles, GameBoyPrefs) {
  write_text("runtime_prefs.ini", "# prefs\nvolume=3\n  keyboard.a.0 = key:26\nkeyboard.b.0=key:9\nkeyboard.start.1=key:9\n");
  auto m = make_model("gb", 1);
  launcher_binds_load(m.get(), "config.ini", nullptr);
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 4, 0), 26);  // W stays on a
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 0, 1), 0);   // and leaves up's slot 1
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 5, 0), 9);
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 6, 1), 0);
  EXPECT_STREQ(m->key_labels[0][4], "W");
  EXPECT_STREQ(m->alt_key_labels[0][0], "(unbound)");

  std::string before = read_text("runtime_prefs.ini");
  // Code 513 lies among the mouse button codes, which this store refuses, so the file must stay
  // exactly as it was.
  launcher_binds_set_button_slot(m.get(), 1, 7, 1, 513);
  EXPECT_EQ(read_text("runtime_prefs.ini"), before);
  launcher_binds_set_button_slot(m.get(), 1, 7, 1, 26);  // W moves from a to select
  std::string text = read_text("runtime_prefs.ini");
  // Lines already present are updated where they stand and lose their extra spaces. Freed slots
  // say none, and the bindings the file lacked follow, starting with up's default 82.
  EXPECT_EQ(text.rfind("# prefs\nvolume=3\nkeyboard.a.0=none\nkeyboard.b.0=key:9\nkeyboard.start.1=none\n"
                       "keyboard.up.0=key:82\n", 0),
            0u)
      << text;
  lth_gb_binds_reset_for_testing();
  lth_gb_binds_init("runtime_prefs.ini");
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 7, 1), 26);
  EXPECT_EQ(lth_gb_binds_get_slot("runtime_prefs.ini", 4, 0), 0);
}

TEST_F(ConsoleFiles, GbaUsesTheLauncherKeybinds) {
  auto m = make_model("gba", 1);
  launcher_binds_load(m.get(), "config.ini", nullptr);
  launcher_binds_set_button(m.get(), 1, 6, 30);  // row L -> button l
  EXPECT_STREQ(m->key_labels[0][6], "1");
  lanthorn_keybinds_reset_for_testing();
  lanthorn_keybinds_init(nullptr);
  EXPECT_EQ(lanthorn_keybinds_get_button(1, 4), 30);
  EXPECT_FALSE(exists("config.ini"));
}

}  // namespace
