// The launcher's confirmation modals: each is drawn while its request flag
// in the model is set, its buttons call the model's accept or cancel
// operation, and it closes itself on the frame its flag is found cleared.
// Also the host popup of the built-in file picker.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_bios_switch_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_bios_play_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_pgo_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_fmv_timing_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_builtin_picker_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_skip_launcher_modal(LauncherModel *m, const LauncherTheme &theme);
void draw_restore_defaults_modal(LauncherModel *m, const LauncherTheme &theme);
