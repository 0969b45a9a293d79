/*
 * Keeps a host-side record of the running generated functions, one level per push, with the guest
 * S each was entered with. From that record the resolvers turn the S a guest return leaves behind
 * into the number of host levels to drop. WatchdogFrameStart empties the record at the start of a
 * frame, and WatchdogCheck, called from running code, charges refresh time to the master clock and
 * leaves a frame that runs too long by longjmp. Dispatches that find no target have S rebalanced
 * here and are counted per site.
 */
#include "runtime/recomp_hw.h"

#include <cstdlib>
#include <cstring>

#include "runtime/cpu_state.h"
#include "runtime/write_log.h"

extern "C" {

// The name pointers are stored as handed over, without a copy, so a name must outlive its level.
// This array and the four per-level ones below share one index, 0 being the outermost level.
const char *g_recomp_stack[kRecompStackDepth];
uint16_t g_cpu_entry_s[kRecompStackDepth];
uint8_t g_cpu_entry_return_frame[kRecompStackDepth];
// False for levels the interpreter pushed, and for those whose entry S was disowned in
// cpu_take_tailcall_return_context; both resolvers pass over them.
bool g_cpu_entry_s_valid[kRecompStackDepth];
bool g_cpu_entry_tailcall[kRecompStackDepth];
int g_recomp_stack_top;
// Pushes dropped at full depth and not yet popped. While it is nonzero, the innermost recorded
// level is not the running function.
uint32_t g_recomp_stack_overflow;
uint32_t g_interrupt_context_depth;

bool g_watchdog_tripped;
jmp_buf g_watchdog_jmp;
uint64_t g_refresh_charged_upto;
uint64_t g_refresh_phase;

}  // extern "C"

namespace {

// A single slot: the function that tail-calls fills it and the function it enters takes it, so a
// second fill before the take replaces the first.
CpuTailcallContext s_tailcall;

// Watchdog.
bool s_wd_enabled;
uint32_t s_wd_calls;        // resets every 10000 calls
uint64_t s_wd_calls_total;  // calls since the frame started (reported)
clock_t s_wd_frame_start;
clock_t (*s_wd_clock)(void) = clock;
constexpr uint32_t kWatchdogStride = 10000;
constexpr double kWatchdogSeconds = 5.0;

constexpr uint64_t kRefreshMaxGap = 5588307;  // 4097 lines: a jump, not elapsed time

// Unresolved-abandon log.
CpuUnresolvedSite s_sites[kUnresolvedSiteMax];
int s_site_count;
uint64_t s_abandon_total;
uint64_t s_abandon_overflowed;
bool s_legacy_warned;

// Ancestor trap (diagnostic).
int s_trap_state = -1;  // -1 untested, 0 off, 1 on
constexpr int kTrapFragMax = 16;
// Each fragment holds up to 63 characters and its terminator.
char s_trap_frags[kTrapFragMax][64];
int s_trap_frag_count;
bool s_trap_has_range;
int s_trap_lo, s_trap_hi;

void stack_push(const char *name, bool valid) {
  int top = g_recomp_stack_top;
  if (top < kRecompStackDepth) {
    g_recomp_stack[top] = name;
    g_recomp_stack_top = top + 1;
    if (__builtin_expect(g_wlog_scoped_state != 0, 0)) wlog_on_stack_push(name, top);
    // Only 2 and 3 are kept as byte counts of a guest return address; other values are stored as
    // 0, which makes the post-return search compare with the bare entry S.
    uint8_t hrv = g_cpu.host_return_valid;
    g_cpu_entry_return_frame[top] = (hrv == 2 || hrv == 3) ? hrv : 0;
    g_cpu_entry_s[top] = g_cpu.S;
    g_cpu_entry_s_valid[top] = valid;
    g_cpu_entry_tailcall[top] = false;
  } else {
    static const bool cap_abort = getenv("VORNAK_STACK_CAP_ABORT") != nullptr;
    if (cap_abort) {
      fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)", top);
      RecompStackDump();
      fflush(stderr);
      abort();
    }
    // Dropped, but counted so that its pop does not take a real level.
    g_recomp_stack_overflow++;
  }
  g_last_recomp_func = name;
}

// Returns the name of the level that is innermost after the pop, not of the one removed. Dropped
// pushes are paid off first: after two pushes beyond full depth, two pops only count down and the
// third removes a real level.
const char *stack_pop() {
  if (g_recomp_stack_overflow) {
    g_recomp_stack_overflow--;
    const char *name = g_recomp_stack_top ? g_recomp_stack[g_recomp_stack_top - 1] : "(none)";
    g_last_recomp_func = name;
    return name;
  }
  if (g_recomp_stack_top == 0) return "(none)";
  int level = g_recomp_stack_top - 1;
  if (g_wlog_scope_level == level) wlog_scope_exit();
  g_recomp_stack_top = level;
  const char *name = level ? g_recomp_stack[level - 1] : "(none)";
  g_last_recomp_func = name;
  return name;
}

// Runs once, on the first trap test. The state is set to 0 before the variable is read, so the
// early return leaves the trap off for good.
void trap_configure() {
  s_trap_state = 0;
  const char *v = getenv("VORNAK_TRAP_ANCESTOR");
  if (!v || !*v) return;
  const char *p = v;
  while (*p && s_trap_frag_count < kTrapFragMax) {
    const char *end = strchr(p, ',');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    // Empty pieces are skipped, so "a,,b" gives two fragments. An empty fragment would match every
    // name, since strstr finds the empty string everywhere.
    if (len > 0) {
      if (len > 63) len = 63;
      memcpy(s_trap_frags[s_trap_frag_count], p, len);
      s_trap_frags[s_trap_frag_count][len] = 0;
      s_trap_frag_count++;
    }
    if (!end) break;
    p = end + 1;
  }
  const char *r = getenv("VORNAK_TRAP_ANCESTOR_FRAMES");
  if (r && sscanf(r, "%d-%d", &s_trap_lo, &s_trap_hi) == 2) s_trap_has_range = true;
  if (s_trap_frag_count) s_trap_state = 1;
}

bool trap_matches() {
  if (s_trap_state < 0) trap_configure();
  if (s_trap_state == 0) return false;
  int frame = cpu_current_frame();
  if (s_trap_has_range && (frame < s_trap_lo || frame > s_trap_hi)) return false;
  for (int i = 0; i < g_recomp_stack_top; i++) {
    const char *name = g_recomp_stack[i];
    if (!name) continue;
    for (int k = 0; k < s_trap_frag_count; k++)
      if (strstr(name, s_trap_frags[k])) return true;
  }
  return false;
}

// Levels entered by a tail call count nothing, since they took over their caller's return context.
// With from 3, to_exclusive 6 and level 4 marked, the result is 2; an empty range gives 0.
int count_untailed(int from, int to_exclusive) {
  int n = 0;
  for (int j = from; j < to_exclusive; j++)
    if (!g_cpu_entry_tailcall[j]) n++;
  return n;
}

}  // namespace

extern "C" {

void RecompStackPush(const char *name) { stack_push(name, true); }
void RecompStackPushInterpreter(const char *name) { stack_push(name, false); }
const char *RecompStackPop(void) { return stack_pop(); }
const char *RecompStackPopYield(void) { return stack_pop(); }

void RecompStackDump(void) {
  int top = g_recomp_stack_top;
  fprintf(stderr, "Recomp call stack (%d deep):\n", top);
  for (int k = 0; k < top && k < kRecompStackDepth; k++) {
    const char *name = g_recomp_stack[top - 1 - k];
    fprintf(stderr, "  [%d] %s\n", k, name ? name : "?");
  }
}

void RecompStackBalDumpStderr(void) { fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

void RecompStackBalDumpJson(FILE *f) {
  if (!f) return;
  fprintf(f, "  \"stack_balance\": [],\n");
  fprintf(f, "  \"stack_balance_disabled\": true,\n");
}

// The MATCH mark compares the raw entry S, so it can also appear on a level whose S is not valid
// and which the resolvers skip. An s_match of 0 turns the mark off.
void recomp_dump_frame_array(FILE *f, uint16_t s_match) {
  if (!f) return;
  int top = g_recomp_stack_top;
  for (int i = top - 1; i >= 0; i--) {
    const char *name = g_recomp_stack[i];
    fprintf(f, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i],
            g_cpu_entry_return_frame[i], name ? name : "?",
            g_cpu_entry_tailcall[i] ? " (tail)" : "", i == top - 1 ? "   <- innermost" : "",
            (s_match != 0 && g_cpu_entry_s[i] == s_match) ? "   <== MATCH" : "");
  }
  fflush(f);
}

int recomp_snap_lookup(void) { return 0; }

void cpu_interrupt_context_enter(void) { g_interrupt_context_depth++; }

uint32_t cpu_interrupt_context_leave(void) {
  if (g_interrupt_context_depth) g_interrupt_context_depth--;
  return g_interrupt_context_depth;
}

int cpu_interrupt_context_active(void) { return g_interrupt_context_depth != 0; }

void cpu_tailcall_inherit_return_context(uint16_t entry_s, uint8_t return_frame) {
  s_tailcall.pending = true;
  s_tailcall.entry_s = entry_s;
  s_tailcall.return_frame = return_frame;
}

void cpu_tailcall_context_save(CpuTailcallContext *out) {
  if (out) *out = s_tailcall;
}

// The pending flag is copied with the values, so a restore can bring back a hand-off already taken
// or cancel one made since the save.
void cpu_tailcall_context_restore(const CpuTailcallContext *in) {
  if (in) s_tailcall = *in;
}

// Meant for the function just pushed, as it marks the innermost level. With out_entry_s it takes
// the inherited S and flags the level as tail-called; with nothing pending it returns 0 and leaves
// both outputs untouched. The slot is emptied on a take, so a context is handed out once.
int cpu_take_tailcall_return_context(uint16_t *out_entry_s, uint8_t *out_return_frame) {
  // Past the stack's depth the caller's push was dropped: the innermost
  // level belongs to another function and is left unmarked.
  const bool own_level = g_recomp_stack_top > 0 && g_recomp_stack_overflow == 0;
  if (out_entry_s) {
    if (!s_tailcall.pending) return 0;
    *out_entry_s = s_tailcall.entry_s;
    if (out_return_frame) *out_return_frame = s_tailcall.return_frame;
    s_tailcall.pending = false;
    if (own_level) g_cpu_entry_tailcall[g_recomp_stack_top - 1] = true;
    return 1;
  }
  // The caller has not asked for the S, so the level's recorded one is no longer used for
  // matching, whether or not a context is pending.
  if (own_level) g_cpu_entry_s_valid[g_recomp_stack_top - 1] = false;
  if (!s_tailcall.pending) return 0;
  if (out_return_frame) *out_return_frame = s_tailcall.return_frame;
  s_tailcall.pending = false;
  return 1;
}

// Finds the nearest caller whose entry S equals s and returns how many levels to drop, or -1 when
// none matches. The 1 stands for the level directly above the match and the later ones are counted
// unless tail-called: with top 5 and a match at level 1, levels 3 and 4 add 2, giving 3, or 2 if
// level 4 was tail-called.
int cpu_resolve_ancestor_skip(uint16_t s) {
  int top = g_recomp_stack_top;
  int skip = -1;
  if (top >= 2 && top <= kRecompStackDepth) {
    // Starts at the caller: the innermost level is the one returning and must not match itself.
    for (int i = top - 2; i >= 0; i--) {
      if (g_cpu_entry_s_valid[i] && g_cpu_entry_s[i] == s) {
        skip = 1 + count_untailed(i + 2, top);
        break;
      }
    }
  }
  // The state starts at -1, so the first call goes in and reads the environment; after that a
  // disabled trap costs one comparison. The trap prints and leaves skip as it is.
  if (__builtin_expect(s_trap_state != 0, 0) && trap_matches()) {
    fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", cpu_current_frame(), s, top,
            skip);
    recomp_dump_frame_array(stderr, s);
  }
  return skip;
}

// As cpu_resolve_ancestor_skip, but for an S taken after the return address was pulled: a level
// entered at $01F0 with a 3-byte frame matches $01F3. The sum wraps at 16 bits, as S does.
int cpu_resolve_post_return_skip(uint16_t s) {
  int top = g_recomp_stack_top;
  if (top < 2 || top > kRecompStackDepth) return -1;
  for (int i = top - 2; i >= 0; i--) {
    if (g_cpu_entry_s_valid[i] && (uint16_t)(g_cpu_entry_s[i] + g_cpu_entry_return_frame[i]) == s) {
      if (i + 2 >= top) return 1;
      return 1 + count_untailed(i + 2, top);
    }
  }
  return -1;
}

// Leaves S as if the abandoned call had returned: entry $01F0 with a 2-byte frame gives $01F2.
// Each path sets S and returns 0, a normal return to the generated caller; the site table is
// bookkeeping and does not affect the result.
int cpu_unresolved_abandon_balanced(CpuState *cpu, uint32_t site, uint16_t entry_s,
                                    uint8_t return_frame) {
  uint16_t new_s;
  uint8_t size = return_frame;
  if (return_frame == 1) {
    if (!s_legacy_warned) {
      s_legacy_warned = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
              "host_return_valid setter still writes boolean 1; frame size unknown, restoring "
              "entry baseline only\n",
              site & 0xFFFFFF, cpu->S, entry_s);
    }
    new_s = entry_s;
    size = 0;
  } else {
    new_s = (uint16_t)(entry_s + return_frame);
  }
  s_abandon_total++;
  int frame = cpu_current_frame();
  int idx = -1;
  for (int k = 0; k < s_site_count; k++) {
    if (s_sites[k].site == site) {
      idx = k;
      break;
    }
  }
  if (idx < 0) {
    // A full table still counts hits of the sites it holds. A new site then adds only to the total
    // and the overflow count, without a message, and S is restored all the same.
    if (s_site_count >= kUnresolvedSiteMax) {
      s_abandon_overflowed++;
      cpu->S = new_s;
      return 0;
    }
    idx = s_site_count++;
    s_sites[idx].site = site;
    s_sites[idx].hits = 0;
    s_sites[idx].first_frame = frame;
    fprintf(stderr,
            "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side "
            "effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
            site & 0xFFFFFF, frame, entry_s, size);
  }
  s_sites[idx].hits++;
  s_sites[idx].last_frame = frame;
  s_sites[idx].last_return_frame = size;
  cpu->S = new_s;
  return 0;
}

void CpuUnresolvedAbandonDumpJson(FILE *f) {
  if (!f) return;
  fprintf(f,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n    "
          "\"overflowed_hits\": %llu,\n    \"sites\": [",
          (unsigned long long)s_abandon_total, s_site_count,
          (unsigned long long)s_abandon_overflowed);
  for (int k = 0; k < s_site_count; k++) {
    const CpuUnresolvedSite &r = s_sites[k];
    fprintf(f,
            "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": "
            "%d, \"last_hrv\": %u}",
            k ? "," : "", r.site & 0xFFFFFF, (unsigned long long)r.hits, r.first_frame,
            r.last_frame, r.last_return_frame);
  }
  // Ends with a comma, so the caller has to write another member after this one.
  fprintf(f, "\n    ]\n  },\n");
}

void WatchdogFrameStart(void) {
  s_wd_frame_start = s_wd_clock();
  // A context left untaken by the last frame would otherwise go to the first function that asks in
  // this one.
  s_tailcall.pending = false;
  s_wd_enabled = true;
  g_watchdog_tripped = false;
  s_wd_calls = 0;
  s_wd_calls_total = 0;
  // A frame left by longjmp never popped its levels, so the record is emptied here instead of
  // relying on balanced pops.
  g_recomp_stack_top = 0;
  g_recomp_stack_overflow = 0;
  g_interrupt_context_depth = 0;
}

void WatchdogFrameEnd(void) { s_wd_enabled = false; }

// Must be called steadily by running code, as a hang is noticed only from here. The clock is read
// once per 10000 calls to keep the check cheap. Before a frame can trip, g_watchdog_jmp must have
// been set by setjmp in a function that is still active.
void WatchdogCheck(void) {
  // Comes before the early return, so refresh time is charged outside watched frames too.
  snes_refresh_charge();
  if (!s_wd_enabled || cpu_current_frame() == 0) return;
  s_wd_calls_total++;
  if (++s_wd_calls < kWatchdogStride) return;
  s_wd_calls = 0;
  double elapsed = (double)(s_wd_clock() - s_wd_frame_start) / (double)CLOCKS_PER_SEC;
  if (elapsed <= kWatchdogSeconds) return;
  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: "
          "%d\nCall stack (most recent first):\n",
          cpu_current_frame(), elapsed, g_ram[0x100], (int)s_wd_calls_total);
  int top = g_recomp_stack_top;
  if (top == 0) {
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n",
            g_last_recomp_func ? g_last_recomp_func : "(none)");
  } else {
    for (int k = 0; k < top; k++) {
      const char *name = g_recomp_stack[top - 1 - k];
      fprintf(stderr, "  [%d] %s\n", k, name ? name : "?");
    }
  }
  fprintf(stderr, "\n");
  RecompStackBalDumpStderr();
  fflush(stderr);
  g_watchdog_tripped = true;
  // Switched off before the jump, so calls made after landing cannot trip again until the next
  // WatchdogFrameStart.
  s_wd_enabled = false;
  longjmp(g_watchdog_jmp, 1);
}

// Charges kRefreshCharge for each whole kRefreshLine passed since the last charge and carries the
// remainder in g_refresh_phase: two and a half lines charge twice and leave half a line.
void snes_refresh_charge_general(void) {
  if (snes_refresh_charge_one_period()) return;
  uint64_t master = g_cpu.master_clock;
  // Without a usable base, unset or ahead of a clock that was set back, the count restarts from
  // now; nothing is charged and the phase stays.
  if (g_refresh_charged_upto == 0 || g_refresh_charged_upto > master) {
    g_refresh_charged_upto = master;
    return;
  }
  uint64_t d = g_refresh_phase + (master - g_refresh_charged_upto);
  if (d > kRefreshMaxGap) {
    g_refresh_phase = 0;
  } else if (d < kRefreshLine) {
    g_refresh_phase = d;
  } else {
    g_refresh_phase = d % kRefreshLine;
    g_cpu.master_clock += kRefreshCharge * (d / kRefreshLine);
  }
  // Read again after the addition, so that the charge itself is not taken for elapsed time at the
  // next call.
  g_refresh_charged_upto = g_cpu.master_clock;
}

uint64_t snes_refresh_quiet_until(void) { return snes_refresh_quiet_bound(); }

// Time since the last charge goes uncharged; the phase gathered before it is kept.
void snes_refresh_exempt(void) { g_refresh_charged_upto = g_cpu.master_clock; }

void snes_refresh_state_get(uint64_t *phase, uint64_t *charged_upto) {
  if (phase) *phase = g_refresh_phase;
  if (charged_upto) *charged_upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto) {
  g_refresh_phase = phase;
  g_refresh_charged_upto = charged_upto;
}

}  // extern "C"

// The function has to count in CLOCKS_PER_SEC units, by which WatchdogCheck divides; null brings
// back clock.
void recomp_watchdog_set_clock(clock_t (*fn)(void)) { s_wd_clock = fn ? fn : clock; }

void cpu_unresolved_reset(void) {
  s_site_count = 0;
  s_abandon_total = s_abandon_overflowed = 0;
  s_legacy_warned = false;
}

int cpu_unresolved_site_count(void) { return s_site_count; }

// Points into the table itself: later hits change the entry, and after a reset its slot can pass
// to another site.
const CpuUnresolvedSite *cpu_unresolved_site_at(int index) {
  return (index >= 0 && index < s_site_count) ? &s_sites[index] : nullptr;
}

void cpu_unresolved_totals(uint64_t *total_hits, uint64_t *overflowed_hits) {
  if (total_hits) *total_hits = s_abandon_total;
  if (overflowed_hits) *overflowed_hits = s_abandon_overflowed;
}
