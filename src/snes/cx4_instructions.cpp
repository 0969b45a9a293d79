// The HG51B instruction set of the CX4: a 16-bit opcode decoded by its top
// six bits, with an 8-bit immediate or a 7-bit register selector below. All
// arithmetic is 24-bit; jumps stay inside the cached page unless far.
#include <cstdio>
#include <utility>

#include "snes/cx4.h"

namespace {

// Executes one cached opcode per cx4_execute call: fetch, advance PC, charge a cycle, then
// dispatch on the top six bits. Operands come from an immediate or through read_register, where
// two selectors start a bus access instead of yielding a value. Such an access finishes later, as
// cycles are charged, and leaves its byte in MDR. Control flow only changes PB and PC; apart from
// running off the end of a page, the page itself is looked up before the next instruction.
constexpr uint32_t kMask24 = 0xFFFFFF;

constexpr uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00,
                                     0x800000, 0x7FFFFF, 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F,
                                     0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

// Moves bit 23 into the sign bit and shifts back, so 0xFFFFFF becomes -1.
inline int32_t sext24(uint32_t v) { return (int32_t)(v << 8) >> 8; }

// Latches the address from MAR now, so MAR may change while the access is pending. A second start
// replaces an access that has not finished.
void start_bus(Cx4 *c, bool write, uint32_t waits) {
  c->bus_enable = 1;
  c->bus_reading = write ? 0 : 1;
  c->bus_writing = write ? 1 : 0;
  c->bus_pending = (uint8_t)(waits + 1);
  c->bus_address = c->mar & kMask24;
}

uint32_t read_register(Cx4 *c, uint32_t r) {
  switch (r) {
    case 0x01: return (uint32_t)(c->mul >> 24) & kMask24;
    case 0x02: return (uint32_t)c->mul & kMask24;
    case 0x03: return c->mdr;
    case 0x08: return c->rom;
    case 0x0C: return c->ram;
    case 0x13: return c->mar;
    case 0x1C: return c->dpr;
    case 0x20: return c->pc;
    case 0x28: return c->p;
    // The 0 is a placeholder: the byte arrives in MDR once the wait has passed. The selector picks
    // which wait setting applies, while MAR alone decides what is addressed.
    case 0x2E: start_bus(c, false, c->rom_waits); return 0;
    case 0x2F: start_bus(c, false, c->ram_waits); return 0;
    default: break;
  }
  if (r >= 0x50 && r <= 0x5F) return kConstants[r & 15];
  // Selectors 0x60-0x6F and 0x70-0x7F reach the same sixteen registers.
  if (r >= 0x60) return c->r[r & 15];
  return 0;
}

void write_register(Cx4 *c, uint32_t r, uint32_t v) {
  v &= kMask24;
  switch (r) {
    case 0x01: c->mul = (c->mul & 0xFFFFFFull) | ((uint64_t)v << 24); return;
    case 0x02: c->mul = (c->mul & 0xFFFFFF000000ull) | v; return;
    case 0x03: c->mdr = v; return;
    case 0x08: c->rom = v; return;
    case 0x0C: c->ram = v; return;
    case 0x13: c->mar = v; return;
    case 0x1C: c->dpr = v; return;
    // Acts as a jump inside the current page, without the two extra cycles that jump charges.
    case 0x20: c->pc = (uint8_t)v; return;
    case 0x28: c->p = (uint16_t)(v & 0x7FFF); return;
    case 0x2E: start_bus(c, true, c->rom_waits); return;
    case 0x2F: start_bus(c, true, c->ram_waits); return;
    default: break;
  }
  if (r >= 0x60 && r <= 0x7F) c->r[r & 15] = v;
}

// Data-RAM offsets above 0xBFF fold onto 0x800-0xBFF.
inline uint32_t ram_offset(uint32_t a) {
  a &= 0xFFF;
  return a >= 0xC00 ? a - 0x400 : a;
}

inline void set_nz(Cx4 *c, uint32_t v) {
  c->n = (v >> 23) & 1;
  c->z = (v & kMask24) == 0;
}

// x - y on 24-bit operands, flags set; returns the 24-bit result.
uint32_t subtract(Cx4 *c, uint32_t x, uint32_t y) {
  const int32_t z = (int32_t)x - (int32_t)y;
  c->n = ((uint32_t)z >> 23) & 1;
  c->z = ((uint32_t)z & kMask24) == 0;
  // Carry means no borrow: 5 - 3 sets it, while 3 - 5 clears it and returns 0xFFFFFE. This relies
  // on both operands being masked to 24 bits.
  c->c = z >= 0;
  c->v = ((~(x ^ y) & (x ^ (uint32_t)z)) >> 23) & 1;
  return (uint32_t)z & kMask24;
}

uint32_t add(Cx4 *c, uint32_t x, uint32_t y) {
  const uint32_t z = x + y;
  c->n = (z >> 23) & 1;
  c->z = (z & kMask24) == 0;
  c->c = z > kMask24;
  // Overflow is set when both operands share a sign that the result lacks: 0x7FFFFF + 1 = 0x800000
  // sets N and V but not C.
  c->v = ((~(x ^ y) & (x ^ z)) >> 23) & 1;
  return z & kMask24;
}

// Advances PC by one with the page logic of a fetch.
void advance_pc(Cx4 *c) {
  c->pc = (uint8_t)(c->pc + 1);
  if (c->pc != 0) return;
  // Running off the end of page 1 halts the core. Off the end of page 0, execution goes on at the
  // page number in P, so a program has to load P before its last word there.
  if (c->cache_page == 1) {
    cx4_halt(c);
    return;
  }
  c->cache_page = 1;
  if (c->page_lock[1]) {
    cx4_halt(c);
    return;
  }
  c->pb = c->p;
  if (!cx4_cache(c)) cx4_halt(c);
}

// Bit 9 makes the jump far by taking PB from P. Nothing is fetched here; the next slice finds or
// fills the page.
void jump(Cx4 *c, uint32_t op) {
  if (op & 0x200) c->pb = c->p;
  c->pc = (uint8_t)op;
  cx4_charge(c, 2);
}

// PC has already moved past the call, so the saved address is that of the next instruction. The
// stack holds eight entries, and a ninth nested call silently drops the oldest.
void call(Cx4 *c, uint32_t op) {
  for (int k = 7; k > 0; k--) c->stack[k] = c->stack[k - 1];
  c->stack[0] = ((uint32_t)c->pb << 8) | c->pc;
  jump(c, op);
}

void ret(Cx4 *c) {
  const uint32_t e = c->stack[0];
  for (int k = 0; k < 7; k++) c->stack[k] = c->stack[k + 1];
  // Zeros move in from the bottom, so returning with nothing left on the stack goes to PB 0, PC 0.
  c->stack[7] = 0;
  c->pc = (uint8_t)e;
  c->pb = (uint16_t)((e >> 8) & 0x7FFF);
  cx4_charge(c, 2);
}

// The conditional jumps and calls come in groups of four opcodes testing Z,
// C, N and V in turn; the group's low two bits name the flag.
uint8_t branch_flag(const Cx4 *c, uint32_t hi) {
  switch ((hi >> 2) & 3) {
    case 3: return c->z;
    case 0: return c->c;
    case 1: return c->n;
    default: return c->v;
  }
}

void read_data_rom(Cx4 *c, uint32_t index) {
  index &= 0x3FF;
  // Only warns, once per record; the read still goes ahead with what the table holds.
  if (!c->data_rom_ready && !c->rdrom_warned) {
    c->rdrom_warned = 1;
    fprintf(stderr,
            "[cx4] RDROM executed before the HG51B S169 data ROM was initialized —\n"
            "[cx4] every result derived from it will be wrong (reading zeros).\n"
            "[cx4] Call cx4_load_firmware() during cartridge initialization.\n");
  }
  c->rdrom_reads++;
  // One bit per table entry: index 0x123 sets bit 3 of word 9 and counts in quarter 1.
  c->rdrom_map[index >> 5] |= 1u << (index & 31);
  c->rdrom_quarters[index >> 8]++;
  if (!c->rdrom_any || index < c->rdrom_lowest) c->rdrom_lowest = index;
  if (!c->rdrom_any || index > c->rdrom_highest) c->rdrom_highest = index;
  c->rdrom_any = 1;
  c->rom = c->data_rom[index] & kMask24;
}

// Callers pass a count of 0 to 31. Exactly 24 shifts every bit out, while 25 to 31 leave the value
// unchanged; shift_left follows the same rule.
uint32_t shift_right(uint32_t a, uint32_t k) { return k > 24 ? a : (k == 24 ? 0 : a >> k); }
uint32_t shift_arith(uint32_t a, uint32_t k) {
  if (k > 24) return a;
  // A full shift leaves 24 copies of the sign bit.
  if (k == 24) return (a & 0x800000) ? kMask24 : 0;
  return (uint32_t)(sext24(a) >> k) & kMask24;
}
uint32_t rotate_right(uint32_t a, uint32_t k) {
  if (k == 0 || k >= 24) return a;
  return ((a >> k) | (a << (24 - k))) & kMask24;
}
uint32_t shift_left(uint32_t a, uint32_t k) { return k > 24 ? a : (a << k) & kMask24; }

}  // namespace

// Expects the current page to hold PB, which the slice loop checks before each call.
void cx4_execute(Cx4 *c) {
  // Has to be read before advance_pc, which may switch or refill the page. If advancing halts the
  // core, this opcode still runs.
  const uint32_t op = c->cache[c->cache_page][c->pc];
  advance_pc(c);
  cx4_charge(c, 1);
  c->instructions++;

  const uint32_t hi = op >> 8;
  const uint32_t imm = op & 0xFF;
  const uint32_t r = op & 0x7F;
  static constexpr uint32_t kShift[4] = {0, 1, 8, 16};
  // Arithmetic and logic opcodes shift A left by 0, 1, 8 or 16 first, as picked by the low two
  // bits of the high byte. A high byte of 0x85 adds an immediate to A << 1.
  const uint32_t s = kShift[hi & 3];
  const bool immediate = hi & 4;  // second opcode range of each reg / imm pair
  // Evaluated only by the opcodes that use it, because reading selector 0x2E or 0x2F starts a bus
  // access.
  auto operand = [&]() { return immediate ? imm : read_register(c, r) & kMask24; };
  auto shifted_a = [&]() { return (c->a << s) & kMask24; };

  switch (hi >> 2) {
    case 0x02: jump(c, op); return;                                       // JMP
    case 0x03: case 0x04: case 0x05: case 0x06:                            // JMP if Z, C, N, V
      if (branch_flag(c, hi)) jump(c, op);
      return;
    case 0x07:                                                             // WAIT
      // Charging exactly the pending cycles completes the access, so MDR is valid for the next
      // instruction after a read.
      if (c->bus_enable) cx4_charge(c, c->bus_pending);
      return;
    case 0x09: {                                                           // SKIP
      const uint8_t flags[4] = {c->v, c->c, c->z, c->n};
      // Bit 0 of the opcode is the flag value that skips. Skipping uses advance_pc, so it can
      // cross into the next page or halt like a normal fetch.
      if (flags[hi & 3] == (op & 1)) {
        advance_pc(c);
        cx4_charge(c, 1);
      }
      return;
    }
    case 0x0A: call(c, op); return;                                        // JSR
    case 0x0B: case 0x0C: case 0x0D: case 0x0E:                            // JSR if Z, C, N, V
      if (branch_flag(c, hi)) call(c, op);
      return;
    case 0x0F: ret(c); return;                                             // RTS
    case 0x10: c->mar = (c->mar + 1) & kMask24; return;                   // INC MAR
    case 0x12: case 0x13: subtract(c, operand(), shifted_a()); return;    // CMPR
    case 0x14: case 0x15: subtract(c, shifted_a(), operand()); return;    // CMP
    case 0x16:
      // Sign-extends the low byte, so 0x80 becomes 0xFFFF80; the next case does the same for 16
      // bits.
      if (hi == 0x59) c->a = (uint32_t)(int32_t)(int8_t)c->a & kMask24;
      else if (hi == 0x5A) c->a = (uint32_t)(int32_t)(int16_t)c->a & kMask24;
      else return;
      set_nz(c, c->a);
      return;
    case 0x18:                                                             // LD reg
      switch (hi & 3) {
        case 0: c->a = read_register(c, r) & kMask24; break;
        case 1: c->mdr = read_register(c, r) & kMask24; break;
        case 2: c->mar = read_register(c, r) & kMask24; break;
        // P loads straight from a general register, so the special selectors are not reachable
        // here.
        default: c->p = (uint16_t)(c->r[op & 15] & 0x7FFF); break;
      }
      return;
    case 0x19:                                                             // LD imm
      switch (hi & 3) {
        case 0: c->a = imm; break;
        case 1: c->mdr = imm; break;
        case 2: c->mar = imm; break;
        default: c->p = (uint16_t)imm; break;
      }
      return;
    case 0x1A: case 0x1B: {                                                // RDRAM
      const uint32_t byte = hi & 3;
      if (byte == 3) return;
      // The address is either A or the immediate plus DPR. One byte of the RAM buffer is replaced
      // and the other two stay: byte 1 lands in bits 8-15.
      const uint32_t at = (hi & 4) ? (imm + c->dpr) : c->a;
      const uint32_t shift = 8 * byte;
      c->ram = (c->ram & ~(0xFFu << shift)) | ((uint32_t)c->data_ram[ram_offset(at)] << shift);
      return;
    }
    case 0x1C: read_data_rom(c, c->a); return;                             // RDROM
    case 0x1D: read_data_rom(c, op & 0x3FF); return;                       // RDROM imm
    case 0x1F:
      // P is 15 bits wide and is loaded in two parts, the low byte here and the upper seven bits
      // below.
      if (hi == 0x7C) c->p = (uint16_t)((c->p & 0x7F00) | imm);
      else if (hi == 0x7D) c->p = (uint16_t)((c->p & 0x00FF) | ((imm & 0x7F) << 8));
      return;
    case 0x20: case 0x21: c->a = add(c, shifted_a(), operand()); return;              // ADD
    case 0x22: case 0x23: c->a = subtract(c, operand(), shifted_a()); return;         // SUBR
    case 0x24: case 0x25: c->a = subtract(c, shifted_a(), operand()); return;         // SUB
    case 0x26: case 0x27: {                                                            // MUL
      // An immediate is unsigned, whereas a register operand is signed. A = 0xFFFFFF times 2 gives
      // -2, kept as 48 bits: 0xFFFFFFFFFFFE. The flags are not touched.
      const int64_t y = immediate ? (int64_t)imm : (int64_t)sext24(operand());
      c->mul = (uint64_t)((int64_t)sext24(c->a) * y) & 0xFFFFFFFFFFFFull;
      return;
    }
    case 0x28: case 0x29: c->a = ~(shifted_a() ^ operand()) & kMask24; set_nz(c, c->a); return;  // XNOR
    case 0x2A: case 0x2B: c->a = (shifted_a() ^ operand()) & kMask24; set_nz(c, c->a); return;   // XOR
    case 0x2C: case 0x2D: c->a = shifted_a() & operand(); set_nz(c, c->a); return;               // AND
    case 0x2E: case 0x2F: c->a = (shifted_a() | operand()) & kMask24; set_nz(c, c->a); return;   // OR
    case 0x30: case 0x31: c->a = shift_right(c->a, operand() & 31); set_nz(c, c->a); return;     // SHR
    case 0x32: case 0x33: c->a = shift_arith(c->a, operand() & 31); set_nz(c, c->a); return;     // ASR
    case 0x34: case 0x35: c->a = rotate_right(c->a, operand() & 31); set_nz(c, c->a); return;    // ROR
    case 0x36: case 0x37: c->a = shift_left(c->a, operand() & 31); set_nz(c, c->a); return;      // SHL
    case 0x38:                                                                                    // ST
      // Storing to selector 0x2E or 0x2F starts a bus write, and the byte sent comes from MDR, not
      // from the register being stored.
      if (hi == 0xE0) write_register(c, r, c->a);
      else if (hi == 0xE1) write_register(c, r, c->mdr);
      return;
    case 0x3A: case 0x3B: {                                                                       // WRRAM
      const uint32_t byte = hi & 3;
      if (byte == 3) return;
      const uint32_t at = (hi & 4) ? (imm + c->dpr) : c->a;
      c->data_ram[ram_offset(at)] = (uint8_t)(c->ram >> (8 * byte));
      return;
    }
    case 0x3C: std::swap(c->a, c->r[op & 15]); return;                                          // SWAP
    // Leaves the flags, MDR, MAR, the product and the general registers as they are.
    case 0x3E: c->a = 0; c->p = 0; c->ram = 0; c->dpr = 0; return;                              // CLEAR
    case 0x3F: cx4_halt(c); return;                                                              // HALT
    default: return;  // no operation
  }
}
