// The colours launcher_smoke draws, shared with the tests that read its
// captures: a top bar, one body colour per view, and a frame-number square.
#pragma once
#include <cstdint>

struct SmokeRgb {
  uint8_t r, g, b;
};

constexpr SmokeRgb kSmokeTopBar = {200, 40, 90};
constexpr int kSmokeTopBarHeight = 24;  // pixels
constexpr int kSmokeFrameSquare = 8;    // pixels, bottom-left; red = frame number & 255
constexpr SmokeRgb kSmokeViewColours[10] = {
    {10, 80, 30},  {30, 120, 200}, {120, 90, 20}, {60, 60, 140}, {90, 20, 120},
    {20, 140, 140}, {150, 150, 40}, {40, 40, 40},  {100, 30, 30}, {30, 100, 60},
};
