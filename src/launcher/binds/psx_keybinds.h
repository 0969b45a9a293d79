// The PlayStation runner's keyboard file (default keybinds.ini): a primary
// and an alternate key for each of 24 DualShock inputs of up to 5 players.
// Rewritten whole after every change.
#pragma once

constexpr int kPsxKbPlayers = 5;
constexpr int kPsxKbActions = 24;

// Loads the file (path null or empty: "keybinds.ini"); a missing file or one
// that names none of the face, shoulder or stick actions is rewritten with
// the defaults. A file that exists but cannot be read is left alone.
void lth_psx_binds_init(const char *path);
int lth_psx_binds_get(const char *path, int player, int action);
// Slot 1 the alternate, any other slot the primary.
int lth_psx_binds_get_slot(const char *path, int player, int action, int slot);
void lth_psx_binds_set(const char *path, int player, int action, int code);
void lth_psx_binds_set_slot(const char *path, int player, int action, int slot, int code);
void lth_psx_binds_save(const char *path);
void lth_psx_binds_reset(const char *path, int player);
// Key code of a key name, with the PlayStation file's extra names ("lalt",
// "ralt", "Mouse1".."Mouse5", "lmb", "mmb", "rmb").
int psx_kb_name_to_scancode(const char *name);
void lth_psx_binds_reset_for_testing(void);
