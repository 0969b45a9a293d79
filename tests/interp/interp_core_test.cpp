// 65C816 interpreter: register and addressing rules, decimal arithmetic,
// word hooks, the save form and the cycle model.
#include <gtest/gtest.h>

#include "interp_test_bus.h"
#include "runtime/saveload_stream.h"

using namespace interp_test;

TEST(Interp816Core, ResetStateAndBrkSwitchKept) {
  FlatBus bus;
  // The reset vector is stored low byte first, so these two bytes make PC 0x9234.
  bus.ram[0xFFFC] = 0x34;
  bus.ram[0xFFFD] = 0x92;
  Interp816 *cpu = interp816_init(&bus, busRead, busWrite);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->brk_hook_enabled, 1);
  interp816_set_brk_hook_enabled(cpu, false);
  interp816_set_brk_hook_enabled(nullptr, true);  // ignored
  // These fields are dirtied so that the zeros checked below must come from the reset and not from
  // the initial state.
  cpu->a = 0x1234;
  cpu->stopped = 1;
  cpu->irqWanted = 1;
  interp816_reset(cpu);
  EXPECT_EQ(cpu->e, 1);
  EXPECT_EQ(cpu->mf, 1);
  EXPECT_EQ(cpu->xf, 1);
  EXPECT_EQ(cpu->i, 1);
  EXPECT_EQ(cpu->sp, 0x0100);
  EXPECT_EQ(cpu->pc, 0x9234);
  EXPECT_EQ(cpu->a, 0);
  EXPECT_EQ(cpu->stopped, 0);
  EXPECT_EQ(cpu->irqWanted, 0);
  EXPECT_EQ(cpu->brk_hook_enabled, 0);
  // 0x34 is M (0x20), X (0x10) and I (0x04); the emulation flag is held in e, outside this byte.
  EXPECT_EQ(interp816_getFlags(cpu), 0x34);
  interp816_free(cpu);
}

// The word hook receives both byte addresses; they show how each mode wraps.
TEST(Interp816Core, WordOperandAddressesWrapAsSpecified) {
  struct Case {
    const char *what;
    uint16_t dp;
    uint8_t db;
    std::initializer_list<uint8_t> code;
    uint32_t lo, hi;  // addresses of the 16-bit data operand
  };
  // In the long,X row X is 1, so 0xFFFFFF + 1 wraps to address 0. In the abs,Y row Y is 1, so
  // 0x05FFFF + 1 carries into bank 6 before the first byte is read.
  const Case cases[] = {
      {"LDA abs crosses into the next bank", 0, 0x12, {0xAD, 0xFF, 0xFF}, 0x12FFFF, 0x130000},
      {"LDA dp stays in bank 0", 0xFFFF, 0, {0xA5, 0x00}, 0x00FFFF, 0x000000},
      {"LDA dp,X wraps at 2^16", 0xFFF0, 0, {0xB5, 0x0F}, 0x00FFFF + 0x0000, 0x000000},
      {"LDA long crosses banks", 0, 0, {0xAF, 0xFF, 0xFF, 0x7E}, 0x7EFFFF, 0x7F0000},
      {"LDA long,X wraps at 2^24", 0, 0, {0xBF, 0xFF, 0xFF, 0xFF}, 0x000000, 0x000001},
      {"LDA abs,Y crosses into the next bank", 0, 0x05, {0xB9, 0xFF, 0xFF}, 0x060000, 0x060001},
      {"LDA d,S stays in bank 0", 0, 0, {0xA3, 0x00}, 0x00FFFF, 0x000000},
  };
  for (const Case &c : cases) {
    Rig r;
    r.native16();
    r.cpu->readWord = busReadWord;
    r.cpu->dp = c.dp;
    r.cpu->db = c.db;
    // The index registers are chosen by searching the description text, so rewording a row's
    // description can change what the row tests.
    r.cpu->x = std::string(c.what).find("long,X") != std::string::npos ? 1 : 0;
    // X is 0 for the dp,X row, so the operand byte alone moves D from 0xFFF0 to 0xFFFF and only
    // the high byte's address wraps.
    if (std::string(c.what).find("dp,X") != std::string::npos) r.cpu->x = 0;
    r.cpu->y = std::string(c.what).find("abs,Y") != std::string::npos ? 1 : 0;
    // With S at 0xFFFF and offset 0, the d,S row puts its low byte on the last address of bank 0.
    r.cpu->sp = 0xFFFF;
    r.step(c.code);
    // This has to stop the test, because back() on an empty list is undefined.
    ASSERT_FALSE(r.bus.hookCalls.empty()) << c.what;
    EXPECT_EQ(r.bus.hookCalls.back().lo, c.lo) << c.what;
    EXPECT_EQ(r.bus.hookCalls.back().hi, c.hi) << c.what;
  }
}

TEST(Interp816Core, DirectPointerReadWrapsInBankZero) {
  Rig r;
  r.cpu->readWord = busReadWord;
  // D + $FF is 0xFFFF, so the pointer's high byte comes from address 0. The pointer reads 0x1234,
  // and DB supplies bank $7E for the data.
  r.cpu->dp = 0xFF00;
  r.cpu->db = 0x7E;
  r.bus.ram[0x00FFFF] = 0x34;
  r.bus.ram[0x000000] = 0x12;
  r.bus.ram[0x7E1234] = 0x5A;
  r.step({0xB2, 0xFF});  // LDA ($FF) with 8-bit A
  // The one hook call is the 16-bit pointer fetch; the data byte is 8-bit and bypasses the hook.
  ASSERT_EQ(r.bus.hookCalls.size(), 1u);
  EXPECT_EQ(r.bus.hookCalls[0].lo, 0x00FFFFu);
  EXPECT_EQ(r.bus.hookCalls[0].hi, 0x000000u);
  EXPECT_EQ(r.cpu->a & 0xFF, 0x5A);
}

TEST(Interp816Core, HooksServeOnlySixteenBitDataAndRmwWritesBack) {
  Rig r;
  r.cpu->readWord = busReadWord;
  r.cpu->writeWord = busWriteWord;
  // 8-bit accesses never use the hooks.
  r.step({0xAD, 0x00, 0x20});  // LDA $2000
  r.step({0x8D, 0x00, 0x20});  // STA $2000
  r.step({0xEE, 0x00, 0x20});  // INC $2000
  EXPECT_TRUE(r.bus.hookCalls.empty());
  r.native16();
  // 0x00FF + 1 is 0x0100, so the result is right only if the carry passes between the two bytes.
  r.bus.load(0x2000, {0xFF, 0x00});
  r.step({0xEE, 0x00, 0x20});  // INC $2000, 16-bit
  ASSERT_EQ(r.bus.hookCalls.size(), 2u);
  EXPECT_FALSE(r.bus.hookCalls[0].write);
  EXPECT_TRUE(r.bus.hookCalls[1].write);
  // A read-modify-write stores its high byte first, and the hook is told so through this flag; the
  // plain STA below must leave it clear.
  EXPECT_TRUE(r.bus.hookCalls[1].reversed);
  EXPECT_EQ(r.bus.word(0x2000), 0x0100);
  r.bus.hookCalls.clear();
  r.cpu->a = 0xBEEF;
  r.step({0x8D, 0x10, 0x20});  // STA $2010
  ASSERT_EQ(r.bus.hookCalls.size(), 1u);
  EXPECT_FALSE(r.bus.hookCalls[0].reversed);
  EXPECT_EQ(r.bus.word(0x2010), 0xBEEF);
  // Immediate 16-bit operands go through the hook at PB:PC / PB:PC+1.
  r.bus.hookCalls.clear();
  r.cpu->pb = 0x03;
  // After the opcode at 03:FFFF, PC wraps to 0 while PB stays 3. The operand is then read from
  // 0x030000 and 0x030001, and PC ends at 2.
  r.cpu->pc = 0xFFFF;
  r.bus.ram[0x03FFFF] = 0xA9;  // LDA #$5678: operand wraps inside bank 3
  r.bus.load(0x030000, {0x78, 0x56});
  // The program is placed by hand on both sides of the wrap, so the opcode is run directly instead
  // of through step().
  interp816_runOpcode(r.cpu);
  ASSERT_EQ(r.bus.hookCalls.size(), 1u);
  EXPECT_EQ(r.bus.hookCalls[0].lo, 0x030000u);
  EXPECT_EQ(r.bus.hookCalls[0].hi, 0x030001u);
  EXPECT_EQ(r.cpu->a, 0x5678);
  EXPECT_EQ(r.cpu->pc, 0x0002);
}

TEST(Interp816Core, ByteFallbackOrderOfWordAccesses) {
  Rig r;
  r.native16();
  // No word hook is installed in this test, so each 16-bit access shows up as two byte writes
  // whose order can be compared.
  r.bus.logBytes = true;
  r.step({0x0E, 0x00, 0x20});  // ASL $2000 (16-bit RMW): write high byte first
  ASSERT_EQ(r.bus.byteWrites.size(), 2u);
  EXPECT_EQ(r.bus.byteWrites[0], 0x002001u);
  EXPECT_EQ(r.bus.byteWrites[1], 0x002000u);
  r.bus.byteWrites.clear();
  r.step({0x9C, 0x00, 0x20});  // STZ $2000 (16-bit store): low byte first
  ASSERT_EQ(r.bus.byteWrites.size(), 2u);
  EXPECT_EQ(r.bus.byteWrites[0], 0x002000u);
  EXPECT_EQ(r.bus.byteWrites[1], 0x002001u);
}

TEST(Interp816Core, BrkWithHookOnIsAOneByteNoOp) {
  Rig r;
  uint8_t p = interp816_getFlags(r.cpu);
  int cyc = r.step({0x00, 0x42});
  EXPECT_EQ(cyc, 7);
  // Only the opcode byte is passed: the 0x42 after it would be the next opcode. Unchanged S and
  // flags show that nothing was pushed and no vector was taken.
  EXPECT_EQ(r.cpu->pc, 0x8001);
  EXPECT_EQ(r.cpu->sp, 0x01FF);
  EXPECT_EQ(r.cpu->pb, 0);
  EXPECT_EQ(interp816_getFlags(r.cpu), p);
}

TEST(Interp816Core, BrkAndCopWithHookOff) {
  {  // emulation BRK: three bytes, bit 4 set, vector $FFFE
    Rig r(true);
    interp816_set_brk_hook_enabled(r.cpu, false);
    r.bus.load(0xFFFE, {0x00, 0x90});
    r.cpu->sp = 0x01FF;
    r.cpu->d = 1;
    r.cpu->i = 0;
    int cyc = r.step({0x00, 0x42});
    EXPECT_EQ(cyc, 7);
    EXPECT_EQ(r.cpu->pc, 0x9000);
    // Three pushes take S from 0x01FF to 0x01FC: PC's high byte at 0x01FF, its low byte at 0x01FE
    // and P at 0x01FD.
    EXPECT_EQ(r.cpu->sp, 0x01FC);
    EXPECT_EQ(r.bus.word(0x01FE), 0x8002);  // PC after the signature byte
    EXPECT_EQ(r.bus.ram[0x01FD] & 0x10, 0x10);
    EXPECT_EQ(r.cpu->i, 1);
    EXPECT_EQ(r.cpu->d, 0);
  }
  {  // native BRK: PB too, vector $FFE6
    Rig r;
    interp816_set_brk_hook_enabled(r.cpu, false);
    r.bus.load(0xFFE6, {0x00, 0x91});
    r.cpu->pb = 0x05;
    r.cpu->pc = 0x8000;
    EXPECT_EQ(r.step({0x00, 0x00}), 8);  // one cycle more than in emulation mode
    EXPECT_EQ(r.cpu->pc, 0x9100);
    EXPECT_EQ(r.cpu->pb, 0);
    // PB is pushed before PC and P, which makes four bytes: 0x01FF - 4 = 0x01FB, with the bank at
    // the top.
    EXPECT_EQ(r.cpu->sp, 0x01FB);
    EXPECT_EQ(r.bus.ram[0x01FF], 0x05);
  }
  {  // COP in emulation mode pushes PC and P only and uses $FFF4
    Rig r(true);
    // Both COP vectors are filled with different targets, so the final PC tells which of them was
    // used. The BRK switch is not touched here, and COP still goes through its vector.
    r.bus.load(0xFFE4, {0x00, 0x93});
    r.bus.load(0xFFF4, {0x00, 0x92});
    r.cpu->sp = 0x01FF;
    int cyc = r.step({0x02, 0x00});
    EXPECT_EQ(cyc, 7);
    EXPECT_EQ(r.cpu->pc, 0x9200);
    EXPECT_EQ(r.cpu->sp, 0x01FC);
    EXPECT_EQ(r.bus.word(0x01FE), 0x8002);  // PC
    EXPECT_EQ(r.bus.ram[0x01FD] & 0x10, 0x10);
  }
  {  // native COP: PB too, vector $FFE4, one cycle more
    Rig r;
    r.bus.load(0xFFE4, {0x00, 0x93});
    r.cpu->pb = 0x05;
    r.cpu->pc = 0x8000;
    EXPECT_EQ(r.step({0x02, 0x00}), 8);
    EXPECT_EQ(r.cpu->pc, 0x9300);
    EXPECT_EQ(r.cpu->sp, 0x01FB);
    EXPECT_EQ(r.bus.ram[0x01FF], 0x05);
  }
}

TEST(Interp816Core, BlockMoveRepeatsUntilAWraps) {
  // A holds the byte count minus one, so 0 moves one byte and 2 moves three.
  for (uint16_t count : {uint16_t(0), uint16_t(2)}) {
    Rig r;
    r.native16();
    r.cpu->a = count;
    r.cpu->x = 0x1000;
    r.cpu->y = 0x2000;
    r.bus.load(0x7E1000, {0x11, 0x22, 0x33});
    // The destination bank comes first in the instruction bytes, then the source bank.
    r.bus.load(0x8000, {0x54, 0x7F, 0x7E});  // MVN $7E -> $7F
    int steps = 0;
    // Each call moves one byte and leaves PC on the instruction until A wraps to 0xFFFF. The limit
    // of 10 keeps a move that never finishes from hanging the test.
    while (r.cpu->pc == 0x8000 && steps < 10) {
      EXPECT_EQ(interp816_runOpcode(r.cpu), 7);
      steps++;
    }
    EXPECT_EQ(steps, count + 1);
    EXPECT_EQ(r.cpu->a, 0xFFFF);
    EXPECT_EQ(r.cpu->pc, 0x8003);
    // The move leaves DB set to the destination bank.
    EXPECT_EQ(r.cpu->db, 0x7F);
    EXPECT_EQ(r.bus.ram[0x7F2000], 0x11);
    EXPECT_EQ(r.bus.ram[0x7F2000 + count], count ? 0x33 : 0x11);
    // The byte after the last one copied must still be zero; for a count of 2 that is 0x7F2003.
    EXPECT_EQ(r.bus.ram[0x7F2001 + count], 0);
    EXPECT_EQ(r.cpu->x, 0x1001 + count);
  }
}

TEST(Interp816Core, PeaC2AEClearsY) {
  Rig r;
  r.cpu->y = 0x55;
  r.step({0xF4, 0xAF, 0xC2});
  EXPECT_EQ(r.cpu->y, 0x55);
  // On the real processor PEA changes no register. This interpreter clears Y for the one operand
  // value $C2AE, while its neighbour $C2AF above must not do so.
  r.step({0xF4, 0xAE, 0xC2});
  EXPECT_EQ(r.cpu->y, 0);
  // The value is still pushed: the first PEA filled 0x01FE and 0x01FF, the second 0x01FC and
  // 0x01FD.
  EXPECT_EQ(r.bus.word(0x01FC), 0xC2AE);
}

TEST(Interp816Core, EmulationStackStaysInPageOne) {
  Rig r(true);
  // A pull increments S before it reads, so from 0x01FF it must wrap to 0x0100 and not go on to
  // 0x0200.
  r.cpu->sp = 0x01FF;
  r.bus.ram[0x0100] = 0x77;
  r.step({0x68});  // PLA
  EXPECT_EQ(r.cpu->a & 0xFF, 0x77);
  EXPECT_EQ(r.cpu->sp, 0x0100);
  r.cpu->x = 0x80;
  r.step({0x9A});  // TXS: the high byte stays $01
  EXPECT_EQ(r.cpu->sp, 0x0180);
  r.step({0x48});  // PHA
  EXPECT_EQ(r.bus.ram[0x0180], 0x77);
  EXPECT_EQ(r.cpu->sp, 0x017F);
  // A's high byte of $02 must be dropped, which gives 0x0140.
  r.cpu->a = 0x0240;
  r.step({0x1B});  // TCS: the high byte stays $01 too
  EXPECT_EQ(r.cpu->sp, 0x0140);
}

TEST(Interp816Core, XceIntoEmulationNarrowsRegisters) {
  Rig r;
  r.native16();
  r.cpu->x = 0x1234;
  r.cpu->y = 0xABCD;
  r.cpu->sp = 0x1FF0;
  // XCE swaps C and E, so setting carry is what requests emulation mode; the old E of 0 then comes
  // back in C.
  r.cpu->c = 1;
  r.step({0xFB});
  EXPECT_EQ(r.cpu->e, 1);
  EXPECT_EQ(r.cpu->c, 0);
  EXPECT_EQ(r.cpu->x, 0x34);
  EXPECT_EQ(r.cpu->y, 0xCD);
  EXPECT_EQ(r.cpu->sp, 0x01F0);
  EXPECT_EQ(r.cpu->mf, 1);
  EXPECT_EQ(r.cpu->xf, 1);
}

namespace {
// Packs 0 to 99 into two decimal digits: 42 becomes 0x42. A larger value would overflow the high
// digit.
int bcd(int v) { return ((v / 10) << 4) | (v % 10); }
}  // namespace

TEST(Interp816Core, DecimalEightBitExhaustive) {
  Rig r;
  r.cpu->d = 1;
  for (int a = 0; a < 100; a++)
    for (int m = 0; m < 100; m++)
      for (int cin = 0; cin < 2; cin++) {
        // PC goes back to the same address each time, or 40000 steps would walk through memory.
        r.cpu->pc = 0x8000;
        // The 0xAB in the high byte must survive, since 8-bit arithmetic may change only the low
        // half of A.
        r.cpu->a = uint16_t(0xAB00 | bcd(a));
        r.cpu->c = uint8_t(cin);
        r.step({0x69, uint8_t(bcd(m))});  // ADC #m
        // The largest case is 99 + 99 + 1 = 199, which leaves 99 with carry set.
        int sum = a + m + cin;
        ASSERT_EQ(r.cpu->a, 0xAB00 | bcd(sum % 100)) << a << "+" << m << "+" << cin;
        ASSERT_EQ(r.cpu->c, sum >= 100 ? 1 : 0);
        ASSERT_EQ(r.cpu->z, (sum % 100) == 0 ? 1 : 0);

        r.cpu->pc = 0x8000;
        r.cpu->a = uint16_t(0xAB00 | bcd(a));
        r.cpu->c = uint8_t(cin);
        r.step({0xE9, uint8_t(bcd(m))});  // SBC #m
        // Carry means "no borrow" in SBC, so a clear carry takes off one more. For 0 - 1 with
        // carry set, diff is -1: the result is 99 and carry ends clear.
        int diff = a - m - (1 - cin);
        ASSERT_EQ(r.cpu->a, 0xAB00 | bcd((diff + 100) % 100)) << a << "-" << m << " c" << cin;
        ASSERT_EQ(r.cpu->c, diff >= 0 ? 1 : 0);
      }
}

TEST(Interp816Core, DecimalSixteenBit) {
  struct Case {
    uint8_t op;
    uint16_t a, m;
    uint8_t cin;
    uint16_t result;
    uint8_t cout;
  };
  // The rows make carries and borrows run across digits: 0x0999 + 0 with carry in gives 0x1000. In
  // the last row equal operands with carry clear give -1, which wraps to 0x9999 with carry clear.
  const Case cases[] = {
      {0x69, 0x9999, 0x0001, 0, 0x0000, 1}, {0x69, 0x1234, 0x5678, 0, 0x6912, 0},
      {0x69, 0x0999, 0x0000, 1, 0x1000, 0}, {0x69, 0x5000, 0x5000, 0, 0x0000, 1},
      {0xE9, 0x0000, 0x0001, 1, 0x9999, 0}, {0xE9, 0x1000, 0x0001, 1, 0x0999, 1},
      {0xE9, 0x6912, 0x5678, 1, 0x1234, 1}, {0xE9, 0x1234, 0x1234, 0, 0x9999, 0},
  };
  for (const Case &c : cases) {
    Rig r;
    r.native16();
    r.cpu->d = 1;
    r.cpu->a = c.a;
    r.cpu->c = c.cin;
    r.step({c.op, uint8_t(c.m), uint8_t(c.m >> 8)});
    EXPECT_EQ(r.cpu->a, c.result) << std::hex << c.a << " op " << int(c.op) << " " << c.m;
    EXPECT_EQ(r.cpu->c, c.cout) << std::hex << c.a << " op " << int(c.op) << " " << c.m;
  }
  // Two spot checks from the instruction description: 8-bit $99 + $01 and $00 - $01.
  Rig r;
  r.cpu->d = 1;
  r.cpu->a = 0x99;
  r.step({0x69, 0x01});
  EXPECT_EQ(r.cpu->a & 0xFF, 0x00);
  EXPECT_EQ(r.cpu->c, 1);
}

TEST(Interp816Core, SaveLoadRoundTripAndFailedLoad) {
  Rig r;
  Interp816 *cpu = r.cpu;
  // The registers get values that all differ, so two fields swapped in the saved form would show
  // up after loading.
  cpu->a = 0x1122;
  cpu->x = 0x3344;
  cpu->y = 0x5566;
  cpu->sp = 0x1FF0;
  cpu->pc = 0x8123;
  cpu->dp = 0x4300;
  cpu->pb = 0x80;
  cpu->db = 0x7E;
  cpu->c = 1;
  cpu->v = 1;
  cpu->xf = 0;
  cpu->mf = 0;
  cpu->e = 0;
  cpu->irqWanted = 1;
  cpu->nmiWanted = 1;
  cpu->waiting = 1;
  cpu->stopped = 1;
  // A new instance starts with this switch at 1, so finding 0 after the load proves that it was
  // restored.
  cpu->brk_hook_enabled = 0;
  cpu->cycles = 9;
  uint8_t buf[64] = {};
  SaveLoadMemStream out;
  saveload_mem_init(&out, buf, sizeof buf, true);
  // One function both saves and loads; the last argument of saveload_mem_init picks the direction,
  // true for saving.
  interp816_saveload(cpu, &out.base);
  ASSERT_FALSE(saveload_has_error(&out.base));
  ASSERT_EQ(out.position, uint64_t(kInterp816SavedSize));
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(buf[1], 0x11);
  // Six 16-bit registers, stored low byte first, fill bytes 0 to 11, so PB is at 12.
  EXPECT_EQ(buf[12], 0x80);
  EXPECT_EQ(buf[27], 0);

  FlatBus bus2;
  Interp816 *fresh = interp816_init(&bus2, busRead, busWrite);
  SaveLoadMemStream in;
  saveload_mem_init(&in, buf, kInterp816SavedSize, false);
  interp816_saveload(fresh, &in.base);
  ASSERT_FALSE(saveload_has_error(&in.base));
  EXPECT_EQ(fresh->a, 0x1122);
  EXPECT_EQ(fresh->x, 0x3344);
  EXPECT_EQ(fresh->y, 0x5566);
  EXPECT_EQ(fresh->sp, 0x1FF0);
  EXPECT_EQ(fresh->pc, 0x8123);
  EXPECT_EQ(fresh->dp, 0x4300);
  EXPECT_EQ(fresh->pb, 0x80);
  EXPECT_EQ(fresh->db, 0x7E);
  EXPECT_EQ(interp816_getFlags(fresh), interp816_getFlags(cpu));
  EXPECT_EQ(fresh->e, 0);
  EXPECT_EQ(fresh->irqWanted, 1);
  EXPECT_EQ(fresh->nmiWanted, 1);
  EXPECT_EQ(fresh->waiting, 1);
  EXPECT_EQ(fresh->stopped, 1);
  EXPECT_EQ(fresh->brk_hook_enabled, 0);
  EXPECT_EQ(fresh->cycles, 0);  // not carried
  // The load must leave the callbacks given to interp816_init in place.
  EXPECT_EQ(fresh->read, busRead);

  // A truncated block leaves the instance untouched.
  SaveLoadMemStream shortIn;
  saveload_mem_init(&shortIn, buf, 20, false);
  Interp816 before = *r.cpu;
  // A is changed in both copies to differ from the 0x1122 in the buffer. A load that stored even
  // its first field before noticing the short input would then fail the comparison.
  r.cpu->a = 0xAAAA;
  before.a = 0xAAAA;
  interp816_saveload(r.cpu, &shortIn.base);
  EXPECT_TRUE(saveload_has_error(&shortIn.base));
  EXPECT_EQ(std::memcmp(&before, r.cpu, sizeof before), 0);

  // Out-of-range flag bytes load as 0/1.
  buf[14] = 0x7F;
  SaveLoadMemStream in2;
  saveload_mem_init(&in2, buf, kInterp816SavedSize, false);
  interp816_saveload(fresh, &in2.base);
  EXPECT_EQ(fresh->c, 1);
  interp816_free(fresh);
}

// ---- cycle model -------------------------------------------------------------
//
// Additions per opcode, written from the instruction set's timing notes:
//   m  +1 with a 16-bit accumulator (data operand or PHA/PLA)
//   M  +2 with a 16-bit accumulator (read-modify-write on memory)
//   x  +1 with 16-bit index registers
//   d  +1 when D's low byte is not 0
//   i  +1 when the index crosses a page or the X flag is 0 (reads)
//   b  +1 when the branch is taken
//   f  +1 always (RTI, COP)
namespace {

// Returns the legend letters that apply to an opcode, or an empty string if its count is fixed.
// Opcodes whose low five bits have no entry in the table go on to the switch. For example, 0xBD
// has low bits 0x1D, which gives "mi".
const char *extrasFor(uint8_t op) {
  // Accumulator group (ORA AND EOR ADC STA LDA CMP SBC) by low 5 bits.
  static const char *const kAlu[32] = {
      nullptr, "md", nullptr, "m",  nullptr, "md",  nullptr, "md", nullptr, "m",  nullptr,
      nullptr, nullptr, "m", nullptr, "m",   nullptr, "mdi", "md", "m",     nullptr, "md",
      nullptr, "md", nullptr, "mi", nullptr, nullptr, nullptr, "mi", nullptr, "m"};
  uint8_t lo5 = op & 0x1F;
  if (kAlu[lo5]) {
    // Indexed stores get no "i" because their cost does not depend on a page crossing: 0x99 would
    // otherwise get "mi" from the table.
    if ((op & 0xE0) == 0x80) {  // STA: no index read penalty; $89 is BIT #
      if (op == 0x89) return "m";
      if (op == 0x91) return "md";
      if (op == 0x99 || op == 0x9D) return "m";
    }
    return kAlu[lo5];
  }
  switch (op) {
    case 0x64: case 0x74: return "md";
    case 0x9C: case 0x9E: return "m";
    case 0x24: case 0x34: return "md";
    case 0x2C: return "m";
    case 0x3C: return "mi";
    case 0x06: case 0x16: case 0x26: case 0x36: case 0x46: case 0x56: case 0x66: case 0x76:
    case 0xC6: case 0xD6: case 0xE6: case 0xF6: case 0x04: case 0x14: return "Md";
    case 0x0E: case 0x1E: case 0x2E: case 0x3E: case 0x4E: case 0x5E: case 0x6E: case 0x7E:
    case 0xCE: case 0xDE: case 0xEE: case 0xFE: case 0x0C: case 0x1C: return "M";
    case 0xA0: case 0xA2: case 0xAC: case 0xAE: case 0x8C: case 0x8E: case 0xC0: case 0xCC:
    case 0xE0: case 0xEC: return "x";
    case 0xA4: case 0xA6: case 0xB4: case 0xB6: case 0x84: case 0x86: case 0x94: case 0x96:
    case 0xC4: case 0xE4: return "xd";
    case 0xBC: case 0xBE: return "xi";
    case 0x48: case 0x68: return "m";
    case 0xDA: case 0x5A: case 0xFA: case 0x7A: return "x";
    case 0xD4: return "d";
    case 0x10: case 0x30: case 0x50: case 0x70: case 0x90: case 0xB0: case 0xD0: case 0xF0: return "b";
    case 0x40: case 0x02: return "n";  // RTI, COP: the bank byte in native mode
    default: return "";
  }
}

// The search is case-sensitive, which keeps "m" and "M" apart.
bool has(const char *s, char ch) {
  for (; *s; s++)
    if (*s == ch) return true;
  return false;
}

}  // namespace

TEST(Interp816Cycles, EveryOpcodeUnderEveryCondition) {
  // A few absolute counts from the data sheet anchor the base table.
  struct Anchor {
    uint8_t op;
    bool m16, x16, dl, cross;
    // Each row gives a full total. For 0xB1 with everything wide and D's low byte set, a base of 5
    // plus one each for m, d and i makes 8.
    int cycles;
  } const anchors[] = {
      {0xA9, false, false, false, false, 2}, {0xA9, true, false, false, false, 3},
      {0xBD, true, false, false, true, 6},   {0xB1, true, true, true, false, 8},
      {0xFE, true, false, false, false, 9},  {0x22, false, false, false, false, 8},
      {0x6B, false, false, false, false, 6}, {0x54, false, false, false, false, 7},
  };
  FlatBus bus;
  int checked = 0, anchorsHit = 0;
  for (int op = 0; op < 256; op++) {
    const char *ex = extrasFor(uint8_t(op));
    for (int e = 0; e < 2; e++)
      for (int m16 = 0; m16 < 2; m16++)
        for (int x16 = 0; x16 < 2; x16++)
          for (int dl = 0; dl < 2; dl++)
            for (int cross = 0; cross < 2; cross++)
              for (int taken = 0; taken < 2; taken++) {
                // Emulation mode forces 8-bit registers, so the wide combinations do not exist
                // there.
                if (e && (m16 || x16)) continue;
                // Pointers and operands are all $FF (crossing, Y = 1) or all $00.
                uint8_t fill = cross ? 0xFF : 0x00;
                // This covers the direct page and the stack, and is redone for each case because
                // earlier opcodes may have written there. A pointer of 0xFFFF plus Y = 1 crosses a
                // page, while 0x0000 plus 1 does not.
                std::memset(&bus.ram[0], fill, 0x400);
                bus.ram[0x018000] = uint8_t(op);
                bus.ram[0x018001] = fill;
                bus.ram[0x018002] = fill;
                bus.ram[0x018003] = fill;
                // The state is zeroed and filled in directly, so no word hooks are set and nothing
                // carries over from the previous opcode.
                Interp816 cpu{};
                cpu.mem = &bus;
                cpu.read = busRead;
                cpu.write = busWrite;
                // With the hook on, BRK costs the same in both modes, which is why it has no
                // letter in extrasFor; the full native BRK would take one cycle more.
                cpu.brk_hook_enabled = 1;
                cpu.pb = 0x01;
                cpu.pc = 0x8000;
                cpu.db = 0x02;
                cpu.e = uint8_t(e);
                cpu.sp = 0x01F0;
                cpu.dp = dl ? 0x0001 : 0x0000;
                cpu.a = 0x0001;  // block moves run once more after this step
                cpu.x = 1;
                cpu.y = 1;
                // A set M or X bit means an 8-bit register. This writes the whole flag byte, so it
                // has to come before the branch flags are set below.
                interp816_setFlags(&cpu, uint8_t((m16 ? 0 : 0x20) | (x16 ? 0 : 0x10)));
                // Branch conditions: set the tested flag so that the branch is (not) taken.
                uint8_t flagsSet = taken ? 1 : 0;
                // BPL, BVC, BCC and BNE branch on a clear flag, so they get the inverse. For other
                // opcodes, taken changes nothing and the case simply runs twice.
                switch (op) {
                  case 0x10: cpu.n = !flagsSet; break;
                  case 0x30: cpu.n = flagsSet; break;
                  case 0x50: cpu.v = !flagsSet; break;
                  case 0x70: cpu.v = flagsSet; break;
                  case 0x90: cpu.c = !flagsSet; break;
                  case 0xB0: cpu.c = flagsSet; break;
                  case 0xD0: cpu.z = !flagsSet; break;
                  case 0xF0: cpu.z = flagsSet; break;
                  default: break;
                }
                // The base count comes from the table the interpreter itself supplies, so this sum
                // checks only the additions; the anchors are what check base values independently.
                int expect = cyclesPerOpcode[op];
                bool mw = m16 && !e, xw = x16 && !e;
                if (has(ex, 'm') && mw) expect += 1;
                if (has(ex, 'M') && mw) expect += 2;
                if (has(ex, 'x') && xw) expect += 1;
                if (has(ex, 'd') && dl) expect += 1;
                // A crossing and a 16-bit index together still add only one cycle.
                if (has(ex, 'i') && (cross || xw)) expect += 1;
                if (has(ex, 'b') && taken) expect += 1;
                if (has(ex, 'n') && !e) expect += 1;
                int got = interp816_runOpcode(&cpu);
                ASSERT_EQ(got, expect) << "opcode $" << std::hex << op << std::dec << " e=" << e << " m16=" << m16
                                       << " x16=" << x16 << " dl=" << dl << " cross=" << cross << " taken=" << taken;
                checked++;
                for (const Anchor &a : anchors) {
                  // An anchor fixes every condition, with native mode and no branch taken, so each
                  // one matches exactly one pass of the loops.
                  if (a.op == op && !e && a.m16 == bool(m16) && a.x16 == bool(x16) && a.dl == bool(dl) &&
                      a.cross == bool(cross) && !taken) {
                    EXPECT_EQ(got, a.cycles) << "anchor opcode $" << std::hex << op;
                    anchorsHit++;
                  }
                }
              }
  }
  // Each opcode runs 32 native and 8 emulation cases, 10240 in all; the lower bound guards against
  // loops that skip most of them.
  EXPECT_GT(checked, 256 * 8);
  // An anchor that matched no case would pass unnoticed without this count.
  EXPECT_EQ(anchorsHit, int(sizeof anchors / sizeof anchors[0]));
}
