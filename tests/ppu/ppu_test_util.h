// Helpers for PPU tests: a PPU with bound 256-pixel output rows, register
// and memory setup through the ports, and frame rendering.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

// Gives the PPU tests an owned, freshly reset PPU and short ways to fill it, draw a frame and work
// out the expected colours. Some setters go through the ports and so move port addresses; the
// sprite and tile setters write OAM and VRAM directly and leave the ports alone. RenderFrame draws
// into a TestFrame, whose pixels are then compared with Rgb.
struct PpuFree {
  void operator()(Ppu *p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuFree>;

inline PpuPtr MakePpu() {
  PpuPtr p(ppu_init());
  ppu_reset(p.get());
  return p;
}

struct TestFrame {
  static constexpr int kPitchPixels = 800;
  // The fill value marks pixels the renderer never wrote. A row of 800 holds 256 columns plus two
  // margins of 272.
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPitchPixels * 240, 0xDEADBEEF);
  // Pass the same extra as to RenderFrame: column -32 with extra 32 is the first pixel of the row.
  uint32_t at(int x, int y, int extra = 0) const { return pixels[(size_t)y * kPitchPixels + x + extra]; }
};

inline void W(Ppu *p, uint16_t reg, uint8_t v) { ppu_write(p, reg, v); }
inline void W16(Ppu *p, uint16_t reg, uint16_t v) {
  ppu_write(p, reg, v & 0xFF);
  ppu_write(p, reg, v >> 8);
}

// Leaves $2115 at 0x80, so the address advances only after the high byte and both halves reach the
// same word.
inline void SetVramWord(Ppu *p, uint16_t addr, uint16_t value) {
  W(p, 0x2115, 0x80);
  W(p, 0x2116, addr & 0xFF);
  W(p, 0x2117, addr >> 8);
  W(p, 0x2118, value & 0xFF);
  W(p, 0x2119, value >> 8);
}

inline void SetColor(Ppu *p, uint8_t index, uint16_t bgr) {
  W(p, 0x2121, index);
  W(p, 0x2122, bgr & 0xFF);
  W(p, 0x2122, bgr >> 8);
}

// Sprite i: X (9 bits), Y, tile, attributes, large flag.
inline void SetSprite(Ppu *p, int i, int x, int y, int tile, uint8_t attr, bool large) {
  p->oam[2 * i] = (uint16_t)((x & 0xFF) | ((y & 0xFF) << 8));
  p->oam[2 * i + 1] = (uint16_t)((tile & 0xFF) | (attr << 8));
  int sh = (i & 3) * 2;
  // Each byte serves four sprites with two bits each; sprite 5 uses bits 2-3 of byte 1. X = 300
  // and X = -212 encode alike.
  p->highOam[i >> 2] = (uint8_t)((p->highOam[i >> 2] & ~(3 << sh)) | ((((x >> 8) & 1) | (large ? 2 : 0)) << sh));
}

// A 4 bpp 8x8 tile filled with one colour (1-15).
inline void Solid4bppTile(Ppu *p, uint32_t charBaseWords, int tile, int colour) {
  // Colour bits 0-1 fill the first eight words and bits 2-3 the next eight.
  for (int r = 0; r < 8; r++) {
    uint16_t w0 = (uint16_t)(((colour & 1) ? 0xFF : 0) | ((colour & 2) ? 0xFF00 : 0));
    uint16_t w1 = (uint16_t)(((colour & 4) ? 0xFF : 0) | ((colour & 8) ? 0xFF00 : 0));
    p->vram[(charBaseWords + tile * 16 + r) & 0x7FFF] = w0;
    p->vram[(charBaseWords + tile * 16 + r + 8) & 0x7FFF] = w1;
  }
}

inline void Solid2bppTile(Ppu *p, uint32_t charBaseWords, int tile, int colour) {
  for (int r = 0; r < 8; r++)
    p->vram[(charBaseWords + tile * 8 + r) & 0x7FFF] =
        (uint16_t)(((colour & 1) ? 0xFF : 0) | ((colour & 2) ? 0xFF00 : 0));
}

// Runs lines 0..224 (or the listed lines) into the frame.
inline void RenderFrame(Ppu *p, TestFrame &f, uint32_t flags = 1, uint16_t extra = 0) {
  PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, flags);
  PpuSetExtraSpace(p, extra);
  for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
}

inline uint32_t Rgb(int r5, int g5, int b5, int bright = 15) {
  // The console's brightness: (bright + 1) / 16, black at 0.
  auto e = [&](int v) { return bright ? (uint32_t)(((v << 3) | (v >> 2)) * (bright + 1) / 16) : 0u; };
  return (e(r5) << 16) | (e(g5) << 8) | e(b5);
}
inline uint16_t Bgr(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }
