// The Game Boy runner's keyboard preferences (default runtime_prefs.ini):
// two keys per action for one player as flat "keyboard.<action>.<slot>"
// lines. Only those 16 lines are rewritten; every other line stays.
#pragma once

constexpr int kGbActions = 8;

// Defaults, then the file when a path is given, then keys bound twice are
// resolved; nothing is written.
void lth_gb_binds_init(const char *path);
int lth_gb_binds_get_slot(const char *path, int action, int slot);
int lth_gb_binds_get(const char *path, int action);
// Codes of 512 or more are refused; a non-zero code leaves every other slot.
void lth_gb_binds_set_slot(const char *path, int action, int slot, int code);
void lth_gb_binds_set(const char *path, int action, int code);
void lth_gb_binds_reset(const char *path);
void lth_gb_binds_reset_for_testing(void);
