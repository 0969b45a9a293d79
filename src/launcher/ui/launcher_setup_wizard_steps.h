// Inside the setup wizard: the two bodies its window chooses between and the
// small drawing helpers they share. Each body returns true when it closed the
// popup in this frame (a job started or setup finished), so the window draws
// nothing more.
#pragma once
#include <imgui.h>

#include <string>

struct LauncherModel;
struct LauncherTheme;

// The bottom button row: every button after the first goes on the same line.
struct SetupButtonRow {
  bool any = false;
  void next();
};

bool draw_setup_toolchain_step(LauncherModel *m, const LauncherTheme &theme, SetupButtonRow &row);
bool draw_setup_media_steps(LauncherModel *m, const LauncherTheme &theme, SetupButtonRow &row);

// The game's title for the texts ("this game" when it has none).
const char *setup_game_title(const LauncherModel *m);
// A vertical gap of h units.
void setup_gap(float h);
// Text wrapped at the window's width in the given colour.
void setup_wrapped(const ImVec4 &colour, const char *text);
// A link that opens an http(s) address with the desktop's opener, showing
// the address while hovered; without such an address the label is plain.
void setup_link(const char *label, const std::string &address);
// The status text (in success) and the error text (in warning), each with
// its gap, when not empty.
void setup_status_lines(const LauncherModel *m, const LauncherTheme &theme);
