#include "window_shots.h"

#include <stb/stb_image.h>

#include <algorithm>

namespace shots {

bool LoadPng(const std::filesystem::path &path, Png *out) {
  int w = 0, h = 0, n = 0;
  uint8_t *px = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!px) return false;
  out->w = w;
  out->h = h;
  out->rgb.assign(px, px + (size_t)w * h * 3);
  stbi_image_free(px);
  return true;
}

Box Find(const Png &png, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)> &match) {
  x0 = std::max(0, x0), y0 = std::max(0, y0), x1 = std::min(png.w, x1), y1 = std::min(png.h, y1);
  if (x1 <= x0 || y1 <= y0) return Box();
  const int w = x1 - x0, h = y1 - y0;
  // 0: no match, 1: match not yet visited, 2: visited.
  std::vector<uint8_t> mark((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mark[(size_t)y * w + x] = match(png.at(x0 + x, y0 + y)) ? 1 : 0;
  Box best;
  std::vector<int> stack;
  for (int start = 0; start < w * h; ++start) {
    if (mark[start] != 1) continue;
    Box box;
    box.x0 = png.w, box.y0 = png.h;
    mark[start] = 2;
    stack.assign(1, start);
    while (!stack.empty()) {
      int at = stack.back();
      stack.pop_back();
      int x = at % w, y = at / w;
      Rgb p = png.at(x0 + x, y0 + y);
      box.x0 = std::min(box.x0, x0 + x), box.x1 = std::max(box.x1, x0 + x);
      box.y0 = std::min(box.y0, y0 + y), box.y1 = std::max(box.y1, y0 + y);
      box.brightest_blue = std::max(box.brightest_blue, p.b);
      ++box.pixels;
      const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto &n : next) {
        if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h) continue;
        int i = n[1] * w + n[0];
        if (mark[i] != 1) continue;
        mark[i] = 2;
        stack.push_back(i);
      }
    }
    if (box.pixels > best.pixels) best = box;
  }
  return best;
}

Box FindHeaderButton(const Png &png) {
  auto control = [](Rgb p) { return Painted(p, kControl); };
  // The first row (from the top) of the right half that holds a long run of
  // control fill starts the button; the box is taken over the rows below it
  // while the run continues.
  for (int y = 0; y < png.h; ++y) {
    int run = 0, best = 0;
    for (int x = png.w / 2; x < png.w; ++x) {
      run = control(png.at(x, y)) ? run + 1 : 0;
      best = std::max(best, run);
    }
    if (best < 40) continue;
    // The leftmost run of the row is the first button (the row may hold
    // more, such as the dashboard's "Mods").
    int left = png.w / 2, right = png.w;
    for (run = 0; left < png.w; ++left) {
      run = control(png.at(left, y)) ? run + 1 : 0;
      if (run >= 40) break;
    }
    left -= run - 1;
    right = left;
    while (right < png.w && control(png.at(right, y))) ++right;
    int bottom = y;
    while (bottom + 1 < png.h) {
      int hits = 0;
      for (int x = png.w / 2; x < png.w; ++x) hits += control(png.at(x, bottom + 1));
      if (hits < 20) break;
      ++bottom;
    }
    // The top row is cut short by the rounded corners.
    return Find(png, left - 5, y, right + 5, bottom + 1, control);
  }
  return Box();
}

Box FindPlayButton(const Png &png) {
  return Find(png, png.w / 2, png.h * 3 / 4, png.w, png.h,
              [](Rgb p) { return p.b >= 150 && p.b > p.g + 80 && p.r > p.g + 20; });
}

long DifferingPixels(const Png &a, const Png &b, int y0, int y1) {
  if (a.w != b.w || a.h != b.h) return -1;
  long n = 0;
  for (int y = std::max(0, y0); y < std::min(a.h, y1); ++y)
    for (int x = 0; x < a.w; ++x) n += !Near(a.at(x, y), b.at(x, y), 0);
  return n;
}

}  // namespace shots
