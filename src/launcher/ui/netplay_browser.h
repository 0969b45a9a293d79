// The lobby browser (view 3): lobbies, players online and the server chat
// area; its footer actions (Host Lobby, Network Settings, Refresh, Join
// Direct or Automatch); the header's player-name button; and the page
// router's lobby following.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Cleared on every switch into or out of the lobby room; the room's pages
// re-read their settings while it is clear.
extern bool g_lobby_settings_synced;
// Open flags of the "Network Settings" and "Join Direct" dialogs.
extern bool g_np_network_settings_open;
extern bool g_np_join_direct_open;

void draw_netplay(LauncherModel *m, const LauncherTheme &th);

// Switches to the lobby room while the provider reports a room, and back
// to the browser when the room is gone.
void np_follow_lobby(LauncherModel *m);

// The 170 x 34 button with the player's netplay name (or "Set player
// name") at the window position; a click opens the name editor.
void draw_netplay_name_button(LauncherModel *m, float x, float y);

// The footer's lobby browser actions on the row at row_top, from the
// left edge to the right edge (window coordinates).
void draw_netplay_footer_actions(LauncherModel *m, const LauncherTheme &th, float left, float right, float row_top);
// The footer's Host Lobby action: disc check, name, then the host dialog.
void np_footer_host_lobby(LauncherModel *m);
// What follows a lobby's name: the linked-consoles and locked marks.
const char *np_lobby_tag(int kind, bool locked);
// "⚡ Automatch", or "⚡ Queued m:ss" while queued.
void np_automatch_label(const LauncherModel *m, char *out, int size);

// The host's automatic match settings: the input delay for the highest
// ping among the other players (negative: none), and the prediction
// window for a delay.
int np_auto_input_delay(int ping_ms, bool rollback);
int np_auto_prediction_window(int delay);
