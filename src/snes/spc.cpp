/*
 * Interprets the audio CPU's instructions against the RAM and I/O bus of an Apu. spc_runStretch is
 * the core loop: it fetches an opcode, loads its base cost into cyclesUsed and dispatches to a
 * handler, which changes the registers and flags in Spc and may add branch cycles. Operand fetches
 * and data accesses go through small bus helpers, so their order is part of the emulated
 * behaviour. The poll-loop functions recognise short waiting loops, so that a caller can account
 * for many passes at once and then put the registers where those passes would have left them. An
 * Spc needs spc_init and then spc_reset before it runs; the trace ring is shared by the whole
 * process.
 */
#include "snes/spc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/saveload_stream.h"
#include "snes/apu.h"

namespace {

// Base cycles per opcode (row = high nibble). Taken conditional branches
// add 2 at run time.
const uint8_t cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // A
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // B
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // C
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // E
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // F
};

// Trace ring (VORNAK_SPC_TRACE), process-wide.
constexpr uint32_t kTraceSize = 65536;
// The address is that of the opcode byte itself, taken before the fetch moves pc on.
struct TraceEntry {
  uint16_t pc;
  uint8_t opcode;
};
int8_t s_trace_state = -1;  // -1 unread, 0 off, 1 on
TraceEntry *s_trace_ring = nullptr;
// Next slot to write. The ring size is a power of two, so masking with kTraceSize - 1 wraps it.
uint32_t s_trace_head = 0;
// Number of valid entries. It stops growing at kTraceSize, so the count printed at a halt is at
// most 65536.
uint32_t s_trace_count = 0;

// Settles the tracing state at the first call and keeps the answer until spc_traceReset. When the
// ring cannot be allocated the state falls back to 0, so state 1 implies a ring to write to.
bool trace_on() {
  if (s_trace_state < 0) {
    s_trace_state = getenv("VORNAK_SPC_TRACE") ? 1 : 0;
    if (s_trace_state) {
      s_trace_ring = static_cast<TraceEntry *>(calloc(kTraceSize, sizeof(TraceEntry)));
      if (!s_trace_ring) s_trace_state = 0;
    }
  }
  return s_trace_state != 0;
}

void trace_halt_dump(uint16_t pc, uint8_t op) {
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, op,
          op == 0xEF ? "SLEEP" : op == 0xFF ? "STOP" : "other", s_trace_count);
  const uint32_t n = s_trace_count < kTraceSize ? s_trace_count : kTraceSize;
  // Steps back n entries from the head to the oldest one, so the dump runs in execution order.
  // With head 3 and 3 entries it starts at slot 0; with a full ring and head 10 it starts at slot
  // 10, the next to be overwritten.
  uint32_t idx = (s_trace_head - n) & (kTraceSize - 1);
  for (uint32_t k = 0; k < n; k++) {
    const TraceEntry &e = s_trace_ring[idx];
    fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
    idx = (idx + 1) & (kTraceSize - 1);
  }
  // A later halt then prints just what ran after this one. The head can stay where it is, because
  // the start is worked out from the count.
  s_trace_count = 0;
}

// Each opcode's handler is its own copy of the generic code below with the
// opcode as a constant, so the group decoding and the ALU and shift
// selectors fold away; these helpers are always inlined into it.
#define SPC_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// Bus access. Plain RAM is read directly; I/O ($F0-$FF) and the boot ROM
// area go through the APU's bus with their side effects.

SPC_INLINE uint8_t rd(Spc *s, uint16_t adr) {
  // The mask matches $00F0-$00FF alone; $01F0, for example, is plain RAM.
  if ((adr & 0xFFF0) == 0x00F0 || adr >= 0xFFC0) return apu_cpuRead(s->apu, adr);
  return s->apu->ram[adr];
}

// Unlike reads, writes at $FFC0 and above go straight to the RAM array; the I/O page alone takes
// the bus path.
SPC_INLINE void wr(Spc *s, uint16_t adr, uint8_t v) {
  if ((adr & 0xFFF0) == 0x00F0) {
    apu_cpuWrite(s->apu, adr, v);
  } else {
    s->apu->ram[adr] = v;
  }
}

SPC_INLINE uint8_t fetch(Spc *s) { return rd(s, s->pc++); }
SPC_INLINE uint16_t fetch16(Spc *s) {
  // The low byte is read in a statement of its own, because C++ leaves the order of the two
  // operands of | open and each fetch moves pc.
  uint16_t lo = fetch(s);
  return uint16_t(lo | (fetch(s) << 8));
}

// The P flag picks page $00 or $01, which works only while the flag is exactly 0 or 1. The 8-bit
// offset cannot leave the page.
SPC_INLINE uint16_t dpa(const Spc *s, uint8_t d) { return uint16_t((s->p << 8) | d); }

// Flags are kept as separate 0 or 1 values, which the PSW packing and the carry arithmetic rely
// on.
SPC_INLINE void nz(Spc *s, uint8_t v) {
  s->n = v >> 7;
  s->z = v == 0;
}
SPC_INLINE void nz16(Spc *s, uint16_t v) {
  s->n = v >> 15;
  s->z = v == 0;
}

// The stack lives in page $01 and sp names the next free byte. sp wraps in 8 bits: a push at sp =
// $00 writes $0100 and leaves sp at $FF.
SPC_INLINE void push(Spc *s, uint8_t v) {
  wr(s, uint16_t(0x100 | s->sp), v);
  s->sp--;
}
SPC_INLINE uint8_t pop(Spc *s) {
  // The step comes first, because sp points one below the last byte pushed.
  s->sp++;
  return rd(s, uint16_t(0x100 | s->sp));
}

SPC_INLINE uint16_t ya(const Spc *s) { return uint16_t((s->y << 8) | s->a); }

// The high byte's offset wraps inside the direct page: for d = $FF it comes from offset $00 of the
// same page. read_word, by contrast, carries into the next page.
SPC_INLINE uint16_t read_dp_word(Spc *s, uint8_t d) {
  uint16_t lo = rd(s, dpa(s, d));
  return uint16_t(lo | (rd(s, dpa(s, uint8_t(d + 1))) << 8));
}
SPC_INLINE void write_dp_word(Spc *s, uint8_t d, uint16_t v) {
  wr(s, dpa(s, d), uint8_t(v));
  wr(s, dpa(s, uint8_t(d + 1)), uint8_t(v >> 8));
}

// Operand addresses.
SPC_INLINE uint16_t adr_dp(Spc *s) { return dpa(s, fetch(s)); }
// The sum is cut to 8 bits before the page is added, so operand $F0 with X = $20 gives offset $10
// of the same page.
SPC_INLINE uint16_t adr_dpx(Spc *s) { return dpa(s, uint8_t(fetch(s) + s->x)); }
SPC_INLINE uint16_t adr_dpy(Spc *s) { return dpa(s, uint8_t(fetch(s) + s->y)); }
SPC_INLINE uint16_t adr_abs(Spc *s) { return fetch16(s); }
SPC_INLINE uint16_t adr_absx(Spc *s) { return uint16_t(fetch16(s) + s->x); }
SPC_INLINE uint16_t adr_absy(Spc *s) { return uint16_t(fetch16(s) + s->y); }
SPC_INLINE uint16_t adr_indx(Spc *s) { return dpa(s, s->x); }
// X is added to the pointer's location before the pointer is read; the form below instead adds Y
// to the pointer that was read, with a carry into the high byte.
SPC_INLINE uint16_t adr_dpxind(Spc *s) { return read_dp_word(s, uint8_t(fetch(s) + s->x)); }
SPC_INLINE uint16_t adr_dpindy(Spc *s) { return uint16_t(read_dp_word(s, fetch(s)) + s->y); }

// ALU.
SPC_INLINE uint8_t adc(Spc *s, uint8_t a, uint8_t m) {
  const int r = a + m + s->c;
  // Half carry is the carry out of bit 3, with the incoming carry included; it must be worked out
  // before c is overwritten below.
  s->h = ((a & 15) + (m & 15) + s->c) > 15;
  // Overflow means both inputs have the same sign and the result has the other: $7F + $01 gives
  // $80 with v = 1, h = 1 and c = 0.
  s->v = ((~(a ^ m) & (a ^ r)) & 0x80) != 0;
  s->c = r > 0xFF;
  nz(s, uint8_t(r));
  return uint8_t(r);
}
// Subtraction is addition of the complement, so carry set means no borrow, going in and coming
// out. $05 - $03 with c = 1 is $05 + $FC + 1 = $102: result $02, c = 1.
SPC_INLINE uint8_t sbc(Spc *s, uint8_t a, uint8_t m) { return adc(s, a, uint8_t(m ^ 0xFF)); }
SPC_INLINE void cmp(Spc *s, uint8_t r, uint8_t m) {
  // Carry set means no borrow, as in sbc, but the incoming carry is ignored and V and H stay as
  // they were.
  s->c = r >= m;
  nz(s, uint8_t(r - m));
}

// op: 0 OR, 1 AND, 2 EOR, 3 CMP, 4 ADC, 5 SBC. Returns the value to store
// (CMP: the first operand unchanged).
SPC_INLINE uint8_t alu(Spc *s, int op, uint8_t a, uint8_t m) {
  switch (op) {
    case 0:
      a |= m;
      nz(s, a);
      return a;
    case 1:
      a &= m;
      nz(s, a);
      return a;
    case 2:
      a ^= m;
      nz(s, a);
      return a;
    case 3:
      cmp(s, a, m);
      return a;
    case 4:
      return adc(s, a, m);
    default:
      return sbc(s, a, m);
  }
}

// op: 0 ASL, 1 ROL, 2 LSR, 3 ROR, 4 DEC, 5 INC.
SPC_INLINE uint8_t shift(Spc *s, int op, uint8_t v) {
  switch (op) {
    case 0:
      s->c = v >> 7;
      v = uint8_t(v << 1);
      break;
    case 1: {
      // The old carry has to be saved before bit 7 replaces it. With v = $80 and c = 1 the result
      // is $01 and the carry is 1 again.
      const uint8_t c = s->c;
      s->c = v >> 7;
      v = uint8_t((v << 1) | c);
      break;
    }
    case 2:
      s->c = v & 1;
      v >>= 1;
      break;
    case 3: {
      const uint8_t c = s->c;
      s->c = v & 1;
      v = uint8_t((v >> 1) | (c << 7));
      break;
    }
    // The decrement and increment cases leave the carry alone and change N and Z only.
    case 4:
      v--;
      break;
    default:
      v++;
      break;
  }
  nz(s, v);
  return v;
}

SPC_INLINE void branch(Spc *s, bool cond) {
  // The offset is fetched whether or not the branch is taken, so pc ends up past the instruction
  // either way. It counts from the byte after the offset: a branch whose offset byte at $0203 is
  // $FC goes to $0200.
  const int8_t rel = int8_t(fetch(s));
  if (cond) {
    s->pc = uint16_t(s->pc + rel);
    s->cyclesUsed += 2;
  }
}

SPC_INLINE void call(Spc *s, uint16_t target) {
  // The high byte goes first so that RET can pop the low byte first. Callers must have fetched all
  // their operands already, since the pushed pc is the return address.
  push(s, uint8_t(s->pc >> 8));
  push(s, uint8_t(s->pc));
  s->pc = target;
}

SPC_INLINE uint16_t read_word(Spc *s, uint16_t adr) {
  uint16_t lo = rd(s, adr);
  return uint16_t(lo | (rd(s, uint16_t(adr + 1)) << 8));
}

// 13-bit address plus bit number in the top three bits.
SPC_INLINE void mem_bit(Spc *s, uint16_t *adr, int *bit) {
  // An operand word of $A123 means bit 5 of address $0123.
  const uint16_t w = fetch16(s);
  *adr = w & 0x1FFF;
  *bit = w >> 13;
}

void div_ya_x(Spc *s) {
  // Hardware rule: the quotient and remainder follow the chip's long
  // division, which differs from plain division when Y >= 2X (including
  // X = 0).
  const uint32_t yav = ya(s);
  const uint32_t x = s->x;
  // H compares the low nibbles of Y and X, taken before Y is replaced by the remainder.
  s->h = (s->y & 15) >= (x & 15);
  // V says that the quotient needs more than 8 bits; in the plain-division case below it is bit 8
  // of the quotient. YA = $0100 with X = 1 gives A = $00 and V = 1.
  s->v = s->y >= x;
  // X = 0 can never pass this test, so the division inside it has a non-zero divisor.
  if (s->y < (x << 1)) {
    s->a = uint8_t(yav / x);
    s->y = uint8_t(yav % x);
  } else {
    // Here Y >= 2X, so YA is at least 512 * X and the difference cannot go below zero; the divisor
    // 256 - X is at least 1. With X = 0 and YA = $1234 the rest is 4660, giving A = 255 - 18 = $ED
    // and Y = $34.
    const uint32_t rest = yav - (x << 9);
    s->a = uint8_t(255 - rest / (256 - x));
    s->y = uint8_t(x + rest % (256 - x));
  }
  // N and Z follow the stored quotient byte, not the remainder.
  nz(s, s->a);
}

// Handles one opcode, fetched already, by its column (low nibble) and row (high nibble). The
// regular columns are decoded by rule and return early; what they leave over goes to the switch.
// Operands are fetched in the order they stand in memory.
template <uint8_t op>
SPC_INLINE void do_opcode(Spc *s) {
  constexpr int lo = op & 0x0F;
  constexpr int hi = op >> 4;

  // Arithmetic and logic group: rows 0-B, columns 4-9.
  if (op < 0xC0 && lo >= 4 && lo <= 9) {
    // Rows come in pairs that share an operation, the odd row having the indexed or
    // memory-to-memory forms. Opcode $95 has row 9 and column 5: aop = 4, so it is ADC A, abs+X.
    const int aop = hi >> 1;
    if (!(hi & 1)) {
      uint16_t adr = 0;
      switch (lo) {
        case 4: adr = adr_dp(s); break;
        case 5: adr = adr_abs(s); break;
        case 6: adr = adr_indx(s); break;
        case 7: adr = adr_dpxind(s); break;
        case 8: s->a = alu(s, aop, s->a, fetch(s)); return;
        default: {  // dp, dp: source first, then destination
          const uint16_t src = adr_dp(s);
          const uint8_t m = rd(s, src);
          const uint16_t dst = adr_dp(s);
          const uint8_t d = rd(s, dst);
          const uint8_t r = alu(s, aop, d, m);
          // A compare has no result to store, and skipping the write also avoids a bus write when
          // the destination is an I/O register.
          if (aop != 3) wr(s, dst, r);
          return;
        }
      }
      s->a = alu(s, aop, s->a, rd(s, adr));
    } else {
      uint16_t adr = 0;
      switch (lo) {
        case 4: adr = adr_dpx(s); break;
        case 5: adr = adr_absx(s); break;
        case 6: adr = adr_absy(s); break;
        case 7: adr = adr_dpindy(s); break;
        case 8: {  // dp, #imm
          // The immediate stands before the destination offset in the instruction, so it must be
          // fetched first.
          const uint8_t m = fetch(s);
          const uint16_t dst = adr_dp(s);
          const uint8_t d = rd(s, dst);
          const uint8_t r = alu(s, aop, d, m);
          if (aop != 3) wr(s, dst, r);
          return;
        }
        default: {  // (X), (Y)
          // The byte at (Y) is the source and is read before the destination at (X), as in the dp,
          // dp form.
          const uint8_t m = rd(s, dpa(s, s->y));
          const uint16_t dst = dpa(s, s->x);
          const uint8_t d = rd(s, dst);
          const uint8_t r = alu(s, aop, d, m);
          if (aop != 3) wr(s, dst, r);
          return;
        }
      }
      s->a = alu(s, aop, s->a, rd(s, adr));
    }
    return;
  }

  // Shift, rotate, increment and decrement group: rows 0-B, columns B-C.
  if (op < 0xC0 && (lo == 0xB || lo == 0xC)) {
    // The same pairing of rows as above. Opcode $1C is ASL A (selector 0, odd row, column C), and
    // $9B is DEC dp+X (selector 4, odd row, column B).
    const int sop = hi >> 1;
    if (lo == 0xC && (hi & 1)) {
      s->a = shift(s, sop, s->a);
      return;
    }
    const uint16_t adr = lo == 0xB ? ((hi & 1) ? adr_dpx(s) : adr_dp(s)) : adr_abs(s);
    wr(s, adr, shift(s, sop, rd(s, adr)));
    return;
  }

  // TCALL n.
  if (lo == 1) {
    // The vectors run downwards from $FFDE for TCALL 0 to $FFC0 for TCALL 15. They lie in the area
    // that rd sends through the APU's bus.
    call(s, read_word(s, uint16_t(0xFFDE - 2 * hi)));
    return;
  }
  // SET1 / CLR1 dp.bit.
  if (lo == 2) {
    const uint16_t adr = adr_dp(s);
    const uint8_t m = rd(s, adr);
    // The row pair gives the bit number and the odd row clears it: $F2 clears bit 7.
    const uint8_t mask = uint8_t(1 << (hi >> 1));
    wr(s, adr, (hi & 1) ? uint8_t(m & ~mask) : uint8_t(m | mask));
    return;
  }
  // BBS / BBC dp.bit, rel.
  if (lo == 3) {
    // The direct-page byte is read before branch fetches the offset, which comes last in the
    // instruction. No flags change.
    const uint16_t adr = adr_dp(s);
    const uint8_t m = rd(s, adr);
    const bool set = (m >> (hi >> 1)) & 1;
    branch(s, (hi & 1) ? !set : set);
    return;
  }

  switch (op) {
    // --- column 0: flag operations and conditional branches
    case 0x00: break;  // NOP
    case 0x20: s->p = 0; break;
    case 0x40: s->p = 1; break;
    case 0x60: s->c = 0; break;
    case 0x80: s->c = 1; break;
    case 0xA0: s->i = 1; break;
    case 0xC0: s->i = 0; break;
    case 0xE0: s->v = 0; s->h = 0; break;
    case 0x10: branch(s, !s->n); break;
    case 0x30: branch(s, s->n); break;
    case 0x50: branch(s, !s->v); break;
    case 0x70: branch(s, s->v); break;
    case 0x90: branch(s, !s->c); break;
    case 0xB0: branch(s, s->c); break;
    case 0xD0: branch(s, !s->z); break;
    case 0xF0: branch(s, s->z); break;

    // --- MOV A, source
    case 0xE4: s->a = rd(s, adr_dp(s)); nz(s, s->a); break;
    case 0xE5: s->a = rd(s, adr_abs(s)); nz(s, s->a); break;
    case 0xE6: s->a = rd(s, adr_indx(s)); nz(s, s->a); break;
    case 0xE7: s->a = rd(s, adr_dpxind(s)); nz(s, s->a); break;
    case 0xE8: s->a = fetch(s); nz(s, s->a); break;
    case 0xF4: s->a = rd(s, adr_dpx(s)); nz(s, s->a); break;
    case 0xF5: s->a = rd(s, adr_absx(s)); nz(s, s->a); break;
    case 0xF6: s->a = rd(s, adr_absy(s)); nz(s, s->a); break;
    case 0xF7: s->a = rd(s, adr_dpindy(s)); nz(s, s->a); break;
    // The address uses X before its increment, and the flags follow the loaded byte, not X.
    case 0xBF: s->a = rd(s, dpa(s, s->x)); s->x++; nz(s, s->a); break;
    // --- MOV X / Y, source
    case 0xCD: s->x = fetch(s); nz(s, s->x); break;
    case 0xF8: s->x = rd(s, adr_dp(s)); nz(s, s->x); break;
    case 0xF9: s->x = rd(s, adr_dpy(s)); nz(s, s->x); break;
    case 0xE9: s->x = rd(s, adr_abs(s)); nz(s, s->x); break;
    case 0x8D: s->y = fetch(s); nz(s, s->y); break;
    case 0xEB: s->y = rd(s, adr_dp(s)); nz(s, s->y); break;
    case 0xFB: s->y = rd(s, adr_dpx(s)); nz(s, s->y); break;
    case 0xEC: s->y = rd(s, adr_abs(s)); nz(s, s->y); break;
    // --- register moves
    case 0x5D: s->x = s->a; nz(s, s->x); break;
    case 0x7D: s->a = s->x; nz(s, s->a); break;
    case 0xDD: s->a = s->y; nz(s, s->a); break;
    case 0xFD: s->y = s->a; nz(s, s->y); break;
    case 0x9D: s->x = s->sp; nz(s, s->x); break;
    // The one register move in this group that leaves N and Z alone.
    case 0xBD: s->sp = s->x; break;

    // --- stores: the destination is read once before it is written
    case 0xC4: { const uint16_t a = adr_dp(s); rd(s, a); wr(s, a, s->a); break; }
    // The value read is dropped, but the read must stay: when the address is an I/O register, its
    // read side effects happen before the write. Stores change no flags.
    case 0xC5: { const uint16_t a = adr_abs(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xC6: { const uint16_t a = adr_indx(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xC7: { const uint16_t a = adr_dpxind(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD4: { const uint16_t a = adr_dpx(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD5: { const uint16_t a = adr_absx(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD6: { const uint16_t a = adr_absy(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD7: { const uint16_t a = adr_dpindy(s); rd(s, a); wr(s, a, s->a); break; }
    case 0xD8: { const uint16_t a = adr_dp(s); rd(s, a); wr(s, a, s->x); break; }
    case 0xD9: { const uint16_t a = adr_dpy(s); rd(s, a); wr(s, a, s->x); break; }
    case 0xC9: { const uint16_t a = adr_abs(s); rd(s, a); wr(s, a, s->x); break; }
    case 0xCB: { const uint16_t a = adr_dp(s); rd(s, a); wr(s, a, s->y); break; }
    case 0xDB: { const uint16_t a = adr_dpx(s); rd(s, a); wr(s, a, s->y); break; }
    case 0xCC: { const uint16_t a = adr_abs(s); rd(s, a); wr(s, a, s->y); break; }
    case 0x8F: {  // MOV dp, #imm
      const uint8_t v = fetch(s);
      const uint16_t a = adr_dp(s);
      rd(s, a);
      wr(s, a, v);
      break;
    }
    case 0xFA: {  // MOV dp, dp: no read of the destination
      const uint8_t v = rd(s, adr_dp(s));
      wr(s, adr_dp(s), v);
      break;
    }
    // This form writes without the preliminary read, and X steps after its old value has given the
    // address.
    case 0xAF: wr(s, dpa(s, s->x), s->a); s->x++; break;  // MOV (X)+, A

    // --- 16-bit operations on a direct-page word
    case 0xBA: {  // MOVW YA, dp
      const uint16_t w = read_dp_word(s, fetch(s));
      s->a = uint8_t(w);
      s->y = uint8_t(w >> 8);
      // Z needs the whole word to be zero, so the 16-bit form is used rather than the flags of
      // either half.
      nz16(s, w);
      break;
    }
    case 0xDA: {  // MOVW dp, YA: reads only the low byte first
      const uint8_t d = fetch(s);
      rd(s, dpa(s, d));
      write_dp_word(s, d, ya(s));
      break;
    }
    case 0x1A:
    case 0x3A: {  // DECW / INCW dp
      const uint8_t d = fetch(s);
      // The count wraps in 16 bits, so DECW of $0000 gives $FFFF. The carry is left alone.
      const uint16_t w = uint16_t(read_dp_word(s, d) + (op == 0x3A ? 1 : -1));
      write_dp_word(s, d, w);
      nz16(s, w);
      break;
    }
    case 0x5A: {  // CMPW YA, dp
      const uint16_t m = read_dp_word(s, fetch(s));
      const uint16_t v = ya(s);
      // Just C, N and Z change here; the half carry and overflow flags keep their values, unlike
      // in ADDW and SUBW.
      s->c = v >= m;
      nz16(s, uint16_t(v - m));
      break;
    }
    case 0x7A:
    case 0x9A: {  // ADDW / SUBW YA, dp
      uint16_t m = read_dp_word(s, fetch(s));
      const uint32_t v = ya(s);
      uint32_t carry = 0;
      if (op == 0x9A) {
        // Adding the complement plus one subtracts, and the incoming carry flag takes no part in
        // either operation. $0005 - $0003 is $0005 + $FFFC + 1 = $10002: result $0002, with C set
        // for no borrow.
        m = uint16_t(m ^ 0xFFFF);
        carry = 1;
      }
      const uint32_t r = v + m + carry;
      s->c = r > 0xFFFF;
      // For words the half carry is the carry out of bit 11, the low nibble of the high byte.
      s->h = ((v & 0xFFF) + (m & 0xFFF) + carry) > 0xFFF;
      s->v = ((~(v ^ m) & (v ^ r)) & 0x8000) != 0;
      s->a = uint8_t(r);
      s->y = uint8_t(r >> 8);
      nz16(s, uint16_t(r));
      break;
    }

    // --- compares with X and Y
    case 0xC8: cmp(s, s->x, fetch(s)); break;
    case 0x3E: cmp(s, s->x, rd(s, adr_dp(s))); break;
    case 0x1E: cmp(s, s->x, rd(s, adr_abs(s))); break;
    case 0xAD: cmp(s, s->y, fetch(s)); break;
    case 0x7E: cmp(s, s->y, rd(s, adr_dp(s))); break;
    case 0x5E: cmp(s, s->y, rd(s, adr_abs(s))); break;

    // --- increments and decrements of X and Y
    case 0x1D: s->x--; nz(s, s->x); break;
    case 0x3D: s->x++; nz(s, s->x); break;
    case 0xDC: s->y--; nz(s, s->y); break;
    case 0xFC: s->y++; nz(s, s->y); break;

    // --- bit operations on a 13-bit address
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
      uint16_t adr;
      int bit;
      mem_bit(s, &adr, &bit);
      const uint8_t b = (rd(s, adr) >> bit) & 1;
      // C and b are both 0 or 1, so b ^ 1 is the inverted bit and the results stay 0 or 1.
      switch (op) {
        case 0x0A: s->c |= b; break;
        case 0x2A: s->c |= b ^ 1; break;
        case 0x4A: s->c &= b; break;
        case 0x6A: s->c &= b ^ 1; break;
        case 0x8A: s->c ^= b; break;
        default: s->c = b; break;
      }
      break;
    }
    case 0xCA: {  // MOV1 mem.bit, C
      uint16_t adr;
      int bit;
      mem_bit(s, &adr, &bit);
      const uint8_t m = rd(s, adr);
      // The whole byte is written back, so for an I/O address the other seven bits are written
      // too, with the values just read.
      wr(s, adr, uint8_t((m & ~(1 << bit)) | (s->c << bit)));
      break;
    }
    case 0xEA: {  // NOT1 mem.bit
      uint16_t adr;
      int bit;
      mem_bit(s, &adr, &bit);
      const uint8_t m = rd(s, adr);
      wr(s, adr, uint8_t(m ^ (1 << bit)));
      break;
    }
    case 0x0E:
    case 0x4E: {  // TSET1 / TCLR1 !abs
      const uint16_t adr = adr_abs(s);
      const uint8_t m = rd(s, adr);
      // The flags come from comparing A with the byte as it was before the change, not from the
      // byte stored; the carry is not touched.
      nz(s, uint8_t(s->a - m));
      wr(s, adr, op == 0x0E ? uint8_t(m | s->a) : uint8_t(m & ~s->a));
      break;
    }

    // --- stack
    case 0x0D: push(s, spc_getPsw(s)); break;
    case 0x2D: push(s, s->a); break;
    case 0x4D: push(s, s->x); break;
    case 0x6D: push(s, s->y); break;
    case 0x8E: spc_setPsw(s, pop(s)); break;
    case 0xAE: s->a = pop(s); break;
    case 0xCE: s->x = pop(s); break;
    case 0xEE: s->y = pop(s); break;

    // --- jumps, calls and returns
    case 0x2F: branch(s, true); s->cyclesUsed -= 2; break;  // BRA: cost in the table
    case 0x5F: s->pc = fetch16(s); break;
    case 0x1F: s->pc = read_word(s, adr_absx(s)); break;
    // The target is fetched before the call so that the pushed pc lies past both operand bytes.
    case 0x3F: { const uint16_t t = fetch16(s); call(s, t); break; }
    case 0x4F: { const uint8_t u = fetch(s); call(s, uint16_t(0xFF00 | u)); break; }
    case 0x0F:  // BRK
      push(s, uint8_t(s->pc >> 8));
      push(s, uint8_t(s->pc));
      push(s, spc_getPsw(s));
      s->b = 1;
      s->i = 0;
      // This is the same vector that TCALL 0 uses.
      s->pc = read_word(s, 0xFFDE);
      break;
    case 0x6F: {  // RET
      const uint16_t l = pop(s);
      s->pc = uint16_t(l | (pop(s) << 8));
      break;
    }
    case 0x7F: {  // RETI
      spc_setPsw(s, pop(s));
      const uint16_t l = pop(s);
      s->pc = uint16_t(l | (pop(s) << 8));
      break;
    }

    // --- compare-and-branch, decrement-and-branch
    case 0x2E: {  // CBNE dp, rel
      const uint8_t m = rd(s, adr_dp(s));
      // The comparison does not go through cmp, because this instruction leaves the flags
      // unchanged.
      branch(s, s->a != m);
      break;
    }
    case 0xDE: {  // CBNE dp+X, rel
      const uint8_t m = rd(s, adr_dpx(s));
      branch(s, s->a != m);
      break;
    }
    case 0x6E: {  // DBNZ dp, rel
      const uint16_t adr = adr_dp(s);
      // The count wraps, so a starting value of 0 becomes $FF and the branch is taken: such a loop
      // runs 256 times. No flags change; the Y form below works the same way.
      const uint8_t m = uint8_t(rd(s, adr) - 1);
      wr(s, adr, m);
      branch(s, m != 0);
      break;
    }
    case 0xFE: s->y--; branch(s, s->y != 0); break;  // DBNZ Y, rel

    // --- multiply, divide, decimal adjust, nibble swap
    case 0xCF: {
      const uint16_t r = uint16_t(s->y * s->a);
      s->a = uint8_t(r);
      s->y = uint8_t(r >> 8);
      // The flags follow the high byte alone: a product of $0010 leaves Y = 0 and sets Z although
      // the product is not zero.
      nz(s, s->y);
      break;
    }
    case 0x9E: div_ya_x(s); break;
    case 0xDF:  // DAA
      // The high digit is judged on A before the low digit is corrected; adding $60 leaves the low
      // nibble as it was for the second test. $45 + $38 = $7D becomes $83, and $9A becomes $00
      // with C set.
      if (s->a > 0x99 || s->c) {
        s->a = uint8_t(s->a + 0x60);
        s->c = 1;
      }
      if ((s->a & 15) > 9 || s->h) s->a = uint8_t(s->a + 6);
      nz(s, s->a);
      break;
    case 0xBE:  // DAS
      // Clear C or H means that the subtraction borrowed, the reverse of the test in DAA. $42 -
      // $15 leaves $2D with H clear, which becomes $27.
      if (s->a > 0x99 || !s->c) {
        s->a = uint8_t(s->a - 0x60);
        s->c = 0;
      }
      if ((s->a & 15) > 9 || !s->h) s->a = uint8_t(s->a - 6);
      nz(s, s->a);
      break;
    case 0x9F:
      s->a = uint8_t((s->a >> 4) | (s->a << 4));
      nz(s, s->a);
      break;
    case 0xED: s->c ^= 1; break;  // NOTC

    case 0xEF:  // SLEEP
    case 0xFF:  // STOP
      // Nothing in the instruction loop clears this again; spc_reset does, and a loaded snapshot
      // replaces it.
      s->stopped = 1;
      break;

    default:
      // Every opcode is handled above; nothing reaches here.
      break;
  }
}

}  // namespace

uint8_t spc_opcodeCycles(uint8_t opcode) { return cyclesPerOpcode[opcode]; }

// Packs the flags as N V P B H I Z C from bit 7 down, so N and C alone give $81. Each must be 0 or
// 1, or it would spill into its neighbours' bits.
uint8_t spc_getPsw(const Spc *s) {
  return uint8_t((s->n << 7) | (s->v << 6) | (s->p << 5) | (s->b << 4) | (s->h << 3) | (s->i << 2) |
                 (s->z << 1) | s->c);
}

void spc_setPsw(Spc *s, uint8_t psw) {
  s->n = (psw >> 7) & 1;
  s->v = (psw >> 6) & 1;
  s->p = (psw >> 5) & 1;
  s->b = (psw >> 4) & 1;
  s->h = (psw >> 3) & 1;
  s->i = (psw >> 2) & 1;
  s->z = (psw >> 1) & 1;
  s->c = psw & 1;
}

// Returns a zeroed record, never null, since a failed allocation ends the process. The Apu is only
// pointed to and stays the caller's; spc_free does not release it.
Spc *spc_init(Apu *apu) {
  Spc *s = static_cast<Spc *>(calloc(1, sizeof(Spc)));
  if (!s) abort();
  s->apu = apu;
  return s;
}

void spc_free(Spc *spc) { free(spc); }

void spc_reset(Spc *s) {
  s->a = s->x = s->y = s->sp = 0;
  // The start address is read through the APU's bus, so the Apu must be able to answer reads at
  // $FFFE and $FFFF before this is called.
  s->pc = uint16_t(apu_cpuRead(s->apu, 0xFFFE) | (apu_cpuRead(s->apu, 0xFFFF) << 8));
  s->c = s->z = s->v = s->n = s->i = s->h = s->p = s->b = 0;
  s->stopped = 0;
  s->cyclesUsed = 0;
}

// The order of the fields is the snapshot format, so moving one would make existing snapshots load
// wrongly. The Apu pointer and cyclesUsed are left out and keep their present values on a load.
void spc_saveload(Spc *s, SaveLoadStream *ss) {
  saveload_u8(ss, &s->a);
  saveload_u8(ss, &s->x);
  saveload_u8(ss, &s->y);
  saveload_u8(ss, &s->sp);
  saveload_u16(ss, &s->pc);
  uint8_t *flags[] = {&s->c, &s->z, &s->v, &s->n, &s->i, &s->h, &s->p, &s->b, &s->stopped};
  for (uint8_t *f : flags) {
    saveload_u8(ss, f);
    // A loaded flag is forced to 0 or 1 because the core shifts and combines flags as single bits;
    // P = 2, for instance, would put the direct page at $0200.
    if (!saveload_is_saving(ss)) *f = *f ? 1 : 0;
  }
}

namespace {

// One instruction whose opcode has been fetched: a jump to its handler.
SPC_INLINE void dispatch(Spc *s, uint8_t op) {
  switch (op) {
// Each case names its own instance of do_opcode, since a template argument has to be a constant
// and cannot be the run-time opcode.
#define SPC_OP(n) \
  case n:         \
    do_opcode<n>(s); \
    break;
#define SPC_ROW(h)                                                                                      \
  SPC_OP(h + 0x0) SPC_OP(h + 0x1) SPC_OP(h + 0x2) SPC_OP(h + 0x3) SPC_OP(h + 0x4) SPC_OP(h + 0x5)     \
  SPC_OP(h + 0x6) SPC_OP(h + 0x7) SPC_OP(h + 0x8) SPC_OP(h + 0x9) SPC_OP(h + 0xA) SPC_OP(h + 0xB)     \
  SPC_OP(h + 0xC) SPC_OP(h + 0xD) SPC_OP(h + 0xE) SPC_OP(h + 0xF)
    SPC_ROW(0x00) SPC_ROW(0x10) SPC_ROW(0x20) SPC_ROW(0x30) SPC_ROW(0x40) SPC_ROW(0x50) SPC_ROW(0x60)
    SPC_ROW(0x70) SPC_ROW(0x80) SPC_ROW(0x90) SPC_ROW(0xA0) SPC_ROW(0xB0) SPC_ROW(0xC0) SPC_ROW(0xD0)
    SPC_ROW(0xE0) SPC_ROW(0xF0)
#undef SPC_ROW
#undef SPC_OP
  }
}

}  // namespace

// Puts the state back to unread, so the next instruction executed looks at the environment again
// and allocates a new ring if tracing is wanted.
void spc_traceReset(void) {
  free(s_trace_ring);
  s_trace_ring = nullptr;
  s_trace_state = -1;
  s_trace_head = s_trace_count = 0;
}

uint8_t spc_runOpcode(Spc *s) {
  s->cyclesUsed = 0;
  // A halted core reports one cycle, so a caller that adds up the results still moves forward in
  // time.
  if (s->stopped) return 1;
  // With a limit of 0 the loop ends after one instruction, because each costs at least 2 cycles.
  return uint8_t(spc_runStretch(s, 0));
}

// Runs the instructions that start no later than `last` cycles from now and returns their total
// cost, which may exceed `last`. With last = 5 and 3-cycle instructions, those at 0 and 3 run and
// the result is 6. The first instruction runs without a look at `stopped`, so the caller must
// check that beforehand, as spc_runOpcode does.
uint32_t spc_runStretch(Spc *s, uint32_t last) {
  Apu *apu = s->apu;
  const uint64_t start = apu->apuCycles;
  uint32_t used = 0;
  do {
    // Shows the APU the time at which this instruction starts, so bus accesses made by the handler
    // see it rather than the start of the stretch.
    apu->apuCycles = start + used;
    const uint16_t pc = s->pc;
    const uint8_t op = fetch(s);
    // Tracing costs one predictable branch when off (the state is -1 only
    // until the environment has been read).
    const bool tracing = s_trace_state != 0 && trace_on();
    if (tracing) {
      s_trace_ring[s_trace_head] = TraceEntry{pc, op};
      s_trace_head = (s_trace_head + 1) & (kTraceSize - 1);
      if (s_trace_count <= kTraceSize - 1) s_trace_count++;
    }
    // This must be set before the dispatch, because a taken branch adds its 2 cycles to it.
    s->cyclesUsed = cyclesPerOpcode[op];
    dispatch(s, op);
    if (tracing && s->stopped) trace_halt_dump(pc, op);
    used += s->cyclesUsed;
  } while (used <= last && !s->stopped);
  // The clock is put back, so advancing it by the returned count is left to the caller.
  apu->apuCycles = start;
  return used;
}

// Recognises MOV A, X or Y from $FD-$FF followed by a BEQ back to it, a loop that waits for a
// timer counter to become non-zero. Returns the timer's index (0 for $FD, 2 for $FF) and the cost
// of one pass, 3 + 2 + 2 = 7 cycles, or -1 for anything else. It does not look at the counter, so
// how many passes would read 0 is for the caller to work out.
int spc_pollLoopTimer(const Spc *s, uint32_t *cycles) {
  // An unread trace state also refuses the shortcut, so at least one instruction must have run
  // normally first. The address limits keep the four bytes clear of the I/O page and the boot ROM
  // area.
  const uint16_t pc = s->pc;
  // The loop's four bytes in plain RAM, direct page 0, no trace to record.
  if (s_trace_state != 0 || s->p || pc < 0x0100 || pc > 0xFFBB) return -1;
  const uint8_t *code = &s->apu->ram[pc];
  const uint8_t op = code[0];
  if ((op != 0xE4 && op != 0xF8 && op != 0xEB) || code[1] < 0xFD || code[2] != 0xF0 || code[3] != 0xFC) return -1;
  *cycles = uint32_t(cyclesPerOpcode[op]) + cyclesPerOpcode[0xF0] + 2;  // the BEQ is taken
  return code[1] - 0xFD;
}

// Leaves the state as after a pass that read 0 and branched back: the loaded register is 0, Z is
// set, N is clear and pc is still at the loop's start. It must be called with pc on a loop that
// spc_pollLoopTimer accepted, since the opcode there selects the register.
void spc_pollLoopPassed(Spc *s) {
  switch (s->apu->ram[s->pc]) {
    case 0xE4: s->a = 0; break;
    case 0xF8: s->x = 0; break;
    default: s->y = 0; break;
  }
  nz(s, 0);
  s->cyclesUsed = uint8_t(cyclesPerOpcode[0xF0] + 2);
}

// Recognises a loop waiting on one of the ports $F4-$F7 and returns the port's index, 0 to 3. The
// answer is -1 as well when the port's present value would let the loop end. A result therefore
// holds only until that port's value changes.
int spc_pollLoopPort(const Spc *s, uint32_t *cycles) {
  const uint16_t pc = s->pc;
  // Direct page 0, the loop's bytes outside the I/O page (read as the core
  // would fetch them, without the bus), no trace to record.
  if (s_trace_state != 0 || s->p || pc < 0x0100 || pc > 0xFFFA) return -1;
  const Apu *apu = s->apu;
  const uint8_t op = apu_memory_byte(apu, pc);
  if (op != 0x78 && op != 0xE4 && op != 0xF8 && op != 0xEB) return -1;  // the common case, decided at once
  uint8_t b[5];
  // The upper limit on pc keeps all five bytes below $FFFF, so the addresses do not wrap.
  for (int k = 0; k < 5; k++) b[k] = apu_memory_byte(apu, uint16_t(pc + k));
  if (b[0] == 0x78 && b[2] >= 0xF4 && b[2] <= 0xF7 && b[3] == 0xD0 && b[4] == 0xFB) {
    // CMP dp,#imm; BNE: stays while the port differs from imm.
    if (apu->cpuToSpc[b[2] - 0xF4] == b[1]) return -1;
    *cycles = uint32_t(cyclesPerOpcode[0x78]) + cyclesPerOpcode[0xD0] + 2;
    return b[2] - 0xF4;
  }
  if ((b[0] == 0xE4 || b[0] == 0xF8 || b[0] == 0xEB) && b[1] >= 0xF4 && b[1] <= 0xF7 &&
      (b[2] == 0xD0 || b[2] == 0xF0) && b[3] == 0xFC) {
    // MOV r,dp; BNE (stays while the port reads non-zero) or BEQ (while 0).
    if ((apu->cpuToSpc[b[1] - 0xF4] != 0) != (b[2] == 0xD0)) return -1;
    *cycles = uint32_t(cyclesPerOpcode[b[0]]) + cyclesPerOpcode[b[2]] + 2;
    return b[1] - 0xF4;
  }
  return -1;
}

// Applies the register and flag effects of a pass that stayed in the loop, leaving pc at its
// start. It needs pc on a loop accepted by spc_pollLoopPort and the port value unchanged since
// then, as it reads both again.
void spc_pollLoopPortPassed(Spc *s) {
  const Apu *apu = s->apu;
  const uint16_t pc = s->pc;
  const uint8_t op = apu_memory_byte(apu, pc);
  if (op == 0x78) {
    // The compare form changes flags only, including the carry: port $AA against immediate $CC
    // gives $DE, so N = 1, Z = 0 and C = 0.
    cmp(s, apu->cpuToSpc[apu_memory_byte(apu, uint16_t(pc + 2)) - 0xF4], apu_memory_byte(apu, uint16_t(pc + 1)));
  } else {
    const uint8_t v = apu->cpuToSpc[apu_memory_byte(apu, uint16_t(pc + 1)) - 0xF4];
    switch (op) {
      case 0xE4: s->a = v; break;
      case 0xF8: s->x = v; break;
      default: s->y = v; break;
    }
    nz(s, v);
  }
  s->cyclesUsed = uint8_t(cyclesPerOpcode[0xD0] + 2);  // the taken branch (BNE and BEQ alike)
}

// Adds with carry from memory to memory, with the flags of the ADC instruction. The addresses are
// full 16-bit ones, not direct-page offsets. The source is read before the destination, as in the
// dp, dp opcode, and neither pc nor cyclesUsed moves.
void spc_adcm(Spc *s, uint16_t dst, uint16_t src) {
  const uint8_t m = rd(s, src);
  const uint8_t d = rd(s, dst);
  wr(s, dst, adc(s, d, m));
}

// The subtracting counterpart: destination minus source, where C must be 1 on entry for a
// subtraction without borrow.
void spc_sbcm(Spc *s, uint16_t dst, uint16_t src) {
  const uint8_t m = rd(s, src);
  const uint8_t d = rd(s, dst);
  wr(s, dst, sbc(s, d, m));
}
