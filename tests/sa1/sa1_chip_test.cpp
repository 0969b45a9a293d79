// The SA-1 chip: both views of the memory map, BW-RAM and I-RAM write
// protection, the controller wait cycle, the timer against a count-by-count
// reference, the catch-up, the NMI edge, the observer and the snapshot block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "runtime/saveload_stream.h"
#include "sa1_test_util.h"

namespace {

// ------------------------------------------------------------ memory map

TEST(Sa1Map, MainCpuRomThroughTheMemoryController) {
  Sa1Rig rig(8u << 20);
  Sa1 *s = rig.sa1;
  struct Case {
    uint8_t bank;
    uint16_t offset;
    int64_t index;  // -1: no memory
  };
  auto check = [&](const std::vector<Case> &cases, const char *what) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << what << " " << std::hex << int(c.bank) << ":" << c.offset);
      uint8_t *p = sa1_cpu_memory_ptr(s, c.bank, c.offset);
      if (c.index < 0) {
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(sa1_cpu_read(s, c.bank, c.offset, 0x5A), 0x5A);
      } else {
        EXPECT_EQ(p, rig.rom.data() + c.index);
        EXPECT_EQ(sa1_cpu_read(s, c.bank, c.offset, 0x5A), rig.rom[c.index]);
      }
    }
  };
  // After reset: bank registers 0-3, none in use for the LoROM regions.
  check({{0x00, 0x8000, 0x000000},
         {0x1F, 0xFFFF, 0x0FFFFF},
         {0x20, 0x8000, 0x100000},
         {0x3F, 0xFFFF, 0x1FFFFF},
         {0x80, 0x8000, 0x200000},
         {0xA0, 0x8000, 0x300000},
         {0xBF, 0xFFFF, 0x3FFFFF},
         {0xC0, 0x0000, 0x000000},
         {0xD0, 0x1234, 0x101234},
         {0xE0, 0x0000, 0x200000},
         {0xFF, 0xFFFF, 0x3FFFFF},
         {0x00, 0x4000, -1},
         {0x50, 0x0000, -1},
         {0x70, 0x8000, -1}},
        "reset");
  rig.main_write(0x2221, 0x85);  // region 1 in use, bank 5
  rig.main_write(0x2223, 0x07);  // region 3 bank 7, not in use
  check({{0x20, 0x8000, 0x500000},
         {0x3F, 0xFFFF, 0x5FFFFF},
         {0xD0, 0x0000, 0x500000},
         {0x00, 0x8000, 0x000000},
         {0xA0, 0x8000, 0x300000},
         {0xF0, 0x0000, 0x700000},
         {0xFF, 0xFFFF, 0x7FFFFF}},
        "bank registers");
}

TEST(Sa1Map, MainCpuVectorReplacement) {
  Sa1Rig rig;
  Sa1 *s = rig.sa1;
  const uint8_t plain_lo = rig.rom[0x7FEE];
  rig.sa1_write(0x220C, 0x34);
  rig.sa1_write(0x220D, 0x12);
  rig.sa1_write(0x220E, 0x78);
  rig.sa1_write(0x220F, 0x56);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEE, 0), plain_lo);  // not replaced yet
  rig.sa1_write(0x2209, 0x50);                             // both replaced
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEA, 0), 0x34);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEB, 0), 0x12);
  EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEE, 0), 0x78);
  EXPECT_EQ(sa1_cpu_read(s, 0x80, 0xFFEF, 0), 0x56);
  EXPECT_EQ(sa1_cpu_memory_ptr(s, 0x00, 0xFFEE), nullptr);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEC, 0), rig.rom[0x7FEC]);
  EXPECT_EQ(rig.main_read(0x2300) & 0x50, 0x50);
  // Registers of the SA-1 side are not writable from the main CPU.
  rig.main_write(0x2209, 0x00);
  EXPECT_EQ(sa1_cpu_read(s, 0x00, 0xFFEE, 0), 0x78);
}

TEST(Sa1Map, SaViewOfRomBwramAndBitmap) {
  Sa1Rig rig(1u << 20, 0x10000);
  // ROM at $00:8000 and $C0:0000 through the controller.
  EXPECT_EQ(rig.sa1_read(0x008000), rig.rom[0]);
  EXPECT_EQ(rig.sa1_read(0xC12345), rig.rom[0x12345]);
  EXPECT_EQ(rig.sa1_read(0x700000), rig.sa1->openBus);
  // BW-RAM in banks $40-$5F and the bitmap view in $60-$6F.
  rig.bwram[0x1234] = 0xB4;  // pixels (2 bpp, low first): 0, 1, 3, 2
  EXPECT_EQ(rig.sa1_read(0x401234), 0xB4);
  rig.sa1_write(0x223F, 0x80);  // 2 bits per pixel
  for (int p = 0; p < 4; p++) EXPECT_EQ(rig.sa1_read(0x600000 + 0x1234 * 4 + p), (0xB4 >> (2 * p)) & 3);
  rig.sa1_write(0x223F, 0x00);  // 4 bits per pixel
  EXPECT_EQ(rig.sa1_read(0x600000 + 0x1234 * 2), 0x4);
  EXPECT_EQ(rig.sa1_read(0x600000 + 0x1234 * 2 + 1), 0xB);
  // A bitmap write changes only its pixel's bits (BW-RAM writes on).
  rig.sa1_write(0x2227, 0x80);
  rig.sa1_write(0x600000 + 0x1234 * 2 + 1, 0x17);
  EXPECT_EQ(rig.bwram[0x1234], 0x74);
  // The $6000 window of the SA-1: block 2, then the same block as bitmap.
  rig.sa1_write(0x2225, 0x02);
  rig.bwram[0x4000 + 5] = 0x3C;
  EXPECT_EQ(rig.sa1_read(0x006005), 0x3C);
  rig.sa1_write(0x2225, 0x82);
  EXPECT_EQ(rig.sa1_read(0x006005), rig.bwram[(0x4000 + 5) / 2] >> 4);
}

TEST(Sa1Map, BwramProtectedAreaRule) {
  Sa1Rig rig(0x10000, 0x10000);
  for (int n : {0, 3, 7}) {
    SCOPED_TRACE(n);
    std::fill(rig.bwram.begin(), rig.bwram.end(), 0);
    rig.main_write(0x2228, (uint8_t)n);
    const uint32_t edge = 256u << n;
    sa1_cpu_write(rig.sa1, 0x40 + (edge - 1) / 0x10000, (uint16_t)(edge - 1), 0x11);
    sa1_cpu_write(rig.sa1, 0x40 + edge / 0x10000, (uint16_t)edge, 0x22);
    EXPECT_EQ(rig.bwram[edge - 1], 0);     // dropped below 256 << n
    EXPECT_EQ(rig.bwram[edge], 0x22);      // lands at 256 << n
    rig.main_write(0x2226, 0x80);          // main write enable
    sa1_cpu_write(rig.sa1, 0x40 + (edge - 1) / 0x10000, (uint16_t)(edge - 1), 0x33);
    EXPECT_EQ(rig.bwram[edge - 1], 0x33);
    rig.main_write(0x2226, 0x00);
    rig.sa1_write(0x2227, 0x80);           // the SA-1's enable opens it too
    rig.sa1_write(0x400000 + edge - 1, 0x44);
    EXPECT_EQ(rig.bwram[edge - 1], 0x44);
    rig.sa1_write(0x2227, 0x00);
  }
  // Without BW-RAM: open bus, nothing written, no pointer.
  Sa1Rig none(0x10000, 0);
  EXPECT_EQ(sa1_cpu_read(none.sa1, 0x00, 0x6000, 0x77), 0x77);
  sa1_cpu_write(none.sa1, 0x40, 0x0000, 1);
  EXPECT_EQ(sa1_cpu_memory_ptr(none.sa1, 0x40, 0x0000), nullptr);
}

TEST(Sa1Map, IramPageEnablesFromBothSides) {
  Sa1Rig rig;
  rig.start({0x80, 0xFE});  // BRA *
  // Release cleared the SA-1's enables.
  EXPECT_EQ(rig.sa1->reg.iramWriteSa1, 0);
  rig.sa1_write(0x0000, 0x11);
  EXPECT_EQ(rig.sa1->iram[0], 0);
  rig.main_write(0x2229, 0x05);  // pages 0 and 2 for the main CPU
  rig.main_write(0x3000, 0xA0);
  rig.main_write(0x3100, 0xA1);
  rig.main_write(0x3200, 0xA2);
  EXPECT_EQ(rig.sa1->iram[0x000], 0xA0);
  EXPECT_EQ(rig.sa1->iram[0x100], 0);
  EXPECT_EQ(rig.sa1->iram[0x200], 0xA2);
  rig.sa1_write(0x222A, 0x02);  // page 1 for the SA-1
  rig.sa1_write(0x0100, 0xB1);
  rig.sa1_write(0x3000, 0xB0);
  rig.sa1_write(0x3105, 0xB5);
  EXPECT_EQ(rig.sa1->iram[0x100], 0xB1);
  EXPECT_EQ(rig.sa1->iram[0x000], 0xA0);
  EXPECT_EQ(rig.sa1->iram[0x105], 0xB5);
  EXPECT_EQ(rig.main_read(0x3105), 0xB5);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x80, 0x3105), &rig.sa1->iram[0x105]);
  EXPECT_EQ(sa1_cpu_memory_ptr(rig.sa1, 0x00, 0x2300), nullptr);
}

TEST(Sa1Timing, ControllerWaitWhileTheMainCpuIsOnRom) {
  Sa1Rig rig;
  std::vector<uint8_t> nops(64, 0xEA);
  rig.start(nops);
  auto one_nop = [&](uint32_t main_address) {
    sa1_set_cpu_bus_address(rig.sa1, main_address);
    const uint64_t before = rig.sa1->masterClock;
    rig.step();
    return rig.sa1->masterClock - before;
  };
  // NOP: 2 cycles, + 1 wait cycle for the opcode fetch while the main CPU
  // is on the ROM bus: banks $00-$3F and $80-$BF from $8000, $C0-$FF whole.
  const struct {
    uint32_t main_address;
    bool on_rom;
  } cases[] = {
      {0x7E0000, false}, {0x008000, true},  {0xC01234, true},  {0x002100, false}, {0x408000, false},
      {0x3FFFFF, true},  {0x3F7FFF, false}, {0x808000, true},  {0xBF7FFF, false}, {0xBFFFFF, true},
      {0xC00000, true},  {0xFFFFFF, true},  {0x7EFFFF, false}, {0x7F8000, false}, {0x400000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.main_address);
    EXPECT_EQ(sa1_main_on_rom(c.main_address), c.on_rom);
    EXPECT_EQ(one_nop(c.main_address), c.on_rom ? 6u : 4u);
  }
}

TEST(Sa1Map, MainCpuIrqLineIsEitherEnabledRequest) {
  Sa1Rig rig;
  Sa1Registers &r = rig.sa1->reg;
  for (int bits = 0; bits < 16; bits++) {
    r.mainIrqEnable = bits & 1;
    r.pendingMainIrq = (bits >> 1) & 1;
    r.charConvIrqEnable = (bits >> 2) & 1;
    r.pendingCharConvIrq = (bits >> 3) & 1;
    const bool line = (bits & 3) == 3 || (bits & 12) == 12;
    EXPECT_EQ(sa1_cpu_irq_line(rig.sa1), line) << bits;
    EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), line ? 1 : 0) << bits;
  }
}

// ----------------------------------------------------------------- timer

// The timer counted one master cycle at a time.
struct RefTimer {
  uint32_t h;
  uint16_t v;
  bool linear, hEn, vEn, pending = false;
  uint16_t hc, vc;
  void count() {
    bool wrapped = false;
    if (++h >= (linear ? 2048u : 1364u)) {
      h = 0;
      wrapped = true;
      if (linear) v = (uint16_t)((v + 1) & 511);
      else if (++v >= 262) v = 0;
    }
    if (hEn && !vEn && h == hc * 4u) pending = true;
    if (hEn && vEn && h == hc * 4u && v == vc) pending = true;
    if (!hEn && vEn && wrapped && v == vc) pending = true;
  }
};

void set_timer(Sa1 *s, const RefTimer &t) {
  s->hCounter = t.h;
  s->vCounter = t.v;
  s->reg.timerLinear = t.linear;
  s->reg.timerHEnable = t.hEn;
  s->reg.timerVEnable = t.vEn;
  s->reg.hCompare = t.hc;
  s->reg.vCompare = t.vc;
  s->reg.pendingTimerIrq = 0;
}

TEST(Sa1Timing, TimerCompareRules) {
  struct Case {
    const char *name;
    RefTimer t;
    uint64_t span;
    bool expect;
  };
  const Case cases[] = {
      {"H only, passed", {100, 5, false, true, false, false, 50, 0}, 200, true},
      {"H only, not reached", {100, 5, false, true, false, false, 50, 0}, 98, false},
      {"H only beyond the line", {0, 0, false, true, false, false, 400, 0}, 400000, false},
      {"H+V, other line", {0, 10, false, true, true, false, 10, 12}, 1364, false},
      {"H+V, its line", {0, 10, false, true, true, false, 10, 12}, 3 * 1364, true},
      {"H+V with H 0 at the wrap", {1363, 11, false, true, true, false, 0, 12}, 1, true},
      {"V only at the wrap", {1360, 199, false, false, true, false, 0, 200}, 4, true},
      {"V only, line not reached", {1360, 199, false, false, true, false, 0, 200}, 2, false},
      {"V only, linear line 300", {2040, 299, true, false, true, false, 0, 300}, 8, true},
      {"V only, normal line 300 never", {0, 0, false, false, true, false, 0, 300}, 2000000, false},
      {"neither", {0, 0, false, false, false, false, 0, 0}, 2000000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sa1Rig rig;
    set_timer(rig.sa1, c.t);
    sa1_sync(rig.sa1, c.span);  // held in reset: clock and timer only
    EXPECT_EQ(rig.sa1->reg.pendingTimerIrq, c.expect);
  }
}

TEST(Sa1Timing, HeldInResetAndWaitEqualTwoCycleSteps) {
  std::mt19937_64 rng(18);
  for (int i = 0; i < 300; i++) {
    RefTimer t{};
    t.linear = rng() & 1;
    t.hEn = rng() & 1;
    t.vEn = rng() & 1;
    t.hc = (uint16_t)(rng() % 600);
    t.vc = (uint16_t)(rng() % 530);
    t.h = (uint32_t)(rng() % 2200);  // sometimes beyond the line (mode change)
    t.v = (uint16_t)(rng() % 600);
    const uint64_t start = rng() % 1000;
    const uint64_t span = (i % 10 == 0) ? rng() % 1200000 : rng() % 5000;
    SCOPED_TRACE(testing::Message() << "case " << i);
    Sa1Rig rig;
    set_timer(rig.sa1, t);
    rig.sa1->masterClock = start;
    if (i & 1) {  // wait instead of reset
      rig.sa1->reg.sa1Reset = 0;
      rig.sa1->reg.sa1Wait = 1;
    }
    uint64_t mc = start;
    while (mc < start + span) {
      mc += 2;
      t.count();
      t.count();
    }
    sa1_sync(rig.sa1, start + span);
    EXPECT_EQ(rig.sa1->masterClock, mc);
    EXPECT_EQ(rig.sa1->hCounter, t.h);
    EXPECT_EQ(rig.sa1->vCounter, t.v);
    EXPECT_EQ(rig.sa1->reg.pendingTimerIrq != 0, t.pending);
    EXPECT_EQ(rig.sa1->instructions, 0u);
  }
}

TEST(Sa1Timing, TimerAcrossOne64KiBDmaInstruction) {
  Sa1Rig rig;
  // LDA #$00 / STA $2236: starts a 65536-byte ROM -> I-RAM DMA.
  rig.start({0xA9, 0x00, 0x8D, 0x36, 0x22, 0x80, 0xFE});
  Sa1 *s = rig.sa1;
  s->reg.dmaEnable = 1;
  s->reg.dmaSource = 0;
  s->reg.dmaDestBwram = 0;
  s->reg.dmaCount = 0;
  rig.step();  // LDA
  RefTimer t{s->hCounter, s->vCounter, false, false, true, false, 0, (uint16_t)((s->vCounter + 40) % 262)};
  set_timer(s, t);
  sa1_set_cpu_bus_address(s, 0x7E0000);
  const uint64_t before = s->masterClock;
  rig.step();  // STA: 4 cycles + 65536 DMA cycles
  const uint64_t d = s->masterClock - before;
  EXPECT_EQ(d, 2u * (4 + 65536));
  for (uint64_t k = 0; k < d; k++) t.count();
  EXPECT_TRUE(t.pending);
  EXPECT_EQ(s->reg.pendingTimerIrq, 1);
  EXPECT_EQ(s->hCounter, t.h);
  EXPECT_EQ(s->vCounter, t.v);
  EXPECT_EQ(s->reg.pendingDmaIrq, 1);
  EXPECT_EQ(s->reg.dmaCount, 0);
}

TEST(Sa1Timing, ResetRunsNothingAndReleaseStartsAtTheResetVector) {
  Sa1Rig rig;
  sa1_sync(rig.sa1, 12345);
  EXPECT_EQ(rig.sa1->masterClock, 12346u);
  EXPECT_EQ(sa1_instructions_executed(rig.sa1), 0u);
  rig.start({0xEA, 0xEA, 0x80, 0xFE});
  EXPECT_EQ(rig.sa1->cpu->pc, 0x8000);
  EXPECT_EQ(rig.sa1->cpu->pb, 0);
  sa1_sync(rig.sa1, 20000);
  EXPECT_GT(sa1_instructions_executed(rig.sa1), 0u);
  EXPECT_GE(sa1_master_clock(rig.sa1), 20000u);
}

// ------------------------------------------------------------ interrupts

// Emulation-mode program: enables I-RAM writes and the NMI, then loops; the
// NMI handler counts at $0200 (16-bit), clears the pending NMI and returns.
const std::vector<uint8_t> kNmiProgram = {
    0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // $8000 LDA #$FF / STA $222A
    0xA9, 0x10, 0x8D, 0x0A, 0x22,  // $8005 LDA #$10 / STA $220A
    0xEA, 0x80, 0xFE,              // $800A NOP / $800B BRA *
    0xEA, 0xEA, 0xEA,              // padding to $8010
    0xEE, 0x00, 0x02,              // $8010 INC $0200
    0xD0, 0x03, 0xEE, 0x01, 0x02,  // BNE +3 / INC $0201
    0xA9, 0x10, 0x8D, 0x0B, 0x22,  // LDA #$10 / STA $220B
    0x40,                          // RTI
};

TEST(Sa1Interrupts, NmiRunsOncePerRisingEdge) {
  Sa1Rig rig;
  rig.main_write(0x2205, 0x10);
  rig.main_write(0x2206, 0x80);
  rig.start(kNmiProgram);
  for (int i = 0; i < 20; i++) rig.step();
  const uint16_t sp = rig.sa1->cpu->sp;
  for (int n = 1; n <= 1000; n++) {
    rig.main_write(0x2200, 0x10);
    for (int i = 0; i < 30; i++) rig.step();
    ASSERT_EQ(rig.sa1->iram[0x200] | rig.sa1->iram[0x201] << 8, n & 0xFFFF);
    ASSERT_EQ(rig.sa1->reg.pendingNmi, 0);
    ASSERT_EQ(rig.sa1->cpu->sp, sp);
  }
  // Enabling the NMI while it is pending is an edge too.
  rig.sa1_write(0x220A, 0x00);
  rig.main_write(0x2200, 0x10);
  for (int i = 0; i < 30; i++) rig.step();
  EXPECT_EQ(rig.sa1->iram[0x200] | rig.sa1->iram[0x201] << 8, 1000);
  rig.sa1_write(0x220A, 0x10);
  for (int i = 0; i < 30; i++) rig.step();
  EXPECT_EQ(rig.sa1->iram[0x200] | rig.sa1->iram[0x201] << 8, 1001);
  EXPECT_EQ(rig.sa1->cpu->sp, sp);
}

// The same loop with a handler that counts and returns without clearing the
// pending NMI.
const std::vector<uint8_t> kNmiKeepsPendingProgram = {
    0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // $8000 LDA #$FF / STA $222A
    0xA9, 0x10, 0x8D, 0x0A, 0x22,  // $8005 LDA #$10 / STA $220A
    0xEA, 0x80, 0xFE,              // $800A NOP / $800B BRA *
    0xEA, 0xEA, 0xEA,              // padding to $8010
    0xEE, 0x00, 0x02,              // $8010 INC $0200
    0x40,                          // RTI
};

TEST(Sa1Interrupts, RewritingTheNmiEnableWhileItStaysSetIsNoEdge) {
  Sa1Rig rig;
  rig.main_write(0x2205, 0x10);
  rig.main_write(0x2206, 0x80);
  rig.start(kNmiKeepsPendingProgram);
  for (int i = 0; i < 20; i++) rig.step();
  rig.main_write(0x2200, 0x10);
  for (int i = 0; i < 30; i++) rig.step();
  ASSERT_EQ(rig.sa1->iram[0x200], 1);
  ASSERT_EQ(rig.sa1->reg.pendingNmi, 1);
  // Enable and pending stay set: writing $220A again (alone or with other
  // enables) raises nothing.
  for (uint8_t v : {0x10, 0x90, 0x10}) {
    rig.sa1_write(0x220A, v);
    for (int i = 0; i < 30; i++) rig.step();
    EXPECT_EQ(rig.sa1->iram[0x200], 1) << int(v);
  }
}

TEST(Sa1Interrupts, IrqsInBothDirections) {
  Sa1Rig rig;
  // Program: enable I-RAM and the IRQ from the main CPU, CLI, WAI loop.
  // Handler at $8020: STA $0300 (count via INC), clear $220B bit 7, RTI.
  const uint8_t program[] = {0xA9, 0xFF, 0x8D, 0x2A, 0x22, 0xA9, 0x80, 0x8D, 0x0A, 0x22,
                             0x58, 0xCB, 0x80, 0xFD};  // CLI / WAI / BRA WAI
  const uint8_t handler[] = {0xEE, 0x00, 0x03, 0xA9, 0x80, 0x8D, 0x0B, 0x22, 0x40};
  std::vector<uint8_t> code(0x20 + sizeof handler, 0xEA);
  std::memcpy(code.data(), program, sizeof program);
  std::memcpy(code.data() + 0x20, handler, sizeof handler);
  rig.main_write(0x2207, 0x20);
  rig.main_write(0x2208, 0x80);
  rig.start(code);
  sa1_sync(rig.sa1, 2000);
  EXPECT_TRUE(rig.sa1->cpu->waiting);
  rig.main_write(0x2200, 0x83);  // IRQ to the SA-1, message 3
  EXPECT_EQ(rig.sa1_read(0x2301), 0x83);
  sa1_sync(rig.sa1, 4000);
  EXPECT_EQ(rig.sa1->iram[0x300], 1);
  EXPECT_EQ(rig.sa1->reg.pendingSa1Irq, 0);
  // The other way: $2209 bit 7 raises the main CPU's line when enabled.
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);
  rig.sa1_write(0x2209, 0x87);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);  // $2201 bit 7 still clear
  rig.main_write(0x2201, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 1);
  EXPECT_EQ(rig.main_read(0x2300), 0x87);
  rig.main_write(0x2202, 0x80);
  EXPECT_EQ(sa1_cpu_irq_pending(rig.sa1), 0);
  EXPECT_EQ(sa1_cpu_irq_pending(nullptr), 0);
}

// -------------------------------------------------------------- observer

struct Seen {
  int calls = 0;
  Sa1ObserverEvent last{};
};
void observe(void *user, const Sa1ObserverEvent *ev) {
  Seen *seen = static_cast<Seen *>(user);
  seen->calls++;
  seen->last = *ev;
}

TEST(Sa1Observer, ArgumentsAndCalls) {
  Sa1Rig rig;
  Seen seen;
  const uint32_t five[5] = {0x8000, 0x8001, 0x8002, 0x8003, 0x8004};
  const uint32_t bad[1] = {0x1000000};
  EXPECT_EQ(sa1_set_observer(rig.sa1, five, 5, observe, &seen), 0);
  EXPECT_EQ(sa1_set_observer(rig.sa1, five, 0, observe, &seen), 0);
  EXPECT_EQ(sa1_set_observer(rig.sa1, nullptr, 1, observe, &seen), 0);
  EXPECT_EQ(sa1_set_observer(rig.sa1, bad, 1, observe, &seen), 0);
  EXPECT_EQ(sa1_set_observer(nullptr, five, 1, observe, &seen), 0);
  const uint32_t at[1] = {0x008002};
  ASSERT_EQ(sa1_set_observer(rig.sa1, at, 1, observe, &seen), 1);
  rig.start({0xA2, 0x42, 0xEA, 0x80, 0xFD});  // LDX #$42 / NOP / BRA NOP
  for (int i = 0; i < 7; i++) rig.step();
  EXPECT_EQ(seen.calls, 3);
  EXPECT_EQ(seen.last.address, 0x008002u);
  EXPECT_EQ(seen.last.x, 0x42);
  EXPECT_EQ(seen.last.iram, rig.sa1->iram);
  EXPECT_EQ(seen.last.iramSize, 2048u);
  EXPECT_EQ(seen.last.bwramSize, rig.bwram.size());
  EXPECT_EQ(sa1_set_observer(rig.sa1, nullptr, 0, nullptr, nullptr), 1);
  for (int i = 0; i < 4; i++) rig.step();
  EXPECT_EQ(seen.calls, 3);
}

// An observer set while the SA-1 spins (the catch-up then runs the spin in
// one go) is told of every step from then on.
TEST(Sa1Observer, SeesEveryStepOfASpinItArrivesIn) {
  Sa1Rig rig;
  Seen seen;
  rig.start({0xA2, 0x42, 0x80, 0xFE});  // LDX #$42 / BRA *
  sa1_sync(rig.sa1, 2000);
  sa1_sync(rig.sa1, 2050);  // begins on the spin
  const uint32_t at[1] = {0x008002};
  ASSERT_EQ(sa1_set_observer(rig.sa1, at, 1, observe, &seen), 1);
  const uint64_t before = rig.sa1->instructions;
  for (uint64_t until = 2100; until <= 3000; until += 100) sa1_sync(rig.sa1, until);
  EXPECT_GT(seen.calls, 50);
  EXPECT_EQ((uint64_t)seen.calls, rig.sa1->instructions - before);
}

// -------------------------------------------------------------- snapshot

size_t block_size(Sa1 *s) {
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, nullptr, 0, true);
  sa1_saveload(s, &ms.base);
  return (size_t)ms.position;
}

TEST(Sa1Snapshot, BlockRoundTripAndFailedLoad) {
  Sa1Rig rig;
  EXPECT_EQ(block_size(rig.sa1), (size_t)kSa1SavedSize);
  rig.main_write(0x2205, 0x10);
  rig.main_write(0x2206, 0x80);
  rig.start(kNmiProgram);
  sa1_sync(rig.sa1, 5000);
  rig.main_write(0x2200, 0x10);
  sa1_sync(rig.sa1, 5010);  // inside the handler
  const std::vector<uint8_t> saved = save_block(rig.sa1);
  sa1_sync(rig.sa1, 90000);
  const std::vector<uint8_t> later = save_block(rig.sa1);
  ASSERT_TRUE(load_block(rig.sa1, saved));
  EXPECT_EQ(save_block(rig.sa1), saved);
  sa1_sync(rig.sa1, 90000);
  EXPECT_EQ(save_block(rig.sa1), later);
  // A short stream fails and changes nothing.
  std::vector<uint8_t> cut(saved.begin(), saved.begin() + 1000);
  EXPECT_FALSE(load_block(rig.sa1, cut));
  EXPECT_EQ(save_block(rig.sa1), later);
}

TEST(Sa1Snapshot, RandomBlocksLoadAndRunCleanly) {
  std::mt19937_64 rng(2238);
  Sa1Rig rig(0x40000, 0x2000);
  for (auto &b : rig.rom) b = (uint8_t)rng();
  for (int round = 0; round < 10; round++) {
    std::vector<uint8_t> block(kSa1SavedSize);
    for (auto &b : block) b = (uint8_t)rng();
    ASSERT_TRUE(load_block(rig.sa1, block));
    Sa1 *s = rig.sa1;
    EXPECT_LE(s->irqSource, 2);
    EXPECT_LE(s->rowCounter, 15);
    EXPECT_EQ(s->cpu->brk_hook_enabled, 0);
    s->masterClock &= 0xFFFFFFFF;  // room to run
    for (int i = 0; i < 10000; i++) {
      sa1_sync(s, s->masterClock + 1);
      if ((i & 15) == 0) {
        sa1_cpu_read(s, (uint8_t)rng(), (uint16_t)rng(), 0);
        sa1_cpu_write(s, 0x00, (uint16_t)(0x2200 + (rng() & 0x3F)), (uint8_t)rng());
        s->reg.sa1Reset = 0;
        s->reg.sa1Wait = 0;
      }
    }
  }
}

}  // namespace
