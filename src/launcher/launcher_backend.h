// The launcher's UI loop: runs immediate-mode frames on the launcher window
// until the player chooses an action, and answers with the model's action
// (1 play, 2 quit, 3 rebuild and relaunch).
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;

int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model,
                         const LauncherTheme *theme);
