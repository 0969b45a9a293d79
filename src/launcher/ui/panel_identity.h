// The "identity" panel: the console nickname other players see online.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The host offers the panel (its identity-offered flag).
bool avail_identity(const LauncherModel *m);
void panel_identity_draw(LauncherModel *m, const LauncherTheme *theme);
