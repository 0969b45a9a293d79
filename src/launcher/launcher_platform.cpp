// The launcher's window: SDL start-up, an OpenGL 3.3 core window sized from
// the logical layout and the usable display area, the metrics the UI works
// in, present, icon and close. The sizing rules themselves are pure
// functions in launcher_platform_sizing.cpp.
#include "launcher/launcher_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/gl_functions.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_platform_sizing.h"
#include "launcher/launcher_texture.h"

namespace {

// Opening runs in a fixed order: SDL start-up, window and context creation, a metrics read, then
// placement, which needs the pixel ratio from that read. Environment variables can replace the
// usable area and the UI scale or hide the window. The caller's LauncherPlatform holds the
// handles, and null ones make the other calls skip their window work. The one state shared between
// calls is this flag, which decides whether a close or a failed window creation also shuts SDL
// down, so it must be set before either.
int g_quit_sdl = 1;

void quit_sdl_if_asked() {
  if (g_quit_sdl) sdl3::Quit();
}

// The forced area starts at the origin: "1280x720" gives {0, 0, 1280, 720}. On unset or malformed
// text *r is left untouched.
bool forced_usable_bounds(sdl3::Rect *r) {
  int w = 0, h = 0;
  if (!launcher_parse_forced_bounds(getenv("DUV_FORCE_USABLE_BOUNDS"), &w, &h)) return false;
  *r = {0, 0, w, h};
  return true;
}

// The forced bounds, else the usable bounds of `display`.
bool usable_area(sdl3::DisplayID display, sdl3::Rect *r) {
  return forced_usable_bounds(r) || sdl3::GetDisplayUsableBounds(display, r);
}

bool start_sdl() {
  // SDL requires this before Init when the program supplies its own main. The hint also comes
  // before Init, so that it is in place when the gamepad subsystem starts.
  sdl3::SetMainReady();
  sdl3::SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!sdl3::Init(sdl3::kInitVideo | sdl3::kInitGamepad | sdl3::kInitSensor)) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdl3::GetError());
    return false;
  }
  int v = sdl3::LinkedVersion();
  // The version packs three decimal fields: 1002003 prints as 1.2.3.
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, v / 1000 % 1000, v % 1000, sdl3::GetRevision());
  return true;
}

uint64_t window_flags() {
  uint64_t flags = sdl3::kWindowOpenGL | sdl3::kWindowResizable | sdl3::kWindowHighPixelDensity;
  // Both variables must be present, whatever their values; even an empty one counts.
  if (getenv("DUV_SCRIPT") && getenv("DUV_TEST_HIDDEN")) flags |= sdl3::kWindowHidden;
  return flags;
}

bool create_window_and_context(LauncherPlatform *p, const char *title, int w, int h) {
  // SDL reads the GL attributes when it creates the window, so they have to be set first.
  sdl3::GL_SetCoreProfile(3, 3);
  sdl3::GL_SetDepthSize(0);
  sdl3::Rect area;
  int cw = w, ch = h;
  // No window exists yet to ask about its display, so the primary one supplies the area. If no
  // area is known, the requested size is used unchanged.
  launcher_creation_size(w, h, usable_area(sdl3::GetPrimaryDisplay(), &area) ? &area : nullptr, &cw, &ch);
  p->window = sdl3::CreateWindow(title ? title : "Launcher", cw, ch, window_flags());
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdl3::GetError());
    quit_sdl_if_asked();
    return false;
  }
  p->gl_context = sdl3::GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", sdl3::GetError());
    sdl3::DestroyWindow(p->window);
    // Cleared so that a later launcher_platform_close does not destroy the window a second time.
    p->window = nullptr;
    quit_sdl_if_asked();
    return false;
  }
  // The context has to be current before the swap interval is set and the GL functions are loaded.
  // Interval 1 ties presents to the display's refresh.
  sdl3::GL_MakeCurrent(p->window, p->gl_context);
  sdl3::GL_SetSwapInterval(1);
  GlLoadFunctions();
  return true;
}

// Aims the window at the requested logical size now that its pixel ratio and
// borders are known.
void place_window(LauncherPlatform *p, int w, int h) {
  if (w <= 0 || h <= 0) return;
  sdl3::Rect area;
  bool have_area = usable_area(sdl3::GetDisplayForWindow(p->window), &area);
  int top = 0, left = 0, bottom = 0, right = 0;
  // Borders that cannot be read count as zero, so placement then works with the bare client size.
  if (have_area && !sdl3::GetWindowBordersSize(p->window, &top, &left, &bottom, &right))
    top = left = bottom = right = 0;
  LauncherPlacement pl =
      launcher_final_placement(w, h, p->pixel_ratio, have_area ? &area : nullptr, top, left, bottom, right);
  if (pl.resize) sdl3::SetWindowSize(p->window, pl.width, pl.height);
  if (pl.center) sdl3::SetWindowPosition(p->window, sdl3::kWindowPosCentered, sdl3::kWindowPosCentered);
  if (pl.position) sdl3::SetWindowPosition(p->window, pl.x, pl.y);
  if (pl.maximize) sdl3::MaximizeWindow(p->window);
  // The metrics were read at the creation size, so they are stale after a resize.
  if (pl.resize) launcher_platform_refresh_metrics(p);
}

}  // namespace

bool launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width, int logical_height) {
  if (!p) return false;
  // This wipes any handles already in *p, so an open platform must be closed before it is opened
  // again.
  memset(p, 0, sizeof(*p));
  launcher_boot_timing_mark("lth:platform_open:begin");
  if (!start_sdl()) return false;
  if (!create_window_and_context(p, title, logical_width, logical_height)) return false;
  // Must run before place_window: after the memset pixel_ratio is 0, which the placement rules
  // would treat as 1.
  launcher_platform_refresh_metrics(p);
  place_window(p, logical_width, logical_height);
  launcher_boot_timing_mark("lth:platform_open:window+gl_ready");
  return true;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  int ww = 0, wh = 0;
  sdl3::GetWindowSize(p->window, &ww, &wh);
  sdl3::GetWindowSizeInPixels(p->window, &p->pixel_width, &p->pixel_height);
  float forced = 0.0f;
  // Zero tells launcher_window_metrics that no scale is forced, so the display's own scale
  // applies.
  if (!launcher_parse_forced_scale(getenv("DUV_FORCE_SCALE"), &forced)) forced = 0.0f;
  float display_scale = sdl3::GetDisplayContentScale(sdl3::GetDisplayForWindow(p->window));
  LauncherMetrics m = launcher_window_metrics(ww, wh, p->pixel_width, p->pixel_height, display_scale, forced);
  p->logical_width = m.logical_width;
  p->logical_height = m.logical_height;
  p->scale = m.scale;
  p->pixel_ratio = m.pixel_ratio;
}

void launcher_platform_present(LauncherPlatform *p) {
  if (!p || !p->window) return;
  sdl3::GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p) {
  if (p) {
    // The context goes before the window it was created for. A null p skips both, yet the SDL
    // shutdown below still follows the flag.
    if (p->gl_context) sdl3::GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
    if (p->window) sdl3::DestroyWindow(p->window);
    p->window = nullptr;
  }
  quit_sdl_if_asked();
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path) {
  if (!p || !p->window || !image_path || !*image_path) return;
  int w = 0, h = 0;
  // The pixels belong to this function until launcher_image_free. An image that fails to load
  // leaves the icon as it was.
  uint8_t *pixels = launcher_image_load_rgba(image_path, &w, &h);
  if (!pixels) return;
  sdl3::SetWindowIcon(p->window, pixels, w, h);
  launcher_image_free(pixels);
}

void launcher_platform_set_quit_sdl(int quit_sdl) { g_quit_sdl = quit_sdl; }
