// SPC700 opcode table: every one of the 256 opcodes with its registers,
// flags, memory effects and cycles (taken branches +2), the hardware
// division rule, decimal adjust, and the destination reads of stores.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apu/apu_harness.h"
#include "apu/spc_asm.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"

namespace {

// Each case reads VORNAK_SPC_TRACE afresh at its first instruction, with no
// trace an earlier case recorded.
const bool kFreshTrace = reset_before_each_case(&spc_traceReset);

// PSW bits.
constexpr int N = 0x80, V = 0x40, P = 0x20, B = 0x10, H = 0x08, I = 0x04, Z = 0x02, C = 0x01;

// Register values before the instruction runs. A case names the ones it cares about and the rest
// take these defaults. SP starts at $EF, so the first push lands at $01EF, the address the stack
// cases check.
struct Regs {
  int a = 0, x = 0, y = 0, sp = 0xEF, psw = 0;
};
// Expected registers: -1 keeps the input value.
struct Expect {
  // The fields are int rather than uint8_t so that -1 stays distinct from a real $FF. PC differs
  // from the others: its -1 stands for the address just after the instruction, not for an input
  // value.
  int a = -1, x = -1, y = -1, sp = -1, psw = -1, pc = -1;
};
using Mem = std::vector<std::pair<uint16_t, uint8_t>>;

// An aggregate filled by position in the tables below, so reordering or inserting a field shifts
// the meaning of their rows.
struct OpCase {
  std::string name;
  std::vector<uint8_t> code;  // placed at $0200
  Regs in;
  // Bytes poked straight into the RAM array before the run, as full 16-bit addresses. A
  // direct-page operand with P set therefore needs its $01xx address here.
  Mem mem;
  Expect out;
  // Bytes to check afterwards. Addresses not listed are not checked, so a case that must prove a
  // byte stayed untouched has to list it with its old value.
  Mem expect_mem;
  // Has no default, so a case must set it. It is the total for the instruction, including the two
  // extra cycles of a taken branch.
  int cycles;
};

// Expected PCs and pushed return addresses in the tables are literals worked out from $0200, so
// moving this means recomputing them.
constexpr uint16_t kOrg = 0x0200;

// Runs exactly one instruction on a new APU and compares cycles, registers, PSW and the listed
// memory. The checks are EXPECTs, so a mismatch is reported under the case name and the remaining
// checks and cases still run.
void run_case(const OpCase &c) {
  SCOPED_TRACE(c.name);
  // A new holder per case keeps RAM and register changes from leaking into the next one. Some rows
  // also count on unlisted RAM reading as zero: MOV A,!abs lists no byte at $1234 yet expects A =
  // 0 and Z.
  ApuHolder h;
  Apu *apu = h.apu;
  Spc *s = apu->spc;
  apu->romReadable = 0;  // vectors come from RAM in these cases
  for (size_t i = 0; i < c.code.size(); i++) apu->ram[kOrg + i] = c.code[i];
  // Written after the code, so an entry that overlaps the instruction bytes would replace them.
  for (auto &m : c.mem) apu->ram[m.first] = m.second;
  s->a = uint8_t(c.in.a);
  s->x = uint8_t(c.in.x);
  s->y = uint8_t(c.in.y);
  s->sp = uint8_t(c.in.sp);
  s->pc = kOrg;
  // PSW goes in and comes out as one packed byte through the accessor pair, which lets the tables
  // combine the bit constants above.
  spc_setPsw(s, uint8_t(c.in.psw));
  const int cycles = spc_runOpcode(s);
  EXPECT_EQ(cycles, c.cycles);
  // The test is >= 0, not non-zero, because zero is a real expectation: MOV A,X with A = 5 and X =
  // 0 must end with A = 0, not fall back to the input 5.
  auto pick = [](int want, int in) { return want >= 0 ? want : in; };
  EXPECT_EQ(s->a, pick(c.out.a, c.in.a)) << "A";
  EXPECT_EQ(s->x, pick(c.out.x, c.in.x)) << "X";
  EXPECT_EQ(s->y, pick(c.out.y, c.in.y)) << "Y";
  EXPECT_EQ(s->sp, pick(c.out.sp, c.in.sp)) << "SP";
  // The whole byte is compared, so flags an opcode must leave alone are tested too. MOV SP,X with
  // X = 0 expects PSW 0, which fails if Z gets set.
  EXPECT_EQ(spc_getPsw(s), pick(c.out.psw, c.in.psw)) << "PSW";
  // Without an explicit PC the instruction must fall through: a two-byte branch that is not taken
  // ends at $0202.
  EXPECT_EQ(s->pc, pick(c.out.pc, int(kOrg + c.code.size()))) << "PC";
  // Reads the RAM array directly instead of going through an SPC read, so the check itself cannot
  // trigger a register side effect.
  for (auto &m : c.expect_mem) EXPECT_EQ(apu->ram[m.first], m.second) << "mem " << std::hex << m.first;
}

// --- OR/AND/EOR/CMP/ADC/SBC over all twelve operand forms.
// First operand $96, second $3C, carry in 1.
std::vector<OpCase> alu_cases() {
  // Result and flags depend on the operation alone, not on the operand form, so one entry serves
  // all twelve forms.
  struct OpRes {
    const char *name;
    int result;  // -1: compare (nothing stored)
    int psw;
  };
  // The order gives the opcode row, so it must not change. The operands are picked to move the
  // flags: ADC gives $96 + $3C + 1 = $D3 with a carry out of bit 3 (H), and SBC gives $96 - $3C =
  // $5A, a negative minus a positive turning positive (V), with C set for no borrow.
  const OpRes ops[6] = {
      {"OR", 0xBE, N | C}, {"AND", 0x14, C}, {"EOR", 0xAA, N | C},
      {"CMP", -1, C},      {"ADC", 0xD3, N | H}, {"SBC", 0x5A, V | C},
  };
  // col is the low nibble of the opcode, and odd selects the second of the two rows that belong to
  // an operation.
  struct Form {
    const char *name;
    int col, odd, cycles;
  };
  const Form forms[12] = {
      {"A,dp", 4, 0, 3},     {"A,!abs", 5, 0, 4},    {"A,(X)", 6, 0, 3},    {"A,[dp+X]", 7, 0, 6},
      {"A,#imm", 8, 0, 2},   {"dp,dp", 9, 0, 6},     {"A,dp+X", 4, 1, 4},   {"A,!abs+X", 5, 1, 5},
      {"A,!abs+Y", 6, 1, 5}, {"A,[dp]+Y", 7, 1, 6}, {"dp,#imm", 8, 1, 5}, {"(X),(Y)", 9, 1, 5},
  };
  std::vector<OpCase> out;
  for (int o = 0; o < 6; o++) {
    for (const Form &f : forms) {
      // Each operation owns two adjacent rows. For SBC (o = 5) with A,dp+X (odd 1, col 4) this is
      // ((10 + 1) << 4) | 4 = $B4; for CMP A,#imm it is (6 << 4) | 8 = $68.
      const uint8_t opc = uint8_t(((o * 2 + f.odd) << 4) | f.col);
      OpCase c;
      c.name = std::string(ops[o].name) + " " + f.name;
      c.in.a = 0x96;
      c.in.psw = C;
      c.cycles = f.cycles;
      c.out.psw = ops[o].psw;
      // Says where the first operand $96 lives. The three memory-to-memory and immediate-to-memory
      // forms clear it, keep $96 at $22 and set A to 0, so an opcode that wrongly used or changed
      // A would show up.
      bool to_a = true;
      uint16_t dst = 0;
      // Row parity and column together identify the operand form; the default branch is $19,
      // (X),(Y).
      switch ((f.odd << 4) | f.col) {
        case 0x04: c.code = {opc, 0x20}; c.mem = {{0x20, 0x3C}}; break;
        // Absolute addresses are stored low byte first, so $34 $12 means $1234.
        case 0x05: c.code = {opc, 0x34, 0x12}; c.mem = {{0x1234, 0x3C}}; break;
        case 0x06: c.code = {opc}; c.in.x = 0x21; c.mem = {{0x21, 0x3C}}; break;
        // X is added before the pointer is fetched: $30 + 2 = $32 holds $1240, where the operand
        // sits.
        case 0x07: c.code = {opc, 0x30}; c.in.x = 2; c.mem = {{0x32, 0x40}, {0x33, 0x12}, {0x1240, 0x3C}}; break;
        case 0x08: c.code = {opc, 0x3C}; break;
        // The source address comes first in the code: $20 supplies $3C, and $22 is both first
        // operand and destination.
        case 0x09: c.code = {opc, 0x20, 0x22}; c.mem = {{0x20, 0x3C}, {0x22, 0x96}}; to_a = false; dst = 0x22; c.in.a = 0; break;
        // dp+X wraps inside the direct page.
        case 0x14: c.code = {opc, 0xFF}; c.in.x = 0x21; c.mem = {{0x20, 0x3C}, {0x120, 0x00}}; break;
        case 0x15: c.code = {opc, 0x00, 0x12}; c.in.x = 0x34; c.mem = {{0x1234, 0x3C}}; break;
        case 0x16: c.code = {opc, 0x00, 0x12}; c.in.y = 0x34; c.mem = {{0x1234, 0x3C}}; break;
        // Y is added after the pointer is fetched: $40 holds $1200, and $1200 + $34 = $1234.
        // Compare the indexed-indirect case $07 above, which indexes the pointer's own address.
        case 0x17: c.code = {opc, 0x40}; c.in.y = 0x34; c.mem = {{0x40, 0x00}, {0x41, 0x12}, {0x1234, 0x3C}}; break;
        case 0x18: c.code = {opc, 0x3C, 0x22}; c.mem = {{0x22, 0x96}}; to_a = false; dst = 0x22; c.in.a = 0; break;
        // X points at the destination $22 and Y at the source $20; swapping them would break SBC
        // and CMP, which depend on operand order.
        default: c.code = {opc}; c.in.x = 0x22; c.in.y = 0x20; c.mem = {{0x20, 0x3C}, {0x22, 0x96}}; to_a = false; dst = 0x22; c.in.a = 0; break;
      }
      if (to_a) {
        // CMP leaves the expected A at -1, so A must still hold $96 afterwards.
        if (ops[o].result >= 0) c.out.a = ops[o].result;
      } else {
        // For CMP the destination byte must still be $96, which proves that a compare writes
        // nothing back.
        c.expect_mem = {{dst, uint8_t(ops[o].result >= 0 ? ops[o].result : 0x96)}};
      }
      out.push_back(c);
    }
  }
  return out;
}

// --- ASL/ROL/LSR/ROR/DEC/INC on dp, !abs, dp+X and A. Value $81, carry 1.
std::vector<OpCase> shift_cases() {
  // $81 has both end bits set, so a shift in either direction pushes a 1 into carry, and the carry
  // of 1 going in separates rotates from shifts: ASL gives $02 but ROL $03, LSR $40 but ROR $C0.
  // DEC and INC do not touch carry, so the C they expect is the input one.
  const struct {
    const char *name;
    int result, psw;
  } ops[6] = {{"ASL", 0x02, C}, {"ROL", 0x03, C}, {"LSR", 0x40, C}, {"ROR", 0xC0, N | C}, {"DEC", 0x80, N | C}, {"INC", 0x82, N | C}};
  std::vector<OpCase> out;
  for (int o = 0; o < 6; o++) {
    // As in the ALU table, an operation owns two rows: INC (o = 5) is $AB for dp and $AC for !abs
    // in the even row, $BB for dp+X and $BC for A in the odd one.
    const uint8_t even = uint8_t((o * 2) << 4), odd = uint8_t((o * 2 + 1) << 4);
    OpCase dp{std::string(ops[o].name) + " dp", {uint8_t(even | 0xB), 0x20}, {.psw = C}, {{0x20, 0x81}},
              {.psw = ops[o].psw}, {{0x20, uint8_t(ops[o].result)}}, 4};
    OpCase ab{std::string(ops[o].name) + " !abs", {uint8_t(even | 0xC), 0x34, 0x12}, {.psw = C}, {{0x1234, 0x81}},
              {.psw = ops[o].psw}, {{0x1234, uint8_t(ops[o].result)}}, 5};
    // The operand is $1F with X = 1, so the byte at $20 changes only if the index is added.
    OpCase dx{std::string(ops[o].name) + " dp+X", {uint8_t(odd | 0xB), 0x1F}, {.x = 1, .psw = C}, {{0x20, 0x81}},
              {.psw = ops[o].psw}, {{0x20, uint8_t(ops[o].result)}}, 5};
    OpCase a{std::string(ops[o].name) + " A", {uint8_t(odd | 0xC)}, {.a = 0x81, .psw = C}, {},
             {.a = ops[o].result, .psw = ops[o].psw}, {}, 2};
    out.insert(out.end(), {dp, ab, dx, a});
  }
  return out;
}

// --- SET1/CLR1/BBS/BBC on each bit, TCALL 0-15, the eight conditional
// branches (taken and not taken).
std::vector<OpCase> bit_branch_cases() {
  std::vector<OpCase> out;
  // The bit number sits in the top three bits of the opcode, so SET1 on bit 5 is (5 << 5) | $02 =
  // $A2.
  for (int b = 0; b < 8; b++) {
    const uint8_t m = uint8_t(1 << b);
    const std::string bs = std::to_string(b);
    // Starts from $00, while CLR1 below starts from $FF, so touching a wrong or additional bit
    // changes the result. The empty Expect also requires PSW to stay as it was.
    out.push_back({"SET1 dp." + bs, {uint8_t((b << 5) | 0x02), 0x20}, {}, {{0x20, 0x00}}, {}, {{0x20, m}}, 4});
    out.push_back({"CLR1 dp." + bs, {uint8_t((b << 5) | 0x12), 0x20}, {}, {{0x20, 0xFF}}, {}, {{0x20, uint8_t(~m)}}, 4});
    // The offset counts from the end of the three-byte instruction: $0203 + $10 = $0213.
    out.push_back({"BBS dp." + bs + " taken", {uint8_t((b << 5) | 0x03), 0x20, 0x10}, {}, {{0x20, m}}, {.pc = 0x0213}, {}, 7});
    // Every bit except the tested one is set, so testing the wrong bit would take the branch and
    // fail on PC and cycles.
    out.push_back({"BBS dp." + bs + " not taken", {uint8_t((b << 5) | 0x03), 0x20, 0x10}, {}, {{0x20, uint8_t(~m)}}, {}, {}, 5});
    // $F0 is -16 as a signed offset, which covers a backward branch across a page: $0203 - $10 =
    // $01F3.
    out.push_back({"BBC dp." + bs + " taken", {uint8_t((b << 5) | 0x13), 0x20, 0xF0}, {}, {{0x20, uint8_t(~m)}}, {.pc = 0x01F3}, {}, 7});
    out.push_back({"BBC dp." + bs + " not taken", {uint8_t((b << 5) | 0x13), 0x20, 0xF0}, {}, {{0x20, m}}, {}, {}, 5});
  }
  for (int n = 0; n < 16; n++) {
    // Vectors run downwards, two bytes each: TCALL 0 uses $FFDE and TCALL 15 uses $FFDE - 30 =
    // $FFC0.
    const uint16_t vec = uint16_t(0xFFDE - 2 * n);
    // The target is $4000 + n, different for each n, so fetching a neighbour's vector shows in PC.
    // The return address $0201 is pushed high byte first, which leaves $02 at $01EF, $01 at $01EE
    // and SP at $ED.
    out.push_back({"TCALL " + std::to_string(n), {uint8_t((n << 4) | 0x01)}, {}, {{vec, uint8_t(n)}, {uint16_t(vec + 1), 0x40}},
                   {.sp = 0xED, .pc = 0x4000 | n}, {{0x01EF, 0x02}, {0x01EE, 0x01}}, 8});
  }
  // take_psw and skip_psw differ in just the one flag the branch tests.
  const struct {
    uint8_t op;
    const char *name;
    int take_psw, skip_psw;
  } br[8] = {{0x10, "BPL", 0, N}, {0x30, "BMI", N, 0}, {0x50, "BVC", 0, V}, {0x70, "BVS", V, 0},
             {0x90, "BCC", 0, C}, {0xB0, "BCS", C, 0}, {0xD0, "BNE", 0, Z}, {0xF0, "BEQ", Z, 0}};
  for (auto &b : br) {
    // $7F is the longest forward offset: $0202 + $7F = $0281. Reading it wrongly as negative or
    // counting from the opcode would miss that address.
    out.push_back({std::string(b.name) + " taken", {b.op, 0x7F}, {.psw = b.take_psw}, {}, {.pc = 0x0281}, {}, 4});
    out.push_back({std::string(b.name) + " not taken", {b.op, 0x7F}, {.psw = b.skip_psw}, {}, {}, {}, 2});
  }
  return out;
}

// --- everything else, one by one.
std::vector<OpCase> single_cases() {
  // An empty brace group means defaults on the input side and no change on the expected side. The
  // DIV rows follow the hardware divider, not plain division. With Y = $20, X = $18 the quotient
  // is $2000 / $18 = $155 remainder 8, so A keeps $55 and V carries bit 8. Once Y >= 2X the
  // results come from 256 - X: for YA = $4000, X = $10, ($4000 - $2000) / $F0 is 34 remainder 32,
  // so A = 255 - 34 = $DD and Y = $10 + 32 = $30. Division by zero falls under the same rule.
  return {
      // flags
      {"NOP", {0x00}, {}, {}, {}, {}, 2},
      {"CLRP", {0x20}, {.psw = P}, {}, {.psw = 0}, {}, 2},
      {"SETP", {0x40}, {}, {}, {.psw = P}, {}, 2},
      {"CLRC", {0x60}, {.psw = C}, {}, {.psw = 0}, {}, 2},
      {"SETC", {0x80}, {}, {}, {.psw = C}, {}, 2},
      {"EI", {0xA0}, {}, {}, {.psw = I}, {}, 2},
      {"DI", {0xC0}, {.psw = I}, {}, {.psw = 0}, {}, 2},
      {"CLRV", {0xE0}, {.psw = V | H | C}, {}, {.psw = C}, {}, 2},
      {"NOTC", {0xED}, {}, {}, {.psw = C}, {}, 3},
      // stores
      {"MOV dp,A", {0xC4, 0x20}, {.a = 0x5A}, {}, {}, {{0x20, 0x5A}}, 4},
      {"MOV !abs,A", {0xC5, 0x34, 0x12}, {.a = 0x5A}, {}, {}, {{0x1234, 0x5A}}, 5},
      {"MOV (X),A", {0xC6}, {.a = 0x5A, .x = 0x21}, {}, {}, {{0x21, 0x5A}}, 4},
      {"MOV [dp+X],A", {0xC7, 0x30}, {.a = 0x5A, .x = 2}, {{0x32, 0x40}, {0x33, 0x12}}, {}, {{0x1240, 0x5A}}, 7},
      {"MOV dp+X,A", {0xD4, 0xFF}, {.a = 0x5A, .x = 0x21}, {}, {}, {{0x20, 0x5A}, {0x120, 0}}, 5},
      {"MOV !abs+X,A", {0xD5, 0x00, 0x12}, {.a = 0x5A, .x = 0x34}, {}, {}, {{0x1234, 0x5A}}, 6},
      {"MOV !abs+Y,A", {0xD6, 0x00, 0x12}, {.a = 0x5A, .y = 0x34}, {}, {}, {{0x1234, 0x5A}}, 6},
      {"MOV [dp]+Y,A", {0xD7, 0x40}, {.a = 0x5A, .y = 0x34}, {{0x40, 0x00}, {0x41, 0x12}}, {}, {{0x1234, 0x5A}}, 7},
      {"MOV dp,X", {0xD8, 0x20}, {.x = 0x66}, {}, {}, {{0x20, 0x66}}, 4},
      {"MOV dp+Y,X", {0xD9, 0x1F}, {.x = 0x66, .y = 1}, {}, {}, {{0x20, 0x66}}, 5},
      {"MOV !abs,X", {0xC9, 0x34, 0x12}, {.x = 0x77}, {}, {}, {{0x1234, 0x77}}, 5},
      {"MOV dp,Y", {0xCB, 0x20}, {.y = 0x12}, {}, {}, {{0x20, 0x12}}, 4},
      {"MOV dp+X,Y", {0xDB, 0x1F}, {.x = 1, .y = 0x12}, {}, {}, {{0x20, 0x12}}, 5},
      {"MOV !abs,Y", {0xCC, 0x34, 0x12}, {.y = 0x12}, {}, {}, {{0x1234, 0x12}}, 5},
      {"MOV dp,#imm", {0x8F, 0x99, 0x20}, {}, {}, {}, {{0x20, 0x99}}, 5},
      {"MOV dp,dp", {0xFA, 0x20, 0x30}, {}, {{0x20, 0x99}}, {}, {{0x30, 0x99}}, 5},
      {"MOV (X)+,A", {0xAF}, {.a = 0x55, .x = 0x20}, {}, {.x = 0x21}, {{0x20, 0x55}}, 4},
      // loads
      {"MOV A,dp", {0xE4, 0x20}, {}, {{0x20, 0x80}}, {.a = 0x80, .psw = N}, {}, 3},
      {"MOV A,!abs", {0xE5, 0x34, 0x12}, {.a = 0x55}, {}, {.a = 0, .psw = Z}, {}, 4},
      {"MOV A,(X)", {0xE6}, {.x = 0x21}, {{0x21, 0x42}}, {.a = 0x42}, {}, 3},
      {"MOV A,[dp+X]", {0xE7, 0x30}, {.x = 2}, {{0x32, 0x40}, {0x33, 0x12}, {0x1240, 0x91}}, {.a = 0x91, .psw = N}, {}, 6},
      {"MOV A,#imm", {0xE8, 0x00}, {.a = 0x12}, {}, {.a = 0, .psw = Z}, {}, 2},
      {"MOV A,dp+X", {0xF4, 0x1F}, {.x = 1}, {{0x20, 0x33}}, {.a = 0x33}, {}, 4},
      {"MOV A,!abs+X", {0xF5, 0x00, 0x12}, {.x = 0x34}, {{0x1234, 0x44}}, {.a = 0x44}, {}, 5},
      {"MOV A,!abs+Y", {0xF6, 0x00, 0x12}, {.y = 0x34}, {{0x1234, 0x44}}, {.a = 0x44}, {}, 5},
      {"MOV A,[dp]+Y", {0xF7, 0x40}, {.y = 0x34}, {{0x40, 0x00}, {0x41, 0x12}, {0x1234, 0x45}}, {.a = 0x45}, {}, 6},
      {"MOV A,(X)+", {0xBF}, {.x = 0x20}, {{0x20, 0x80}}, {.a = 0x80, .x = 0x21, .psw = N}, {}, 4},
      {"MOV X,!abs", {0xE9, 0x34, 0x12}, {}, {{0x1234, 0x81}}, {.x = 0x81, .psw = N}, {}, 4},
      {"MOV X,dp", {0xF8, 0x20}, {}, {{0x20, 0x7F}}, {.x = 0x7F}, {}, 3},
      {"MOV X,dp+Y", {0xF9, 0xFF}, {.y = 0x21}, {{0x20, 0x7F}}, {.x = 0x7F}, {}, 4},
      {"MOV X,#imm", {0xCD, 0x00}, {.x = 5}, {}, {.x = 0, .psw = Z}, {}, 2},
      {"MOV Y,dp", {0xEB, 0x20}, {.y = 5}, {}, {.y = 0, .psw = Z}, {}, 3},
      {"MOV Y,!abs", {0xEC, 0x34, 0x12}, {}, {{0x1234, 0x80}}, {.y = 0x80, .psw = N}, {}, 4},
      {"MOV Y,dp+X", {0xFB, 0x1F}, {.x = 1}, {{0x20, 0x22}}, {.y = 0x22}, {}, 4},
      {"MOV Y,#imm", {0x8D, 0x90}, {}, {}, {.y = 0x90, .psw = N}, {}, 2},
      // register moves
      {"MOV X,A", {0x5D}, {.a = 0x80}, {}, {.x = 0x80, .psw = N}, {}, 2},
      {"MOV A,X", {0x7D}, {.a = 5}, {}, {.a = 0, .psw = Z}, {}, 2},
      {"MOV A,Y", {0xDD}, {.y = 0x81}, {}, {.a = 0x81, .psw = N}, {}, 2},
      {"MOV Y,A", {0xFD}, {.y = 3}, {}, {.y = 0, .psw = Z}, {}, 2},
      {"MOV X,SP", {0x9D}, {}, {}, {.x = 0xEF, .psw = N}, {}, 2},
      {"MOV SP,X", {0xBD}, {.x = 0}, {}, {.sp = 0}, {}, 2},
      // X and Y arithmetic and compares
      {"DEC X", {0x1D}, {.x = 1}, {}, {.x = 0, .psw = Z}, {}, 2},
      {"INC X", {0x3D}, {.x = 0x7F}, {}, {.x = 0x80, .psw = N}, {}, 2},
      {"DEC Y", {0xDC}, {}, {}, {.y = 0xFF, .psw = N}, {}, 2},
      {"INC Y", {0xFC}, {.y = 0xFF}, {}, {.y = 0, .psw = Z}, {}, 2},
      {"CMP X,#imm", {0xC8, 0x40}, {.x = 0x30, .psw = C}, {}, {.psw = N}, {}, 2},
      {"CMP X,dp", {0x3E, 0x20}, {.x = 0x10}, {{0x20, 0x20}}, {.psw = N}, {}, 3},
      {"CMP X,!abs", {0x1E, 0x34, 0x12}, {.x = 0x50}, {{0x1234, 0x50}}, {.psw = Z | C}, {}, 4},
      {"CMP Y,#imm", {0xAD, 0x40}, {.y = 0x40}, {}, {.psw = Z | C}, {}, 2},
      {"CMP Y,dp", {0x7E, 0x20}, {.y = 0x20}, {{0x20, 0x10}}, {.psw = C}, {}, 3},
      {"CMP Y,!abs", {0x5E, 0x34, 0x12}, {.y = 0x90}, {{0x1234, 0x10}}, {.psw = N | C}, {}, 4},
      // 13-bit bit operations on $1234 bit 5
      {"OR1 C,m.b", {0x0A, 0x34, 0xB2}, {}, {{0x1234, 0x20}}, {.psw = C}, {}, 5},
      {"OR1 C,/m.b", {0x2A, 0x34, 0xB2}, {}, {{0x1234, 0x00}}, {.psw = C}, {}, 5},
      {"AND1 C,m.b", {0x4A, 0x34, 0xB2}, {.psw = C}, {{0x1234, 0xDF}}, {.psw = 0}, {}, 4},
      {"AND1 C,/m.b", {0x6A, 0x34, 0xB2}, {.psw = C}, {{0x1234, 0x20}}, {.psw = 0}, {}, 4},
      {"EOR1 C,m.b", {0x8A, 0x34, 0xB2}, {.psw = C}, {{0x1234, 0x20}}, {.psw = 0}, {}, 5},
      {"MOV1 C,m.b", {0xAA, 0x34, 0xB2}, {}, {{0x1234, 0x20}}, {.psw = C}, {}, 4},
      {"MOV1 m.b,C", {0xCA, 0x34, 0xB2}, {.psw = C}, {{0x1234, 0x01}}, {}, {{0x1234, 0x21}}, 6},
      {"NOT1 m.b", {0xEA, 0x34, 0xB2}, {}, {{0x1234, 0x21}}, {}, {{0x1234, 0x01}}, 5},
      {"TSET1 !abs", {0x0E, 0x34, 0x12}, {.a = 0x0F}, {{0x1234, 0x3C}}, {.psw = N}, {{0x1234, 0x3F}}, 6},
      {"TCLR1 !abs", {0x4E, 0x34, 0x12}, {.a = 0x0F}, {{0x1234, 0x3C}}, {.psw = N}, {{0x1234, 0x30}}, 6},
      // 16-bit operations; the high byte of a word at $FF is at $00
      {"DECW dp (page wrap)", {0x1A, 0xFF}, {}, {{0xFF, 0x00}, {0x00, 0x01}}, {}, {{0xFF, 0xFF}, {0x00, 0x00}, {0x100, 0}}, 6},
      {"INCW dp", {0x3A, 0x20}, {}, {{0x20, 0xFF}, {0x21, 0xFF}}, {.psw = Z}, {{0x20, 0}, {0x21, 0}}, 6},
      {"CMPW YA,dp", {0x5A, 0x20}, {.a = 0x34, .y = 0x12, .psw = V | H}, {{0x20, 0x35}, {0x21, 0x12}}, {.psw = N | V | H}, {}, 4},
      {"ADDW H from bit 11", {0x7A, 0x20}, {.a = 0xFF, .y = 0x0F}, {{0x20, 0x01}}, {.a = 0x00, .y = 0x10, .psw = H}, {}, 5},
      {"ADDW no H", {0x7A, 0x20}, {.a = 0xFF, .y = 0x0F, .psw = H}, {{0x20, 0x00}}, {.psw = 0}, {}, 5},
      {"ADDW overflow", {0x7A, 0x20}, {.a = 0xFF, .y = 0x7F}, {{0x20, 0x01}}, {.a = 0, .y = 0x80, .psw = N | V | H}, {}, 5},
      {"ADDW carry", {0x7A, 0x20}, {.a = 0x00, .y = 0x80}, {{0x21, 0x80}}, {.a = 0, .y = 0, .psw = V | Z | C}, {}, 5},
      {"SUBW", {0x9A, 0x20}, {.a = 0x00, .y = 0x10}, {{0x20, 0x01}}, {.a = 0xFF, .y = 0x0F, .psw = C}, {}, 5},
      {"SUBW borrow", {0x9A, 0x20}, {.a = 0x00, .y = 0x00}, {{0x20, 0x01}}, {.a = 0xFF, .y = 0xFF, .psw = N}, {}, 5},
      {"MOVW YA,dp", {0xBA, 0x20}, {}, {{0x20, 0x00}, {0x21, 0x80}}, {.a = 0, .y = 0x80, .psw = N}, {}, 5},
      {"MOVW dp,YA (page wrap)", {0xDA, 0xFF}, {.a = 0xEF, .y = 0xBE}, {}, {}, {{0xFF, 0xEF}, {0x00, 0xBE}}, 5},
      // stack
      {"PUSH PSW", {0x0D}, {.psw = 0xC3}, {}, {.sp = 0xEE}, {{0x01EF, 0xC3}}, 4},
      {"PUSH A", {0x2D}, {.a = 0x77}, {}, {.sp = 0xEE}, {{0x01EF, 0x77}}, 4},
      {"PUSH X", {0x4D}, {.x = 0x78}, {}, {.sp = 0xEE}, {{0x01EF, 0x78}}, 4},
      {"PUSH Y", {0x6D}, {.y = 0x79}, {}, {.sp = 0xEE}, {{0x01EF, 0x79}}, 4},
      {"POP PSW", {0x8E}, {.sp = 0xEE}, {{0x01EF, 0xFF}}, {.sp = 0xEF, .psw = 0xFF}, {}, 4},
      {"POP A (no flags)", {0xAE}, {.sp = 0xEE}, {{0x01EF, 0x80}}, {.a = 0x80, .sp = 0xEF}, {}, 4},
      {"POP X", {0xCE}, {.sp = 0xEE}, {{0x01EF, 0x00}}, {.x = 0, .sp = 0xEF}, {}, 4},
      {"POP Y", {0xEE}, {.sp = 0xEE}, {{0x01EF, 0x42}}, {.y = 0x42, .sp = 0xEF}, {}, 4},
      // jumps, calls, returns
      {"BRK", {0x0F}, {.psw = I | C}, {{0xFFDE, 0x00}, {0xFFDF, 0x30}}, {.sp = 0xEC, .psw = B | C, .pc = 0x3000},
       {{0x01EF, 0x02}, {0x01EE, 0x01}, {0x01ED, I | C}}, 8},
      {"JMP [!abs+X]", {0x1F, 0x00, 0x12}, {.x = 0x34}, {{0x1234, 0x78}, {0x1235, 0x56}}, {.pc = 0x5678}, {}, 6},
      {"BRA", {0x2F, 0x10}, {}, {}, {.pc = 0x0212}, {}, 4},
      {"CALL !abs", {0x3F, 0x00, 0x30}, {}, {}, {.sp = 0xED, .pc = 0x3000}, {{0x01EF, 0x02}, {0x01EE, 0x03}}, 8},
      {"PCALL", {0x4F, 0x80}, {}, {}, {.sp = 0xED, .pc = 0xFF80}, {{0x01EF, 0x02}, {0x01EE, 0x02}}, 6},
      {"JMP !abs", {0x5F, 0x34, 0x12}, {}, {}, {.pc = 0x1234}, {}, 3},
      {"RET", {0x6F}, {.sp = 0xED}, {{0x01EE, 0x34}, {0x01EF, 0x12}}, {.sp = 0xEF, .pc = 0x1234}, {}, 5},
      {"RETI", {0x7F}, {.sp = 0xEC}, {{0x01ED, 0xC3}, {0x01EE, 0x34}, {0x01EF, 0x12}}, {.sp = 0xEF, .psw = 0xC3, .pc = 0x1234}, {}, 6},
      {"CBNE dp taken", {0x2E, 0x20, 0x05}, {.a = 0x10}, {{0x20, 0x11}}, {.pc = 0x0208}, {}, 7},
      {"CBNE dp not taken", {0x2E, 0x20, 0x05}, {.a = 0x10}, {{0x20, 0x10}}, {}, {}, 5},
      {"CBNE dp+X taken", {0xDE, 0x1F, 0x04}, {.a = 0x11, .x = 1}, {{0x20, 0x10}}, {.pc = 0x0207}, {}, 8},
      {"CBNE dp+X not taken", {0xDE, 0x1F, 0x04}, {.a = 0x10, .x = 1}, {{0x20, 0x10}}, {}, {}, 6},
      {"DBNZ dp taken", {0x6E, 0x20, 0xFE}, {}, {{0x20, 0x02}}, {.pc = 0x0201}, {{0x20, 0x01}}, 7},
      {"DBNZ dp not taken", {0x6E, 0x20, 0xFE}, {.psw = Z}, {{0x20, 0x01}}, {}, {{0x20, 0x00}}, 5},
      {"DBNZ Y taken", {0xFE, 0x10}, {.y = 5}, {}, {.y = 4, .pc = 0x0212}, {}, 6},
      {"DBNZ Y not taken", {0xFE, 0x10}, {.y = 1}, {}, {.y = 0}, {}, 4},
      // multiply, divide, decimal adjust, nibble swap
      {"MUL", {0xCF}, {.a = 0x34, .y = 0x12}, {}, {.a = 0xA8, .y = 0x03}, {}, 9},
      {"MUL N from Y", {0xCF}, {.a = 0xFF, .y = 0xFF}, {}, {.a = 0x01, .y = 0xFE, .psw = N}, {}, 9},
      {"DIV", {0x9E}, {.a = 0x34, .x = 0x56, .y = 0x12}, {}, {.a = 0x36, .y = 0x10}, {}, 12},
      {"DIV quotient > 255, Y < 2X", {0x9E}, {.a = 0x00, .x = 0x18, .y = 0x20}, {}, {.a = 0x55, .y = 0x08, .psw = V}, {}, 12},
      {"DIV Y >= 2X (hardware rule)", {0x9E}, {.a = 0x00, .x = 0x10, .y = 0x40}, {}, {.a = 0xDD, .y = 0x30, .psw = N | V | H}, {}, 12},
      {"DIV by zero, Y = 0", {0x9E}, {.a = 0x12, .x = 0, .y = 0}, {}, {.a = 0xFF, .y = 0x12, .psw = N | V | H}, {}, 12},
      {"DIV by zero, Y = 3", {0x9E}, {.a = 0x12, .x = 0, .y = 3}, {}, {.a = 0xFC, .y = 0x12, .psw = N | V | H}, {}, 12},
      {"DAA high and low", {0xDF}, {.a = 0x9A}, {}, {.a = 0x00, .psw = Z | C}, {}, 3},
      {"DAA half carry", {0xDF}, {.a = 0x15, .psw = H}, {}, {.a = 0x1B, .psw = H}, {}, 3},
      {"DAA nothing", {0xDF}, {.a = 0x45}, {}, {.a = 0x45}, {}, 3},
      {"DAS low only", {0xBE}, {.a = 0x1B, .psw = H | C}, {}, {.a = 0x15}, {}, 3},
      {"DAS both", {0xBE}, {.a = 0x00}, {}, {.a = 0x9A, .psw = N}, {}, 3},
      {"XCN", {0x9F}, {.a = 0x12}, {}, {.a = 0x21}, {}, 5},
      {"XCN N", {0x9F}, {.a = 0x08}, {}, {.a = 0x80, .psw = N}, {}, 5},
      // halts
      {"SLEEP", {0xEF}, {}, {}, {}, {}, 3},
      {"STOP", {0xFF}, {}, {}, {}, {}, 3},
  };
}

// Collects the first code byte of each case, which is the opcode. The set merges duplicates such
// as the taken and not-taken variants of a branch.
std::set<int> covered(const std::vector<OpCase> &cases) {
  std::set<int> s;
  for (auto &c : cases) s.insert(c.code[0]);
  return s;
}

}  // namespace

// Six operations times twelve forms, 72 opcodes.
TEST(SpcOpcodes, ArithmeticAndLogicAllOperandForms) {
  for (auto &c : alu_cases()) run_case(c);
}

TEST(SpcOpcodes, ShiftsRotatesIncrementsDecrements) {
  for (auto &c : shift_cases()) run_case(c);
}

TEST(SpcOpcodes, BitOpsTcallsAndBranches) {
  for (auto &c : bit_branch_cases()) run_case(c);
}

TEST(SpcOpcodes, MovesStackJumpsWordsMulDivDecimal) {
  for (auto &c : single_cases()) run_case(c);
}

// Guards the tables, not the emulator: it rebuilds them without running anything. The ALU, shift
// and bit/branch tables give 72 + 24 + 56 = 152 distinct opcodes, so the single cases must supply
// the other 104.
TEST(SpcOpcodes, TableCoversAll256Opcodes) {
  std::set<int> all;
  for (auto group : {alu_cases(), shift_cases(), bit_branch_cases(), single_cases()}) {
    auto s = covered(group);
    all.insert(s.begin(), s.end());
  }
  EXPECT_EQ(all.size(), 256u);
  // Adds no stricter condition than the size check, but names the opcode that lost its case.
  for (int op = 0; op < 256; op++) EXPECT_TRUE(all.count(op)) << "opcode " << std::hex << op << " untested";
}

TEST(SpcOpcodes, DirectPageSelectedByP) {
  // With P set, dp operands address page 1.
  run_case({"MOV A,dp with P", {0xE4, 0x20}, {.psw = P}, {{0x0120, 0x66}, {0x0020, 0x11}}, {.a = 0x66}, {}, 3});
  // The high byte must wrap to $0100 instead of running on to $0200. That address holds the opcode
  // $DA itself, so finding it intact shows that nothing was written there.
  run_case({"MOVW dp,YA with P wraps in page 1", {0xDA, 0xFF}, {.a = 1, .y = 2, .psw = P}, {}, {},
            {{0x01FF, 1}, {0x0100, 2}, {0x0200, 0xDA}}, 5});
}

TEST(SpcOpcodes, StoresReadTheirDestinationFirst) {
  // Timer 0's counter clears when $FD is read. Stores that read their
  // destination clear it; MOV dp,dp and MOV (X)+,A do not.
  struct Store {
    const char *name;
    std::vector<uint8_t> code;
    // Loaded into X before the run; it matters to the (X) forms, which reach $FD through it.
    uint8_t x;
    bool clears;
  };
  const Store stores[] = {
      {"MOV $FD,A", {0xC4, 0xFD}, 0, true},         {"MOV !$00FD,A", {0xC5, 0xFD, 0x00}, 0, true},
      {"MOV (X),A", {0xC6}, 0xFD, true},            {"MOV $FD,#imm", {0x8F, 0x01, 0xFD}, 0, true},
      {"MOV $FD,X", {0xD8, 0xFD}, 0, true},         {"MOV $FD,Y", {0xCB, 0xFD}, 0, true},
      {"MOVW $FD,YA", {0xDA, 0xFD}, 0, true},       {"MOV $FD,$20", {0xFA, 0x20, 0xFD}, 0, false},
      {"MOV (X)+,A", {0xAF}, 0xFD, false},
  };
  for (const Store &st : stores) {
    SCOPED_TRACE(st.name);
    // A new APU per store, because a counter cleared by one store would hide the result of the
    // next. PSW is not set here, so operand $FD means $00FD only as long as the holder starts with
    // P clear.
    ApuHolder h;
    Apu *apu = h.apu;
    for (size_t i = 0; i < st.code.size(); i++) apu->ram[kOrg + i] = st.code[i];
    apu->spc->pc = kOrg;
    apu->spc->x = st.x;
    // Both counters start non-zero and different, so a clear is visible and can be pinned to one
    // timer.
    apu->timer[0].counter = 5;
    apu->timer[1].counter = 6;
    spc_runOpcode(apu->spc);
    EXPECT_EQ(apu->timer[0].counter, st.clears ? 0 : 5);
    EXPECT_EQ(apu->timer[1].counter, 6);  // MOVW reads only the low byte
  }
}

// Halting takes two stages: the call that executes SLEEP costs its normal 3 cycles and sets
// stopped, then later calls return 1 and leave PC just past the opcode. Returning 1 instead of 0
// lets a loop that counts cycles keep advancing.
TEST(SpcOpcodes, SleepIdlesOneCyclePerCall) {
  ApuHolder h;
  Spc *s = h.apu->spc;
  h.apu->ram[kOrg] = 0xEF;
  s->pc = kOrg;
  EXPECT_EQ(spc_runOpcode(s), 3);
  EXPECT_EQ(s->stopped, 1);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(spc_runOpcode(s), 1);
    EXPECT_EQ(s->pc, kOrg + 1);
  }
  // Reset is what ends the halt here. Unlike run_case, this test leaves romReadable alone, so the
  // reset vector comes from the boot ROM and gives $FFC0.
  spc_reset(s);
  EXPECT_EQ(s->stopped, 0);
  EXPECT_EQ(s->pc, 0xFFC0);
}

TEST(SpcOpcodes, TraceDumpsTheLast65536InstructionsAtHalt) {
  // Must be in place before the first instruction runs, since that is when the switch is read.
  ScopedEnv trace("VORNAK_SPC_TRACE", "1");
  ApuHolder h;
  SpcAsm a(kOrg);
  // Y sets how many instructions run. An outer pass is 1 + 256 * 2 + 1 = 514 instructions, so $90
  // = 144 passes plus the first MOV and the SLEEP make 74018, enough to overflow a trace of 65536.
  // Below 128 passes the trace would not fill and the line count would fail.
  a.mov_y_imm(0x90);
  a.label("outer");
  // Starting at 0, DEC X wraps to $FF first, so the inner loop runs 256 times.
  a.mov_x_imm(0);
  a.label("inner");
  a.dec_x();
  a.bne("inner");
  a.dbnz_y("outer");
  a.sleep();
  auto code = a.finish();
  memcpy(&h.apu->ram[kOrg], code.data(), code.size());
  Spc *s = h.apu->spc;
  s->pc = kOrg;
  testing::internal::CaptureStderr();
  // Well above the 74018 instructions needed. If the program never halts, the loop ends and the
  // assertion on stopped fails instead of the test hanging.
  int guard = 0;
  while (!s->stopped && guard++ < 200000) spc_runOpcode(s);
  // Collected before the ASSERT, which returns from the test on failure and would otherwise leave
  // stderr captured.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s->stopped);
  size_t lines = 0;
  for (char ch : err) lines += ch == '\n';
  // One halt header plus one line per kept instruction. Other output on stderr during the run
  // would upset this count.
  EXPECT_EQ(lines, 1u + 65536u);
  // rfind with position 0 can match only at the start, so this checks that the header is the first
  // thing printed.
  EXPECT_EQ(err.rfind("[spc] HALT at pc=", 0), 0u);
  EXPECT_NE(err.find("(SLEEP)"), std::string::npos);
  // The newest traced instruction (the SLEEP) is the last line.
  const std::string tail = err.substr(err.size() - 15);
  char want[32];
  // The program is 10 bytes long and SLEEP is its last, at $0200 + 10 - 1 = $0209. The line "[spc]
  // 0209: ef" with its newline is 15 characters, the length cut from the end above, so changing
  // the format means changing both.
  snprintf(want, sizeof(want), "[spc] %04x: ef\n", unsigned(kOrg + code.size() - 1));
  EXPECT_EQ(tail, std::string(want));
}
