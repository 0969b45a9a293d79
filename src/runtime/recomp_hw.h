// Bookkeeping shared by generated functions and the interpreter bridge: the
// named call stack with each level's entry S, the tail-call hand-over of a
// caller's return frame, the interrupt-context depth, the resolution of how
// many native levels a mismatched return must drop, the log of abandoned
// unresolved dispatches, the frame watchdog and the DRAM refresh charge.
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "runtime/cpu_state.h"

constexpr int kRecompStackDepth = 64;
// Result code of a generated or bridged function while a yield-unwind runs.
constexpr uint32_t kRecompYieldUnwind = 0x40000000u;

// A saved tail-call context.
struct CpuTailcallContext {
  bool pending;
  uint16_t entry_s;
  uint8_t return_frame;
};

extern "C" {

extern const char *g_recomp_stack[kRecompStackDepth];
extern uint16_t g_cpu_entry_s[kRecompStackDepth];
extern uint8_t g_cpu_entry_return_frame[kRecompStackDepth];
extern bool g_cpu_entry_s_valid[kRecompStackDepth];
extern bool g_cpu_entry_tailcall[kRecompStackDepth];
extern int g_recomp_stack_top;
// Pushes that arrived at full depth; the matching pops consume these first.
extern uint32_t g_recomp_stack_overflow;
extern uint32_t g_interrupt_context_depth;

extern bool g_watchdog_tripped;
extern jmp_buf g_watchdog_jmp;
extern uint64_t g_refresh_charged_upto;

void RecompStackPush(const char *name);
void RecompStackPushInterpreter(const char *name);
const char *RecompStackPop(void);
const char *RecompStackPopYield(void);
void RecompStackDump(void);
void RecompStackBalDumpStderr(void);
void RecompStackBalDumpJson(FILE *f);
void recomp_dump_frame_array(FILE *f, uint16_t s_match);
int recomp_snap_lookup(void);

void cpu_interrupt_context_enter(void);
uint32_t cpu_interrupt_context_leave(void);
int cpu_interrupt_context_active(void);

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame);
void cpu_tailcall_context_save(CpuTailcallContext *out);
void cpu_tailcall_context_restore(const CpuTailcallContext *in);
int cpu_take_tailcall_return_context(uint16_t *out_entry_s, uint8_t *out_return_frame);

int cpu_resolve_ancestor_skip(uint16_t s);
int cpu_resolve_post_return_skip(uint16_t s);

int cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s,
                                    uint8_t return_frame);
void CpuUnresolvedAbandonDumpJson(FILE *f);
// Forgets the abandon sites and totals (kept for the process's report), as
// at process start (tests).
void cpu_unresolved_reset(void);

// Called by the frame runner before the title's frame, right before it sets
// g_watchdog_jmp with setjmp.
void WatchdogFrameStart(void);
// Called by the frame runner when the title's frame returns (or was
// abandoned): the jump point dies with the runner's stack frame, so checks
// made outside a frame (the draw pass replaying an IRQ handler) must never
// jump to it.
void WatchdogFrameEnd(void);
// Generated code calls this at every block head; the bridge calls it too.
// After 5 s of processor time in one frame it reports and longjmps to
// g_watchdog_jmp with 1.
void WatchdogCheck(void);

// The DRAM refresh: 40 master cycles of every 1364-cycle line are charged
// to g_cpu's clock. g_refresh_phase counts the cycles into the current
// line's period, up to g_refresh_charged_upto.
extern uint64_t g_refresh_phase;
constexpr uint64_t kRefreshLine = 1364;
constexpr uint64_t kRefreshCharge = 40;  // master cycles per line
// snes_refresh_charge where the clock has left the current period for the
// next one, the common way a charge falls due (once a line): that charge,
// and true; false, with nothing changed, in every other case.
static inline bool snes_refresh_charge_one_period(void) {
  const uint64_t master = g_cpu.master_clock;
  const uint64_t upto = g_refresh_charged_upto;
  if (upto == 0 || upto > master) return false;
  const uint64_t d = g_refresh_phase + (master - upto);
  if (d < kRefreshLine || d >= 2 * kRefreshLine) return false;
  g_refresh_phase = d - kRefreshLine;
  g_cpu.master_clock = master + kRefreshCharge;
  g_refresh_charged_upto = g_cpu.master_clock;
  return true;
}
// snes_refresh_charge where it may charge, start afresh or meet a jump.
void snes_refresh_charge_general(void);
// Charges the refresh due up to g_cpu's master clock. Called after every
// interpreted instruction, so the common case is inline: the clock moved
// on inside the current period and only the phase moves with it.
static inline void snes_refresh_charge(void) {
  const uint64_t master = g_cpu.master_clock;
  const uint64_t upto = g_refresh_charged_upto;
  const uint64_t phase = g_refresh_phase + (master - upto);
  if (upto != 0 && upto <= master && phase < kRefreshLine) {
    g_refresh_phase = phase;
    g_refresh_charged_upto = master;
    return;
  }
  snes_refresh_charge_general();
}
// The master clock below which snes_refresh_charge charges nothing (it only
// moves its phase along, so one later call does what several would); 0 when
// the next call may charge or restart.
uint64_t snes_refresh_quiet_until(void);
// snes_refresh_quiet_until inline, for the run core's step past the bound.
static inline uint64_t snes_refresh_quiet_bound(void) {
  if (g_refresh_charged_upto == 0 || g_refresh_charged_upto > g_cpu.master_clock) return 0;
  return g_refresh_charged_upto + (kRefreshLine - g_refresh_phase);
}
void snes_refresh_exempt(void);
void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);

}  // extern "C"

// Test seam: the processor-time clock the watchdog reads (null restores
// `clock`).
void recomp_watchdog_set_clock(clock_t (*fn)(void));

// Unresolved-abandon log records (read by tests and diagnostics).
struct CpuUnresolvedSite {
  uint32_t site;
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_return_frame;
};
constexpr int kUnresolvedSiteMax = 256;
int cpu_unresolved_site_count(void);
const CpuUnresolvedSite *cpu_unresolved_site_at(int index);
void cpu_unresolved_totals(uint64_t *total_hits, uint64_t *overflowed_hits);
