// This title's gamepad bindings in config.ini, launcher side: the two
// [GamepadMap] order lists ("Controls", "ControlsP2"), their labels, and the
// [Controller.<guid>] profiles that remember a layout, a deadzone and a
// name per physical controller. config.ini is read fresh for every question
// and rewritten (through launcher_ini_kv_write) for every change.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherGamepadInfo;

constexpr int kSnesOrderEntries = 12;
constexpr size_t kSnesEntryChars = 48;  // 47 and a terminator
typedef char SnesOrderList[kSnesOrderEntries][kSnesEntryChars];

// List positions: Up Down Left Right Select Start A B X Y L R.
extern const char *const kSnesGamepadDefaultControls[kSnesOrderEntries];
// Configuration-page row (Up Down Left Right A B X Y L R Start Select) to
// list position.
extern const int kSnesUiToGamepadConfig[kSnesOrderEntries];

// player_index 1 reads "ControlsP2", any other value "Controls".
void snes_gamepad_read_config_order(int player_index, SnesOrderList entries);
void snes_gamepad_write_config_order(int player_index, const SnesOrderList entries);
void snes_gamepad_reset_player(int player_index);
// player_index 0 or 1, row 0..11; kind 0 clears, 1 SDL gamepad button,
// 2 SDL gamepad axis (only the triggers, positive direction).
void snes_gamepad_set_button(LauncherModel *m, int player_index, int row, int kind, int index, int sign);
void snes_gamepad_label(const char *token, char out[32]);
// One key of the identifier's [Controller.<guid>] section; true when the
// value is non-empty.
bool snes_profile_get(const char *identifier, const char *key, char *out, size_t capacity);
