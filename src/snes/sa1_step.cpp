// The SA-1's compiled step: the instruction set compiled over the SA-1's
// own bus, so that every byte access of an instruction is the inline page
// path instead of a call through the processor's callbacks. Does exactly
// what interp816_runOpcode does on the SA-1's processor (which has no word
// hooks: a word is two byte accesses); interrupt entries, halted states and
// the diagnostic switches go to that function.
#include <array>
#include <cstddef>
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

int run_opcode(Interp816 *cpu) {
  // irqWanted, nmiWanted, waiting and stopped are adjacent bytes.
  uint32_t pending;
  std::memcpy(&pending, &cpu->irqWanted, sizeof pending);
  if (__builtin_expect(interp816_count::s_diag_active || pending != 0, 0)) return interp816_runOpcode(cpu);
  return run_compiled(cpu);
}

bool g_loop_skips = true;

namespace {

// A byte of the SA-1's bus on a fast page: its host byte and page kind
// (null where the full decode would run).
struct FastByte {
  uint8_t *p;
  uint8_t kind;
};
inline FastByte fast_byte(const Sa1 *s, uint32_t adr) {
  const uint32_t page = (adr >> kSa1PageShift) & (kSa1Pages - 1);
  uint8_t *base = s->pages->read[page];
  if (!base) return {nullptr, 0};
  return {base + (adr & (kSa1PageSize - 1)), s->pages->kind[page]};
}

// Whether bus_write stores a byte of this fast page in place (I-RAM or
// BW-RAM: the page's read wait is its write wait too).
inline bool writes_in_place(const Sa1 *s, uint32_t adr, uint8_t kind) {
  switch (kind) {
    case kSa1PageIram:
      return (s->reg.iramWriteSa1 >> ((adr & 0x7FF) >> 8)) & 1;
    case kSa1PageBwram:
      return s->reg.bwramWriteMain || s->reg.bwramWriteSa1;
    default:
      return false;  // ROM: the write is dropped
  }
}

// Recognises the loop at PB:PC (on either instruction) and fills the memo;
// false (memo cleared) when there is none.
bool recognise_loop(Sa1 *s) {
  Interp816 *c = s->cpu;
  Sa1LoopMemo &m = s->loopMemo;
  m.key.modes = kNoLoopModes;
  const uint32_t bank = uint32_t(c->pb) << 16;
  const uint16_t pc = c->pc;
  const FastByte at = fast_byte(s, bank | pc);
  if (!at.p) return false;
  unsigned body;
  uint16_t head = pc;
  const uint8_t first = *at.p;
  if (first == 0xEE || first == 0xAD) {
    body = 3;
  } else if (first == 0xE6 || first == 0xA5) {
    body = 2;
  } else if ((first == 0x80 || first == 0xF0 || first == 0xD0) && pc < 0xFFFF) {
    const FastByte rel = fast_byte(s, bank | uint16_t(pc + 1));
    if (!rel.p) return false;
    body = uint8_t(-*rel.p) - 2u;  // FE: spin, FC: direct page, FB: absolute
    if (body != 0 && body != 2 && body != 3) return false;
    if (body == 0 && first != 0x80) return false;
    if (pc < body) return false;
    head = uint16_t(pc - body);
  } else {
    return false;
  }
  if (head > 0xFFFA) return false;  // the loop's bytes stay inside the bank
  const unsigned len = body + 2;
  FastByte code[5];
  for (unsigned i = 0; i < len; i++) {
    code[i] = fast_byte(s, bank | uint16_t(head + i));
    if (!code[i].p) return false;
  }
  const uint8_t opcode = *code[0].p;
  const uint8_t branch = *code[body].p;
  const bool load = opcode == 0xAD || opcode == 0xA5;
  if (body && opcode != (body == 3 ? (load ? 0xAD : 0xEE) : (load ? 0xA5 : 0xE6))) return false;
  if (load ? (branch != 0xF0 && branch != 0xD0) : branch != 0x80) return false;
  if (*code[body + 1].p != uint8_t(-int(len))) return false;

  // Extra cycles by the ROM wait w: I-RAM accesses add 0, BW-RAM ones 1
  // and ROM ones w (update_page_waits in sa1.cpp, the only writer of the
  // page waits).
  struct Extra {
    uint32_t fixed = 0, rom = 0;
    void add(uint8_t kind) {
      if (kind == kSa1PageBwram) fixed++;
      if (kind == kSa1PageRom) rom++;
    }
    uint32_t at(unsigned w) const { return fixed + rom * w; }
  } head_extra, bra_extra;
  uint32_t head_cycles = 0;
  FastByte counter[2] = {};
  const unsigned width = c->mf ? 1 : 2;
  if (body) {
    head_cycles = uint32_t(cyclesPerOpcode[opcode]) + (c->mf ? 0 : load ? 1 : 2);
    for (unsigned i = 0; i < body; i++) head_extra.add(code[i].kind);
    uint32_t adr[2];
    if (body == 3) {
      adr[0] = (uint32_t(c->db) << 16) | *code[1].p | (uint32_t(*code[2].p) << 8);
      adr[1] = (adr[0] + 1) & 0xFFFFFF;
    } else {
      // Direct page, as the step's addressing: a cycle more when D's low
      // byte is not 0; in emulation mode with it 0 the offset wraps in the
      // page, otherwise the address wraps in bank 0.
      const uint32_t d = *code[1].p;
      if (c->dp & 0xFF) head_cycles++;
      if (c->e && !(c->dp & 0xFF)) {
        adr[0] = c->dp | d;
        adr[1] = c->dp | ((d + 1) & 0xFF);
      } else {
        adr[0] = (c->dp + d) & 0xFFFF;
        adr[1] = (adr[0] + 1) & 0xFFFF;
      }
    }
    for (unsigned w = 0; w < width; w++) {
      counter[w] = fast_byte(s, adr[w]);
      if (!counter[w].p) return false;
      head_extra.add(counter[w].kind);  // the read
      if (load) continue;
      if (!writes_in_place(s, adr[w], counter[w].kind)) return false;
      head_extra.add(counter[w].kind);  // the write (I-RAM or BW-RAM)
      for (unsigned i = 0; i < len; i++)
        if (counter[w].p == code[i].p) return false;
    }
    if (!load && width == 2 && counter[0].p == counter[1].p) return false;
  }
  // In a row, with the word's eight bytes inside the page (a page is one
  // run of host bytes).
  bool in_row = ((bank | head) & (kSa1PageSize - 1)) <= kSa1PageSize - 8;
  m.codeWord = m.codeMask = 0;
  for (unsigned i = 0; i < len; i++) {
    m.code[i] = code[i].p;
    m.bytes[i] = *code[i].p;
    in_row = in_row && code[i].p == code[0].p + i;
    m.codeWord |= uint64_t(m.bytes[i]) << (8 * i);
    m.codeMask |= uint64_t(0xFF) << (8 * i);
  }
  m.codeInRow = in_row;
  m.counter[0] = counter[0].p;
  m.counter[1] = counter[1].p;
  m.head = head;
  m.braPc = uint16_t(head + body);
  m.body = uint8_t(body);
  m.width = uint8_t(width);
  m.headCycles = head_cycles;
  m.load = load;
  m.shape = loop_shape(body, load, width);
  m.branch = branch;
  m.braCycles = uint32_t(cyclesPerOpcode[branch]) + (branch == 0x80 ? 0 : 1);  // BEQ/BNE taken
  bra_extra.add(code[body].kind);
  bra_extra.add(code[body + 1].kind);
  for (unsigned w = 0; w < 2; w++) {
    m.headExtra[w] = head_extra.at(w);
    m.braExtra[w] = bra_extra.at(w);
    const uint32_t head_length = body ? 2 * (head_cycles + m.headExtra[w]) : 0;
    const uint32_t bra_length = 2 * (m.braCycles + m.braExtra[w]);
    m.passLength[w] = head_length + bra_length;
    m.firstLength[0][w] = body ? head_length : bra_length;
    m.firstLength[1][w] = bra_length;
  }
  m.headPage = &interp816_count::s_interp_page[(bank | head) >> 8];
  m.braPage = &interp816_count::s_interp_page[(bank | uint16_t(head + body)) >> 8];
  m.samePage = m.headPage == m.braPage;
  m.key = loop_key(s);
  return true;
}

}  // namespace

// A counting loop (INC abs or INC dp, then BRA back to it), a wait (LDA
// abs or LDA dp, then BEQ or BNE back to it, taken) or a spin (BRA to
// itself) at PB:PC, on either of its instructions, run to `target` in
// closed form.
//
// Every iteration has the same effect shape: the counter goes up by one
// (a wait loads the same value again), N/Z follow the new value, and the
// accesses (code bytes, counter bytes) and their waits are the same each
// time, because nothing the loop does changes a register, the page map,
// the code bytes (a counter may not share a host byte with them) or the
// main CPU's bus address. So the steps the catch-up would run (every step
// that starts before `target`: first-instruction steps at one set of start
// times, branch steps at the other) leave the counter + the INC count (A =
// the loaded value), N/Z of the final value, the clock and the timer the
// sum of the steps' master cycles further, and everything else (PC, the
// last step's cycles and waits, open bus, the page counters) as the last
// step leaves it. Only when the timer's owed counts stay below its next
// compare hit (no pending flag raised on the way): nothing else can raise
// an SA-1 interrupt during a catch-up, as the main CPU's requests arrive
// through its own accesses and DMA and character conversion run inside
// the instructions that start them. The caller has checked that the steps
// are plain (no observer, no capture); the diagnostics and a pending
// request are checked here.
bool run_loop_to(Sa1 *s, uint64_t target) {
  Interp816 *c = s->cpu;
  if (interp816_count::s_diag_active || c->nmiWanted || sa1_irq_line(s)) return false;
  // The memo holds while the state it was worked out under holds, PC is on
  // one of its two instructions and its code bytes are unchanged.
  if (!(on_known_loop(s) && loop_memo_holds(s)) && !recognise_loop(s)) return false;
  const uint64_t elapsed = run_known_loop(s, target, true);
  if (!elapsed) return false;
  timer_charge(s, elapsed);
  return true;
}

bool run_plain_steps(Sa1 *s, uint64_t target) {
  Interp816 *c = s->cpu;
  // A catch-up inside a short loop is done in one go.
  if (g_loop_skips && s->masterClock < target && !(c->waiting | c->stopped) && run_loop_to(s, target)) return true;
  while (s->masterClock < target && !(c->waiting | c->stopped)) {
    // (Neither waiting nor stopped: the request just worked out is all
    // run_opcode would test besides the diagnostics.)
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
  return false;
}

}  // namespace sa1
