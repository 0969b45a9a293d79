// The SA-1's fast paths against the full ones: the host pages of its bus
// against the full decode (reads, writes, extra cycles, open bus) over
// every page under several memory sizes and register settings, the
// compiled step against the generic step over the callbacks, and the lazy
// timer and catch-up: one long catch-up ends in the same state as catching
// up one instruction at a time.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "runtime/interp816.h"
#include "runtime/saveload_stream.h"
#include "sa1_test_util.h"
#include "snes/sa1_internal.h"

namespace {

// ------------------------------------------------------------ page map

struct MapCase {
  const char *name;
  uint32_t romSize, bwramSize;
  uint8_t banks[4];   // $2220-$2223
  uint8_t window;     // $2225
  bool viaSnapshot;   // set up on another chip and loaded from its block
};

const MapCase kMapCases[] = {
    {"reset 1 MiB", 1u << 20, 0x2000, {0x00, 0x01, 0x02, 0x03}, 0x00, false},
    {"banks in use 8 MiB", 8u << 20, 0x40000, {0x84, 0x85, 0x06, 0x87}, 0x05, false},
    {"32 KiB ROM, 2 KiB BW-RAM", 0x8000, 0x800, {0x80, 0x81, 0x82, 0x83}, 0x7F, false},
    {"odd sizes wrap inside pages", 0x30400, 0x1C00, {0x81, 0x02, 0x83, 0x00}, 0x03, false},
    {"bitmap window, no BW-RAM", 0x40000, 0, {0x00, 0x81, 0x02, 0x03}, 0x82, false},
    {"loaded from a snapshot", 4u << 20, 0x8000, {0x83, 0x82, 0x81, 0x80}, 0x09, true},
};

// Memory whose bytes differ between any two nearby offsets of a page and
// between pages, so that a page mapped to the wrong place reads wrong.
void fill_without_period(Sa1Rig &rig) {
  auto hash = [](uint32_t i) { return (uint8_t)((i * 2654435761u) >> 13); };
  for (uint32_t i = 0; i < rig.sa1->romSize; i++) rig.rom[i] = hash(i);
  for (uint32_t i = 0; i < rig.bwram.size(); i++) rig.bwram[i] = hash(i ^ 0x5555);
}

void set_up(Sa1Rig &rig, const MapCase &c) {
  for (int r = 0; r < 4; r++) rig.main_write((uint16_t)(0x2220 + r), c.banks[r]);
  rig.sa1_write(0x2225, c.window);
  rig.sa1_write(0x2209, 0x50);  // main-CPU vectors replaced
  rig.sa1_write(0x220C, 0x12);
  rig.sa1_write(0x220F, 0x34);
}

// The addresses looked at: both ends and the middle of every 2 KiB page,
// and every vector byte of banks $00 and $80.
std::vector<uint32_t> probe_addresses() {
  std::vector<uint32_t> out;
  for (uint32_t page = 0; page < sa1::kSa1Pages; page++)
    for (uint32_t o : {0u, 1u, 0x400u, 0x7FEu, 0x7FFu}) out.push_back((page << sa1::kSa1PageShift) | o);
  for (uint32_t bank : {0x00u, 0x80u})
    for (uint32_t a = 0xFFE0; a <= 0xFFFF; a++) out.push_back(bank << 16 | a);
  return out;
}

TEST(Sa1FastPaths, PagesReadAsTheFullDecode) {
  const std::vector<uint32_t> addresses = probe_addresses();
  for (const MapCase &c : kMapCases) {
    SCOPED_TRACE(c.name);
    Sa1Rig rig(c.romSize, c.bwramSize);
    fill_without_period(rig);
    if (c.viaSnapshot) {
      Sa1Rig other(c.romSize, c.bwramSize);
      set_up(other, c);
      EXPECT_TRUE(load_block(rig.sa1, save_block(other.sa1)));
    } else {
      set_up(rig, c);
    }
    Sa1 *s = rig.sa1;
    // Pages with registers always decode.
    for (uint32_t bank = 0; bank < 256; bank++) {
      if (bank & 0x40) continue;
      ASSERT_EQ(s->pages->read[bank << 5 | 0x2200 >> sa1::kSa1PageShift], nullptr) << bank;
    }
    for (uint32_t main_address : {0x7E0000u, 0x008000u}) {
      sa1_set_cpu_bus_address(s, main_address);
      for (uint8_t source : {0, 2}) {  // no interrupt / IRQ entry (vector bytes of bank $00)
        s->irqSource = source;
        for (uint32_t a : addresses) {
          s->openBus = 0x5A;
          s->extraCycles = 0;
          const uint8_t fast = sa1::bus_read(s, a);
          const uint32_t fast_cycles = s->extraCycles;
          const uint8_t fast_bus = s->openBus;
          s->openBus = 0x5A;
          s->extraCycles = 0;
          const uint8_t full = sa1::bus_read_decode(s, a);
          ASSERT_EQ(fast, full) << std::hex << a;
          ASSERT_EQ(fast_cycles, s->extraCycles) << std::hex << a;
          ASSERT_EQ(fast_bus, s->openBus) << std::hex << a;
        }
      }
      s->irqSource = 0;
    }
    // The main CPU's view outside its registers, I-RAM and BW-RAM: the
    // memory controller (the ROM pages serve it).
    for (uint32_t a : addresses) {
      const uint8_t bank = (uint8_t)(a >> 16);
      const uint16_t off = (uint16_t)a;
      const bool low = !(bank & 0x40);
      if ((low && off >= 0x2200 && off < 0x8000) || (bank >= 0x40 && bank < 0x50)) continue;
      // What the cartridge read serves: the ROM page, else the chip's read.
      const int page = sa1_cpu_read_rom_page(s, bank, off);
      const uint8_t served = page >= 0 ? (uint8_t)page : sa1_cpu_read(s, bank, off, 0x5A);
      ASSERT_EQ(served, sa1::rom_cpu_read(s, bank, off, 0x5A)) << std::hex << a;
    }
  }
}

TEST(Sa1FastPaths, PagesWriteAsTheFullDecode) {
  const std::vector<uint32_t> addresses = probe_addresses();
  for (const MapCase &c : kMapCases) {
    SCOPED_TRACE(c.name);
    // Protection on and off; I-RAM pages partly writable.
    for (uint8_t enable : {0x00, 0x80}) {
      Sa1Rig fast_rig(c.romSize, c.bwramSize), full_rig(c.romSize, c.bwramSize);
      for (Sa1Rig *rig : {&fast_rig, &full_rig}) {
        set_up(*rig, c);
        rig->main_write(0x2228, 0x05);  // the first 8 KiB protected
        rig->sa1_write(0x2227, enable);
        rig->sa1_write(0x222A, 0xA5);
      }
      Sa1 *f = fast_rig.sa1, *g = full_rig.sa1;
      uint8_t v = 1;
      for (uint32_t a : addresses) {
        v = (uint8_t)(v * 5 + 1);
        f->extraCycles = g->extraCycles = 0;
        sa1::bus_write(f, a, v);
        sa1::bus_write_decode(g, a, v);
        ASSERT_EQ(f->extraCycles, g->extraCycles) << std::hex << a;
        ASSERT_EQ(f->openBus, g->openBus) << std::hex << a;
      }
      EXPECT_EQ(0, memcmp(f->iram, g->iram, sizeof f->iram));
      EXPECT_EQ(fast_rig.bwram, full_rig.bwram);
      EXPECT_EQ(save_block(f), save_block(g));
    }
  }
}

// ------------------------------------------------------ a small assembler

struct Code {
  std::vector<uint8_t> bytes;
  Code &op(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  uint16_t here() const { return (uint16_t)(0x8000 + bytes.size()); }
  // A relative branch to `target` (an address of bank $00).
  Code &branch(uint8_t opcode, uint16_t target) {
    const int rel = (int)target - (int)(here() + 2);
    return op({opcode, (uint8_t)(int8_t)rel});
  }
};

// Every memory kind and addressing form the fast paths serve, in both
// widths, with calls, the stack and register reads in between. Ends in a
// loop that keeps all of it going.
std::vector<uint8_t> mixed_program() {
  Code c;
  c.op({0x18, 0xFB});                    // CLC / XCE: native
  c.op({0xA9, 0xFF, 0x8D, 0x2A, 0x22});  // I-RAM writes on ($222A)
  c.op({0xA9, 0x80, 0x8D, 0x27, 0x22});  // BW-RAM writes on ($2227)
  c.op({0xA9, 0x02, 0x8D, 0x25, 0x22});  // SA-1 window: block 2
  c.op({0xC2, 0x30});                    // REP #$30
  c.op({0xA2, 0xFF, 0x07, 0x9A});        // LDX #$07FF / TXS
  const uint16_t top = c.here();
  c.op({0xA9, 0x34, 0x12});              // LDA #$1234
  c.op({0x8D, 0x00, 0x04});              // STA $0400 (I-RAM)
  c.op({0xEE, 0x00, 0x04});              // INC $0400
  c.op({0xAD, 0x00, 0x34});              // LDA $3400 (its $3000 mirror)
  c.op({0x8D, 0x10, 0x60});              // STA $6010 (window)
  c.op({0xAF, 0x00, 0x00, 0xC0});        // LDA $C00000 (ROM)
  c.op({0x8F, 0x20, 0x00, 0x40});        // STA $400020 (BW-RAM)
  c.op({0x6F, 0x00, 0x80, 0x00});        // ADC $008000 (ROM)
  c.op({0x8F, 0x00, 0x05, 0x00});        // STA $000500
  c.op({0xA2, 0x10, 0x00});              // LDX #$0010
  const uint16_t loop = c.here();
  c.op({0xBF, 0x00, 0x80, 0x00});        // LDA $008000,X
  c.op({0x9D, 0x00, 0x06});              // STA $0600,X
  c.op({0x7F, 0x00, 0x00, 0x40});        // ADC $400000,X
  c.op({0x9F, 0x00, 0x10, 0x40});        // STA $401000,X
  c.op({0xCA, 0xCA});                    // DEX / DEX
  c.branch(0x10, loop);                  // BPL loop
  c.op({0xE2, 0x20});                    // SEP #$20
  c.op({0xAD, 0x01, 0x23});              // LDA $2301
  c.op({0x8D, 0x30, 0x04});              // STA $0430
  c.op({0xAD, 0x00, 0x50});              // LDA $5000 (open bus)
  c.op({0x8D, 0x31, 0x04});              // STA $0431
  c.op({0xAF, 0x05, 0x00, 0x60});        // LDA $600005 (bitmap view)
  c.op({0x8D, 0x32, 0x04});              // STA $0432
  const size_t call = c.bytes.size();
  c.op({0x20, 0x00, 0x00});              // JSR sub (patched below)
  c.op({0xEE, 0x40, 0x04});              // INC $0440
  c.op({0xC2, 0x20});                    // REP #$20
  c.op({0x4C, (uint8_t)top, (uint8_t)(top >> 8)});  // JMP top
  const uint16_t sub = c.here();
  c.op({0x48, 0xDA, 0x5A, 0x0B});        // PHA / PHX / PHY / PHD
  c.op({0x2B, 0x7A, 0xFA, 0x68});        // PLD / PLY / PLX / PLA
  c.op({0x60});                          // RTS
  c.bytes[call + 1] = (uint8_t)sub;
  c.bytes[call + 2] = (uint8_t)(sub >> 8);
  return c.bytes;
}

// The state the main CPU or a snapshot can see.
std::vector<uint8_t> chip_state(Sa1Rig &rig) {
  std::vector<uint8_t> out = save_block(rig.sa1);
  out.insert(out.end(), rig.bwram.begin(), rig.bwram.end());
  return out;
}

TEST(Sa1FastPaths, CompiledStepRunsAsTheGenericStep) {
  Sa1Rig compiled(1u << 20, 0x8000), generic(1u << 20, 0x8000);
  const std::vector<uint8_t> code = mixed_program();
  for (Sa1Rig *rig : {&compiled, &generic}) {
    rig->start(code);
    sa1_set_cpu_bus_address(rig->sa1, 0x008123);  // the main CPU on ROM: wait cycles
  }
  // The catch-up's step, with the processor's generic step over its
  // callbacks in place of the compiled one.
  Sa1 *g = generic.sa1;
  auto generic_step = [&]() {
    Interp816 *c = g->cpu;
    if (c->nmiWanted) {
      g->irqSource = 1;
    } else {
      const bool irq = sa1::sa1_irq_line(g);
      c->irqWanted = irq;
      g->irqSource = irq ? 2 : 0;
    }
    g->extraCycles = 0;
    int cycles = interp816_runOpcode(c);
    if (cycles < 1) cycles = 1;
    const uint64_t d = 2 * ((uint64_t)cycles + g->extraCycles);
    g->masterClock += d;
    sa1::timer_charge(g, d);
    g->instructions++;
    g->irqSource = 0;
  };
  for (uint64_t until = 20000; until <= 200000; until += 20000) {
    sa1_sync(compiled.sa1, until);
    while (g->instructions < compiled.sa1->instructions) generic_step();
    sa1::timer_settle(g);
    ASSERT_EQ(chip_state(compiled), chip_state(generic)) << until;
  }
  EXPECT_GT(compiled.sa1->instructions, 10000u);
  EXPECT_NE(compiled.sa1->iram[0x440], 0);  // the loop went round
}

// The SA-1 timer's IRQ with a handler that latches the counters, under a
// main loop: the flag must rise at the same instruction however the
// catch-up is cut.
std::vector<uint8_t> timer_program(uint8_t mode, uint16_t h, uint16_t v, uint16_t *handler) {
  Code c;
  c.op({0x18, 0xFB, 0xC2, 0x10});        // native, 16-bit X
  c.op({0xA9, 0xFF, 0x8D, 0x2A, 0x22});  // I-RAM writes on
  c.op({0xA2, 0xFF, 0x07, 0x9A});        // LDX #$07FF / TXS
  c.op({0xA9, (uint8_t)h, 0x8D, 0x12, 0x22, 0xA9, (uint8_t)(h >> 8), 0x8D, 0x13, 0x22});
  c.op({0xA9, (uint8_t)v, 0x8D, 0x14, 0x22, 0xA9, (uint8_t)(v >> 8), 0x8D, 0x15, 0x22});
  c.op({0xA9, mode, 0x8D, 0x10, 0x22});  // $2210
  c.op({0xA9, 0x40, 0x8D, 0x0A, 0x22});  // timer IRQ enabled
  c.op({0xA2, 0x00, 0x00, 0x58});        // LDX #0 / CLI
  const uint16_t loop = c.here();
  c.op({0xEE, 0x00, 0x04});              // INC $0400
  c.op({0xAD, 0x01, 0x23, 0x8D, 0x01, 0x04});  // LDA $2301 / STA $0401
  c.branch(0x80, loop);                  // BRA loop
  *handler = c.here();
  c.op({0x48});                          // PHA
  c.op({0xAD, 0x02, 0x23, 0x9D, 0x00, 0x05});  // LDA $2302 / STA $0500,X (latches)
  c.op({0xAD, 0x04, 0x23, 0x9D, 0x01, 0x05});  // LDA $2304 / STA $0501,X
  c.op({0xE8, 0xE8});                    // INX / INX
  c.op({0xE0, 0x00, 0x02, 0xD0, 0x03, 0xA2, 0x00, 0x00});  // wrap X at $200
  c.op({0xA9, 0x40, 0x8D, 0x0B, 0x22});  // clear the timer flag
  c.op({0x68, 0x40});                    // PLA / RTI
  return c.bytes;
}

TEST(Sa1FastPaths, OneLongCatchUpEndsAsOneInstructionAtATime) {
  struct Case {
    const char *name;
    uint8_t mode;
    uint16_t h, v;
  } cases[] = {
      {"H", 0x01, 0x0050, 0},
      {"H and V", 0x03, 0x0020, 3},
      {"V", 0x02, 0, 5},
      {"linear H and V", 0x83, 0x0100, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Sa1Rig whole, pieces;
    uint16_t handler = 0;
    const std::vector<uint8_t> code = timer_program(k.mode, k.h, k.v, &handler);
    for (Sa1Rig *rig : {&whole, &pieces}) {
      rig->main_write(0x2207, (uint8_t)handler);
      rig->main_write(0x2208, (uint8_t)(handler >> 8));
      rig->start(code);
      sa1_set_cpu_bus_address(rig->sa1, 0x7E0000);
    }
    for (uint64_t until = 50000; until <= 2000000; until += 50000) {
      sa1_sync(whole.sa1, until);
      while (pieces.sa1->masterClock < until) pieces.step();
      ASSERT_EQ(chip_state(whole), chip_state(pieces)) << until;
    }
    EXPECT_NE(whole.sa1->iram[0x502] | whole.sa1->iram[0x503], 0);  // the handler ran twice at least
  }
}

// ------------------------------------------------------- loop skipping

// A short loop at its end: the counter and what else the SA-1 leaves must
// not tell whether the iterations were skipped or stepped.
struct LoopCase {
  const char *name;
  uint8_t kind;          // 0xEE INC abs, 0xE6 INC dp, 0x80 spin (BRA to itself),
                         // 0xAD LDA abs / BEQ, 0xA5 LDA dp / BNE
  bool wide;             // 16-bit memory
  bool emulation;        // loop runs in emulation mode (8-bit)
  uint16_t dp;           // D
  uint8_t db;            // DB
  uint16_t operand;      // the INC's operand
  uint32_t counter;      // 24-bit address of the counter (0: none)
  uint16_t init;         // the counter's start value
  bool code_in_iram;     // the loop copied to I-RAM $0300 and run there
  uint32_t main_bus;     // the main CPU's bus address (ROM waits or none)
  bool timer;            // an H-timer IRQ whose handler counts at $0420
  bool protect;          // the counter's I-RAM page write-protected
  bool skips;            // the loop is skipped
  uint16_t at = 0;       // the loop's ROM address (0: where the program puts it)
  bool flag_only = false;  // the H timer raises its flag with its IRQ off (no handler)
};

const LoopCase kLoopCases[] = {
    // name                                   kind  wide   emu    D       DB    operand counter   init
    //                                        in I-RAM  main bus  timer  protect skips
    {"INC abs 16-bit, I-RAM, main on ROM",    0xEE, true,  false, 0,      0x00, 0x0150, 0x000150, 0xFF00,
                                              false, 0x008000, false, false, true},
    {"INC abs 8-bit, BW-RAM window",          0xEE, false, false, 0,      0x00, 0x6001, 0x006001, 0x00F0,
                                              false, 0x7E0000, false, false, true},
    {"INC abs 16-bit, BW-RAM bank $40",       0xEE, true,  false, 0,      0x40, 0x1FFF, 0x401FFF, 0xFFF0,
                                              false, 0x008000, false, false, true},
    {"INC dp 16-bit, D low byte set",         0xE6, true,  false, 0x0123, 0x00, 0x0045, 0x000168, 0x7FF0,
                                              false, 0x7E0000, false, false, true},
    {"INC dp 8-bit, emulation mode",          0xE6, false, true,  0x0000, 0x00, 0x0080, 0x000080, 0x00FE,
                                              false, 0x008000, false, false, true},
    {"INC dp 16-bit wraps bank 0",            0xE6, true,  false, 0xFFF0, 0x00, 0x0020, 0x000010, 0x1234,
                                              false, 0x7E0000, false, false, true},
    {"INC abs 16-bit, code in I-RAM",         0xEE, true,  false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              true,  0x008000, false, false, true},
    {"INC abs 16-bit under the timer IRQ",    0xEE, true,  false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x008000, true,  false, true},
    {"INC dp 8-bit under the timer IRQ",      0xE6, false, false, 0x0100, 0x00, 0x0050, 0x000150, 0x0000,
                                              false, 0x7E0000, true,  false, true},
    {"spin, main on ROM",                     0x80, false, false, 0,      0x00, 0,      0,        0,
                                              false, 0x008000, false, false, true},
    {"spin in I-RAM under the timer IRQ",     0x80, false, false, 0,      0x00, 0,      0,        0,
                                              true,  0x7E0000, true,  false, true},
    {"LDA abs 8-bit / BEQ wait, I-RAM",       0xAD, false, false, 0x4400, 0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x008000, false, false, true},
    {"LDA abs 16-bit / BEQ wait under timer", 0xAD, true,  false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x7E0000, true,  false, true},
    {"LDA dp 16-bit / BNE wait, D low set",   0xA5, true,  false, 0x0123, 0x00, 0x002D, 0x000150, 0x0100,
                                              false, 0x008000, false, false, true},
    {"LDA dp 8-bit / BNE wait, emulation",    0xA5, false, true,  0x0000, 0x00, 0x0050, 0x000050, 0x0001,
                                              false, 0x7E0000, false, false, true},
    {"INC of its own operand",                0xEE, false, false, 0,      0x00, 0x0301, 0x000301, 0x0000,
                                              true,  0x008000, false, false, false},
    {"INC of a write-protected page",         0xEE, true,  false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x008000, false, true,  false},
    {"INC abs 16-bit across a ROM page end",  0xEE, true,  false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x008000, false, false, true,  0x87FD},
    {"spin across a ROM page end",            0x80, false, false, 0,      0x00, 0,      0,        0,
                                              false, 0x7E0000, false, false, true,  0x87FF},
    {"INC abs 16-bit, timer flag left raised", 0xEE, true, false, 0,      0x00, 0x0150, 0x000150, 0x0000,
                                              false, 0x008000, true,  false, true,  0,      true},
};

// Each loop case is a test of its own, named after the case.
void PrintTo(const LoopCase &k, std::ostream *os) { *os << k.name; }
class Sa1Loop : public testing::TestWithParam<LoopCase> {};
std::string loop_case_name(const testing::TestParamInfo<LoopCase> &info) {
  std::string name;
  bool word_start = true;
  for (const char *c = info.param.name; *c; c++) {
    if (!isalnum((unsigned char)*c)) {
      word_start = true;
      continue;
    }
    name += word_start ? (char)toupper((unsigned char)*c) : *c;
    word_start = false;
  }
  return name;
}
INSTANTIATE_TEST_SUITE_P(Sa1FastPaths, Sa1Loop, testing::ValuesIn(kLoopCases), loop_case_name);

// The loop's program; a wait that ends counts at $0430 and starts again.
// With `irq_to_main`, the timer's handler also raises the main CPU's IRQ.
std::vector<uint8_t> loop_program(const LoopCase &k, uint16_t *handler, uint16_t *head, bool irq_to_main = false) {
  Code c;
  c.op({0x18, 0xFB});                                          // native
  c.op({0xA9, uint8_t(k.protect ? 0xFD : 0xFF), 0x8D, 0x2A, 0x22});  // I-RAM writes ($222A)
  c.op({0xA9, 0x80, 0x8D, 0x27, 0x22});                        // BW-RAM writes on
  c.op({0xA2, 0xFF, 0x01, 0x9A});                              // LDX #$01FF / TXS
  c.op({0xA9, k.db, 0x48, 0xAB});                              // DB
  if (k.counter) {
    const uint32_t a = k.counter;
    c.op({0xA9, uint8_t(k.init), 0x8F, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16)});
    c.op({0xA9, uint8_t(k.init >> 8), 0x8F, uint8_t(a + 1), uint8_t((a + 1) >> 8), uint8_t((a + 1) >> 16)});
  }
  c.op({0xC2, 0x20, 0xA9, uint8_t(k.dp), uint8_t(k.dp >> 8), 0x5B});  // REP #$20 / LDA #D / TCD
  if (k.timer) {
    c.op({0xA9, 0x30, 0x00, 0x8D, 0x12, 0x22});                // H compare $0030
    c.op({0xE2, 0x20, 0xA9, 0x01, 0x8D, 0x10, 0x22});          // H timer
    if (!k.flag_only) c.op({0xA9, 0x40, 0x8D, 0x0A, 0x22, 0x58});  // timer IRQ on / CLI
  }
  c.op({uint8_t(k.wide ? 0xC2 : 0xE2), 0x20});
  std::vector<uint8_t> loop;
  if (k.kind == 0xEE) loop = {0xEE, uint8_t(k.operand), uint8_t(k.operand >> 8), 0x80, 0xFB};
  if (k.kind == 0xE6) loop = {0xE6, uint8_t(k.operand), 0x80, 0xFC};
  if (k.kind == 0x80) loop = {0x80, 0xFE};
  if (k.kind == 0xAD) loop = {0xAD, uint8_t(k.operand), uint8_t(k.operand >> 8), 0xF0, 0xFB};
  if (k.kind == 0xA5) loop = {0xA5, uint8_t(k.operand), 0xD0, 0xFC};
  if (k.emulation) c.op({0x38, 0xFB});  // SEC / XCE
  if (k.code_in_iram) {
    c.op({0xE2, 0x20});
    for (size_t i = 0; i < loop.size(); i++) c.op({0xA9, loop[i], 0x8D, uint8_t(i), 0x03});
    if (k.wide) c.op({0xC2, 0x20});
    c.op({0x4C, 0x00, 0x03});  // JMP $0300
    *head = 0x0300;
  } else {
    if (k.at) {
      c.op({0x4C, uint8_t(k.at), uint8_t(k.at >> 8)});  // JMP at
      while (c.here() < k.at) c.op({0xEA});
    }
    *head = c.here();
    c.bytes.insert(c.bytes.end(), loop.begin(), loop.end());
    c.op({0xEE, 0x30, 0x04, 0x4C, uint8_t(*head), uint8_t(*head >> 8)});  // INC $0430 / JMP head
  }
  *handler = c.here();
  c.op({0x08, 0xE2, 0x20, 0xEE, 0x20, 0x04});  // PHP / SEP #$20 / INC $0420
  c.op({0xA9, 0x40, 0x8D, 0x0B, 0x22});        // clear the timer flag
  if (irq_to_main) c.op({0xA9, 0x80, 0x8D, 0x09, 0x22});  // IRQ to the main CPU ($2209)
  c.op({0x28, 0x40});                          // PLP / RTI
  return c.bytes;
}

TEST_P(Sa1Loop, SkippedLoopIterationsEndAsSteppedOnes) {
  struct Restore {
    ~Restore() { sa1::g_loop_skips = true; }
  } restore;
  const LoopCase &k = GetParam();
  Sa1Rig skipped(1u << 20, 0x8000), stepped(1u << 20, 0x8000);
  uint16_t handler = 0, head = 0;
  const std::vector<uint8_t> code = loop_program(k, &handler, &head);
  const bool wait = k.kind == 0xAD || k.kind == 0xA5;
  const unsigned loop_bytes = k.kind == 0x80 ? 2 : k.kind == 0xE6 || k.kind == 0xA5 ? 4 : 5;
  Sa1Rig probe(1u << 20, 0x8000);
  for (Sa1Rig *rig : {&skipped, &stepped, &probe}) {
    rig->main_write(0x2207, uint8_t(handler));
    rig->main_write(0x2208, uint8_t(handler >> 8));
    rig->main_write(0x2224, 0x00);
    rig->start(code);
    sa1_set_cpu_bus_address(rig->sa1, k.main_bus);
  }
  // Catch-ups of many lengths, so that they end inside an iteration,
  // on its branch and on its first instruction; the process-wide counters
  // must move alike too. Between them the main CPU now and then moves
  // its bus on and off ROM (the ROM waits), holds the SA-1 in wait for a
  // while, lifts its BW-RAM write enable, changes the value a wait waits on, or rewrites the I-RAM
  // loop's operand (a new counter address); the SA-1's BW-RAM window
  // moves, its write protection comes and goes, and its D, DB and width
  // change.
  std::mt19937 rng(7);
  uint64_t until = 0;
  for (int n = 0; n < 600; n++) {
    until += 1 + rng() % (n % 3 ? 400 : 9000);
    for (Sa1Rig *rig : {&skipped, &stepped}) {
      if (n % 50 == 10) sa1_set_cpu_bus_address(rig->sa1, n % 100 == 10 ? 0x7E0000 : 0x808000);
      if (n % 50 == 20) rig->main_write(0x2226, n % 100 == 20 ? 0x80 : 0x00);
      if (n % 50 == 2 || n % 50 == 3) rig->main_write(0x2200, n % 50 == 2 ? 0x40 : 0x00);  // wait a while
      if (n % 50 == 25 && wait) {  // the waited-for value: one that ends the wait, then back
        const uint16_t v = n % 100 == 25 ? (k.kind == 0xAD ? 1 : 0) : k.init;
        rig->main_write(0x2229, 0xFF);
        rig->main_write(uint16_t(0x3000 | (k.counter & 0x7FF)), uint8_t(v));
        rig->main_write(uint16_t(0x3000 | ((k.counter + 1) & 0x7FF)), uint8_t(v >> 8));
      }
      // The counter's I-RAM page write-protected for a while, then BW-RAM.
      if (n % 50 == 45 || n % 50 == 48)
        rig->sa1_write(0x222A, n % 50 == 45 ? uint8_t(~(1u << ((k.counter & 0x7FF) >> 8))) : 0xFF);
      if (n % 50 == 41 || n % 50 == 44) {
        rig->main_write(0x2226, 0x00);
        rig->sa1_write(0x2227, n % 50 == 41 ? 0x00 : 0x80);
      }
      Interp816 *cpu = rig->sa1->cpu;
      // D, DB and the width changed as a snapshot load would, for a while.
      if (n % 50 == 5 || n % 50 == 8) cpu->dp ^= 0x0010;
      if (n % 50 == 15 || n % 50 == 18) cpu->db ^= 0x40;
      if ((n % 50 == 35 || n % 50 == 38) && !cpu->e) cpu->mf ^= 1;
      if (n % 50 == 40) rig->sa1_write(0x2225, n % 100 == 40 ? 0x01 : 0x00);  // the BW-RAM window
      if (n % 50 == 30 && k.code_in_iram && k.kind != 0x80) {
        rig->main_write(0x2229, 0xFF);
        rig->main_write(0x3301, uint8_t(k.operand + (n % 100 == 30 ? 0x10 : 0)));
      }
    }
    // The page counters of the loop's first and last byte (two pages
    // when it crosses a page end) and of $00:8000.
    const uint32_t pages[3] = {0x80, uint32_t(head >> 8), uint32_t((head + loop_bytes - 1) >> 8)};
    uint64_t counts[2][2 + 2 * 3];
    int i = 0;
    for (Sa1Rig *rig : {&skipped, &stepped}) {
      sa1::g_loop_skips = rig == &skipped;
      const uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
      uint64_t page_counts[2 * 3];
      for (int j = 0; j < 3; j++) {
        page_counts[2 * j] = interp816_page_insns(pages[j]);
        page_counts[2 * j + 1] = interp816_page_cycles(pages[j]);
      }
      sa1_sync(rig->sa1, until);
      counts[i][0] = interp816_insns_total() - insns;
      counts[i][1] = interp816_cycles_total() - cycles;
      for (int j = 0; j < 3; j++) {
        counts[i][2 + 2 * j] = interp816_page_insns(pages[j]) - page_counts[2 * j];
        counts[i][3 + 2 * j] = interp816_page_cycles(pages[j]) - page_counts[2 * j + 1];
      }
      i++;
    }
    ASSERT_EQ(chip_state(skipped), chip_state(stepped)) << n;
    ASSERT_EQ(skipped.sa1->cpu->cycles, stepped.sa1->cpu->cycles) << n;
    ASSERT_EQ(0, memcmp(counts[0], counts[1], sizeof counts[0])) << n;
  }
  sa1::g_loop_skips = true;
  EXPECT_GT(skipped.sa1->instructions, 20000u);
  if (k.timer && !k.flag_only) {
    EXPECT_GT(skipped.sa1->iram[0x420], 3);  // the handler ran inside the loop
  }
  if (k.flag_only) {
    EXPECT_EQ(skipped.sa1->reg.pendingTimerIrq, 1);
  }
  if (wait) {
    EXPECT_GT(skipped.sa1->iram[0x430], 3);  // the wait ended and began again
  }
  // The loop is (or is not) recognised on its first arrival at its head.
  Sa1 *s = probe.sa1;
  sa1::g_loop_skips = false;
  for (int n = 0; n < 100 && (s->cpu->pc != head || sa1::sa1_irq_line(s)); n++) probe.step();
  sa1::g_loop_skips = true;
  ASSERT_EQ(s->cpu->pc, head);
  sa1::timer_settle(s);  // as a catch-up begins
  EXPECT_EQ(sa1::run_loop_to(s, s->masterClock + 1), k.skips);  // one step
}

// The run core leaves the catch-ups of its steps for later while the chip
// stands in such a loop. Driven as the main CPU drives it (steps of 30-70
// master cycles, the bus on and off ROM in runs, ROM bytes put on the chip's
// bus without a catch-up while it stands ahead, I-RAM read now and then, the
// IRQ the timer handler raises taken and acknowledged at once), the chip
// must look the same as with every catch-up run at once: the IRQ line after
// every step, what the main CPU reads, and the whole chip every 64 steps.
TEST_P(Sa1Loop, DeferredCatchUpsEndAsImmediateOnes) {
  struct Restore {
    ~Restore() { sa1_set_catch_up_deferral_for_tests(true); }
  } restore;
  const LoopCase &k = GetParam();
  std::vector<uint8_t> log[2];
  uint32_t deferred[2] = {0, 0};
  for (int mode = 0; mode < 2; mode++) {
    sa1_set_catch_up_deferral_for_tests(mode == 0);
    Sa1Rig rig(1u << 20, 0x8000);
    uint16_t handler = 0, head = 0;
    const std::vector<uint8_t> code = loop_program(k, &handler, &head, true);
    rig.main_write(0x2207, uint8_t(handler));
    rig.main_write(0x2208, uint8_t(handler >> 8));
    rig.main_write(0x2224, 0x00);
    rig.main_write(0x2201, 0x80);  // the SA-1's IRQ reaches the main CPU
    rig.start(code);
    Sa1 *s = rig.sa1;
    std::vector<uint8_t> &out = log[mode];
    std::mt19937 rng(k.kind * 31u + k.operand);
    uint64_t now = 0;
    uint32_t bus = 0x008000;
    for (int n = 0; n < 6000; n++) {
      if (rng() % 8 == 0) bus = rng() % 2 ? 0x008000 | (rng() & 0x7FFF) : 0x7E0000 | (rng() & 0xFFFF);
      // A ROM byte on the bus: served directly while the chip stands at
      // the step's start, else through the cartridge's catch-up.
      if (sa1_main_on_rom(bus) && rng() % 2) {
        if (sa1_caught_up_to(s) >= now) {
          sa1_note_main_bus(s, uint8_t(n));
        } else {
          sa1_catch_up(s, bus, now);
          s->openBus = uint8_t(n);
        }
      }
      now += 12 + rng() % 59;
      sa1_catch_up_step(s, bus, now);
      if (s->deferTarget) deferred[mode]++;
      const bool line = sa1_cpu_irq_line(s);
      out.push_back(line);
      if (line) rig.main_write(0x2202, 0x80);  // the main CPU acknowledges
      if (n % 97 == 0) out.push_back(rig.main_read(0x3150));
      if (n % 64 == 63) {
        const std::vector<uint8_t> state = chip_state(rig);
        out.insert(out.end(), state.begin(), state.end());
      }
    }
    EXPECT_GT(s->instructions, 10000u);
  }
  ASSERT_EQ(log[0].size(), log[1].size());
  size_t at = 0;
  while (at < log[0].size() && log[0][at] == log[1][at]) at++;
  EXPECT_EQ(at, log[0].size()) << "first difference at log byte " << at;
  EXPECT_EQ(deferred[1], 0u);
  if (k.skips) {
    EXPECT_GT(deferred[0], 3000u) << "most catch-ups were left for later";
  }
}

// A loop run from ROM while the main CPU maps another megabyte under it
// (bank register C: $00-$1F:8000-FFFF) and back: the SA-1 goes on in the
// loop found there, skipped as stepped.
TEST(Sa1FastPaths, ALoopFollowsTheRomBankSwitchedUnderIt) {
  struct Restore {
    ~Restore() { sa1::g_loop_skips = true; }
  } restore;
  Sa1Rig skipped(2u << 20, 0x8000), stepped(2u << 20, 0x8000);
  // Native, 16-bit memory, I-RAM writes on, then INC $0150 (first
  // megabyte) or INC $0152 (second) and BRA back, at the same address.
  auto program = [](uint8_t counter) {
    return std::vector<uint8_t>{0x18, 0xFB, 0xE2, 0x20, 0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xC2, 0x20,
                                0xEE, counter, 0x01, 0x80, 0xFB};
  };
  for (Sa1Rig *rig : {&skipped, &stepped}) {
    const std::vector<uint8_t> second = program(0x52);
    for (size_t i = 0; i < second.size(); i++) rig->rom[(1u << 20) + i] = second[i];
    rig->start(program(0x50));
  }
  std::mt19937 rng(11);
  uint64_t until = 0;
  for (int n = 0; n < 300; n++) {
    until += 1 + rng() % 300;
    if (n == 100 || n == 200) {
      for (Sa1Rig *rig : {&skipped, &stepped}) rig->main_write(0x2220, n == 100 ? 0x81 : 0x00);
    }
    for (Sa1Rig *rig : {&skipped, &stepped}) {
      sa1::g_loop_skips = rig == &skipped;
      sa1_sync(rig->sa1, until);
    }
    ASSERT_EQ(chip_state(skipped), chip_state(stepped)) << n;
  }
  EXPECT_GT(skipped.sa1->iram[0x153], 0);  // the second megabyte's loop ran a while
}

}  // namespace
