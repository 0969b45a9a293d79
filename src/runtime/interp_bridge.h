// The interpreter bridge: runs guest code of the main CPU in the 65C816
// interpreter, bounces calls into translated functions wherever the dispatch
// table has them, accounts interpreted time on the master clock, paces the
// APU, recognises idle loops, and offers translated code the entry points
// by which it falls back to the interpreter (calls and returns without a
// compiled continuation, bank misses, tail calls, interrupts) together with
// the master-clock deadline and its yield-unwind.
//
// Result codes shared with translated code: 0 returned normally, n > 0 drop
// n further caller levels, 0x40000000 a yield-unwind is in progress.
//
// Run results (the `interp_bridge_run*` family): 1 stopped at an exit
// (deadline, quiescence, interrupt, WAI, return to the owner, yield, exit
// list), 0 the step cap ended the run (or a callee bailed a scheduler run),
// n + 2 a translated callee asked a nested run to drop n further levels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Interp816;

// Called before the interpreter executes the instruction at a hooked pc.
typedef void (*InterpBridgePreOpcodeHook)(CpuState *cpu, uint32_t pc24);
// Observers of interpreted instructions and bounces: (pc24, M, X).
typedef void (*InterpBridgePcHook)(uint32_t pc24, uint8_t m, uint8_t x);

// One entry of the recent-steps ring.
struct InterpRecentStep {
  uint32_t pc24;
  uint32_t frame;
  uint16_t sp;
  uint8_t opcode;
  uint8_t zero;
};
static_assert(sizeof(InterpRecentStep) == 12, "recent-step entry is 12 bytes");
constexpr uint32_t kInterpRecentSteps = 8192;

// Size of the bridge's rewind record ("SRBI").
constexpr size_t kBridgeRewindRecordSize = 584;
constexpr uint32_t kBridgeRewindMagic = 0x49425253u;  // "SRBI" little-endian

// Master cycles of one guest frame, used by the deadline arithmetic.
constexpr uint64_t kBridgeFrameMaster = 357368;

extern "C" {

// ---- Run family --------------------------------------------------------
// Quiescent run from pc24: stops at the armed master deadline, quiescence,
// WAI, a pending IRQ, or the step cap.
uint32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24);
// Interrupt handler at pc24 (bank 0 for a vector) until its RTI.
uint32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24);
// An interrupt entered the way the machine enters it, for the frame drivers'
// NMI and IRQ replays: pushes the interrupted program's bank (native mode
// only), 16-bit pc and P (rebuilt from the mirrors; B clear in emulation
// mode), sets I and clears D, then runs the handler at `handler` in bank 0
// until its RTI. Returns where the interrupted program resumes: the bridge's
// new resume pc, or `resume_pc24` unchanged.
uint32_t interp_bridge_enter_interrupt(CpuState *cpu, uint32_t resume_pc24, uint16_t handler);
// The NMI or IRQ handler for the CPU's mode, read from the machine: the
// vector at $FFEA/$FFEE in native mode, $FFFA/$FFFE in emulation mode.
uint16_t interp_bridge_interrupt_handler(const CpuState *cpu, int nmi);
// Plain run until a return leaves the current frame.
uint32_t interp_bridge_run(CpuState *cpu, uint32_t pc24);
uint32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s,
                                   const uint32_t *exit_list, int exit_count);
uint32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc,
                                uint16_t flag_addr, uint8_t flag_value);
uint32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc,
                                     uint16_t flag_addr);
// General form. `sched`: 0 plain run, -2 quiescent run, other values a
// scheduler run whose value is its yield pc24.
uint32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s,
                               uint32_t *out_first_pc, uint32_t *out_return_pc, int32_t sched,
                               uint16_t flag_addr, uint8_t flag_value, uint32_t step_reset,
                               const uint32_t *exit_list, int exit_count, int interrupt_mode);

// ---- Entry points for translated code ----------------------------------
uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc);
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site);
uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site,
                                    uint8_t return_bytes, uint32_t *return_pc_out);
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site,
                                            uint16_t s);
uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site);
uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t target, uint32_t site,
                                       uint16_t exit_s, uint8_t return_bytes, int kind);
uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site,
                                   uint16_t exit_s, uint8_t return_bytes);
uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t site,
                                      uint16_t exit_s, uint8_t return_bytes, int kind);
uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint16_t exit_s,
                                        uint8_t return_bytes);
uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc);
// Number of entry-point runs.
uint64_t interp_tier_hit_count(void);

// ---- Deadline and yield-unwind -----------------------------------------
// 0 disarms.
void interp_bridge_set_master_deadline(uint64_t master);
uint64_t interp_bridge_master_deadline(void);
// Budget of interrupt-handler runs: while armed (non-zero), a handler still
// running when the master clock reaches it is cut short there (the resume
// pc is where it stood) and a one-time line says so. 0 disarms.
void interp_bridge_set_interrupt_budget(uint64_t master);
// 1 when a handler was cut short by its budget since the last call; clears.
int interp_bridge_lle_took_budget(void);
// 1 only inside a bounce from a scheduler or quiescent run whose armed
// deadline the master clock has reached.
int interp_bridge_lle_master_deadline_reached(CpuState *cpu);
// Records a yield-unwind to `resume_pc24`; returns 0x40000000.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24);
int interp_bridge_has_direct_paired_bounce(void);
int interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after);
int interp_bridge_in_lle_scheduler(void);
// 1 while a yield-unwind is in progress (test and diagnostics view).
int interp_bridge_unwind_active(void);

// ---- Accessors for frame drivers ---------------------------------------
// Moves the master clock (with the machine, the coprocessors and the APU's
// share of the time) forward to `master` over a stretch in which the guest
// only waits; nothing when `master` is not ahead.
void interp_bridge_idle_until(CpuState *cpu, uint64_t master);
uint32_t interp_bridge_lle_resume_pc(void);
void interp_bridge_set_lle_resume_pc(uint32_t pc24);
// Return the flag of the last run and clear it.
int interp_bridge_lle_took_wai(void);
int interp_bridge_lle_took_quiescent(void);
// 1 when a run since the last call stopped at STP (the resume pc is the
// STP); clears the flag.
int interp_bridge_lle_took_stp(void);

// ---- Hooks and policy ---------------------------------------------------
// A null callback empties the table; pcs compare with bank bit 7 ignored.
void interp_bridge_set_pre_opcode_hook(uint32_t pc24, InterpBridgePreOpcodeHook hook);
// From inside a pre-opcode hook: continue at pc24 and skip the hooked instruction.
void interp_bridge_pre_opcode_redirect(uint32_t pc24);
int interp816_opcode_hook(void);
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count);
// Negative: use VORNAK_LLE_BOUNCE; 0 never bounce; positive bounce. Returns the stored value.
int interp_bridge_set_scheduler_aot_policy(int policy);
// 1 when pc is listed in the forced-interpret target file.
int rtl_aot_node_denied(uint32_t pc);

extern uint64_t g_interp_bridge_write_epoch;
extern uint64_t g_interp_bridge_steps;
extern uint64_t g_interp_bridge_bounces;
extern InterpBridgePcHook g_interp_bridge_pc_hook;
extern InterpBridgePcHook g_interp_bridge_bounce_hook;

// ---- Recent-steps ring ---------------------------------------------------
extern InterpRecentStep g_itrace_recent[kInterpRecentSteps];
extern uint64_t g_itrace_recent_n;
// Prints the last n interpreted steps (the whole ring when n is out of
// range); null stream = stderr.
void interp_bridge_dump_recent_steps(int n, FILE *f);
void itrace_install_dump_hook(void);

// Forgets what the bridge reads or says once per process: its environment
// switches (read again at the next run), the forced-interpret target file,
// the diagnostic lines and reports already counted or said once, and the
// recent-steps ring. A fresh process starts this way.
void interp_bridge_reset_switches(void);

// ---- Rewind record -------------------------------------------------------
size_t interp_bridge_rb_state_size(void);
void interp_bridge_rb_state_save(uint8_t *buffer);
void interp_bridge_rb_state_load(const uint8_t *buffer);

// ---- Bus callbacks of the interpreter instance ---------------------------
uint8_t bridge_bus_read(CpuState *cpu, uint32_t addr24);
void bridge_bus_write(CpuState *cpu, uint32_t addr24, uint8_t value);
int bridge_bus_read_word(CpuState *cpu, uint32_t addr_lo, uint32_t addr_hi, uint16_t *out);
int bridge_bus_write_word(CpuState *cpu, uint32_t addr_lo, uint32_t addr_hi, uint16_t value,
                          int high_first);
void interp_bridge_reset_dynamic_cache(void);
void bridge_apu_flush(CpuState *cpu);
void bridge_cooperative_yield(CpuState *cpu, Interp816 *interp, uint32_t resume_pc24,
                              int32_t sched);

}  // extern "C"

// Test and diagnostics views of the bridge's counters (not part of the
// translated-code interface).
struct InterpBridgeEpochs {
  uint64_t write_epoch;
  uint64_t continuous_read_epoch;
  uint64_t dynamic_progress_epoch;
  uint64_t apu_pending_master;
};
InterpBridgeEpochs interp_bridge_epochs(void);
void interp_bridge_set_apu_pending_master(uint64_t master);
// Tests: with false, every flush of the run core runs the APU's cycles at
// once instead of keeping them back while nothing can observe the APU.
void interp_bridge_set_apu_quiet_flush_for_tests(bool on);
// Tests: with false, the CPU's wait for the Super FX ($3030 polling loop) is
// interpreted step by step instead of being carried out by the run core.
void interp_bridge_set_gsu_poll_idle_for_tests(bool on);
// Passes of that wait the run core has carried out, over the process.
uint64_t interp_bridge_gsu_wait_passes(void);
// Tests: with false, every interpreted instruction takes the general step
// and brings the beam and the refresh to the clock at once (no lean steps,
// nothing left behind).
void interp_bridge_set_lazy_clock_for_tests(bool on);
