// The SA-1's compiled step: the instruction set compiled over the SA-1's
// own bus, so that every byte access of an instruction is the inline page
// path instead of a call through the processor's callbacks. Does exactly
// what interp816_runOpcode does on the SA-1's processor (which has no word
// hooks: a word is two byte accesses); interrupt entries, halted states and
// the diagnostic switches go to that function.
#include <array>
#include <cstring>
#include <utility>

#include "runtime/interp816.h"
#include "runtime/interp816_count.h"
#include "snes/sa1.h"
#include "snes/sa1_internal.h"

namespace sa1_core {

#define VK_INLINE inline __attribute__((always_inline))

using I = Interp816;

struct Adr {
  uint32_t lo, hi;
};

VK_INLINE Sa1 *bus_chip(I *c) { return static_cast<Sa1 *>(c->mem); }

VK_INLINE uint8_t rd(I *c, uint32_t a) { return sa1::bus_read(bus_chip(c), a); }
VK_INLINE void wr(I *c, uint32_t a, uint8_t v) { sa1::bus_write(bus_chip(c), a, v); }

VK_INLINE uint16_t rdw(I *c, uint32_t lo, uint32_t hi) {
  uint8_t l = rd(c, lo);
  return uint16_t(l | (rd(c, hi) << 8));
}
VK_INLINE uint16_t rdw(I *c, Adr a) { return rdw(c, a.lo, a.hi); }

// Store: low byte first.
VK_INLINE void wrw(I *c, Adr a, uint16_t v) {
  wr(c, a.lo, uint8_t(v));
  wr(c, a.hi, uint8_t(v >> 8));
}
// Read-modify-write write-back: high byte first.
VK_INLINE void wrwRev(I *c, Adr a, uint16_t v) {
  wr(c, a.hi, uint8_t(v >> 8));
  wr(c, a.lo, uint8_t(v));
}

#include "runtime/interp816_core.inc"

}  // namespace sa1_core

namespace {

typedef int (*StepFn)(Interp816 *, uint32_t);

// The SA-1's register effects may reach its processor record (the NMI
// request of $220A), so the record is not restrict here.
template <int Op>
__attribute__((noinline)) int stepOp(Interp816 *cpu, uint32_t pc24) {
  cpu->cycles = uint8_t(cyclesPerOpcode[Op]);
  sa1_core::opBody<Op>(cpu);
  return interp816_count::countInsn(pc24, cpu->cycles);
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeSteps(std::index_sequence<K...>) {
  return {{&stepOp<int(K)>...}};
}
constexpr std::array<StepFn, 256> kStepFns = makeSteps(std::make_index_sequence<256>{});

}  // namespace

namespace sa1 {

// The compiled step of an instruction (no interrupt entry, no halted state,
// no diagnostics).
inline __attribute__((always_inline)) int run_compiled(Interp816 *cpu) {
  cpu->cycles = 0;
  const uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  const uint8_t op = sa1::bus_read(static_cast<Sa1 *>(cpu->mem), pc24);
  cpu->pc++;
  g_interp816_cur_pc = pc24;
  return kStepFns[op](cpu, pc24);
}

inline __attribute__((always_inline)) int run_opcode_inline(Interp816 *cpu) {
  // irqWanted, nmiWanted, waiting and stopped are adjacent bytes.
  uint32_t pending;
  std::memcpy(&pending, &cpu->irqWanted, sizeof pending);
  if (__builtin_expect(interp816_count::s_diag_active || pending != 0, 0)) return interp816_runOpcode(cpu);
  return run_compiled(cpu);
}

int run_opcode(Interp816 *cpu) { return run_opcode_inline(cpu); }

void run_plain_steps(Sa1 *s, uint64_t target) {
  Interp816 *c = s->cpu;
  while (s->masterClock < target && !(c->waiting | c->stopped)) {
    // (Neither waiting nor stopped: the request just worked out is all
    // run_opcode_inline would test besides the diagnostics.)
    bool request;
    if (c->nmiWanted) {
      s->irqSource = 1;
      request = true;
    } else {
      request = sa1_irq_line(s);
      c->irqWanted = request;
      s->irqSource = request ? 2 : 0;
    }
    s->extraCycles = 0;
    int cycles = __builtin_expect(request || interp816_count::s_diag_active, 0) ? interp816_runOpcode(c)
                                                                                : run_compiled(c);
    if (cycles < 1) cycles = 1;
    const uint64_t d = 2 * ((uint64_t)cycles + s->extraCycles);
    s->masterClock += d;
    timer_charge(s, d);
    s->instructions++;
    s->irqSource = 0;
  }
}

}  // namespace sa1
