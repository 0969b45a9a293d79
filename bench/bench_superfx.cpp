// Super FX speed: a GSU that never stops (CLSR 1, a cached loop of ALU ops
// and PLOTs across a 4 bpp screen), caught up once per scanline for whole
// emulated frames. Prints emulated frames per second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "snes/superfx.h"

namespace {

constexpr uint64_t kMasterPerLine = 1364;
constexpr int kLinesPerFrame = 262;

// The loop body: ADD, MULT, OR, PLOT, and a branch back with a NOP in its
// delay slot. R1 (x) steps with every PLOT; R7 counts the PLOTs and R2 (y)
// steps after every fourth, so each pixel cache holds half a tile row when
// it is flushed and every flush merges with the bytes in RAM.
const uint8_t kProgram[] = {
    0x02,              // CACHE
    0xA1, 0x00,        // IBT R1, 0
    0xA2, 0x00,        // IBT R2, 0
    0xA0, 0x05,        // IBT R0, 5
    0x4E,              // COLOR
    // loop ($0008):
    0x24, 0x55,        // WITH R4; ADD R5
    0x25, 0x86,        // WITH R5; MULT R6
    0x26, 0xC4,        // WITH R6; OR R4
    0x4C,              // PLOT
    0xD7,              // INC R7
    0x27, 0x3E, 0x73,  // WITH R7; AND #3
    0x08, 0x02,        // BNE +2
    0x01,              // NOP (delay slot)
    0xD2,              // INC R2
    0x05, 0xEF,        // BRA loop
    0x01,              // NOP (delay slot)
};

}  // namespace

int main() {
  std::vector<uint8_t> rom(1u << 20), ram(1u << 16);
  for (size_t i = 0; i < sizeof(kProgram); i++) rom[i] = kProgram[i];
  SuperFx *sfx = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size());
  if (!sfx) return 1;
  superfx_cpu_write_io(sfx, 0x3039, 1);     // CLSR 1
  superfx_cpu_write_io(sfx, 0x303A, 0x01);  // 4 bpp
  superfx_cpu_write_io(sfx, 0x301E, 0);
  superfx_cpu_write_io(sfx, 0x301F, 0);  // GO
  uint64_t clock = 0;
  const int frames = 600;
  const auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    for (int line = 0; line < kLinesPerFrame; line++) {
      clock += kMasterPerLine;
      superfx_sync(sfx, clock);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("bench_superfx: %d frames in %.3f s: %.1f frames per second, %.1f M GSU steps per second (running=%d)\n",
         frames, seconds, frames / seconds, (double)sfx->sequence / seconds / 1e6, superfx_is_running(sfx));
  superfx_destroy(sfx);
  return 0;
}
