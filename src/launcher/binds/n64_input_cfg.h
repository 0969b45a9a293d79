// The N64 runner's input.cfg: "<dev>.<input>.<idx>=<field>" lines for one
// shared keyboard device and one shared gamepad device, rewritten whole.
#pragma once
#include <cstddef>

enum N64FieldKind {
  kN64None = 0, kN64Key, kN64Button, kN64AxisPlus, kN64AxisMinus, kN64JoyButton, kN64JoyAxisPlus, kN64JoyAxisMinus,
};
constexpr int kN64Inputs = 18;

// Loads the file (path null or empty: "input.cfg"); a missing file gives the
// defaults and is not created.
void lth_n64_binds_init(const char *path);
// Outputs start as 0 and -1; devices and slots 0..1, inputs 0..17.
void lth_n64_binds_get(const char *path, int device, int input, int slot, int *kind_out, int *value_out);
void lth_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value);
void lth_n64_binds_reset_device(const char *path, int device);
void lth_n64_binds_label(int kind, int value, char *out, size_t capacity);
void lth_n64_binds_reset_for_testing(void);
