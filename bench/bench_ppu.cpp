// PPU line renderer speed: a busy mode-1 scene (BG1, BG2 at 4 bpp, BG3 at
// 2 bpp, 128 sprites, colour math with the sub screen) and a rotating mode-7
// scene, 1000 frames each at 256 pixels wide, the busy mode-1 scene at 800
// pixels wide (272 columns per side, a repeat band on BG2, a stretch band on
// BG3, the world-tile shadow on BG1) and a mode-5 hi-res scene.
// Prints milliseconds per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"
#include "runtime/program_module.h"

namespace {

void W(Ppu *p, uint16_t reg, uint8_t v) { ppu_write(p, reg, v); }
void W16(Ppu *p, uint16_t reg, uint16_t v) {
  ppu_write(p, reg, v & 0xFF);
  ppu_write(p, reg, v >> 8);
}

void FillMemories(Ppu *p, std::mt19937 &rng) {
  for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)rng();
  for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(rng() & 0x7FFF);
}

void SetupMode1(Ppu *p, std::mt19937 &rng) {
  FillMemories(p, rng);
  W(p, 0x2100, 0x0F);
  W(p, 0x2101, 0x62);  // 16x16 / 32x32 sprites at $4000
  W(p, 0x2105, 0x09);
  W(p, 0x2107, 0x50);
  W(p, 0x2108, 0x58);
  W(p, 0x2109, 0x60);
  W(p, 0x210B, 0x10);
  W(p, 0x210C, 0x03);
  for (int i = 0; i < 128; i++) {
    p->oam[2 * i] = (uint16_t)((rng() % 256) | ((rng() % 224) << 8));
    p->oam[2 * i + 1] = (uint16_t)rng();
  }
  for (int i = 0; i < 32; i++) p->highOam[i] = (uint8_t)(rng() & 0xAA);
  W(p, 0x212C, 0x17);
  W(p, 0x212D, 0x14);
  W(p, 0x2130, 0x02);
  W(p, 0x2131, 0x43);
  W(p, 0x2132, 0xE4);
}

void SetupMode7(Ppu *p, std::mt19937 &rng) {
  FillMemories(p, rng);
  W(p, 0x2100, 0x0F);
  W(p, 0x2101, 0x62);
  W(p, 0x2105, 0x07);
  W(p, 0x211A, 0x00);
  W16(p, 0x211F, 512);
  W16(p, 0x2120, 512);
  for (int i = 0; i < 128; i++) {
    p->oam[2 * i] = (uint16_t)((rng() % 256) | ((rng() % 224) << 8));
    p->oam[2 * i + 1] = (uint16_t)rng();
  }
  W(p, 0x212C, 0x11);
  W(p, 0x2130, 0x00);
  W(p, 0x2131, 0x01);
  W(p, 0x2132, 0xE4);
}

// Mode 5: BG1 (4 bpp) and BG2 (2 bpp) on both screens, 512 half-columns,
// drawn by the resolved-line renderer.
void SetupMode5(Ppu *p, std::mt19937 &rng) {
  FillMemories(p, rng);
  W(p, 0x2100, 0x0F);
  W(p, 0x2101, 0x62);
  W(p, 0x2105, 0x05);
  W(p, 0x2107, 0x50);
  W(p, 0x2108, 0x58);
  W(p, 0x210B, 0x10);
  for (int i = 0; i < 128; i++) {
    p->oam[2 * i] = (uint16_t)((rng() % 256) | ((rng() % 224) << 8));
    p->oam[2 * i + 1] = (uint16_t)rng();
  }
  W(p, 0x212C, 0x13);
  W(p, 0x212D, 0x13);
  W(p, 0x2130, 0x00);
  W(p, 0x2131, 0x00);
}

// The 800-wide frame's widescreen set-up: the margins, the two bands and
// the shadow's per-frame fold of BG1 at a world position moving right.
void WideFrameSetup(Ppu *p, int f) {
  PpuSetExtraSpace(p, kPpuMaxExtra);
  PpuSetWidescreenLayerRepeatBand(p, 1, 1, 113);
  PpuSetWidescreenLayerStretchBand(p, 2, 113, 225);
  WsShadowSetWorld(0, 4096 + f, 64);
  WsShadowFrame(p);
}

double Run(Ppu *p, std::vector<uint32_t> &rows, int frames, bool rotate, int width = 256) {
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    if (rotate) {
      double a = f * 0.01;
      W16(p, 0x211B, (uint16_t)(int16_t)std::lround(std::cos(a) * 256));
      W16(p, 0x211C, (uint16_t)(int16_t)std::lround(std::sin(a) * 256));
      W16(p, 0x211D, (uint16_t)(int16_t)std::lround(-std::sin(a) * 256));
      W16(p, 0x211E, (uint16_t)(int16_t)std::lround(std::cos(a) * 256));
    } else {
      W(p, 0x210D, (uint8_t)f);
      W(p, 0x210D, 0);
    }
    PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(rows.data()), (size_t)width * 4, 1);
    if (width > 256) WideFrameSetup(p, f);
    else PpuSetExtraSpace(p, 0);
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
  }
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (frames <= 0) frames = 1000;
  Ppu *p = ppu_init();
  if (!p) return 1;
  ppu_reset(p);
  std::vector<uint32_t> rows(800 * 240);
  std::mt19937 rng(1234);
  SetupMode1(p, rng);
  Run(p, rows, 20, false);
  double m1 = Run(p, rows, frames, false);
  std::printf("ppu busy mode-1 frame (3 layers, 128 sprites, colour math, 256 wide): %.3f ms/frame (%d frames)\n", m1,
              frames);
  Run(p, rows, 20, false, 800);
  double wide = Run(p, rows, frames, false, 800);
  std::printf("ppu busy mode-1 frame (800 wide: 272 per side, repeat and stretch bands, world-tile shadow on BG1): "
              "%.3f ms/frame (%d frames)\n",
              wide, frames);
  ppu_reset(p);
  SetupMode7(p, rng);
  Run(p, rows, 20, true);
  double m7 = Run(p, rows, frames, true);
  std::printf("ppu mode-7 frame (rotating, 128 sprites, colour math, 256 wide): %.3f ms/frame (%d frames)\n", m7, frames);
  // The mode-5 frame against the busy mode-1 frame: seven alternating
  // rounds, each scene on its own PPU, the medians and their ratio, so both
  // see the same machine load.
  Ppu *q = ppu_init();
  if (!q) return 1;
  ppu_reset(p);
  SetupMode1(p, rng);
  ppu_reset(q);
  SetupMode5(q, rng);
  Run(q, rows, 20, false);
  constexpr int kRounds = 7;
  const int roundFrames = frames / kRounds > 0 ? frames / kRounds : 1;
  std::vector<double> r1, r5;
  for (int r = 0; r < kRounds; r++) {
    r1.push_back(Run(p, rows, roundFrames, false));
    r5.push_back(Run(q, rows, roundFrames, false));
  }
  const double m1r = Median(r1), m5 = Median(r5);
  std::printf("ppu mode-5 hi-res frame (2 layers on both screens, 128 sprites, 256 wide): %.3f ms/frame, busy mode-1 "
              "frame in the same rounds %.3f ms/frame, ratio %.2f (%d rounds of %d frames, medians)\n",
              m5, m1r, m5 / m1r, kRounds, roundFrames);
  ppu_free(q);
  uint32_t sum = 0;
  for (uint32_t v : rows) sum += v;
  std::printf("checksum %08x\n", sum);
  ppu_free(p);
  return 0;
}
