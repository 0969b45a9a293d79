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

// ---- bus: the bridge's accesses, as its callbacks make them -------------

VK_INLINE CpuState *bus_cpu(I *c) { return static_cast<CpuState *>(c->mem); }

// The step's short paths: inside a run's timed instruction, time packed
// into the instance's step_bus_time.
VK_INLINE uint8_t rd(I *c, uint32_t a) { return bridge::bus_read_t<true>(bus_cpu(c), c, a); }
VK_INLINE void wr(I *c, uint32_t a, uint8_t v) { bridge::bus_write_t<true>(bus_cpu(c), c, a, v); }

// The word functions serve only register pairs of banks $00-$3F/$80-$BF
// below $6000; every other operand is two byte accesses, so those skip the
// call.
VK_INLINE bool word_may_serve(uint32_t lo, uint32_t hi) {
  lo &= 0xFFFFFF;
  const uint16_t a = uint16_t(lo);
  return ((hi & 0xFFFFFF) == lo + 1) && a >= 0x2000 && a <= 0x5FFE && !(lo & 0x400000);
}

VK_INLINE uint16_t rdw(I *c, uint32_t lo, uint32_t hi) {
  if (word_may_serve(lo, hi)) {
    uint16_t v;
    // (The word function folds the notes handed over, served or not.)
    bridge::spill_step_notes(c);
    const bool served = bridge_bus_read_word(bus_cpu(c), lo, hi, &v);
    c->step_bus_time = 0;
    if (served) return v;
  }
  uint8_t l = rd(c, lo);
  return uint16_t(l | (rd(c, hi) << 8));
}
VK_INLINE uint16_t rdw(I *c, Adr a) { return rdw(c, a.lo, a.hi); }

// Store: low byte first.
VK_INLINE void wrw(I *c, Adr a, uint16_t v) {
  if (word_may_serve(a.lo, a.hi)) {
    bridge::spill_step_notes(c);
    const bool served = bridge_bus_write_word(bus_cpu(c), a.lo, a.hi, v, 0);
    c->step_bus_time = 0;
    if (served) return;
  }
  wr(c, a.lo, uint8_t(v));
  wr(c, a.hi, uint8_t(v >> 8));
}
// Read-modify-write write-back: high byte first (the word function never
// serves it).
VK_INLINE void wrwRev(I *c, Adr a, uint16_t v) {
  wr(c, a.hi, uint8_t(v >> 8));
  wr(c, a.lo, uint8_t(v));
}

// Two program bytes: within one direct page (not an SA-1 ROM page, whose
// reads may go to the chip) they are two short-path reads from the same
// page, timed and noted as those would be; otherwise two byte reads.
VK_INLINE uint16_t fetchPair(I *c) {
  const uint32_t a = (uint32_t(c->pb) << 16) | c->pc;
  if ((a & 0xFFF) != 0xFFF) {
    const uint8_t *p = bridge::s_direct.read[a >> 12];
    const uint8_t flags = bridge::s_direct.flags[a >> 12];
    if (p && !(flags & bridge::kDirectSa1Rom)) {
      const uint8_t l = p[a & 0xFFF], h = p[(a & 0xFFF) + 1];
      bridge::time_step_direct_read(c, flags, a, l);
      bridge::time_step_direct_read(c, flags, a + 1, h);
      c->pc = uint16_t(c->pc + 2);
      return uint16_t(l | (h << 8));
    }
  }
  const uint8_t l = rd(c, a);
  c->pc++;
  const uint8_t h = rd(c, (uint32_t(c->pb) << 16) | c->pc);
  c->pc++;
  return uint16_t(l | (h << 8));
}
#define VK_FETCH_PAIR 1
#include "runtime/interp816_core.inc"
#undef VK_FETCH_PAIR

}  // namespace bridge_core

namespace {

using bridge::StepFn;

// The instance is reached only through `cpu` while a step runs (nothing the
// step calls knows the run core's instance): restrict lets the compiler keep
// the bus notes it holds in registers across the byte accesses.
template <int Op>
__attribute__((noinline)) int stepOp(Interp816 *__restrict cpu, uint32_t pc24) {
  cpu->cycles = uint8_t(cyclesPerOpcode[Op]);
  bridge_core::opBody<Op>(cpu);
  bridge::fold_step_notes(cpu, static_cast<CpuState *>(cpu->mem));
  return interp816_count::countInsn(pc24, cpu->cycles);
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeSteps(std::index_sequence<K...>) {
  return {{&stepOp<int(K)>...}};
}

}  // namespace

namespace bridge {
const std::array<StepFn, 256> kBridgeStepFns = makeSteps(std::make_index_sequence<256>{});
}  // namespace bridge

namespace {

// An opcode outside the direct pages (low work-RAM mirror, registers, other
// cartridges): the step's full read.
__attribute__((noinline)) int run_off_table(Interp816 *cpu, uint32_t pc24) {
  cpu->step_bus_time = 0;
  const uint8_t op = bridge::bus_read_t<true>(static_cast<CpuState *>(cpu->mem), cpu, pc24);
  return bridge::run_compiled_step(cpu, pc24, op);
}

}  // namespace

namespace bridge {

int bridge_run_opcode(Interp816 *cpu) {
  if (!compiled_step_serves(cpu)) return interp816_runOpcode(cpu);
  note_stores_unwatched();
  const uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  const uint8_t *page = s_direct.read[pc24 >> 12];
  if (__builtin_expect(page == nullptr || direct_sa1_behind(pc24 >> 12), 0)) {
    return run_off_table(cpu, pc24);
  }
  return bridge_run_fetched_opcode(cpu, pc24, page[pc24 & 0xFFF], s_direct.flags[pc24 >> 12]);
}

}  // namespace bridge
