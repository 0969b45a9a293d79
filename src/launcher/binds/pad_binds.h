// The gamepad profile store: for one console's runner, how the console's
// inputs map to SDL gamepad controls, as one shared [mapping] and as a
// remembered [mapping.<guid>] profile per physical controller, kept in an
// input.ini beside the runner's other binding file. Console-neutral: each
// console describes its inputs with a constant PadBindSpec (pad_layouts.h).
#pragma once
#include <cstddef>

#define LTH_PAD_MAX_STORES 4
constexpr int kPadBindMaxKeys = 24;
constexpr int kPadBindMaxProfiles = 16;
constexpr size_t kPadBindSourceChars = 48;  // 47 and a terminator

struct PadBindSpec {
  const char *const *keys;      // lower-case input names as written in the file
  const char *const *defaults;  // one source per key; an entry may be null
  int key_count;                // at most 24 are used
  int dpad_count, dpad_first;   // the four cardinal-direction keys
  int default_deadzone;         // percent
  int column_width;             // <= 0: longest key name, at least 11
  const char *seed_comment;     // top of a new file
  const char *const *probe_prefixes;  // null-terminated; null for none
};

struct PadBindProfile {
  char identifier[40];  // SDL joystick GUID text; matched exactly
  char name[64];
  bool name_custom;
  int deadzone;  // percent 0..100
  char source[kPadBindMaxKeys][kPadBindSourceChars];
  bool used;
};

struct PadBindStore {
  const PadBindSpec *layout;
  char shared[kPadBindMaxKeys][kPadBindSourceChars];
  PadBindProfile profiles[kPadBindMaxProfiles];
  bool loaded;
  char path[1024];
};

// Every operation first makes sure the layout's store is loaded from path
// (null: "input.ini"). Identifiers and names that an operation needs and
// that are empty make it do nothing.
void lth_pad_binds_init(const PadBindSpec *layout, const char *path);
void lth_pad_binds_label(const PadBindSpec *layout, const char *path, const char *identifier, int key, char *out,
                         int capacity);
// kind 1 SDL gamepad button, 2 SDL gamepad axis (direction by sign), other
// kinds clear the source.
void lth_pad_binds_set(const PadBindSpec *layout, const char *path, const char *identifier, int key, int kind,
                       int index, int sign);
void lth_pad_binds_reset(const PadBindSpec *layout, const char *path, const char *identifier);
void lth_pad_binds_remember(const PadBindSpec *layout, const char *path, const char *identifier, const char *name,
                            int deadzone);
void lth_pad_binds_save_profile(const PadBindSpec *layout, const char *path, const char *identifier, const char *name,
                                bool name_custom, int deadzone);
void lth_pad_binds_rename(const PadBindSpec *layout, const char *path, const char *identifier, const char *name);
void lth_pad_binds_delete(const PadBindSpec *layout, const char *path, const char *identifier);
int lth_pad_binds_known_count(const PadBindSpec *layout, const char *path);
bool lth_pad_binds_known_at(const PadBindSpec *layout, const char *path, int n, char *identifier_out,
                            size_t identifier_capacity, char *name_out, size_t name_capacity);
void lth_pad_binds_name(const PadBindSpec *layout, const char *path, const char *identifier, char *out,
                        size_t capacity);
bool lth_pad_binds_name_is_custom(const PadBindSpec *layout, const char *path, const char *identifier);
int lth_pad_binds_deadzone(const PadBindSpec *layout, const char *path, const char *identifier);
// Directory part of reference (through its last '/' or '\') + file_name.
void lth_pad_binds_sibling_path(const char *reference, const char *file_name, char *out, size_t capacity);
// Unbinds every store from its layout (tests).
void lth_pad_binds_reset_for_testing(void);
