// Steps shared by the SA-1's files: the chip (buses, registers, timer,
// catch-up, snapshot), its units (DMA, character conversion, arithmetic,
// bit reader) and its compiled step. Nothing here is part of the chip's
// public face.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/interp816.h"
#include "runtime/interp816_count.h"
#include "snes/sa1.h"

namespace sa1 {

// The page map (Sa1PageMap, sa1.h): for every 2 KiB page of the SA-1's bus
// whose bytes are plain memory laid out contiguously on the host, a pointer
// to the page's first byte and its kind (which fixes the extra cycles of an
// access: Sa1::pageWait). Pages with side effects or a mapping that is not
// contiguous (registers, open bus, the bitmap views, the vector bytes of
// banks $00/$80, memory sizes that wrap inside a page) are null and take
// the full decode.
constexpr uint32_t kSa1PageSize = 1u << kSa1PageShift;

}  // namespace sa1

namespace sa1 {

// The full decode of an SA-1 read or write (every page that is not fast).
__attribute__((noinline)) uint8_t bus_read_decode(Sa1 *s, uint32_t adr);
__attribute__((noinline)) void bus_write_decode(Sa1 *s, uint32_t adr, uint8_t v);

// An SA-1 I-RAM write under the page enables.
inline void iram_write(Sa1 *s, uint8_t enables, uint16_t offset, uint8_t v) {
  const uint16_t i = offset & 0x7FF;
  if ((enables >> (i >> 8)) & 1) s->iram[i] = v;
}

// The SA-1's bus: a fast page is read or written in place with its kind's
// extra cycles, everything else takes the full decode.
inline __attribute__((always_inline)) uint8_t bus_read(Sa1 *s, uint32_t adr) {
  const uint32_t page = (adr >> kSa1PageShift) & (kSa1Pages - 1);
  const Sa1PageMap *m = s->pages;  // always there (sa1_create)
  if (__builtin_expect(m->read[page] != nullptr, 1)) {
    s->extraCycles += s->pageWait[m->kind[page]];
    const uint8_t v = m->read[page][adr & (kSa1PageSize - 1)];
    s->openBus = v;
    return v;
  }
  return bus_read_decode(s, adr);
}

inline __attribute__((always_inline)) void bus_write(Sa1 *s, uint32_t adr, uint8_t v) {
  const uint32_t page = (adr >> kSa1PageShift) & (kSa1Pages - 1);
  const Sa1PageMap *m = s->pages;  // always there (sa1_create)
  if (__builtin_expect(m->read[page] != nullptr, 1)) {
    switch (m->kind[page]) {
      case kSa1PageIram:
        s->openBus = v;
        iram_write(s, s->reg.iramWriteSa1, (uint16_t)adr, v);
        return;
      case kSa1PageRom:
        s->openBus = v;
        s->extraCycles += s->pageWait[kSa1PageRom];  // ROM is not written
        return;
      default:
        // BW-RAM: in place while a write enable lifts the protection.
        if (s->reg.bwramWriteMain || s->reg.bwramWriteSa1) {
          s->openBus = v;
          s->extraCycles++;
          m->read[page][adr & (kSa1PageSize - 1)] = v;
          return;
        }
        break;
    }
  }
  bus_write_decode(s, adr, v);
}

// The SA-1's own IRQ line: timer, DMA end, request from the main CPU. The
// three enables ($220A bits 7, 6, 5) and their pending flags lie in the
// same order in the register block, each a 0/1 byte: one AND of the two
// triples answers.
static_assert(offsetof(Sa1Registers, sa1TimerIrqEnable) == offsetof(Sa1Registers, sa1IrqFromMainEnable) + 1 &&
                  offsetof(Sa1Registers, sa1DmaIrqEnable) == offsetof(Sa1Registers, sa1IrqFromMainEnable) + 2 &&
                  offsetof(Sa1Registers, pendingTimerIrq) == offsetof(Sa1Registers, pendingSa1Irq) + 1 &&
                  offsetof(Sa1Registers, pendingDmaIrq) == offsetof(Sa1Registers, pendingSa1Irq) + 2,
              "enables and pending flags in the same order");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first three bytes are the low three");
inline bool sa1_irq_line(const Sa1 *s) {
  uint32_t enables, pending;
  memcpy(&enables, &s->reg.sa1IrqFromMainEnable, sizeof enables);
  memcpy(&pending, &s->reg.pendingSa1Irq, sizeof pending);
  return (enables & pending & 0x00FFFFFFu) != 0;  // little-endian: the first three bytes
}

// Timer: the owed counts brought up to date and the next compare hit
// worked out again (sa1.cpp).
__attribute__((noinline)) void timer_settle(Sa1 *s);
// `counts` master cycles owed to the timer; counted when they reach the
// next compare hit, so the pending flag is raised at the same step as
// counting every step would raise it.
inline void timer_charge(Sa1 *s, uint64_t counts) {
  s->timerOwed += counts;
  if (__builtin_expect(s->timerOwed >= s->timerHit, 0)) timer_settle(s);
}

// ------------------------------------------------------- loop skipping
//
// A short loop at PB:PC (see run_loop_to) is recognised once into
// Sa1::loopMemo (sa1_step.cpp); while the memo holds, a catch-up inside it
// is a few sums. The general catch-up and the catch-up's own fast path
// (sa1.cpp) share the two checks and the sums below.

// What the loop's shape and timing depend on besides its bytes, as words
// read in place: D, PB, DB; the page map's epoch; M, E, the NMI request and
// the waiting and stopped states (the bytes of the IRQ line, the BRK
// switch and the cycles masked out); and the eight register bytes from
// the main CPU's BW-RAM block to the SA-1's I-RAM write enables (only the
// write enables matter, the rest only makes the memo worked out again).
static_assert(offsetof(Interp816, pb) == offsetof(Interp816, dp) + 2 &&
                  offsetof(Interp816, db) == offsetof(Interp816, dp) + 3,
              "D, PB and DB lie side by side");
static_assert(offsetof(Interp816, e) == offsetof(Interp816, mf) + 1 &&
                  offsetof(Interp816, irqWanted) == offsetof(Interp816, mf) + 2 &&
                  offsetof(Interp816, nmiWanted) == offsetof(Interp816, mf) + 3 &&
                  offsetof(Interp816, waiting) == offsetof(Interp816, mf) + 4 &&
                  offsetof(Interp816, stopped) == offsetof(Interp816, mf) + 5 &&
                  offsetof(Interp816, mf) + 8 <= sizeof(Interp816),
              "M, E, then the IRQ and NMI requests, waiting and stopped");
static_assert(offsetof(Sa1Registers, bwramWriteMain) == offsetof(Sa1Registers, mainBwramBlock) + 3 &&
                  offsetof(Sa1Registers, bwramWriteSa1) == offsetof(Sa1Registers, mainBwramBlock) + 4 &&
                  offsetof(Sa1Registers, iramWriteSa1) == offsetof(Sa1Registers, mainBwramBlock) + 7,
              "the write enables lie within the eight bytes from the main CPU's BW-RAM block");
constexpr uint64_t kLoopModesMask = 0x0000FFFFFF00FFFFull;  // M, E, NMI request, waiting, stopped
constexpr uint64_t kNoLoopModes = ~0ull;  // the memo's modes for no loop: no masked state reads so
inline Sa1LoopMemo::Key loop_key(const Sa1 *s) {
  const Interp816 *c = s->cpu;
  Sa1LoopMemo::Key k;
  memcpy(&k.dpBanks, &c->dp, sizeof k.dpBanks);
  k.pagesEpoch = s->pagesEpoch;
  memcpy(&k.modes, &c->mf, sizeof k.modes);
  k.modes &= kLoopModesMask;
  memcpy(&k.writes, &s->reg.mainBwramBlock, sizeof k.writes);
  return k;
}
inline bool same_key(const Sa1LoopMemo::Key &a, const Sa1LoopMemo::Key &b) {
  return ((a.dpBanks ^ b.dpBanks) | (a.pagesEpoch ^ b.pagesEpoch) | (a.modes ^ b.modes) | (a.writes ^ b.writes)) == 0;
}

// Whether PC is on one of the memo's two instructions.
inline bool on_known_loop(const Sa1 *s) {
  const uint16_t pc = s->cpu->pc;
  const Sa1LoopMemo &m = s->loopMemo;
  return pc == m.head || pc == m.braPc;
}

// Whether the memo still describes the loop: the state it was worked out
// under holds and its code bytes are unchanged (in a row on one page they
// are compared as one masked word).
inline bool loop_memo_holds(const Sa1 *s) {
  const Sa1LoopMemo &m = s->loopMemo;
  if (!same_key(m.key, loop_key(s))) return false;
  if (__builtin_expect(m.codeInRow, 1)) {
    uint64_t v;
    memcpy(&v, m.code[0], sizeof v);
    return ((v ^ m.codeWord) & m.codeMask) == 0;
  }
  for (unsigned i = 0; i < m.body + 2u; i++)
    if (*m.code[i] != m.bytes[i]) return false;
  return true;
}

// The catch-up to `target` inside the loop the memo holds for, as the
// steps would run it (the reasoning is at run_loop_to), but for the timer:
// the master cycles run, for the caller to charge; 0, with nothing
// changed, where a wait would not go round or the timer would raise its
// flag on the way. Sets g_interp816_cur_pc as the last step would when
// `set_cur_pc`.
template <unsigned kBody, bool kLoad, unsigned kWidth>
inline __attribute__((always_inline)) uint64_t run_loop_shape(Sa1 *s, uint64_t target, bool set_cur_pc) {
  Interp816 *c = s->cpu;
  const Sa1LoopMemo &m = s->loopMemo;
  constexpr unsigned body = kBody;
  const bool on_bra = body && c->pc != m.head;
  // A wait goes round only while its branch is taken: on the branch by the
  // Z flag the last load left, and after every load by the value, which
  // nothing changes during a catch-up (the SA-1 only reads it).
  uint16_t loaded = 0;
  if constexpr (kLoad) {
    loaded = kWidth == 1 ? *m.counter[0] : uint16_t(*m.counter[0] | (*m.counter[1] << 8));
    const bool beq = m.branch == 0xF0;
    if ((loaded == 0) != beq || (on_bra && (c->z != 0) != beq)) return 0;
  }

  // The steps that start before the target: from the step PC is on, one
  // kind of step starts every pass (its length: `pass`) from 0, the other
  // (if there is one) every pass from the first step's length. With
  // span - 1 = q * pass + r, the first kind starts q + 1 times and the
  // second q times, once more when r reaches past the first step.
  const unsigned w = s->pageWait[kSa1PageRom];
  const uint32_t pass = m.passLength[w];
  const uint32_t first = m.firstLength[on_bra][w];
  const uint64_t x = target - s->masterClock - 1;  // the span is > 0: the caller's loop test
  uint64_t q, r;
  if (__builtin_expect(x <= UINT32_MAX, 1)) {  // the same quotient in 32 bits
    q = uint32_t(x) / pass;
    r = uint32_t(x) % pass;
  } else {
    q = x / pass;
    r = x % pass;
  }
  const bool second_too = r >= first;  // never for a spin (first == pass)
  const uint64_t elapsed = q * pass + (second_too ? pass : first);
  uint64_t n_head = on_bra ? q + second_too : q + 1;
  const uint64_t n_bra = on_bra || !body ? q + 1 : q + second_too;
  if (!body) n_head = 0;
  const bool last_is_head = body && on_bra == second_too;
  if (s->timerOwed + elapsed >= s->timerHit) return 0;

  uint8_t last_bus = 0;
  if (n_head && kLoad) {
    if (kWidth == 1) {
      c->a = uint16_t((c->a & 0xFF00) | loaded);
      last_bus = uint8_t(loaded);
      c->z = loaded == 0;
      c->n = uint8_t(loaded >> 7);
    } else {
      c->a = loaded;
      last_bus = uint8_t(loaded >> 8);  // the high byte is read last
      c->z = loaded == 0;
      c->n = uint8_t(loaded >> 15);
    }
  } else if (n_head) {
    if (kWidth == 1) {
      const uint8_t v = uint8_t(*m.counter[0] + n_head);
      *m.counter[0] = v;
      last_bus = v;
      c->z = v == 0;
      c->n = v >> 7;
    } else {
      const uint16_t v = uint16_t((*m.counter[0] | (*m.counter[1] << 8)) + n_head);
      *m.counter[0] = uint8_t(v);
      *m.counter[1] = uint8_t(v >> 8);
      last_bus = uint8_t(v);  // the write-back ends with the low byte
      c->z = v == 0;
      c->n = v >> 15;
    }
  }
  if (m.samePage) {
    m.braPage->insns += n_head + n_bra;
    m.braPage->cycles += n_head * m.headCycles + n_bra * m.braCycles;
  } else {
    m.headPage->insns += n_head;
    m.headPage->cycles += n_head * m.headCycles;
    m.braPage->insns += n_bra;
    m.braPage->cycles += n_bra * m.braCycles;
  }
  const uint32_t bank = uint32_t(c->pb) << 16;
  if (last_is_head) {
    if (set_cur_pc) g_interp816_cur_pc = bank | m.head;
    c->pc = uint16_t(m.head + body);
    c->cycles = uint8_t(m.headCycles);
    s->extraCycles = m.headExtra[w];
    s->openBus = last_bus;
  } else {
    if (set_cur_pc) g_interp816_cur_pc = bank | uint16_t(m.head + body);
    c->pc = m.head;
    c->cycles = uint8_t(m.braCycles);
    s->extraCycles = m.braExtra[w];
    s->openBus = m.bytes[body + 1];
  }
  c->irqWanted = 0;
  s->irqSource = 0;
  s->masterClock += elapsed;
  s->instructions += n_head + n_bra;
  return elapsed;
}

// The loop's shapes: a spin, or the first instruction's length (2 or 3
// bytes), whether it loads and the counter's width.
constexpr uint8_t loop_shape(unsigned body, bool load, unsigned width) {
  return body == 0 ? 0 : uint8_t(1 + (body == 3 ? 2 : 0) + (width == 2 ? 1 : 0) + (load ? 4 : 0));
}

// run_loop_shape for the memo's shape (each case compiled with it fixed).
inline __attribute__((always_inline)) uint64_t run_known_loop(Sa1 *s, uint64_t target, bool set_cur_pc) {
  switch (s->loopMemo.shape) {
    case loop_shape(2, false, 1): return run_loop_shape<2, false, 1>(s, target, set_cur_pc);
    case loop_shape(2, false, 2): return run_loop_shape<2, false, 2>(s, target, set_cur_pc);
    case loop_shape(3, false, 1): return run_loop_shape<3, false, 1>(s, target, set_cur_pc);
    case loop_shape(3, false, 2): return run_loop_shape<3, false, 2>(s, target, set_cur_pc);
    case loop_shape(2, true, 1): return run_loop_shape<2, true, 1>(s, target, set_cur_pc);
    case loop_shape(2, true, 2): return run_loop_shape<2, true, 2>(s, target, set_cur_pc);
    case loop_shape(3, true, 1): return run_loop_shape<3, true, 1>(s, target, set_cur_pc);
    case loop_shape(3, true, 2): return run_loop_shape<3, true, 2>(s, target, set_cur_pc);
    default: return run_loop_shape<0, false, 1>(s, target, set_cur_pc);  // a spin
  }
}

// The steps of a processor that is running (neither waiting nor stopped)
// without an observer or a capture, until `target` or until it waits or
// stops: the catch-up's step with those branches left out (sa1_step.cpp).
// True when a loop carried out in closed form took the chip to `target`.
bool run_plain_steps(Sa1 *s, uint64_t target);
// A short counting loop or spin at PB:PC run to `target` in closed form
// (sa1_step.cpp); false, with nothing done, where that is not exact.
bool run_loop_to(Sa1 *s, uint64_t target);
// Test switch: the plain steps look for such loops (default on).
extern bool g_loop_skips;

// One SA-1 instruction or interrupt entry, as interp816_runOpcode would
// run it on the SA-1's processor (sa1_step.cpp).
int run_opcode(Interp816 *cpu);

// Memory controller: a ROM read through the bank registers, with the main
// CPU's vector replacement at $00/$80:FFEA-FFEF.
uint8_t rom_cpu_read(Sa1 *s, uint8_t bank, uint16_t offset, uint8_t open_bus);
// Whether a controller read is a replaced main-CPU vector byte (and which).
bool main_vector_replaced(const Sa1 *s, uint8_t bank, uint16_t offset, uint8_t *out);
// The same ROM mapping without vector replacement; false outside ROM.
bool rom_map(const Sa1 *s, uint8_t bank, uint16_t offset, uint32_t *index);

// BW-RAM byte at an offset (modulo its size); open bus without BW-RAM.
uint8_t bwram_read(const Sa1 *s, uint32_t offset, uint8_t open_bus);
// A BW-RAM write under the protected-area rule.
void bwram_write(Sa1 *s, uint32_t offset, uint8_t value);
uint8_t bwram_read_bitmap(const Sa1 *s, uint32_t pixel, uint8_t open_bus);
void bwram_write_bitmap(Sa1 *s, uint32_t pixel, uint8_t value);

// Register effects of $2230-$225B (writes) and reads of $2306-$230D.
void units_write(Sa1 *s, uint16_t address, uint8_t value);
uint8_t units_read(Sa1 *s, uint16_t address);
// A main-CPU read of BW-RAM at `offset` while type-1 conversion runs.
uint8_t char_conv_type1_read(Sa1 *s, uint32_t offset, uint8_t open_bus);

}  // namespace sa1
