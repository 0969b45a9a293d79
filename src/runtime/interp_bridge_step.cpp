// The bridge's own interpreter step: the instruction set compiled over the
// bridge's bus, so that every byte access of an interpreted instruction is
// the inline direct-page path instead of a call through the callbacks. Does
// exactly what interp816_runOpcode does on an instance built by
// build_interp; interrupt entries, halted states and the diagnostic
// switches go to that function.
#include <array>
#include <cstring>
#include <utility>

#include "runtime/interp816.h"
#include "runtime/interp816_count.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_bridge_bus.h"
#include "runtime/interp_bridge_internal.h"

namespace bridge_core {

#define VK_INLINE inline __attribute__((always_inline))

using I = Interp816;

struct Adr {
  uint32_t lo, hi;
};

// What one compiled instruction works with: the instance (reached only
// through `it` while the step runs: nothing the step calls knows the run
// core's instance), its bus notes and cycle count as locals the compiler
// keeps in registers, and the opcode's code page, read once per step so
// that the operand bytes fetch8 and fetch16 take (addresses, branch
// offsets, REP/SEP masks) are one load each. Immediates are not among them:
// adrImm hands their addresses to the data reads, which take rd's path.
struct Step {
  I *__restrict it;
  uint32_t pc24;             // the opcode's address
  bridge::StepNotes notes;
  uint16_t pc;
  uint8_t cycles;
  // The opcode's direct page when its fetched operand bytes may be read
  // straight from it, and the 16-bit address of its first byte in code_lo,
  // or for an SA-1 ROM page in sa1_code_lo (each byte read there is also
  // the chip's open-bus value); kNoCode where there is none. The page holds
  // until the instruction's last fetch: PB stays as it is, and what changes
  // the table, the chip's clock or FastROM runs only out of line, after
  // every fetch.
  const uint8_t *code;
  uint32_t code_lo, sa1_code_lo;
  uint32_t code_time;  // one read of the page, packed as the notes' time
  // Every program byte of the instruction lies in the plain code page (set
  // where the step opens, never changed: the fetches then test nothing).
  bool in_page;
  I *operator->() const { return it; }
};
using C = Step &;
constexpr uint32_t kNoCode = 0x10000;  // no 16-bit PC is at or above it

VK_INLINE uint8_t &cycles(Step &s) { return s.cycles; }
VK_INLINE uint16_t &pcReg(Step &s) { return s.pc; }

// ---- bus: the bridge's accesses, as its callbacks make them -------------

// (Read from the instance where used: only the paths off the short ones and
// the step's end need it.)
VK_INLINE CpuState *bus_cpu(const Step &s) { return static_cast<CpuState *>(s->mem); }

// The step's short paths: inside a run's timed instruction, time packed
// into the step's notes.
VK_INLINE uint8_t rd(Step &s, uint32_t a) { return bridge::bus_read_t<true>(bus_cpu(s), &s.notes, a); }
VK_INLINE void wr(Step &s, uint32_t a, uint8_t v) { bridge::bus_write_t<true>(bus_cpu(s), &s.notes, a, v); }

// The word functions serve only register pairs of banks $00-$3F/$80-$BF
// below $6000; every other operand is two byte accesses, so those skip the
// call.
VK_INLINE bool word_may_serve(uint32_t lo, uint32_t hi) {
  lo &= 0xFFFFFF;
  const uint16_t a = uint16_t(lo);
  return ((hi & 0xFFFFFF) == lo + 1) && a >= 0x2000 && a <= 0x5FFE && !(lo & 0x400000);
}

VK_INLINE uint16_t rdw(Step &s, uint32_t lo, uint32_t hi) {
  if (word_may_serve(lo, hi)) {
    uint16_t v;
    // (The word function folds the notes handed over, served or not.)
    bridge::spill_step_notes(&s.notes);
    const bool served = bridge_bus_read_word(bus_cpu(s), lo, hi, &v);
    bridge::resume_step_notes(&s.notes, bus_cpu(s));
    if (served) return v;
  }
  uint8_t l = rd(s, lo);
  return uint16_t(l | (rd(s, hi) << 8));
}
VK_INLINE uint16_t rdw(Step &s, Adr a) { return rdw(s, a.lo, a.hi); }

// Store: low byte first.
VK_INLINE void wrw(Step &s, Adr a, uint16_t v) {
  if (word_may_serve(a.lo, a.hi)) {
    bridge::spill_step_notes(&s.notes);
    const bool served = bridge_bus_write_word(bus_cpu(s), a.lo, a.hi, v, 0);
    bridge::resume_step_notes(&s.notes, bus_cpu(s));
    if (served) return;
  }
  wr(s, a.lo, uint8_t(v));
  wr(s, a.hi, uint8_t(v >> 8));
}
// Read-modify-write write-back: high byte first (the word function never
// serves it).
VK_INLINE void wrwRev(Step &s, Adr a, uint16_t v) {
  wr(s, a.hi, uint8_t(v >> 8));
  wr(s, a.lo, uint8_t(v));
}

// The offset of program byte `pc` in the plain code page (below 0x1000 when
// it lies there).
VK_INLINE uint32_t codeOffset(const Step &s, uint32_t pc) { return s.in_page ? pc & 0xFFF : pc - s.code_lo; }

// `count` program bytes read from the code page, the last of them `last`
// at 16-bit address `pc`: timed and noted as short-path reads of the page.
VK_INLINE void noteCodeReads(Step &s, uint32_t count, uint32_t pc, uint8_t last) {
  s.notes.time += count * s.code_time;
  s.notes.addr = (s.pc24 & 0xFF0000) | pc;
  s.notes.value = last;
}

// Program bytes: inside the opcode's code page a short-path read from it,
// timed and noted as that would be; otherwise the step's byte read.
VK_INLINE uint8_t fetch8(Step &s) {
  const uint32_t pc = s.pc;
  uint8_t v;
  if (const uint32_t off = codeOffset(s, pc); s.in_page || off < 0x1000) {
    v = s.code[off];
    noteCodeReads(s, 1, pc, v);
  } else if (const uint32_t sa1_off = pc - s.sa1_code_lo; sa1_off < 0x1000) {
    v = s.code[sa1_off];
    noteCodeReads(s, 1, pc, v);
    sa1_note_main_bus(bridge::s_direct.sa1, v);
  } else {
    v = rd(s, (uint32_t(s->pb) << 16) | pc);
  }
  s.pc = uint16_t(pc + 1);
  return v;
}
VK_INLINE uint16_t fetch16(Step &s) {
  const uint32_t pc = s.pc;
  if (const uint32_t off = codeOffset(s, pc); s.in_page || off < 0xFFF) {
    const uint8_t l = s.code[off], h = s.code[off + 1];
    noteCodeReads(s, 2, pc + 1, h);
    s.pc = uint16_t(pc + 2);
    return uint16_t(l | (h << 8));
  }
  const uint8_t l = fetch8(s);
  return uint16_t(l | (fetch8(s) << 8));
}
#define VK_STEP_CONTEXT 1
#define VK_OWN_FETCH 1
#include "runtime/interp816_core.inc"
#undef VK_OWN_FETCH
#undef VK_STEP_CONTEXT

// The step opened for the opcode `op` at `pc24`, as `flags` say (see
// kStepFetchTimed):
// PC past the opcode, the current pc noted, the base cycles, the code page
// and, for an opcode read from a direct page, its fetch timed and noted.
VK_INLINE Step open_step(I *__restrict cpu, uint32_t pc24, uint8_t flags, uint8_t op) {
  g_interp816_cur_pc = pc24;
  Step s{cpu,    pc24,    {0, 0, 0}, uint16_t(pc24 + 1), interp816_count::kOpcodeBaseCycles[op],
         nullptr, kNoCode, kNoCode,   0, false};
  s.code_time = bridge::step_direct_read_time(flags);
  if (__builtin_expect(flags & (bridge::kStepFetchTimed | bridge::kDirectSa1Rom), 0)) {
    if (flags & bridge::kStepFetchTimed) {
      bridge::resume_step_notes(&s.notes, bus_cpu(s));
      return s;
    }
    // An SA-1 ROM page: the chip takes the opcode as its open-bus value.
    // (Entered from a direct page, it stands at the bus time: the page
    // serves the step.)
    sa1_note_main_bus(bridge::s_direct.sa1, op);
    s.sa1_code_lo = pc24 & 0xF000;
  } else {
    s.code_lo = pc24 & 0xF000;
  }
  s.notes = {s.code_time, pc24, op};
  s.code = bridge::s_direct.read[pc24 >> 12];
  return s;
}

// Whether the step entered at `pc24` with `flags` reads every program byte from the
// opcode's plain code page: an opcode read from a direct page other than an
// SA-1 ROM page, at most 3 operand bytes before the page's end (no
// instruction has more).
VK_INLINE bool fetches_in_page(uint32_t pc24, uint32_t flags) {
  return (flags & (bridge::kStepFetchTimed | bridge::kDirectSa1Rom)) == 0 && (pc24 & 0xFFF) <= 0xFFC;
}

// open_step for a step where fetches_in_page holds.
VK_INLINE Step open_step_in_page(I *__restrict cpu, uint32_t pc24, uint8_t flags, uint8_t op) {
  g_interp816_cur_pc = pc24;
  const uint32_t code_time = bridge::step_direct_read_time(flags);
  return Step{cpu,
              pc24,
              {code_time, pc24, op},
              uint16_t(pc24 + 1),
              interp816_count::kOpcodeBaseCycles[op],
              bridge::s_direct.read[pc24 >> 12],
              pc24 & 0xF000,
              kNoCode,
              code_time,
              true};
}

// The step closed: its PC and cycles in the instance, its last access on
// the bus, the instruction counted, and its time handed back (every cycle
// without an access of its own counted as 6 master cycles).
VK_INLINE bridge::StepResult close_step(Step &s) {
  s.it->pc = s.pc;
  s.it->cycles = s.cycles;
  *bridge::s_direct.last_bus_address = s.notes.addr;
  bus_cpu(s)->open_bus = s.notes.value;
  const uint32_t c = interp816_count::countInsn(s.pc24, s.cycles);
  const uint32_t accesses = s.notes.time & 0xFF;
  const uint64_t master = s.notes.time >> 8;
  return {uint64_t(s.notes.time) << 32 | c, c > accesses ? master + 6ull * (c - accesses) : master};
}

}  // namespace bridge_core

namespace {

using bridge::StepFn;

// A step whose program bytes may lie outside the opcode's plain code page:
// every fetch tests where it reads.
template <int Op>
__attribute__((noinline)) bridge::StepResult stepAnyPage(Interp816 *__restrict cpu, uint32_t pc24,
                                                         uint32_t flags) {
  bridge_core::Step s = bridge_core::open_step(cpu, pc24, uint8_t(flags), uint8_t(Op));
  bridge_core::opBody<Op>(s);
  return bridge_core::close_step(s);
}

// One opcode's step. Nearly every instruction reads its program bytes from
// the opcode's page: that body tests nothing per fetch, and those of the
// opcodes without other accesses call nothing.
template <int Op>
__attribute__((noinline)) bridge::StepResult stepOp(Interp816 *__restrict cpu, uint32_t pc24, uint32_t flags) {
  if (__builtin_expect(!bridge_core::fetches_in_page(pc24, flags), 0)) return stepAnyPage<Op>(cpu, pc24, flags);
  bridge_core::Step s = bridge_core::open_step_in_page(cpu, pc24, uint8_t(flags), uint8_t(Op));
  bridge_core::opBody<Op>(s);
  return bridge_core::close_step(s);
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeSteps(std::index_sequence<K...>) {
  return {{&stepOp<int(K)>...}};
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeAnyPageSteps(std::index_sequence<K...>) {
  return {{&stepAnyPage<int(K)>...}};
}
constexpr std::array<StepFn, 256> kAnyPageSteps = makeAnyPageSteps(std::make_index_sequence<256>{});

}  // namespace

namespace bridge {
const std::array<StepFn, 256> kBridgeStepFns = makeSteps(std::make_index_sequence<256>{});
}  // namespace bridge

namespace {

// An opcode outside the direct pages (low work-RAM mirror, registers, other
// cartridges): the step's full read, its notes folded at once (as the
// step's next rest or its end would fold them), then the compiled step
// that tests each fetch.
__attribute__((noinline)) bridge::StepResult run_off_table(Interp816 *cpu, uint32_t pc24) {
  CpuState *const bus = static_cast<CpuState *>(cpu->mem);
  bridge::StepNotes notes{0, 0, 0};
  const uint8_t op = bridge::bus_read_t<true>(bus, &notes, pc24);
  bridge::fold_step_notes(&notes, bus);
  return kAnyPageSteps[op](cpu, pc24, bridge::kStepFetchTimed);
}

}  // namespace

namespace bridge {

int bridge_run_opcode(Interp816 *cpu) {
  if (!compiled_step_serves(cpu)) return interp816_runOpcode(cpu);
  note_stores_unwatched();
  const uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  const uint8_t *page = s_direct.read[pc24 >> 12];
  const StepResult r = __builtin_expect(page == nullptr || direct_sa1_behind(pc24 >> 12), 0)
                           ? run_off_table(cpu, pc24)
                           : bridge_run_fetched_opcode(cpu, pc24, page[pc24 & 0xFFF], s_direct.flags[pc24 >> 12]);
  fold_step_time(r);
  return int(r.cycles());
}

}  // namespace bridge
