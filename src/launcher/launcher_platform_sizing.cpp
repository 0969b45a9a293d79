// Sizing rules of the launcher window (see launcher_platform_sizing.h).
// Scaling runs in double so exact ratios such as 656 / 880 give whole
// sizes (820 x 656 for 1100 x 880 on a 1280 x 720 area).
#include "launcher/launcher_platform_sizing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Sizing happens in two passes: a creation size chosen before the window exists, then a final
// placement once its pixel ratio and borders are known. The first shrinks by one common factor,
// while the second clamps each side separately and asks for maximizing. The metrics function
// supplies the pixel ratio that links the passes. Nothing here calls SDL or keeps state, so
// results depend only on the arguments.
constexpr int kCreationMargin = 64;  // units kept free around a new window
constexpr int kMinShrunkWidth = 820, kMinShrunkHeight = 600;

// Raises a side to its floor only where the space allows: scaled 670 with 960 available and floor
// 820 gives 820, but scaled 536 with 536 available and floor 600 stays 536. Since each side is
// decided alone, the aspect ratio can change.
int shrunk_dimension(int scaled, int available, int requested, int floor) {
  if (scaled <= floor - 1 && available > floor - 1) return floor;
  int v = std::min(scaled, available);
  return v > 0 ? v : requested;
}

}  // namespace

bool launcher_parse_forced_bounds(const char *text, int *width, int *height) {
  if (!text) return false;
  int w = 0, h = 0, used = 0;
  // %n stores how far the scan got and is not counted in the result, so 2 still means both numbers
  // were read. The text[used] test then rejects trailing text such as "1280x720px".
  if (sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used] != '\0' || w <= 0 || h <= 0) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

bool launcher_parse_forced_scale(const char *text, float *scale) {
  if (!text || !*text) return false;
  char *end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  // The negated range test also rejects NaN, and errno catches overflow. "1.5" passes, while "1"
  // does not.
  if (end == text || *end != '\0' || errno != 0 || !(v > 1.0 && v <= 4.0)) return false;
  if (scale) *scale = (float)v;
  return true;
}

void launcher_creation_size(int w, int h, const sdl3::Rect *usable, int *out_w, int *out_h) {
  int cw = w, ch = h;
  if (w > 0 && h > 0 && usable) {
    int aw = usable->w - kCreationMargin, ah = usable->h - kCreationMargin;
    if (aw > 0 && ah > 0 && (w > aw || h > ah)) {
      // The smaller ratio makes both sides fit.
      double s = std::min((double)aw / w, (double)ah / h);
      if (s > 0.0 && s < 1.0) {
        int sw = (int)(w * s), sh = (int)(h * s);
        cw = shrunk_dimension(sw, aw, w, kMinShrunkWidth);
        ch = shrunk_dimension(sh, ah, h, kMinShrunkHeight);
      }
    }
  }
  if (out_w) *out_w = cw;
  if (out_h) *out_h = ch;
}

LauncherPlacement launcher_final_placement(int w, int h, float pixel_ratio, const sdl3::Rect *usable,
                                           int border_top, int border_left, int border_bottom,
                                           int border_right) {
  LauncherPlacement p{};
  if (w <= 0 || h <= 0) return p;
  float f = pixel_ratio > 0.0f ? pixel_ratio : 1.0f;
  int tw = (int)(w * f), th = (int)(h * f);
  if (!usable) {
    // Without a known area the window is resized and centred only if the ratio is not 1; otherwise
    // it stays as created.
    if (f != 1.0f) p = {true, tw, th, true, false, 0, 0, false};
    return p;
  }
  // 16 logical units on each side, in window units: ratio 1.5 gives 2 * 24 = 48.
  int margin = 2 * (int)(16 * f);
  int aw = usable->w - border_left - border_right - margin;
  int ah = usable->h - border_top - border_bottom - margin;
  if (aw > 0 && ah > 0 && (tw > aw || th > ah)) {
    tw = std::min(tw, aw);
    th = std::min(th, ah);
    p.maximize = true;
  }
  // Set even when the target fits, because the creation size ignored the pixel ratio.
  p.resize = true;
  p.width = tw;
  p.height = th;
  p.position = true;
  // Centres the whole frame: a 1100-wide window with 4-unit borders in a 1280-wide area at 0 gets
  // x = 4 + (1280 - 1108) / 2 = 90. The max keeps an oversized frame from starting left of the
  // area.
  p.x = std::max(usable->x + border_left + (usable->w - (tw + border_left + border_right)) / 2,
                 usable->x + border_left);
  p.y = std::max(usable->y + border_top + (usable->h - (th + border_top + border_bottom)) / 2,
                 usable->y + border_top);
  return p;
}

LauncherMetrics launcher_window_metrics(int window_width, int window_height, int pixel_width, int pixel_height,
                                        float display_scale, float forced_scale) {
  LauncherMetrics m{window_width, window_height, display_scale > 0.0f ? display_scale : 1.0f, 1.0f};
  if (forced_scale > 0.0f) m.scale = forced_scale;
  // A platform that measures windows in pixels: the layout is the pixel
  // size over the scale, and window units per logical unit follow.
  if (m.scale > 1.0f && window_width > 0 && window_width == pixel_width) {
    m.logical_width = (int)(pixel_width / m.scale);
    m.logical_height = (int)(pixel_height / m.scale);
    // A 1650-wide window at scale 1.5 has a logical width of 1100 and so a ratio of 1.5.
    if (m.logical_width > 0) m.pixel_ratio = (float)window_width / (float)m.logical_width;
  }
  return m;
}
