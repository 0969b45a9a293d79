/*
 * Turns keyboard state into SNES pad words through a per-player table of 12 scancodes, and
 * translates between key names, scancodes and keycodes. keybinds_init settles the ini path, fills
 * the table with defaults and lets parse_file overwrite the buttons the file names. From then on
 * the two read functions look up each bound scancode in the caller's key state array, while the
 * setters change the table in memory alone until keybinds_save rewrites the file. The table and
 * the path are shared by all the binding functions, so keybinds_init has to run before the pads
 * are read: until then every button is unbound.
 */
#include "host/keybinds.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "host/config_text.h"
#include "host/host_paths.h"
#include "runtime/util.h"

// ---- Key names and numbers --------------------------------------------------
namespace {

// Searched in both directions, so one row serves both parsing and saving. Numbers without a row,
// such as 100, have no name.
struct ScancodeName {
  int code;
  const char *name;
};

// SDL2's scancode names for the keys a PC keyboard has.
const ScancodeName kScancodeNames[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"}, {10, "G"}, {11, "H"},
    {12, "I"}, {13, "J"}, {14, "K"}, {15, "L"}, {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"},
    {20, "Q"}, {21, "R"}, {22, "S"}, {23, "T"}, {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"},
    {28, "Y"}, {29, "Z"}, {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"},
    {36, "7"}, {37, "8"}, {38, "9"}, {39, "0"}, {40, "Return"}, {41, "Escape"},
    {42, "Backspace"}, {43, "Tab"}, {44, "Space"}, {45, "-"}, {46, "="}, {47, "["}, {48, "]"},
    {49, "\\"}, {50, "#"}, {51, ";"}, {52, "'"}, {53, "`"}, {54, ","}, {55, "."}, {56, "/"},
    {57, "CapsLock"}, {58, "F1"}, {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"},
    {64, "F7"}, {65, "F8"}, {66, "F9"}, {67, "F10"}, {68, "F11"}, {69, "F12"},
    {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"},
    {75, "PageUp"}, {76, "Delete"}, {77, "End"}, {78, "PageDown"}, {79, "Right"}, {80, "Left"},
    {81, "Down"}, {82, "Up"}, {83, "Numlock"}, {84, "Keypad /"}, {85, "Keypad *"},
    {86, "Keypad -"}, {87, "Keypad +"}, {88, "Keypad Enter"}, {89, "Keypad 1"},
    {90, "Keypad 2"}, {91, "Keypad 3"}, {92, "Keypad 4"}, {93, "Keypad 5"}, {94, "Keypad 6"},
    {95, "Keypad 7"}, {96, "Keypad 8"}, {97, "Keypad 9"}, {98, "Keypad 0"}, {99, "Keypad ."},
    {101, "Application"}, {102, "Power"}, {103, "Keypad ="}, {104, "F13"}, {105, "F14"},
    {106, "F15"}, {107, "F16"}, {108, "F17"}, {109, "F18"}, {110, "F19"}, {111, "F20"},
    {112, "F21"}, {113, "F22"}, {114, "F23"}, {115, "F24"}, {116, "Execute"}, {117, "Help"},
    {118, "Menu"}, {119, "Select"}, {120, "Stop"}, {121, "Again"}, {122, "Undo"}, {123, "Cut"},
    {124, "Copy"}, {125, "Paste"}, {126, "Find"}, {127, "Mute"}, {128, "VolumeUp"},
    {129, "VolumeDown"}, {133, "Keypad ,"}, {224, "Left Ctrl"}, {225, "Left Shift"},
    {226, "Left Alt"}, {227, "Left GUI"}, {228, "Right Ctrl"}, {229, "Right Shift"},
    {230, "Right Alt"}, {231, "Right GUI"},
};

}  // namespace

// Digits are key names here, not numbers: "4" gives scancode 33, the key labelled 4.
int host_scancode_from_name(const char *name) {
  if (!name || !*name) return 0;
  for (const ScancodeName &s : kScancodeNames)
    if (strcasecmp(s.name, name) == 0) return s.code;
  return 0;
}

// The result points at a string literal, so it stays valid and must not be freed.
const char *host_scancode_name(int scancode) {
  for (const ScancodeName &s : kScancodeNames)
    if (s.code == scancode) return s.name;
  return "";
}

// Printing keys map to their unshifted ASCII character, so 27 gives 'a' + 23 = 'x'. Keys without a
// character keep their scancode with the mask bit set, so 79 (Right) becomes 0x4000004F.
int32_t host_keycode_from_scancode(int sc) {
  if (sc >= 4 && sc <= 29) return 'a' + (sc - 4);
  if (sc >= 30 && sc <= 38) return '1' + (sc - 30);
  // Scancode 39 needs its own case because the 0 key comes after 9, outside the '1' + n run.
  switch (sc) {
    // Without this case the default branch would turn "no key" into a nonzero keycode.
    case 0: return 0;
    case 39: return '0';
    case 40: return '\r';
    case 41: return 27;
    case 42: return 8;
    case 43: return '\t';
    case 44: return ' ';
    case 45: return '-';
    case 46: return '=';
    case 47: return '[';
    case 48: return ']';
    case 49: return '\\';
    case 50: return '#';
    case 51: return ';';
    case 52: return '\'';
    case 53: return '`';
    case 54: return ',';
    case 55: return '.';
    case 56: return '/';
    case 76: return 127;
    default: return sc | kHostScancodeMask;
  }
}

int32_t host_keycode_from_name(const char *name) {
  if (!name || !*name) return 0;
  unsigned char c = static_cast<unsigned char>(name[0]);
  // A lone ASCII character skips the name table, so "X" gives 'x' (88 + 32 = 120), and "!" gives
  // 33 although no scancode is named that. Longer names take two steps: "Return" gives 40, then
  // 13.
  if (name[1] == '\0' && c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  int sc = host_scancode_from_name(name);
  return sc ? host_keycode_from_scancode(sc) : 0;
}

// Control characters, Space and Delete are named before the printable range is tried, since they
// have no visible character to show. Letters are raised by subtracting 32, so 120 shows as "X".
std::string host_key_name(int32_t key) {
  if (key & kHostScancodeMask) return host_scancode_name(key & ~kHostScancodeMask);
  switch (key) {
    case '\r': return "Return";
    case 27: return "Escape";
    case 8: return "Backspace";
    case '\t': return "Tab";
    case ' ': return "Space";
    case 127: return "Delete";
    default: break;
  }
  if (key >= 'a' && key <= 'z') return std::string(1, char(key - 32));
  if (key > 32 && key < 127) return std::string(1, char(key));
  return std::string();
}

// ---- Bindings ---------------------------------------------------------------
namespace {

// The index into this array is the button number everywhere: the two bit tables, the defaults and
// KeyBindings::scancode use the same order, so a change here must be made in all of them.
const char *const kButtonNames[12] = {"a",     "b",      "x",  "y",    "l",    "r",
                                      "start", "select", "up", "down", "left", "right"};
// Bit n here is bit 11 - n in kReverseBits: a is bit 8 (0x100) here and bit 3 there.
const uint32_t kRunnerBits[12] = {0x100, 0x1, 0x200, 0x2, 0x400, 0x800,
                                  0x8,   0x4, 0x10,  0x20, 0x40, 0x80};
// Reverse order: R bit 0, L 1, X 2, A 3, Right 4, Left 5, Down 6, Up 7,
// Start 8, Select 9, Y 10, B 11.
const uint32_t kReverseBits[12] = {1u << 3, 1u << 11, 1u << 2, 1u << 10, 1u << 1, 1u << 0,
                                   1u << 8, 1u << 9,  1u << 7, 1u << 6,  1u << 5, 1u << 4};
// In button order: X, Z, S, A, C, V, Return, Right Shift, then the Up, Down, Left and Right
// arrows.
const int32_t kDefaultBinds[12] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79};

KeyBindings s_binds;
std::string s_ini_path;

// Players are numbered from 1, and any number other than 2 falls back to player 1, so the index
// stays inside the table.
int player_index(int player) { return player == 2 ? 1 : 0; }

// Text of nothing but white space comes back empty. Trimming also removes the carriage return of a
// CRLF line. The casts matter because isspace is undefined for negative char values.
std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char &c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Table names win, and the aliases add spellings the table lacks, such as "enter" or "lshift".
// Cutting to 31 characters cannot create a false match, as every alias is much shorter.
int32_t scancode_from_value(const std::string &value) {
  if (value.empty()) return 0;
  int sc = host_scancode_from_name(value.c_str());
  if (sc) return sc;
  std::string v = lower(value.substr(0, 31));
  static const struct {
    const char *name;
    int code;
  } kAliases[] = {{"enter", 40},  {"return", 40},   {"tab", 43},       {"space", 44},
                  {"lshift", 225}, {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228},
                  {"backslash", 49}, {"escape", 41}, {"esc", 41},      {"backspace", 42}};
  for (const auto &a : kAliases)
    if (v == a.name) return a.code;
  return 0;
}

}  // namespace

int host_scancode_from_key_text(const char *text) { return scancode_from_value(text ? text : ""); }

namespace {

void reset_defaults() {
  for (int p = 0; p < 2; p++) memcpy(s_binds.scancode[p], kDefaultBinds, sizeof kDefaultBinds);
}

// Overwrites only the buttons it finds, so the defaults must already be in place. When a button is
// repeated in a section, the last line wins.
void parse_file(FILE *f) {
  int player = -1;  // no section yet
  std::string line;
  int ch;
  bool eof = false;
  int line_no = 0;
  while (!eof) {
    line_no++;
    line.clear();
    while ((ch = fgetc(f)) != EOF && ch != '\n') line.push_back(char(ch));
    // End of input is noted before the line is handled, so a last line without a newline still
    // counts.
    eof = (ch == EOF);
    std::string t = trim(line);
    // Comments are recognised only at the start of a line, which lets "x = ;" bind the semicolon
    // key. Text after a value is therefore part of the value.
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t end = t.find(']');
      std::string sec = t.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      // Section names must match exactly, including case. An unknown section sets -1, so its keys
      // are skipped rather than going to the previous player.
      player = sec == "player1" ? 0 : sec == "player2" ? 1 : -1;
      continue;
    }
    // Splitting at the first '=' lets "l = =" bind the equals key.
    size_t eq = t.find('=');
    if (eq == std::string::npos || player < 0) continue;
    std::string key = lower(trim(t.substr(0, eq)));
    std::string value = trim(t.substr(eq + 1));
    for (int i = 0; i < 12; i++) {
      if (key == kButtonNames[i]) {
        int32_t sc = scancode_from_value(value);
        // A name no keyboard has leaves the button unbound, as "None" does,
        // but says so (a typo otherwise just loses the button).
        if (sc == 0 && !value.empty() && lower(value) != "none")
          fprintf(stderr, "[Keybinds] %s:%d: Unknown key: '%s'\n", s_ini_path.c_str(), line_no,
                  value.c_str());
        s_binds.scancode[player][i] = sc;
        break;
      }
    }
  }
}

bool path_exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

void keybinds_init(const char *program_path) {
  char buf[1024];
  if (vornak_exe_dir_path("keybinds.ini", buf, sizeof buf) && strlen(buf) < 512) {
    s_ini_path = buf;
  } else {
    std::string prog = program_path ? program_path : "";
    size_t slash = prog.find_last_of("/\\");
    // A folder part of up to 497 characters plus the 12 of "keybinds.ini" gives 509, which keeps
    // this path under the same 512 limit as above.
    if (slash != std::string::npos && slash + 1 <= 497)
      s_ini_path = prog.substr(0, slash + 1) + "keybinds.ini";
    else
      s_ini_path = "keybinds.ini";
  }
  // Must come before the file is read, since buttons the file leaves out keep these values, and
  // before the save below, which writes them out.
  reset_defaults();
  // Read whole first, so a FIFO or a device in its place is refused rather
  // than waited on.
  std::string text;
  TextFileStatus status = ReadTextFile(s_ini_path.c_str(), kSettingsFileMaxBytes, &text, nullptr);
  if (status == TextFileStatus::kRead) {
    // An empty file skips the parser and counts as loaded with the defaults. The stream reads from
    // the string's own buffer, so text must stay alive and unchanged until fclose.
    if (FILE *f = text.empty() ? nullptr : fmemopen(&text[0], text.size(), "rb")) {
      parse_file(f);
      fclose(f);
    }
    fprintf(stderr, "[Keybinds] Loaded %s\n", s_ini_path.c_str());
    return;
  }
  if (status == TextFileStatus::kRefused || path_exists(s_ini_path)) {
    // A file that exists but cannot be read (a directory, an I/O error)
    // keeps the defaults in force and is left untouched.
    fprintf(stderr, "[Keybinds] Cannot read %s; using the defaults\n", s_ini_path.c_str());
    return;
  }
  // Reached only when the read failed and stat finds nothing at the path.
  keybinds_save();
}

// Builds the whole file anew from the table, so comments and extra lines a user added are not
// kept.
bool keybinds_save(void) {
  if (s_ini_path.empty()) s_ini_path = "keybinds.ini";
  std::string text =
      "# SNES Controller Keybinds\n"
      "# Edit values to customize. Restart the game to apply.\n"
      "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
      "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
      "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
      "#\n"
      "# Both players default to the same keys. Only a player whose Input\n"
      "# source is Keyboard reads them, so this is not a conflict unless you\n"
      "# put BOTH players on the keyboard -- rebind one if you do.\n"
      "\n";
  for (int p = 0; p < 2; p++) {
    text += p == 0 ? "[player1]\n" : "[player2]\n";
    for (int i = 0; i < 12; i++) {
      // A scancode without a name is written as "None", like an unbound button, and so reads back
      // as 0.
      const char *name = s_binds.scancode[p][i] ? host_scancode_name(s_binds.scancode[p][i]) : "";
      char line[96];
      snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[i], *name ? name : "None");
      text += line;
    }
    text += "\n";
  }
  if (!WriteFileAtomic(s_ini_path.c_str(), text.data(), text.size(), false)) return false;
  fprintf(stderr, "[Keybinds] Wrote %s\n", s_ini_path.c_str());
  return true;
}

// The range check skips unbound buttons (0) and keeps stored scancodes, which keybinds_set_button
// does not check, from indexing outside the state array. With the defaults, holding X and Up gives
// 0x100 | 0x10 = 0x110. Opposite directions held together are both reported.
uint32_t keybinds_read_player_runner(const uint8_t *state, int player) {
  if (!state) return 0;
  const int32_t *b = s_binds.scancode[player_index(player)];
  uint32_t out = 0;
  for (int i = 0; i < 12; i++)
    if (b[i] > 0 && b[i] < kHostNumScancodes && state[b[i]]) out |= kRunnerBits[i];
  return out;
}

// Same lookup with the other bit table: X and Up held give 0x8 | 0x80 = 0x88.
uint32_t keybinds_read_player(const uint8_t *state, int player) {
  if (!state) return 0;
  const int32_t *b = s_binds.scancode[player_index(player)];
  uint32_t out = 0;
  for (int i = 0; i < 12; i++)
    if (b[i] > 0 && b[i] < kHostNumScancodes && state[b[i]]) out |= kReverseBits[i];
  return out;
}

// Points at the live table, so later changes show through it.
const KeyBindings *keybinds_get(void) { return &s_binds; }
int keybinds_button_count(void) { return 12; }
const char *keybinds_button_name(int index) {
  return (index >= 0 && index < 12) ? kButtonNames[index] : "?";
}
int32_t keybinds_get_button(int player, int index) {
  return (index >= 0 && index < 12) ? s_binds.scancode[player_index(player)][index] : 0;
}
// Takes effect at the next pad read, but reaches the file only through keybinds_save. An index
// outside 0 to 11 is ignored.
void keybinds_set_button(int player, int index, int32_t scancode) {
  if (index >= 0 && index < 12) s_binds.scancode[player_index(player)][index] = scancode;
}
void keybinds_reset_player(int player) {
  memcpy(s_binds.scancode[player_index(player)], kDefaultBinds, sizeof kDefaultBinds);
}
// The pointer belongs to the stored path, so copy the text if it must outlive another
// keybinds_init.
const char *keybinds_path(void) { return s_ini_path.c_str(); }
