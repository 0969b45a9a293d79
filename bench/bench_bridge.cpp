// Interpreter throughput through the bridge: a busy guest program (mixed
// addressing modes and register widths, ROM and work-RAM traffic, a status
// register poll per pass; bench/roms/bench_busy.s) run frame by frame with
// interp_bridge_run_until_quiescent under a one-frame master deadline, as a
// frame driver does. The same program on the bare interpreter over a flat
// bus is printed beside it, so the cost of the bridge's pipeline (hooks,
// deadline and quiescence checks, bus decode, clock charging, APU pacing)
// shows as the difference. Prints millions of guest instructions per second.
//
// The APU's share is time, not instructions: the sound unit runs one
// emulated second per emulated second whatever the CPU does, so by default
// the interpreter's APU time is discarded (VORNAK_INTERP_NOAPU) and the
// figure is the CPU road alone. --apu keeps the APU caught up as in a game.
// --bridge-only skips the bare figure (for profiling the bridge alone).
// Usage: bench_bridge [frames] [--apu] [--bridge-only]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_rom.h"
#include "platform/platform.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge.h"
#include "snes/snes.h"

namespace {

constexpr uint64_t kFrameMaster = 357368;  // master cycles of one NTSC frame

// ---- Bare interpreter over a flat 16 MiB bus ----------------------------
std::vector<uint8_t> g_flat(1u << 24);

uint8_t flat_rd(void *, uint32_t a) { return g_flat[a & 0xFFFFFF]; }
void flat_wr(void *, uint32_t a, uint8_t v) { g_flat[a & 0xFFFFFF] = v; }
bool flat_rdw(void *, uint32_t lo, uint32_t hi, uint16_t *out) {
  *out = uint16_t(g_flat[lo & 0xFFFFFF] | (g_flat[hi & 0xFFFFFF] << 8));
  return true;
}
bool flat_wrw(void *, uint32_t lo, uint32_t hi, uint16_t v, bool) {
  g_flat[lo & 0xFFFFFF] = uint8_t(v);
  g_flat[hi & 0xFFFFFF] = uint8_t(v >> 8);
  return true;
}

double bare_mips(const std::vector<uint8_t> &rom) {
  std::memcpy(&g_flat[0x8000], rom.data(), rom.size() < 0x8000 ? rom.size() : 0x8000);
  Interp816 *cpu = interp816_init(nullptr, flat_rd, flat_wr);
  if (!cpu) return 0;
  cpu->readWord = flat_rdw;
  cpu->writeWord = flat_wrw;
  interp816_reset(cpu);
  const uint64_t kWarm = 2000000, kSteps = 100000000;
  for (uint64_t i = 0; i < kWarm; i++) interp816_runOpcode(cpu);
  const uint64_t insns0 = interp816_insns_total();
  const uint64_t t0 = platform::now_ns();
  for (uint64_t i = 0; i < kSteps; i++) interp816_runOpcode(cpu);
  const uint64_t t1 = platform::now_ns();
  const uint64_t insns = interp816_insns_total() - insns0;
  interp816_free(cpu);
  return double(insns) / (double(t1 - t0) / 1e9) / 1e6;
}

// ---- The same program through the bridge ---------------------------------

// Runs one frame's worth of master time from pc; returns the resume pc.
uint32_t run_frame(uint32_t pc) {
  interp_bridge_set_master_deadline(g_cpu.master_clock + kFrameMaster);
  interp_bridge_run_until_quiescent(&g_cpu, pc);
  interp_bridge_set_master_deadline(0);
  const uint32_t next = interp_bridge_lle_resume_pc();
  if (interp_bridge_lle_took_quiescent() || interp_bridge_lle_took_wai()) {
    fprintf(stderr, "bench_bridge: the busy program went idle at $%06X\n", (unsigned)next);
    exit(1);
  }
  return next;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = 1500;
  bool with_apu = false, bare_too = true;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--apu") == 0)
      with_apu = true;
    else if (std::strcmp(argv[i], "--bridge-only") == 0)
      bare_too = false;
    else if (atoi(argv[i]) > 0)
      frames = atoi(argv[i]);
  }
  if (!with_apu) setenv("VORNAK_INTERP_NOAPU", "1", 1);
  const char *rom_path = VORNAK_ROM_DIR "/bench_busy.sfc";
  const std::vector<uint8_t> rom = bench_read_rom("bench_bridge", rom_path);
  if (rom.size() < 0x8000) {
    if (!rom.empty()) fprintf(stderr, "bench_bridge: %s is too short\n", rom_path);
    return 1;
  }
  const double bare = bare_too ? bare_mips(rom) : 0;

  RtlRegisterGame(snes_generic_frame_driver_game_info("bench_bridge"));
  if (!SnesInit(rom.data(), rom.size())) {
    fprintf(stderr, "bench_bridge: the machine did not start\n");
    return 1;
  }
  uint32_t pc = uint32_t(rom[0x7FFC] | (rom[0x7FFD] << 8));  // reset vector
  for (int i = 0; i < 60; i++) pc = run_frame(pc);             // warm-up
  const uint64_t steps0 = g_interp_bridge_steps;
  const uint64_t t0 = platform::now_ns();
  for (int i = 0; i < frames; i++) pc = run_frame(pc);
  const uint64_t t1 = platform::now_ns();
  const uint64_t steps = g_interp_bridge_steps - steps0;
  const double secs = double(t1 - t0) / 1e9;
  const double bridged = double(steps) / secs / 1e6;
  printf("bench_bridge: %d frames, %llu instructions in %.3f s (%.1f guest frames/s)\n", frames,
         (unsigned long long)steps, secs, frames / secs);
  printf("bench_bridge: %.1f M guest instructions/s through the bridge, %s (target >= 100 without)\n",
         bridged, with_apu ? "APU caught up" : "APU time discarded");
  if (bare_too)
    printf("bench_bridge: %.1f M guest instructions/s on the bare interpreter, same program\n", bare);
  return 0;
}
