// N64 input.cfg: load line by line, label fields for the pages, rewrite the
// whole file with the banner after every change. A cleared slot is written
// as "none" so that it stays cleared at the next load.
#include "launcher/binds/n64_input_cfg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/keybinds.h"
#include "launcher/binds/binds_files.h"

namespace {

// Keeps two bindings per input for one keyboard and one gamepad in a single table, s_n64, and
// mirrors it to a text file. Loading lays the parsed lines over a copy of kDefaults; the getter
// reads the table, while the setter and the device reset change it and then write the file. These
// three load on first use through ensure_loaded, so an explicit init is needed only to read the
// file again or to switch paths. The label function works from its arguments alone.
struct Field {
  int kind, value;
};

// The position here is the input number that also indexes kDefaults and the field table, so the
// three must keep one order. The spelling is the file key, and parse_line compares it with case.
const char *const kN64InputKey[kN64Inputs] = {"A",        "B",         "Z",         "START",      "DPAD_UP",
                                              "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",          "R",
                                              "C_UP",     "C_DOWN",    "C_LEFT",    "C_RIGHT",    "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char *const kDeviceWord[2] = {"kb", "pad"};
// Indexed by N64FieldKind. The loader turns a word back into its index, and the bounds 8 in
// parse_line and 7 in write_file depend on this length.
const char *const kKindWord[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// [device][input][slot]
const Field kDefaults[2][kN64Inputs][2] = {
    {{{1, 27}, {0, -1}},  {{1, 29}, {0, -1}}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, {0, -1}},
     {{1, 81}, {0, -1}},  {{1, 80}, {0, -1}}, {{1, 79}, {0, -1}},  {{1, 20}, {0, -1}}, {{1, 8}, {0, -1}},
     {{1, 12}, {0, -1}},  {{1, 14}, {0, -1}}, {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}}, {{1, 26}, {0, -1}},
     {{1, 22}, {0, -1}},  {{1, 4}, {0, -1}},  {{1, 7}, {0, -1}}},
    {{{2, 0}, {0, -1}},   {{2, 1}, {0, -1}},  {{3, 4}, {3, 5}},    {{2, 6}, {0, -1}},  {{2, 11}, {0, -1}},
     {{2, 12}, {0, -1}},  {{2, 13}, {0, -1}}, {{2, 14}, {0, -1}},  {{2, 9}, {0, -1}},  {{2, 10}, {0, -1}},
     {{4, 3}, {0, -1}},   {{3, 3}, {0, -1}},  {{4, 2}, {0, -1}},   {{3, 2}, {0, -1}},  {{4, 1}, {0, -1}},
     {{3, 1}, {0, -1}},   {{4, 0}, {0, -1}},  {{3, 0}, {0, -1}}},
};

const char kBanner[] =
    "# Grellfield input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

struct N64Binds {
  Field field[2][kN64Inputs][2];
  bool loaded;
} s_n64;

const char *path_or_default(const char *path) { return path && *path ? path : "input.cfg"; }

// Splits at the first '=' and then at the first and last dot, so "kb.Z.1=key:44" gives device 0,
// input 2, slot 1 and the field {1, 44}. A line that fails a check returns before the table is
// touched, which leaves the earlier value in place.
void parse_line(const std::string &line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  std::string name = line.substr(0, eq), field = line.substr(eq + 1);
  size_t dot1 = name.find('.'), dot2 = name.rfind('.');
  if (dot1 == std::string::npos || dot1 == dot2) return;
  std::string dev = name.substr(0, dot1);
  int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
  if (device < 0) return;
  std::string input_name = name.substr(dot1 + 1, dot2 - dot1 - 1), slot_text = name.substr(dot2 + 1);
  int input = -1;
  for (int i = 0; i < kN64Inputs; i++)
    if (input_name == kN64InputKey[i]) input = i;
  if (input < 0 || (slot_text != "0" && slot_text != "1")) return;
  int slot = slot_text[0] - '0';
  Field f{0, -1};
  if (field != "none") {
    size_t colon = field.find(':');
    if (colon == std::string::npos) return;
    std::string kind_text = field.substr(0, colon);
    int kind = 0;
    for (int k = 1; k < 8; k++)
      if (kind_text == kKindWord[k]) kind = k;
    const char *digits = field.c_str() + colon + 1;
    char *end = nullptr;
    // strtol stops at the first character that is not a digit, so "key:44x" still reads 44, while
    // "key:" leaves end at digits and is rejected below.
    long v = strtol(digits, &end, 10);
    if (kind == 0 || end == digits) return;
    f = {kind, int(v)};
  }
  s_n64.field[device][input][slot] = f;
  // A line for slot 0 replaces the input's whole default pair: "kb.Z.0=key:225" alone drops the
  // default 44 from slot 1. A slot 1 line must therefore follow its slot 0 line, which is the
  // order write_file uses.
  if (slot == 0) s_n64.field[device][input][1] = {0, -1};
}

void write_file(const char *path) {
  std::string text = kBanner;
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int s = 0; s < 2; s++) {
        const Field &f = s_n64.field[d][i][s];
        char line[96];
        // A slot that holds its default as unbound needs no line; a cleared
        // slot whose default is bound is written "none" to stay cleared.
        if (f.kind == 0 && kDefaults[d][i][s].kind == 0) continue;
        // Kinds 1 to 7 have a word and a value; the test also keeps any other kind from indexing
        // past kKindWord.
        if (f.kind >= 1 && f.kind <= 7)
          snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDeviceWord[d], kN64InputKey[i], s, kKindWord[f.kind],
                   f.value);
        else
          snprintf(line, sizeof line, "%s.%s.%d=none\n", kDeviceWord[d], kN64InputKey[i], s);
        text += line;
      }
  if (!binds_write_file(path_or_default(path), text)) fprintf(stderr, "[Keybinds] Cannot write %s\n", path_or_default(path));
}

void ensure_loaded(const char *path) {
  if (!s_n64.loaded) lth_n64_binds_init(path);
}

bool in_range(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < kN64Inputs && slot >= 0 && slot < 2;
}

}  // namespace

// Defaults go in first because the file may leave slots out. The loaded flag is set after a
// missing or unreadable file too, so later calls work from the defaults instead of reading again.
void lth_n64_binds_init(const char *path) {
  memcpy(s_n64.field, kDefaults, sizeof kDefaults);
  std::string text;
  BindsRead r = binds_read_file(path_or_default(path), &text);
  if (r == kBindsUnreadable) fprintf(stderr, "[Keybinds] Cannot read %s; using the defaults\n", path_or_default(path));
  if (r == kBindsRead) {
    for (std::string line : binds_split_lines(text)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      parse_line(line);
    }
  }
  s_n64.loaded = true;
}

// The outputs are set before the range check, so a bad index still yields 0 and -1, the same pair
// as an unbound default slot. Either pointer may be null.
void lth_n64_binds_get(const char *path, int device, int input, int slot, int *kind_out, int *value_out) {
  if (kind_out) *kind_out = 0;
  if (value_out) *value_out = -1;
  ensure_loaded(path);
  if (!in_range(device, input, slot)) return;
  if (kind_out) *kind_out = s_n64.field[device][input][slot].kind;
  if (value_out) *value_out = s_n64.field[device][input][slot].value;
}

void lth_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value) {
  ensure_loaded(path);
  if (!in_range(device, input, slot)) return;
  s_n64.field[device][input][slot] = {kind, value};
  write_file(path);
}

void lth_n64_binds_reset_device(const char *path, int device) {
  ensure_loaded(path);
  if (device < 0 || device > 1) return;
  memcpy(s_n64.field[device], kDefaults[device], sizeof kDefaults[device]);
  write_file(path);
}

void lth_n64_binds_label(int kind, int value, char *out, size_t capacity) {
  if (!out || capacity == 0) return;
  static const char *const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char *const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char *const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  char text[64];
  switch (kind) {
    case kN64Key: {
      // An empty name falls back to the number, so a nameless code 300 shows as "Key 300". The
      // first character is read directly, so the call must return a string, not null.
      const char *name = host_scancode_name(value);
      if (*name) snprintf(text, sizeof text, "%s", name);
      else snprintf(text, sizeof text, "Key %d", value);
      break;
    }
    case kN64Button: snprintf(text, sizeof text, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    // For the pad's first default Z slot, kind 3 with value 4, this gives "LT". The range test
    // guards the six-entry table; value 6 gives just "Axis+".
    case kN64AxisPlus: snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kAxisPlus[value] : "Axis+"); break;
    case kN64AxisMinus: snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kAxisMinus[value] : "Axis-"); break;
    case kN64JoyButton: snprintf(text, sizeof text, "Btn %d", value); break;
    case kN64JoyAxisPlus: snprintf(text, sizeof text, "Axis %d+", value); break;
    case kN64JoyAxisMinus: snprintf(text, sizeof text, "Axis %d-", value); break;
    default: snprintf(text, sizeof text, "—"); break;
  }
  binds_copy(out, capacity, text);
}

void lth_n64_binds_reset_for_testing(void) { s_n64 = N64Binds{}; }
