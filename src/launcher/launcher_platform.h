// The launcher's window: one resizable window with an OpenGL 3.3 core
// context, and the three coordinate systems the UI works in (window
// coordinates, logical UI units, framebuffer pixels).
#pragma once
#include "platform/sdl/sdl3.h"

struct LauncherPlatform {
  sdl3::Window *window;       // null when closed
  sdl3::GLContext gl_context; // null when closed
  int logical_width, logical_height;  // window size in logical UI units
  int pixel_width, pixel_height;      // drawable size in framebuffer pixels
  float scale;        // UI scale: the display's content scale or the forced one
  float pixel_ratio;  // window coordinates per logical unit
  bool quit_requested;  // set by the UI loop on a quit or close request
};

// Zeroes *p, initialises SDL's video and creates the window and context.
bool launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width,
                            int logical_height);
// Re-reads sizes and scale (after opening, after each event batch, on resize).
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_present(LauncherPlatform *p);
// Destroys the context and window; shuts SDL down when the quit flag is set.
// Null-safe and safe to call twice.
void launcher_platform_close(LauncherPlatform *p);
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
void launcher_platform_set_quit_sdl(int quit_sdl);
