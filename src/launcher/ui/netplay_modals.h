// The netplay entry modals: the lobby server address, joining a listed
// lobby with a password, joining a LAN / Direct IP host by address, and the
// ignore and block list. Each opens while its flag is set and clears it when
// it closes; the join results land in the netplay status line.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_network_settings_modal(LauncherModel *m, const LauncherTheme &th, bool *open);
void draw_join_lobby_modal(LauncherModel *m, const LauncherTheme &th);  // m->np.join_password_prompt_open
void draw_join_direct_modal(LauncherModel *m, const LauncherTheme &th, bool *open);
void draw_moderation_modal(LauncherModel *m, const LauncherTheme &th);  // m->np.moderation_list_open

// The steps behind the buttons.
// Saves a non-empty server address (provider, settings file, reconnect); false when empty.
bool netplay_save_server(LauncherModel *m);
// Joins the selected lobby with the typed password; true on success.
bool netplay_join_with_password(LauncherModel *m);
// "Join Direct" is enabled: a host and a port of 1..65535 in digits only.
bool netplay_join_direct_enabled(const char *host, const char *port);
bool netplay_join_direct(LauncherModel *m);
