// 65C816 interpreter: instruction set, addressing modes, decimal arithmetic,
// cycle model, interrupt entry, the serialised form, and the run interface
// (stepping order, process-wide counters and diagnostics). Everything lives
// in one file so that the opcode switch is inlined into the step function.
#include "runtime/interp816.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "runtime/interp816_count.h"
#include "runtime/saveload_stream.h"

namespace core {

// The step function is one straight block: every helper below is forced inline
// so that operand fetch, addressing and the operation compile into the opcode
// switch without calls.
#define VK_INLINE inline __attribute__((always_inline))

using I = Interp816;

// Operand addresses: the low byte's and the high byte's 24-bit address.
struct Adr {
  uint32_t lo, hi;
};

// ---- bus ---------------------------------------------------------------

VK_INLINE uint8_t rd(I *c, uint32_t a) { return c->read(c->mem, a); }
VK_INLINE void wr(I *c, uint32_t a, uint8_t v) { c->write(c->mem, a, v); }

VK_INLINE uint16_t rdw(I *c, uint32_t lo, uint32_t hi) {
  if (c->readWord) {
    uint16_t v;
    if (c->readWord(c->mem, lo, hi, &v)) return v;
  }
  uint8_t l = rd(c, lo);
  return uint16_t(l | (rd(c, hi) << 8));
}
VK_INLINE uint16_t rdw(I *c, Adr a) { return rdw(c, a.lo, a.hi); }

// Store: low byte first.
VK_INLINE void wrw(I *c, Adr a, uint16_t v) {
  if (c->writeWord && c->writeWord(c->mem, a.lo, a.hi, v, false)) return;
  wr(c, a.lo, uint8_t(v));
  wr(c, a.hi, uint8_t(v >> 8));
}
// Read-modify-write write-back: high byte first.
VK_INLINE void wrwRev(I *c, Adr a, uint16_t v) {
  if (c->writeWord && c->writeWord(c->mem, a.lo, a.hi, v, true)) return;
  wr(c, a.hi, uint8_t(v >> 8));
  wr(c, a.lo, uint8_t(v));
}

#include "runtime/interp816_core.inc"

// Out-of-line copy for the callers off the hot path.
__attribute__((noinline)) void executeOutOfLine(I *c, uint8_t op) { execute(c, op); }

}  // namespace core

namespace interp816_count {
PageCount s_interp_page[65536];
uint8_t s_diag_active = 1;
}  // namespace interp816_count

extern "C" {

const int32_t cyclesPerOpcode[256] = {VK_OPCODE_BASE_CYCLES};

Interp816 *interp816_init(void *mem, Interp816ReadFn read, Interp816WriteFn write) {
  Interp816 *cpu = static_cast<Interp816 *>(std::calloc(1, sizeof(Interp816)));
  if (!cpu) return nullptr;
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->brk_hook_enabled = 1;
  return cpu;
}

void interp816_free(Interp816 *cpu) { std::free(cpu); }

void interp816_reset(Interp816 *cpu) {
  cpu->a = cpu->x = cpu->y = 0;
  cpu->sp = 0x0100;
  uint8_t lo = cpu->read(cpu->mem, 0x00FFFC);
  uint8_t hi = cpu->read(cpu->mem, 0x00FFFD);
  cpu->pc = uint16_t(lo | (hi << 8));
  cpu->dp = 0;
  cpu->pb = cpu->db = 0;
  cpu->c = cpu->z = cpu->v = cpu->n = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = cpu->mf = 1;
  cpu->e = 1;
  cpu->irqWanted = cpu->nmiWanted = cpu->waiting = cpu->stopped = 0;
  cpu->cycles = 0;
}

void interp816_set_brk_hook_enabled(Interp816 *cpu, bool enabled) {
  if (!cpu) return;
  cpu->brk_hook_enabled = enabled ? 1 : 0;
}

uint8_t interp816_getFlags(const Interp816 *cpu) { return core::packFlags(cpu); }

void interp816_setFlags(Interp816 *cpu, uint8_t p) { core::setFlags(cpu, p); }

void interp816_doOpcode(Interp816 *cpu, uint8_t opcode) { core::executeOutOfLine(cpu, opcode); }

void interp816_doInterrupt(Interp816 *cpu, bool nmi) { core::interrupt(cpu, nmi); }

void interp816_saveload(Interp816 *cpu, SaveLoadStream *ss) {
  // Work on a copy so that a failed load leaves the instance as it was.
  Interp816 t = *cpu;
  saveload_u16(ss, &t.a);
  saveload_u16(ss, &t.x);
  saveload_u16(ss, &t.y);
  saveload_u16(ss, &t.sp);
  saveload_u16(ss, &t.pc);
  saveload_u16(ss, &t.dp);
  saveload_u8(ss, &t.pb);
  saveload_u8(ss, &t.db);
  uint8_t *flags[] = {&t.c,  &t.z,  &t.v,         &t.n,         &t.i,       &t.d,       &t.xf,
                      &t.mf, &t.e,  &t.irqWanted, &t.nmiWanted, &t.waiting, &t.stopped, &t.brk_hook_enabled};
  for (uint8_t *f : flags) saveload_u8(ss, f);
  if (saveload_is_saving(ss) || saveload_has_error(ss)) return;
  // Loaded bytes are outside input: flags become 0/1 and the register
  // widths are made consistent with them.
  for (uint8_t *f : flags) *f = *f ? 1 : 0;
  if (t.e) t.mf = t.xf = 1;
  if (t.xf) {
    t.x &= 0xFF;
    t.y &= 0xFF;
  }
  t.cycles = cpu->cycles;
  *cpu = t;
}

}  // extern "C"

// ---- Run interface ---------------------------------------------------------
// Process-wide counters shared by every instance (main CPU and SA-1); plain
// variables, used from the emulation thread only.

namespace {

using interp816_count::s_interp_page;

// PC sampler (VORNAK_PHASE_MS): -1 not read yet, 1 on, 0 off.
int32_t s_phase_ms = -1;
uint32_t s_pc_sample_skip = 0;
uint32_t s_pc_bucket_total = 0;
uint32_t s_pc_buckets[4096];
uint32_t s_pc24[4096];

// Opcode timing histogram (VORNAK_INTERP_OPCODE_HIST): -1 not read yet.
int32_t s_oh_on = -1;
uint32_t s_oh_sample = 0;
uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];

// What a dump has printed is cleared for the next one.
void clear_pc_samples() {
  std::fill(s_pc_buckets, s_pc_buckets + 4096, 0u);
  std::fill(s_pc24, s_pc24 + 4096, 0u);
  s_pc_bucket_total = 0;
}
void clear_opcode_hist() {
  std::fill(s_oh_count, s_oh_count + 256, 0u);
  std::fill(s_oh_tot, s_oh_tot + 256, 0u);
}

using interp816_count::s_diag_active;
void updateDiagActive() { s_diag_active = (s_phase_ms != 0 || s_oh_on != 0) ? 1 : 0; }

__attribute__((noinline, cold)) void samplePc(const Interp816 *cpu) {
  if (s_phase_ms < 0) {
    s_phase_ms = std::getenv("VORNAK_PHASE_MS") ? 1 : 0;
    updateDiagActive();
  }
  if (s_phase_ms == 0) return;
  if (++s_pc_sample_skip > 7) {
    s_pc_sample_skip = 0;
    s_pc_bucket_total++;
    uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
    uint32_t bucket = uint32_t(pc24 * 0x9E3779B1u) >> 20;
    s_pc_buckets[bucket]++;
    s_pc24[bucket] = pc24;
  }
}

__attribute__((noinline, cold)) void readHistSwitch() {
  const char *v = std::getenv("VORNAK_INTERP_OPCODE_HIST");
  s_oh_on = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  updateDiagActive();
}

__attribute__((noinline)) void executeTimed(Interp816 *cpu, uint8_t op) {
  if ((s_oh_sample++ & 63) != 0) {
    core::executeOutOfLine(cpu, op);
    return;
  }
  uint64_t t0 = vornak_host_now_ns();
  core::executeOutOfLine(cpu, op);
  uint64_t t1 = vornak_host_now_ns();
  uint64_t dt = t1 > t0 ? t1 - t0 : 0;
  s_oh_count[op]++;
  s_oh_tot[op] += uint32_t(std::min<uint64_t>(dt, 0xFFFFFFFFull));
}

}  // namespace

extern "C" {

uint32_t g_interp816_cur_pc = 0;

}  // extern "C"

namespace {

// Interrupt requests, WAI and STP, checked once all four bytes are known to
// be non-zero together. Returns the step's result, or -1 when an
// instruction is to run.
__attribute__((noinline)) int pendingState(Interp816 *cpu) {
  if (cpu->stopped) return 1;
  if (cpu->nmiWanted) {
    cpu->waiting = 0;
    cpu->nmiWanted = 0;
    cpu->cycles = 7;
    core::interrupt(cpu, true);
    return cpu->cycles;
  }
  if (cpu->irqWanted) {
    cpu->waiting = 0;
    if (!cpu->i) {
      cpu->irqWanted = 0;
      cpu->cycles = 7;
      core::interrupt(cpu, false);
      return cpu->cycles;
    }
    // I set: the request stays pending; a WAI ends and execution goes on.
  } else if (cpu->waiting) {
    return 1;
  }
  return -1;
}

using interp816_count::countInsn;

// One step function per opcode: each compiles only its opcode's body and
// saves only the registers that body needs. The run step jumps to it as a
// tail call.
typedef int (*StepFn)(Interp816 *, uint32_t);
template <int Op>
__attribute__((noinline)) int stepOp(Interp816 *cpu, uint32_t pc24) {
  core::opBody<Op>(cpu);
  return countInsn(pc24, cpu->cycles);
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeSteps(std::index_sequence<K...>) {
  return {{&stepOp<int(K)>...}};
}
constexpr std::array<StepFn, 256> kStepFns = makeSteps(std::make_index_sequence<256>{});

// The step with the diagnostics: used until both switches have been read,
// and for as long as either is on.
__attribute__((noinline)) int runOpcodeDiag(Interp816 *cpu) {
  cpu->cycles = 0;
  if (s_phase_ms != 0) samplePc(cpu);
  int r = pendingState(cpu);
  if (r >= 0) return r;
  uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  uint8_t op = cpu->read(cpu->mem, pc24);
  cpu->pc++;
  g_interp816_cur_pc = pc24;
  cpu->cycles = uint8_t(cyclesPerOpcode[op]);
  if (s_oh_on != 0) {
    if (s_oh_on < 0) readHistSwitch();
    if (s_oh_on > 0)
      executeTimed(cpu, op);
    else
      core::executeOutOfLine(cpu, op);
  } else {
    core::executeOutOfLine(cpu, op);
  }
  return countInsn(pc24, cpu->cycles);
}

}  // namespace

extern "C" {

int interp816_runOpcode(Interp816 *cpu) {
  if (__builtin_expect(s_diag_active, 0)) return runOpcodeDiag(cpu);
  cpu->cycles = 0;
  // irqWanted, nmiWanted, waiting and stopped are adjacent bytes: one test
  // covers the common case of none set.
  uint32_t pending;
  std::memcpy(&pending, &cpu->irqWanted, sizeof pending);
  if (__builtin_expect(pending != 0, 0)) {
    int r = pendingState(cpu);
    if (r >= 0) return r;
  }
  uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  uint8_t op = cpu->read(cpu->mem, pc24);
  cpu->pc++;
  g_interp816_cur_pc = pc24;
  cpu->cycles = uint8_t(cyclesPerOpcode[op]);
  return kStepFns[op](cpu, pc24);
}

uint64_t interp816_insns_total(void) {
  uint64_t n = 0;
  for (const auto &p : s_interp_page) n += p.insns;
  return n;
}
uint64_t interp816_cycles_total(void) {
  uint64_t n = 0;
  for (const auto &p : s_interp_page) n += p.cycles;
  return n;
}
uint64_t interp816_page_insns(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_page[index].insns; }
uint64_t interp816_page_cycles(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_page[index].cycles; }
uint32_t interp816_page_count(void) { return 65536; }

void interp816_perf_dump(void) {
  static uint16_t order[4096];
  for (int i = 0; i < 4096; i++) order[i] = uint16_t(i);
  std::stable_sort(order, order + 4096, [](uint16_t a, uint16_t b) { return s_pc_buckets[a] > s_pc_buckets[b]; });
  std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int k = 0; k < 16; k++) {
    uint32_t b = order[k];
    uint32_t cnt = s_pc_buckets[b];
    if (cnt == 0) break;
    std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[b], cnt,
                 s_pc_bucket_total ? double(cnt) * 100.0 / double(s_pc_bucket_total) : 0.0);
  }
  clear_pc_samples();
}

void interp816_opcode_hist_dump(void) {
  uint32_t samples = 0;
  uint64_t total = 0;
  for (int i = 0; i < 256; i++) {
    samples += s_oh_count[i];
    total += s_oh_tot[i];
  }
  uint8_t order[256];
  for (int i = 0; i < 256; i++) order[i] = uint8_t(i);
  std::stable_sort(order, order + 256, [](uint8_t a, uint8_t b) { return s_oh_tot[a] > s_oh_tot[b]; });
  std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", int32_t(samples), (unsigned long long)total);
  for (int k = 0; k < 24; k++) {
    uint8_t op = order[k];
    uint32_t cnt = s_oh_count[op];
    if (cnt == 0) break;
    std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, cnt, s_oh_tot[op],
                 (unsigned long long)(s_oh_tot[op] / cnt), total ? double(s_oh_tot[op]) * 100.0 / double(total) : 0.0);
  }
  clear_opcode_hist();
}

void interp816_reset_diag_switches(void) {
  s_phase_ms = -1;
  s_oh_on = -1;
  s_diag_active = 1;  // the next step reads both switches again
  s_pc_sample_skip = 0;
  s_oh_sample = 0;
  clear_pc_samples();
  clear_opcode_hist();
}

}  // extern "C"
