// The machine's clock behind the interpreter. After every interpreted
// instruction the run core charges the DRAM refresh and brings the beam to
// the CPU's master clock. While both would only move along (no refresh
// charge due, the beam meeting nothing but line ends and HDMA points where
// nothing happens), the run core leaves them behind (a refresh charge alone
// leaves the beam behind) and settles them the moment anything could see
// them: a bus access that leaves work RAM and plain ROM, a hook, a bounce
// into translated code, an idle shortcut, the end of the run. A settle at
// such a point makes exactly the calls the instruction-by-instruction path
// had made by then, so every state anybody reads is the same.
#pragma once
#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"

namespace bridge {

// True while the beam and the refresh stand behind g_cpu's master clock.
extern bool s_clock_lagging;
// The master clock below which the run core may leave them behind; 0 makes
// the next instruction take the full path (and work the bound out again).
extern uint64_t s_clock_quiet_until;
// The beam's part of the bound clock_quiet_until last worked out (0 with
// none, and after a settle): it stays where it is while the beam is left
// behind.
extern uint64_t s_clock_beam_until;

void clock_settle_lagging();

// Brings the beam and the refresh to the master clock and makes the next
// instruction take the full path, since whoever looks may also change what
// the bound depends on (IRQ settings, the beam, the refresh state).
inline void clock_settle() {
  if (__builtin_expect(s_clock_lagging, 0)) clock_settle_lagging();
  s_clock_quiet_until = 0;
  s_clock_beam_until = 0;
}

// The bound after a full settle of `cpu`'s clock: the nearer of the beam's
// and the refresh's, or 0 when either may act at the next step. Keeps the
// beam's in s_clock_beam_until.
uint64_t clock_quiet_until(const CpuState *cpu);

// g_cpu's clock moved from `before` to `master` by an instruction, at or past
// the quiet bound but below the beam's: the refresh charged with the beam
// left behind, and the bound taken again. False, with nothing changed, when
// the charge carries the clock to the beam's bound or the refresh starts
// afresh: the machine must then be brought along as usual.
//
// The beam, left behind, would only have moved along up to its bound, and
// moving it there in one sync or several leaves it the same; the bound it
// gave stays where it was. So the charge and the bound are those of the
// full path, which syncs the beam on both sides of the refresh charge.
inline bool clock_charge_refresh_behind(CpuState *cpu, uint64_t before, uint64_t master) {
  if (cpu != &g_cpu || master >= s_clock_beam_until) return false;
  const uint64_t phase = g_refresh_phase, upto = g_refresh_charged_upto;
  cpu->master_clock = master;
  // (The step reached the refresh's bound: mostly the end of its period.)
  if (!snes_refresh_charge_one_period()) snes_refresh_charge();
  const uint64_t refresh = snes_refresh_quiet_bound();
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
