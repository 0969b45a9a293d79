// The launcher's keybinds.ini: load by button name (names a file lacks keep
// their current keys), save whole with the banner and "%-7s = %s" lines.
#include "launcher/binds/lanthorn_keybinds.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/keybinds.h"
#include "launcher/binds/binds_files.h"

namespace {

// Holds both players' keyboard bindings in memory and mirrors them in keybinds.ini. Init picks the
// path and lays the file over the defaults, or writes the file when it is missing. The set and
// reset calls change memory only, so a caller must save afterwards to keep an edit. Polling turns
// a keyboard state array into a pad word from the same table.
constexpr int kButtons = 16;
constexpr size_t kMaxPath = 511;
// The position here is the button index shared by kDefaults, kPadBit, the scancode columns and the
// page row maps, so the order must change in all of them together.
const char *const kNames[kButtons] = {"a",  "b",    "x",    "y",     "l",  "r",  "start", "select",
                                      "up", "down", "left", "right", "l2", "r2", "l3",    "r3"};
// Must match the s_binds initializer below. A 0 leaves l3 and r3 unbound.
const int32_t kDefaults[kButtons] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Pad-word bit of each button (R bit 0 ... B bit 11); -1 not read.
const int kPadBit[kButtons] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

const char kBanner[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

LanthornKeybinds s_binds = {{{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                             {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}}};
// Stays empty until init or a first save chooses a path.
std::string s_path;

int set_of(int player) { return player == 2 ? 1 : 0; }

// Overlays s_binds line by line, so a repeated button keeps its last value and an absent one keeps
// the key it had.
void parse(const std::string &text) {
  int player = -1;
  for (const std::string &raw : binds_split_lines(text)) {
    std::string line = binds_trim_ws(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t end = line.find(']');
      // Without a closing bracket the rest of the line is the name. For "[player1]" end is 8, so
      // seven characters from position 1 give "player1".
      std::string name = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      // Section names are case-sensitive, and an unknown one gives -1, which drops its lines until
      // the next known section.
      player = name == "player1" ? 0 : name == "player2" ? 1 : -1;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || player < 0) continue;
    std::string key = binds_lower(binds_trim_ws(line.substr(0, eq)));
    for (int i = 0; i < kButtons; i++)
      if (key == kNames[i]) s_binds.scancode[player][i] = binds_key_from_name(binds_trim_ws(line.substr(eq + 1)));
  }
}

}  // namespace

void lanthorn_keybinds_init(const char *reference_path) {
  s_path = "keybinds.ini";
  if (reference_path) {
    std::string ref = reference_path;
    size_t slash = ref.find_last_of("/\\");
    // "cfg/config.ini" gives "cfg/keybinds.ini". A directory part longer than 497 characters falls
    // back to the working directory.
    if (slash != std::string::npos && slash + 1 + 14 <= kMaxPath) s_path = ref.substr(0, slash + 1) + "keybinds.ini";
  }
  std::string text;
  switch (binds_read_file(s_path.c_str(), &text)) {
    case kBindsRead:
      parse(text);
      printf("[Keybinds] Loaded %s\n", s_path.c_str());
      break;
    case kBindsMissing:
      // Writes whatever is in memory, which is the defaults unless something was set before init.
      lanthorn_keybinds_save();
      break;
    case kBindsUnreadable:
      fprintf(stderr, "[Keybinds] Cannot read %s; it is left as it is\n", s_path.c_str());
      break;
  }
}

// Rebuilds the text from the banner and s_binds alone, so a user's own comments and unknown keys
// in the old file are lost.
bool lanthorn_keybinds_save(void) {
  if (s_path.empty()) s_path = "keybinds.ini";
  std::string text = kBanner;
  for (int p = 0; p < 2; p++) {
    text += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int i = 0; i < kButtons; i++) {
      char line[96];
      snprintf(line, sizeof line, "%-7s = %s\n", kNames[i], binds_key_file_name(s_binds.scancode[p][i]).c_str());
      text += line;
    }
    text += "\n";
  }
  if (!binds_write_file(s_path.c_str(), text)) {
    fprintf(stderr, "[Keybinds] Cannot write %s\n", s_path.c_str());
    return false;
  }
  printf("[Keybinds] Wrote %s\n", s_path.c_str());
  return true;
}

// Points at the live table, so later edits show through it.
const LanthornKeybinds *lanthorn_keybinds_get(void) { return &s_binds; }
int lanthorn_keybinds_button_count(void) { return kButtons; }
const char *lanthorn_keybinds_button_name(int index) { return index >= 0 && index < kButtons ? kNames[index] : "?"; }

int32_t lanthorn_keybinds_get_button(int player, int index) {
  return index >= 0 && index < kButtons ? s_binds.scancode[set_of(player)][index] : 0;
}

void lanthorn_keybinds_set_button(int player, int index, int32_t code) {
  if (index >= 0 && index < kButtons) s_binds.scancode[set_of(player)][index] = code;
}

void lanthorn_keybinds_reset_player(int player) {
  memcpy(s_binds.scancode[set_of(player)], kDefaults, sizeof kDefaults);
}

// state is indexed by scancode and needs kHostNumScancodes entries. With the defaults, code 40
// (start, bit 8) and code 27 (a, bit 3) held together give 0x108.
uint32_t lanthorn_keybinds_read_player(const uint8_t *state, int player) {
  if (!state) return 0;
  const int32_t *keys = s_binds.scancode[set_of(player)];
  uint32_t word = 0;
  for (int i = 0; i < kButtons; i++)
    if (kPadBit[i] >= 0 && keys[i] > 0 && keys[i] < kHostNumScancodes && state[keys[i]]) word |= 1u << kPadBit[i];
  return word;
}

void lanthorn_keybinds_reset_for_testing(void) {
  for (int p = 0; p < 2; p++) memcpy(s_binds.scancode[p], kDefaults, sizeof kDefaults);
  s_path.clear();
}
