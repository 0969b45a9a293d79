/*
 * Holds the shared renderer state, turns the configured renderer into an entry of a choice list,
 * and works out vsync, picture placement and window drag areas. The list is built once from SDL's
 * drivers, on demand if RendererChoice or RendererApply finds it empty. RendererChoice maps the
 * configuration to an index and RendererApply writes an index back, so both must pair OutputMethod
 * with the same ids.
 */
#include "host/renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gen/host_contract.h"
#include "host/host_report.h"
#include "host/qir_config.h"

const DesktopGameHost *g_game;
sdl3::Window *g_window;
RendererFuncs g_renderer_funcs;
double g_simulation_hz = 60.098811862;

int g_renderer_count;
char g_renderer_id[kRendererMaxChoices][32];
char g_renderer_label[kRendererMaxChoices][32];
const char *g_renderer_label_ptr[kRendererMaxChoices];

// Width factors 7/6, 1 and 7/8: a picture 256 pixels wide is laid out as 298.67, 256 or 224 units
// wide.
const int kNumerators[3] = {7, 1, 7};
const int kDenominators[3] = {6, 1, 8};

namespace {
// Does not check for a full list, so the caller must. Longer names are cut to 31 characters.
void AddChoice(const char *id, const char *label) {
  snprintf(g_renderer_id[g_renderer_count], 32, "%s", id);
  snprintf(g_renderer_label[g_renderer_count], 32, "%s", label);
  g_renderer_count++;
}

const char *DriverLabel(const char *name) {
  static const struct { const char *driver, *label; } kLabels[] = {
      {"direct3d", "Direct3D 9"}, {"direct3d11", "Direct3D 11"}, {"direct3d12", "Direct3D 12"},
      {"vulkan", "Vulkan"},       {"metal", "Metal"},            {"gpu", "SDL3_GPU"},
      {"software", "Software"},
  };
  for (const auto &l : kLabels)
    if (strcmp(l.driver, name) == 0) return l.label;
  return name;
}
}  // namespace

void RendererEnumerateFrom(const char *const *drivers, int count) {
  // "auto" has to be entry 0, because RendererChoice and RendererApply fall back to that index.
  g_renderer_count = 0;
  AddChoice("auto", "Auto");
  AddChoice("opengl", "OpenGL");
  for (int i = 0; i < count; ++i) {
    // The two fixed entries leave room for ten drivers out of kRendererMaxChoices.
    if (g_renderer_count >= kRendererMaxChoices) break;
    const char *name = drivers[i];
    if (!name || !name[0] || strcmp(name, "opengl") == 0 || strcmp(name, "opengles2") == 0 ||
        strcmp(name, "opengles") == 0)
      continue;
    AddChoice(name, DriverLabel(name));
  }
  // Fills the whole table, so labels from a longer earlier list do not remain.
  for (int k = 0; k < kRendererMaxChoices; ++k)
    g_renderer_label_ptr[k] = k < g_renderer_count ? g_renderer_label[k] : nullptr;
}

void RendererEnumerate(void) {
  if (g_renderer_count > 0) return;
  const char *names[64];
  int n = sdl3::GetNumRenderDrivers();
  if (n > 64) n = 64;
  if (n < 0) n = 0;
  for (int i = 0; i < n; ++i) names[i] = sdl3::GetRenderDriver(i);
  RendererEnumerateFrom(names, n);
}

int RendererChoice(void) {
  if (g_renderer_count == 0) RendererEnumerate();
  // "auto" (which the settings writer stores for an empty choice) names no
  // renderer, so OutputMethod decides, as for an empty one: the README's
  // `OutputMethod = OpenGL` takes effect beside the written `Renderer = auto`.
  const char *want = g_config.Renderer;
  if (!want[0] || strcmp(want, "auto") == 0)
    want = g_config.OutputMethod == 2 ? "opengl" : g_config.OutputMethod == 1 ? "software" : "auto";
  for (int i = 0; i < g_renderer_count; ++i)
    if (strcmp(g_renderer_id[i], want) == 0) return i;
  if (strcmp(want, "auto") != 0)
    fprintf(stderr, "[video] Renderer '%s' is not available in this build; using Auto\n", want);
  return 0;
}

void RendererApply(int index) {
  if (g_renderer_count == 0) RendererEnumerate();
  if (index < 0 || index >= g_renderer_count) index = 0;
  const char *id = g_renderer_id[index];
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "%.31s", id);
  if (strcmp(id, "opengl") == 0) g_config.OutputMethod = 2;
  else if (strcmp(id, "software") == 0) g_config.OutputMethod = 1;
  else g_config.OutputMethod = 0;
  if (strcmp(id, "auto") != 0) {
    // SDL reads this hint when it creates a renderer, so it has to be set before that.
    sdl3::SetHint("SDL_RENDER_DRIVER", id);
    host_report_breadcrumb("renderer request: %s ([Graphics] Renderer)", id);
  }
}

int RendererVsyncMode(void) {
  // A title that reports its own presentation rate turns vsync off whatever the settings say.
  if (g_game && g_game->presentation_hz && g_game->presentation_hz(0.0) > 0) return 0;
  if (g_config.DisableFrameDelay || g_config.VSync == 0) return 0;
  return g_config.VSync == 2 ? -1 : 1;
}

sdl3::Rect RendererLetterbox(int w, int h, int W, int H, int display_aspect, bool ignore_aspect) {
  // At least 1 x 1 even for an empty output; this full-output rectangle is also the answer when
  // the aspect is ignored.
  sdl3::Rect r{0, 0, W > 1 ? W : 1, H > 1 ? H : 1};
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || ignore_aspect) return r;
  int a = display_aspect >= 0 && display_aspect < 3 ? display_aspect : 0;
  double dw = (double)kNumerators[a] * w / kDenominators[a];
  double sx = W / dw, sy = (double)H / h;
  // The smaller scale makes the picture fit both ways. For 256 x 224 at 7/6 in 1920 x 1080, s is
  // 1080 / 224 = 4.82, giving 1440 x 1080 with 240 pixels on each side.
  double s = sx < sy ? sx : sy;
  int rw = (int)std::floor(dw * s + 0.5);
  int rh = (int)std::floor(h * s + 0.5);
  int pad_x = W - rw, pad_y = H - rh;
  // One source pixel in output pixels, rounded up. For 256 x 224 at 7/6 in 900 x 672 the width is
  // 896; the margin of 4 is within snap_x = 4, so the picture is stretched to 900.
  int snap_x = (W + w - 1) / w, snap_y = (H + h - 1) / h;
  if (pad_x > 0 && pad_x <= snap_x) {
    r.x = 0;
    r.w = W;
  } else {
    r.x = pad_x / 2;
    r.w = rw;
  }
  if (pad_y > 0 && pad_y <= snap_y) {
    r.y = 0;
    r.h = H;
  } else {
    r.y = pad_y / 2;
    r.h = rh;
  }
  return r;
}

sdl3::HitTestResult HitTestFor(int x, int y, int ww, int wh, bool fullscreen, bool ctrl) {
  const int b = 20;
  if (fullscreen) return sdl3::kHitTestNormal;
  if (ctrl) return sdl3::kHitTestDraggable;
  // The top and bottom bands are tested first and settle the corners, so the side tests below only
  // see the rows between them.
  if (y < b) {
    if (x < b) return sdl3::kHitTestResizeTopLeft;
    if (x < ww - b) return sdl3::kHitTestResizeTop;
    return sdl3::kHitTestResizeTopRight;
  }
  if (y >= wh - b) {
    if (x < b) return sdl3::kHitTestResizeBottomLeft;
    if (x < ww - b) return sdl3::kHitTestResizeBottom;
    return sdl3::kHitTestResizeBottomRight;
  }
  if (x < b) return sdl3::kHitTestResizeLeft;
  if (x >= ww - b) return sdl3::kHitTestResizeRight;
  return sdl3::kHitTestNormal;
}

sdl3::HitTestResult HitTestCallback(sdl3::Window *window, const sdl3::Point *point, void *) {
  int ww = 0, wh = 0;
  sdl3::GetWindowSize(window, &ww, &wh);
  bool fullscreen = (sdl3::GetWindowFlags(window) & sdl3::kWindowFullscreen) != 0;
  bool ctrl = (sdl3::GetModState() & sdl3::kModCtrl) != 0;
  return HitTestFor(point->x, point->y, ww, wh, fullscreen, ctrl);
}
