// What the controller page's files share: the page's state kept between
// frames (Auto Map, the "Input Profile Saved!" timers, the rename dialogs)
// and small predicates over the model and the polled gamepads.
#pragma once
#include <cstdint>

#include "launcher/launcher_input.h"

struct LauncherModel;
struct LauncherTheme;

struct ControllerPageState {
  int auto_map_player = -1;  // -1: Auto Map idle
  int auto_map_pos = -1;
  double pad_saved_until = 0;  // ImGui time; "Input Profile Saved!" until then
  double key_saved_until = 0;
};
extern ControllerPageState g_ctrl_page;

constexpr double kProfileSavedSeconds = 2.5;

bool ctrl_profile_is(const LauncherModel *m, const char *id);
int ctrl_player(const LauncherModel *m);
// Source Gamepad with a non-empty GUID.
bool ctrl_gamepad_player(const LauncherModel *m, int player);
// The connected gamepad of a player: by instance when set, else by GUID.
const LauncherGamepadInfo *ctrl_player_pad(const LauncherModel *m, int player);
// "Input Profile Saved!" in accent_alt while the timer runs.
void ctrl_saved_note(double until, const LauncherTheme &theme);
// Right-aligns a button of width w on the current line when there is room,
// else moves to the next line.
void ctrl_same_line_right(float w);

// The binding section (generic table with Auto Map, or the PlayStation
// tables) of the controller page.
void draw_controller_bindings(LauncherModel *m, const LauncherTheme &theme, int player);
// The assist shortcut table of the controller page (cfg_assist_binds).
void draw_controller_assist_binds(LauncherModel *m, const LauncherTheme &theme);
