// Event routing of the launcher's UI loop: each SDL event goes to ImGui,
// or, while the player captures a binding (a button's key or pad input, a
// hotkey or a camera key), straight into the binding operations.
#pragma once
#include <cstdint>

#include "launcher/launcher_input.h"
#include "platform/sdl/imgui_sdl_glue.h"

struct LauncherModel;

// Gamepads of the last poll, refreshed every frame by the UI loop.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;
// A gamepad of the last poll drives this player: the player's source is
// the gamepad and its pad is connected (by instance or GUID; a player with
// neither takes the connected pads in player order, as the game does).
bool launcher_player_pad_connected(const LauncherModel *m, int player);
// Set once a gamepad or joystick button press reached ImGui; until then an
// idle controller cannot move the focus.
extern bool s_pad_nav_armed;
// Counts captures ended by Escape, so a page walking several captures (Auto
// Map) can tell a cancel from a stored binding.
extern unsigned g_capture_escapes;
// SDL gamepad buttons expected for PlayStation binding indices 0..3
// (d-pad up, down, left, right).
extern const int kExpect[4];

// Routes one event. Window coordinates are divided by pixel_ratio first; a
// quit or close request sets *quit_requested.
void launcher_route_event(LauncherModel *m, imgui_glue::Event e, float pixel_ratio, bool *quit_requested);
// The pad-capture poll of a frame: ends a wait for release once the pad is
// at rest, and binds a PlayStation d-pad direction held without an event.
void launcher_pad_capture_poll(LauncherModel *m);
// Whether any binding capture is running.
bool launcher_capture_active(const LauncherModel *m);
