// The interpreter bridge's run core: interprets the main CPU's guest code
// one instruction at a time, and after each instruction decides whether to
// go on, to bounce the call just made into a translated function, or to
// leave (deadline, quiescence, interrupt, WAI, return, yield, exit list,
// step cap). It charges interpreted time on the master clock and paces the
// APU with it.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/ppu_dma_trace.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_clock.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/interp_bridge_quiesce.h"
#include "runtime/recomp_hw.h"
#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"
#include "runtime/write_log.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/superfx.h"

extern "C" {
uint64_t g_interp_bridge_steps;
uint64_t g_interp_bridge_bounces;
InterpBridgePcHook g_interp_bridge_pc_hook;
InterpBridgePcHook g_interp_bridge_bounce_hook;
InterpRecentStep g_itrace_recent[kInterpRecentSteps];
uint64_t g_itrace_recent_n;
}

namespace bridge {

int s_interp_bridge_depth;
uint16_t s_interp_owner_exit_s;
int s_interp_owner_exit_valid;
int s_interp_owner_is_scheduler;
int s_lle_sched_depth;
int32_t s_sched_yield_pc;
uint16_t s_sched_yield_flag_addr;
uint8_t s_sched_yield_flag_value;
uint64_t s_lle_master_deadline;
uint32_t s_lle_resume_pc24;
int s_lle_quiescent_yield;
int s_lle_wai_yield;
int s_lle_stp_stop;
uint64_t s_interrupt_budget_master;
int s_interrupt_budget_hit;
int s_lle_unwind_active;
uint32_t s_lle_unwind_pc24;
int s_lle_unwind_is_deadline;
int s_lle_unwind_owner_depth;
int s_lle_next_unwind_is_deadline;
int s_interp_bounce_owner_depth;
int s_interp_bounce_recomp_base = -1;
int s_scheduler_aot_policy = -1;

// ---- Switches ------------------------------------------------------------

bool env_on_not0(const char *name) {
  const char *v = getenv(name);
  return v && v[0] && v[0] != '0';
}

bool env_set(const char *name) { return getenv(name) != nullptr; }

namespace {

bool parse_range(const char *name, uint32_t *lo, uint32_t *hi) {
  const char *v = getenv(name);
  if (!v || !v[0]) return false;
  unsigned long a = 0, b = 0;
  if (sscanf(v, "%lx-%lx", &a, &b) != 2) return false;
  *lo = (uint32_t)a;
  *hi = (uint32_t)b;
  return true;
}

Config load_config() {
  Config c{};
  const char *v = getenv("VORNAK_INTERP_STEP_CAP");
  c.step_cap = 2000000;
  if (v && v[0]) {
    long n = strtol(v, nullptr, 10);
    c.step_cap = n < 1000 ? 1000 : n;
  }
  c.d9ff = !env_on_not0("VORNAK_NO_D9FF");
  c.pollgate = !env_on_not0("VORNAK_NO_POLLGATE");
  c.vblank_ff = !env_on_not0("VORNAK_NO_VBLANK_FF");
  c.trace = env_set("VORNAK_INTERP_TRACE");
  c.dtrace = env_set("VORNAK_INTERP_DTRACE");
  v = getenv("VORNAK_INTERP_PCTRACE");
  c.pctrace = (v && v[0]) ? strtol(v, nullptr, 10) : 0;
  c.noapu = env_set("VORNAK_INTERP_NOAPU");
  v = getenv("VORNAK_LLE_APU_FLUSH_THRESH");
  c.apu_flush_thresh = 1024;
  if (v && v[0]) {
    long long n = strtoll(v, nullptr, 0);
    c.apu_flush_thresh = n < 0 ? 0 : (uint64_t)n;
  }
  c.trap_badpb = env_set("VORNAK_TRAP_BADPB");
  v = getenv("VORNAK_LLE_BOUNCE");
  c.lle_bounce = !(v && v[0] == '0');
  v = getenv("VORNAK_LLE_INTERP_TARGET");
  c.interp_target = -1;
  if (v && v[0]) {
    char *end = nullptr;
    unsigned long n = strtoul(v, &end, 16);
    if (end != v) c.interp_target = (int64_t)(n & 0xFFFFFF);
  }
  c.vff_log = env_on_not0("VORNAK_VFF_LOG");
  c.yield_diag = env_set("VORNAK_YIELD_DIAG");
  c.apu_port_diag = env_set("VORNAK_APU_PORT_DIAG");
  c.regwrite_diag = env_set("VORNAK_REGWRITE_DIAG");
  c.deadline_diag = env_set("VORNAK_DEADLINE_DIAG");
  c.ibrwatch = parse_range("VORNAK_IBRWATCH", &c.ibr_lo, &c.ibr_hi);
  v = getenv("VORNAK_IBRWATCH_FRAME");
  c.ibr_frame = (v && v[0]) ? atoi(v) : -1;
  c.cycwatch = parse_range("VORNAK_CYC_WATCH", &c.cyc_lo, &c.cyc_hi);
  c.trap_yield = parse_range("VORNAK_TRAP_YIELD", &c.trap_yield_lo, &c.trap_yield_hi);
  c.wlog_target_pc24 = 0xBB8CB5;
  v = getenv("VORNAK_WLOG_INTERP_TARGET");
  if (v && v[0]) {
    char *end = nullptr;
    unsigned long n = strtoul(v, &end, 16);
    if (end != v) c.wlog_target_pc24 = (uint32_t)(n & 0xFFFFFF);
  }
  c.xce_trace = env_set("VORNAK_XCE_TRACE");
  c.c2watch = env_set("VORNAK_C2WATCH");
  c.yield_stack_diag = env_set("VORNAK_YIELD_STACK_DIAG");
  c.step_diag = c.trace || c.xce_trace || c.c2watch;
  return c;
}

// Forced-interpret targets from a file: one hexadecimal pc per line.
std::vector<uint32_t> *s_interp_file_targets;

void load_file_targets() {
  if (s_interp_file_targets) return;
  s_interp_file_targets = new std::vector<uint32_t>();
  const char *path = getenv("VORNAK_LLE_INTERP_TARGET_FILE");
  if (!path || !path[0]) return;
  FILE *f = fopen(path, "r");
  if (!f) return;
  char line[64];
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    if (len == sizeof line - 1 && line[len - 1] != '\n') {
      // Over-long line: skip the rest of it.
      int ch;
      while ((ch = fgetc(f)) != EOF && ch != '\n') {
      }
    }
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (p[0] == '$') p++;
    char *end = nullptr;
    unsigned long n = strtoul(p, &end, 16);
    if (end == p) continue;
    s_interp_file_targets->push_back((uint32_t)(n & 0xFFFFFF));
  }
  fclose(f);
  std::sort(s_interp_file_targets->begin(), s_interp_file_targets->end());
}

// Forgotten, to be read again on the next use.
void forget_file_targets() {
  delete s_interp_file_targets;
  s_interp_file_targets = nullptr;
}

}  // namespace

const Config *s_config;

namespace {
Config s_config_read;
}  // namespace

const Config &config_load() {
  s_config_read = load_config();
  s_config = &s_config_read;
  return s_config_read;
}

bool file_target_contains(uint32_t pc24) {
  load_file_targets();
  return std::binary_search(s_interp_file_targets->begin(), s_interp_file_targets->end(),
                            pc24 & 0xFFFFFF);
}

namespace {

bool rdw_thunk(void *mem, uint32_t lo, uint32_t hi, uint16_t *out) {
  return bridge_bus_read_word((CpuState *)mem, lo, hi, out) != 0;
}
bool wrw_thunk(void *mem, uint32_t lo, uint32_t hi, uint16_t val, bool rev) {
  return bridge_bus_write_word((CpuState *)mem, lo, hi, val, rev ? 1 : 0) != 0;
}

// Tier-2 capture of interpreted code; called only while capture is on.
int capture_mode(const Interp816 &it) { return (it.e ? 4 : 0) | (it.mf ? 2 : 0) | (it.xf ? 1 : 0); }

// The instruction's cost sample; every 16384th sample runs the checkpoint.
void capture_step(uint32_t pc, const Interp816 &it, int cycles) {
  static uint32_t captured;
  tier2_capture_instruction(pc, (it.mf ? 2 : 0) | (it.xf ? 1 : 0), it.e ? 1 : 0, cycles);
  if ((++captured & 16383) == 0) Tier2CoverageTick();
}

// An indirect jump to a target without translated code.
void capture_goto_gap(CpuState *cpu, uint32_t site, const Interp816 &it) {
  const uint32_t target = interp_pc24(&it);
  if (!cpu_dispatch_has_entry(cpu, target)) tier2_note_gap(site, target, capture_mode(it), kTier2GotoGap);
}

}  // namespace

void build_interp(Interp816 *it, CpuState *cpu, uint32_t pc24) {
  memset(it, 0, sizeof *it);
  it->mem = cpu;
  it->read = bus_read_thunk;
  it->write = bus_write_thunk;
  it->readWord = rdw_thunk;
  it->writeWord = wrw_thunk;
  it->brk_hook_enabled = 0;  // a guest BRK vectors and pushes its frame, as on the console
  load_cpu_to_interp(cpu, it, false);
  it->pb = (uint8_t)(pc24 >> 16);
  it->pc = (uint16_t)pc24;
}

}  // namespace bridge

using namespace bridge;

namespace {

// ---- Scope names -----------------------------------------------------------
constexpr int kScopeSlots = 4096;
bool s_interp_scope_used[kScopeSlots];
uint32_t s_interp_scope_pc[kScopeSlots];
char s_interp_scope_names[kScopeSlots][20];
const char kScopeTableFull[] = "interp@(table full)";

const char *scope_name(uint32_t pc24) {
  uint32_t h = (uint32_t)(pc24 * 0x9E3779B1u) % kScopeSlots;
  for (int i = 0; i < kScopeSlots; i++) {
    uint32_t k = (h + (uint32_t)i) % kScopeSlots;
    if (!s_interp_scope_used[k]) {
      s_interp_scope_used[k] = true;
      s_interp_scope_pc[k] = pc24;
      snprintf(s_interp_scope_names[k], sizeof s_interp_scope_names[k], "interp@$%06X",
               (unsigned)pc24);
      return s_interp_scope_names[k];
    }
    if (s_interp_scope_pc[k] == pc24) return s_interp_scope_names[k];
  }
  return kScopeTableFull;
}

// ---- Per-run records --------------------------------------------------------
// A, X, Y, S, PC, D, PB, DB and the nine flags C..E are 23 adjacent bytes
// of the interpreter; the 24th (the IRQ request) is masked off.
static_assert(offsetof(Interp816, x) == offsetof(Interp816, a) + 2 &&
                  offsetof(Interp816, y) == offsetof(Interp816, a) + 4 &&
                  offsetof(Interp816, sp) == offsetof(Interp816, a) + 6 &&
                  offsetof(Interp816, pc) == offsetof(Interp816, a) + 8 &&
                  offsetof(Interp816, dp) == offsetof(Interp816, a) + 10 &&
                  offsetof(Interp816, pb) == offsetof(Interp816, a) + 12 &&
                  offsetof(Interp816, db) == offsetof(Interp816, a) + 13 &&
                  offsetof(Interp816, c) == offsetof(Interp816, a) + 14 &&
                  offsetof(Interp816, e) == offsetof(Interp816, a) + 22 &&
                  offsetof(Interp816, irqWanted) == offsetof(Interp816, a) + 23,
              "the quiescence state is 23 adjacent bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state mask assumes little endian");

// Opcodes after which the run core has more to do than count the step.
enum : uint8_t {
  kOpCall = 1,     // JSR abs, JSR (abs,X), JSL: the bounce decision
  kOpReturn = 2,   // RTS, RTL
  kOpRti = 4,      // RTI
  kOpWai = 8,      // WAI
  kOpStp = 16,     // STP
  kOpIndJump = 32,  // JMP (abs), JMP (abs,X), JML [abs]
  kOpBankJump = 64  // BRK, COP, JML long: the program bank may change (a lean batch keeps it)
};
struct OpKinds {
  uint8_t v[256];
  constexpr OpKinds() : v() {
    v[0x20] = v[0xFC] = v[0x22] = kOpCall;
    v[0x60] = v[0x6B] = kOpReturn;
    v[0x40] = kOpRti;
    v[0xCB] = kOpWai;
    v[0xDB] = kOpStp;
    v[0x6C] = v[0x7C] = v[0xDC] = kOpIndJump;
    v[0x00] = v[0x02] = v[0x5C] = kOpBankJump;
  }
};
constexpr OpKinds kOpKinds{};

struct HeadEntry {
  uint32_t pc24;
  uint8_t op;
};

struct TraceRing {
  HeadEntry e[256];
  long n;
};
TraceRing &trace_ring() {
  static TraceRing t;
  return t;
}

int s_cap_reports;
int s_nlr_reports;
std::vector<uint32_t> *s_diag_pcs;

void itrace_dump(uint32_t entry, long total, const HeadEntry *head, int head_n, const TraceRing *tr) {
  fprintf(stderr, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", (unsigned)entry, total);
  fprintf(stderr, "[interp_trace] entry path:\n");
  for (int i = 0; i < head_n; i++)
    fprintf(stderr, "  $%06X op=%02X\n", (unsigned)head[i].pc24, head[i].op);
  long shown = std::min<long>(48, std::min<long>(tr->n, 256));
  fprintf(stderr, "[interp_trace] last %ld steps (the spin):\n", shown);
  for (long k = tr->n - shown; k < tr->n; k++) {
    const HeadEntry &h = tr->e[k & 255];
    fprintf(stderr, "  $%06X op=%02X\n", (unsigned)h.pc24, h.op);
  }
}

// One entry of the recent-steps ring, written as two stores (pc and frame,
// then S, opcode and the zero byte).
static_assert(offsetof(InterpRecentStep, frame) == 4 && offsetof(InterpRecentStep, sp) == 8 &&
                  offsetof(InterpRecentStep, opcode) == 10 && offsetof(InterpRecentStep, zero) == 11,
              "recent-step layout");
// `frame_hi`: the frame counter (cpu_current_frame()) in the high word.
inline void record_recent_step(uint32_t pc24, uint16_t sp, uint8_t op, uint64_t frame_hi) {
  uint8_t *e = reinterpret_cast<uint8_t *>(&g_itrace_recent[g_itrace_recent_n & (kInterpRecentSteps - 1)]);
  const uint64_t head = pc24 | frame_hi;
  const uint32_t tail = sp | (uint32_t)op << 16;
  memcpy(e, &head, sizeof head);
  memcpy(e + 8, &tail, sizeof tail);
  g_itrace_recent_n++;
}
inline uint64_t recent_step_frame_hi() { return (uint64_t)(uint32_t)snes_frame_counter << 32; }
inline void record_recent_step(uint32_t pc24, uint16_t sp, uint8_t op) {
  record_recent_step(pc24, sp, op, recent_step_frame_hi());
}

// Reads a byte for the bridge's own inspection: no timing, no epochs.
inline uint8_t peek8(CpuState *cpu, uint32_t addr24) {
  uint8_t ob = cpu->open_bus;
  int t = s_interp_bus_timing_active;
  s_interp_bus_timing_active = 0;
  uint8_t bank = (uint8_t)(addr24 >> 16);
  uint16_t a = (uint16_t)addr24;
  uint8_t v;
  if (bank == 0x7E || bank == 0x7F)
    v = g_ram[((uint32_t)(bank & 1) << 16) | a];
  else if (!(bank & 0x40) && a < 0x2000)
    v = g_ram[a];
  else if (const uint8_t *p = s_direct.on && !(s_direct.flags[(addr24 >> 12) & 0xFFF] & kDirectSa1Rom)
                                  ? s_direct.read[(addr24 >> 12) & 0xFFF]
                                  : nullptr) {
    // ROM of a direct page: the bus would only note the address (an SA-1
    // cartridge's ROM read also reaches the chip: it takes the bus).
    g_snes->cart->last_bus_address = addr24 & 0xFFFFFF;
    v = p[addr24 & 0xFFF];
  } else {
    clock_settle();
    v = cpu_read8(cpu, bank, a);
  }
  s_interp_bus_timing_active = t;
  cpu->open_bus = ob;
  return v;
}

// ---- Per-instruction diagnostic lines (off unless their switch is set) ----
constexpr int kLowExecLines = 8;
constexpr int kCopLines = 8;
constexpr int kC2WatchLines = 3000;
constexpr uint32_t kC2WatchFirst = 0xC2FC40, kC2WatchLast = 0xC2FF00;
int s_low_exec_lines;
int s_cop_lines;
int s_c2watch_lines;

inline bool is_rom_address(uint32_t pc24) {
  const uint8_t bank = (uint8_t)(pc24 >> 16);
  return bank != 0x7E && bank != 0x7F && (pc24 & 0xFFFF) >= 0x8000;
}

// Lines about the instruction just executed at `pc` (opcode `op`, emulation
// flag `e_before` before it); `it` holds the registers after it.
__attribute__((noinline, cold)) void step_diag_lines(const Config &cfg, CpuState *cpu,
                                                     const Interp816 &it, uint32_t pc, uint8_t op,
                                                     uint8_t e_before) {
  const uint32_t next = interp_pc24(&it);
  if (cfg.trace && op == 0x02 && s_cop_lines < kCopLines) {
    s_cop_lines++;
    fprintf(stderr, "[interp_cop] f%d pc=$%06X sig=$%02X sp=$%04X\n", cpu_current_frame(),
            (unsigned)pc, peek8(cpu, (pc & 0xFF0000) | ((pc + 1) & 0xFFFF)), it.sp);
  }
  if (cfg.trace && is_rom_address(pc) && (next & 0xFFFF) < 0x8000 &&
      s_low_exec_lines < kLowExecLines) {
    s_low_exec_lines++;
    fprintf(stderr, "[interp_low_exec] f%d $%06X op=$%02X -> $%06X sp=$%04X\n",
            cpu_current_frame(), (unsigned)pc, op, (unsigned)next, it.sp);
  }
  if (cfg.xce_trace && op == 0xFB)
    fprintf(stderr, "[xce] f%d pc=$%06X e %u -> %u m=%u x=%u sp=$%04X\n", cpu_current_frame(),
            (unsigned)pc, e_before, it.e, it.mf, it.xf, it.sp);
  if (cfg.c2watch && pc >= kC2WatchFirst && pc <= kC2WatchLast && s_c2watch_lines < kC2WatchLines) {
    s_c2watch_lines++;
    fprintf(stderr,
            "[c2watch] f%d pc=$%06X op=$%02X a=$%04X x=$%04X y=$%04X sp=$%04X db=$%02X "
            "sdd1=%02X %02X %02X %02X\n",
            cpu_current_frame(), (unsigned)pc, op, it.a, it.x, it.y, it.sp, it.db,
            peek8(cpu, 0x004804), peek8(cpu, 0x004805), peek8(cpu, 0x004806),
            peek8(cpu, 0x004807));
  }
}

}  // namespace

namespace bridge {
// Exposed to the idle-shortcut file.
uint8_t bridge_peek8(CpuState *cpu, uint32_t addr24) { return peek8(cpu, addr24); }
}  // namespace bridge

// An interrupt handler that did not return within its budget: the run ends
// where the handler stands; said once per process.
static bool s_budget_note_said;
static void note_interrupt_budget_spent(uint32_t handler24, uint32_t pc24) {
  s_interrupt_budget_hit = 1;
  if (s_budget_note_said) return;
  s_budget_note_said = true;
  fprintf(stderr,
          "[interp_bridge] interrupt handler $%06X did not return within its budget; cut short at "
          "$%06X (said once)\n",
          (unsigned)handler24, (unsigned)pc24);
}

// Opens a timed instruction: its bus accesses count from zero, at the
// master clock.
inline void open_timed_step(CpuState *cpu) {
  s_interp_bus_cycles = 0;
  s_interp_bus_master = 0;
  s_interp_bus_timing_active = 1;
  cpu->bus_time = cpu->master_clock;
}

// Closes it: the instruction's CPU cycles, at least one.
inline int close_timed_step(int c) {
  s_interp_bus_timing_active = 0;
  return c < 1 ? 1 : c;
}

// What a step counts as progress: a guest write, or a tracked read whose
// value was new to the dynamic-read cache.
struct ProgressMark {
  uint64_t write_epoch, dynamic_epoch;
};
inline ProgressMark progress_mark() {
  return {g_interp_bridge_write_epoch, s_interp_dynamic_progress_epoch};
}
inline bool progressed_since(ProgressMark m) {
  return g_interp_bridge_write_epoch != m.write_epoch ||
         s_interp_dynamic_progress_epoch != m.dynamic_epoch;
}

// APU pacing: interpreted master time is owed to the APU (unless `owed` is
// false) and handed over once enough has gathered. The APU's cycles may be
// kept back until something can look at it (apu_flush_quiet).
inline void pace_apu(CpuState *cpu, uint64_t delta, bool owed, uint64_t flush_threshold) {
  if (owed) s_apu_pending_master += delta;
  if (s_apu_pending_master >= flush_threshold) apu_flush_quiet(cpu);
}

// Master cycles of an instruction of `c` CPU cycles: its timed accesses,
// and 6 master cycles for every cycle without one.
inline uint64_t step_master_delta(int c) {
  return (uint32_t)c > s_interp_bus_cycles
             ? s_interp_bus_master + 6ull * ((uint32_t)c - s_interp_bus_cycles)
             : s_interp_bus_master;
}

// The clock moved on by an instruction with the refresh and the beam left
// behind (below their quiet bounds).
inline void charge_master_clock_behind(CpuState *cpu, uint64_t master) {
  cpu->master_clock = master;
  s_clock_lagging = true;
  cpu->bus_time = master;
}
inline void charge_step_clock_behind(CpuState *cpu, int c, uint64_t delta) {
  cpu->cycles += (uint64_t)c;
  charge_master_clock_behind(cpu, cpu->master_clock + delta);
}

// charge_step_clock at or past the quiet bound, its CPU cycles charged.
inline void charge_machine_clock(CpuState *cpu, uint64_t delta, bool lazy_clock, bool sync_coprocessors,
                                 Sa1 *sa1) {
  if (s_clock_lagging) {
    // The instructions left behind, as their own syncs would have left
    // the beam; their refresh phase adds up in the call below.
    s_clock_lagging = false;
    snes_sync_master_clock(g_snes, cpu->master_clock);
  }
  cpu->master_clock += delta;
  snes_refresh_charge();
  if (Snes *snes = g_snes) {
    snes_sync_master_clock(snes, cpu->master_clock);
    if (sa1) {
      // (A capture records the SA-1's steps among the main CPU's: none
      // are left for later while it runs.)
      if (g_tier2_capture_active) sa1_catch_up(sa1, snes->cart->last_bus_address, cpu->master_clock);
      else sa1_catch_up_step(sa1, snes->cart->last_bus_address, cpu->master_clock);
    } else if (sync_coprocessors) {
      cart_sync_coprocessors(snes->cart, cpu->master_clock);
    }
  }
  if (lazy_clock) {
    s_clock_quiet_until = clock_quiet_until(cpu);
  } else {
    s_clock_quiet_until = 0;
    s_clock_beam_until = 0;
  }
  cpu->bus_time = cpu->master_clock;
}
// The clock after an instruction: CPU cycles, master clock, refresh, then
// the machine and the coprocessors brought to it. Below the quiet bound the
// refresh and the beam only move along, so they are left behind until
// something looks (interp_bridge_clock.h). `sa1`: the cartridge's only
// coprocessor, caught up without the other chips' tests.
inline void charge_step_clock(CpuState *cpu, int c, uint64_t delta, bool lazy_clock,
                              bool sync_coprocessors, Sa1 *sa1 = nullptr) {
  if (cpu->master_clock + delta < s_clock_quiet_until) {
    charge_step_clock_behind(cpu, c, delta);
    return;
  }
  cpu->cycles += (uint64_t)c;
  charge_machine_clock(cpu, delta, lazy_clock, sync_coprocessors, sa1);
}

// The Super FX wait loop below is stepped without the interpreter (tests
// switch it off to compare).
static bool s_gsu_poll_idle = true;
// Lean steps and the clock left behind (tests switch them off to compare).
static bool s_lazy_clock = true;

namespace {

// How a run goes on after a piece of its work.
struct Flow {
  enum Kind : uint8_t {
    kNext,   // on to the next piece of the step (or the next step)
    kCount,  // the step is over: count it, then the next step
    kAgain,  // the next step, this one not counted
    kCap,    // the step cap is reached
    kExit    // the run ends with `result`
  };
  Kind kind;
  uint32_t result;
  static Flow next() { return {kNext, 0}; }
  static Flow count() { return {kCount, 0}; }
  static Flow again() { return {kAgain, 0}; }
  static Flow cap() { return {kCap, 0}; }
  static Flow exit(uint32_t r) { return {kExit, r}; }
};

// The last lean step's StepResult::cycles_time while a batch runs, or
// kNoLastTime (see RunCore::LeanCounts). A static, not a register of the
// loop: its one store per step costs less than keeping it live across the
// step's call.
constexpr uint64_t kNoLastTime = ~0ull;
uint64_t s_lean_last_time;

// One run of the core: what the arguments and the machine ask of every
// step is worked out once (the run-wide flags below), then the run is a
// sequence of lean steps where they may be taken and general steps where
// not. See interp_bridge.h for the arguments and results.
class RunCore {
 public:
  RunCore(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first, uint32_t *out_ret,
          int32_t sched, uint16_t flag_addr, uint8_t flag_value, uint32_t step_reset,
          const uint32_t *exit_list, int exit_count, int interrupt_mode);

  uint32_t run() {
    for (;;) {
      if (lean_run && total > 0 && head_n >= 8) {
        const Flow f = quiescent ? lean_steps<true>() : lean_steps<false>();
        if (f.kind == Flow::kExit) return f.result;
        if (f.kind == Flow::kCap) return cap_exit();
      }
      const Flow f = general_step();
      switch (f.kind) {
        case Flow::kExit: return f.result;
        case Flow::kCap: return cap_exit();
        case Flow::kCount:
          if (count_step()) return cap_exit();
          break;
        default: break;
      }
    }
  }

 private:
  // ---- Run-wide ----
  const Config &cfg;
  const long step_cap;
  CpuState *const cpu;
  const uint32_t pc24;
  const uint16_t exit_s;
  uint32_t *const out_first, *const out_ret;
  const int32_t sched;
  const uint16_t flag_addr;
  const uint8_t flag_value;
  const uint32_t step_reset;
  const uint32_t *const exit_list;
  const int exit_count;
  const int interrupt_mode;
  const bool quiescent, scheduler_like, plain;
  const bool has_block_hook;
  const bool step_lines;  // switches that print per step, tested as one flag
  const Cart *const run_cart;
  const bool sync_coprocessors, sa1_cart;
  // The beam and the refresh may stay behind the clock between instructions
  // (interp_bridge_clock.h) when every step's sync is the run core's own: not
  // with coprocessors to keep in step or an observer called before each
  // instruction.
  const bool lazy_clock;
  // An SA-1 cartridge's lean steps keep the clock in step and catch the chip
  // up after every instruction, as the general step does.
  Sa1 *const step_sa1, *const lean_sa1;
  // What a step asks beyond the common work is known for the whole run:
  // each group is one predictable branch.
  const bool step_extras, has_gates, has_exits;
  const Snes *const irq_snes;
  const bool coprocessor_irqs;
  TraceRing *const tr;
  // Runs whose steps ask nothing of the per-step switches, observers, gates
  // or exit list take the lean steps for ordinary instructions.
  const bool lean_run;
  const bool gsu_idle_ok;
  // (A member, not a pointer: the lean steps reach it from the run core's
  // own address, with no register of their own for it.)
  alignas(64) QuiesceRing ring;

  // ---- Per step ----
  Interp816 it;
  HeadEntry head[8];
  int head_n = 0;
  int64_t step = 0;   // steps since the last progress (quiescent runs) or the start
  uint64_t total = 0;
  uint32_t last_pc;
  uint8_t last_op = 0;

  // Counts a finished step; true when the cap is reached.
  bool count_step() {
    total++;
    step++;
    return step >= step_cap;
  }

  void write_back() { sync_interp_to_cpu(&it, cpu); }
  uint32_t exit_with(uint32_t result) {
    write_back();
    apu_flush_or_discard(cpu);
    return result;
  }
  Flow exit_at(uint32_t pc) {
    s_lle_resume_pc24 = pc;
    return Flow::exit(exit_with(1));
  }

  // Whether a step's APU time is owed to the APU: an SA-1 cartridge's goes
  // to the frame timeline while it runs.
  bool apu_owed() const {
    return !(sa1_cart && !rtl_apu_extended_frame_timing() && rtl_apu_frame_timeline_active());
  }
  // Quiescent runs: an unmasked interrupt is waiting (the run ends so its
  // owner can take it).
  bool irq_due() const { return !it.i && irq_line_up(); }
  // The machine's interrupt line (the CPU's I flag aside).
  bool irq_line_up() const {
    return irq_snes &&
           (irq_snes->irq_flag ||
            (coprocessor_irqs &&
             (sa1_cart ? sa1_cpu_irq_line(run_cart->sa1) : cart_coprocessor_irq_pending(run_cart))));
  }
  // The idle shortcuts live only at the title's own addresses in banks
  // $C0-$CC; elsewhere they are not even asked.
  bool may_fast_forward_vblank() const { return !s_lle_master_deadline && is_idle_shortcut_bank(it.pb); }
  bool deadline_reached() const {
    return s_lle_master_deadline && cpu->master_clock >= s_lle_master_deadline;
  }
  // The quiescence ring: the third sighting of a state within 256 steps
  // without a write or a tracked read in between ends the run at `at`.
  // `LastZero`: the byte after the state (the IRQ request) is known to be
  // zero, as it is in lean steps (compiled_step_serves).
  template <bool LastZero = false>
  bool ring_says_quiescent(uint32_t at) {
    return ring_says_quiescent<LastZero>(at, step);
  }
  template <bool LastZero>
  bool ring_says_quiescent(uint32_t at, int64_t at_step) {
    if (!ring.check_and_store<LastZero>(&it.a, at_step, g_interp_bridge_write_epoch,
                                      s_interp_continuous_read_epoch))
      return false;
    s_lle_resume_pc24 = at;
    s_lle_quiescent_yield = 1;
    return true;
  }

  // ---- The lean steps ----
  // Whole steps of instructions that need only the common work (no call,
  // return, WAI, STP or indirect jump; the opcode on a direct page; no hook,
  // pc observer or capture; no interrupt, deadline or idle shortcut due).
  // At anything else they hand over to the general step before doing any of
  // that step's work.
  //
  // They run in batches. What the run-wide checks read (the hook table, the
  // pc observer, the capture switch, the direct table being on, the
  // compiled step's conditions, the deadline) changes only in code that a
  // lean instruction does not run unless one of its accesses leaves the
  // short paths (the frame driver, hooks, tools, API calls made from there;
  // s_step_out_of_line says when): the checks are made when a batch starts,
  // and a batch ends after such an instruction. The interrupt line may also
  // change where the clock brings the machine along: it is read again then.
  template <bool Quiescent>
  Flow lean_steps() {
    for (;;) {
      if (!lean_batch_may_start()) return Flow::next();
      const Flow f = lean_sa1 ? lean_batch<Quiescent, true>() : lean_batch<Quiescent, false>();
      if (f.kind != Flow::kAgain) return f;
    }
  }

  bool lean_batch_may_start() const {
    return !s_pre_opcode_hook_count && !g_interp_bridge_pc_hook && !g_tier2_capture_active &&
           compiled_step_serves(&it);
  }

  // What a batch works out once (see lean_steps): the checks' inputs and
  // what every step record and APU hand-over of the batch share. The frame
  // counter of the step records and the APU's frame timeline (apu_owed) move
  // only with the frame driver.
  //
  // A step that ran nothing out of line also leaves alone what the batch
  // copies from the clock and the APU ledger: the quiet bound moves only
  // with the run core's own clock charge and the settles of out-of-line
  // code; the ledger opens and closes, and the frame timeline changes, only
  // in flushes, settles and the frame driver. Such a step charges its clock
  // and books its APU time against the copies, which are taken again after
  // the run core's own charge or flush may have moved what they copy.
  struct LeanBatch {
    uint64_t deadline;     // quiescent runs: the master deadline, ~0 for none
    bool no_deadline;
    bool irq_line;         // quiescent runs: the machine's interrupt line
    bool apu_time_owed;
    bool ledger_books;     // the APU ledger is open and books flushes (not sync_only)
    uint64_t frame_hi;     // the frame counter for the step records
    uint32_t pb_hi;        // the program bank in bits 16-23: no lean step changes it (kOpBankJump)
    uint64_t clock_limit;  // the nearer of the quiet bound and the deadline
    uint64_t flush_calls;  // the catch-ups one booked flush counts as
    uint64_t flush_thresh;
    // The direct page of the last opcode when its flags ask nothing of the
    // step (no SA-1 ROM, no idle-shortcut bank): its bytes, as based at
    // guest address 0 of the page, and its flags. The table changes only
    // out of line.
    uint32_t page;         // ~0: none
    uint8_t page_flags;
    uintptr_t page_base;
  };
  template <bool Quiescent>
  static void take_clock_limit(LeanBatch &b) {
    const uint64_t quiet = s_clock_quiet_until;
    b.clock_limit = Quiescent && b.deadline < quiet ? b.deadline : quiet;
  }
  static void take_ledger_state(LeanBatch &b) {
    // (Owed time outside [0, 1) takes the general flush once, which brings
    // it into that range.)
    b.ledger_books = s_apu_ledger.open && !s_apu_ledger.sync_only && apu_ledger_small_owed(s_apu_ledger);
    b.flush_calls = apu_ledger_calls_per_flush();
  }

  // How a lean step ended, for what the batch looks at after it.
  enum class LeanEnd : uint8_t {
    kQuiet,      // the clock stayed behind, below the batch's clock limit
    kBehind,     // the clock stayed behind at or past the limit: the deadline may be reached
    kMachine,    // the clock brought the machine along: the interrupt line too may have moved
    kOutOfLine,  // code outside the short paths ran: the batch ends
  };

  // Lean steps while the run-wide checks hold. kAgain: they must be made
  // again; kNext: the general step takes the next instruction. `Sa1`: the
  // steps of an SA-1 cartridge (lean_sa1).
  //
  // The bus timing stays on across the batch: only an instruction's own
  // accesses are timed (nothing between its steps makes one), so the totals
  // hold nothing when a step begins (see LeanCounts).
  template <bool Quiescent, bool Sa1>
  Flow lean_batch() {
    s_interp_bus_timing_active = 1;
    const Flow f = lean_batch_steps<Quiescent, Sa1>();
    s_interp_bus_timing_active = 0;
    return f;
  }
  // The batch's step counts, kept out of the run core (whose instance the
  // steps are handed) so that they stay in registers; written back when the
  // batch ends.
  //
  // The instruction's totals of accesses and master cycles
  // (s_interp_bus_cycles, s_interp_bus_master) take only what runs out of
  // line: a step that ran nothing there hands its time back on its own
  // (StepResult), so the batch keeps the totals at zero and leaves them as
  // the last step would have left them (its own time, s_lean_last_time), or
  // as it found them when it ran no step.
  struct LeanCounts {
    int64_t step;
    uint64_t total;
  };
  template <bool Quiescent, bool Sa1>
  Flow lean_batch_steps() {
    LeanCounts n{step, total};
    const uint32_t found_cycles = s_interp_bus_cycles;
    const uint64_t found_master = s_interp_bus_master;
    s_interp_bus_cycles = 0;
    s_interp_bus_master = 0;
    s_lean_last_time = kNoLastTime;
    const Flow f = lean_batch_counted<Quiescent, Sa1>(n);
    if (s_lean_last_time != kNoLastTime) {
      const StepResult last{s_lean_last_time, 0};
      s_interp_bus_cycles = last.own_time() & 0xFF;
      s_interp_bus_master = last.own_time() >> 8;
    } else if (n.total == total) {
      s_interp_bus_cycles = found_cycles;
      s_interp_bus_master = found_master;
    }
    step = n.step;
    total = n.total;
    return f;
  }
  template <bool Quiescent, bool Sa1>
  __attribute__((always_inline)) Flow lean_batch_counted(LeanCounts &n) {
    s_step_out_of_line = 0;
    note_stores_unwatched();
    LeanBatch b;
    b.deadline = Quiescent && s_lle_master_deadline ? s_lle_master_deadline : ~0ull;
    b.no_deadline = !s_lle_master_deadline;
    b.irq_line = Quiescent && irq_line_up();
    b.apu_time_owed = !Sa1 || apu_owed();
    b.frame_hi = recent_step_frame_hi();
    b.pb_hi = uint32_t(it.pb) << 16;
    b.flush_thresh = cfg.apu_flush_thresh;
    b.page = ~0u;
    b.page_flags = 0;
    b.page_base = 0;
    take_clock_limit<Quiescent>(b);
    take_ledger_state(b);
    // Every step's clock ends with the bus time at the master clock.
    cpu->bus_time = cpu->master_clock;
    // The deadline is looked at here and after every step whose clock
    // reached the batch's limit: below it the deadline is not reached. (An
    // SA-1 cartridge's steps, whose clock is brought along after every
    // instruction, look at it before each.)
    if (Quiescent && !Sa1 && cpu->master_clock >= b.deadline) return Flow::next();
    for (;;) {
      const uint32_t pc = b.pb_hi | it.pc;
      uint8_t op, flags;
      if (!lean_step_may_run<Quiescent, Sa1>(b, pc, &op, &flags) || kOpKinds.v[op] != 0) return Flow::next();
      if (Quiescent && ring_says_quiescent<true>(pc, n.step)) {
        s_interp_bus_timing_active = 0;
        return Flow::exit(exit_with(1));
      }
      const LeanEnd end = lean_step<Quiescent, Sa1>(b, pc, op, flags, n);
      n.total++;
      if (++n.step >= step_cap) {
        last_pc = pc;  // for the cap's report
        last_op = op;
        return Flow::cap();
      }
      // (An SA-1 cartridge's end says kMachine either way.)
      if (__builtin_expect(Sa1 ? s_step_out_of_line != 0 : end == LeanEnd::kOutOfLine, 0)) return Flow::again();
      if (Quiescent && (Sa1 || end != LeanEnd::kQuiet)) {
        if (Sa1 || end == LeanEnd::kMachine) {
          b.irq_line = irq_line_up();
          if (!Sa1 && b.irq_line) b.page = ~0u;
        }
        if (!Sa1 && cpu->master_clock >= b.deadline) return Flow::next();
      }
    }
  }

  // Whether the instruction at `pc` may take a lean step as far as its page
  // and the interrupt line go (the caller looks at its opcode); its opcode
  // and its page's flags.
  // (The last page is kept only while the interrupt line is down, so that a
  // step on it has nothing else to look at before its opcode. An SA-1
  // cartridge's pages are looked at every time.)
  template <bool Quiescent, bool Sa1>
  bool lean_step_may_run(LeanBatch &b, uint32_t pc, uint8_t *op, uint8_t *flags) const {
    const uint32_t page = pc >> 12;
    if (!Sa1 && __builtin_expect(page == b.page, 1)) {
      *flags = b.page_flags;
      *op = *reinterpret_cast<const uint8_t *>(b.page_base + pc);
      return true;
    }
    if (Quiescent && ((b.irq_line && !it.i) || (Sa1 && cpu->master_clock >= b.deadline))) return false;
    const uint8_t *op_page = s_direct.read[page];
    if (!op_page) return false;
    *flags = s_direct.flags[page];
    if (*flags & (kDirectSa1Rom | kDirectIdleBank)) {
      if (direct_sa1_behind(page)) return false;
      if (Quiescent && (*flags & kDirectIdleBank) && (b.no_deadline || at_d9ff_idle_site(&it)))
        return false;
    } else if (!Sa1 && !(Quiescent && b.irq_line)) {
      b.page = page;
      b.page_flags = *flags;
      b.page_base = reinterpret_cast<uintptr_t>(op_page) - (pc & ~0xFFFu);
    }
    *op = op_page[pc & 0xFFF];
    return true;
  }

  // The step itself: its record, the instruction (whose own fetch notes the
  // opcode's address on the bus), the clock and the APU's time.
  template <bool Quiescent, bool Sa1>
  LeanEnd lean_step(LeanBatch &b, uint32_t pc, uint8_t op, uint8_t flags, LeanCounts &n) {
    record_recent_step(pc, it.sp, op, b.frame_hi);
    const ProgressMark mark = progress_mark();
    const StepResult r = bridge_run_fetched_opcode(&it, pc, op, flags);
    // (A compiled step takes two cycles at least: no clamp to one.)
    const int c = int(r.cycles());
    if (__builtin_expect(s_step_out_of_line, 0)) {
      // The totals held nothing before the step (see LeanCounts).
      fold_step_time(r);
      s_lean_last_time = kNoLastTime;
      if (Sa1) return lean_step_end_sa1<Quiescent>(b, c, lean_step_time(pc, c), mark, n);
      if (lean_step_end_out_of_line<Quiescent>(pc, c, mark)) n.step = -1;  // becomes 0 when counted
      return LeanEnd::kOutOfLine;
    }
    // Nothing out of line ran: no capture started, the batch's copies hold,
    // and the step's accesses were all its own.
    const uint64_t delta = r.master;
    s_lean_last_time = r.cycles_time;
    g_interp_bridge_steps++;
    if (Sa1) return lean_step_end_sa1<Quiescent>(b, c, delta, mark, n);
    // (The cycles first, on their own: next to the master clock's update
    // the compiler would pack both into vector instructions.)
    cpu->cycles += (uint64_t)c;
    const uint64_t master = cpu->master_clock + delta;
    // (The APU's time is handed over on each of the two roads, so that the
    // quiet one returns its end as a constant.)
    if (__builtin_expect(master < b.clock_limit, 1)) {
      charge_master_clock_behind(cpu, master);
      lean_apu_time<Quiescent>(b, delta, mark, master, n);
      return LeanEnd::kQuiet;
    }
    const LeanEnd end = lean_clock_at_limit<Quiescent>(b, master, delta);
    // (The refresh may have added to the clock.)
    lean_apu_time<Quiescent>(b, delta, mark, cpu->master_clock, n);
    return end;
  }

  // A lean step's APU time `delta`, the master clock `master` after it.
  template <bool Quiescent>
  __attribute__((always_inline)) void lean_apu_time(LeanBatch &b, uint64_t delta, ProgressMark mark,
                                                    uint64_t master, LeanCounts &n) {
    // (delta holds the opcode fetch at least: the time handed over is never
    // zero, as a flush asks.)
    const uint64_t pending = s_apu_pending_master + delta;
    // One hand-over serves both reasons: a flush at the threshold leaves
    // nothing for the progress flush to hand over.
    if (Quiescent && progressed_since(mark)) {
      lean_flush(b, pending, master);
      n.step = -1;  // becomes 0 when the step is counted
    } else if (pending >= b.flush_thresh) {
      lean_flush(b, pending, master);
    } else {
      s_apu_pending_master = pending;
    }
  }

  // A lean step's clock (its CPU cycles charged) at the batch's limit:
  // charge_step_clock's charge, and the limit taken again.
  template <bool Quiescent>
  LeanEnd lean_clock_at_limit(LeanBatch &b, uint64_t master, uint64_t delta) {
    if (master < s_clock_quiet_until) {
      charge_master_clock_behind(cpu, master);
      return LeanEnd::kBehind;
    }
    if (clock_charge_refresh_behind(cpu, master - delta, master)) {
      take_clock_limit<Quiescent>(b);
      return LeanEnd::kBehind;
    }
    charge_machine_clock(cpu, delta, true, false, nullptr);
    take_clock_limit<Quiescent>(b);
    return LeanEnd::kMachine;
  }

  // A lean step's APU flush of `pending` (not yet in s_apu_pending_master):
  // booked on the open ledger, or the general flush (which may open or pass
  // over the ledger) and its state taken again. (The batch books on the
  // ledger only while its owed time is below one cycle, which every
  // booking leaves it: a small flush needs no clamp.)
  // `master`: the master clock.
  void lean_flush(LeanBatch &b, uint64_t pending, uint64_t master) {
    if (__builtin_expect(b.ledger_books, 1)) {
      if (__builtin_expect(pending < kApuLedgerSmallFlush, 1))
        apu_ledger_book_small(s_apu_ledger, pending, b.flush_calls, master);
      else
        apu_ledger_book(s_apu_ledger, pending, b.flush_calls, master);
      return;
    }
    s_apu_pending_master = pending;
    apu_flush_quiet(cpu);
    take_ledger_state(b);
  }

  // The general end's first part: the capture's record of the step, the
  // step counted, and its master cycles.
  uint64_t lean_step_time(uint32_t pc, int c) {
    if (__builtin_expect(g_tier2_capture_active, 0)) capture_step(pc, it, c);
    g_interp_bridge_steps++;
    return step_master_delta(c);
  }

  // The end of a lean step of an SA-1 cartridge, of `delta` master cycles
  // (counted): the clock brings the machine and the chip along after every
  // instruction (kMachine, also when code ran out of line: the batch looks
  // at that itself).
  template <bool Quiescent>
  LeanEnd lean_step_end_sa1(const LeanBatch &b, int c, uint64_t delta, ProgressMark mark, LeanCounts &n) {
    charge_step_clock(cpu, c, delta, false, true, lean_sa1);
    pace_apu(cpu, delta, b.apu_time_owed, cfg.apu_flush_thresh);
    if (Quiescent && count_progress_flushed(mark)) n.step = -1;  // becomes 0 when counted
    return LeanEnd::kMachine;
  }

  // The end of a lean step that ran code outside the short paths: the
  // clock and the APU through the general helpers. True when the step made
  // progress (its count starts again).
  template <bool Quiescent>
  __attribute__((noinline)) bool lean_step_end_out_of_line(uint32_t pc, int c, ProgressMark mark) {
    const uint64_t delta = lean_step_time(pc, c);
    charge_step_clock(cpu, c, delta, true, false);
    s_apu_pending_master += delta;
    const bool progressed = Quiescent && progressed_since(mark);
    if (s_apu_pending_master >= cfg.apu_flush_thresh || progressed) apu_flush_quiet(cpu);
    return progressed;
  }

  // Quiescent runs count only steps without progress: a step with some
  // hands its time to the APU and starts the count again.
  void count_progress(ProgressMark mark) {
    if (count_progress_flushed(mark)) step = -1;  // becomes 0 when the step is counted
  }
  // count_progress's flush; true when the count starts again.
  bool count_progress_flushed(ProgressMark mark) {
    if (!progressed_since(mark)) return false;
    apu_flush_quiet(cpu);
    return true;
  }

  // ---- The general step ----
  // Every instruction the lean steps leave: the checks before it, its
  // fetch, execution and clock, then what its opcode asks of the run.
  Flow general_step() {
    const uint32_t pc = interp_pc24(&it);
    if (__builtin_expect(step_extras, 0)) {
      if (const Flow f = step_extras_before(pc); f.kind != Flow::kNext) return f;
    }
    if (quiescent) {
      if (const Flow f = quiescent_checks(pc); f.kind != Flow::kNext) return f;
    }
    if (s_pre_opcode_hook_count) {
      if (const Flow f = pre_opcode_hooks(pc); f.kind != Flow::kNext) return f;
    }
    // Only scheduler runs and plain runs nested in one have gates.
    if (__builtin_expect(has_gates, 0)) {
      clock_settle();
      apu_settle(cpu);
      if (poll_gates(cpu, &it, sched, flag_addr, flag_value, (long)step)) return Flow::exit(1);
    }
    if (__builtin_expect(has_exits, 0) && at_exit_list(pc)) return leave_at_exit(pc);

    const uint8_t op = fetch_opcode(pc);
    execute_step(pc, op);
    const uint8_t kind = kOpKinds.v[op];
    // Most instructions end the step here.
    if (__builtin_expect(kind == 0, 1) && !(total == 0 && out_first)) return Flow::count();
    return after_special_opcode(pc, op, kind);
  }

  // The interrupt budget, the pc trace and the block observer.
  Flow step_extras_before(uint32_t pc) {
    if (interrupt_mode && s_interrupt_budget_master != 0 && cpu->master_clock >= s_interrupt_budget_master) {
      note_interrupt_budget_spent(pc24, pc);
      return exit_at(pc);
    }
    if (step_lines && cfg.pctrace > 0 && step % cfg.pctrace == 0)
      fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", (long)step, (unsigned)pc, peek8(cpu, pc));
    if (has_block_hook) {
      apu_settle(cpu);
      write_back();
      debug_on_block_enter(pc);
      load_cpu_to_interp(cpu, &it, false);
    }
    return Flow::next();
  }

  // A quiescent run's ends and shortcuts: an interrupt due, the deadline,
  // the idle shortcuts, the Super FX wait and the quiescence ring.
  Flow quiescent_checks(uint32_t pc) {
    if (total > 0 && irq_due()) return exit_at(pc);
    if (deadline_reached()) return exit_at(pc);
    IdleResult ir = IdleResult::kNone;
    if (at_d9ff_idle_site(&it)) {
      clock_settle();
      ir = d9ff_idle_skip(cpu, &it);
    }
    if (ir == IdleResult::kDeadline) return Flow::exit(exit_with(1));
    if (ir == IdleResult::kStepDone) return Flow::count();
    if (may_fast_forward_vblank()) {
      clock_settle();
      vblank_fast_forward(cpu, &it);
    }
    if (gsu_idle_ok && head_n >= 8 && it.mf && !it.e && it.i && s_direct.on && gsu_poll_idle(pc))
      return Flow::again();
    if (ring_says_quiescent(pc)) return Flow::exit(exit_with(1));
    return Flow::next();
  }

  // The hook registered for `pc`, if any; a redirect skips the instruction.
  Flow pre_opcode_hooks(uint32_t pc) {
    const uint32_t key = pc & 0x7FFFFF;
    for (int k = 0; k < s_pre_opcode_hook_count; k++) {
      if (s_pre_opcode_hooks[k].pc != key) continue;
      clock_settle();
      apu_settle(cpu);
      write_back();
      s_pre_opcode_redirect_valid = 0;
      s_pre_opcode_hooks[k].fn(cpu, pc);
      load_cpu_to_interp(cpu, &it, false);
      if (!s_pre_opcode_redirect_valid) break;
      s_pre_opcode_redirect_valid = 0;
      it.pb = (uint8_t)(s_pre_opcode_redirect_pc24 >> 16);
      it.pc = (uint16_t)s_pre_opcode_redirect_pc24;
      return Flow::count();
    }
    return Flow::next();
  }

  bool at_exit_list(uint32_t pc) const {
    for (int k = 0; k < exit_count; k++)
      if (((exit_list[k] ^ pc) & 0x7FFFFF) == 0) return true;
    return false;
  }
  // An exit-list pc: the run ends there, into its translated code if any.
  Flow leave_at_exit(uint32_t pc) {
    clock_settle();
    write_back();
    apu_flush_or_discard(cpu);
    if (cpu_dispatch_has_entry(cpu, pc)) cpu_dispatch_pc_paired(cpu, pc, 0);
    return Flow::exit(1);
  }

  // The opcode byte as peek8 reads it, straight from a direct page when
  // there is one (work RAM there leaves the last bus address alone), and the
  // step's records of it.
  uint8_t fetch_opcode(uint32_t pc) {
    const uint8_t *op_page = s_direct.on ? s_direct.read[pc >> 12] : nullptr;
    uint8_t op;
    if (__builtin_expect(op_page != nullptr && !direct_sa1_behind(pc >> 12), 1)) {
      if ((pc >> 17) != (0x7E >> 1)) *s_direct.last_bus_address = pc;
      op = op_page[pc & 0xFFF];
      if (__builtin_expect(s_direct.flags[pc >> 12] & kDirectSa1Rom, 0)) {
        // peek8's cartridge read: the chip (already at the bus time) is
        // told the address and takes the byte as its open-bus value.
        s_direct.sa1->cpuBusAddress = pc;
        sa1_note_main_bus(s_direct.sa1, op);
      }
    } else {
      op = peek8(cpu, pc);
    }
    last_pc = pc;
    last_op = op;
    if (__builtin_expect(head_n < 8, 0)) head[head_n++] = {pc, op};
    if (__builtin_expect(tr != nullptr, 0)) {
      tr->e[tr->n & 255] = {pc, op};
      tr->n++;
    }
    record_recent_step(pc, it.sp, op);
    if (__builtin_expect(cfg.trap_badpb, 0)) trap_bad_program_bank(pc, op);
    return op;
  }

  // Banks $40-$7D hold no code on the supported cartridges; a program bank
  // there means a corrupted control transfer.
  void trap_bad_program_bank(uint32_t pc, uint8_t op) {
    if (it.pb < 0x40 || it.pb > 0x7D) return;
    fprintf(stderr,
            "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X — "
            "corrupted control transfer\n",
            it.pb, (unsigned)pc, op, cpu_current_frame(), it.sp);
    if (tr) itrace_dump(pc24, (long)total, head, head_n, tr);
    interp_bridge_dump_recent_steps(512, stderr);
    fflush(stderr);
    exit(43);
  }

  // The instruction, timed, then the clock, the per-step lines, the APU's
  // time and the progress count.
  void execute_step(uint32_t pc, uint8_t op) {
    const uint16_t d_before = it.dp;  // for the per-step lines
    const uint8_t e_before = it.e;
    open_timed_step(cpu);
    if (g_interp_bridge_pc_hook) {
      clock_settle();
      apu_settle(cpu);
      g_interp_bridge_pc_hook(pc, it.mf, it.xf);
    }
    const ProgressMark mark = progress_mark();
    const int c = close_timed_step(bridge_run_opcode(&it));
    if (__builtin_expect(g_tier2_capture_active, 0)) capture_step(pc, it, c);
    const uint64_t delta = step_master_delta(c);
    g_interp_bridge_steps++;
    charge_step_clock(cpu, c, delta, lazy_clock, sync_coprocessors, step_sa1);
    if (__builtin_expect(step_lines, 0)) step_lines_after(pc, op, c, delta, d_before, e_before);
    pace_apu(cpu, delta, apu_owed(), cfg.apu_flush_thresh);
    if (quiescent) count_progress(mark);
  }

  void step_lines_after(uint32_t pc, uint8_t op, int c, uint64_t delta, uint16_t d_before,
                        uint8_t e_before) {
    if (cfg.cycwatch && pc >= cfg.cyc_lo && pc <= cfg.cyc_hi)
      fprintf(stderr, "[cyc] pc=%06X op=%02X cyc=%d bus=%u busm=%llu int=%d dm=%llu\n", (unsigned)pc,
              op, c, s_interp_bus_cycles, (unsigned long long)s_interp_bus_master,
              (int)c - (int)s_interp_bus_cycles, (unsigned long long)delta);
    if (cfg.dtrace && it.dp != d_before)
      fprintf(stderr, "[interp_d] pc=%06X D %04X -> %04X\n", (unsigned)pc, d_before, it.dp);
    if (cfg.step_diag) step_diag_lines(cfg, cpu, it, pc, op, e_before);
  }

  // What WAI, STP, RTI, the first step, indirect jumps, calls and returns
  // ask of the run after their instruction.
  Flow after_special_opcode(uint32_t pc, uint8_t op, uint8_t kind) {
    if (op == 0xCB && it.waiting) {
      it.waiting = 0;
      if (scheduler_like) {
        s_lle_wai_yield = 1;
        return exit_at(interp_pc24(&it));
      }
    }
    // STP halts the processor until reset: the run ends at the STP (so a
    // later run from the resume pc stops again) and the owner is told.
    if (op == 0xDB && it.stopped) {
      it.stopped = 0;
      it.pc = (uint16_t)pc;
      it.pb = (uint8_t)(pc >> 16);
      s_lle_stp_stop = 1;
      return exit_at(pc);
    }
    if (interrupt_mode && op == 0x40) return Flow::exit(exit_with(1));
    if (total == 0 && out_first) *out_first = interp_pc24(&it);
    if (__builtin_expect(g_tier2_capture_active, 0) && (op == 0x6C || op == 0x7C || op == 0xDC))
      capture_goto_gap(cpu, pc, it);
    if (kind & kOpCall) {
      const uint32_t callee = interp_pc24(&it);
      write_back();
      if (should_bounce(pc, callee)) return bounce(pc, op, callee);
    }
    // Returns end a plain run once they leave the owner's frame.
    if ((op == 0x60 || op == 0x6B) && plain && !interrupt_mode && exit_s < it.sp) {
      if (out_ret) *out_ret = interp_pc24(&it);
      return Flow::exit(exit_with(1));
    }
    return Flow::count();
  }

  // Calls bounce into translated code where the dispatch table has it and
  // nothing asks for the callee to be interpreted.
  bool should_bounce(uint32_t pc, uint32_t callee) {
    bool bounce = true;
    if (scheduler_like) {
      int pol = s_scheduler_aot_policy;
      if (pol != 0 && pol != 1) pol = cfg.lle_bounce ? 1 : 0;
      if (pol == 0) bounce = false;
    }
    if (bounce) {
      if (cfg.interp_target >= 0 && (uint32_t)cfg.interp_target == callee) bounce = false;
      for (int k = 0; bounce && k < s_lle_bounce_exclusion_count; k++)
        if (((s_lle_bounce_exclusions[k] ^ callee) & 0x7FFFFF) == 0) bounce = false;
      if (bounce && file_target_contains(callee)) bounce = false;
    }
    if ((bounce || g_tier2_capture_active) && !cpu_dispatch_has_entry(cpu, callee)) {
      if (g_tier2_capture_active) tier2_note_gap(pc, callee, capture_mode(it), kTier2CallGap);
      bounce = false;
    }
    return bounce;
  }

  // The call at `pc` made by translated code: the machine is settled, the
  // callee runs, and the run goes on after the call (or where an unwind
  // says), or ends as the callee's result asks.
  Flow bounce(uint32_t pc, uint8_t op, uint32_t callee) {
    const bool is_jsl = op == 0x22;
    const int call_len = is_jsl ? 4 : 3;
    if (s_apu_pending_master >= cfg.apu_flush_thresh) apu_flush_or_discard(cpu);
    else apu_settle(cpu);  // translated code reaches the APU on its own
    clock_settle();
    g_interp_bridge_bounces++;
    const int saved_owner = s_interp_bounce_owner_depth;
    const int saved_base = s_interp_bounce_recomp_base;
    const int saved_driving = g_interp_apu_driving;
    g_interp_apu_driving = 0;
    s_interp_bounce_recomp_base = g_recomp_stack_top;
    s_interp_bounce_owner_depth = s_interp_bridge_depth;
    if (g_interp_bridge_bounce_hook) g_interp_bridge_bounce_hook(callee, it.mf, it.xf);
    s_lle_next_unwind_is_deadline = 0;
    const uint32_t r = cpu_dispatch_pc_paired(cpu, callee, (uint8_t)(2 | (is_jsl ? 1 : 0)));
    s_interp_bounce_owner_depth = saved_owner;
    s_interp_bounce_recomp_base = saved_base;
    g_interp_apu_driving = saved_driving;
    load_cpu_to_interp(cpu, &it, true);

    uint32_t cont_pc;
    if (r == 0 || (r == 1 && !s_lle_unwind_active && (int16_t)(uint16_t)(it.sp - s_interp_owner_exit_s) <= 0)) {
      cont_pc = (pc + (uint32_t)call_len + cpu_dispatch_inline_arg_bytes(callee)) & 0xFFFFFF;
    } else if (s_lle_unwind_active) {
      if (s_lle_unwind_is_deadline) {
        if (scheduler_like) {
          s_lle_resume_pc24 = s_lle_unwind_pc24;
          s_lle_unwind_active = 0;
          s_lle_unwind_is_deadline = 0;
          s_lle_unwind_owner_depth = 0;
        }
        apu_flush_or_discard(cpu);
        return Flow::exit(1);
      }
      if (s_interp_bridge_depth != s_lle_unwind_owner_depth) {
        apu_flush_or_discard(cpu);
        return Flow::exit(1);
      }
      cont_pc = s_lle_unwind_pc24;
      s_lle_unwind_active = 0;
      s_lle_unwind_owner_depth = 0;
    } else {
      apu_flush_or_discard(cpu);
      if (plain) return Flow::exit(s_interp_bridge_depth > 1 ? r + 2 : 1);
      if (s_nlr_reports < 8) {
        s_nlr_reports++;
        fprintf(stderr,
                "[interp_bridge] yield-mode NLR exit (non-unwind) _air=%d target=$%06X "
                "frame=%d site=$%06X sp_pre=$%04X sp=$%04X s_enter=$%04X - contained bail\n",
                (int)r, (unsigned)callee, cpu_current_frame(), (unsigned)pc,
                (unsigned)(uint16_t)(it.sp), (unsigned)cpu->S, (unsigned)exit_s);
      }
      return Flow::exit(0);
    }
    it.pb = (uint8_t)(cont_pc >> 16);
    it.pc = (uint16_t)cont_pc;
    total++;
    step = step_reset ? (int64_t)step_reset : step + 1;
    return step >= step_cap ? Flow::cap() : Flow::again();
  }

  bool gsu_poll_idle(uint32_t pc);
  uint32_t cap_exit();
};

RunCore::RunCore(CpuState *cpu_, uint32_t pc24_, uint16_t exit_s_, uint32_t *out_first_,
                 uint32_t *out_ret_, int32_t sched_, uint16_t flag_addr_, uint8_t flag_value_,
                 uint32_t step_reset_, const uint32_t *exit_list_, int exit_count_, int interrupt_mode_)
    : cfg(config()),
      step_cap(cfg.step_cap),
      cpu(cpu_),
      pc24(pc24_ & 0xFFFFFF),
      exit_s(exit_s_),
      out_first(out_first_),
      out_ret(out_ret_),
      sched(sched_),
      flag_addr(flag_addr_),
      flag_value(flag_value_),
      step_reset(step_reset_),
      exit_list(exit_list_),
      exit_count(exit_count_),
      interrupt_mode(interrupt_mode_),
      quiescent(sched_ == -2),
      scheduler_like(sched_ != 0),
      plain(sched_ == 0),
      has_block_hook(debug_on_block_enter != nullptr),
      step_lines(cfg.pctrace > 0 || cfg.cycwatch || cfg.dtrace || cfg.step_diag),
      run_cart(g_snes ? g_snes->cart : nullptr),
      sync_coprocessors(run_cart && (run_cart->superfx || run_cart->cx4 || run_cart->dsp1 || run_cart->sa1)),
      sa1_cart(run_cart && run_cart->type == kCartSa1 && run_cart->sa1),
      lazy_clock(s_lazy_clock && cpu_ == &g_cpu && g_snes && !sync_coprocessors && !has_block_hook),
      step_sa1(sa1_cart ? run_cart->sa1 : nullptr),
      lean_sa1(s_lazy_clock && cpu_ == &g_cpu && !has_block_hook ? step_sa1 : nullptr),
      step_extras(interrupt_mode_ || step_lines || has_block_hook),
      has_gates((sched_ != 0 && sched_ != -2) || (sched_ == 0 && s_lle_sched_depth > 0)),
      has_exits(exit_count_ > 0 && exit_list_),
      irq_snes(g_snes),
      coprocessor_irqs(run_cart && (run_cart->superfx || run_cart->cx4 || run_cart->sa1)),
      tr(cfg.trace ? &trace_ring() : nullptr),
      lean_run((lazy_clock || lean_sa1) && !step_extras && !has_gates && !has_exits && !tr && !cfg.trap_badpb),
      gsu_idle_ok(s_gsu_poll_idle && quiescent && cpu_ == &g_cpu && run_cart &&
                  run_cart->type == kCartSuperFx && run_cart->superfx && sync_coprocessors && !step_extras &&
                  !has_gates && !has_exits && !tr && !cfg.trap_badpb),
      last_pc(pc24_ & 0xFFFFFF) {
  build_interp(&it, cpu, pc24);
  if (quiescent) ring.reset(g_interp_bridge_write_epoch, s_interp_continuous_read_epoch);
  if (tr) tr->n = 0;
  clock_settle();
}

// The load's read of $3030 (bank `reg` >> 16, below $40 or $80-$BF) on a
// Super FX cartridge, as bus_read_rest and cpu_read8 carry it out there: a
// tracked address, and a register whose read catches up the coprocessors
// and answers the low byte of SFR. Each pass of the wait makes one, and the
// general road's decodes cost it several times what it does. `settle`
// false: the pass stays below the beam's and the refresh's bounds, and the
// register looks at neither, so the clock is left behind for the settle
// that ends the lagging passes (that one does what this one would have).
uint8_t gsu_wait_read_status(CpuState *cpu, Cart *cart, uint32_t reg, uint32_t reg_speed, bool settle) {
  enter_bus_rest(cpu);
  charge_access<false>(nullptr, reg_speed);
  if (settle) clock_settle();  // the machine is read: bring its beam to the clock
  s_interp_continuous_read_epoch++;
  cart->last_bus_address = reg;
  g_main_cpu_cycles_estimate += kRegAccessEstimate;
  cart_sync_coprocessors(cart, g_cpu.master_clock);
  const uint8_t v = (uint8_t)cart->superfx->sfr;
  cpu->open_bus = v;
  cache_value(reg, v);
  return v;
}

// Passes of the wait below carried out without the interpreter, over the
// process (a test view: interp_bridge_gsu_wait_passes).
uint64_t s_gsu_wait_passes = 0;

// The CPU waiting for the Super FX: LDA $3030 / AND #imm / BNE or BEQ
// back to the LDA, in 8-bit native mode with interrupts masked, while the
// GSU runs. Its passes are carried out here without the interpreter, each
// instruction with exactly the effects of its interpreted step: the
// recent-steps record, its bus accesses (the tracked fetches of code in
// the low work-RAM mirror, the $3030 read as the bus makes it), the clock with
// refresh, beam and coprocessor syncs, APU pacing and the progress rule.
// What is left out cannot be seen: the quiescence ring (every pass reads a
// tracked address, so no state of these passes can match a later one) and
// the checks that cannot fire in them (no IRQ point enabled, interrupts
// masked, no hook at the loop's pcs, the deadline and the step cap out of
// reach for the pass). A pass seen to leave before its read is interpreted;
// one whose read finds the bit changed leaves at its branch.
bool RunCore::gsu_poll_idle(uint32_t pc) {
  const uint32_t base = pc & 0xFF0000;
  const uint16_t p = (uint16_t)pc;
  // (irq_snes is the machine run_cart belongs to, which gsu_idle_ok asks for.)
  if (p > 0xFFF8 || (it.db & 0x40) || (it.pb & 0xF1) == 0xC0 || irq_snes->hirq_enabled ||
      irq_snes->virq_enabled || g_interp_bridge_pc_hook || g_tier2_capture_active)
    return false;
  uint32_t addr[7];
  uint8_t b[7];
  bool fetch_tracked[7];
  for (int k = 0; k < 7; k++) {
    addr[k] = base | (uint16_t)(p + k);
    // Code in the low work-RAM mirror (tracked fetches) or on a direct page.
    fetch_tracked[k] = (addr[k] & 0x40E000) == 0;
    if (!fetch_tracked[k] && !(s_direct.on && s_direct.read[addr[k] >> 12])) return false;
    b[k] = peek8(cpu, addr[k]);
  }
  if (b[0] != 0xAD || b[1] != 0x30 || b[2] != 0x30 || b[3] != 0x29 ||
      (b[5] != 0xD0 && b[5] != 0xF0) || b[6] != 0xF9)
    return false;
  for (int k = 0; k < s_pre_opcode_hook_count; k++) {
    const uint32_t h = s_pre_opcode_hooks[k].pc;
    if (h == (addr[0] & 0x7FFFFF) || h == (addr[3] & 0x7FFFFF) || h == (addr[5] & 0x7FFFFF))
      return false;
  }
  const uint32_t reg = ((uint32_t)it.db << 16) | 0x3030;
  uint32_t sp[7];
  for (int k = 0; k < 7; k++) sp[k] = cpu_region_speed(addr[k]);
  const uint32_t reg_speed = cpu_region_speed(reg);
  const uint64_t d_lda = sp[0] + sp[1] + sp[2] + reg_speed, d_and = sp[3] + sp[4];
  const uint64_t d_branch = sp[5] + sp[6] + 6;  // taken: one internal cycle
  const bool branch_if_nonzero = b[5] == 0xD0;
  const SuperFx *sfx = run_cart->superfx;

  // How a step brings the machine to its clock: all of it, all but the GSU
  // (left behind, see below), or nothing, the refresh and the beam left
  // behind as the lean run leaves them (a pass below both bounds crosses
  // no refresh point and no beam event, so the next settle does what each
  // step's syncs would have done; the first pass that reaches a bound, or
  // the end of the wait, settles them).
  enum class Sync { kAll, kAllButGsu, kNone };
  // One interpreted step's common work after its execution. Inlined: each
  // pass makes three of these, and the call's spills cost as much as its
  // work.
  auto finish_step = [&](uint32_t step_pc, uint8_t op, int c, uint32_t accesses, uint64_t master,
                         uint64_t delta, ProgressMark mark, Sync sync) __attribute__((always_inline)) {
    last_pc = step_pc;
    last_op = op;
    s_interp_bus_cycles = accesses;
    s_interp_bus_master = master;
    g_interp_bridge_steps++;
    if (sync == Sync::kAll || sync == Sync::kAllButGsu) {
      charge_step_clock(cpu, c, delta, lazy_clock, sync == Sync::kAll);
    } else {
      charge_step_clock_behind(cpu, c, delta);
    }
    pace_apu(cpu, delta, true, cfg.apu_flush_thresh);
    if (progressed_since(mark)) {
      apu_flush_quiet(cpu);
      step = -1;
    }
    total++;
    step++;
  };
  // A pass whose tracked fetches all found their values cached, with no
  // cached value written anywhere since (every write moves the progress
  // epoch), leaves the next pass's fetches nothing to write: `cached_epoch`
  // is the epoch such a pass ended at.
  bool fetches_cached = false;
  uint64_t cached_epoch = 0;
  // The start of the step of the instruction at byte `k` of the loop:
  // its record, the progress mark, and the fetches of its `n` bytes (the
  // last of them left as the last access on the bus).
  auto begin_step = [&](int k, int n) __attribute__((always_inline)) {
    record_recent_step(addr[k], it.sp, b[k]);
    const ProgressMark mark = progress_mark();
    if (fetches_cached && mark.dynamic_epoch != cached_epoch) fetches_cached = false;
    for (int i = k; i < k + n; i++) {
      if (fetch_tracked[i]) {
        s_interp_continuous_read_epoch++;
        if (!fetches_cached) cache_value(addr[i], b[i]);
      }
    }
    *s_direct.last_bus_address = addr[k + n - 1];
    cpu->open_bus = b[k + n - 1];
    return mark;
  };
  // A load or AND result in the low byte of A.
  auto set_a_low = [&](uint8_t v) {
    it.a = (uint16_t)((it.a & 0xFF00) | v);
    it.n = v >> 7;
    it.z = v == 0;
  };

  bool ran = false;
  bool gsu_behind = false;     // the GSU stands at the last pass's read
  uint64_t quiet_until = 0;    // 0: the beam is not quiet
  uint64_t refresh_until = 0;  // 0: the refresh may charge
  for (;;) {
    if (!(sfx->sfr & 0x20)) break;  // the GSU stopped: nothing to wait for
    const uint8_t seen = (uint8_t)(sfx->sfr & b[4]);
    if (branch_if_nonzero ? seen == 0 : seen != 0) break;  // this pass leaves
    // Every step of the pass begins before the deadline (each step may add
    // one 40-cycle DRAM refresh), so none of them would have left the run.
    if (s_lle_master_deadline &&
        cpu->master_clock + d_lda + d_and + 3 * 40 >= s_lle_master_deadline)
      break;
    if (step + 3 >= step_cap) break;
    ran = true;
    s_gsu_wait_passes++;
    const uint64_t pass_epoch = s_interp_dynamic_progress_epoch;
    // A GSU caught up to a time is in the same state however many catch-ups
    // led there, and while the beam only moves along (no HDMA step, IRQ
    // point, vertical blank, new frame or joypad read before the pass is
    // over: snes_sync_quiet_until) nothing looks at it between the $3030
    // reads: such a pass catches it up only at its read, and the wait's end
    // catches it up to the clock. (The checks at the top of a pass then see
    // it as the last read did; a pass whose read finds GO clear leaves at
    // its branch.)
    // With no IRQ point enabled the bound is the end of the beam's quiet
    // stretch, which stays where it is until the beam reaches it.
    const uint64_t pass_end = cpu->master_clock + d_lda + d_and + d_branch + 3 * 40;
    if (pass_end >= quiet_until) {
      clock_settle();
      quiet_until = snes_sync_quiet_until(irq_snes);
    }
    const bool sync_each = pass_end >= quiet_until;
    // The refresh's bound stays where it is until it charges, which it does
    // only in a pass that reaches it.
    if (!sync_each && pass_end >= refresh_until) {
      clock_settle();
      refresh_until = snes_refresh_quiet_until();
    }
    const bool lag = !sync_each && pass_end < refresh_until;
    if (!lag) refresh_until = 0;
    const Sync first = lag ? Sync::kNone : sync_each ? Sync::kAll : Sync::kAllButGsu;

    // LDA $3030: opcode and operand fetches, then the register read.
    cpu->bus_time = cpu->master_clock;
    ProgressMark mark = begin_step(0, 3);
    const uint8_t v = gsu_wait_read_status(cpu, irq_snes->cart, reg, reg_speed, !lag);
    set_a_low(v);
    it.pc = (uint16_t)(p + 3);
    finish_step(addr[0], b[0], 4, 4, d_lda, d_lda, mark, first);

    // AND #imm.
    mark = begin_step(3, 2);
    set_a_low((uint8_t)(v & b[4]));
    it.pc = (uint16_t)(p + 5);
    finish_step(addr[3], b[3], 2, 2, d_and, d_and, mark, first);

    // The branch.
    mark = begin_step(5, 2);
    const bool taken = branch_if_nonzero ? !it.z : it.z;
    it.pc = taken ? p : (uint16_t)(p + 7);
    finish_step(addr[5], b[5], taken ? 3 : 2, 2, sp[5] + sp[6],
                taken ? d_branch : sp[5] + sp[6], mark, first);
    gsu_behind = first != Sync::kAll;
    s_interp_bus_timing_active = 0;
    if (!taken) break;
    if (s_interp_dynamic_progress_epoch == pass_epoch) {
      fetches_cached = true;
      cached_epoch = pass_epoch;
    }
  }
  clock_settle();
  if (gsu_behind) cart_sync_coprocessors(irq_snes->cart, cpu->master_clock);
  return ran;
}

// The step cap: the run ends where it stands, with what it did said.
uint32_t RunCore::cap_exit() {
  if (s_cap_reports < 32) {
    s_cap_reports++;
    uint8_t flag = (sched != 0 && sched != -2) ? peek8(cpu, flag_addr) : 0;
    fprintf(stderr,
            "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X "
            "flag=$%02X\n",
            (unsigned)pc24, (unsigned)last_pc, last_op, it.mf, it.xf, it.db, it.sp, it.a, flag);
    fprintf(stderr, "[interp_cap] head:");
    for (int k = 0; k < head_n; k++) fprintf(stderr, " $%06X/%02X", (unsigned)head[k].pc24, head[k].op);
    fprintf(stderr, "\n");
    if (tr) itrace_dump(pc24, (long)total, head, head_n, tr);
  }
  if (!interrupt_mode) s_lle_resume_pc24 = interp_pc24(&it);
  write_back();
  apu_flush_or_discard(cpu);
  {
    uint32_t fpc = interp_pc24(&it);
    if (!s_diag_pcs) s_diag_pcs = new std::vector<uint32_t>();
    if (std::find(s_diag_pcs->begin(), s_diag_pcs->end(), fpc) == s_diag_pcs->end() &&
        s_diag_pcs->size() < 4096) {
      s_diag_pcs->push_back(fpc);
      uint8_t op = peek8(cpu, fpc);
      fprintf(stderr,
              "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n",
              (unsigned)fpc, op, it.mf, it.xf, it.db, it.a, it.x, it.y, it.sp);
      if (op == 0xCD) {
        uint16_t adr = (uint16_t)(peek8(cpu, (fpc + 1) & 0xFFFFFF) |
                                  (peek8(cpu, (fpc + 2) & 0xFFFFFF) << 8));
        fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", adr,
                peek8(cpu, ((uint32_t)it.db << 16) | adr));
      }
    }
  }
  return 0;
}

}  // namespace

static uint32_t interp_run_core(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first,
                                uint32_t *out_ret, int32_t sched, uint16_t flag_addr,
                                uint8_t flag_value, uint32_t step_reset, const uint32_t *exit_list,
                                int exit_count, int interrupt_mode) {
  RunCore core(cpu, pc24, exit_s, out_first, out_ret, sched, flag_addr, flag_value, step_reset,
               exit_list, exit_count, interrupt_mode);
  return core.run();
}

// ---- Run bookkeeping ---------------------------------------------------------

static uint32_t run_bookkept(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first,
                             uint32_t *out_ret, int32_t sched, uint16_t flag_addr,
                             uint8_t flag_value, uint32_t step_reset, const uint32_t *exits,
                             int exit_count, int interrupt_mode) {
  pc24 &= 0xFFFFFF;
  int saved_driving = g_interp_apu_driving;
  g_interp_apu_driving = 1;
  int32_t saved_yield_pc = s_sched_yield_pc;
  uint16_t saved_flag_addr = s_sched_yield_flag_addr;
  uint8_t saved_flag_value = s_sched_yield_flag_value;
  if (sched != 0) {
    s_lle_sched_depth++;
    if (sched != -2) {
      s_sched_yield_pc = sched;
      s_sched_yield_flag_addr = flag_addr;
      s_sched_yield_flag_value = flag_value;
    }
  }
  uint16_t saved_exit_s = s_interp_owner_exit_s;
  int saved_exit_valid = s_interp_owner_exit_valid;
  int saved_is_sched = s_interp_owner_is_scheduler;
  s_interp_owner_exit_s = exit_s;
  s_interp_owner_exit_valid = 1;
  s_interp_owner_is_scheduler = sched != 0;
  s_interp_bridge_depth++;
  const bool saved_direct_on = s_direct.on;
  if (!saved_direct_on && g_snes && g_snes->cart) {
    direct_pages_refresh();
    s_direct.on = true;
  }

  const Config &cfg = config();
  if (cfg.ibrwatch && pc24 >= cfg.ibr_lo && pc24 <= cfg.ibr_hi &&
      (cfg.ibr_frame < 0 || cfg.ibr_frame == cpu_current_frame()))
    fprintf(stderr, "[ibr] enter pc=$%06X sched=%d depth=%d S=$%04X exit_s=$%04X\n",
            (unsigned)pc24, (int)sched, s_interp_bridge_depth, cpu->S, exit_s);

  const char *saved_name = g_last_recomp_func;
  const char *name = scope_name(pc24);
  g_last_recomp_func = name;
  RecompStackPushInterpreter(name);

  uint32_t r = interp_run_core(cpu, pc24, exit_s, out_first, out_ret, sched, flag_addr, flag_value,
                               step_reset, exits, exit_count, interrupt_mode);
  // Whatever way the run ended, the machine stands at the clock for its owner
  // (calls made from inside the run settle for themselves), and the SA-1
  // has run the catch-ups its steps left for later; the APU has been told
  // of the flushes booked for it.
  clock_settle();
  if (s_apu_ledger.open) apu_ledger_close();
  if (g_snes && g_snes->cart && g_snes->cart->sa1) sa1_flush_deferred(g_snes->cart->sa1);

  RecompStackPop();
  g_last_recomp_func = saved_name;
  if (cfg.ibrwatch && pc24 >= cfg.ibr_lo && pc24 <= cfg.ibr_hi &&
      (cfg.ibr_frame < 0 || cfg.ibr_frame == cpu_current_frame()))
    fprintf(stderr, "[ibr] leave pc=$%06X result=%u resume=$%06X\n", (unsigned)pc24, r,
            (unsigned)s_lle_resume_pc24);
  s_interp_bridge_depth--;
  s_direct.on = saved_direct_on;
  s_interp_owner_exit_s = saved_exit_s;
  s_interp_owner_exit_valid = saved_exit_valid;
  s_interp_owner_is_scheduler = saved_is_sched;
  g_interp_apu_driving = saved_driving;
  if (sched != 0) {
    s_sched_yield_pc = saved_yield_pc;
    s_sched_yield_flag_addr = saved_flag_addr;
    s_sched_yield_flag_value = saved_flag_value;
    s_lle_sched_depth--;
    if (s_lle_unwind_active) {
      fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
              (unsigned)s_lle_unwind_pc24);
      s_lle_unwind_active = 0;
      s_lle_unwind_owner_depth = 0;
      s_lle_unwind_is_deadline = 0;
      s_lle_next_unwind_is_deadline = 0;
    }
  }
  return r;
}

extern "C" {

uint32_t interp_bridge_run_ex2(CpuState *cpu, uint32_t pc24, uint16_t exit_s, uint32_t *out_first_pc,
                               uint32_t *out_return_pc, int32_t sched, uint16_t flag_addr,
                               uint8_t flag_value, uint32_t step_reset, const uint32_t *exit_list,
                               int exit_count, int interrupt_mode) {
  return run_bookkept(cpu, pc24, exit_s, out_first_pc, out_return_pc, sched, flag_addr, flag_value,
                      step_reset, exit_list, exit_count, interrupt_mode);
}

uint32_t interp_bridge_run_until_quiescent(CpuState *cpu, uint32_t pc24) {
  return run_bookkept(cpu, pc24, cpu->S, nullptr, nullptr, -2, 0, 0, 0, nullptr, 0, 0);
}

// The frame the console's CPU pushes for an IRQ or NMI: PB (native mode
// only), PC high, PC low, then P as it stood (in emulation mode with bit 4,
// B, clear and S kept inside page 1). The handler then runs with I set and
// D clear, whatever the interrupted code had.
uint32_t interp_bridge_enter_interrupt(CpuState *cpu, uint32_t resume_pc24, uint16_t handler) {
  cpu->P = cpu_state_pack_p(cpu);
  const uint8_t frame[4] = {(uint8_t)(resume_pc24 >> 16), (uint8_t)(resume_pc24 >> 8),
                            (uint8_t)resume_pc24, cpu->e ? (uint8_t)(cpu->P & ~0x10) : cpu->P};
  for (int k = cpu->e ? 1 : 0; k < 4; k++) {
    cpu_write8(cpu, 0, cpu->S, frame[k]);
    cpu->S = cpu->e ? (uint16_t)(0x0100 | (uint8_t)(cpu->S - 1)) : (uint16_t)(cpu->S - 1);
  }
  cpu->i = 1;
  cpu->d = 0;
  cpu->P = cpu_state_pack_p(cpu);
  interp_bridge_run_interrupt(cpu, handler);
  const uint32_t pc = interp_bridge_lle_resume_pc();
  return pc ? pc : resume_pc24;
}

uint16_t interp_bridge_interrupt_handler(const CpuState *cpu, int nmi) {
  const uint16_t vector = cpu->e ? (nmi ? 0xFFFA : 0xFFFE) : (nmi ? 0xFFEA : 0xFFEE);
  if (!g_snes) return 0;
  return (uint16_t)(snes_read(g_snes, vector) | (snes_read(g_snes, (uint32_t)vector + 1) << 8));
}

uint32_t interp_bridge_run_interrupt(CpuState *cpu, uint32_t pc24) {
  ppudma_note_interrupt(g_snes ? (uint8_t)g_snes->nmi_flag : 0);
  return run_bookkept(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 1);
}

uint32_t interp_bridge_run(CpuState *cpu, uint32_t pc24) {
  return run_bookkept(cpu, pc24, cpu->S, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0);
}

uint32_t interp_bridge_resume_task(CpuState *cpu, uint32_t pc24, uint16_t exit_s,
                                   const uint32_t *exit_list, int exit_count) {
  return run_bookkept(cpu, pc24, exit_s, nullptr, nullptr, 0, 0, 0, 1, exit_list, exit_count, 0);
}

uint32_t interp_bridge_run_loop(CpuState *cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                                uint8_t flag_value) {
  int32_t sched = (int32_t)(yield_pc & 0xFFFFFF);
  if (sched == 0 || sched == -2) sched = (int32_t)0xFFFFFFFF;  // never a real pc
  return run_bookkept(cpu, pc24, cpu->S, nullptr, nullptr, sched, flag_addr, flag_value, 0, nullptr,
                      0, 0);
}

uint32_t interp_bridge_run_scheduler(CpuState *cpu, uint32_t pc24, uint32_t yield_pc,
                                     uint16_t flag_addr) {
  return interp_bridge_run_loop(cpu, pc24, yield_pc, flag_addr, 0);
}

void interp_bridge_dump_recent_steps(int n, FILE *f) {
  if (!f) f = stderr;
  uint64_t total = g_itrace_recent_n;
  fprintf(f, "[interp_recent] last %d interp steps (of %llu total):\n", n, (unsigned long long)total);
  uint64_t avail = std::min<uint64_t>(total, kInterpRecentSteps);
  uint64_t count = (n >= 1 && (uint64_t)n <= total) ? std::min<uint64_t>((uint64_t)n, avail) : avail;
  for (uint64_t k = total - count; k < total; k++) {
    const InterpRecentStep &s = g_itrace_recent[k & (kInterpRecentSteps - 1)];
    fprintf(f, "  f%-6d $%06X op=%02X sp=%04X\n", (int)s.frame, (unsigned)s.pc24, s.opcode, s.sp);
  }
}

void itrace_install_dump_hook(void) { g_interp_recent_dump_hook = interp_bridge_dump_recent_steps; }

void interp_bridge_reset_switches(void) {
  s_config = nullptr;
  forget_file_targets();
  forget_entry_notes();
  s_budget_note_said = false;
  s_cap_reports = 0;
  s_nlr_reports = 0;
  s_low_exec_lines = 0;
  s_cop_lines = 0;
  s_c2watch_lines = 0;
  if (s_diag_pcs) s_diag_pcs->clear();
  trace_ring() = TraceRing{};
  g_itrace_recent_n = 0;
  memset(g_itrace_recent, 0, sizeof g_itrace_recent);
}

}  // extern "C"

namespace {
// Installed before main so that the write-log halt can print recent steps.
struct DumpHookInstaller {
  DumpHookInstaller() { itrace_install_dump_hook(); }
} s_dump_hook_installer;
}  // namespace

void interp_bridge_set_gsu_poll_idle_for_tests(bool on) { s_gsu_poll_idle = on; }
uint64_t interp_bridge_gsu_wait_passes(void) { return s_gsu_wait_passes; }
void interp_bridge_set_lazy_clock_for_tests(bool on) { s_lazy_clock = on; }
