// The launcher's look: seventeen colours and a handful of metrics, with one
// palette per console family so each console's launcher keeps its own
// accent while the layout stays the same. Every launcher page and the
// in-game runtime menu's ImGui renderer draw with one LauncherTheme.
#pragma once
#include <imgui.h>

struct LauncherTheme {
  // Colours 0..16 (RGBA, 0..1); pages name them or use their number.
  ImVec4 bg;              // 0  window background, the frame's clear colour
  ImVec4 bg_glow;         // 1  background glow band
  ImVec4 panel;           // 2  child windows, popups, scrollbar track
  ImVec4 card;            // 3  raised notice blocks
  ImVec4 control;         // 4  frames and buttons
  ImVec4 control_hover;   // 5  hovered frames and buttons, headers
  ImVec4 border;          // 6  borders, separators, scrollbar grab
  ImVec4 accent;          // 7  the console's accent
  ImVec4 accent_deep;     // 8  bottom of call-to-action buttons
  ImVec4 on_accent;       // 9  text on the accent
  ImVec4 accent_alt;      // 10 eyebrows, links, dividers, footer line
  ImVec4 text;            // 11 body text
  ImVec4 text_muted;      // 12 secondary text
  ImVec4 success;         // 13 passed checks
  ImVec4 warning;         // 14 warnings and failures
  ImVec4 info;            // 15 navigation cursor and focus rings
  ImVec4 scanline_color;  // 16 scanline overlay
  float space_xs;
  float space_sm;
  float space_md;
  float space_lg;
  float radius_sm;
  float radius_lg;
  float row_height;  // rows of the in-game settings menu
  float font_size;   // base font size in logical pixels
  float focus_width;
  int scanlines;  // draw the scanline overlay
};

constexpr int kLauncherThemeColourCount = 17;

// Console families that have a palette of their own, picked from a console
// id by its first characters (letters compared without case): ps, gba, gbc,
// any other gb, ge, nds, n64, nes; anything else, empty or null: default.
enum LauncherConsoleFamily {
  kConsoleDefault, kConsolePsx, kConsoleGba, kConsoleGbc, kConsoleGb,
  kConsoleGenesis, kConsoleNds, kConsoleN64, kConsoleNes,
  kConsoleFamilyCount
};
LauncherConsoleFamily launcher_console_family(const char *console_id);

// Fills every field from the palette the console id picks (letters compared
// without case, only the first characters decide: ps, gba, gbc, other gb,
// ge, nds, n64, nes; anything else, empty or null: the default palette).
// Returns theme.
LauncherTheme *launcher_theme_by_name(LauncherTheme *theme, const char *console_id);

// Colour number 0..16 of a theme; null for any other number.
const ImVec4 *launcher_theme_colour(const LauncherTheme *theme, int index);
