// The GSU opcode table: every group with its ALT forms and prefix rules,
// run as small encoder programs.
#include <functional>
#include <string>

#include "superfx/superfx_harness.h"

namespace {

// Small GSU programs are run to STOP and their registers, flags, RAM and step costs are compared
// with values worked out by hand. Most opcodes are rows of one table, where a row seeds the chip,
// encodes the program body and checks the result, and a shared loop builds a new Gsu for each row,
// appends the STOP and starts the job. Seeding comes before the job starts and checking after it
// has stopped, so RAM writes still pending at STOP have landed. Separate tests cover LJMP across
// banks, multiply timing relative to a NOP, and the zero flag of MERGE.
struct OpCase {
  const char *what;
  // Runs before the program is copied to ROM address 0, so ROM bytes seeded here must lie clear of
  // the program, as $4000 does. Null means the initial state is enough.
  std::function<void(SuperFx *)> setup;
  // Appends the body only; the loop adds the closing STOP and NOP. A row with code placed behind a
  // jump needs a STOP of its own.
  std::function<void(GsuAsm &)> program;
  std::function<void(Gsu &)> check;
};

// Stores straight into the register array, so no opcode runs. Rows that read ROM through R14 load
// it with IWT instead, because the R14 write is what starts the fetch.
void reg(SuperFx *s, int n, uint16_t v) { s->r[n] = v; }
// Changes the carry bit alone and leaves the other SFR bits as they were.
void carry(SuperFx *s, bool on) { s->sfr = on ? (uint16_t)(s->sfr | kSfrCy) : (uint16_t)(s->sfr & ~kSfrCy); }

TEST(SuperFxOpcodes, TableOfEveryGroupAndAltForm) {
  // The third argument of op picks the ALT form. For $50, 0 is ADD Rn, 1 is ADC Rn, 2 is ADD #n
  // and 3 is ADC #n. The $60 group breaks that pattern: its form 3 is CMP Rn, not a subtract with
  // an immediate.
  const std::vector<OpCase> cases = {
      {"LSR", [](SuperFx *s) { reg(s, 0, 0x8003); }, [](GsuAsm &a) { a.op(0x03); },
       [](Gsu &g) {
         // $8003 >> 1 = $4001; the 1 shifted out of bit 0 becomes the carry, and a 0 enters bit
         // 15.
         EXPECT_EQ(g.s->r[0], 0x4001);
         EXPECT_TRUE(g.flag(kSfrCy));
         EXPECT_FALSE(g.flag(kSfrS));
       }},
      {"ROL takes the carry in", [](SuperFx *s) { reg(s, 0, 0x8001), carry(s, true); }, [](GsuAsm &a) { a.op(0x04); },
       [](Gsu &g) {
         // $8001 << 1 leaves $0002 in 16 bits, and the old carry fills bit 0, giving $0003. Bit 15
         // becomes the new carry.
         EXPECT_EQ(g.s->r[0], 0x0003);
         EXPECT_TRUE(g.flag(kSfrCy));
       }},
      {"FROM and TO choose the registers", [](SuperFx *s) { reg(s, 1, 5); },
       [](GsuAsm &a) { a.from(1).to(2).op(0x03); }, [](Gsu &g) { EXPECT_EQ(g.s->r[2], 2); }},
      {"WITH then TO is MOVE", nullptr, [](GsuAsm &a) { a.iwt(3, 0x1234).with(3).to(4); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[4], 0x1234); }},
      {"WITH then FROM is MOVES with OV from bit 7", nullptr, [](GsuAsm &a) { a.iwt(5, 0x0080).with(6).from(5); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[6], 0x0080);
         // $0080 has bit 7 set and bit 15 clear, so OV set with S clear shows that the two flags
         // come from different bits.
         EXPECT_TRUE(g.flag(kSfrOv));
         EXPECT_FALSE(g.flag(kSfrS));
         EXPECT_FALSE(g.flag(kSfrZ));
       }},
      {"ADD Rn overflows", [](SuperFx *s) { reg(s, 0, 0x7FFF), reg(s, 1, 1); }, [](GsuAsm &a) { a.op(0x50, 1); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0x8000);
         // $7FFF + 1 crosses from the largest positive value to the most negative one, which is
         // signed overflow without a carry out of bit 15.
         EXPECT_TRUE(g.flag(kSfrOv));
         EXPECT_TRUE(g.flag(kSfrS));
         EXPECT_FALSE(g.flag(kSfrCy));
       }},
      {"ADC Rn", [](SuperFx *s) { reg(s, 0, 1), reg(s, 2, 2), carry(s, true); }, [](GsuAsm &a) { a.op(0x50, 2, 1); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 4); }},
      {"ADD #n", [](SuperFx *s) { reg(s, 0, 2); }, [](GsuAsm &a) { a.op(0x50, 3, 2); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 5); }},
      {"ADC #n carries out", [](SuperFx *s) { reg(s, 0, 0xFFFF), carry(s, false); }, [](GsuAsm &a) { a.op(0x50, 1, 3); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0);
         EXPECT_TRUE(g.flag(kSfrCy));
         EXPECT_TRUE(g.flag(kSfrZ));
       }},
      {"SUB Rn borrows", [](SuperFx *s) { reg(s, 0, 0), reg(s, 1, 1); }, [](GsuAsm &a) { a.op(0x60, 1); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0xFFFF);
         // Carry is the inverse of borrow: 0 - 1 needs a borrow, so it ends clear.
         EXPECT_FALSE(g.flag(kSfrCy));
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"SBC Rn", [](SuperFx *s) { reg(s, 0, 5), reg(s, 1, 2), carry(s, false); }, [](GsuAsm &a) { a.op(0x60, 1, 1); },
       [](Gsu &g) {
         // The clear carry on entry takes one more away: 5 - 2 - 1 = 2.
         EXPECT_EQ(g.s->r[0], 2);
         EXPECT_TRUE(g.flag(kSfrCy));
       }},
      {"SUB #n", [](SuperFx *s) { reg(s, 0, 5); }, [](GsuAsm &a) { a.op(0x60, 5, 2); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0);
         EXPECT_TRUE(g.flag(kSfrZ));
       }},
      {"CMP writes no register", [](SuperFx *s) { reg(s, 0, 5), reg(s, 1, 6); }, [](GsuAsm &a) { a.op(0x60, 1, 3); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 5);
         EXPECT_FALSE(g.flag(kSfrCy));
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"MERGE flags", [](SuperFx *s) { reg(s, 7, 0x1200), reg(s, 8, 0x3400); }, [](GsuAsm &a) { a.op(0x70); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0x1234);
         EXPECT_FALSE(g.flag(kSfrS));
         EXPECT_FALSE(g.flag(kSfrOv));
         EXPECT_TRUE(g.flag(kSfrCy));
         EXPECT_TRUE(g.flag(kSfrZ));  // set when any of $F0F0 is set
       }},
      {"AND Rn", [](SuperFx *s) { reg(s, 0, 0xFF0F), reg(s, 1, 0x0FF0); }, [](GsuAsm &a) { a.op(0x70, 1); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0x0F00); }},
      {"BIC Rn", [](SuperFx *s) { reg(s, 0, 0xFF0F), reg(s, 1, 0x0FF0); }, [](GsuAsm &a) { a.op(0x70, 1, 1); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0xF00F); }},
      {"AND #n", [](SuperFx *s) { reg(s, 0, 0xFF0F); }, [](GsuAsm &a) { a.op(0x70, 3, 2); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 3); }},
      {"BIC #n", [](SuperFx *s) { reg(s, 0, 0xFF0F); }, [](GsuAsm &a) { a.op(0x70, 3, 3); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0xFF0C); }},
      {"MULT Rn signed", [](SuperFx *s) { reg(s, 0, 0x00FE), reg(s, 1, 3); }, [](GsuAsm &a) { a.op(0x80, 1); },
       [](Gsu &g) {
         // Only the low bytes are multiplied. $FE is -2 when signed, so -2 * 3 = -6 = $FFFA; the
         // unsigned row below gets 254 * 3 = 762 = $02FA from the same inputs.
         EXPECT_EQ(g.s->r[0], 0xFFFA);
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"UMULT Rn", [](SuperFx *s) { reg(s, 0, 0x00FE), reg(s, 1, 3); }, [](GsuAsm &a) { a.op(0x80, 1, 1); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0x02FA); }},
      {"MULT #n", [](SuperFx *s) { reg(s, 0, 0x00FE); }, [](GsuAsm &a) { a.op(0x80, 5, 2); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0xFFF6); }},
      {"UMULT #n", [](SuperFx *s) { reg(s, 0, 0x00FE); }, [](GsuAsm &a) { a.op(0x80, 5, 3); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[0], 0x04F6); }},
      {"STW then SBK at the last RAM address", nullptr,
       [](GsuAsm &a) { a.iwt(0, 0xBEEF).iwt(1, 0x100).op(0x30, 1).iwt(0, 0xCAFE).op(0x90); },
       [](Gsu &g) {
         // SBK carries no address and reuses the one from the STW, so $CAFE replaces $BEEF at
         // $100, low byte first.
         EXPECT_EQ(g.ram[0x100], 0xFE);
         EXPECT_EQ(g.ram[0x101], 0xCA);
       }},
      {"STB stores one byte", [](SuperFx *s) { reg(s, 0, 0x1234), reg(s, 1, 0x50), s->ram[0x51] = 0x77; },
       [](GsuAsm &a) { a.op(0x30, 1, 1); },
       [](Gsu &g) {
         EXPECT_EQ(g.ram[0x50], 0x34);
         // The seeded $77 must survive; a word store would have replaced it with $12.
         EXPECT_EQ(g.ram[0x51], 0x77);
       }},
      {"LDW and LDB", [](SuperFx *s) { s->ram[0x40] = 0x11, s->ram[0x41] = 0x22, reg(s, 1, 0x40); },
       [](GsuAsm &a) { a.to(2).op(0x40, 1).op(0x40, 1, 1); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[2], 0x2211);
         // TO applied to the LDW alone, so the LDB after it writes the default R0.
         EXPECT_EQ(g.s->r[0], 0x0011);
         EXPECT_EQ(g.s->last_ram_address, 0x40);
       }},
      {"LINK #n", nullptr, [](GsuAsm &a) { a.op(0x90, 2); }, [](Gsu &g) { EXPECT_EQ(g.s->r[11], 3); }},
      {"SEX", [](SuperFx *s) { reg(s, 0, 0x0080); }, [](GsuAsm &a) { a.op(0x95); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0xFF80);
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"ASR of $FFFF", [](SuperFx *s) { reg(s, 0, 0xFFFF); }, [](GsuAsm &a) { a.op(0x96); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0xFFFF);
         EXPECT_TRUE(g.flag(kSfrCy));
       }},
      {"DIV2 of $FFFF", [](SuperFx *s) { reg(s, 0, 0xFFFF); }, [](GsuAsm &a) { a.op(0x96, 0, 1); },
       [](Gsu &g) {
         // ASR turns $FFFF into $FFFF again, since -1 shifted right stays -1. DIV2 makes an
         // exception of this one input and gives 0.
         EXPECT_EQ(g.s->r[0], 0);
         EXPECT_TRUE(g.flag(kSfrCy));
         EXPECT_TRUE(g.flag(kSfrZ));
       }},
      {"ASR of $8002", [](SuperFx *s) { reg(s, 0, 0x8002); }, [](GsuAsm &a) { a.op(0x96); },
       [](Gsu &g) {
         // The sign bit is copied back in: $8002 >> 1 = $4001, and with bit 15 kept it is $C001.
         EXPECT_EQ(g.s->r[0], 0xC001);
         EXPECT_FALSE(g.flag(kSfrCy));
       }},
      {"ROR", [](SuperFx *s) { reg(s, 0, 1), carry(s, true); }, [](GsuAsm &a) { a.op(0x97); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 0x8000);
         EXPECT_TRUE(g.flag(kSfrCy));
       }},
      {"JMP runs its delay slot", nullptr,
       [](GsuAsm &a) {
         // IWT fills addresses 0 to 2, JMP R8 sits at 3 and its delay slot at 4. The three INC R4
         // at 5 to 7 must be skipped, and STOP and NOP at 8 and 9 put the target at 10.
         a.iwt(8, 10).op(0x98).op(0xD0, 3).op(0xD0, 4).op(0xD0, 4).op(0xD0, 4).stop().nop();
         a.op(0xD0, 5);  // address 10
       },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[3], 1);
         EXPECT_EQ(g.s->r[4], 0);
         EXPECT_EQ(g.s->r[5], 1);
       }},
      {"LOB and HIB", [](SuperFx *s) { reg(s, 1, 0x1280), reg(s, 2, 0x8012); },
       [](GsuAsm &a) { a.from(1).to(3).op(0x9E).from(2).to(4).op(0xC0); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[3], 0x80);
         EXPECT_EQ(g.s->r[4], 0x80);
         // HIB ran last and left $0080, whose bit 15 is clear, so S here follows bit 7 of the byte
         // result.
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"FMULT", [](SuperFx *s) { reg(s, 0, 0x4000), reg(s, 6, 0x4000); }, [](GsuAsm &a) { a.op(0x9F); },
       [](Gsu &g) {
         // $4000 * $4000 = $10000000, and FMULT keeps the upper 16 bits, $1000. Carry is bit 15 of
         // the product, which is 0 here.
         EXPECT_EQ(g.s->r[0], 0x1000);
         EXPECT_FALSE(g.flag(kSfrCy));
       }},
      {"LMULT writes R4 first", [](SuperFx *s) { reg(s, 0, 3), reg(s, 6, 0xFFFF); }, [](GsuAsm &a) { a.op(0x9F, 0, 1); },
       [](Gsu &g) {
         // 3 * -1 = -3 = $FFFFFFFD: the upper half goes to R0 and the lower half to R4. Bit 15 of
         // the product is 1, so carry is set.
         EXPECT_EQ(g.s->r[0], 0xFFFF);
         EXPECT_EQ(g.s->r[4], 0xFFFD);
         EXPECT_TRUE(g.flag(kSfrS));
         EXPECT_TRUE(g.flag(kSfrCy));
       }},
      {"IBT sign-extends", nullptr, [](GsuAsm &a) { a.ibt(5, -2); }, [](Gsu &g) { EXPECT_EQ(g.s->r[5], 0xFFFE); }},
      {"LMS and SMS", [](SuperFx *s) { s->ram[0x20] = 0x34, s->ram[0x21] = 0x12, reg(s, 6, 0xABCD); },
       [](GsuAsm &a) { a.alt1().b(0xA5).b(0x10).alt2().b(0xA6).b(0x30); },
       [](Gsu &g) {
         // The short forms store the address halved: operand $10 reads from $20, and operand $30
         // writes to $60.
         EXPECT_EQ(g.s->r[5], 0x1234);
         EXPECT_EQ(g.ram[0x60], 0xCD);
         EXPECT_EQ(g.ram[0x61], 0xAB);
         EXPECT_EQ(g.s->last_ram_address, 0x60);
       }},
      {"LM and SM", [](SuperFx *s) { s->ram[0x1234] = 0x78, s->ram[0x1235] = 0x56; },
       [](GsuAsm &a) { a.lm(7, 0x1234).sm(7, 0x2000); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[7], 0x5678);
         EXPECT_EQ(g.ram[0x2000], 0x78);
         EXPECT_EQ(g.ram[0x2001], 0x56);
       }},
      {"OR, XOR, OR #n, XOR #n", [](SuperFx *s) { reg(s, 1, 0x00F0), reg(s, 2, 0x0F0F); },
       [](GsuAsm &a) {
         // Forms 0 to 3 are OR Rn, XOR Rn, OR #n and XOR #n. FROM and TO are repeated each time
         // because every operation drops the prefixes.
         a.from(1).to(3).op(0xC0, 2).from(1).to(4).op(0xC0, 2, 1).from(1).to(5).op(0xC0, 1, 2);
         a.from(1).to(6).op(0xC0, 15, 3);
       },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[3], 0x0FFF);
         EXPECT_EQ(g.s->r[4], 0x0FFF);
         EXPECT_EQ(g.s->r[5], 0x00F1);
         EXPECT_EQ(g.s->r[6], 0x00FF);
       }},
      {"INC and DEC", [](SuperFx *s) { reg(s, 3, 0xFFFF), reg(s, 4, 0); },
       [](GsuAsm &a) { a.op(0xD0, 3).op(0xE0, 4); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[3], 0);
         EXPECT_EQ(g.s->r[4], 0xFFFF);
         // S comes from the DEC, which ran last and wrapped 0 to $FFFF.
         EXPECT_TRUE(g.flag(kSfrS));
       }},
      {"GETB, GETBH, GETBL, GETBS", [](SuperFx *s) { s->rom[0x4000] = 0x9C, reg(s, 1, 0x1234); },
       [](GsuAsm &a) {
         // One R14 load serves all four reads, as GETB and its forms do not advance R14.
         a.iwt(14, 0x4000).to(2).op(0xEF).from(1).to(3).op(0xEF, 0, 1).from(1).to(4).op(0xEF, 0, 2);
         a.to(5).op(0xEF, 0, 3);
       },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[2], 0x009C);
         // GETBH puts the ROM byte $9C above the low byte of R1 = $1234; GETBL puts it below the
         // high byte, giving $129C. GETBS sign-extends it.
         EXPECT_EQ(g.s->r[3], 0x9C34);
         EXPECT_EQ(g.s->r[4], 0x129C);
         EXPECT_EQ(g.s->r[5], 0xFF9C);
       }},
      {"GETC, RAMB, ROMB", [](SuperFx *s) { s->rom[0x4000] = 0x9C, reg(s, 1, 1), reg(s, 2, 0x85); },
       [](GsuAsm &a) { a.iwt(14, 0x4000).op(0xDF).from(1).op(0xDF, 0, 2).from(2).op(0xDF, 0, 3); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->colr, 0x9C);
         EXPECT_EQ(g.s->rambr, 1);
         // Bit 7 of the source is dropped: $85 becomes $05.
         EXPECT_EQ(g.s->rombr, 0x05);
       }},
      {"COLOR rules and CMODE", [](SuperFx *s) { reg(s, 1, 0xAB), reg(s, 2, 0x04), reg(s, 3, 0xCD); },
       [](GsuAsm &a) { a.from(1).color().from(2).cmode().from(3).color(); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->por, 0x04);
         // The A is kept from the first COLOR, which stored $AB; the C is the high nibble of $CD.
         EXPECT_EQ(g.s->colr, 0xAC);  // POR bit 2: the high nibble into the low one
       }},
      {"SWAP and NOT", [](SuperFx *s) { reg(s, 1, 0x1234); },
       [](GsuAsm &a) { a.from(1).to(2).op(0x4D).from(1).to(3).op(0x4F); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[2], 0x3412);
         EXPECT_EQ(g.s->r[3], 0xEDCB);
       }},
      {"CACHE sets CBR from R15", nullptr,
       [](GsuAsm &a) {
         // The NOPs place CACHE at address 15. R15 already points at 16 when it runs, so CBR
         // becomes $0010, not $0000.
         for (int i = 0; i < 15; i++) a.nop();
         a.cache().op(0xD0, 3);
       },
       [](Gsu &g) {
         EXPECT_EQ(g.s->cbr, 0x0010);
         EXPECT_EQ(g.s->r[3], 1);
       }},
      {"taken branch runs its delay slot and keeps the FROM prefix", [](SuperFx *s) { reg(s, 1, 6); },
       [](GsuAsm &a) {
         // Order matters here: FROM precedes the branch and must still be in force for the LSR
         // behind it. The INC R4 shows whether the branch was taken.
         a.from(1).branch(GsuAsm::BRA, "t").op(0x03).op(0xD0, 4).label("t").stop();
       },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[0], 3);  // LSR in the delay slot used R1
         EXPECT_EQ(g.s->r[4], 0);
       }},
      {"branch not taken falls through", [](SuperFx *s) { s->sfr &= (uint16_t)~kSfrZ; },
       [](GsuAsm &a) { a.branch(GsuAsm::BEQ, "t").nop().op(0xD0, 4).label("t").stop(); },
       [](Gsu &g) { EXPECT_EQ(g.s->r[4], 1); }},
      {"LOOP counts R12 down to 0", nullptr,
       [](GsuAsm &a) { a.iwt(12, 3).iwt(13, 6).label("l").op(0xD0, 3).loop().nop(); },
       [](Gsu &g) {
         EXPECT_EQ(g.s->r[3], 3);
         EXPECT_EQ(g.s->r[12], 0);
       }},
      {"LOOP with R12 = 1 falls through with Z", [](SuperFx *s) { reg(s, 12, 1), reg(s, 13, 0x40); },
       [](GsuAsm &a) { a.loop().nop().ibt(3, 1); },
       [](Gsu &g) {
         // R12 reaches 0, so the target $40 in R13 is not used and the IBT after the delay slot
         // runs.
         EXPECT_EQ(g.s->r[12], 0);
         EXPECT_TRUE(g.flag(kSfrZ));
         EXPECT_EQ(g.s->r[3], 1);
       }},
  };
  for (const OpCase &c : cases) {
    SCOPED_TRACE(c.what);
    Gsu g;
    // Calling an empty std::function throws, so rows with a null setup are skipped here.
    if (c.setup) c.setup(g.s);
    GsuAsm a;
    c.program(a);
    // The step that runs STOP also fetches the byte behind it, and the NOP gives that fetch a
    // defined byte.
    a.stop().nop();
    g.run_program(a);
    c.check(g);
  }
}

TEST(SuperFxOpcodes, StopClearsPrefixesAndLjmpInvalidatesTheCache) {
  Gsu g;
  GsuAsm a;
  // LJMP R9 with Sreg = R2: PBR = 1, R15 = $8010, CBR = $8010.
  a.iwt(9, 0x0001).iwt(2, 0x8010).from(2).op(0x98, 1, 1).nop().stop();
  g.load(a);
  GsuAsm b;
  b.op(0xD0, 5).stop().nop();
  const std::vector<uint8_t> p = b.finish();
  // Gsu::load masks its address with $7FFF and cannot reach the second 32 KB, so the target code
  // is copied in directly.
  memcpy(g.rom.data() + 0x8000 + 0x10, p.data(), p.size());  // bank 1 reads ROM[$8000 | (a & $7FFF)]
  g.go(0);
  g.run();
  EXPECT_EQ(g.s->pbr, 1);
  EXPECT_EQ(g.s->cbr, 0x8010);
  // Only the code in bank 1 increments R5, so this shows that the jump took both the new bank and
  // the new address.
  EXPECT_EQ(g.s->r[5], 1);
  // Only the line the target filled is valid.
  int valid = 0;
  // The first program had filled a line of its own before the jump. The target's three bytes at
  // $8010 fit in one 16-byte line, so a count of 2 or more would mean old lines survived.
  for (uint8_t v : g.s->line_valid) valid += v ? 1 : 0;
  EXPECT_EQ(valid, 1);
  EXPECT_FALSE(g.flag(kSfrAlt1));
  EXPECT_EQ(g.s->src, 0);
}

// Cost of one step running `op` (cached) minus that of a NOP.
int64_t extra_cost(uint8_t op, int alt, uint8_t cfgr, uint8_t clsr) {
  Gsu g;
  g.s->cfgr = cfgr;
  g.s->clsr = clsr;
  GsuAsm a;
  // All the bytes lie in the first 16-byte cache line, so after the first step no step measured
  // here pays for a ROM fetch.
  a.nop().op(op, 0, alt).nop().stop();
  g.load(a);
  g.go(0);
  g.step_cost();  // the pipeline NOP and the line fill
  const int64_t nop = g.step_cost();
  // An ALT prefix is a step of its own and must be stepped past, or its cost would be measured
  // instead of the multiply's.
  if (alt) g.step_cost();
  return g.step_cost() - nop;
}

TEST(SuperFxOpcodes, MultiplyCostsFollowCfgrBit5AndClsr) {
  struct Case {
    uint8_t op;
    int alt;
    uint8_t cfgr, clsr;
    // Clock units beyond a cached NOP, which costs 2 with CLSR 0 and 1 with CLSR 1. FMULT's 14 and
    // 7 are thus both seven NOP steps, and CFGR bit 5 brings that down to three.
    int64_t extra;
  } cases[] = {
      {0x81, 0, 0, 0, 2}, {0x81, 0, 0, 1, 1}, {0x81, 0, 0x20, 0, 0}, {0x81, 0, 0x20, 1, 0},
      {0x9F, 0, 0, 0, 14}, {0x9F, 0, 0, 1, 7}, {0x9F, 0, 0x20, 0, 6}, {0x9F, 1, 0x20, 1, 3},
  };
  for (const Case &c : cases) {
    // The casts make the stream print numbers; a uint8_t would come out as a character.
    SCOPED_TRACE(testing::Message() << "op " << std::hex << (int)c.op << " cfgr " << (int)c.cfgr << " clsr "
                                    << (int)c.clsr);
    EXPECT_EQ(extra_cost(c.op, c.alt, c.cfgr, c.clsr), c.extra);
  }
}

}  // namespace

// Z here does not mean a zero result. $0034 & $F0F0 = $0030 sets it, while $0F0F & $F0F0 = 0
// leaves it clear although the result is not zero.
TEST(SuperFxOpcodes, MergeZeroFlagLooksAtTheHighNibbleOfEachByte) {
  // MERGE r = (R7 & $FF00) | (R8 >> 8); Z is set when r & $F0F0 is non-zero.
  struct Case {
    uint16_t r7, r8, result;
    bool z;
  } cases[] = {
      {0x0000, 0x3400, 0x0034, true},   // low byte's high nibble only
      {0x3000, 0x0000, 0x3000, true},   // high byte's high nibble only
      {0x0F00, 0x0F00, 0x0F0F, false},  // low nibbles only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    Gsu g;
    reg(g.s, 7, c.r7);
    reg(g.s, 8, c.r8);
    GsuAsm a;
    a.op(0x70).stop().nop();
    g.run_program(a);
    EXPECT_EQ(g.s->r[0], c.result);
    EXPECT_EQ(g.flag(kSfrZ), c.z);
  }
}
