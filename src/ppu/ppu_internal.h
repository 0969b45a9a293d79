// Internal interfaces shared by the PPU's source files (and its tests).
#pragma once
#include <cstdint>

#include "ppu/ppu.h"

// Line driver bookkeeping for the write log: line `line` of frame `frame`
// is being drawn.
void ppu_wlog_set_line(int32_t frame, int line);
int32_t ppu_wlog_current_frame(void);
// Tests: read the frame number from `frame` instead of the frame runner.
void ppu_wlog_set_frame_override(const int32_t *frame);
// Tests: empty the write log and disarm the raster recorder.
void ppu_wlog_clear_for_tests(void);

// Tests: switch the line driver's shortcuts (the sprite row pre-filter, the
// repeated-colour runs of the output row, the early return for a layer that
// is off) off and on again; with them off every sprite, layer and pixel
// takes the general path. g_ppuLineShortcuts holds the switch.
void ppu_set_line_shortcuts_for_tests(bool on);
extern bool g_ppuLineShortcuts;

// Byte -> 32-bit value with bit k of the byte at bit 4k, so that the bit
// planes of a tile row interleave into one nibble per pixel (pixel column c
// of a row is nibble 7 - c).
struct PpuSpreadTable {
  uint32_t v[256];
  constexpr PpuSpreadTable() : v() {
    for (int b = 0; b < 256; b++) {
      uint32_t r = 0;
      for (int k = 0; k < 8; k++)
        if (b >> k & 1) r |= 1u << (4 * k);
      v[b] = r;
    }
  }
};
inline constexpr PpuSpreadTable kPpuSpread;
inline uint32_t PpuSpread4(uint16_t w0, uint16_t w1) {
  return kPpuSpread.v[w0 & 0xFF] | (kPpuSpread.v[w0 >> 8] << 1) | (kPpuSpread.v[w1 & 0xFF] << 2) |
         (kPpuSpread.v[w1 >> 8] << 3);
}

// Bit-plane byte -> 8 lanes of 0/1 in pixel order (lane k = bit 7 - k), and
// the same mirrored for horizontally flipped tiles (lane k = bit k).
struct PpuPlaneLanes {
  alignas(16) uint16_t v[2][256][8];
  constexpr PpuPlaneLanes() : v() {
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++) {
        v[0][b][k] = (uint16_t)((b >> (7 - k)) & 1);
        v[1][b][k] = (uint16_t)((b >> k) & 1);
      }
  }
};
inline constexpr PpuPlaneLanes kPpuPlaneLanes;

// Line pixel helpers: buffer entry of screen column x.
inline uint16_t *PpuLineAt(uint16_t *buf, int x) { return buf + x + kPpuLineBufferOrigin; }

// An 8-bit component at INIDISP brightness b (0-15) as the console scales
// it: by (b + 1) / 16, and black at brightness 0.
inline uint8_t PpuApplyBrightness(int component8, int b) {
  return b ? (uint8_t)(component8 * (b + 1) / 16) : 0;
}
// Rebuilds the brightness table when the brightness changed.
void PpuUpdateBrightnessLut(Ppu *ppu);
// Red and green of a 15-bit colour through the brightness table `lut`,
// packed as in an output pixel, for all 1024 red/green pairs (index: colour
// & 0x3FF). Rebuilt when the table's first 32 entries change (the only ones
// a 5-bit channel reads), so one per thread serves every PPU.
const uint32_t *PpuRedGreenTable(const uint8_t *lut);
// The output pixel of each of the 256 colours of `cgram` through the
// brightness table `lut`; the table is kept while both stay as they are.
const uint32_t *PpuPaletteOutput(const uint16_t *cgram, const uint8_t *lut);
// A BGR555 colour as an output pixel through the brightness table.
inline uint32_t PpuOutputPixel(const uint32_t *redGreen, const uint8_t *lut, uint16_t c) {
  return redGreen[c & 0x3FF] | lut[(c >> 10) & 31];
}
// Mode-7 path of the compositor for one screen (into dst).
void PpuDrawMode7Line(Ppu *ppu, uint16_t *dst, int line, int screen);
// Mode-3 BG1 (8 bits per pixel).
void PpuDrawMode3Bg1(Ppu *ppu, uint16_t *dst, int line, int screen);
// Fills columns -E..255+E (E = min(extraMax, 272)), widened to groups of four.
void PpuFillLine(Ppu *ppu, uint16_t *buf, uint16_t value);
// Modes 4-6 and pseudo-hires: output row line - 1 for columns -extraLeft ..
// 255 + extraRight, pixel for pixel as the reference renderer draws it.
void PpuDrawResolvedLine(Ppu *ppu, int line);
