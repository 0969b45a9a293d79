// The Genesis runner's [input.p1]..[input.p4] sections of its settings file
// (default settings.ini): a key and a pad entry per controller button. One
// player's section is rewritten at a time; every other line stays.
#pragma once

constexpr int kGenPlayers = 4;
constexpr int kGenButtons = 12;

void lth_genesis_binds_init(const char *path);
int lth_genesis_binds_get_key(const char *path, int player, int button);
// kind 0 none, 1 SDL gamepad button, 2 SDL gamepad axis (sign -1 or +1).
void lth_genesis_binds_get_pad(const char *path, int player, int button, int *kind_out, int *index_out,
                               int *sign_out);
void lth_genesis_binds_set_key(const char *path, int player, int button, int code);
void lth_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int sign);
void lth_genesis_binds_reset(const char *path, int player);
void lth_genesis_binds_reset_for_testing(void);
