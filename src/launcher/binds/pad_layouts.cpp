// Gamepad layouts of the PlayStation, SNES and N64 runners and the wrapper
// families that hand them to the profile store.
#include "launcher/binds/pad_layouts.h"

#include <cstring>
#include <strings.h>

namespace {

// Describes the gamepad inputs of three consoles as constant tables and generates the functions
// that pass them to the profile store. A PadBindSpec ties a table of key names to a table of
// default sources, and the two are matched by index, so an entry must be added, moved or removed
// in both at once. The wrapper macro is expanded once per console and forwards calls with that
// console's spec put in front; no state is kept here. Two SNES helpers translate other token
// spellings and configuration-page rows into the store's terms.
const char *const kPsxKeys[24] = {"up",    "down",  "left",  "right", "triangle", "circle",  "cross",   "square",
                                  "l1",    "l2",    "r1",    "r2",    "l3",       "r3",      "start",   "select",
                                  "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};
// Index 4 pairs "triangle" with "y", 9 pairs "l2" with "lefttrigger" and 16 pairs "ls_up" with
// "lefty-". Stick directions need the sign because two keys share one axis; SDL reports up and
// left as negative.
const char *const kPsxDefaults[24] = {"dpup",   "dpdown", "dpleft", "dpright", "y",      "b",      "a", "x",
                                      "leftshoulder", "lefttrigger", "rightshoulder", "righttrigger",
                                      "leftstick",    "rightstick",  "start",         "back",
                                      "lefty-", "lefty+", "leftx-", "leftx+", "righty-", "righty+", "rightx-", "rightx+"};
// The null entry ends the list; the spec carries no count for it.
const char *const kPsxProbes[] = {"ls_", "rs_", nullptr};

const char *const kSnesKeys[12] = {"up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r"};
// The face names cross over: key 6, "a", gets "b" and key 7, "b", gets "a". SDL names these
// buttons after the Xbox layout, where B sits on the right, as A does on a SNES pad.
const char *const kSnesDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back", "start",
                                       "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};

const char *const kN64Keys[18] = {"a",     "b",      "z",       "start",    "dpad_up",  "dpad_down",
                                  "dpad_left", "dpad_right", "l", "r", "c_up", "c_down",
                                  "c_left", "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// The right stick serves as the four C buttons: key 10, "c_up", gets "righty-" and key 13,
// "c_right", gets "rightx+".
const char *const kN64Defaults[18] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                      "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                      "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};

// Unlike the other two seeds, this one also opens a [controller] section.
const char kPsxSeed[] =
    "; Halbrin input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";
const char kSnesSeed[] =
    "; vornak input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
const char kN64Seed[] =
    "; dravell input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here — they stay in the runners' own input.cfg.\n"
    "\n";

}  // namespace

// The values are positional and must keep the field order of PadBindSpec. The 24 keys fill
// kPadBindMaxKeys exactly, so a further key would lie beyond the store's limit. Width 9 is one
// more than the longest names, such as "triangle" with 8 letters.
const PadBindSpec kPsxPadSpec = {kPsxKeys, kPsxDefaults, 24, 4, 0, 10, 9, kPsxSeed, kPsxProbes};
// The longest name, "select", has 6 letters, so width 0 comes out as the minimum of 11.
const PadBindSpec kSnesPadSpec = {kSnesKeys, kSnesDefaults, 12, 4, 0, 10, 0, kSnesSeed, nullptr};
// The directions start at key 4 because "a", "b", "z" and "start" come first; moving the keys
// means changing this number too.
const PadBindSpec kN64PadSpec = {kN64Keys, kN64Defaults, 18, 4, 4, 15, 0, kN64Seed, nullptr};

// Two spellings may lead to one source: "l1" and "lb" both give "leftshoulder". No token appears
// twice, so the order of the rows does not affect a lookup. The size 19 is repeated in the
// header's declaration and must change with it.
const SnesLegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},        {"dpaddown", "dpdown"},     {"dpadleft", "dpleft"},   {"dpadright", "dpright"},
    {"a", "a"},                {"b", "b"},                 {"x", "x"},               {"y", "y"},
    {"back", "back"},          {"start", "start"},         {"guide", "guide"},       {"l1", "leftshoulder"},
    {"lb", "leftshoulder"},    {"r1", "rightshoulder"},    {"rb", "rightshoulder"},  {"l2", "lefttrigger"},
    {"r2", "righttrigger"},    {"l3", "leftstick"},        {"r3", "rightstick"},
};
// The rows put start and select last, while the store has select at 4 and start at 5. So row 4
// gives key 6, "a", row 10 gives key 5, "start", and row 11 gives key 4, "select".
const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// The signatures must match LTH_PAD_WRAPPERS in the header: a different parameter list would
// define an overload and leave the declared function without a body. layout has to name an object,
// since its address is taken. label_name is a separate argument because the N64 family ends that
// function's name in _source.
#define LTH_PAD_WRAPPER_BODIES(prefix, label_name, layout)                                                          \
  void prefix##_init(const char *path) { lth_pad_binds_init(&layout, path); }                                       \
  void label_name(const char *path, const char *identifier, int key, char *out, int capacity) {                   \
    lth_pad_binds_label(&layout, path, identifier, key, out, capacity);                                             \
  }                                                                                                               \
  void prefix##_set(const char *path, const char *identifier, int key, int kind, int index, int sign) {           \
    lth_pad_binds_set(&layout, path, identifier, key, kind, index, sign);                                           \
  }                                                                                                               \
  void prefix##_reset(const char *path, const char *identifier) { lth_pad_binds_reset(&layout, path, identifier); } \
  void prefix##_remember(const char *path, const char *identifier, const char *name, int deadzone) {              \
    lth_pad_binds_remember(&layout, path, identifier, name, deadzone);                                              \
  }                                                                                                               \
  void prefix##_save_profile(const char *path, const char *identifier, const char *name, bool name_custom,        \
                             int deadzone) {                                                                      \
    lth_pad_binds_save_profile(&layout, path, identifier, name, name_custom, deadzone);                             \
  }                                                                                                               \
  void prefix##_rename(const char *path, const char *identifier, const char *name) {                              \
    lth_pad_binds_rename(&layout, path, identifier, name);                                                          \
  }                                                                                                               \
  void prefix##_delete(const char *path, const char *identifier) { lth_pad_binds_delete(&layout, path, identifier); } \
  int prefix##_known_count(const char *path) { return lth_pad_binds_known_count(&layout, path); }                   \
  bool prefix##_known_at(const char *path, int n, char *identifier_out, size_t identifier_capacity,               \
                         char *name_out, size_t name_capacity) {                                                  \
    return lth_pad_binds_known_at(&layout, path, n, identifier_out, identifier_capacity, name_out, name_capacity);  \
  }                                                                                                               \
  void prefix##_name(const char *path, const char *identifier, char *out, size_t capacity) {                      \
    lth_pad_binds_name(&layout, path, identifier, out, capacity);                                                   \
  }                                                                                                               \
  bool prefix##_name_is_custom(const char *path, const char *identifier) {                                        \
    return lth_pad_binds_name_is_custom(&layout, path, identifier);                                                 \
  }                                                                                                               \
  int prefix##_deadzone(const char *path, const char *identifier) {                                               \
    return lth_pad_binds_deadzone(&layout, path, identifier);                                                       \
  }

// Expanded outside the unnamed namespace, so that these are the functions the header declares.
LTH_PAD_WRAPPER_BODIES(lth_psx_pad_binds, lth_psx_pad_binds_label, kPsxPadSpec)
LTH_PAD_WRAPPER_BODIES(lth_snes_pad_binds, lth_snes_pad_binds_label, kSnesPadSpec)
LTH_PAD_WRAPPER_BODIES(lth_n64_pad_binds, lth_n64_pad_binds_source, kN64PadSpec)

void lth_n64_pad_binds_path(const char *reference, char *out, size_t capacity) {
  // For example, "roms/input.cfg" gives "roms/input.ini".
  lth_pad_binds_sibling_path(reference, "input.ini", out, capacity);
}

const char *lth_snes_pad_binds_legacy_token(const char *token) {
  // The longest token in the table has 9 letters, so the length limit turns away nothing that
  // could match.
  if (!token || !*token || strlen(token) > 23) return nullptr;
  // Case is ignored, so "LB" matches "lb" and gives "leftshoulder". The result points to constant
  // text that the caller must not free.
  for (const SnesLegacyToken &t : kLegacyToken)
    if (strcasecmp(token, t.token) == 0) return t.source;
  return nullptr;
}

// The range is tested before the table is read, so rows -1 and 12 give -1 instead of reading
// outside the 12 entries.
int lth_snes_pad_binds_index_from_ui(int row) { return row >= 0 && row < 12 ? kUiToStore[row] : -1; }
