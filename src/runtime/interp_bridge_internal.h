// Shared state of the interpreter bridge's source files. Not for use outside
// src/runtime/interp_bridge*.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/interp816.h"
#include "runtime/interp816_count.h"
#include "runtime/interp_bridge.h"
#include "snes/snes.h"

#include "runtime/common_rtl.h"
#include "runtime/register_router.h"
#include "snes/sa1.h"

extern "C" {
// The game module's per-instruction observer (empty in shipped titles). The
// game module defines it; programs without one (unit tests, tools) link
// without it, so it is referenced weakly and skipped when absent.
void debug_on_block_enter(uint32_t pc24) __attribute__((weak));
}

namespace bridge {

// ---- Process-wide bridge state -----------------------------------------
extern int s_interp_bridge_depth;
extern uint16_t s_interp_owner_exit_s;
extern int s_interp_owner_exit_valid;
extern int s_interp_owner_is_scheduler;
extern int s_lle_sched_depth;
extern int32_t s_sched_yield_pc;
extern uint16_t s_sched_yield_flag_addr;
extern uint8_t s_sched_yield_flag_value;
extern uint64_t s_lle_master_deadline;
extern uint32_t s_lle_resume_pc24;
extern int s_lle_quiescent_yield;
extern int s_lle_wai_yield;
extern int s_lle_stp_stop;
extern uint64_t s_interrupt_budget_master;
extern int s_interrupt_budget_hit;
extern int s_lle_unwind_active;
extern uint32_t s_lle_unwind_pc24;
extern int s_lle_unwind_is_deadline;
extern int s_lle_unwind_owner_depth;
extern int s_lle_next_unwind_is_deadline;
extern int s_interp_bounce_owner_depth;
extern int s_interp_bounce_recomp_base;
extern int s_interp_bus_timing_active;
extern uint32_t s_interp_bus_cycles;
extern uint64_t s_interp_bus_master;
extern uint64_t s_apu_pending_master;
extern uint64_t s_interp_continuous_read_epoch;
extern uint64_t s_interp_dynamic_progress_epoch;
extern int s_scheduler_aot_policy;
extern uint64_t s_tier_hits;

struct DynamicSlot {
  uint32_t addr;
  uint8_t value;
  uint8_t valid;
  uint8_t pad[2];
};
extern DynamicSlot s_bridge_dynamic_values[64];

// Pre-opcode hooks.
struct PreOpcodeHook {
  uint32_t pc;  // 23 significant bits
  InterpBridgePreOpcodeHook fn;
};
constexpr int kPreOpcodeHookMax = 192;
extern PreOpcodeHook s_pre_opcode_hooks[kPreOpcodeHookMax];
extern int s_pre_opcode_hook_count;
extern int s_pre_opcode_redirect_valid;
extern uint32_t s_pre_opcode_redirect_pc24;

constexpr int kBounceExclusionMax = 16;
extern uint32_t s_lle_bounce_exclusions[kBounceExclusionMax];
extern int s_lle_bounce_exclusion_count;

// ---- Cached switches -----------------------------------------------------
struct Config {
  long step_cap;
  bool d9ff;      // idle skip enabled
  bool pollgate;  // poll gates enabled
  bool vblank_ff; // vblank-wait fast-forward enabled
  bool trace;
  bool dtrace;
  long pctrace;
  bool noapu;
  uint64_t apu_flush_thresh;
  bool trap_badpb;
  bool lle_bounce;  // VORNAK_LLE_BOUNCE policy
  int64_t interp_target;  // forced-interpret pc, -1 none
  bool vff_log;
  bool yield_diag;
  bool apu_port_diag;
  bool regwrite_diag;
  bool deadline_diag;
  bool ibrwatch;
  uint32_t ibr_lo, ibr_hi;
  int ibr_frame;
  bool cycwatch;
  uint32_t cyc_lo, cyc_hi;
  bool trap_yield;
  uint32_t trap_yield_lo, trap_yield_hi;
  uint32_t wlog_target_pc24;
  bool xce_trace;         // [xce] lines
  bool c2watch;           // [c2watch] lines for $C2:FC40-$C2:FF00
  bool yield_stack_diag;  // [yield_stack] lines after frame 5389
  // Any per-instruction diagnostic line ([interp_low_exec], [interp_cop],
  // [xce], [c2watch]): the run core tests this one flag per step.
  bool step_diag;
};
// Read once on first use.
extern const Config *s_config;
const Config &config_load();
inline const Config &config() { return __builtin_expect(s_config != nullptr, 1) ? *s_config : config_load(); }
// Forced-interpret target file (read once).
bool file_target_contains(uint32_t pc24);
// The deadline lines and the hook-table note already said: none again.
void forget_entry_notes();

// Environment switch helpers.
bool env_on_not0(const char *name);   // non-empty and not beginning with "0"
bool env_set(const char *name);       // set at all

// ---- Register transfer -----------------------------------------------------
inline void sync_interp_to_cpu(const Interp816 *it, CpuState *c) {
  c->A = it->a;
  c->X = it->x;
  c->Y = it->y;
  c->S = it->sp;
  c->D = it->dp;
  c->DB = it->db;
  c->PB = it->pb;
  c->m = it->mf;
  c->x = it->xf;
  c->e = it->e;
  c->n = it->n;
  c->v = it->v;
  c->z = it->z;
  c->c = it->c;
  c->i = it->i;
  c->d = it->d;
  c->P = cpu_state_pack_p(c);
}

// Working registers from CpuState; PB only when asked (PC is never there).
inline void load_cpu_to_interp(const CpuState *c, Interp816 *it, bool with_pb) {
  it->a = c->A;
  it->x = c->X;
  it->y = c->Y;
  it->sp = c->S;
  it->dp = c->D;
  it->db = c->DB;
  if (with_pb) it->pb = c->PB;
  it->mf = c->m ? 1 : 0;
  it->xf = c->x ? 1 : 0;
  it->e = c->e ? 1 : 0;
  it->n = c->n ? 1 : 0;
  it->v = c->v ? 1 : 0;
  it->z = c->z ? 1 : 0;
  it->c = c->c ? 1 : 0;
  it->i = c->i ? 1 : 0;
  it->d = c->d ? 1 : 0;
}

inline uint32_t interp_pc24(const Interp816 *it) { return ((uint32_t)it->pb << 16) | it->pc; }

// Hands pending interpreter time to the APU (or drops it under NOAPU), and
// runs any cycles an earlier quiet flush kept back.
void apu_flush_or_discard(CpuState *cpu);
void apu_settle_deferred();

// APU cycles per master cycle (17088 APU cycles per 357368 master cycles).
constexpr double kApuPerMaster = 0.0478162566318193;

// The quiet flushes of a run of instructions, booked in the bridge while
// nothing can observe the APU: each flush does exactly the arithmetic on the
// owed APU time that snes_catchupApuDeferred does (so the owed fraction
// rounds as it did flush by flush), and the machine is told once, at the
// next settle (apu_settle, any flush that runs the APU, the end of a run).
//
// On the frame timeline of an SA-1 cartridge a flush only runs the APU to
// the guest cycle of the clock (bridge_apu_flush). Such flushes are booked
// too: the ledger keeps the clock of the last one, and the settle runs the
// APU to it once; the APU's stretches compose, so one run to the last
// clock leaves it as every run in turn would.
struct QuietApuLedger {
  bool open;
  bool sync_only;             // flushes that sync the APU to the clock
  double owed;                // the machine's apu_owed as the flushes left it
  uint64_t cycles;            // paid off and kept back
  uint64_t calls;             // catch-ups they count as
  uint64_t last_sync_master;  // the clock at the last flush
  uint64_t sync_master;       // sync_only: g_cpu's clock at the last flush
};
extern QuietApuLedger s_apu_ledger;
// Whether this flush may be booked: opens the ledger, or hands the time over
// with an ordinary flush (and says no) when something can observe the APU.
bool apu_ledger_open(CpuState *cpu);
// Tells the machine what the ledger holds.
void apu_ledger_close();

// One booked flush of `pending` master cycles on an open ledger that is not
// sync_only: snes_catchupApuDeferred's take of the owed time (above 10000
// the rest is dropped, below 1 nothing is paid off), counted as `calls`
// catch-ups, at the clock `master`.
//
// `kClamps` false: the caller knows that neither limit can act (the owed
// time before the flush is in [0, 1) and the flush brings less than 9000
// cycles, so the sum stays in [0, 10000), its whole part, the truncation of
// a non-negative value, is paid off, and the rest, exactly representable,
// stays in [0, 1)). The arithmetic is the same either way.
// (Signed conversions: the values are far below 2^63, where they give the
// unsigned ones' results with fewer instructions.)
template <bool kClamps>
inline void apu_ledger_book_as(QuietApuLedger &l, uint64_t pending, uint64_t calls, uint64_t master) {
  // (The counters are added apart, in the order of nothing that reads them:
  // side by side the compiler packs them into one vector add.)
  l.calls += calls;
  double owed = l.owed + (double)(int64_t)pending * kApuPerMaster;
  int64_t run = 0;
  if (!kClamps) {
    run = (int64_t)owed;
  } else if (__builtin_expect(owed > 10000.0, 0)) {
    owed = 10000.0;
    run = 10000;
  } else if (owed >= 1.0) {
    run = (int64_t)owed;
  }
  owed -= (double)run;
  if (kClamps && __builtin_expect(owed < 0, 0)) owed = 0;
  l.owed = owed;
  l.cycles += (uint64_t)run;
  l.last_sync_master = master;
  s_apu_pending_master = 0;
}
inline void apu_ledger_book(QuietApuLedger &l, uint64_t pending, uint64_t calls, uint64_t master) {
  apu_ledger_book_as<true>(l, pending, calls, master);
}

// apu_ledger_book without its clamps, for a flush of fewer master cycles
// than this while the owed time is in [0, 1) (apu_ledger_small_owed).
constexpr uint64_t kApuLedgerSmallFlush = 188000;  // master cycles: below 9000 APU cycles
inline bool apu_ledger_small_owed(const QuietApuLedger &l) { return l.owed >= 0.0 && l.owed < 1.0; }
inline void apu_ledger_book_small(QuietApuLedger &l, uint64_t pending, uint64_t calls, uint64_t master) {
  apu_ledger_book_as<false>(l, pending, calls, master);
}

// The catch-ups one booked flush counts as: without the frame timeline the
// sync after the catch-up makes a second one, which runs nothing but counts.
inline uint64_t apu_ledger_calls_per_flush() { return g_apu_frame_time_valid ? 1 : 2; }

// The flush where the APU's cycles may be kept back because nothing can
// observe the APU until the next settle (see interp_bridge_bus.cpp).
inline void apu_flush_quiet(CpuState *cpu) {
  if (!s_apu_pending_master) return;
  QuietApuLedger &l = s_apu_ledger;
  if (!l.open && !apu_ledger_open(cpu)) return;
  if (l.sync_only) {
    l.last_sync_master = cpu->master_clock;
    l.sync_master = g_cpu.master_clock;
    s_apu_pending_master = 0;
    return;
  }
  apu_ledger_book(l, s_apu_pending_master, apu_ledger_calls_per_flush(), cpu->master_clock);
}

// Runs the APU cycles kept back by quiet flushes; before anything that may
// look at the APU.
inline void apu_settle(CpuState *) {
  if (__builtin_expect(s_apu_ledger.open, 0)) apu_ledger_close();
  if (__builtin_expect(snes_apuDeferredCycles() != 0, 0)) apu_settle_deferred();
}

// Reads a byte for the bridge's own inspection: not timed, no epochs, the
// open-bus byte kept.
uint8_t bridge_peek8(CpuState *cpu, uint32_t addr24);

// ---- Direct pages ----------------------------------------------------------
// Host pointers for the 4 KiB pages of guest memory whose reads need no
// decode and touch no tracked address: work-RAM banks $7E/$7F, the ROM of
// plain LoROM and HiROM cartridges (the decode order would reach the ROM
// row for every byte of such a page) and the ROM an SA-1 cartridge's memory
// controller maps for the main CPU. Null: take the bus. Valid only while a
// run is in progress; rebuilt when the machine, cartridge or SRAM changes,
// and when the SA-1's bank registers change.
//
// An SA-1 ROM page read differs from a plain one in two things the chip
// sees: the chip takes the byte as its open-bus value, and it is caught up
// to the bus time first. A direct read serves such a page only while the
// chip already stands at the bus time (so the catch-up would do nothing);
// the step hands the byte over to the chip as it reads it, and the step's
// own catch-up at its end gives the chip the main CPU's bus
// address, as the cartridge read's catch-up would have.
constexpr int kDirectPages = 4096;
constexpr uint8_t kDirectFastRom = 1;  // 6 master cycles per access with FastROM on, else 8
constexpr uint8_t kDirectSa1Rom = 2;   // SA-1 cartridge ROM (above)
// A page of the banks where the run core's idle shortcuts may act (the even
// banks $C0-$CE, see may_fast_forward_vblank): a lean step there looks closer.
constexpr uint8_t kDirectIdleBank = 4;
inline bool is_idle_shortcut_bank(uint8_t bank) { return (bank & 0xF1) == 0xC0; }
// Stores may also go straight to the battery RAM of plain LoROM and HiROM
// cartridges: `sram` holds the page's bytes when every byte of it decodes to
// the battery-RAM row (such a store looks at nothing else: no beam, no APU).
struct DirectPages {
  const uint8_t *read[kDirectPages];
  uint8_t *sram[kDirectPages];
  uint8_t flags[kDirectPages];    // kDirectFastRom (read and battery-RAM pages), kDirectSa1Rom,
                                  // kDirectIdleBank
  bool on;                        // a run is in progress and the table is current
  uint32_t *last_bus_address;     // the cartridge's last-bus-address field
  uint32_t no_cart_bus_address;   // its stand-in while there is no cartridge
  Sa1 *sa1;                       // the SA-1 of an SA-1 cartridge with its chip, else null
  const uint64_t *sa1_now;        // the time the cartridge catches the chip up to
};
extern DirectPages s_direct;
// Rebuilds the table when what it was built from changed.
void direct_pages_refresh();
// Master cycles of one access to a direct page (cpu_region_speed's answer).
inline uint32_t direct_page_speed(uint32_t page) {
  return ((s_direct.flags[page] & kDirectFastRom) && g_memsel) ? 6 : 8;
}
// An SA-1 ROM page while the chip is behind the bus time: the read takes
// the bus, whose cartridge read catches the chip up.
inline bool direct_sa1_behind(uint32_t page) {
  return (s_direct.flags[page] & kDirectSa1Rom) && sa1_caught_up_to(s_direct.sa1) < *s_direct.sa1_now;
}

// The interpreter's byte callbacks (context: the CpuState).
uint8_t bus_read_thunk(void *mem, uint32_t addr24);
void bus_write_thunk(void *mem, uint32_t addr24, uint8_t value);

// Builds the interpreter instance of a run over `cpu`, entering at pc24.
void build_interp(Interp816 *it, CpuState *cpu, uint32_t pc24);
// interp816_runOpcode for an instance built by build_interp, with the
// bridge's bus compiled in (interp_bridge_step.cpp).
int bridge_run_opcode(Interp816 *it);
// Whether the compiled step can serve the next instruction: interrupt
// entries, halted states, the diagnostics and runs without the direct table
// take the generic step over the callbacks. What it reads changes only
// outside the lean steps' instructions (the owner's interrupt lines and the
// diagnostic switches, WAI and STP, the end of a run).
inline bool compiled_step_serves(const Interp816 *it) {
  uint32_t pending;
  memcpy(&pending, &it->irqWanted, sizeof pending);
  return !__builtin_expect(interp816_count::s_diag_active || pending != 0 || !s_direct.on, 0);
}
// What a compiled step hands back: its CPU cycles, the time of its own short
// paths since they last handed their notes over (packed as the notes' time:
// accesses in bits 0-7, their master cycles above), and the master cycles
// that time and those cycles give (step_master_delta's sum over the step's
// own accesses). When nothing ran out of line the step's accesses are all
// its own, and `master` is the instruction's time.
struct StepResult {
  uint64_t cycles_time;  // the cycles in bits 0-31, the own time above
  uint64_t master;
  uint32_t cycles() const { return uint32_t(cycles_time); }
  uint32_t own_time() const { return uint32_t(cycles_time >> 32); }
};
// The compiled step of each opcode: runs the instruction whose opcode byte
// was read at the instance's pc (the step moves PC past it and times its
// fetch). `pc24`: the opcode's address; `flags`: see kStepFetchTimed in
// interp_bridge_bus.h.
using StepFn = StepResult (*)(Interp816 *, uint32_t pc24, uint32_t flags);
extern const std::array<StepFn, 256> kBridgeStepFns;

// ---- Idle-loop shortcuts and poll gates ---------------------------------
enum class IdleResult { kNone, kContinue, kDeadline, kStepDone };
// D9FF idle skip; may move it->pc. kDeadline: leave the run with the resume
// pc already set; kStepDone: the loop ended, count one step.
IdleResult d9ff_idle_skip(CpuState *cpu, Interp816 *it);
// The only two pcs at which d9ff_idle_skip can act (the run core asks this
// before calling it).
inline bool at_d9ff_idle_site(const Interp816 *it) {
  return it->pb == 0xC0 && (it->pc == 0x84B2 || it->pc == 0x84B4);
}
// Hands idle master time to the APU in flushable pieces.
void hand_idle_time_to_apu(CpuState *cpu, uint64_t master);
// Vblank-wait fast-forward at the current pc (no effect when not applicable).
void vblank_fast_forward(CpuState *cpu, Interp816 *it);
// Poll gates and the scheduler's yield pc. Returns true when the run ends
// with 1 (registers written back, resume pc or unwind set).
bool poll_gates(CpuState *cpu, Interp816 *it, int32_t sched, uint16_t flag_addr,
                uint8_t flag_value, long step);

}  // namespace bridge
