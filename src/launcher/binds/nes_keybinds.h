// The NES runner's keyboard file (default keybinds.ini): keys of up to 4
// players, the light-gun options, 12 camera keys and two gamepad sections
// the launcher never touches. Created whole when missing; afterwards single
// keys change in place through launcher_ini_kv_write.
#pragma once

constexpr int kNesPlayers = 4;
constexpr int kNesActions = 8;
constexpr int kNesCameraKeys = 12;

void lth_nes_binds_init(const char *path);
int lth_nes_binds_get(const char *path, int player, int action);
void lth_nes_binds_set(const char *path, int player, int action, int code);
void lth_nes_binds_reset(const char *path, int player);
void lth_nes_zapper_get(const char *path, bool *mouse_out, bool *crosshair_out);
void lth_nes_zapper_set(const char *path, bool mouse, bool crosshair);
int lth_nes_camera_bind_get(const char *path, int index);
void lth_nes_camera_bind_set(const char *path, int index, int code);
void lth_nes_camera_bind_reset(const char *path);
void lth_nes_binds_reset_for_testing(void);
