// The SA-1: the cartridge's own 65C816 with 2 KiB of I-RAM, the battery RAM
// shared as BW-RAM (with a packed-pixel bitmap view), a memory controller
// with four 1 MiB ROM bank registers, interrupts in both directions, an H/V
// timer, DMA with character conversion, an arithmetic unit and a bit reader.
// It runs lazily: the cartridge catches it up to the main CPU's master time
// before every access that can see it (one SA-1 cycle = 2 master cycles).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Interp816;
struct SaveLoadStream;

// Decoded register state: 128 bytes, saved in this order.
struct Sa1Registers {
  // $2200-$2202 (main CPU)
  uint8_t irqToSa1Bit;      // $2200 bit 7 as last written
  uint8_t sa1Wait;          // $2200 bit 6
  uint8_t sa1Reset;         // $2200 bit 5: held in reset
  uint8_t nmiToSa1Bit;      // $2200 bit 4 as last written
  uint8_t messageToSa1;     // $2200 bits 0-3
  uint8_t mainIrqEnable;    // $2201 bit 7: main-CPU IRQ for SA-1 requests
  uint8_t charConvIrqEnable;  // $2201 bit 5
  uint8_t reserved7;
  uint16_t resetVector;     // $2203/$2204
  uint16_t nmiVector;       // $2205/$2206
  uint16_t irqVector;       // $2207/$2208
  // $2209-$220F (SA-1)
  uint8_t irqToMainBit;     // $2209 bit 7 as last written
  uint8_t irqVectorReplaced;  // $2209 bit 6
  uint8_t nmiVectorReplaced;  // $2209 bit 4
  uint8_t messageToMain;    // $2209 bits 0-3
  uint8_t sa1IrqFromMainEnable;  // $220A bit 7
  uint8_t sa1TimerIrqEnable;     // $220A bit 6
  uint8_t sa1DmaIrqEnable;       // $220A bit 5
  uint8_t sa1NmiEnable;          // $220A bit 4
  uint16_t mainNmiVector;   // $220C/$220D
  uint16_t mainIrqVector;   // $220E/$220F
  // Timer ($2210-$2215)
  uint8_t timerLinear;      // $2210 bit 7
  uint8_t timerVEnable;     // $2210 bit 1
  uint8_t timerHEnable;     // $2210 bit 0
  uint8_t reserved29;
  uint16_t hCompare;
  uint16_t vCompare;
  // Memory controller and BW-RAM / I-RAM protection
  uint8_t bankInUse[4];     // $2220-$2223 bit 7
  uint8_t bank[4];          // $2220-$2223 bits 0-2
  uint8_t mainBwramBlock;   // $2224 bits 0-4
  uint8_t sa1BitmapView;    // $2225 bit 7
  uint8_t sa1BwramBlock;    // $2225 bits 0-6
  uint8_t bwramWriteMain;   // $2226 bit 7
  uint8_t bwramWriteSa1;    // $2227 bit 7
  uint8_t bwramProtect;     // $2228 bits 0-3: first 256 << n bytes protected
  uint8_t iramWriteMain;    // $2229, one bit per 256-byte page
  uint8_t iramWriteSa1;     // $222A
  // DMA control ($2230) and character conversion ($2231)
  uint8_t dmaEnable;        // $2230 bit 7
  uint8_t dmaPriority;      // bit 6 (stored only)
  uint8_t dmaCharConv;      // bit 5
  uint8_t dmaCharConvType1; // bit 4 (clear: type 2)
  uint8_t dmaDestBwram;     // bit 2 (0: I-RAM)
  uint8_t dmaSource;        // bits 0-1: 0 ROM, 1 BW-RAM, 2 I-RAM, 3 none
  uint8_t charConvEnd;      // $2231 bit 7
  uint8_t charConvWidth;    // w: 1 << w tiles per bitmap row (0-5)
  uint8_t charConvDepth;    // c: 0 8 bpp, 1 4 bpp, 2 2 bpp
  uint8_t reserved59;
  uint32_t dmaSourceAddress;
  uint32_t dmaDestAddress;
  uint16_t dmaCount;        // 0 means 65536
  uint8_t bitmap2bpp;       // $223F bit 7
  uint8_t bitmapFile[16];   // $2240-$224F
  // Arithmetic unit ($2250-$2254)
  uint8_t mathCumulative;
  uint8_t mathDivide;
  uint8_t reserved89;
  uint16_t mathA;
  uint16_t mathB;
  uint8_t reserved94[2];
  uint64_t mathResult;      // 40 bits used
  uint8_t mathOverflow;
  // Bit reader ($2258-$225B)
  uint8_t bitAutoIncrement;
  uint8_t bitsPerRead;      // 1-16
  uint8_t bitOffset;        // 0-7
  uint32_t bitAddress;      // 24-bit
  // Pending interrupts
  uint8_t pendingMainIrq;      // main-CPU IRQ from the SA-1
  uint8_t pendingCharConvIrq;  // main-CPU IRQ for character conversion
  uint8_t pendingSa1Irq;       // SA-1 IRQ from the main CPU
  uint8_t pendingTimerIrq;
  uint8_t pendingDmaIrq;
  uint8_t pendingNmi;
  uint16_t hLatch;          // H / 4
  uint16_t vLatch;
  uint8_t reserved122[6];
};
static_assert(sizeof(Sa1Registers) == 128, "SA-1 register block is 128 bytes");

// The host view of the SA-1's own bus, in 2 KiB pages over the 24-bit
// space (sa1_internal.h): a page's first host byte, or null where the full
// decode is needed, and its kind.
namespace sa1 {
constexpr uint32_t kSa1PageShift = 11;
constexpr uint32_t kSa1Pages = 1u << (24 - kSa1PageShift);
enum : uint8_t { kSa1PageIram = 0, kSa1PageBwram = 1, kSa1PageRom = 2 };
}  // namespace sa1

struct Sa1PageMap {
  uint8_t *read[sa1::kSa1Pages];
  uint8_t kind[sa1::kSa1Pages];
};

// What the instruction observer is told before an observed instruction.
struct Sa1ObserverEvent {
  uint32_t address;  // 24-bit address of the instruction
  uint64_t masterClock;
  const uint8_t *iram;
  const uint8_t *bwram;
  uint64_t iramSize;  // always 2048
  uint64_t bwramSize;
  uint16_t x;         // the SA-1's X register
};
typedef void (*Sa1ObserverFn)(void *user, const Sa1ObserverEvent *event);

namespace interp816_count {
struct PageCount;
}

// The short loop the catch-up last recognised (sa1_step.cpp), kept with
// the state it was worked out under, the page map's epoch among it (`key`,
// see loop_key in sa1_internal.h; no loop: a key no state has). The ROM
// wait is not part of it: the step lengths are kept for both values of
// it. Not part of the snapshot: it is worked out again.
struct Sa1LoopMemo {
  struct Key {
    uint32_t dpBanks;     // D, PB, DB
    uint32_t pagesEpoch;  // Sa1::pagesEpoch
    uint64_t modes;       // M, E; no NMI pending, neither waiting nor stopped
    uint64_t writes;      // the BW-RAM window and block, write enables and protection
  } key;
  uint16_t head;          // the loop's first instruction in bank PB
  uint16_t braPc;         // its branch (head + body)
  uint8_t body;           // bytes of the loop's first instruction (0: a spin)
  uint8_t width;          // counter (or loaded value) bytes: 1 or 2
  uint8_t load;           // 1: a wait (LDA, then BEQ or BNE back); 0: INC, then BRA
  uint8_t branch;         // the branch opcode
  uint8_t shape;          // loop_shape (sa1_internal.h) of body, load and width
  // 1: the code bytes lie in a row (code[i] == code[0] + i) with eight
  // bytes from the first on their page, so that codeWord and codeMask
  // answer.
  uint8_t codeInRow;
  const uint8_t *code[5];  // the loop's code bytes on the host, and their values
  uint8_t bytes[5];
  uint64_t codeWord, codeMask;  // the code bytes little-endian, and the mask of their bytes
  uint8_t *counter[2];    // the counter's (or loaded value's) bytes on the host
  // The two instructions' page counters (samePage: one for both).
  interp816_count::PageCount *headPage, *braPage;
  uint8_t samePage;
  uint32_t headCycles, braCycles;
  // By the ROM wait w (0 or 1): each instruction's extra cycles, the
  // length in master cycles of one pass, and of the step PC is on by
  // [on the branch][w] (a spin: always the branch).
  uint32_t headExtra[2], braExtra[2];
  uint32_t passLength[2];
  uint32_t firstLength[2][2];
};

struct Sa1 {
  uint8_t *rom;  // cartridge ROM (not owned)
  uint32_t romSize;
  uint8_t *bwram;  // cartridge battery RAM (not owned; may be null)
  uint32_t bwramSize;
  uint8_t iram[2048];
  Interp816 *cpu;  // owned
  Sa1Registers reg;
  uint64_t masterClock;
  uint64_t instructions;
  uint32_t hCounter;  // master cycles within the timer line
  uint16_t vCounter;
  uint8_t rowCounter;      // character-conversion type 2 row (0-15)
  uint8_t charConvActive;  // character conversion type 1 running
  uint8_t openBus;
  uint8_t irqSource;       // interrupt offered this step: 0 none, 1 NMI, 2 IRQ
  uint32_t extraCycles;    // wait and DMA cycles of the current instruction
  uint32_t cpuBusAddress;  // the main CPU's current 24-bit bus address
  Sa1ObserverFn observerCallback;
  void *observerUser;
  uint32_t observerAddresses[4];
  size_t observerCount;
  // Host view of the SA-1's own bus in 2 KiB pages (owned; see sa1.cpp):
  // rebuilt when the ROM bank registers or the SA-1 BW-RAM window change.
  Sa1PageMap *pages;
  // The register values the ROM pages ($2220-$2223: in-use bits, then
  // banks) and the window pages ($2225) were last built for.
  uint8_t pagesRomKey[8];
  uint8_t pagesWindowKey;
  // Counts the times pages were built again (the loop memo follows it).
  uint32_t pagesEpoch;
  Sa1LoopMemo loopMemo;
  // Extra cycles of a fast page access by kind: I-RAM 0, BW-RAM 1, ROM the
  // controller wait for the main CPU's current bus address.
  uint8_t pageWait[4];
  // Timer counts owed since the counters were last brought up to date, and
  // the counts from there until the pending timer flag would next be
  // raised (all ones: never, or already raised).
  uint64_t timerOwed;
  uint64_t timerHit;
  // Told whenever the ROM pages were built again (the main CPU's host view
  // of the same ROM follows them).
  void (*romMapListener)(void *user);
  void *romMapListenerUser;
  // Catch-ups the run core leaves for later (sa1_catch_up_step). While the
  // chip stands in a loop carried out in closed form, with no interrupt
  // request pending, it cannot reach the main CPU by itself before the
  // timer next raises its flag (parkUntil): it cannot raise the main CPU's
  // IRQ line or change the loop, and everything the main CPU sees of it
  // goes through a call that first runs what was left (sa1_flush_deferred).
  // The catch-ups of consecutive steps whose bus addresses are on or off
  // the ROM bus alike come to the same as the last of them alone, so only
  // that one is kept: deferTarget (0: none) and deferAddress. A byte the
  // main CPU puts on the chip's bus meanwhile (its open-bus value) is kept
  // in deferBus (0x100 | byte) with the pending target it came after.
  uint8_t deferOnRom;
  uint16_t deferBus;
  uint32_t deferAddress;
  // While the last catch-up ended in such a loop: the time it may stand
  // until (0: not parked).
  uint64_t parkUntil;
  uint64_t deferTarget;
  uint64_t deferBusAt;
};

// Size of the block written by sa1_saveload.
enum { kSa1SavedSize = 2238 };

extern "C" {

// Null when the record or its processor cannot be allocated.
Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize);
void sa1_destroy(Sa1 *sa1);
void sa1_reset(Sa1 *sa1);
void sa1_set_cpu_bus_address(Sa1 *sa1, uint32_t address);
// Runs the SA-1 until its clock reaches `master_time` (it may pass it by up
// to one instruction).
void sa1_sync(Sa1 *sa1, uint64_t master_time);
// Runs the catch-ups left for later (a no-op when there are none).
void sa1_flush_deferred(Sa1 *sa1);
// sa1_set_cpu_bus_address + sa1_sync, with the call left out when the SA-1
// is already at `master_time`.
static inline void sa1_catch_up(Sa1 *sa1, uint32_t cpu_bus_address, uint64_t master_time) {
  if (sa1->deferTarget) sa1_flush_deferred(sa1);
  sa1->cpuBusAddress = cpu_bus_address & 0xFFFFFF;
  if (sa1->masterClock < master_time) sa1_sync(sa1, master_time);
}
// Whether the main CPU's bus address is on the ROM bus, where an SA-1 ROM
// access waits a cycle for it.
static inline bool sa1_main_on_rom(uint32_t address) {
  // Banks $00-$3F and $80-$BF from $8000, banks $C0-$FF whole: by bank
  // bits 23 and 22 and offset bit 15, the cases 0-01, 1-01, 1-10 and 1-11.
  const uint32_t kind = ((address >> 21) & 6) | ((address >> 15) & 1);
  return (0xE2u >> kind) & 1;
}
// sa1_catch_up at the end of a main-CPU step, left for later while the chip
// is parked (see Sa1::parkUntil) and the step's bus address is on or off the
// ROM bus as the pending catch-up's.
static inline void sa1_catch_up_step(Sa1 *sa1, uint32_t cpu_bus_address, uint64_t master_time) {
  const uint32_t address = cpu_bus_address & 0xFFFFFF;
  if (master_time < sa1->parkUntil) {
    const uint8_t on_rom = sa1_main_on_rom(address);
    if (!sa1->deferTarget) {
      if (sa1->masterClock >= master_time) {
        sa1->cpuBusAddress = address;
        return;
      }
      sa1->deferOnRom = on_rom;
    }
    if (on_rom == sa1->deferOnRom) {
      sa1->cpuBusAddress = address;
      sa1->deferAddress = address;
      sa1->deferTarget = master_time;
      return;
    }
  }
  sa1_catch_up(sa1, address, master_time);
}
// The time the chip stands at, or will once what was left is run (it may
// then pass it by up to one instruction).
static inline uint64_t sa1_caught_up_to(const Sa1 *sa1) {
  return sa1->deferTarget > sa1->masterClock ? sa1->deferTarget : sa1->masterClock;
}
// The main CPU put `value` on the chip's bus (a ROM read served without a
// catch-up): its open-bus value, after what was left.
static inline void sa1_note_main_bus(Sa1 *sa1, uint8_t value) {
  if (sa1->deferTarget) {
    sa1->deferBus = (uint16_t)(0x100 | value);
    sa1->deferBusAt = sa1->deferTarget;
  } else {
    sa1->openBus = value;
  }
}
// A main-CPU read of a plain ROM page (the SA-1's ROM pages: the main CPU
// sees the same memory controller there): the byte, with openBus set as
// sa1_cpu_read sets it; -1 elsewhere (sa1_cpu_read then decodes).
static inline int sa1_cpu_read_rom_page(Sa1 *sa1, uint8_t bank, uint16_t offset) {
  const uint32_t page = ((uint32_t)bank << 5) | (offset >> sa1::kSa1PageShift);
  if (sa1->pages->kind[page] != sa1::kSa1PageRom) return -1;
  const uint8_t v = sa1->pages->read[page][offset & ((1u << sa1::kSa1PageShift) - 1)];
  sa1->openBus = v;
  return v;
}
// The main CPU's view of the cartridge.
uint8_t sa1_cpu_read(Sa1 *sa1, uint8_t bank, uint16_t offset, uint8_t open_bus);
void sa1_cpu_write(Sa1 *sa1, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t *sa1_cpu_memory_ptr(Sa1 *sa1, uint8_t bank, uint16_t offset);
// 1 while the main CPU's IRQ line is asserted by the SA-1.
int sa1_cpu_irq_pending(const Sa1 *sa1);
// The same line, inline for the per-step poll. The two enables sit side by
// side as the two requests do (all 0/1 flags), so one pair masks the other.
static inline bool sa1_cpu_irq_line(const Sa1 *sa1) {
  const Sa1Registers &r = sa1->reg;
  static_assert(offsetof(Sa1Registers, charConvIrqEnable) == offsetof(Sa1Registers, mainIrqEnable) + 1, "IRQ pairs");
  static_assert(offsetof(Sa1Registers, pendingCharConvIrq) == offsetof(Sa1Registers, pendingMainIrq) + 1, "IRQ pairs");
  uint16_t enables, requests;
  memcpy(&enables, &r.mainIrqEnable, 2);
  memcpy(&requests, &r.pendingMainIrq, 2);
  return (enables & requests) != 0;
}
// (Both run what was left for later first.)
uint64_t sa1_instructions_executed(Sa1 *sa1);
uint64_t sa1_master_clock(Sa1 *sa1);
// Tests: catch-ups are never left for later while off.
void sa1_set_catch_up_deferral_for_tests(bool on);
// `listener` (null: none) is called after every change of the memory
// controller's ROM mapping; it survives resets.
void sa1_set_rom_map_listener(Sa1 *sa1, void (*listener)(void *user), void *user);
// Up to four 24-bit addresses; a null callback clears the observer.
int sa1_set_observer(Sa1 *sa1, const uint32_t *addresses, size_t count, Sa1ObserverFn callback, void *user);
void sa1_saveload(Sa1 *sa1, SaveLoadStream *ss);

}  // extern "C"
