// The HG51B core of the CX4 through small programs built by the encoder:
// shifts, calls, data RAM, SKIP, MUL, flags, DMA, lock, halt and the
// interrupt line, and the exact clock.
#include <gtest/gtest.h>

#include <vector>

#include "cx4/hg51b_encoder.h"
#include "snes/cx4.h"

using namespace hg;

namespace {

struct Chip {
  std::vector<uint8_t> rom;
  Cx4 *c;
  uint64_t clock = 0;
  explicit Chip(const std::vector<uint16_t> &program) : rom(rom_with(program)) {
    c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    cx4_synthesize_data_rom(c);
  }
  ~Chip() { cx4_destroy(c); }
  void io(uint16_t a, uint8_t v) { cx4_write(c, a, v); }
  // Points the cache at PB:base and starts at pc.
  void start(uint16_t pb = 0, uint32_t base = 0x008000, uint8_t pc = 0) {
    io(0x7F49, (uint8_t)base);
    io(0x7F4A, (uint8_t)(base >> 8));
    io(0x7F4B, (uint8_t)(base >> 16));
    io(0x7F4D, (uint8_t)pb);
    io(0x7F4E, (uint8_t)(pb >> 8));
    io(0x7F4F, pc);
  }
  void run(uint64_t master) {
    clock += master;
    cx4_sync(c, clock);
  }
  void run_until_halt() {
    for (int k = 0; k < 1000 && !c->halt; k++) run(200);
  }
  // Exactly n instructions, each after the cache check of a slice.
  void step(int n) {
    for (int k = 0; k < n; k++) {
      ASSERT_TRUE(cx4_cache(c));
      cx4_execute(c);
    }
  }
};

}  // namespace

TEST(Cx4Core, ShiftsAndTheirLimits) {
  struct Case {
    uint16_t op;
    uint32_t a, want;
  };
  const Case cases[] = {
      {shr(25), 0x800000, 0x800000}, {shr(24), 0x800000, 0},        {shr(4), 0x800000, 0x080000},
      {asr(24), 0x800000, 0xFFFFFF}, {asr(24), 0x7FFFFF, 0},        {asr(4), 0x800000, 0xF80000},
      {asr(25), 0x800000, 0x800000}, {shl(24), 0x000001, 0},        {shl(25), 0x000001, 0x000001},
      {alu(0xD0, true, 0, 1), 0x000001, 0x800000},  // ROR 1
      {alu(0xD0, true, 0, 24), 0x000001, 0x000001},
  };
  for (const Case &t : cases) {
    Chip chip({t.op});
    chip.c->a = t.a;
    chip.start();
    chip.step(1);
    EXPECT_EQ(chip.c->a, t.want) << std::hex << t.op << " of " << t.a;
    EXPECT_EQ(chip.c->n, (t.want >> 23) & 1);
    EXPECT_EQ(chip.c->z, t.want == 0);
  }
}

TEST(Cx4Core, NineNestedCallsKeepTheEightNewest) {
  // Level k at word 2k: JSR to level k + 1, then RTS; the ninth level at 18.
  std::vector<uint16_t> prog;
  for (int k = 0; k < 9; k++) {
    prog.push_back(jsr((uint8_t)(2 * (k + 1))));
    prog.push_back(rts());
  }
  prog.push_back(rts());
  Chip chip(prog);
  chip.start(1, 0x007E00);  // PB 1: 1 x 512 + $7E00 = $8000
  chip.step(9);
  EXPECT_EQ(chip.c->pc, 18);
  chip.step(8);
  EXPECT_EQ(chip.c->pc, 3);  // the eighth return: the oldest kept entry
  EXPECT_EQ(chip.c->pb, 1);
  chip.step(1);
  EXPECT_EQ(chip.c->pc, 0);  // the ninth return was lost: 0:0
  EXPECT_EQ(chip.c->pb, 0);
}

TEST(Cx4Core, DataRamFoldSkipMulAndFlags) {
  // RDRAM with A = $C10 reads offset $810.
  Chip ram({ld_a(0xC1), shl(4), rdram(0)});
  ram.c->data_ram[0x810] = 0x77;
  ram.start();
  ram.step(3);
  EXPECT_EQ(ram.c->a, 0xC10u);
  EXPECT_EQ(ram.c->ram & 0xFF, 0x77u);

  // SKIP on Z = 1 passes over one word.
  Chip sk({ld_a(5), cmp(5), skip(kSkipZ, true), ld_a(0x11), ld_a(0x22), skip(kSkipZ, true), ld_a(0x33)});
  sk.start();
  sk.step(4);
  EXPECT_EQ(sk.c->a, 0x22u);
  EXPECT_EQ(sk.c->pc, 5);
  sk.step(1);  // loads set no flags: Z is still 1
  EXPECT_EQ(sk.c->pc, 7);

  // MUL: registers are signed, immediates unsigned; 48-bit product.
  Chip mul({ld_a_reg(kKFFFFFF), mul_reg(kR0), ld_a_reg(kMulLo), mul_imm(0xFE)});
  mul.c->r[0] = 0xFFFFFE;
  mul.start();
  mul.step(3);
  EXPECT_EQ(mul.c->mul, 2u);
  EXPECT_EQ(mul.c->a, 2u);
  mul.c->a = 0xFFFFFF;
  mul.step(1);
  EXPECT_EQ(mul.c->mul, 0xFFFFFFFFFF02ull);

  // SUB and CMP flags: N bit 23, Z, C = no borrow, V by the sign rule.
  struct Case {
    uint16_t op;
    uint32_t a, result;
    uint8_t n, z, c;
  };
  const Case cases[] = {
      {sub(5), 7, 2, 0, 0, 1},         {sub(5), 5, 0, 0, 1, 1},       {sub(7), 5, 0xFFFFFE, 1, 0, 0},
      {cmp(1), 0x800000, 0x800000, 0, 0, 1}, {cmp(6), 5, 5, 1, 0, 0},
      {add(1), 0xFFFFFF, 0, 0, 1, 1},  {add(1), 0x7FFFFF, 0x800000, 1, 0, 0},
  };
  for (const Case &t : cases) {
    Chip f({t.op});
    f.c->a = t.a;
    f.start();
    f.step(1);
    EXPECT_EQ(f.c->a, t.result) << std::hex << t.op;
    EXPECT_EQ(f.c->n, t.n) << std::hex << t.op;
    EXPECT_EQ(f.c->z, t.z) << std::hex << t.op;
    EXPECT_EQ(f.c->c, t.c) << std::hex << t.op;
  }
  Chip v({add(1)});
  v.c->a = 0x7FFFFF;
  v.start();
  v.step(1);
  EXPECT_EQ(v.c->v, 1);  // two positives giving a negative
}

TEST(Cx4Core, DmaIntoDataRamAndTheRomToRomLock) {
  Chip chip({halt()});
  for (int k = 0; k < 4; k++) chip.rom[0x10 + k] = (uint8_t)(0xA0 + k);
  auto dma = [&](uint32_t src, uint32_t dst, uint16_t len) {
    for (int k = 0; k < 3; k++) chip.io((uint16_t)(0x7F40 + k), (uint8_t)(src >> (8 * k)));
    chip.io(0x7F43, (uint8_t)len);
    chip.io(0x7F44, (uint8_t)(len >> 8));
    for (int k = 0; k < 3; k++) chip.io((uint16_t)(0x7F45 + k), (uint8_t)(dst >> (8 * k)));
  };
  dma(0x008010, 0x006100, 4);
  EXPECT_TRUE(cx4_owns_bus(chip.c));
  EXPECT_EQ(cx4_read(chip.c, 0x7F5E) & 0xC0, 0xC0);
  chip.run(100);
  EXPECT_FALSE(cx4_owns_bus(chip.c));
  for (int k = 0; k < 4; k++) EXPECT_EQ(chip.c->data_ram[0x100 + k], 0xA0 + k);
  EXPECT_EQ(cx4_read(chip.c, 0x6101), 0xA1);  // the main CPU sees it too

  dma(0x008000, 0x009000, 4);
  chip.run(100);
  EXPECT_TRUE(cx4_locked(chip.c));
  EXPECT_TRUE(chip.c->dma_enable);
  EXPECT_EQ(cx4_read(chip.c, 0x7F5E) & 0xC0, 0xC0);
  chip.run(10000);
  EXPECT_TRUE(cx4_locked(chip.c));  // only $7F53 leaves the lock
  chip.io(0x7F53, 0);
  EXPECT_FALSE(cx4_locked(chip.c));
  chip.run(100);
  EXPECT_EQ(cx4_read(chip.c, 0x7F5E) & 0xC0, 0x00);  // halted, bus free
  EXPECT_EQ(chip.rom[0x1000], 0);  // ROM never written
}

TEST(Cx4Core, HaltRaisesTheInterruptUnlessDisabled) {
  Chip chip({ld_a(1), halt()});
  chip.start();
  EXPECT_EQ(cx4_read(chip.c, 0x7F5E) & 0x40, 0x40);  // running
  chip.run_until_halt();
  EXPECT_TRUE(cx4_irq_pending(chip.c));
  EXPECT_EQ(cx4_read(chip.c, 0x7F5E) & 0x02, 0x02);
  chip.io(0x7F5E, 0);  // clears I only
  EXPECT_TRUE(cx4_irq_pending(chip.c));
  chip.io(0x7F51, 1);
  EXPECT_FALSE(cx4_irq_pending(chip.c));
  chip.start();
  chip.run_until_halt();
  EXPECT_TRUE(chip.c->halt);
  EXPECT_FALSE(cx4_irq_pending(chip.c));
  EXPECT_EQ(cx4_run_ring_count(chip.c), 2u);
}

TEST(Cx4Clock, ExactBudgetRemainderAndIdleTime) {
  // A running core (JMP to itself: 3 cycles a word) gets exactly 20,000,000
  // cycles for one master second.
  Chip run({jmp(0)});
  run.start();
  run.run(2000);  // fills the cache page first
  const int64_t budget0 = run.c->budget;
  const uint32_t remainder0 = run.c->remainder;
  const uint64_t words0 = cx4_instructions_executed(run.c);
  run.run(21477272);
  const int64_t words = (int64_t)(cx4_instructions_executed(run.c) - words0);
  EXPECT_EQ(run.c->budget, budget0 + 20000000 - 3 * words);
  EXPECT_GT(run.c->budget, -3);
  EXPECT_LE(run.c->budget, 0);
  EXPECT_EQ(run.c->remainder, remainder0);

  Chip one({jmp(0)});
  one.start();
  one.run(1);
  EXPECT_EQ(cx4_instructions_executed(one.c), 0u);
  EXPECT_EQ(one.c->budget, 0);
  EXPECT_EQ(one.c->remainder, 20000000u);

  // Halted and idle: time passes without building a budget.
  Chip idle({halt()});
  idle.run(21477272ull * 100);
  EXPECT_EQ(idle.c->budget, 0);

  // A jump of 10^12 master cycles converts exactly (128-bit product).
  Chip big({jmp(0)});
  big.start();
  const uint64_t d = 1000000000000ull;
  const int64_t want = (int64_t)((unsigned __int128)d * 20000000 / 21477272);
  big.c->budget = -want;
  big.run(d);
  EXPECT_EQ(big.c->budget, 0);
  EXPECT_EQ(big.c->remainder, (uint32_t)((unsigned __int128)d * 20000000 % 21477272));
  EXPECT_EQ(cx4_instructions_executed(big.c), 0u);
}

TEST(Cx4Io, RegisterWindowAndVectorOverride) {
  Chip chip({halt()});
  chip.io(0x7F80, 0x11);  // R0 byte 0
  chip.io(0x7F82, 0x33);  // R0 byte 2
  chip.io(0x7FC3, 0x44);  // R1 byte 0 through the second window
  EXPECT_EQ(chip.c->r[0], 0x330011u);
  EXPECT_EQ(chip.c->r[1], 0x44u);
  EXPECT_EQ(cx4_read(chip.c, 0x7F82), 0x33);
  chip.io(0x7F6A, 0x9A);  // vector byte for $FFEA
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFEA), 0x9A);
  chip.io(0x7F50, 0x25);
  EXPECT_EQ(cx4_read(chip.c, 0x7F50), 0x25);
  EXPECT_EQ(cx4_read_vector_override(chip.c, 0xFFD0), 0x25);  // control registers at $FFC0-$FFDF
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x6C00), nullptr);
  EXPECT_EQ(cx4_ram_ptr(chip.c, 0x7BFF), &chip.c->data_ram[0xBFF]);
  EXPECT_EQ(cx4_read(chip.c, 0x7F58), 0);
}
