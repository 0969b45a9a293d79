// keybinds.ini: the 12 buttons of each SNES pad bound to keyboard keys, per
// player. Also the host's table of key names and key numbers, which follows
// SDL2's public scancode and keycode numbering (so the platform layer can
// hand SDL values straight in).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- Key names and numbers (SDL2 numbering) -------------------------------
constexpr int32_t kHostScancodeMask = 1 << 30;  // keycode derived from a scancode
constexpr int kHostNumScancodes = 512;          // size of a keyboard state array

// Scancode of a key name (case-insensitive), 0 when unknown.
int host_scancode_from_name(const char *name);
// Name of a scancode, "" when it has none.
const char *host_scancode_name(int scancode);
// Scancode of a keybinds.ini value: an SDL scancode name, else one of the
// short names "enter", "return", "tab", "space", "lshift", "rshift",
// "lctrl", "rctrl", "backslash", "escape", "esc", "backspace" (any case).
// 0 for an empty value and for anything else ("None" included).
int host_scancode_from_key_text(const char *text);
// Keycode of a scancode in the default (US) layout.
int32_t host_keycode_from_scancode(int scancode);
// Keycode of a key name: a single character is that character (letters
// lowered); anything else is looked up as a scancode name. 0 when unknown.
int32_t host_keycode_from_name(const char *name);
// Display name of a keycode ("X" for 'x', "Keypad +", ...); "" when none.
std::string host_key_name(int32_t keycode);

// ---- Bindings ---------------------------------------------------------------
struct KeyBindings {
  int32_t scancode[2][12];  // 0 = unbound; order: a b x y l r start select up down left right
};

// Sets the file path (beside the executable), resets both players to the
// defaults, then reads the file; writes it with the defaults when it does not
// exist. `program_path` is used only when the executable's own path is
// unknown.
void keybinds_init(const char *program_path);
// 12-bit pad word in input-word order for player 2 when player is 2, else
// player 1. `state` is indexed by scancode (kHostNumScancodes entries).
uint32_t keybinds_read_player_runner(const uint8_t *state, int player);
// The same 12 buttons in reverse bit order (R bit 0 ... B bit 11).
uint32_t keybinds_read_player(const uint8_t *state, int player);
// Writes the file (through a ".tmp" file renamed over it); false on failure.
bool keybinds_save(void);
const KeyBindings *keybinds_get(void);
int keybinds_button_count(void);
const char *keybinds_button_name(int index);
int32_t keybinds_get_button(int player, int index);
void keybinds_set_button(int player, int index, int32_t scancode);
void keybinds_reset_player(int player);
// The path in use ("" before keybinds_init).
const char *keybinds_path(void);
