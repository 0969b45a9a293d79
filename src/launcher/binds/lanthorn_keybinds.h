// keybinds.ini as the launcher keeps it: two players' keyboard keys for the
// consoles whose runner reads this file, 16 buttons each (this title's host
// reads the first 12 by name and ignores l2, r2, l3 and r3). Rewritten whole.
#pragma once
#include <cstdint>

struct LanthornKeybinds {
  int32_t scancode[2][16];  // 0 unbound; a b x y l r start select up down left right l2 r2 l3 r3
};

// Path: "keybinds.ini" in the directory of reference (or the working
// directory without one); loads the file over the current bindings, or
// writes it when it does not exist. A file that exists but cannot be read
// is left alone and the bindings stay as they were.
void lanthorn_keybinds_init(const char *reference_path);
// Writes the whole file; false when it cannot be written.
bool lanthorn_keybinds_save(void);
const LanthornKeybinds *lanthorn_keybinds_get(void);
int lanthorn_keybinds_button_count(void);
const char *lanthorn_keybinds_button_name(int index);
// Player 2 selects the second set, any other value the first.
int32_t lanthorn_keybinds_get_button(int player, int index);
void lanthorn_keybinds_set_button(int player, int index, int32_t code);
void lanthorn_keybinds_reset_player(int player);
// 12-bit pad word, R bit 0 ... B bit 11 (the host's keybinds_read_player
// order); l2, r2, l3 and r3 are not read. 0 for a null state.
uint32_t lanthorn_keybinds_read_player(const uint8_t *state, int player);
// Back to the defaults with no path (tests).
void lanthorn_keybinds_reset_for_testing(void);
