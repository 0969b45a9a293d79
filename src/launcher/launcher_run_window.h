// The launcher's one entry for the desktop host: hand a netplay launch
// record over, or open the launcher window, run the UI until the player
// chooses, and carry the chosen settings and ROM path back. Beside it the
// relaunch-executable query and the choice whether closing the launcher
// also shuts SDL down.
#pragma once
#include <cstddef>

struct LauncherSettings;
struct LauncherHostConfig;

enum LauncherRunResult {
  kLauncherRunPlay = 0,      // start or resume the game with the ROM path in rom_out
  kLauncherRunQuit = 1,
  kLauncherRunNoWindow = 2,  // no window could be opened, or the picker self-test ran
  kLauncherRunRelaunch = 3,  // a new executable was built: relaunch with the ROM path
};

extern "C" {
// title null: "Launcher". host may be null. `unused` is not read.
int recomp_launcher_run_window(const char *title, LauncherSettings *settings, const LauncherHostConfig *host,
                               const char *unused, const char *rom_path, char *rom_out, size_t rom_out_size);
// 1 keeps SDL initialised when the launcher closes (the in-game launcher).
void recomp_launcher_set_preserve_sdl(int preserve);
// The executable the last rebuild produced: 1 with it copied; 0 (buffer
// untouched) for a null buffer, size 0, no recorded executable or one that
// does not fit.
int recomp_launcher_relaunch_exe(char *buffer, size_t size);
}
