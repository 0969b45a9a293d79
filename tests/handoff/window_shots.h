// Launcher captures read back for the real-window tests: PNG loading, the
// theme colours the launcher paints, and controls located by their pixels
// (the tests find a button in one capture and click it in the next run,
// without knowing the layout).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace shots {

struct Rgb {
  int r, g, b;
};

// The default palette, as 8-bit values the way GL rounds them.
constexpr Rgb kBg = {10, 13, 22};
constexpr Rgb kControl = {27, 35, 53};
// The scanline overlay darkens every third row by 18 %.
constexpr float kScanlineKeep = 0.82f;

struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool LoadPng(const std::filesystem::path &path, Png *out);

inline bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline Rgb Darkened(Rgb c) {
  return {(int)(c.r * kScanlineKeep + 0.5f), (int)(c.g * kScanlineKeep + 0.5f), (int)(c.b * kScanlineKeep + 0.5f)};
}
// A theme colour as painted, on a plain row or on a scanline row.
inline bool Painted(Rgb pixel, Rgb colour, int tolerance = 2) {
  return Near(pixel, colour, tolerance) || Near(pixel, Darkened(colour), tolerance);
}

struct Box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  long pixels = 0;
  int brightest_blue = 0;
  bool empty() const { return x1 < x0; }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
  bool contains(int x, int y, int margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

// The bounding box of the largest 4-connected patch of matching pixels in
// [x0, x1) x [y0, y1); empty when nothing matches.
Box Find(const Png &png, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)> &match);

// The header button nearest the top of the right half: the control-coloured
// fill of the first row of buttons (the dashboard's "Settings", the other
// pages' "< Back").
Box FindHeaderButton(const Png &png);

// PLAY: the bright purple body of the call-to-action in the lower right
// quarter (accent at the top fading to accent_deep).
Box FindPlayButton(const Png &png);

// Pixels that differ between two captures of one size in rows [y0, y1);
// -1 when the sizes differ.
long DifferingPixels(const Png &a, const Png &b, int y0, int y1);

}  // namespace shots
