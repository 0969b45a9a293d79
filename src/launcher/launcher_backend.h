// The launcher's UI loop: runs immediate-mode frames on the launcher window
// until the player chooses an action, and answers with the model's action
// (1 play, 2 quit, 3 rebuild and relaunch).
#pragma once

struct LauncherPlatform;
struct LauncherModel;
struct LauncherTheme;

// When the loop ends while a background job or the toolchain update check
// still runs, the window keeps drawing a modal naming it until it ends.
int launcher_backend_run(LauncherPlatform *platform, LauncherModel *model,
                         const LauncherTheme *theme);

// Tests: called after every presented frame, the closing frames included
// (null removes it).
void launcher_backend_set_frame_hook(void (*hook)(LauncherPlatform *platform, LauncherModel *model));
