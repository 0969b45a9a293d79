// The beam and the DRAM refresh left behind the interpreter while they can
// only move along; see interp_bridge_clock.h.
#include "runtime/interp_bridge_clock.h"

#include "runtime/common_rtl.h"
#include "runtime/recomp_hw.h"
#include "snes/snes.h"

namespace bridge {

bool s_clock_lagging = false;
uint64_t s_clock_quiet_until = 0;

void clock_settle_lagging() {
  s_clock_lagging = false;
  // The refresh first: the per-instruction path charged it, then synced the
  // beam to the clock it left. Below the bound it charges nothing.
  snes_refresh_charge();
  if (Snes *snes = g_snes) snes_sync_master_clock(snes, g_cpu.master_clock);
}

uint64_t s_clock_beam_until = 0;

uint64_t clock_quiet_until(const CpuState *cpu) {
  s_clock_beam_until = 0;
  const Snes *snes = g_snes;
  if (cpu != &g_cpu || !snes || snes->master_clock != cpu->master_clock) return 0;
  const uint64_t beam = snes_sync_quiet_until(snes);
  const uint64_t refresh = snes_refresh_quiet_until();
  if (!beam || !refresh) return 0;
  s_clock_beam_until = beam;
  return beam < refresh ? beam : refresh;
}

}  // namespace bridge
