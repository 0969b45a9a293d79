// Run-ahead cost on the demo cartridge with the title's translated code:
// every displayed frame goes through snes_runahead_run_frame with 0 to 4
// speculative frames, and the capture draws the PPU frame as the host's
// does. Headless, unpaced, one core, the host's extended APU frame timing.
// Prints "runahead N: X.XXX ms per displayed frame" for each N.
// Usage: bench_runahead [frames] [rom]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_rom.h"
#include "gen/game_rtl.h"
#include "host/snes_runahead.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

namespace {

uint32_t s_pixels[256 * 240];

void BindPixels() { PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(s_pixels), 256 * 4, 1); }

// Both kinds of frame draw the title's picture; the shown one binds the
// picture buffer first, as the host's frame preparation does.
void Capture(void *, bool visible) {
  if (visible) BindPixels();
  GameDrawPpuFrame();
}

// One displayed frame as the host's main loop runs it.
void DisplayedFrame() {
  if (!snes_runahead_run_frame(0)) {
    RtlRunFrame(0);
    BindPixels();
    GameDrawPpuFrame();
  }
  // The audio thread's part: the real frame's samples are consumed.
  if (g_snes->apu && g_snes->apu->dsp) dsp_trimSamples(g_snes->apu->dsp, 0);
}

}  // namespace

int main(int argc, char **argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 600;
  const char *rom_path = argc > 2 ? argv[2] : VORNAK_ROM_DIR "/demo.sfc";
  std::vector<uint8_t> rom = bench_read_rom("bench_runahead", rom_path);
  if (rom.empty() || frames <= 0) return 1;
  RtlRegisterGame(&kGameInfo);
  if (!SnesInit(rom.data(), rom.size())) {
    fprintf(stderr, "bench_runahead: the machine did not start\n");
    return 1;
  }
  RtlEnableExtendedFrameTiming();
  snes_runahead_set_capture(Capture, nullptr);
  // Warm-up: boot, sound upload and the first scenes.
  for (int i = 0; i < 120; i++) DisplayedFrame();

  for (int n = 0; n <= kRunaheadMaxFrames; n++) {
    snes_runahead_set_frames(n);
    DisplayedFrame();  // the buffer is allocated outside the timing
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) DisplayedFrame();
    const auto t1 = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    printf("runahead %d: %.3f ms per displayed frame\n", n, ms);
  }
  snes_runahead_shutdown();
  return 0;
}
