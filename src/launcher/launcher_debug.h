// The launcher's debug script ("DUV_SCRIPT"): scripted views, clicks, keys,
// resizes and screenshots, run one step per frame before the present.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

void launcher_debug_init(void);
bool launcher_debug_active(void);
void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model);
// Captures the current framebuffer (pixel_width x pixel_height) as a PNG.
bool launcher_capture_png(const char *path, int pixel_width, int pixel_height);
