/*
 * Turns INI text into g_config and two lookup tables, one for keys and one for gamepad chords, and
 * turns command numbers into input bits, flags and hook calls. ParseConfigFile sets code defaults,
 * feeds the lines through parse_file to HandleIniConfig, and adds default bindings last so that
 * they fill only the rows the text left unnamed. FindCmdForSdlKey and FindCmdForGamepadButton find
 * the command that HandleCommand carries out. WriteConfigFile merges g_config back into the
 * existing text. State is process-wide; ConfigUseStateMenuDefaults and
 * ConfigUseInGameLauncherDefaults must be called before the parse, which reads their switches.
 */
#include "host/qir_config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/config_text.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/keybinds.h"
#include "platform/platform.h"
#include "runtime/util.h"

HostConfig g_config;
// Bits 0 to 11 are player one's buttons and bits 12 to 23 player two's; HandleCommand sets and
// clears them with the mask from HostPadCommandBit.
uint32_t g_input_state;
// g_turbo follows the key while it is held, whereas g_paused flips on a press and ignores the
// release.
bool g_turbo, g_paused;
// HandleCommand only raises these. Apart from ConfigResetForTesting nothing here lowers them, so
// whoever acts on one has to clear it.
bool g_savestate_menu_hotkey, g_rewind_hotkey, g_open_launcher_hotkey;
bool g_volume_changed, g_fullscreen_changed;

namespace {

// ---- Reader state ------------------------------------------------------------
struct KeyNameId {
  const char *name;
  // first is the command number of the row's first value, count the number of consecutive commands
  // it covers. Load has 25 and 20, so its third value belongs to command 27.
  uint16_t first, count;
};
// Row numbers matter as well as names: has_keynameid runs parallel to this table, and
// parse_gamepad_line takes rows 1 and 2 to be the two players' controls. Searches start at row 1,
// so a line named Null binds nothing. Command numbers do not follow the row order; VolumeUp is 75
// but stands before DisplayPerf, which is 72.
const KeyNameId kKeyNameId[21] = {
    {"Null", 0, 65535},         {"Controls", 1, 12},       {"ControlsP2", 13, 12},
    {"Load", 25, 20},           {"Save", 45, 20},          {"Fullscreen", 65, 1},
    {"Reset", 66, 1},           {"Pause", 67, 1},          {"PauseDimmed", 68, 1},
    {"Turbo", 69, 1},           {"WindowBigger", 70, 1},   {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},        {"VolumeDown", 76, 1},     {"DisplayPerf", 72, 1},
    {"ToggleRenderer", 73, 1},  {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},
    {"Rewind", 78, 1},          {"Screenshot", 79, 1},     {"OpenLauncher", 80, 1},
};

bool s_defaults_set;
// True once a [KeyMap] line has named the row, even when its value bound no key. add_default_keys
// passes over such rows, so "Pause = None" leaves Pause without a key instead of giving it the
// default.
bool has_keynameid[21];
// Bit 0 is set by a Controls line and bit 1 by a ControlsP2 line in [GamepadMap];
// add_default_chords leaves a player with a set bit alone.
uint8_t has_assigned_joypad_controls;
bool s_player_src_seen[2];
// s_keymap_migrated and s_rewind_keys also decide in build_rows whether the volume key rows and
// the [Rewind] rows are written at all.
bool s_keymap_migrated, s_deadzone_migrated, s_rewind_keys, s_state_menu_defaults;
bool s_ingame_launcher_defaults;
std::vector<std::unique_ptr<char[]>> s_file_texts;  // kept for the process
std::string s_env_prefix;

// ---- Key map -----------------------------------------------------------------
struct KeyMapEnt {
  uint16_t key, cmd, next;
};
// Bucket heads, indexed by key % 255. Because 0 stands for "no entry", filling the array with
// zeros is enough to empty the table.
uint16_t keymap_hash_first[255];
std::vector<KeyMapEnt> keymap_hash;
// Must stay below 65536, since entry numbers are stored in uint16_t links; the same holds for the
// joypad limit.
const size_t kMaxKeyEntries = 10240;

struct JoyMapEnt {
  // One bit per button that has to be held, 1 << button id, in the pad's own numbering 0 to 16.
  // Player two's modifiers are not shifted by 17 as the button itself is, so the held mask given
  // to FindCmdForGamepadButton must use the unshifted numbering for both pads.
  uint32_t modifiers;
  uint16_t cmd, next;
};
// Two blocks of 17 button ids: 0 to 16 for the first pad and 17 to 33 for the second.
uint16_t joymap_first[34];
std::vector<JoyMapEnt> joymap_ents;
const size_t kMaxJoyEntries = 1024;

HostCommandHooks s_hooks;
HostLiveSettingsHooks s_live;
uint64_t s_last_screenshot_ns;
bool s_have_screenshot;

// Default key of every command (0 = none), as key codes.
constexpr uint16_t SC(int scancode) { return uint16_t(kKeyScancodeBit | scancode); }
// Indexed by command number, so its size has to cover the highest command in kKeyNameId, which is
// OpenLauncher with 80.
uint16_t kDefaultKbdControls[81];

// Rebuilds the whole table on each add_default_keys call, because the two switches read near the
// end can be turned on after static initialisation.
void init_default_keys() {
  uint16_t *d = kDefaultKbdControls;
  memset(kDefaultKbdControls, 0, sizeof kDefaultKbdControls);
  d[1] = SC(82); d[2] = SC(81); d[3] = SC(80); d[4] = SC(79);
  d[5] = SC(229); d[6] = '\r'; d[7] = 'x'; d[8] = 'z'; d[9] = 's'; d[10] = 'a'; d[11] = 'c';
  d[12] = 'v';
  for (int i = 0; i < 10; i++) {
    // Scancode 58 is F1, so the first ten load slots get F1 to F10 and the first ten save slots
    // the same keys with Shift. Slots 11 to 20 have no default key.
    d[25 + i] = SC(58 + i);
    d[45 + i] = uint16_t(kKeyShift | SC(58 + i));
  }
  d[65] = kKeyAlt | '\r';
  d[66] = kKeyCtrl | 'r';
  d[67] = kKeyShift | 'p';
  d[68] = 'p';
  d[69] = '\t';
  d[72] = 'f';
  d[73] = 'r';
  d[74] = kKeyAlt | 'w';
  d[75] = SC(87);
  d[76] = SC(86);
  d[77] = SC(68);
  d[78] = SC(69);
  // Scancodes 64 and 65 are F7 and F8, 68 and 69 are F11 and F12. Here the menu and rewind take F7
  // and F8, so the load slots that had them, commands 31 (25 + 6) and 32 (25 + 7), move to F11 and
  // F12. The four lines belong together: changing one alone would make two commands claim one key.
  if (s_state_menu_defaults) {
    d[31] = SC(68);
    d[32] = SC(69);
    d[77] = SC(64);
    d[78] = SC(65);
  }
  if (s_ingame_launcher_defaults) d[80] = kKeyCtrl | 'l';
}

// Gamepad button names, tried in this order as case-insensitive prefixes.
const struct {
  // The order is part of the parser, since parse_chord takes the first name that is a prefix of
  // the text. "Back" has to come before "B": otherwise "Back" would match as B and leave "ack",
  // which is neither the end nor a plus sign, and the chord would be refused.
  const char *name;
  int id;
} kGamepadKeys[] = {{"Back", 4},     {"Guide", 5},      {"Start", 6},     {"L3", 7},
                    {"R3", 8},       {"L1", 9},         {"R1", 10},       {"DpadUp", 11},
                    {"DpadDown", 12}, {"DpadLeft", 13}, {"DpadRight", 14}, {"L2", 15},
                    {"R2", 16},      {"Lb", 9},         {"Rb", 10},       {"A", 0},
                    {"B", 1},        {"X", 2},          {"Y", 3}};
// Button ids in the order of the twelve pad commands, matching the Controls line of the built-in
// text: its seventh entry is B, which is id 1 here.
const int kDefaultGamepadCmds[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
// Pad-button command (1..12) to input-word bit.
const int kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

// ---- Text helpers ------------------------------------------------------------
bool eq_nocase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }
bool starts_nocase(const char *s, const char *prefix) {
  return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
  return s.substr(a, b - a);
}

// Empty pieces are kept, and an empty text gives one empty piece. parse_keymap_line depends on
// this because a piece's position chooses the command: "F1,,F3" must still put F3 in third place.
std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// "0", "1", "false", "true", "no", "yes", "off", "on" in any case.
bool parse_bool(const char *v, bool *out) {
  static const char *const kFalse[] = {"0", "false", "no", "off"};
  static const char *const kTrue[] = {"1", "true", "yes", "on"};
  for (const char *f : kFalse)
    if (eq_nocase(v, f)) return *out = false, true;
  for (const char *t : kTrue)
    if (eq_nocase(v, t)) return *out = true, true;
  return false;
}

// Stops at the first character that is not part of the number and gives 0 when there are no
// digits, so callers apply their own range to the result.
long parse_int(const char *v) { return strtol(v, nullptr, 10); }

// A decimal integer (read as strtol reads it) that must fit the field it is
// stored in: a value the field cannot hold is refused rather than wrapped by
// the narrowing store (AudioFreq = 96000 would otherwise become 30464).
template <typename T>
bool parse_field(const char *v, T *field) {
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number look out of range.
  errno = 0;
  long long n = strtoll(v, nullptr, 10);
  if (errno == ERANGE || n < (long long)std::numeric_limits<T>::min() ||
      n > (long long)std::numeric_limits<T>::max())
    return false;
  *field = T(n);
  return true;
}

// Cuts a text that does not fit and still ends it with a zero byte, as long as size is not 0.
void copy_text(char *dst, size_t size, const char *src) {
  snprintf(dst, size, "%s", src);
}

bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Splits a mutable text into lines in place; the comment (IniCommentStart)
// and the surrounding blanks are removed. Calls fn(line_no, line) for
// non-empty lines.
template <typename Fn>
void for_each_line(char *text, Fn fn) {
  int line_no = 0;
  char *p = text;
  while (*p) {
    char *nl = strchr(p, '\n');
    // Found before anything is cut, because the zero bytes written below would hide the rest of
    // the text. The callback may therefore write into its line too, as parse_file does when it
    // splits at '='.
    char *next = nl ? nl + 1 : p + strlen(p);
    if (nl) *nl = '\0';
    line_no++;
    // The comment goes first and the trailing blanks second, so blanks that stood between a value
    // and its comment are removed as well.
    const size_t hash = IniCommentStart(p);
    if (hash != std::string::npos) p[hash] = '\0';
    char *end = p + strlen(p);
    while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) *--end = '\0';
    while (*p == ' ' || *p == '\t') p++;
    if (*p) fn(line_no, p);
    p = next;
  }
}

int section_number(const char *header) {
  // These numbers must agree with the kIni constants that HandleIniConfig switches on. [Video] and
  // [Emulation] share 9 and so accept the same keys. The whole line is compared, brackets
  // included, so "[Sound] x" is unknown and gives -1; only the "[Controller." names are matched by
  // their beginning.
  static const struct {
    const char *name;
    int section;
  } kSections[] = {{"[KeyMap]", 0},      {"[Graphics]", 1}, {"[Sound]", 2},  {"[General]", 3},
                   {"[Features]", 4},    {"[GamepadMap]", 5}, {"[Netplay]", 6},
                   {"[Controller]", 7},  {"[Video]", 9},    {"[Emulation]", 9}, {"[Rewind]", 10},
                   {"[Diagnostics]", 11}};
  for (const auto &s : kSections)
    if (eq_nocase(header, s.name)) return s.section;
  if (starts_nocase(header, "[Controller.")) return 8;
  return -1;
}

// ---- Key map -----------------------------------------------------------------
// Key code of an SDL keycode with modifier bits; -1 when it cannot be bound.
int key_code(int32_t keycode, uint16_t mods) {
  // Packs a keycode into 16 bits: the low nine bits stay, the large scancode mask becomes the
  // single kKeyScancodeBit, and the modifiers are added. Any other bit would be lost in the
  // packing and could make two keys look alike, so such a keycode is refused.
  if (keycode & ~(0x1FF | kHostScancodeMask)) return -1;
  return (keycode & 0x1FF) | ((keycode & kHostScancodeMask) ? kKeyScancodeBit : 0) | mods;
}

// Tests load and save slots as one range, which relies on the save commands following directly
// after the load commands (25 to 44, then 45 to 64).
bool is_slot_cmd(uint16_t cmd) { return cmd >= kCmd_Load && cmd < kCmd_Save + 20; }
bool is_menu_cmd(uint16_t cmd) { return cmd == kCmd_SaveStateMenu || cmd == kCmd_Rewind; }

// Forgets the named rows together with the bindings. If has_keynameid survived, a later
// add_default_keys would skip rows whose keys had just been removed.
void keymap_clear() {
  memset(keymap_hash_first, 0, sizeof keymap_hash_first);
  keymap_hash.clear();
  memset(has_keynameid, 0, sizeof has_keynameid);
  g_config.keyboard_controls_present = 0;
}

void joymap_clear() {
  memset(joymap_first, 0, sizeof joymap_first);
  joymap_ents.clear();
  has_assigned_joypad_controls = 0;
}

// Has to run after the configuration lines. KeyMapHash_Add keeps the first owner of a key, so a
// default whose key the text already gave to another command is dropped; its result is ignored
// here because that is an ordinary outcome. Commands with a 0 in the table, such as WindowBigger,
// get no key.
void add_default_keys() {
  init_default_keys();
  for (int row = 1; row < 21; row++) {
    if (has_keynameid[row]) continue;
    const KeyNameId &k = kKeyNameId[row];
    for (int i = 0; i < k.count; i++) {
      uint16_t cmd = uint16_t(k.first + i);
      if (cmd <= 80 && kDefaultKbdControls[cmd]) KeyMapHash_Add(kDefaultKbdControls[cmd], cmd);
    }
  }
}

// Works per player: a Controls line for one pad does not stop the other from getting its defaults.
// Player two uses buttons from 17 and commands from 13.
void add_default_chords() {
  for (int p = 0; p < 2; p++) {
    if (has_assigned_joypad_controls & (1 << p)) continue;
    for (int i = 0; i < 12; i++)
      GamepadMap_Add(kDefaultGamepadCmds[i] + 17 * p, 0, uint16_t(1 + 12 * p + i));
  }
}

int find_key_name(const char *key) {
  for (int row = 1; row < 21; row++)
    if (eq_nocase(key, kKeyNameId[row].name)) return row;
  return -1;
}

// Returns false only for an unknown row name. A bad key inside a known row is reported on its own
// and the remaining pieces are still bound, so one typing error does not cost the whole line.
bool parse_keymap_line(const char *key, const char *value) {
  int row = find_key_name(key);
  if (row < 0) return false;
  has_keynameid[row] = true;
  const KeyNameId &k = kKeyNameId[row];
  std::vector<std::string> pieces = split(value, ',');
  for (size_t i = 0; i < pieces.size(); i++) {
    if (k.count > 1 && i >= k.count) break;
    // In a row with several commands the position picks the command, so "Load = F1,None,F3" leaves
    // the second slot unbound. In a row with one command each piece is a further key for it:
    // "Turbo = Tab, q" binds both.
    uint16_t cmd = uint16_t(k.count > 1 ? k.first + i : k.first);
    std::string piece = trim(pieces[i]);
    if (piece.empty() || eq_nocase(piece.c_str(), "None") || eq_nocase(piece.c_str(), "(unbound)"))
      continue;
    const char *p = piece.c_str();
    uint16_t mods = 0;
    // Modifier prefixes may come in any order and be repeated; what is left after the last one is
    // looked up as the key name.
    for (;;) {
      if (starts_nocase(p, "Shift+")) mods |= kKeyShift, p += 6;
      else if (starts_nocase(p, "Ctrl+")) mods |= kKeyCtrl, p += 5;
      else if (starts_nocase(p, "Alt+")) mods |= kKeyAlt, p += 4;
      else break;
    }
    int32_t keycode = host_keycode_from_name(p);
    if (keycode == 0) {
      fprintf(stderr, "Unknown key: '%s'\n", p);
      continue;
    }
    // With the state-menu keys on, plain F7 and F8 belong to the menu and rewind. A load row that
    // lists them for its seventh and eighth slot is moved to F11 and F12, so those slots keep a
    // key. A key with a modifier is left as written, since it does not collide.
    if (s_state_menu_defaults && mods == 0 && cmd == 31 && keycode == (kHostScancodeMask | 64))
      keycode = kHostScancodeMask | 68;
    if (s_state_menu_defaults && mods == 0 && cmd == 32 && keycode == (kHostScancodeMask | 65))
      keycode = kHostScancodeMask | 69;
    // Shift+= and Shift+- on the volume commands are replaced by the keypad keys. The flag makes
    // build_rows include the two volume rows, so the next WriteConfigFile stores the replacement.
    if (cmd == kCmd_VolumeUp && mods == kKeyShift && keycode == '=') {
      mods = 0, keycode = kHostScancodeMask | 87, s_keymap_migrated = true;
    } else if (cmd == kCmd_VolumeDown && mods == kKeyShift && keycode == '-') {
      mods = 0, keycode = kHostScancodeMask | 86, s_keymap_migrated = true;
    }
    int code = key_code(keycode, mods);
    if (code < 0 || !KeyMapHash_Add(uint16_t(code), cmd))
      fprintf(stderr, "Duplicate key: '%s'\n", piece.c_str());
  }
  return true;
}

// "Back+Start": every name but the last is a modifier; false when a name
// does not parse.
bool parse_chord(const std::string &piece, int *button, uint32_t *mods) {
  const char *p = piece.c_str();
  *mods = 0;
  // Each turn reads one name. A following '+' turns it into a modifier and the end of the text
  // makes it the button: "Back+Start" first sets bit 4, giving mods 16, and then returns button 6.
  // A trailing '+' fails because no name matches the empty rest.
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    int id = -1;
    for (const auto &g : kGamepadKeys) {
      if (starts_nocase(p, g.name)) {
        id = g.id;
        p += strlen(g.name);
        break;
      }
    }
    if (id < 0) return false;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0') {
      *button = id;
      return true;
    }
    if (*p != '+') return false;
    *mods |= 1u << id;
    p++;
  }
}

bool parse_gamepad_line(const char *key, const char *value) {
  int row = find_key_name(key);
  if (row < 0) return false;
  const KeyNameId &k = kKeyNameId[row];
  // Set before the values are looked at, so even an empty Controls line counts as the player's
  // choice and suppresses the default chords.
  if (row == 1) has_assigned_joypad_controls |= 1;
  if (row == 2) has_assigned_joypad_controls |= 2;
  std::vector<std::string> pieces = split(value, ',');
  for (size_t i = 0; i < pieces.size() && i < k.count; i++) {
    std::string piece = trim(pieces[i]);
    if (piece.empty()) continue;
    int button;
    uint32_t mods;
    if (!parse_chord(piece, &button, &mods)) {
      fprintf(stderr, "Unknown gamepad button: '%s'\n", piece.c_str());
      continue;
    }
    // Only the ControlsP2 row is placed on the second pad; the other rows, such as Load or Pause,
    // listen to the first pad.
    GamepadMap_Add(button + (row == 2 ? 17 : 0), mods, uint16_t(k.first + i));
  }
  return true;
}

// Starts from an all-zero HostConfig and names only the fields whose default is something else.
// These values last only where no line sets the key; the built-in config.ini text carries its own,
// for example AudioFreq 32000 against 32040 here.
void set_code_defaults() {
  g_config = HostConfig{};
  g_config.EnableAudio = true;
  g_config.AudioFreq = 32040;
  g_config.AudioChannels = 2;
  g_config.AudioSamples = 512;
  g_config.CoverageCapture = -1;
  g_config.VSync = 1;
  g_config.rewind_enabled = true;
  g_config.rewind_depth = 60;
  g_config.rewind_interval = 6;
  g_config.Volume = 100;
  g_config.EnableSnes9xOracle = true;
  g_config.EnableGamepad1 = g_config.EnableGamepad2 = true;
  g_config.SourceP1 = 1;
  g_config.SourceP2 = 0;
  g_config.GamepadDeadzone = 3277;
  s_player_src_seen[0] = s_player_src_seen[1] = false;
}

// Keeps the slash, so a file name can be appended directly: "conf/a.ini" gives "conf/" and a bare
// "a.ini" gives an empty text.
std::string dir_of(const char *path) {
  std::string p = path;
  size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

}  // namespace

// ---- Keys and chords -----------------------------------------------------------
bool KeyMapHash_Add(uint16_t key, uint16_t cmd) {
  // Links are entry numbers (1-based), never pointers: the array may move
  // when it grows.
  uint16_t prev = 0;
  // Walks the whole chain for two reasons: to find an existing owner of the key, and to leave prev
  // at the last entry so that a new one can be linked behind it.
  for (uint16_t i = keymap_hash_first[key % 255]; i; i = keymap_hash[i - 1].next) {
    KeyMapEnt &e = keymap_hash[i - 1];
    if (e.key == key) {
      // A key has one owner, normally the first. The exception is between menu and slot commands:
      // SaveStateMenu or Rewind takes the key from a load or save slot, whichever comes first. A
      // slot that arrives second is dropped but reported as success, so no duplicate message
      // appears; other clashes return false.
      if (is_menu_cmd(cmd) && is_slot_cmd(e.cmd)) {
        e.cmd = cmd;
        return true;
      }
      return is_menu_cmd(e.cmd) && is_slot_cmd(cmd);
    }
    prev = i;
  }
  if (keymap_hash.size() >= kMaxKeyEntries) {
    fprintf(stderr, "[keymap] Too many keys\n");
    return false;
  }
  keymap_hash.push_back({key, cmd, 0});
  uint16_t added = uint16_t(keymap_hash.size());
  if (prev) keymap_hash[prev - 1].next = added;
  else keymap_hash_first[key % 255] = added;
  if (cmd == kCmd_Controls) g_config.keyboard_controls_present |= 1;
  if (cmd == kCmd_ControlsP2) g_config.keyboard_controls_present |= 2;
  return true;
}

// Keeps the chain of a button sorted by number of modifiers, largest first, so that a lookup can
// stop at the first match. A new entry goes in front of those with as many or fewer modifiers; for
// equal counts the later binding is therefore tried first, unlike in the key table. Buttons
// outside 0 to 33 are ignored.
void GamepadMap_Add(int button, uint32_t modifiers, uint16_t cmd) {
  if (button < 0 || button >= 34) return;
  if (joymap_ents.size() >= kMaxJoyEntries) {
    fprintf(stderr, "[keymap] Too many joypad keys\n");
    return;
  }
  int bits = __builtin_popcount(modifiers);
  uint16_t prev = 0, at = joymap_first[button];
  while (at) {
    const JoyMapEnt &e = joymap_ents[at - 1];
    if (e.modifiers == 0 || __builtin_popcount(e.modifiers) <= bits) break;
    prev = at;
    at = e.next;
  }
  joymap_ents.push_back({modifiers, cmd, at});
  uint16_t added = uint16_t(joymap_ents.size());
  if (prev) joymap_ents[prev - 1].next = added;
  else joymap_first[button] = added;
}

// Builds the same packed code that parse_keymap_line stored and asks for an exact match, modifiers
// included: Shift held with p finds Shift+p and not plain p. Left and right modifier keys count as
// the same. Returns 0 when nothing is bound.
int FindCmdForSdlKey(int32_t keycode, uint16_t modstate) {
  const int32_t kLCtrl = kHostScancodeMask | 224, kRCtrl = kHostScancodeMask | 228;
  const int32_t kLShift = kHostScancodeMask | 225, kRShift = kHostScancodeMask | 229;
  const int32_t kLAlt = kHostScancodeMask | 226, kRAlt = kHostScancodeMask | 230;
  uint16_t mods = 0;
  // A modifier key does not count as its own modifier. Right Shift is a default pad key stored
  // without a modifier bit; when it is pressed the modifier state may already contain it, and the
  // lookup would then search for Shift+Right Shift and find nothing.
  if ((modstate & (kHostKmodLCtrl | kHostKmodRCtrl)) && keycode != kLCtrl && keycode != kRCtrl)
    mods |= kKeyCtrl;
  if ((modstate & (kHostKmodLShift | kHostKmodRShift)) && keycode != kLShift && keycode != kRShift)
    mods |= kKeyShift;
  if ((modstate & (kHostKmodLAlt | kHostKmodRAlt)) && keycode != kLAlt && keycode != kRAlt)
    mods |= kKeyAlt;
  int code = key_code(keycode, mods);
  if (code < 0) return 0;
  for (uint16_t i = keymap_hash_first[code % 255]; i; i = keymap_hash[i - 1].next)
    if (keymap_hash[i - 1].key == code) return keymap_hash[i - 1].cmd;
  return 0;
}

int FindCmdForGamepadButton(int button, uint32_t held) {
  if (button < 0 || button >= 34) return 0;
  // Extra held buttons do not matter, only missing ones. With both "Start" and "Back+Start" bound,
  // holding Back (bit 4) finds the chord first because it has more modifiers; without Back its
  // test fails and the walk goes on to the plain entry.
  for (uint16_t i = joymap_first[button]; i; i = joymap_ents[i - 1].next) {
    const JoyMapEnt &e = joymap_ents[i - 1];
    if ((e.modifiers & held) == e.modifiers) return e.cmd;
  }
  return 0;
}

// ---- Reader -----------------------------------------------------------------------
bool HandleIniConfig(int section, const char *key, const char *value) {
  // Returns false when parse_file should report the line as unparsable. The function writes
  // straight into g_config, so for ordinary settings a later line replaces an earlier one.
  HostConfig &c = g_config;
  bool b;
  switch (section) {
    case kIniKeyMap:
      return parse_keymap_line(key, value);
    case kIniGraphics:
      if (eq_nocase(key, "FrameBlend") || eq_nocase(key, "LinearFiltering") ||
          eq_nocase(key, "NewRenderer") || eq_nocase(key, "IgnoreAspectRatio") ||
          eq_nocase(key, "NoSpriteLimits") || eq_nocase(key, "Widescreen")) {
        if (!parse_bool(value, &b)) return false;
        if (eq_nocase(key, "FrameBlend")) c.FrameBlend = b;
        else if (eq_nocase(key, "LinearFiltering")) c.LinearFiltering = b;
        else if (eq_nocase(key, "NewRenderer")) c.NewRenderer = b;
        else if (eq_nocase(key, "IgnoreAspectRatio")) c.IgnoreAspectRatio = b;
        else if (eq_nocase(key, "NoSpriteLimits")) c.NoSpriteLimits = b;
        else c.Widescreen = b;
        return true;
      }
      if (eq_nocase(key, "VSync")) {
        // Tested before parse_bool, which does not know "adaptive" or "2" and would refuse them.
        // The field thus holds 0 for off, 1 for on and 2 for adaptive.
        if (eq_nocase(value, "adaptive") || !strcmp(value, "2")) return c.VSync = 2, true;
        if (!parse_bool(value, &b)) return false;
        return c.VSync = b, true;
      }
      if (eq_nocase(key, "Renderer")) return copy_text(c.Renderer, sizeof c.Renderer, value), true;
      if (eq_nocase(key, "WindowSize")) {
        // Two zeros mean that the size follows WindowScale; ApplyLiveSettings rescales the window
        // only in that state. Otherwise "1280x720" gives 1280, because the number ends at the x,
        // and 720 from the text behind it.
        if (eq_nocase(value, "Auto")) return c.window_width = c.window_height = 0, true;
        const char *x = strchr(value, 'x');
        int32_t w, h = 0;
        if (!parse_field(value, &w)) return false;
        if (x && !parse_field(x + 1, &h)) return false;
        c.window_width = w;
        if (!x) return false;
        c.window_height = h;
        return true;
      }
      // The stored numbers are indexes into kAspect in build_rows, so a new aspect needs an entry
      // in both places.
      if (eq_nocase(key, "DisplayAspect")) {
        if (eq_nocase(value, "4:3") || eq_nocase(value, "CRT") || !strcmp(value, "0"))
          return c.DisplayAspect = 0, true;
        if (eq_nocase(value, "8:7") || eq_nocase(value, "SquarePixels") || !strcmp(value, "1"))
          return c.DisplayAspect = 1, true;
        if (eq_nocase(value, "1:1") || eq_nocase(value, "SquareFrame") || !strcmp(value, "2"))
          return c.DisplayAspect = 2, true;
        return false;
      }
      if (eq_nocase(key, "Fullscreen")) return parse_field(value, &c.Fullscreen);
      if (eq_nocase(key, "WindowScale")) return parse_field(value, &c.WindowScale);
      if (eq_nocase(key, "OutputMethod")) {
        c.OutputMethod = eq_nocase(value, "SDL-Software") ? 1 : eq_nocase(value, "OpenGL") ? 2 : 0;
        return true;
      }
      // Stores the pointer and not a copy, which is why parse_file keeps its texts for the
      // process. An empty value becomes null.
      if (eq_nocase(key, "Shader")) return c.Shader = *value ? value : nullptr, true;
      return false;
    case kIniSound:
      if (eq_nocase(key, "Volume")) {
        // A number out of range is pulled to the nearest end instead of being refused: 150 becomes
        // 100 and -5 becomes 0.
        long v = parse_int(value);
        c.Volume = int32_t(v < 0 ? 0 : v > 100 ? 100 : v);
        return true;
      }
      if (eq_nocase(key, "EnableAudio")) return parse_bool(value, &c.EnableAudio);
      if (eq_nocase(key, "AudioFreq")) return parse_field(value, &c.AudioFreq);
      if (eq_nocase(key, "AudioChannels")) return parse_field(value, &c.AudioChannels);
      if (eq_nocase(key, "AudioSamples")) return parse_field(value, &c.AudioSamples);
      return false;
    case kIniGeneral:
      if (eq_nocase(key, "RunAhead")) return parse_field(value, &c.RunAhead);
      if (eq_nocase(key, "Autosave")) return c.Autosave = parse_int(value) != 0, true;
      if (eq_nocase(key, "DisplayPerfInTitle")) return parse_bool(value, &c.DisplayPerfInTitle);
      if (eq_nocase(key, "DisableFrameDelay")) return parse_bool(value, &c.DisableFrameDelay);
      if (eq_nocase(key, "EnableSnes9xOracle")) return parse_bool(value, &c.EnableSnes9xOracle);
      if (eq_nocase(key, "SkipLauncher")) return parse_bool(value, &c.SkipLauncher);
      return false;
    case kIniFeatures:
      return false;
    case kIniGamepadMap:
      if (eq_nocase(key, "EnableGamepad1")) return parse_bool(value, &c.EnableGamepad1);
      if (eq_nocase(key, "EnableGamepad2")) return parse_bool(value, &c.EnableGamepad2);
      if (eq_nocase(key, "GamepadDeadzone")) {
        if (!parse_field(value, &c.GamepadDeadzone)) return false;
        // 10000 is replaced by the code default 3277, and ConfigDeadzoneMigrated then tells the
        // caller that the value in memory differs from the one in the text.
        if (c.GamepadDeadzone == 10000) c.GamepadDeadzone = 3277, s_deadzone_migrated = true;
        return true;
      }
      return parse_gamepad_line(key, value);
    case kIniNetplay:
      if (eq_nocase(key, "PlayerName"))
        return copy_text(c.PlayerName, sizeof c.PlayerName, value), true;
      return false;
    case kIniController:
      if (eq_nocase(key, "RewindGesture"))
        return copy_text(c.RewindGesture, sizeof c.RewindGesture, value), true;
      if (eq_nocase(key, "LauncherGesture"))
        return copy_text(c.LauncherGesture, sizeof c.LauncherGesture, value), true;
      if (eq_nocase(key, "SourceP1") || eq_nocase(key, "SourceP2")) {
        long v = parse_int(value);
        if (v < 0 || v > 2) return false;
        int p = eq_nocase(key, "SourceP1") ? 0 : 1;
        (p == 0 ? c.SourceP1 : c.SourceP2) = int32_t(v);
        // Remembers that the text chose this player's source, which the value alone cannot show
        // because it may equal the default. ConfigHasPlayerSource reads it.
        s_player_src_seen[p] = true;
        return true;
      }
      // Unknown keys in this section are accepted without effect, so they cause no message, in
      // contrast to [Graphics] or [Sound], where they return false.
      return true;
    case kIniControllerDevice:
      return true;
    case kIniVideo:
      if (eq_nocase(key, "FrameBlend")) return parse_bool(value, &c.FrameBlend);
      // Handled by the [Graphics] branch so that both spellings of the section share one set of
      // accepted values.
      if (eq_nocase(key, "Vsync") || eq_nocase(key, "Renderer"))
        return HandleIniConfig(kIniGraphics, key, value);
      if (eq_nocase(key, "LinearFilter")) return parse_bool(value, &c.LinearFiltering);
      if (eq_nocase(key, "RunAhead")) return parse_field(value, &c.RunAhead);
      return true;
    case kIniRewind:
      if (eq_nocase(key, "Enabled")) return parse_bool(value, &c.rewind_enabled);
      if (eq_nocase(key, "Depth")) return parse_field(value, &c.rewind_depth);
      if (eq_nocase(key, "Interval")) return parse_field(value, &c.rewind_interval);
      return true;
    case kIniDiagnostics:
      if (eq_nocase(key, "ExposeCoverageMod")) return parse_bool(value, &c.ExposeCoverageMod);
      // The field has three states: -1 from set_code_defaults while no line has set it, then 0 or
      // 1.
      if (eq_nocase(key, "CoverageCapture")) {
        if (!parse_bool(value, &b)) return false;
        return c.CoverageCapture = b ? 1 : 0, true;
      }
      return false;
    default:
      return false;
  }
}

namespace {

// The read of the top file and its includes under way.
IncludeChain s_chain;
constexpr int kMaxIncludeDepth = 11;

// A NUL byte would end the text early and silently drop everything after it:
// every line holding one is blanked instead (line numbers stay right). Returns
// the number of the first such line, 0 when there is none.
int blank_nul_lines(char *text, size_t size) {
  int first = 0, line_no = 1;
  size_t line_start = 0;
  bool has_nul = false;
  // Runs one step past the last byte so that a final line without a newline is closed too; i ==
  // size is tested first, so text[size] is not read. The newlines stay in place and for_each_line
  // still counts the blanked lines.
  for (size_t i = 0; i <= size; i++) {
    if (i == size || text[i] == '\n') {
      if (has_nul) {
        memset(text + line_start, ' ', i - line_start);
        if (!first) first = line_no;
      }
      has_nul = false;
      line_start = i + 1;
      line_no++;
    } else if (text[i] == '\0') {
      has_nul = true;
    }
  }
  return first;
}

// The whole file as a zero-terminated text with NUL lines blanked; null
// when it cannot be read (*why then says why, empty for a missing file).
std::unique_ptr<char[]> read_config_text(const char *path, int *nul_line, std::string *why) {
  std::string data;
  why->clear();
  if (ReadTextFile(path, kSettingsFileMaxBytes, &data, why) != TextFileStatus::kRead) return nullptr;
  // The mark is dropped before the text is split; left in place, it would stand in front of the
  // first line and a header there would not be recognised.
  data.erase(0, IniBomLength(data));
  std::unique_ptr<char[]> owned(new char[data.size() + 1]);
  memcpy(owned.get(), data.data(), data.size());
  owned[data.size()] = '\0';
  int first = blank_nul_lines(owned.get(), data.size());
  if (nul_line) *nul_line = first;
  return owned;
}

// " (reason)" for a file that exists but was refused, "" for a missing one.
std::string reason_suffix(const std::string &why) { return why.empty() ? why : ": " + why; }

// Declared ahead because include_file and parse_file call each other.
bool parse_file(const char *path, int depth, std::string *why);

// The refusals come before the file is opened, and each one skips only this include while the
// including file is read on. The top file has depth 0, so includes are read at depths 1 to 11.
void include_file(const char *from, int line_no, const std::string &inc, int depth) {
  if (s_chain.RefusesLoop("Warning", from, line_no, inc)) return;
  if (depth >= kMaxIncludeDepth) {
    fprintf(stderr, "Warning: %s:%d: include depth limit of %d nested files reached; %s not read\n",
            from, line_no, kMaxIncludeDepth, inc.c_str());
    return;
  }
  if (s_chain.RefusesOverBudget("Warning", from, line_no, inc)) return;
  std::string why;
  if (!parse_file(inc.c_str(), depth + 1, &why))
    fprintf(stderr, "Warning: Unable to read %s%s\n", inc.c_str(), reason_suffix(why).c_str());
}

bool parse_file(const char *path, int depth, std::string *why) {
  if (!path) return false;
  // Only the top file starts a new chain; its includes share the chain and the budget charged to
  // it.
  if (depth == 0) s_chain.Start();
  int nul_line = 0;
  std::unique_ptr<char[]> owned = read_config_text(path, &nul_line, why);
  s_chain.Charge(owned ? strlen(owned.get()) : 0);
  if (!owned) return false;
  if (nul_line)
    fprintf(stderr, "%s:%d: NUL byte in the file; every line holding one is skipped\n", path,
            nul_line);
  char *text = owned.get();
  // Moving the owner into the vector does not move the characters, so text stays valid here and
  // after the vector grows. It has to outlive the call because g_config keeps pointers into it,
  // Shader among them.
  s_file_texts.push_back(std::move(owned));
  g_config.file_text = text;
  bool entered = s_chain.Enter(path);
  std::string dir = dir_of(path);
  // Local to each file: an include begins with no section of its own, and the including file
  // continues in the section it was in. Lines before the first header are reported one by one,
  // whereas under an unknown header only the header is, and its key = value lines are passed over.
  int section = -2;  // -2 before the first header, -1 in an unknown section
  for_each_line(text, [&](int line_no, char *line) {
    if (strncmp(line, "!include ", 9) == 0) {
      const char *w = line + 9;
      while (*w == ' ' || *w == '\t') w++;
      std::string word;
      if (*w == '"') {
        // Quotes allow blanks in the name; without a closing quote the rest of the line is taken.
        // An unquoted name ends at the first blank.
        const char *end = strchr(w + 1, '"');
        word.assign(w + 1, end ? size_t(end - w - 1) : strlen(w + 1));
      } else {
        word.assign(w, strcspn(w, " \t"));
      }
      // The name is taken relative to the directory of the including file, not the working
      // directory. The include is read on the spot, so settings further down in this file override
      // those it made.
      include_file(path, line_no, dir + word, depth);
      return;
    }
    if (line[0] == '[') {
      section = section_number(line);
      if (section < 0) fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line_no, line);
      return;
    }
    if (section == -2) {
      fprintf(stderr, "%s:%d: Expecting [section]\n", path, line_no);
      return;
    }
    char *eq = strchr(line, '=');
    if (!eq) {
      fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line_no);
      return;
    }
    if (section < 0) return;
    *eq = '\0';
    char *kend = eq;
    while (kend > line && (kend[-1] == ' ' || kend[-1] == '\t')) *--kend = '\0';
    char *value = eq + 1;
    while (*value == ' ' || *value == '\t') value++;
    if (!HandleIniConfig(section, line, IniUnquoteValue(value)))
      fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_no, line);
  });
  if (entered) s_chain.Leave();
  return true;
}

}  // namespace

// Reads lines only: neither code defaults nor default bindings are added. Depth 0 starts a fresh
// include chain, and a null path gives false.
bool ParseOneConfigFile(const char *path, int depth) {
  std::string why;
  return parse_file(path, depth, &why);
}

void ParseConfigFile(const char *path) {
  // Done once, so a second file read through ParseConfigFile is laid over the first instead of
  // resetting it.
  if (!s_defaults_set) {
    set_code_defaults();
    s_defaults_set = true;
  }
  const char *p = path ? path : "config.ini";
  std::string why;
  if (!parse_file(p, 0, &why))
    fprintf(stderr, "Warning: Unable to read config file %s%s\n", p, reason_suffix(why).c_str());
  // Also reached when the file could not be read, which leaves the program with code defaults and
  // a full set of default bindings.
  add_default_keys();
  add_default_chords();
}

namespace {

// Hands every key = value line of one section of path (and of
// config.local.ini) to HandleIniConfig, without messages.
void ReloadSection(const char *path, const char *header, int section, bool skip_pad_settings) {
  // The texts are freed at the end of each turn, unlike those of parse_file. That suits the two
  // sections reloaded here, whose values end up as numbers in the tables; a section that stores
  // pointers, such as [Graphics] with Shader, could not be read this way.
  const char *files[2] = {path ? path : "config.ini", "config.local.ini"};
  for (const char *file : files) {
    std::string why;
    std::unique_ptr<char[]> owned = read_config_text(file, nullptr, &why);
    if (!owned) continue;
    bool inside = false;
    for_each_line(owned.get(), [&](int, char *line) {
      // Includes are not followed on a reload, so bindings that stand only in an included file are
      // not picked up.
      if (line[0] == '!') return;
      if (line[0] == '[') {
        inside = eq_nocase(line, header);
        return;
      }
      char *eq = strchr(line, '=');
      if (!inside || !eq) return;
      *eq = '\0';
      char *kend = eq;
      while (kend > line && (kend[-1] == ' ' || kend[-1] == '\t')) *--kend = '\0';
      char *value = eq + 1;
      while (*value == ' ' || *value == '\t') value++;
      // These three keys share the section with the chords but are settings in g_config. Reading
      // them again would overwrite values changed in memory since the start.
      if (skip_pad_settings && (eq_nocase(line, "EnableGamepad1") ||
                                eq_nocase(line, "EnableGamepad2") ||
                                eq_nocase(line, "GamepadDeadzone")))
        return;
      HandleIniConfig(section, line, IniUnquoteValue(value));
    });
  }
}

}  // namespace

void ConfigReloadKeyMap(const char *path) {
  // The table has to be emptied first, because KeyMapHash_Add keeps an existing owner and the old
  // bindings would win over the ones just edited.
  keymap_clear();
  ReloadSection(path, "[KeyMap]", kIniKeyMap, false);
  add_default_keys();
}

void ConfigReloadGamepadMap(const char *path) {
  joymap_clear();
  ReloadSection(path, "[GamepadMap]", kIniGamepadMap, true);
  add_default_chords();
}

bool ConfigKeyMapMigrated(void) { return s_keymap_migrated; }
bool ConfigDeadzoneMigrated(void) { return s_deadzone_migrated; }
// Any player number other than 0 or 1 gives false before the array is touched.
bool ConfigHasPlayerSource(int player) {
  return (player == 0 || player == 1) && s_player_src_seen[player];
}
void ConfigEnableRewindKeys(void) { s_rewind_keys = true; }
void ConfigUseStateMenuDefaults(void) { s_state_menu_defaults = true; }
void ConfigUseInGameLauncherDefaults(void) { s_ingame_launcher_defaults = true; }

// Puts the shared state back so that the next ParseConfigFile behaves like the first. The command
// hooks and the kept file texts are left as they are.
void ConfigResetForTesting(void) {
  s_defaults_set = false;
  keymap_clear();
  joymap_clear();
  s_keymap_migrated = s_deadzone_migrated = s_rewind_keys = false;
  s_state_menu_defaults = s_ingame_launcher_defaults = false;
  set_code_defaults();
  g_input_state = 0;
  g_turbo = g_paused = false;
  g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = false;
  g_volume_changed = g_fullscreen_changed = false;
  s_have_screenshot = false;
  s_live = HostLiveSettingsHooks{};
  s_env_prefix.clear();
}

// ---- Writer -------------------------------------------------------------------------
namespace {

struct WriteRow {
  const char *section;
  const char *key;
  std::string value;
  // Set once the row is written. build_rows also starts a row with true to keep it out of the
  // output altogether, as with the [Rewind] rows unless ConfigEnableRewindKeys was called.
  bool done;
};

// A snapshot of g_config as text. The order counts for rows that need a new line, since they are
// appended in this order. A WindowScale of 0 is written as 3 and an empty Renderer as "auto", so
// the written line names a usable value.
std::vector<WriteRow> build_rows() {
  const HostConfig &c = g_config;
  auto dec = [](long v) { return std::to_string(v); };
  static const char *const kAspect[3] = {"4:3", "8:7", "1:1"};
  static const char *const kOutput[3] = {"SDL", "SDL-Software", "OpenGL"};
  std::vector<WriteRow> rows = {
      {"Graphics", "WindowScale", dec(c.WindowScale ? c.WindowScale : 3), false},
      {"Graphics", "Fullscreen", dec(c.Fullscreen), false},
      {"Graphics", "DisplayAspect", kAspect[c.DisplayAspect <= 2 ? c.DisplayAspect : 0], false},
      {"Graphics", "OutputMethod", kOutput[c.OutputMethod <= 2 ? c.OutputMethod : 0], false},
      {"Graphics", "LinearFiltering", dec(c.LinearFiltering), false},
      {"Graphics", "Shader", c.Shader ? c.Shader : "", false},
      {"Graphics", "Widescreen", dec(c.Widescreen), false},
      {"Sound", "EnableAudio", dec(c.EnableAudio), false},
      {"Sound", "AudioFreq", dec(c.AudioFreq), false},
      {"GamepadMap", "EnableGamepad1", c.EnableGamepad1 ? "true" : "false", false},
      {"GamepadMap", "EnableGamepad2", c.EnableGamepad2 ? "true" : "false", false},
      {"General", "SkipLauncher", dec(c.SkipLauncher), false},
      {"GamepadMap", "GamepadDeadzone", dec(c.GamepadDeadzone), false},
      {"Netplay", "PlayerName", c.PlayerName, false},
      {"Graphics", "FrameBlend", dec(c.FrameBlend), false},
      {"Graphics", "VSync", c.VSync == 0 ? "0" : c.VSync == 2 ? "adaptive" : "1", false},
      {"Graphics", "Renderer", c.Renderer[0] ? c.Renderer : "auto", false},
      {"General", "RunAhead", dec(c.RunAhead), false},
      {"Sound", "Volume", dec(c.Volume), false},
      {"Controller", "SourceP1", dec(c.SourceP1), false},
      {"Controller", "SourceP2", dec(c.SourceP2), false},
      {"Rewind", "Enabled", dec(c.rewind_enabled), !s_rewind_keys},
      {"Rewind", "Depth", dec(c.rewind_depth), !s_rewind_keys},
      {"Rewind", "Interval", dec(c.rewind_interval), !s_rewind_keys},
      {"KeyMap", "VolumeUp", "Keypad +", !s_keymap_migrated},
      {"KeyMap", "VolumeDown", "Keypad -", !s_keymap_migrated},
  };
  for (WriteRow &r : rows)
    if (r.value.size() > 599) r.value.resize(599);
  return rows;
}

void emit_row(std::string &out, WriteRow &r) {
  out += r.key;
  out += " = ";
  out += IniQuoteValue(r.value);
  out += '\n';
  r.done = true;
}

// After optional blanks and an optional '#' with blanks, does the line start
// with key followed by optional blanks and '='?
bool line_sets_key(const std::string &line, const char *key, bool allow_comment) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  if (allow_comment && i < line.size() && line[i] == '#') {
    i++;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  }
  size_t n = strlen(key);
  // The character after the key and its blanks must be '=', so "VolumeUp = x" is not taken for
  // Volume even though it begins with it.
  if (line.size() - i < n || strncasecmp(line.c_str() + i, key, n) != 0) return false;
  i += n;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  return i < line.size() && line[i] == '=';
}

}  // namespace

namespace {

struct FileLine {
  std::string text;
  bool has_nl;
  int section;  // index into the section names, -1 before the first header
  bool header;
};

// The existing text as lines, each tagged with the section it lies in.
std::vector<FileLine> split_config_lines(const std::string &existing,
                                         std::vector<std::string> *sections) {
  std::vector<FileLine> lines;
  int section = -1;
  size_t pos = 0;
  while (pos < existing.size()) {
    size_t nl = existing.find('\n', pos);
    bool has_nl = nl != std::string::npos;
    FileLine l{existing.substr(pos, has_nl ? nl - pos : std::string::npos), has_nl, section, false};
    pos = has_nl ? nl + 1 : existing.size();
    if (IniIsHeaderLine(l.text)) {
      // A header the reader does not take as a section ("[Sound", "[Sound] x")
      // still ends the one before; its lines belong to no section.
      std::string name;
      IniHeaderSection(l.text, &name);
      if (name.size() > 63) name.resize(63);
      sections->push_back(name);
      // Each header gets its own index even when the name repeats, so two [Sound] blocks stay
      // separate places in the text while comparing equal by name.
      section = l.section = int(sections->size()) - 1;
      l.header = true;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// The line a row is written over: the live line whose value the reader ends
// up with (the last one, also when its section appears more than once), else
// the first commented-out line for the key, else none (-1).
int row_target(const std::vector<FileLine> &lines, const std::vector<std::string> &sections,
               const WriteRow &r) {
  int live = -1, commented = -1;
  for (size_t i = 0; i < lines.size(); i++) {
    const FileLine &l = lines[i];
    if (l.header || l.section < 0 || !eq_nocase(sections[l.section].c_str(), r.section)) continue;
    if (line_sets_key(l.text, r.key, false)) live = int(i);
    else if (commented < 0 && line_sets_key(l.text, r.key, true)) commented = int(i);
  }
  return live >= 0 ? live : commented;
}

// A config.ini that is a symbolic link is rewritten where the link points,
// so the link itself stays.
std::string write_target(const char *path) {
  struct stat st;
  if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // With a null buffer realpath allocates its result, hence the free. It fails for a link that
  // points nowhere, and then the given path is used.
  char *resolved = realpath(path, nullptr);
  if (!resolved) return path;
  std::string out = resolved;
  free(resolved);
  return out;
}

}  // namespace

// Keeps the user's text and replaces single lines in it. Lines are paired with rows first, then
// the text is copied with those lines exchanged, and rows without a line go to the end of their
// section or into a new one. A missing file counts as empty, which yields a file made of new
// sections only.
bool WriteConfigFile(const char *path) {
  const char *p = path ? path : "config.ini";
  std::string existing, why;
  if (ReadTextFile(p, kSettingsFileMaxBytes, &existing, &why) == TextFileStatus::kRefused) {
    // Never replace a file we could not read with a text built from nothing.
    fprintf(stderr, "Warning: unable to read config file %s (%s); not rewriting it\n", p, why.c_str());
    return false;
  }
  std::vector<WriteRow> rows = build_rows();
  // A byte-order mark stays where it is, in front of the first line.
  const size_t bom = IniBomLength(existing);
  std::string out = existing.substr(0, bom);
  existing.erase(0, bom);
  std::vector<std::string> sections;
  std::vector<FileLine> lines = split_config_lines(existing, &sections);
  std::vector<int> target_row(lines.size(), -1);
  std::vector<bool> has_target(rows.size(), false);
  // All targets are chosen before any output. If [Sound] appears twice and the live Volume line is
  // in the second block, has_target keeps the end of the first block from writing Volume early.
  for (size_t r = 0; r < rows.size(); r++) {
    if (rows[r].done) continue;
    int t = row_target(lines, sections, rows[r]);
    if (t >= 0 && target_row[t] < 0) target_row[t] = int(r), has_target[r] = true;
  }
  // Rows with no line of their own go at the end of the first section of
  // their name.
  auto emit_untargeted = [&](std::string &out, const std::string &section) {
    for (size_t r = 0; r < rows.size(); r++)
      if (!rows[r].done && !has_target[r] && eq_nocase(rows[r].section, section.c_str()))
        emit_row(out, rows[r]);
  };
  int section = -1;
  for (size_t i = 0; i < lines.size(); i++) {
    const FileLine &l = lines[i];
    if (l.header) {
      // Runs before the header line is copied, so the rows still land in the section that is
      // ending. They follow whatever blank lines that section ended with.
      if (section >= 0) emit_untargeted(out, sections[section]);
      section = l.section;
    } else if (target_row[i] >= 0) {
      // The whole line is replaced, including a comment behind the value, and a commented-out
      // setting becomes a live one.
      emit_row(out, rows[target_row[i]]);
      continue;
    } else if (section >= 0 && eq_nocase(sections[section].c_str(), "Sound") &&
               (line_sets_key(l.text, "Msu1Enabled", true) ||
                line_sets_key(l.text, "Msu1Dir", true))) {
      // Lines for these two keys in [Sound], live or commented out, are dropped instead of being
      // copied.
      continue;
    }
    out += l.text;
    // A last line without its newline still gets one when more text follows.
    out += '\n';
    if (!l.has_nl && i + 1 == lines.size()) {
      // Every row with a line of its own is written by now.
      bool more = false;
      for (const WriteRow &r : rows) more |= !r.done;
      if (!more) out.pop_back();
    }
  }
  if (section >= 0) emit_untargeted(out, sections[section]);
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i].done) continue;
    std::string sec = rows[i].section;
    out += "\n[" + sec + "]\n";
    // Gathers the remaining rows of the section under one header. They are then marked done, so
    // the outer loop does not open the same section again.
    for (size_t j = i; j < rows.size(); j++)
      if (!rows[j].done && sec == rows[j].section) emit_row(out, rows[j]);
  }
  std::string target = write_target(p);
  if (!WriteFileAtomic(target.c_str(), out.data(), out.size(), false)) {
    fprintf(stderr, "Warning: unable to write config file %s\n", p);
    return false;
  }
  return true;
}

// ---- Built-in text --------------------------------------------------------------------
const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

// A descriptor text is returned as it is, whatever state_menu_keys says. The variant text is built
// once and kept in a static string, so the returned pointer stays valid.
const char *ConfigDefaultText(const char *descriptor_text, bool state_menu_keys) {
  if (descriptor_text) return descriptor_text;
  if (!state_menu_keys) return kDefaultConfigIniContent;
  static std::string s_state_menu_text;
  if (s_state_menu_text.empty()) {
    std::string t = kDefaultConfigIniContent;
    size_t a = t.find("SaveStateMenu = F11\n");
    // The leading newline ties the match to the start of a line. Everything from the SaveStateMenu
    // line to the end of the Load line is exchanged in one piece, giving the same keys as the
    // state-menu branch of init_default_keys; the Save line after it stays.
    size_t load = t.find("\nLoad =", a);
    size_t b = load == std::string::npos ? std::string::npos : t.find('\n', load + 1);
    if (a != std::string::npos && b != std::string::npos)
      t.replace(a, b + 1 - a,
                "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
    s_state_menu_text = t;
  }
  return s_state_menu_text.c_str();
}

bool ConfigWriteDefaultFile(const char *path, const char *descriptor_text, bool state_menu_keys) {
  if (!path) return false;
  const char *text = ConfigDefaultText(descriptor_text, state_menu_keys);
  return WriteFileAtomic(path, text, strlen(text), false);
}

// Afterwards the working directory is the one whose config.ini is meant to be used, so the plain
// name works from then on. The result tells only whether anchoring to the executable succeeded,
// not whether a file was found or written.
bool ConfigPrepareWorkingDirectory(const char *descriptor_text, bool state_menu_keys) {
  bool anchored = vornak_anchor_to_exe_dir() != 0;
  if (!anchored) {
    static const char *const kDirs[3] = {".", "..", "../.."};
    // Searched only when anchoring was declined. The nearest directory wins, and index 0 needs no
    // chdir because it is the current one.
    for (int i = 0; i < 3; i++) {
      std::string p = std::string(kDirs[i]) + "/config.ini";
      if (!file_exists(p.c_str())) continue;
      if (i > 0) {
        printf("Found config.ini in %s\n", kDirs[i]);
        if (chdir(kDirs[i]) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", kDirs[i]);
      }
      break;
    }
  }
  if (!file_exists("config.ini")) {
    if (ConfigWriteDefaultFile("config.ini", descriptor_text, state_menu_keys)) {
      printf("[config.ini] Generated config.ini in the anchored directory\n");
    } else {
      // The fallback is the executable's real directory, whatever the
      // working directory or argv[0] say. A config.ini already there is used,
      // never replaced.
      char path[1024];
      bool have = vornak_exe_dir_path("config.ini", path, sizeof path) != 0;
      bool existed = have && file_exists(path);
      if (have && (existed || ConfigWriteDefaultFile(path, descriptor_text, state_menu_keys))) {
        if (!existed) printf("[config.ini] Generated %s\n", path);
        // The program moves to where the file is, because the other functions fall back to the
        // relative name "config.ini".
        std::string dir = dir_of(path);
        if (chdir(dir.c_str()) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", dir.c_str());
      } else {
        fprintf(stderr, "Warning: could not write default config.ini to %s\n",
                have ? path : "config.ini");
      }
    }
  }
  char cwd[1024];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)",
                         getcwd(cwd, sizeof cwd) ? cwd : "(unknown)", anchored ? "ok" : "declined");
  return anchored;
}

// ---- Environment ------------------------------------------------------------------------
void HostSetEnvPrefix(const char *prefix) { s_env_prefix = prefix ? prefix : ""; }

// Looks up VORNAK_ plus the name first and the title's own prefix second. With the prefix "ABC",
// the name FRAME_TIMING is tried as VORNAK_FRAME_TIMING and then as ABC_FRAME_TIMING. A variable
// that is set but empty counts as unset, so it does not hide the second one.
const char *HostGetenv(const char *name) {
  if (!name) return nullptr;
  char buf[96];
  snprintf(buf, sizeof buf, "VORNAK_%s", name);
  const char *v = getenv(buf);
  if (v && *v) return v;
  if (!s_env_prefix.empty()) {
    snprintf(buf, sizeof buf, "%s_%s", s_env_prefix.c_str(), name);
    v = getenv(buf);
    if (v && *v) return v;
  }
  return nullptr;
}

// ---- Commands ---------------------------------------------------------------------------------
void HostSetCommandHooks(const HostCommandHooks *hooks) {
  // The structure is copied, so the caller's need not stay alive; null removes all hooks.
  s_hooks = hooks ? *hooks : HostCommandHooks{};
}

int HostMixerVolume(int volume) {
  if (volume < 0) volume = 0;
  if (volume > 100) volume = 100;
  // Adding 50 before the division by 100 rounds to the nearest step: 50 gives 6450 / 100 = 64 and
  // 100 gives 12850 / 100 = 128.
  return (volume * 128 + 50) / 100;
}

// Commands 13 to 24 repeat the layout of 1 to 12 twelve bits higher. Command 1 maps to bit 4;
// command 13 has index 12, takes the same table entry and gives bit 4 + 12 = 16. Anything outside
// 1 to 24 gives an empty mask.
uint32_t HostPadCommandBit(uint32_t cmd) {
  if (cmd < 1 || cmd > 24) return 0;
  int idx = int(cmd - 1);
  return 1u << (kKbdRemap[idx % 12] + (idx >= 12 ? 12 : 0));
}

void HandleCommand(uint32_t cmd, bool pressed) {
  if (cmd >= 1 && cmd <= 24) {
    uint32_t bit = HostPadCommandBit(cmd);
    if (pressed) g_input_state |= bit;
    else g_input_state &= ~bit;
    return;
  }
  if (cmd == kCmd_Turbo) {
    g_turbo = pressed;
    return;
  }
  // Pad buttons and turbo are dealt with above because their release matters: without it a button
  // would stay down in g_input_state. The commands below act once per press.
  if (!pressed) return;
  if (cmd >= kCmd_Load && cmd < kCmd_Load + 20) {
    if (s_hooks.load_slot) s_hooks.load_slot(int(cmd - kCmd_Load));
    // Runs after the load, so it sees the restored state; Reset follows the same order.
    if (s_hooks.after_restore) s_hooks.after_restore();
    return;
  }
  if (cmd >= kCmd_Save && cmd < kCmd_Save + 20) {
    if (s_hooks.save_slot) s_hooks.save_slot(int(cmd - kCmd_Save));
    return;
  }
  switch (cmd) {
    case kCmd_Fullscreen:
      if (s_hooks.toggle_fullscreen) {
        // Stores what the hook reports and not the flipped old value, so g_config follows the
        // window even when the switch did not succeed.
        g_config.Fullscreen = uint8_t(s_hooks.toggle_fullscreen() ? 1 : 0);
        g_fullscreen_changed = true;
      }
      break;
    case kCmd_Reset:
      if (s_hooks.reset) s_hooks.reset();
      if (s_hooks.after_restore) s_hooks.after_restore();
      break;
    case kCmd_Pause:
      g_paused = !g_paused;
      break;
    case kCmd_PauseDimmed:
      // Shares the flag with Pause, so either key ends a pause begun by the other. The picture is
      // dimmed only on the way into the pause.
      g_paused = !g_paused;
      if (g_paused && s_hooks.dim_picture) s_hooks.dim_picture();
      break;
    case kCmd_WindowBigger:
    case kCmd_WindowSmaller:
      if (s_hooks.change_window_scale)
        s_hooks.change_window_scale(cmd == kCmd_WindowBigger ? 1 : -1);
      break;
    case kCmd_DisplayPerf:
      if (s_hooks.toggle_fps) s_hooks.toggle_fps();
      break;
    case kCmd_ToggleRenderer:
      if (s_hooks.toggle_renderer) s_hooks.toggle_renderer();
      break;
    case kCmd_ToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmd_VolumeUp:
    case kCmd_VolumeDown: {
      // Computed in a local so that the step may leave the range before it is cut back: 98 + 5
      // gives 103 and is stored as 100.
      int v = g_config.Volume + (cmd == kCmd_VolumeUp ? 5 : -5);
      g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
      g_volume_changed = true;
      if (s_hooks.volume_changed) s_hooks.volume_changed(g_config.Volume);
      break;
    }
    case kCmd_SaveStateMenu:
      g_savestate_menu_hotkey = true;
      break;
    case kCmd_Rewind:
      g_rewind_hotkey = true;
      break;
    case kCmd_Screenshot: {
      uint64_t now = platform::now_ns();
      // Presses within half a second of the last accepted one are ignored, and they do not restart
      // that half second. The flag is needed because no earlier time exists before the first
      // press. The limit also covers the message printed for other output methods.
      if (s_have_screenshot && now - s_last_screenshot_ns < 500000000ull) break;
      s_have_screenshot = true;
      s_last_screenshot_ns = now;
      if (g_config.OutputMethod == 2) {
        if (s_hooks.screenshot) s_hooks.screenshot();
      } else {
        fprintf(stderr,
                "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
                "limitation).\n");
      }
      break;
    }
    case kCmd_OpenLauncher:
      if (s_hooks.ingame_launcher) g_open_launcher_hotkey = true;
      break;
    default:
      break;
  }
}

// Asks FindCmdForSdlKey about a fixed list of keys, plain and with Shift or Ctrl, so it shows what
// a key press would really do rather than what was written. The first hit is printed; a command
// bound to a key outside the list appears as unbound among the probed keys.
void ConfigDumpKeyMap(void) {
  static const struct {
    const char *name;
    uint16_t cmd;
  } kCmds[] = {{"VolumeUp", kCmd_VolumeUp},     {"VolumeDown", kCmd_VolumeDown},
               {"SaveStateMenu", kCmd_SaveStateMenu}, {"Rewind", kCmd_Rewind},
               {"Screenshot", kCmd_Screenshot}, {"DisplayPerf", kCmd_DisplayPerf},
               {"Pause", kCmd_Pause},           {"Reset", kCmd_Reset},
               {"OpenLauncher", kCmd_OpenLauncher}};
  static const char *const kKeys[] = {"Keypad +", "Keypad -", "F11", "F12", "f", "p",
                                      "=",        "-",        "F7",  "F8",  "r", "l"};
  static const struct {
    const char *prefix;
    uint16_t mods;
  } kMods[] = {{"", 0}, {"Shift+", kHostKmodLShift}, {"Ctrl+", kHostKmodLCtrl}};
  for (const auto &c : kCmds) {
    std::string found;
    for (const char *k : kKeys) {
      int32_t keycode = host_keycode_from_name(k);
      for (const auto &m : kMods) {
        if (found.empty() && FindCmdForSdlKey(keycode, m.mods) == c.cmd)
          found = std::string(m.prefix) + host_key_name(keycode);
      }
      if (!found.empty()) break;
    }
    fprintf(stderr, "[keymap] %s = %s\n", c.name,
            found.empty() ? "(unbound among the probed keys)" : found.c_str());
  }
}

// ---- Window scale and live settings ---------------------------------------------
HostWindowPlacement ComputeWindowScale(const HostWindowMetrics &m, int current_scale, int delta) {
  HostWindowPlacement out{};
  // Assumed border sizes for when the window system reports none.
  int top = 31, left = 1, bottom = 1, right = 1;
  if (m.have_borders) top = m.border_top, left = m.border_left, bottom = m.border_bottom,
                      right = m.border_right;
  int wstep = m.width_step > 0 ? m.width_step : 1;
  int hstep = m.height_step > 0 ? m.height_step : 1;
  int max_scale = 10;
  if (m.have_bounds) {
    // The width may overhang by a quarter of a step. With 1280 usable pixels, a step of 256 and
    // borders of 1, (1280 + 64 - 2) / 256 gives 5, where the strict fit of 1278 pixels would give
    // only 4. The height has its own allowance from the caller, and the smaller result counts.
    int by_w = (m.usable_w + wstep / 4 - left - right) / wstep;
    int by_h = (m.usable_h + m.height_slack - top - bottom) / hstep;
    max_scale = by_w < by_h ? by_w : by_h;
  }
  int scale = current_scale + delta;
  // The lower limit is applied last, so a display too small for a single step still gets scale 1
  // instead of 0.
  if (scale > max_scale) scale = max_scale;
  if (scale < 1) scale = 1;
  out.scale = scale;
  out.width = wstep * scale;
  out.height = hstep * scale;
  if (!m.have_bounds) {
    out.centre_on_display = true;
    return out;
  }
  int x = m.mouse_x - out.width / 2, y = m.mouse_y - out.height / 2;
  int max_x = m.usable_x + m.usable_w - right - out.width;
  int max_y = m.usable_y + m.usable_h - bottom - out.height;
  // The window is centred on the mouse and then pushed back into the usable area. The left and top
  // limits come last and win when the window is too large: at usable_w 1280, width 1280 and
  // borders of 1, max_x is -1, and the next test moves x to 1, which keeps the top left corner in
  // view.
  if (x > max_x) x = max_x;
  if (x < m.usable_x + left) x = m.usable_x + left;
  if (y > max_y) y = max_y;
  if (y < m.usable_y + top) y = m.usable_y + top;
  out.x = x;
  out.y = y;
  return out;
}

void HostSetLiveSettingsHooks(const HostLiveSettingsHooks *hooks) {
  s_live = hooks ? *hooks : HostLiveSettingsHooks{};
}

// Expects the new settings in g_config already and the old ones in prev; most hooks are called
// only for a difference. Hooks that are not set are skipped.
void ApplyLiveSettings(const HostConfig &prev) {
  const HostConfig &c = g_config;
  if (c.Fullscreen != prev.Fullscreen && s_live.set_fullscreen) s_live.set_fullscreen(c.Fullscreen);
  // The scale matters only for a window with automatic size. Leaving fullscreen counts as a
  // change, because the window then needs its size again.
  if (c.window_width == 0 && c.window_height == 0 && !c.Fullscreen &&
      (c.WindowScale != prev.WindowScale || c.DisplayAspect != prev.DisplayAspect ||
       c.Fullscreen != prev.Fullscreen)) {
    int scale = c.WindowScale > 10 ? 10 : c.WindowScale;
    // Asked after set_fullscreen above, so the answer reflects a switch made in this same call.
    bool busy = s_live.window_fullscreen_or_resized && s_live.window_fullscreen_or_resized();
    if (!busy && s_live.apply_window_scale) s_live.apply_window_scale(scale);
  }
  // Sent on every call, changed or not. Decoupled presentation, a disabled frame delay or VSync 0
  // turn it off and take precedence over adaptive, which is passed on as -1.
  int vsync = 1;
  if ((s_live.decoupled_presentation && s_live.decoupled_presentation()) || c.DisableFrameDelay ||
      c.VSync == 0)
    vsync = 0;
  else if (c.VSync == 2)
    vsync = -1;
  if (s_live.set_vsync) s_live.set_vsync(vsync);
  if (c.FrameBlend != prev.FrameBlend && s_live.frame_blend_changed) s_live.frame_blend_changed();
  if (c.RunAhead != prev.RunAhead && s_live.set_runahead) s_live.set_runahead(c.RunAhead);
  if (s_live.offer_rewind &&
      (c.rewind_enabled != prev.rewind_enabled || c.rewind_depth != prev.rewind_depth ||
       c.rewind_interval != prev.rewind_interval) &&
      s_live.rewind_changed)
    s_live.rewind_changed();
  // Runs on every call, since prev holds nothing to compare for it, and before the pads are
  // reopened.
  keybinds_init(nullptr);
  if ((c.SourceP1 != prev.SourceP1 || c.SourceP2 != prev.SourceP2 ||
       c.EnableGamepad1 != prev.EnableGamepad1 || c.EnableGamepad2 != prev.EnableGamepad2) &&
      s_live.reopen_gamepads)
    s_live.reopen_gamepads();
}
