// The launcher window's sizing rules as pure functions: the forced usable
// area and scale read from the environment's texts, the creation size that
// fits a logical layout into the usable area, the final size and placement
// after the borders are known, and the logical size and pixel ratio of a
// window. launcher_platform.cpp applies them to the real window.
#pragma once
#include "platform/sdl/sdl3.h"

// "%dx%d" with both parts above 0 (the whole text); false for anything else.
bool launcher_parse_forced_bounds(const char *text, int *width, int *height);
// A number v with 1 < v <= 4 (the whole text); false for anything else.
bool launcher_parse_forced_scale(const char *text, float *scale);

// The size to create a window for a w x h logical layout: shrunk uniformly
// to the usable area less a 64-unit margin, but not below 820 x 600 where
// the area has room for that. usable null: w x h.
void launcher_creation_size(int w, int h, const sdl3::Rect *usable, int *out_w, int *out_h);

// What to do with the window once it exists, for the requested logical size
// w x h at pixel ratio f. `usable` null: no usable area is known.
struct LauncherPlacement {
  bool resize;    // set the size width x height
  int width, height;
  bool center;    // centre on the window's display (no usable area)
  bool position;  // move to x, y
  int x, y;
  bool maximize;
};
LauncherPlacement launcher_final_placement(int w, int h, float pixel_ratio, const sdl3::Rect *usable,
                                           int border_top, int border_left, int border_bottom,
                                           int border_right);

// Logical size and pixel ratio of a window from its size in window units and
// in pixels and the display's scale (forced_scale > 0 overrides it).
struct LauncherMetrics {
  int logical_width, logical_height;
  float scale, pixel_ratio;
};
LauncherMetrics launcher_window_metrics(int window_width, int window_height, int pixel_width, int pixel_height,
                                        float display_scale, float forced_scale);
