// The SA-1 chip: its record, the main CPU's and its own view of the
// cartridge, the control and interrupt registers, the H/V timer, the
// catch-up that runs its 65C816 up to the main CPU's time, the instruction
// observer and the snapshot block. The DMA, conversion, arithmetic and bit
// reader units live in sa1_units.cpp.
#include "snes/sa1.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/interp816.h"
#include "runtime/saveload_stream.h"
#include "runtime/tier2_capture.h"
#include "snes/sa1_internal.h"


static_assert(offsetof(Sa1Registers, resetVector) == 8, "register block layout");
static_assert(offsetof(Sa1Registers, irqToMainBit) == 14, "register block layout");
static_assert(offsetof(Sa1Registers, mainNmiVector) == 22, "register block layout");
static_assert(offsetof(Sa1Registers, timerLinear) == 26, "register block layout");
static_assert(offsetof(Sa1Registers, hCompare) == 30, "register block layout");
static_assert(offsetof(Sa1Registers, bankInUse) == 34, "register block layout");
static_assert(offsetof(Sa1Registers, mainBwramBlock) == 42, "register block layout");
static_assert(offsetof(Sa1Registers, dmaEnable) == 50, "register block layout");
static_assert(offsetof(Sa1Registers, dmaSourceAddress) == 60, "register block layout");
static_assert(offsetof(Sa1Registers, dmaCount) == 68, "register block layout");
static_assert(offsetof(Sa1Registers, bitmapFile) == 71, "register block layout");
static_assert(offsetof(Sa1Registers, mathCumulative) == 87, "register block layout");
static_assert(offsetof(Sa1Registers, mathA) == 90, "register block layout");
static_assert(offsetof(Sa1Registers, mathResult) == 96, "register block layout");
static_assert(offsetof(Sa1Registers, bitAutoIncrement) == 105, "register block layout");
static_assert(offsetof(Sa1Registers, bitAddress) == 108, "register block layout");
static_assert(offsetof(Sa1Registers, pendingMainIrq) == 112, "register block layout");
static_assert(offsetof(Sa1Registers, hLatch) == 118, "register block layout");

namespace {

constexpr uint32_t kIramSize = 2048;
// Timer geometry: master cycles per line and lines, normal and linear mode.
constexpr uint32_t kTimerLineNormal = 1364;
constexpr uint32_t kTimerLinesNormal = 262;
constexpr uint32_t kTimerLineLinear = 2048;
constexpr uint32_t kTimerLinesLinear = 512;
constexpr uint64_t kNoHit = ~0ull;

inline bool low_bank(uint8_t bank) { return !(bank & 0x40); }

// ------------------------------------------------------------------ timer
//
// The timer counts master cycles. After each count the compare rules are
// tested; the functions below give the same result as counting one cycle
// at a time, in closed form over a line/frame position.

inline uint32_t timer_line(const Sa1 *s) { return s->reg.timerLinear ? kTimerLineLinear : kTimerLineNormal; }
inline uint32_t timer_lines(const Sa1 *s) { return s->reg.timerLinear ? kTimerLinesLinear : kTimerLinesNormal; }

// One count, exactly as the hardware rule states it (used while the
// counters are outside their normal range, e.g. after a mode change).
void timer_count_one(Sa1 *s) {
  bool wrapped = false;
  if (++s->hCounter >= timer_line(s)) {
    s->hCounter = 0;
    wrapped = true;
    if (s->reg.timerLinear) {
      s->vCounter = (uint16_t)((s->vCounter + 1) & 511);
    } else if (++s->vCounter >= kTimerLinesNormal) {
      s->vCounter = 0;
    }
  }
  const Sa1Registers &r = s->reg;
  bool hit = false;
  if (r.timerHEnable && !r.timerVEnable) hit = s->hCounter == (uint32_t)r.hCompare * 4;
  else if (r.timerHEnable && r.timerVEnable) hit = s->hCounter == (uint32_t)r.hCompare * 4 && s->vCounter == r.vCompare;
  else if (r.timerVEnable) hit = wrapped && s->vCounter == r.vCompare;
  if (hit) s->reg.pendingTimerIrq = 1;
}

inline bool timer_regular(const Sa1 *s) { return s->hCounter < timer_line(s) && s->vCounter < timer_lines(s); }

// Counts from a regular position until the next compare hit (1 or more),
// or kNoHit when the compare can never match.
uint64_t timer_counts_to_hit_regular(const Sa1 *s) {
  const Sa1Registers &r = s->reg;
  const uint64_t H = timer_line(s), V = timer_lines(s);
  const uint64_t h = s->hCounter, v = s->vCounter;
  if (r.timerHEnable && !r.timerVEnable) {
    const uint64_t t = (uint64_t)r.hCompare * 4;
    if (t >= H) return kNoHit;
    return (t + H - h - 1) % H + 1;
  }
  if (!r.timerVEnable) return kNoHit;
  const uint64_t t = r.timerHEnable ? (uint64_t)r.hCompare * 4 : 0;
  if (t >= H || r.vCompare >= V) return kNoHit;
  const uint64_t P = H * V;
  const uint64_t q = (uint64_t)r.vCompare * H + t, p = v * H + h;
  return (q + P - p - 1) % P + 1;
}

// Advances the timer by n counts.
void timer_advance(Sa1 *s, uint64_t n) {
  while (n && !timer_regular(s)) {
    timer_count_one(s);
    n--;
  }
  if (!n) return;
  const uint32_t H = timer_line(s);
  const Sa1Registers &r = s->reg;
  if (s->hCounter + n < H) {
    // Within the line: only an H compare can match.
    const uint64_t t = (uint64_t)r.hCompare * 4;
    if (r.timerHEnable && t > s->hCounter && t <= s->hCounter + n && (!r.timerVEnable || s->vCounter == r.vCompare))
      s->reg.pendingTimerIrq = 1;
    s->hCounter += (uint32_t)n;
    return;
  }
  if (timer_counts_to_hit_regular(s) <= n) s->reg.pendingTimerIrq = 1;
  const uint64_t P = (uint64_t)H * timer_lines(s);
  const uint64_t p = ((uint64_t)s->vCounter * H + s->hCounter + n % P) % P;
  s->hCounter = (uint32_t)(p % H);
  s->vCounter = (uint16_t)(p / H);
}

// Counts until the pending timer flag would next be raised (kNoHit: never),
// with an H or V compare enabled (timer_refresh_hit asks only then).
uint64_t timer_counts_to_hit(const Sa1 *s) {
  if (timer_regular(s)) return timer_counts_to_hit_regular(s);
  // The irregular prefix is counted on a copy of the counters.
  Sa1 probe;
  probe.reg = s->reg;
  probe.hCounter = s->hCounter;
  probe.vCounter = s->vCounter;
  uint64_t k = 0;
  while (!timer_regular(&probe)) {
    probe.reg.pendingTimerIrq = 0;
    timer_count_one(&probe);
    k++;
    if (probe.reg.pendingTimerIrq) return k;
  }
  const uint64_t rest = timer_counts_to_hit_regular(&probe);
  return rest == kNoHit ? kNoHit : k + rest;
}

// The timer is advanced lazily: each step adds its master cycles to
// timerOwed, and the counters are brought up to date only when the owed
// counts reach the next compare hit (so the pending flag is raised at the
// same step as counting every step would raise it), before anything reads
// or changes the counters or the compare setup, and at the end of a sync.
inline void timer_refresh_hit(Sa1 *s) {
  const Sa1Registers &r = s->reg;
  s->timerHit = (r.pendingTimerIrq || !(r.timerHEnable | r.timerVEnable)) ? kNoHit : timer_counts_to_hit(s);
}

// n counts (n > 0). Without a compare enabled, counts that stay within a
// regular line only move the H counter.
inline void timer_count(Sa1 *s, uint64_t n) {
  const Sa1Registers &r = s->reg;
  if (!(r.timerHEnable | r.timerVEnable) && s->hCounter + n < timer_line(s) && s->vCounter < timer_lines(s)) {
    s->hCounter += (uint32_t)n;
    return;
  }
  timer_advance(s, n);
}

// The owed counts, counted.
inline void timer_catch_up(Sa1 *s) {
  const uint64_t n = s->timerOwed;
  if (!n) return;
  s->timerOwed = 0;
  timer_count(s, n);
}

}  // namespace

void sa1::timer_settle(Sa1 *s) {
  timer_catch_up(s);
  timer_refresh_hit(s);
}

namespace {

using sa1::timer_charge;
using sa1::timer_settle;

// --------------------------------------------------------------- interrupts

using sa1::sa1_irq_line;

// The SA-1 NMI is an edge: it is requested once when the pending flag and
// the enable first meet, not on every step while both stay set.
inline void raise_nmi_edge(Sa1 *s) {
  if (s->reg.sa1NmiEnable && s->reg.pendingNmi) s->cpu->nmiWanted = 1;
}

// ------------------------------------------------------------------ vectors

// Vector bytes of bank 0 replaced while the SA-1 takes an interrupt.
inline bool sa1_vector_override(const Sa1 *s, uint16_t offset, uint8_t *out) {
  switch (offset) {
    case 0xFFEA: case 0xFFEB: case 0xFFEE: case 0xFFEF:
    case 0xFFFA: case 0xFFFB: case 0xFFFE: case 0xFFFF: break;
    default: return false;
  }
  const uint16_t v = s->irqSource == 1 ? s->reg.nmiVector : s->reg.irqVector;
  *out = (offset & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
  return true;
}

}  // namespace

// -------------------------------------------------- memory controller, BW-RAM

namespace sa1 {

// Main-CPU vector replacement: whether a controller read at $00/$80 is a
// replaced vector byte, and which.
bool main_vector_replaced(const Sa1 *s, uint8_t bank, uint16_t offset, uint8_t *out) {
  if ((bank & 0x7F) != 0) return false;
  uint16_t v;
  if ((offset == 0xFFEA || offset == 0xFFEB) && s->reg.nmiVectorReplaced) v = s->reg.mainNmiVector;
  else if ((offset == 0xFFEE || offset == 0xFFEF) && s->reg.irqVectorReplaced) v = s->reg.mainIrqVector;
  else return false;
  if (out) *out = (offset & 1) ? (uint8_t)(v >> 8) : (uint8_t)v;
  return true;
}

inline uint32_t wrap(uint64_t offset, uint32_t size) {
  return (size & (size - 1)) == 0 ? (uint32_t)(offset & (size - 1)) : (uint32_t)(offset % size);
}

bool rom_map(const Sa1 *s, uint8_t bank, uint16_t offset, uint32_t *index) {
  if (!s->rom || !s->romSize) return false;
  uint32_t linear, region;
  if (low_bank(bank)) {
    if (offset < 0x8000) return false;
    linear = ((bank & 0x80) ? 0x200000u : 0u) + (uint32_t)(bank & 0x7F) * 0x8000 + (offset & 0x7FFF);
    region = linear >> 20;
    if (!s->reg.bankInUse[region]) {
      *index = wrap(linear, s->romSize);
      return true;
    }
  } else if (bank >= 0xC0) {
    linear = (uint32_t)(bank - 0xC0) * 0x10000 + offset;
    region = (uint32_t)(bank - 0xC0) >> 4;
  } else {
    return false;
  }
  const uint32_t base = ((uint32_t)(s->reg.bank[region] & 7) * 0x100000) & 0x7FFFFF;
  *index = wrap(base + (linear & 0xFFFFF), s->romSize);
  return true;
}

uint8_t rom_cpu_read(Sa1 *s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
  uint8_t v;
  if (main_vector_replaced(s, bank, offset, &v)) return v;
  uint32_t index;
  return rom_map(s, bank, offset, &index) ? s->rom[index] : open_bus;
}

uint8_t bwram_read(const Sa1 *s, uint32_t offset, uint8_t open_bus) {
  return s->bwram ? s->bwram[wrap(offset, s->bwramSize)] : open_bus;
}

void bwram_write(Sa1 *s, uint32_t offset, uint8_t value) {
  if (!s->bwram) return;
  const Sa1Registers &r = s->reg;
  if (r.bwramWriteMain || r.bwramWriteSa1 || (offset & 0x3FFFF) >= (256u << (r.bwramProtect & 15)))
    s->bwram[wrap(offset, s->bwramSize)] = value;
}

// Bitmap view: 2 or 4 bits per pixel packed into bytes, low pixel first.
uint8_t bwram_read_bitmap(const Sa1 *s, uint32_t pixel, uint8_t open_bus) {
  if (s->reg.bitmap2bpp) {
    const uint8_t b = bwram_read(s, pixel >> 2, open_bus);
    return (uint8_t)((b >> (2 * (pixel & 3))) & 3);
  }
  const uint8_t b = bwram_read(s, pixel >> 1, open_bus);
  return (uint8_t)((b >> (4 * (pixel & 1))) & 15);
}

void bwram_write_bitmap(Sa1 *s, uint32_t pixel, uint8_t value) {
  if (!s->bwram) return;
  uint32_t byte;
  unsigned shift, mask;
  if (s->reg.bitmap2bpp) {
    byte = pixel >> 2;
    shift = 2 * (pixel & 3);
    mask = 3;
  } else {
    byte = pixel >> 1;
    shift = 4 * (pixel & 1);
    mask = 15;
  }
  const uint8_t old = s->bwram[wrap(byte, s->bwramSize)];
  bwram_write(s, byte, (uint8_t)((old & ~(mask << shift)) | ((value & mask) << shift)));
}

}  // namespace sa1

// ------------------------------------------------------------- page map
//
// (sa1_internal.h.) ROM pages follow the bank registers and are rebuilt
// when they are written; the BW-RAM window pages follow $2225.

namespace {

using sa1::kSa1PageShift;
using sa1::kSa1Pages;
using sa1::kSa1PageIram;
using sa1::kSa1PageBwram;
using sa1::kSa1PageRom;
constexpr uint32_t kPageSize = sa1::kSa1PageSize;

inline uint32_t page_of(uint8_t bank, uint16_t offset) { return ((uint32_t)bank << 5) | (offset >> kSa1PageShift); }

// A page of ROM through the memory controller, when its 2 KiB are
// contiguous in the image.
uint8_t *rom_page(const Sa1 *s, uint8_t bank, uint16_t offset) {
  uint32_t first, last;
  if (!sa1::rom_map(s, bank, offset, &first) || !sa1::rom_map(s, bank, (uint16_t)(offset + kPageSize - 1), &last))
    return nullptr;
  if (last != first + kPageSize - 1) return nullptr;
  return s->rom + first;
}

// A page of BW-RAM from byte `offset`, when contiguous.
uint8_t *bwram_page(const Sa1 *s, uint32_t offset) {
  if (!s->bwram || !s->bwramSize) return nullptr;
  const uint32_t first = sa1::wrap(offset, s->bwramSize), last = sa1::wrap(offset + kPageSize - 1, s->bwramSize);
  if (last != first + kPageSize - 1) return nullptr;
  return s->bwram + first;
}

inline void set_page(Sa1PageMap *m, uint32_t page, uint8_t *p, uint8_t kind) {
  m->read[page] = p;
  m->kind[page] = p ? kind : 0;
}

inline void rom_pages_key(const Sa1 *s, uint8_t key[8]) {
  memcpy(key, s->reg.bankInUse, 4);
  memcpy(key + 4, s->reg.bank, 4);
}
inline uint8_t window_pages_key(const Sa1 *s) {
  return (uint8_t)((s->reg.sa1BitmapView << 7) | s->reg.sa1BwramBlock);
}

void build_rom_pages(Sa1 *s) {
  Sa1PageMap *m = s->pages;
  if (!m) return;
  rom_pages_key(s, s->pagesRomKey);
  s->pagesEpoch++;
  for (uint32_t bank = 0; bank < 256; bank++) {
    const bool low = low_bank((uint8_t)bank);
    if (!low && bank < 0xC0) continue;
    for (uint32_t off = low ? 0x8000 : 0; off < 0x10000; off += kPageSize) {
      uint8_t *p = rom_page(s, (uint8_t)bank, (uint16_t)off);
      // The vector bytes of banks $00/$80 may be replaced: that page decodes.
      if ((bank & 0x7F) == 0 && off == 0x10000 - kPageSize) p = nullptr;
      set_page(m, page_of((uint8_t)bank, (uint16_t)off), p, kSa1PageRom);
    }
  }
  if (s->romMapListener) s->romMapListener(s->romMapListenerUser);
}

void build_window_pages(Sa1 *s) {
  Sa1PageMap *m = s->pages;
  if (!m) return;
  s->pagesWindowKey = window_pages_key(s);
  s->pagesEpoch++;
  for (uint32_t bank = 0; bank < 256; bank++) {
    if (!low_bank((uint8_t)bank)) continue;
    for (uint32_t off = 0x6000; off < 0x8000; off += kPageSize) {
      uint8_t *p = s->reg.sa1BitmapView ? nullptr
                                        : bwram_page(s, (uint32_t)s->reg.sa1BwramBlock * 0x2000 + (off & 0x1FFF));
      set_page(m, page_of((uint8_t)bank, (uint16_t)off), p, kSa1PageBwram);
    }
  }
}

void build_pages(Sa1 *s) {
  Sa1PageMap *m = s->pages;
  if (!m) return;
  memset(m, 0, sizeof *m);
  for (uint32_t bank = 0; bank < 256; bank++) {
    if (low_bank((uint8_t)bank)) {
      set_page(m, page_of((uint8_t)bank, 0x0000), s->iram, kSa1PageIram);
      set_page(m, page_of((uint8_t)bank, 0x3000), s->iram, kSa1PageIram);
    } else if (bank < 0x60) {
      for (uint32_t off = 0; off < 0x10000; off += kPageSize)
        set_page(m, page_of((uint8_t)bank, (uint16_t)off), bwram_page(s, ((bank - 0x40) << 16) | off), kSa1PageBwram);
    }
  }
  build_rom_pages(s);
  build_window_pages(s);
}

// After the registers were replaced (a snapshot load): only the pages whose
// registers changed are built again.
void refresh_pages(Sa1 *s) {
  uint8_t key[8];
  rom_pages_key(s, key);
  if (memcmp(key, s->pagesRomKey, sizeof key) != 0) build_rom_pages(s);
  if (window_pages_key(s) != s->pagesWindowKey) build_window_pages(s);
}

// The main CPU is on the ROM bus (its $8000-$FFFF of banks $00-$3F and
// $80-$BF, or banks $C0-$FF): an SA-1 ROM access waits a cycle for it.
inline bool main_cpu_on_rom(const Sa1 *s) { return sa1_main_on_rom(s->cpuBusAddress); }

// The extra cycles of each fast page kind; the ROM kind follows the main
// CPU's current bus address.
inline void update_page_waits(Sa1 *s) {
  s->pageWait[kSa1PageIram] = 0;
  s->pageWait[kSa1PageBwram] = 1;
  s->pageWait[kSa1PageRom] = main_cpu_on_rom(s) ? 1 : 0;
}

// ---------------------------------------------------------------- registers

inline void set_lo(uint16_t *w, uint8_t v) { *w = (uint16_t)((*w & 0xFF00) | v); }
inline void set_hi(uint16_t *w, uint8_t v) { *w = (uint16_t)((*w & 0x00FF) | (v << 8)); }

void release_from_reset(Sa1 *s) {
  Interp816 *c = s->cpu;
  interp816_reset(c);
  c->pc = s->reg.resetVector;
  c->pb = c->db = 0;
  c->waiting = c->stopped = 0;
  s->reg.iramWriteSa1 = 0;
}

// Writes that only the main CPU makes. False when the address is not one.
bool main_register_write(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Registers &r = s->reg;
  switch (a) {
    case 0x2200:
      if (r.sa1Reset && !(v & 0x20)) release_from_reset(s);
      r.sa1Reset = (v >> 5) & 1;
      r.messageToSa1 = v & 0x0F;
      r.nmiToSa1Bit = (v >> 4) & 1;
      r.sa1Wait = (v >> 6) & 1;
      r.irqToSa1Bit = (v >> 7) & 1;
      if (v & 0x80) r.pendingSa1Irq = 1;
      if (v & 0x10) {
        r.pendingNmi = 1;
        raise_nmi_edge(s);
      }
      return true;
    case 0x2201:
      r.mainIrqEnable = (v >> 7) & 1;
      r.charConvIrqEnable = (v >> 5) & 1;
      return true;
    case 0x2202:
      if (v & 0x20) r.pendingCharConvIrq = 0;
      if (v & 0x80) r.pendingMainIrq = 0;
      return true;
    case 0x2203: set_lo(&r.resetVector, v); return true;
    case 0x2204: set_hi(&r.resetVector, v); return true;
    case 0x2205: set_lo(&r.nmiVector, v); return true;
    case 0x2206: set_hi(&r.nmiVector, v); return true;
    case 0x2207: set_lo(&r.irqVector, v); return true;
    case 0x2208: set_hi(&r.irqVector, v); return true;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.bankInUse[a & 3] = (v >> 7) & 1;
      r.bank[a & 3] = v & 7;
      build_rom_pages(s);
      return true;
    case 0x2224: r.mainBwramBlock = v & 0x1F; return true;
    case 0x2226: r.bwramWriteMain = (v >> 7) & 1; return true;
    case 0x2228: r.bwramProtect = v & 0x0F; return true;
    case 0x2229: r.iramWriteMain = v; return true;
    default: return false;
  }
}

// Writes that only the SA-1 makes, except those of the units.
bool sa1_register_write_direct(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Registers &r = s->reg;
  switch (a) {
    case 0x2209:
      r.messageToMain = v & 0x0F;
      r.nmiVectorReplaced = (v >> 4) & 1;
      r.irqVectorReplaced = (v >> 6) & 1;
      r.irqToMainBit = (v >> 7) & 1;
      if (v & 0x80) r.pendingMainIrq = 1;
      return true;
    case 0x220A: {
      const bool nmi_was_enabled = r.sa1NmiEnable;
      r.sa1IrqFromMainEnable = (v >> 7) & 1;
      r.sa1TimerIrqEnable = (v >> 6) & 1;
      r.sa1DmaIrqEnable = (v >> 5) & 1;
      r.sa1NmiEnable = (v >> 4) & 1;
      if (!nmi_was_enabled) raise_nmi_edge(s);
      return true;
    }
    case 0x220B:
      if (v & 0x10) r.pendingNmi = 0;
      if (v & 0x20) r.pendingDmaIrq = 0;
      if (v & 0x40) r.pendingTimerIrq = 0;
      if (v & 0x80) r.pendingSa1Irq = 0;
      return true;
    case 0x220C: set_lo(&r.mainNmiVector, v); return true;
    case 0x220D: set_hi(&r.mainNmiVector, v); return true;
    case 0x220E: set_lo(&r.mainIrqVector, v); return true;
    case 0x220F: set_hi(&r.mainIrqVector, v); return true;
    case 0x2210:
      r.timerLinear = (v >> 7) & 1;
      r.timerVEnable = (v >> 1) & 1;
      r.timerHEnable = v & 1;
      return true;
    case 0x2211:
      s->hCounter = 0;
      s->vCounter = 0;
      return true;
    case 0x2212: set_lo(&r.hCompare, v); return true;
    case 0x2213: set_hi(&r.hCompare, v); return true;
    case 0x2214: set_lo(&r.vCompare, v); return true;
    case 0x2215: set_hi(&r.vCompare, v); return true;
    case 0x2225:
      r.sa1BitmapView = (v >> 7) & 1;
      r.sa1BwramBlock = v & 0x7F;
      build_window_pages(s);
      return true;
    case 0x2227: r.bwramWriteSa1 = (v >> 7) & 1; return true;
    case 0x222A: r.iramWriteSa1 = v; return true;
    default: return false;
  }
}

// The timer registers and the timer flag's clear see the counters up to
// date, and the next hit is worked out again after them.
bool sa1_register_write(Sa1 *s, uint16_t a, uint8_t v) {
  if (a == 0x220B || (a >= 0x2210 && a <= 0x2215)) {
    timer_catch_up(s);  // the counters up to date; the next hit follows the write
    const bool known = sa1_register_write_direct(s, a, v);
    timer_refresh_hit(s);
    return known;
  }
  return sa1_register_write_direct(s, a, v);
}

// Unit registers: $2231-$2237 from either side, the rest from the SA-1.
bool unit_register(uint16_t a, bool from_main) {
  if (a >= 0x2231 && a <= 0x2237) return true;
  if (from_main) return false;
  return a == 0x2230 || a == 0x2238 || a == 0x2239 || a == 0x223F || (a >= 0x2240 && a <= 0x2254) ||
         (a >= 0x2258 && a <= 0x225B);
}

void register_write(Sa1 *s, bool from_main, uint16_t a, uint8_t v) {
  if (unit_register(a, from_main)) {
    sa1::units_write(s, a, v);
    return;
  }
  if (from_main) main_register_write(s, a, v);
  else sa1_register_write(s, a, v);
}

uint8_t main_status(const Sa1 *s) {
  const Sa1Registers &r = s->reg;
  return (uint8_t)((r.pendingMainIrq << 7) | (r.irqVectorReplaced << 6) | (r.pendingCharConvIrq << 5) |
                   (r.nmiVectorReplaced << 4) | (r.messageToMain & 0x0F));
}

uint8_t sa1_register_read(Sa1 *s, uint16_t a) {
  Sa1Registers &r = s->reg;
  switch (a) {
    case 0x2301:
      return (uint8_t)((r.pendingSa1Irq << 7) | (r.pendingTimerIrq << 6) | (r.pendingDmaIrq << 5) |
                       (r.pendingNmi << 4) | (r.messageToSa1 & 0x0F));
    case 0x2302:
      timer_settle(s);
      r.hLatch = (uint16_t)(s->hCounter / 4);
      r.vLatch = s->vCounter;
      return (uint8_t)r.hLatch;
    case 0x2303: return (uint8_t)(r.hLatch >> 8);
    case 0x2304: return (uint8_t)r.vLatch;
    case 0x2305: return (uint8_t)(r.vLatch >> 8);
    default:
      if (a >= 0x2306 && a <= 0x230D) return sa1::units_read(s, a);
      return 0xFF;
  }
}

// ---------------------------------------------------------------- SA-1 bus

// The SA-1 waits one cycle for the controller while the main CPU is on
// the ROM bus.
inline void controller_wait(Sa1 *s) {
  if (main_cpu_on_rom(s)) s->extraCycles++;
}

inline uint32_t sa1_window_offset(const Sa1 *s, uint16_t offset) {
  return (uint32_t)s->reg.sa1BwramBlock * 0x2000 + (offset & 0x1FFF);
}

}  // namespace

// The full decode of an SA-1 read.
uint8_t sa1::bus_read_decode(Sa1 *s, uint32_t adr) {
  const uint8_t bank = (uint8_t)(adr >> 16);
  const uint16_t off = (uint16_t)adr;
  uint8_t v = s->openBus;
  if (bank == 0 && s->irqSource && sa1_vector_override(s, off, &v)) {
    // replaced vector byte
  } else if (low_bank(bank)) {
    if (off < 0x0800) {
      v = s->iram[off];
    } else if (off >= 0x3000 && off < 0x3800) {
      v = s->iram[off & 0x7FF];
    } else if (off >= 0x2200 && off < 0x2400) {
      v = sa1_register_read(s, off);
    } else if (off >= 0x6000 && off < 0x8000) {
      s->extraCycles++;
      v = s->reg.sa1BitmapView ? sa1::bwram_read_bitmap(s, sa1_window_offset(s, off), s->openBus)
                               : sa1::bwram_read(s, sa1_window_offset(s, off), s->openBus);
    } else {
      controller_wait(s);
      v = off >= 0x8000 ? sa1::rom_cpu_read(s, bank, off, s->openBus) : s->openBus;
    }
  } else if (bank < 0x60) {
    s->extraCycles++;
    v = sa1::bwram_read(s, (uint32_t)(bank - 0x40) << 16 | off, s->openBus);
  } else if (bank < 0x70) {
    s->extraCycles++;
    v = sa1::bwram_read_bitmap(s, (uint32_t)(bank - 0x60) << 16 | off, s->openBus);
  } else {
    controller_wait(s);
    v = bank >= 0xC0 ? sa1::rom_cpu_read(s, bank, off, s->openBus) : s->openBus;
  }
  s->openBus = v;
  return v;
}

using sa1::iram_write;

// The full decode of an SA-1 write.
void sa1::bus_write_decode(Sa1 *s, uint32_t adr, uint8_t v) {
  const uint8_t bank = (uint8_t)(adr >> 16);
  const uint16_t off = (uint16_t)adr;
  s->openBus = v;
  if (low_bank(bank)) {
    if (off < 0x0800 || (off >= 0x3000 && off < 0x3800)) {
      iram_write(s, s->reg.iramWriteSa1, off, v);
    } else if (off >= 0x2200 && off < 0x2400) {
      register_write(s, false, off, v);
    } else if (off >= 0x6000 && off < 0x8000) {
      s->extraCycles++;
      if (s->reg.sa1BitmapView) sa1::bwram_write_bitmap(s, sa1_window_offset(s, off), v);
      else sa1::bwram_write(s, sa1_window_offset(s, off), v);
    } else if (off >= 0x8000) {
      controller_wait(s);  // ROM is not written
    }
  } else if (bank < 0x60) {
    s->extraCycles++;
    sa1::bwram_write(s, (uint32_t)(bank - 0x40) << 16 | off, v);
  } else if (bank < 0x70) {
    s->extraCycles++;
    sa1::bwram_write_bitmap(s, (uint32_t)(bank - 0x60) << 16 | off, v);
  } else if (bank >= 0xC0) {
    controller_wait(s);
  }
}

namespace {

// The processor's callbacks (the compiled step in sa1_step.cpp makes the
// same accesses inline).
uint8_t sa1_bus_read(void *mem, uint32_t adr) { return sa1::bus_read(static_cast<Sa1 *>(mem), adr); }
void sa1_bus_write(void *mem, uint32_t adr, uint8_t v) { sa1::bus_write(static_cast<Sa1 *>(mem), adr, v); }

// ------------------------------------------------------------------ catch-up

// 2-master-cycle idle steps (held in reset, wait, or a processor with
// nothing to do) until `target`, in closed form.
inline uint64_t idle_steps_to(const Sa1 *s, uint64_t target) { return (target - s->masterClock + 1) / 2; }
inline void idle_for(Sa1 *s, uint64_t steps) {
  s->masterClock += 2 * steps;
  timer_charge(s, 2 * steps);
}

inline bool tier2_active() { return g_tier2_capture_active != 0; }

// A processor step that cannot do anything until an interrupt arrives
// (stopped, or waiting with no request), skipped as a run of 1-cycle steps
// up to the target or up to the timer raising an IRQ that would wake it.
bool skip_idle_processor(Sa1 *s, uint64_t target) {
  Interp816 *c = s->cpu;
  if (tier2_active()) return false;
  if (!c->stopped && (c->nmiWanted || !c->waiting || sa1_irq_line(s))) return false;
  uint64_t steps = idle_steps_to(s, target);
  if (!c->stopped && s->reg.sa1TimerIrqEnable && !s->reg.pendingTimerIrq) {
    timer_settle(s);
    const uint64_t k = s->timerHit;
    if (k != kNoHit && (k + 1) / 2 < steps) steps = (k + 1) / 2;
  }
  if (steps == 0) return false;
  idle_for(s, steps);
  s->instructions += steps;
  return true;
}

// Whether the processor will execute the instruction at PB:PC in this step.
inline bool executes_instruction(const Interp816 *c) {
  if (c->waiting) return c->irqWanted && c->i;
  return !c->nmiWanted && (c->i || !c->irqWanted);
}

void notify_observer(Sa1 *s, uint32_t *pc24) {
  Interp816 *c = s->cpu;
  if (c->stopped || !executes_instruction(c)) return;
  for (size_t k = 0; k < s->observerCount && k < 4; k++) {
    if (s->observerAddresses[k] != *pc24) continue;
    const Sa1ObserverEvent ev = {*pc24, s->masterClock, s->iram, s->bwram, kIramSize, s->bwramSize, c->x};
    s->observerCallback(s->observerUser, &ev);
    *pc24 = ((uint32_t)c->pb << 16) | c->pc;
    return;
  }
}

void step(Sa1 *s) {
  Interp816 *c = s->cpu;
  s->irqSource = 0;
  if (c->nmiWanted) {
    s->irqSource = 1;
  } else {
    const bool irq = sa1_irq_line(s);
    c->irqWanted = irq;
    if (irq) s->irqSource = 2;
  }
  s->extraCycles = 0;
  uint32_t pc24 = ((uint32_t)c->pb << 16) | c->pc;
  if (__builtin_expect(s->observerCallback != nullptr, 0)) notify_observer(s, &pc24);
  int cycles = sa1::run_opcode(c);
  if (cycles < 1) cycles = 1;
  if (__builtin_expect(tier2_active(), 0))
    tier2_capture_cpu_instruction(1, pc24, (c->mf << 1) | c->xf, c->e, cycles);
  const uint64_t d = 2 * ((uint64_t)cycles + s->extraCycles);
  s->masterClock += d;
  timer_charge(s, d);
  s->instructions++;
  s->irqSource = 0;
}

// The catch-up's loop until `target`, entered where the plain steps (when
// `plain`) stopped short of it: idle skips, single steps with the observer
// and the capture, and the plain steps again after each of those.
__attribute__((noinline)) void sync_loop(Sa1 *s, uint64_t target, bool plain) {
  bool plain_done = true;  // they have just run
  while (s->masterClock < target) {
    if (plain && !plain_done) {
      sa1::run_plain_steps(s, target);
      if (s->masterClock >= target) break;
    }
    plain_done = false;
    if (skip_idle_processor(s, target)) continue;
    step(s);
  }
}

// ----------------------------------------------------------------- snapshot

void registers_saveload(Sa1Registers *r, SaveLoadStream *ss) {
  uint8_t *head = &r->irqToSa1Bit;
  saveload_bytes(ss, head, 8);
  saveload_u16(ss, &r->resetVector);
  saveload_u16(ss, &r->nmiVector);
  saveload_u16(ss, &r->irqVector);
  saveload_bytes(ss, &r->irqToMainBit, 8);
  saveload_u16(ss, &r->mainNmiVector);
  saveload_u16(ss, &r->mainIrqVector);
  saveload_bytes(ss, &r->timerLinear, 4);
  saveload_u16(ss, &r->hCompare);
  saveload_u16(ss, &r->vCompare);
  saveload_bytes(ss, r->bankInUse, 26);  // offsets 34-59
  saveload_u32(ss, &r->dmaSourceAddress);
  saveload_u32(ss, &r->dmaDestAddress);
  saveload_u16(ss, &r->dmaCount);
  saveload_bytes(ss, &r->bitmap2bpp, 20);  // offsets 70-89
  saveload_u16(ss, &r->mathA);
  saveload_u16(ss, &r->mathB);
  saveload_bytes(ss, r->reserved94, 2);
  saveload_u64(ss, &r->mathResult);
  saveload_bytes(ss, &r->mathOverflow, 4);  // offsets 104-107
  saveload_u32(ss, &r->bitAddress);
  saveload_bytes(ss, &r->pendingMainIrq, 6);
  saveload_u16(ss, &r->hLatch);
  saveload_u16(ss, &r->vLatch);
  saveload_bytes(ss, r->reserved122, 6);
}

inline uint8_t bit01(uint8_t v) { return v ? 1 : 0; }

// A loaded block is outside input: every flag becomes 0/1 and every index
// or size is brought into the range the registers can hold.
void sanitise_loaded(Sa1 *s) {
  Sa1Registers &r = s->reg;
  uint8_t *flags[] = {&r.irqToSa1Bit, &r.sa1Wait, &r.sa1Reset, &r.nmiToSa1Bit, &r.mainIrqEnable,
                      &r.charConvIrqEnable, &r.irqToMainBit, &r.irqVectorReplaced, &r.nmiVectorReplaced,
                      &r.sa1IrqFromMainEnable, &r.sa1TimerIrqEnable, &r.sa1DmaIrqEnable, &r.sa1NmiEnable,
                      &r.timerLinear, &r.timerVEnable, &r.timerHEnable, &r.sa1BitmapView, &r.bwramWriteMain,
                      &r.bwramWriteSa1, &r.dmaEnable, &r.dmaPriority, &r.dmaCharConv, &r.dmaCharConvType1,
                      &r.dmaDestBwram, &r.charConvEnd, &r.bitmap2bpp, &r.mathCumulative, &r.mathDivide,
                      &r.mathOverflow, &r.bitAutoIncrement, &r.pendingMainIrq, &r.pendingCharConvIrq,
                      &r.pendingSa1Irq, &r.pendingTimerIrq, &r.pendingDmaIrq, &r.pendingNmi,
                      &s->charConvActive};
  for (uint8_t *f : flags) *f = bit01(*f);
  for (int i = 0; i < 4; i++) {
    r.bankInUse[i] = bit01(r.bankInUse[i]);
    r.bank[i] &= 7;
  }
  r.messageToSa1 &= 0x0F;
  r.messageToMain &= 0x0F;
  r.mainBwramBlock &= 0x1F;
  r.sa1BwramBlock &= 0x7F;
  r.bwramProtect &= 0x0F;
  r.dmaSource &= 3;
  if (r.charConvWidth > 5) r.charConvWidth = 5;
  if (r.charConvDepth > 2) r.charConvDepth = 2;
  r.dmaSourceAddress &= 0xFFFFFF;
  r.dmaDestAddress &= 0xFFFFFF;
  r.mathResult &= 0xFFFFFFFFFFull;
  r.bitsPerRead &= 0x0F;
  if (r.bitsPerRead == 0) r.bitsPerRead = 16;
  r.bitOffset &= 7;
  r.bitAddress &= 0xFFFFFF;
  s->rowCounter &= 15;
  if (s->irqSource > 2) s->irqSource = 0;
  s->cpuBusAddress &= 0xFFFFFF;
  s->cpu->brk_hook_enabled = 0;
}

}  // namespace

namespace {

// The catch-up in general (sa1_sync). True when it ended inside a loop
// carried out in closed form, or held in reset or wait.
__attribute__((noinline)) bool sync_general(Sa1 *s, uint64_t target) {
  update_page_waits(s);
  // Outside a sync the counters are up to date (and may have been set from
  // outside): the next hit is worked out from them.
  timer_catch_up(s);
  timer_refresh_hit(s);
  // Held in reset or in wait: only the clock and the timer move, and
  // neither state can change before the main CPU's next access.
  if (s->reg.sa1Reset || s->reg.sa1Wait) {
    idle_for(s, idle_steps_to(s, target));
    timer_catch_up(s);
    return true;
  }
  // The main CPU's write logs and reports name its own instruction.
  const uint32_t main_pc = g_interp816_cur_pc;
  const bool plain = !tier2_active() && !s->observerCallback;
  // Mostly the plain steps reach the target by themselves; the rest of the
  // loop (idle skips, observed or captured steps) is kept out of line.
  bool in_loop = false;
  if (plain) in_loop = sa1::run_plain_steps(s, target);
  if (s->masterClock < target) {
    in_loop = false;
    sync_loop(s, target, plain);
  }
  g_interp816_cur_pc = main_pc;
  timer_catch_up(s);
  return in_loop;
}

// A catch-up inside the loop the memo holds for, done as sync_general
// would do it, with only what can differ from the last catch-up checked:
// there the page waits follow the bus address, the timer's owed counts are
// none (each catch-up ends by counting them) and, with no compare to watch
// for (none enabled, or the flag already raised), its next hit is never;
// neither held in reset or wait, the plain steps with loop skips run, and
// with no request pending (the memo's key holds no NMI request, waiting or
// stopped) run_loop_to finds the memo holding and runs run_known_loop.
// g_interp816_cur_pc is left alone, as the main CPU's value that
// sync_general restores.
inline __attribute__((always_inline)) bool sync_known_loop(Sa1 *s, uint64_t target) {
  if (!sa1::on_known_loop(s)) return false;
  const Sa1Registers &r = s->reg;
  if (r.sa1Reset | r.sa1Wait) return false;
  if (tier2_active() || s->observerCallback || !sa1::g_loop_skips || interp816_count::s_diag_active) return false;
  if (s->timerOwed || (!r.pendingTimerIrq && (r.timerHEnable | r.timerVEnable))) return false;
  if (sa1::sa1_irq_line(s) || !sa1::loop_memo_holds(s)) return false;
  update_page_waits(s);
  s->timerHit = kNoHit;  // as timer_refresh_hit works it out here
  const uint64_t elapsed = sa1::run_known_loop(s, target, false);
  if (!elapsed) return false;
  timer_count(s, elapsed);  // charged and counted at once: no hit to watch for
  return true;
}

}  // namespace

// --------------------------------------------------------------- interface

extern "C" {

namespace {

bool s_defer_catch_ups = true;  // tests switch it off to compare

// The chip stays as it is until the main CPU's next access (see
// Sa1::parkUntil), at most until the timer next raises its flag.
void park(Sa1 *s) {
  if (!s_defer_catch_ups) return;
  timer_refresh_hit(s);
  s->parkUntil = s->timerHit == kNoHit || s->timerHit > UINT64_MAX - s->masterClock ? UINT64_MAX
                                                                                      : s->masterClock + s->timerHit;
}

// Something the main CPU did may have changed what the chip does next: the
// next catch-up runs at once and works out again whether it may park.
inline void unpark(Sa1 *s) { s->parkUntil = 0; }

// Before the main CPU (or a snapshot, or a test) reads or changes the chip:
// what was left for later runs, and the chip parks again only after it.
void before_outside_access(Sa1 *s) {
  sa1_flush_deferred(s);
  unpark(s);
}

}  // namespace

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize) {
  Sa1 *s = static_cast<Sa1 *>(calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->loopMemo.key.modes = sa1::kNoLoopModes;
  s->rom = rom;
  s->romSize = rom ? romSize : 0;
  s->bwram = bwram;
  s->bwramSize = bwram ? bwramSize : 0;
  if (!s->bwramSize) s->bwram = nullptr;
  s->pages = static_cast<Sa1PageMap *>(calloc(1, sizeof(Sa1PageMap)));
  s->cpu = s->pages ? interp816_init(s, sa1_bus_read, sa1_bus_write) : nullptr;
  if (!s->cpu) {
    free(s->pages);
    free(s);
    return nullptr;
  }
  interp816_set_brk_hook_enabled(s->cpu, false);
  sa1_reset(s);
  return s;
}

void sa1_destroy(Sa1 *sa1) {
  if (!sa1) return;
  interp816_free(sa1->cpu);
  free(sa1->pages);
  free(sa1);
}

void sa1_reset(Sa1 *s) {
  if (!s) return;
  before_outside_access(s);
  memset(&s->reg, 0, sizeof s->reg);
  memset(s->iram, 0, sizeof s->iram);
  s->irqSource = 0;
  s->openBus = 0xFF;
  interp816_set_brk_hook_enabled(s->cpu, false);
  interp816_reset(s->cpu);
  s->reg.sa1Reset = 1;
  for (int r = 0; r < 4; r++) s->reg.bank[r] = (uint8_t)r;
  s->reg.bwramProtect = 15;
  s->reg.bitsPerRead = 16;
  s->hCounter = 0;
  s->vCounter = 0;
  s->rowCounter = 0;
  s->charConvActive = 0;
  s->openBus = 0xFF;
  s->irqSource = 0;
  s->extraCycles = 0;
  s->cpuBusAddress = 0;
  s->masterClock = 0;
  s->instructions = 0;
  s->timerOwed = 0;
  timer_refresh_hit(s);
  update_page_waits(s);
  build_pages(s);
}

void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address) {
  if (!sa1) return;
  sa1_flush_deferred(sa1);
  sa1->cpuBusAddress = address & 0xFFFFFF;
  update_page_waits(sa1);
}

void sa1_set_catch_up_deferral_for_tests(bool on) { s_defer_catch_ups = on; }

void sa1_flush_deferred(Sa1 *s) {
  if (!s || !s->deferTarget) return;
  const uint64_t target = s->deferTarget;
  s->deferTarget = 0;
  // The catch-ups ran with the bus address they were given; the address
  // the main CPU gave since stays.
  const uint32_t latest = s->cpuBusAddress;
  s->cpuBusAddress = s->deferAddress;
  if (const uint16_t bus = s->deferBus) {
    // The main CPU's byte came after the catch-ups up to deferBusAt and
    // before the later ones: the chip's own accesses after it replace it.
    s->deferBus = 0;
    if (s->masterClock < s->deferBusAt) sa1_sync(s, s->deferBusAt);
    s->openBus = (uint8_t)bus;
  }
  if (s->masterClock < target) sa1_sync(s, target);
  s->cpuBusAddress = latest;
}

void sa1_sync(Sa1 *s, uint64_t target) {
  if (s && s->deferTarget) sa1_flush_deferred(s);
  if (!s || s->masterClock >= target) return;
  unpark(s);
  // A catch-up that ends inside a loop carried out in closed form, or held
  // in reset or wait, may leave the next ones for later.
  if (sync_known_loop(s, target) || sync_general(s, target)) park(s);
}

uint8_t sa1_cpu_read(Sa1 *s, uint8_t bank, uint16_t off, uint8_t open_bus) {
  if (!s) return open_bus;
  before_outside_access(s);
  // (The cartridge read serves the main CPU's ROM pages before it calls
  // this; here ROM goes through the memory controller's full decode.)
  uint8_t v = open_bus;
  if (low_bank(bank) && off >= 0x2200 && off < 0x2400) {
    v = off == 0x2300 ? main_status(s) : open_bus;
  } else if (low_bank(bank) && off >= 0x3000 && off < 0x3800) {
    v = s->iram[off & 0x7FF];
  } else if ((low_bank(bank) && off >= 0x6000 && off < 0x8000) || (bank >= 0x40 && bank < 0x50)) {
    const uint32_t o = low_bank(bank) ? (uint32_t)s->reg.mainBwramBlock * 0x2000 + (off & 0x1FFF)
                                      : ((uint32_t)(bank & 0x0F) << 16) | off;
    v = s->charConvActive ? sa1::char_conv_type1_read(s, o, open_bus) : sa1::bwram_read(s, o, open_bus);
  } else {
    v = sa1::rom_cpu_read(s, bank, off, open_bus);
  }
  s->openBus = v;
  return v;
}

void sa1_cpu_write(Sa1 *s, uint8_t bank, uint16_t off, uint8_t v) {
  if (!s) return;
  before_outside_access(s);
  s->openBus = v;
  if (low_bank(bank) && off >= 0x2200 && off < 0x2400) {
    register_write(s, true, off, v);
  } else if (low_bank(bank) && off >= 0x3000 && off < 0x3800) {
    iram_write(s, s->reg.iramWriteMain, off, v);
  } else if (low_bank(bank) && off >= 0x6000 && off < 0x8000) {
    sa1::bwram_write(s, (uint32_t)s->reg.mainBwramBlock * 0x2000 + (off & 0x1FFF), v);
  } else if (bank >= 0x40 && bank < 0x50) {
    sa1::bwram_write(s, ((uint32_t)(bank & 0x0F) << 16) | off, v);
  }
}

uint8_t *sa1_cpu_memory_ptr(Sa1 *s, uint8_t bank, uint16_t off) {
  if (!s) return nullptr;
  before_outside_access(s);  // the caller may write through the pointer
  if (low_bank(bank) && off >= 0x2200 && off < 0x2400) return nullptr;
  if (low_bank(bank) && off >= 0x3000 && off < 0x3800) return &s->iram[off & 0x7FF];
  if ((low_bank(bank) && off >= 0x6000 && off < 0x8000) || (bank >= 0x40 && bank < 0x50)) {
    if (!s->bwram) return nullptr;
    const uint32_t o = low_bank(bank) ? (uint32_t)s->reg.mainBwramBlock * 0x2000 + (off & 0x1FFF)
                                      : ((uint32_t)(bank & 0x0F) << 16) | off;
    return &s->bwram[o % s->bwramSize];
  }
  if (sa1::main_vector_replaced(s, bank, off, nullptr)) return nullptr;
  uint32_t index;
  if (!sa1::rom_map(s, bank, off, &index)) return nullptr;
  return &s->rom[index];
}

int sa1_cpu_irq_pending(const Sa1 *s) { return s && sa1_cpu_irq_line(s) ? 1 : 0; }

uint64_t sa1_instructions_executed(Sa1 *s) {
  sa1_flush_deferred(s);
  return s ? s->instructions : 0;
}
uint64_t sa1_master_clock(Sa1 *s) {
  sa1_flush_deferred(s);
  return s ? s->masterClock : 0;
}

void sa1_set_rom_map_listener(Sa1 *s, void (*listener)(void *user), void *user) {
  if (!s) return;
  s->romMapListener = listener;
  s->romMapListenerUser = user;
}

int sa1_set_observer(Sa1 *s, const uint32_t *addresses, size_t count, Sa1ObserverFn callback, void *user) {
  if (!s || count > 4) return 0;
  before_outside_access(s);
  if (callback) {
    if (!addresses || count == 0) return 0;
    for (size_t k = 0; k < count; k++)
      if (addresses[k] > 0xFFFFFF) return 0;
    for (size_t k = 0; k < count; k++) s->observerAddresses[k] = addresses[k];
    s->observerCount = count;
    s->observerCallback = callback;
    s->observerUser = user;
  } else {
    s->observerCallback = nullptr;
    s->observerCount = 0;
    s->observerUser = nullptr;
  }
  return 1;
}

void sa1_saveload(Sa1 *s, SaveLoadStream *ss) {
  if (!s || !ss) return;
  before_outside_access(s);
  const bool loading = !saveload_is_saving(ss);
  // A load works on copies so that a failed one leaves the chip as it was.
  Sa1 t = *s;
  Interp816 cpu = *s->cpu;
  t.cpu = &cpu;
  interp816_saveload(t.cpu, ss);
  registers_saveload(&t.reg, ss);
  saveload_bytes(ss, t.iram, sizeof t.iram);
  saveload_u64(ss, &t.masterClock);
  saveload_u64(ss, &t.instructions);
  saveload_u32(ss, &t.hCounter);
  saveload_u16(ss, &t.vCounter);
  saveload_u8(ss, &t.rowCounter);
  saveload_u8(ss, &t.charConvActive);
  saveload_u8(ss, &t.openBus);
  saveload_u8(ss, &t.irqSource);
  saveload_u32(ss, &t.extraCycles);
  saveload_u32(ss, &t.cpuBusAddress);
  if (!loading || saveload_has_error(ss)) return;
  sanitise_loaded(&t);
  Interp816 *own = s->cpu;
  *own = cpu;
  *s = t;
  s->cpu = own;
  s->timerOwed = 0;
  timer_refresh_hit(s);
  update_page_waits(s);
  refresh_pages(s);
}

}  // extern "C"
