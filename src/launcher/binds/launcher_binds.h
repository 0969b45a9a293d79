// The binding facade: the one place of the launcher that knows which
// binding files each console's runner uses. The controller pages and the
// frame loop call it with the model; it picks the console branch from the
// profile id, reads and writes that console's files, and keeps the model's
// label rows in step with what is stored. Players are numbered from 1;
// out-of-range players, rows and indices change nothing.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherGamepadInfo;

constexpr int kLauncherHotkeys = 18;
extern const char *const kHotkeyKey[kLauncherHotkeys];  // [KeyMap] key of each hotkey
extern const char *const kHotkeyDef[kLauncherHotkeys];  // default display text
extern const int kKbIndexSnes[12];  // SNES page row -> keybinds.ini button
extern const int kGbaKbIndex[10];   // GBA page row -> keybinds.ini button

// Loading and rows.
void launcher_binds_load(LauncherModel *m, const char *config_path, const char *keybinds_path);
void launcher_binds_refresh(LauncherModel *m);
void reload_player_display(LauncherModel *m, int player);
// The config.ini path handed to launcher_binds_load ("config.ini" without one).
const char *launcher_binds_config_path(void);

// Edits.
void launcher_binds_set_button(LauncherModel *m, int player, int row, int key_code);
void launcher_binds_set_button_slot(LauncherModel *m, int player, int row, int slot, int key_code);
// kind 0 clears, 1 SDL gamepad button, 2 SDL gamepad axis (direction by sign).
void launcher_binds_set_pad_button(LauncherModel *m, int player, int row, int kind, int index, int sign);
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int value);
void launcher_binds_reset_player(LauncherModel *m, int player);
// keycode and modifiers are SDL's.
void launcher_binds_set_hotkey(LauncherModel *m, int index, int keycode, int modifiers);
void launcher_binds_set_zapper(bool mouse, bool crosshair);
void launcher_binds_set_camera(LauncherModel *m, int index, int key_code);
void launcher_binds_reset_camera(LauncherModel *m);
void launcher_binds_refresh_camera(LauncherModel *m);

// Row text of a Genesis pad binding.
void genesis_pad_label(int kind, int index, int sign, char out[32]);

// SNES controller profiles in config.ini (player 1 or 2).
bool launcher_binds_snes_profile_exists(LauncherModel *m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count);

// PlayStation and N64 controller profiles.
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count);
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
int launcher_binds_psx_known_count(void);
bool launcher_binds_psx_known_at(int n, char *identifier_out, size_t identifier_capacity, char *name_out,
                                 size_t name_capacity);
bool launcher_binds_psx_name_is_custom(const char *identifier);
void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);

// The two store paths as the facade computes them (tests and profile code).
void launcher_binds_psx_store_path(char *out, size_t capacity);
void launcher_binds_n64_store_path(char *out, size_t capacity);
// The keyboard file path of a branch: the keybinds path, else its default.
const char *launcher_binds_console_file(const char *default_name);
