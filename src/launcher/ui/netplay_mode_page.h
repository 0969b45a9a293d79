// The netplay mode page (view 8): LAN / Direct IP or online play, with the
// saved sign-in check; and the display-size choice that heads every netplay
// page.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// A 200-pixel "Your display" combo over the netplay view size when the host
// lists more than one size.
void np_view_size_choice(LauncherModel *m);
// One clickable card; true on the frame it is clicked.
bool np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *body, float width,
                  bool primary);
void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th);
