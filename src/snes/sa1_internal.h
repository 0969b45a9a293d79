// Steps shared by the SA-1's files: the chip (buses, registers, timer,
// catch-up, snapshot), its units (DMA, character conversion, arithmetic,
// bit reader) and its compiled step. Nothing here is part of the chip's
// public face.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "snes/sa1.h"

struct Interp816;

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
