// Whole guest frames of the SA-1 fixture cartridge, whose SA-1 ends in a
// busy loop, so it runs for the whole of every frame beside the main CPU:
// RtlRunFrame through the generic frame driver, then the PPU's 224 rows.
// Prints frames per second and the SA-1's work per frame.
// Usage: bench_sa1 [frames] [rom]
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_rom.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "snes/cart.h"
#include "snes/sa1.h"
#include "snes/snes.h"

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 2000;
  const char *rom_path = argc > 2 ? argv[2] : VORNAK_ROM_DIR "/sa1_fixture.sfc";
  std::vector<uint8_t> rom = bench_read_rom("bench_sa1", rom_path);
  if (rom.empty()) return 1;

  RtlRegisterGame(snes_generic_frame_driver_game_info("bench_sa1"));
  if (!SnesInit(rom.data(), rom.size()) || !g_snes->cart->sa1) {
    fprintf(stderr, "bench_sa1: the SA-1 cartridge did not start\n");
    return 1;
  }
  Sa1 *sa1 = g_snes->cart->sa1;
  static uint32_t pixels[256 * 240];
  auto frame = [&]() {
    RtlRunFrame(0);
    PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels), 256 * 4, kPpuRenderFlagLineRenderer);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  };
  for (int i = 0; i < 60; i++) frame();  // the fixture's set-up frames

  const uint64_t insns0 = sa1_instructions_executed(sa1), clock0 = sa1_master_clock(sa1);
  const uint64_t steps0 = g_interp_bridge_steps;
  const std::clock_t c0 = std::clock();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) frame();
  const auto t1 = std::chrono::steady_clock::now();
  const double cpu_secs = (double)(std::clock() - c0) / CLOCKS_PER_SEC;
  const double secs = std::chrono::duration<double>(t1 - t0).count();
  const uint64_t insns = sa1_instructions_executed(sa1) - insns0;
  const uint64_t clock = sa1_master_clock(sa1) - clock0;
  printf("bench_sa1: %d frames in %.3f s = %.0f frames/s (%.1f us/frame)\n", frames, secs, frames / secs,
         secs * 1e6 / frames);
  printf("bench_sa1: %.0f frames per second of process CPU time\n", frames / cpu_secs);
  printf("bench_sa1: SA-1 %.0f instructions and %.0f master cycles per frame (%.1f M instructions/s)\n",
         (double)insns / frames, (double)clock / frames, insns / secs / 1e6);
  printf("bench_sa1: main CPU %.0f interpreted steps per frame\n", (double)(g_interp_bridge_steps - steps0) / frames);
  return 0;
}
