// The "Host Lobby" dialog: lobby name, lobby type, seats, spectators, the
// address and UDP port to advertise and an optional password; Create Lobby
// checks the port (a free one near it online, exactly it on LAN) before the
// provider is asked to create the room.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

constexpr size_t kHostPasswordSize = 64;
constexpr size_t kHostErrorSize = 160;

// Clears the password and opens the dialog.
void np_host_dialog_open(LauncherModel *m);
char *np_host_password();
const char *np_host_error();

// A port text of 1..65535 in digits alone.
bool np_host_port_text_ok(const char *port);
// Create Lobby is enabled: port text, advertised address and disc check.
bool np_host_create_enabled(const LauncherModel *m);
// The create flow; true when the room was created (the dialog closes).
bool np_host_create(LauncherModel *m);

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &th);
