#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "host/host_paths.h"
#include "host/keybinds.h"
#include "host_test_util.h"

namespace {

// Points the executable at a fresh directory so keybinds.ini lands there.
std::string use_temp_exe_dir() {
  std::string dir = host_temp_dir();
  vornak_set_exe_path_override((dir + "/game").c_str());
  return dir;
}

std::string init_capture() {
  testing::internal::CaptureStderr();
  keybinds_init("/ignored/argv0");
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(KeyNames, FollowTheSdlNumbering) {
  EXPECT_EQ(host_scancode_from_name("X"), 27);
  EXPECT_EQ(host_scancode_from_name("right shift"), 229);
  EXPECT_EQ(host_scancode_from_name("Keypad +"), 87);
  EXPECT_EQ(host_scancode_from_name("enter"), 0);
  EXPECT_STREQ(host_scancode_name(40), "Return");
  EXPECT_STREQ(host_scancode_name(300), "");
  EXPECT_EQ(host_keycode_from_name("X"), 'x');
  EXPECT_EQ(host_keycode_from_name("="), '=');
  EXPECT_EQ(host_keycode_from_name("Return"), '\r');
  EXPECT_EQ(host_keycode_from_name("Delete"), 127);
  EXPECT_EQ(host_keycode_from_name("F12"), kHostScancodeMask | 69);
  EXPECT_EQ(host_keycode_from_name("Keypad -"), kHostScancodeMask | 86);
  EXPECT_EQ(host_keycode_from_name("Nosuchkey"), 0);
  EXPECT_EQ(host_key_name('x'), "X");
  EXPECT_EQ(host_key_name('\t'), "Tab");
  EXPECT_EQ(host_key_name(kHostScancodeMask | 87), "Keypad +");
}

TEST(Keybinds, MissingFileIsWrittenWithDefaults) {
  std::string dir = use_temp_exe_dir();
  EXPECT_EQ(init_capture(), "[Keybinds] Wrote " + dir + "/keybinds.ini\n");
  EXPECT_EQ(std::string(keybinds_path()), dir + "/keybinds.ini");
  std::string text = host_read_file(dir + "/keybinds.ini");
  if (getenv("HOST_GOLDEN_UPDATE"))
    host_write_file(std::string(HOST_GOLDEN_DIR) + "/keybinds_default.ini", text);
  EXPECT_EQ(text, host_read_file(std::string(HOST_GOLDEN_DIR) + "/keybinds_default.ini"));
  // A second start reads what was written.
  EXPECT_EQ(init_capture(), "[Keybinds] Loaded " + dir + "/keybinds.ini\n");
  EXPECT_EQ(keybinds_get_button(1, 0), 27);
  EXPECT_EQ(keybinds_get_button(2, 7), 229);
}

TEST(Keybinds, ReadingRules) {
  std::string dir = use_temp_exe_dir();
  host_write_file(dir + "/keybinds.ini",
                  "a = Q\n"  // before any section: ignored
                  "[Player1]\n"
                  "b = W\n"  // section with a capital P: ignored
                  "[player1]\n"
                  "  A = enter  \r\n"
                  "start =\n"
                  "; comment\n"
                  "# comment\n"
                  "select = None\n"
                  "turbo = T\n"  // a key the host does not know
                  "x = Keypad 5\n"
                  "[player2]\n"
                  "y = rctrl\n"
                  "l = " + std::string(300, 'k') + "\n");
  // A name no key has says so (the button is left unbound); "None" and an
  // empty value unbind without a word.
  EXPECT_EQ(init_capture(), "[Keybinds] " + dir + "/keybinds.ini:14: Unknown key: '" +
                                std::string(300, 'k') + "'\n[Keybinds] Loaded " + dir +
                                "/keybinds.ini\n");
  EXPECT_EQ(keybinds_get_button(1, 0), 40);   // a = Return through the alias
  EXPECT_EQ(keybinds_get_button(1, 1), 29);   // b keeps its default Z
  EXPECT_EQ(keybinds_get_button(1, 6), 0);    // start unbound
  EXPECT_EQ(keybinds_get_button(1, 7), 0);    // select unbound by "None"
  EXPECT_EQ(keybinds_get_button(1, 2), 93);   // Keypad 5
  EXPECT_EQ(keybinds_get_button(2, 3), 228);
  EXPECT_EQ(keybinds_get_button(2, 4), 0);    // unknown long name: unbound
  EXPECT_EQ(keybinds_get_button(2, 0), 27);
}

TEST(Keybinds, PadWordsFromKeyboardState) {
  use_temp_exe_dir();
  init_capture();
  uint8_t state[kHostNumScancodes] = {};
  EXPECT_EQ(keybinds_read_player_runner(state, 1), 0u);
  EXPECT_EQ(keybinds_read_player_runner(nullptr, 1), 0u);
  state[27] = 1;   // X -> a
  state[29] = 1;   // Z -> b
  state[229] = 1;  // Right Shift -> select
  state[79] = 1;   // Right
  // Both players on the keyboard with the defaults press the same buttons.
  EXPECT_EQ(keybinds_read_player_runner(state, 1), 0x100u | 0x1 | 0x4 | 0x80);
  EXPECT_EQ(keybinds_read_player_runner(state, 2), 0x100u | 0x1 | 0x4 | 0x80);
  // Reverse order: A bit 3, B 11, Select 9, Right 4.
  EXPECT_EQ(keybinds_read_player(state, 1), (1u << 3) | (1u << 11) | (1u << 9) | (1u << 4));
  keybinds_set_button(2, 0, 0);
  keybinds_set_button(2, 99, 5);                // ignored
  keybinds_set_button(2, 1, kHostNumScancodes);  // out of the state array: never pressed
  EXPECT_EQ(keybinds_read_player_runner(state, 2), 0x4u | 0x80);
  keybinds_reset_player(2);
  EXPECT_EQ(keybinds_read_player_runner(state, 2), 0x100u | 0x1 | 0x4 | 0x80);
  EXPECT_EQ(keybinds_button_count(), 12);
  EXPECT_STREQ(keybinds_button_name(7), "select");
  EXPECT_STREQ(keybinds_button_name(12), "?");
  EXPECT_EQ(keybinds_get_button(1, -1), 0);
}

TEST(Keybinds, UnreadableFileIsLeftAlone) {
  std::string dir = use_temp_exe_dir();
  mkdir((dir + "/keybinds.ini").c_str(), 0755);  // a directory where the file should be
  EXPECT_EQ(init_capture(),
            "[Keybinds] Cannot read " + dir + "/keybinds.ini; using the defaults\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/keybinds.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(keybinds_get_button(1, 0), 27);
  EXPECT_FALSE(keybinds_save());
}
