// The host's side of the launcher hand-off: the launcher's settings record
// and host record filled from the host configuration and the title's
// descriptor before the launcher runs, and the settings it hands back
// copied into the host configuration.
#pragma once

struct LauncherSettings;
struct LauncherHostConfig;

// Fills both records (zeroed first) from g_config and g_game. ingame is 1
// for the launcher opened from inside the game, 0 before it. The records
// borrow texts and lists that stay valid until the next call.
void BuildLauncherConfig(LauncherSettings *settings, LauncherHostConfig *host, const char *config_path,
                         int ingame);
// Copies what the launcher returned into g_config (audio always on),
// applies the renderer choice and the mixer volume, writes config_path and
// reloads the key and gamepad maps from it.
void ApplyLauncherSettings(const LauncherSettings *settings, const char *config_path);
