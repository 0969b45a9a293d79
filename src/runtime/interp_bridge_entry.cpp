// Entry points by which translated code falls back to the interpreter, the
// master-clock deadline with its yield-unwind, the accessors of the frame
// drivers, the pre-opcode hook table, the bounce policy and the bridge's
// rewind record.
#include <cstdio>
#include <cstring>

#include "runtime/interp_bridge_internal.h"
#include "runtime/recomp_hw.h"
#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"
#include "runtime/write_log.h"

namespace bridge {

// Counts runs started through plain_run, with capture on or off. Yields that return without a run
// are not counted.
uint64_t s_tier_hits;
// Only the first s_pre_opcode_hook_count entries are live, and their pc keys are stored with bit
// 23 cleared.
PreOpcodeHook s_pre_opcode_hooks[kPreOpcodeHookMax];
int s_pre_opcode_hook_count;
// The flag is kept apart from the address, so a redirect to $000000 can be told from no redirect.
int s_pre_opcode_redirect_valid;
uint32_t s_pre_opcode_redirect_pc24;
uint32_t s_lle_bounce_exclusions[kBounceExclusionMax];
int s_lle_bounce_exclusion_count;

}  // namespace bridge

using namespace bridge;

namespace {

// Outcome of an entry-point run for the tier-2 capture.
int capture_outcome(uint32_t r) {
  // The yield flags come before r, since r by itself does not tell a yield from a completed or
  // bailed run. They are only read here; s_lle_wai_yield stays set for interp_bridge_lle_took_wai.
  if (s_lle_unwind_active || s_lle_wai_yield) return kTier2Yielded;
  return r ? kTier2Completed : kTier2Bail;
}

// A plain run of the interpreter for an entry point; with capture on, the run
// is announced as pending and its outcome recorded under (site, pc, kind).
inline uint32_t plain_run(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first,
                          uint32_t *out_ret, int interrupt_mode, uint32_t site, int kind) {
  s_tier_hits++;
  pc24 &= 0xFFFFFF;
  if (__builtin_expect(!g_tier2_capture_active, 1))
    return interp_bridge_run_ex2(cpu, pc24, exit_s, out_first, out_ret, 0, 0, 0, 0, nullptr, 0,
                                 interrupt_mode);
  site &= 0xFFFFFF;
  // The mode is packed before the run because interpreted code may change e, m and x, so both
  // records carry the entry mode. With e=0, m=1, x=0 it is 2; with all three set it is 7.
  const int mode = (cpu->e ? 4 : 0) | (cpu->m ? 2 : 0) | (cpu->x ? 1 : 0);
  tier2_discover(site, pc24, mode, kind, kTier2PendingStart);
  const uint32_t r = interp_bridge_run_ex2(cpu, pc24, exit_s, out_first, out_ret, 0, 0, 0, 0,
                                           nullptr, 0, interrupt_mode);
  tier2_record(site, pc24, mode, kind, capture_outcome(r));
  return r;
}

// Every recomp-stack level from the bounce base to the top entered at the
// same S (trivially true with no level above the base).
bool frames_share_entry_s() {
  int base = s_interp_bounce_recomp_base;
  int top = g_recomp_stack_top;
  // With no valid base, or with a top beyond the array, the answer is true without reading
  // anything. This also keeps the loop below inside g_cpu_entry_s.
  if (base < 0 || top > kRecompStackDepth) return true;
  if (base >= top) return true;
  uint16_t s0 = g_cpu_entry_s[base];
  for (int k = base + 1; k < top; k++)
    if (g_cpu_entry_s[k] != s0) return false;
  return true;
}

// Result mapping of a run whose code was r, for the call-shaped entries.
uint32_t map_call_result(CpuState *cpu, uint32_t r, uint16_t entry_s, uint8_t return_bytes) {
  // An active unwind overrides every other result: the caller must pass the yield code up, and S
  // is left as it stands.
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  // Codes above 1 carry a skip count offset by 2, so r=2 gives 0 and r=3 gives 1.
  if (r > 1) return r - 2;
  // The S a balanced return leaves behind, in 16-bit arithmetic: entry $01F0 with 2 return bytes
  // gives $01F2, and $FFFE wraps to $0000.
  uint16_t expect = (uint16_t)(entry_s + return_bytes);
  if (r == 1) {
    if (cpu->S == expect) return 0;
    // The code returned, but to a different stack level than this call's. A positive skip is
    // passed on; when none resolves, the result is still 1, not 0, so the mismatch is reported to
    // the caller.
    int k = cpu_resolve_post_return_skip(cpu->S);
    return k > 0 ? (uint32_t)k : 1;
  }
  // Code 0: S is forced to the balanced value, so the caller carries on as if the call had
  // returned.
  cpu->S = expect;
  return 0;
}

// Differs from map_call_result in two cases: code 0 goes to cpu_unresolved_abandon_balanced
// instead of patching S here, and a completed run whose S matches no level yields 0 rather than 1.
uint32_t map_balanced(CpuState *cpu, uint32_t r, uint32_t site, uint16_t exit_s,
                      uint8_t return_bytes) {
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  if (r > 1) return r - 2;
  if (r == 0) return (uint32_t)cpu_unresolved_abandon_balanced(cpu, site, exit_s, return_bytes);
  if ((uint16_t)(exit_s + return_bytes) != cpu->S) {
    int k = cpu_resolve_post_return_skip(cpu->S);
    if (k > 0) return (uint32_t)k;
  }
  return 0;
}

// These two counters cap the deadline diagnostics at 4 fired and 8 suppressed lines until
// forget_entry_notes clears them.
int s_deadline_fired_lines;
int s_deadline_suppressed_lines;
bool s_hook_table_full_reported;
// VORNAK_YIELD_STACK_DIAG reports the yield-unwinds of later frames only.
constexpr int kYieldStackDiagAfterFrame = 5389;

}  // namespace

// Rearms the limited diagnostics only. The hook table, the bounce exclusions and the hit count
// keep their contents.
void bridge::forget_entry_notes() {
  s_deadline_fired_lines = 0;
  s_deadline_suppressed_lines = 0;
  s_hook_table_full_reported = false;
}

extern "C" {

// ---- Entry points ---------------------------------------------------------

uint32_t interp_tier_dispatch(CpuState *cpu, uint32_t pc) {
  // The start address doubles as the capture site. No stack balance is checked: codes 0 and 1 both
  // give 0, with S left where the run put it.
  uint32_t r = plain_run(cpu, pc, cpu->S, nullptr, nullptr, 0, pc, kTier2IndirectDispatch);
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  return r < 2 ? 0 : r - 2;
}

// The call shape with a two-byte return address, as JSR pushes; interp_tier_run_call_frame takes
// the size from its caller, for instance 3 for JSL.
uint32_t interp_tier_run_call(CpuState *cpu, uint32_t target, uint32_t site) {
  uint16_t entry_s = cpu->S;
  uint32_t first = 0;
  uint32_t r = plain_run(cpu, target, entry_s, &first, nullptr, 0, site, kTier2IndirectDispatch);
  return map_call_result(cpu, r, entry_s, 2);
}

uint32_t interp_tier_run_call_frame(CpuState *cpu, uint32_t target, uint32_t site,
                                    uint8_t return_bytes, uint32_t *return_pc_out) {
  uint16_t entry_s = cpu->S;
  uint32_t first = 0;
  uint32_t r = plain_run(cpu, target, entry_s, &first, return_pc_out, 0, site, kTier2IndirectDispatch);
  return map_call_result(cpu, r, entry_s, return_bytes);
}

// The return address is already off the stack, so no return bytes are added. If the run ends with
// code 0, S becomes the caller's `s`; after code 1 it stays as the run left it.
uint32_t interp_tier_dispatch_popped_return(CpuState *cpu, uint32_t target, uint32_t site,
                                            uint16_t s) {
  uint32_t r = plain_run(cpu, target, cpu->S, nullptr, nullptr, 0, site, kTier2IndirectDispatch);
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  if (r > 1) return r - 2;
  if (r == 0) cpu->S = s;
  return 0;
}

uint32_t interp_tier_dispatch_rewritten_return(CpuState *cpu, uint32_t target, uint32_t site) {
  target &= 0xFFFFFF;
  // Inside a bounce the target may belong to the interpreter that owns it, so the run is often
  // handed back by an unwind. It is run here if the levels differ in entry S, or if they agree,
  // the base is above 0, and a non-scheduler owner has a valid exit S that S still lies above.
  if (s_interp_bounce_owner_depth > 0) {
    if (s_interp_bounce_recomp_base < 0) return interp_bridge_lle_yield_unwind(cpu, target);
    if (frames_share_entry_s()) {
      // The difference is taken as signed 16-bit: S=$01F5 against an exit of $01F0 gives 5 and
      // runs here, while S=$01F0 gives 0 and unwinds.
      if (s_interp_bounce_recomp_base == 0 || !s_interp_owner_exit_valid ||
          s_interp_owner_is_scheduler ||
          (int16_t)(uint16_t)(cpu->S - s_interp_owner_exit_s) <= 0)
        return interp_bridge_lle_yield_unwind(cpu, target);
    }
  }
  uint16_t entry_s = cpu->S;
  uint32_t r = plain_run(cpu, target, entry_s, nullptr, nullptr, 0, site, kTier2IndirectDispatch);
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  if (r > 1) return r - 2;
  if (r == 1) {
    int k = cpu_resolve_post_return_skip(cpu->S);
    return k > 0 ? (uint32_t)k : 1;
  }
  cpu->S = entry_s;
  return 0;
}

uint32_t interp_tier_dispatch_balanced(CpuState *cpu, uint32_t target, uint32_t site,
                                       uint16_t exit_s, uint8_t return_bytes, int kind) {
  target &= 0xFFFFFF;
  site &= 0xFFFFFF;
  // Decided once before the run, so the scope is left exactly when it was entered, whatever the
  // run does in between.
  bool scoped = target == config().wlog_target_pc24 && wlog_scope_available();
  if (scoped) wlog_scope_enter("interp:scoped_target");
  uint32_t first = 0;
  uint32_t r = plain_run(cpu, target, exit_s, &first, nullptr, 0, site, kind);
  if (scoped) wlog_scope_exit();
  // The address given for an unresolved run depends on kind: the target for a nonzero kind, the
  // dispatch site for kind 0.
  return map_balanced(cpu, r, kind ? target : site, exit_s, return_bytes);
}

uint32_t interp_tier_dispatch_tail_ex(CpuState *cpu, uint32_t target, uint32_t site,
                                      uint16_t exit_s, uint8_t return_bytes, int kind) {
  // The order matters: in an interrupt context the target runs in interrupt mode even within a
  // bounce, and site, exit_s and return_bytes go unused. Only outside one does an owning bounce
  // get the target by unwind.
  if (cpu_interrupt_context_active()) return interp_tier_dispatch_interrupt(cpu, target);
  if (s_interp_bounce_owner_depth > 0) return interp_bridge_lle_yield_unwind(cpu, target);
  return interp_tier_dispatch_balanced(cpu, target, site, exit_s, return_bytes, kind);
}

uint32_t interp_tier_dispatch_tail(CpuState *cpu, uint32_t target, uint32_t site, uint16_t exit_s,
                                   uint8_t return_bytes) {
  return interp_tier_dispatch_tail_ex(cpu, target, site, exit_s, return_bytes, 0);
}

uint32_t interp_tier_dispatch_bank_miss(CpuState *cpu, uint32_t site, uint16_t exit_s,
                                        uint8_t return_bytes) {
  site &= 0xFFFFFF;
  // The site is also the address to run from. A completed run gives 0 without comparing S; code 0
  // goes to the balanced abandon.
  uint32_t r = plain_run(cpu, site, exit_s, nullptr, nullptr, 0, site, kTier2BankMiss);
  if (s_lle_unwind_active) return kRecompYieldUnwind;
  if (r > 1) return r - 2;
  if (r == 1) return 0;
  return (uint32_t)cpu_unresolved_abandon_balanced(cpu, site, exit_s, return_bytes);
}

uint32_t interp_tier_dispatch_interrupt(CpuState *cpu, uint32_t pc) {
  cpu_interrupt_context_enter();
  uint32_t r = plain_run(cpu, pc, cpu->S, nullptr, nullptr, 1, pc, kTier2IndirectDispatch);
  // Left before the result is examined, so a run that ends in a yield also closes the context it
  // opened.
  cpu_interrupt_context_leave();
  if (r < 2) return s_lle_unwind_active ? kRecompYieldUnwind : 0;
  return r - 2;
}

uint64_t interp_tier_hit_count(void) { return s_tier_hits; }

// ---- Deadline and yield-unwind ----------------------------------------------

void interp_bridge_set_master_deadline(uint64_t master) { s_lle_master_deadline = master; }

void interp_bridge_set_interrupt_budget(uint64_t master) { s_interrupt_budget_master = master; }

// Reading clears the flag, so each budget hit is reported once.
int interp_bridge_lle_took_budget(void) {
  int v = s_interrupt_budget_hit;
  s_interrupt_budget_hit = 0;
  return v;
}
uint64_t interp_bridge_master_deadline(void) { return s_lle_master_deadline; }

int interp_bridge_lle_master_deadline_reached(CpuState *cpu) {
  // A deadline of 0 means none is set. The clock counts as reached when it equals the deadline.
  if (!cpu || !s_lle_master_deadline || cpu->master_clock < s_lle_master_deadline) return 0;
  const Config &cfg = config();
  // The deadline fires only with both a scheduler and a bounce active; otherwise it is at most
  // logged and the caller goes on.
  if (s_lle_sched_depth > 0 && s_interp_bounce_owner_depth > 0) {
    // Marks the next yield-unwind as caused by the deadline, so a caller that gets 1 is expected
    // to unwind next. interp_bridge_lle_yield_unwind consumes the mark.
    s_lle_next_unwind_is_deadline = 1;
    if (cfg.deadline_diag && s_deadline_fired_lines < 4) {
      s_deadline_fired_lines++;
      fprintf(stderr,
              "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X "
              "Y=%04X DB=%02X D=%04X PB=%02X m=%u x=%u\n",
              (unsigned long long)cpu->master_clock, (unsigned long long)s_lle_master_deadline,
              s_lle_sched_depth, s_interp_bounce_owner_depth, cpu->S, cpu->X, cpu->Y, cpu->DB,
              cpu->D, cpu->PB, cpu->m, cpu->x);
    }
    return 1;
  }
  if (cfg.deadline_diag && s_deadline_suppressed_lines < 8) {
    s_deadline_suppressed_lines++;
    fprintf(stderr,
            "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d "
            "master=%llu deadline=%llu\n",
            s_lle_sched_depth, s_interp_bounce_owner_depth, (unsigned long long)cpu->master_clock,
            (unsigned long long)s_lle_master_deadline);
  }
  return 0;
}

// Records where to resume and at which bounce depth the unwind began, then returns the code that
// callers pass upward. Nothing is run here; the entry points above see s_lle_unwind_active and
// return the same code.
uint32_t interp_bridge_lle_yield_unwind(CpuState *cpu, uint32_t resume_pc24) {
  (void)cpu;
  // Takes any tail-call return context and discards it, since both outputs are null.
  cpu_take_tailcall_return_context(nullptr, nullptr);
  s_lle_unwind_active = 1;
  s_lle_unwind_pc24 = resume_pc24 & 0xFFFFFF;
  s_lle_unwind_owner_depth = s_interp_bounce_owner_depth;
  s_lle_unwind_is_deadline = s_lle_next_unwind_is_deadline;
  // Cleared after copying, so a later unwind with another cause is not taken for a deadline.
  s_lle_next_unwind_is_deadline = 0;
  const Config &cfg = config();
  if (__builtin_expect(cfg.yield_stack_diag, 0) && cpu_current_frame() > kYieldStackDiagAfterFrame) {
    fprintf(stderr, "[yield_stack] f%d resume=$%06X S=$%04X deadline=%d owner_depth=%d top=%d\n",
            cpu_current_frame(), (unsigned)s_lle_unwind_pc24, cpu ? cpu->S : 0,
            s_lle_unwind_is_deadline, s_lle_unwind_owner_depth, g_recomp_stack_top);
    recomp_dump_frame_array(stderr, cpu ? cpu->S : 0);
  }
  // Both ends of the trap range are included.
  if (cfg.trap_yield && s_lle_unwind_pc24 >= cfg.trap_yield_lo &&
      s_lle_unwind_pc24 <= cfg.trap_yield_hi)
    fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
            cpu_current_frame(), (unsigned)s_lle_unwind_pc24, cpu ? cpu->S : 0,
            g_last_recomp_func ? g_last_recomp_func : "(none)", s_lle_unwind_is_deadline,
            s_lle_unwind_owner_depth);
  return kRecompYieldUnwind;
}

int interp_bridge_has_direct_paired_bounce(void) {
  if (s_interp_bounce_owner_depth <= 0) return 0;
  return frames_share_entry_s() ? 1 : 0;
}

int interp_bridge_return_targets_owner(uint16_t s_before, uint16_t s_after) {
  int base = s_interp_bounce_recomp_base;
  if (s_interp_bounce_owner_depth <= 0 || base < 0 || base >= g_recomp_stack_top ||
      base >= kRecompStackDepth || !s_interp_owner_exit_valid)
    return 0;
  // The return must start above the base level's entry S, by signed 16-bit difference: $01F2
  // against $01F0 gives 2 and passes, an equal S does not.
  if ((int16_t)(uint16_t)(s_before - g_cpu_entry_s[base]) <= 0) return 0;
  if (s_interp_owner_is_scheduler) return 1;
  // For an owner that is not the scheduler, S after the return must not lie above its exit S: with
  // exit $01F4, $01F4 is accepted and $01F6 is not.
  return (int16_t)(uint16_t)(s_after - s_interp_owner_exit_s) <= 0 ? 1 : 0;
}

int interp_bridge_in_lle_scheduler(void) { return s_lle_sched_depth > 0 ? 1 : 0; }
int interp_bridge_unwind_active(void) { return s_lle_unwind_active; }

// ---- Accessors ------------------------------------------------------------------

uint32_t interp_bridge_lle_resume_pc(void) { return s_lle_resume_pc24; }
void interp_bridge_set_lle_resume_pc(uint32_t pc24) { s_lle_resume_pc24 = pc24; }

// Read and clear, like the STP and quiescent accessors below: a second call gives 0 until the flag
// is set again.
int interp_bridge_lle_took_wai(void) {
  int v = s_lle_wai_yield;
  s_lle_wai_yield = 0;
  return v;
}

int interp_bridge_lle_took_stp(void) {
  int v = s_lle_stp_stop;
  s_lle_stp_stop = 0;
  return v;
}

int interp_bridge_lle_took_quiescent(void) {
  int v = s_lle_quiescent_yield;
  s_lle_quiescent_yield = 0;
  return v;
}

// ---- Hooks and policy ------------------------------------------------------------

void interp_bridge_set_pre_opcode_hook(uint32_t pc24, InterpBridgePreOpcodeHook hook) {
  // A null hook empties the whole table, whatever pc24 says; single entries cannot be removed.
  if (!hook) {
    s_pre_opcode_hook_count = 0;
    return;
  }
  // Dropping bit 23 folds the mirrored banks together: $808000 and $008000 share the key $008000.
  // A lookup has to mask the same way to match.
  uint32_t key = pc24 & 0x7FFFFF;
  for (int k = 0; k < s_pre_opcode_hook_count; k++) {
    // A second hook for the same key replaces the first, so keys stay unique and this works even
    // with a full table.
    if (s_pre_opcode_hooks[k].pc == key) {
      s_pre_opcode_hooks[k].fn = hook;
      return;
    }
  }
  if (s_pre_opcode_hook_count >= kPreOpcodeHookMax) {
    if (!s_hook_table_full_reported) {
      s_hook_table_full_reported = true;
      fprintf(stderr, "[interp_bridge] pre-opcode hook table full (%d); pc=$%06X ignored\n",
              kPreOpcodeHookMax, (unsigned)(pc24 & 0xFFFFFF));
    }
    return;
  }
  s_pre_opcode_hooks[s_pre_opcode_hook_count++] = {key, hook};
}

void interp_bridge_pre_opcode_redirect(uint32_t pc24) {
  s_pre_opcode_redirect_valid = 1;
  s_pre_opcode_redirect_pc24 = pc24 & 0xFFFFFF;
}

int interp816_opcode_hook(void) { return 0; }

// Replaces the whole list; null or a count of 0 or less empties it. Entries past
// kBounceExclusionMax are dropped. Addresses are copied with all 24 bits, so unlike hook keys,
// mirrored banks stay distinct.
void interp_bridge_set_lle_bounce_exclusions(const uint32_t *pcs, int count) {
  if (!pcs || count <= 0) {
    s_lle_bounce_exclusion_count = 0;
    return;
  }
  int n = count < kBounceExclusionMax ? count : kBounceExclusionMax;
  for (int k = 0; k < n; k++) s_lle_bounce_exclusions[k] = pcs[k] & 0xFFFFFF;
  s_lle_bounce_exclusion_count = n;
}

int interp_bridge_set_scheduler_aot_policy(int policy) {
  // Folds the argument to three states: -7 becomes -1, 0 stays 0, 5 becomes 1. The stored value is
  // returned.
  s_scheduler_aot_policy = policy < 0 ? -1 : (policy == 0 ? 0 : 1);
  return s_scheduler_aot_policy;
}

int rtl_aot_node_denied(uint32_t pc) { return file_target_contains(pc & 0xFFFFFF) ? 1 : 0; }

// ---- Rewind record ----------------------------------------------------------------

size_t interp_bridge_rb_state_size(void) { return kBridgeRewindRecordSize; }

}  // extern "C"

namespace {

// Shifts rather than a memory copy fix the byte order on any host: 0x12345678 is stored as 78 56
// 34 12.
void put32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}
void put64(uint8_t *p, uint64_t v) {
  for (int k = 0; k < 8; k++) p[k] = (uint8_t)(v >> (8 * k));
}
uint32_t get32(const uint8_t *p) {
  uint32_t v = 0;
  for (int k = 0; k < 4; k++) v |= (uint32_t)p[k] << (8 * k);
  return v;
}
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  // Widened before the shift, because shifts here reach 56 bits.
  for (int k = 0; k < 8; k++) v |= (uint64_t)p[k] << (8 * k);
  return v;
}

}  // namespace

// The record's layout, little-endian.
struct BridgeRewindRecord {
  // Raw bytes without named fields: the offsets live in the save and load functions below, which
  // must change together.
  uint8_t bytes[kBridgeRewindRecordSize];
};
static_assert(sizeof(BridgeRewindRecord) == 584, "the bridge's rewind record is 584 bytes");
static_assert(72 + 64 * 8 == kBridgeRewindRecordSize, "dynamic-read cache closes the record");

extern "C" {

void interp_bridge_rb_state_save(uint8_t *buffer) {
  if (!buffer) return;
  // Clears the bytes no field writes, 4 to 7 and the last two of each slot, so equal states give
  // identical records.
  memset(buffer, 0, kBridgeRewindRecordSize);
  InterpBridgeEpochs e = interp_bridge_epochs();
  put32(buffer + 0, kBridgeRewindMagic);
  put64(buffer + 8, s_apu_pending_master);
  put64(buffer + 16, e.write_epoch);
  put64(buffer + 24, e.continuous_read_epoch);
  put64(buffer + 32, e.dynamic_progress_epoch);
  put64(buffer + 40, s_interp_bus_master);
  put32(buffer + 48, s_interp_bus_cycles);
  put32(buffer + 52, (uint32_t)s_interp_bus_timing_active);
  put32(buffer + 56, s_lle_resume_pc24);
  put32(buffer + 60, (uint32_t)s_lle_wai_yield);
  put64(buffer + 64, s_lle_master_deadline);
  for (int k = 0; k < 64; k++) {
    // Each slot takes 8 bytes after the 72-byte head: slot 3 starts at 96, with its address in 96
    // to 99, value in 100 and valid flag in 101.
    uint8_t *p = buffer + 72 + 8 * k;
    const DynamicSlot &s = s_bridge_dynamic_values[k];
    put32(p, s.addr);
    p[4] = s.value;
    p[5] = s.valid;
  }
}

void interp_bridge_rb_state_load(const uint8_t *buffer) {
  // A record without the magic is ignored before any state is touched, so a load is never partial.
  if (!buffer || get32(buffer) != kBridgeRewindMagic) return;
  s_apu_pending_master = get64(buffer + 8);
  g_interp_bridge_write_epoch = get64(buffer + 16);
  s_interp_continuous_read_epoch = get64(buffer + 24);
  s_interp_dynamic_progress_epoch = get64(buffer + 32);
  s_interp_bus_master = get64(buffer + 40);
  s_interp_bus_cycles = get32(buffer + 48);
  // Flags are brought back to 0 or 1 and addresses to 24 bits, whatever the record holds.
  s_interp_bus_timing_active = get32(buffer + 52) ? 1 : 0;
  s_lle_resume_pc24 = get32(buffer + 56) & 0xFFFFFF;
  s_lle_wai_yield = get32(buffer + 60) ? 1 : 0;
  s_lle_master_deadline = get64(buffer + 64);
  for (int k = 0; k < 64; k++) {
    const uint8_t *p = buffer + 72 + 8 * k;
    DynamicSlot &s = s_bridge_dynamic_values[k];
    s.addr = get32(p) & 0xFFFFFF;
    s.value = p[4];
    s.valid = p[5] ? 1 : 0;
    // The padding is not in the record, so it is zeroed rather than left over from the state
    // before the load.
    s.pad[0] = s.pad[1] = 0;
  }
}

}  // extern "C"
