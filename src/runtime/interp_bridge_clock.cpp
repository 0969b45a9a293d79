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

// The beam, left behind, would only have moved along up to its bound, and
// moving it there in one sync or several leaves it the same; the bound it
// gave stays where it was. So the charge and the bound are those of the
// full path, which syncs the beam on both sides of the refresh charge.
bool clock_charge_refresh_behind(CpuState *cpu, uint64_t before, uint64_t master) {
  if (cpu != &g_cpu || master >= s_clock_beam_until) return false;
  const uint64_t phase = g_refresh_phase, upto = g_refresh_charged_upto;
  cpu->master_clock = master;
  // (The step reached the refresh's bound: mostly the end of its period.)
  if (!snes_refresh_charge_one_period()) snes_refresh_charge();
  const uint64_t refresh = snes_refresh_quiet_until();
  if (!refresh || cpu->master_clock >= s_clock_beam_until) {
    g_refresh_phase = phase;
    g_refresh_charged_upto = upto;
    cpu->master_clock = before;
    return false;
  }
  s_clock_lagging = true;
  cpu->bus_time = cpu->master_clock;
  s_clock_quiet_until = refresh < s_clock_beam_until ? refresh : s_clock_beam_until;
  return true;
}

}  // namespace bridge
