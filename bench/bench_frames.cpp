// Whole guest frames of the demo cartridge, headless and unpaced on one
// core: RtlRunFrame (guest CPU through the interpreter and the translated
// routines, APU with S-DSP) followed by GameDrawPpuFrame (PPU, 224 rows).
// Prints frames per second. Usage: bench_frames [frames] [rom]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gen/game_rtl.h"
#include "bench_rom.h"
#include "ppu/ppu.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "snes/snes.h"

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 3000;
  const char *rom_path = argc > 2 ? argv[2] : VORNAK_ROM_DIR "/demo.sfc";
  std::vector<uint8_t> rom = bench_read_rom("bench_frames", rom_path);
  if (rom.empty()) return 1;

  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) {
    fprintf(stderr, "bench_frames: the machine did not start\n");
    return 1;
  }
  static uint32_t pixels[256 * 240];
  PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels), 256 * 4, 1);

  // Warm-up: boot, sound upload and the first scenes.
  for (int i = 0; i < 120; i++) {
    RtlRunFrame(0);
    GameDrawPpuFrame();
  }
  uint64_t hits0 = 0, miss0 = 0;
  cpu_dispatch_found_totals(&hits0, &miss0);
  const uint64_t steps0 = g_interp_bridge_steps;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    RtlRunFrame(0);
    GameDrawPpuFrame();
  }
  const auto t1 = std::chrono::steady_clock::now();
  uint64_t hits1 = 0, miss1 = 0;
  cpu_dispatch_found_totals(&hits1, &miss1);
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  printf("bench_frames: %d frames in %.3f s = %.0f frames/s (%.1f us/frame)\n", frames, secs,
         frames / secs, secs * 1e6 / frames);
  printf("bench_frames: %llu translated calls, %llu interpreted steps\n",
         (unsigned long long)(hits1 - hits0), (unsigned long long)(g_interp_bridge_steps - steps0));
  return 0;
}
