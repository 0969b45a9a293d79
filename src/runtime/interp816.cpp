// 65C816 interpreter: instruction set, addressing modes, decimal arithmetic,
// cycle model, interrupt entry, the serialised form, and the run interface
// (stepping order, process-wide counters and diagnostics). Everything lives
// in one file so that the opcode switch is inlined into the step function.
#include "runtime/interp816.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "runtime/saveload_stream.h"

namespace core {

// The step function is one straight block: every helper below is forced inline
// so that operand fetch, addressing and the operation compile into the opcode
// switch without calls.
#define VK_INLINE inline __attribute__((always_inline))

using I = Interp816;

// Operand addresses: the low byte's and the high byte's 24-bit address.
struct Adr {
  uint32_t lo, hi;
};

// ---- bus ---------------------------------------------------------------

VK_INLINE uint8_t rd(I *c, uint32_t a) { return c->read(c->mem, a); }
VK_INLINE void wr(I *c, uint32_t a, uint8_t v) { c->write(c->mem, a, v); }

VK_INLINE uint16_t rdw(I *c, uint32_t lo, uint32_t hi) {
  if (c->readWord) {
    uint16_t v;
    if (c->readWord(c->mem, lo, hi, &v)) return v;
  }
  uint8_t l = rd(c, lo);
  return uint16_t(l | (rd(c, hi) << 8));
}
VK_INLINE uint16_t rdw(I *c, Adr a) { return rdw(c, a.lo, a.hi); }

// Store: low byte first.
VK_INLINE void wrw(I *c, Adr a, uint16_t v) {
  if (c->writeWord && c->writeWord(c->mem, a.lo, a.hi, v, false)) return;
  wr(c, a.lo, uint8_t(v));
  wr(c, a.hi, uint8_t(v >> 8));
}
// Read-modify-write write-back: high byte first.
VK_INLINE void wrwRev(I *c, Adr a, uint16_t v) {
  if (c->writeWord && c->writeWord(c->mem, a.lo, a.hi, v, true)) return;
  wr(c, a.hi, uint8_t(v >> 8));
  wr(c, a.lo, uint8_t(v));
}

VK_INLINE uint8_t fetch8(I *c) {
  uint8_t v = rd(c, (uint32_t(c->pb) << 16) | c->pc);
  c->pc++;
  return v;
}
VK_INLINE uint16_t fetch16(I *c) {
  uint8_t l = fetch8(c);
  return uint16_t(l | (fetch8(c) << 8));
}
VK_INLINE uint32_t fetch24(I *c) {
  uint16_t w = fetch16(c);
  return w | (uint32_t(fetch8(c)) << 16);
}

// ---- flags -------------------------------------------------------------

VK_INLINE uint8_t packFlags(const I *c) {
  return uint8_t((c->n << 7) | (c->v << 6) | (c->mf << 5) | (c->xf << 4) | (c->d << 3) | (c->i << 2) | (c->z << 1) |
                 c->c);
}

VK_INLINE void setFlags(I *c, uint8_t p) {
  c->n = (p >> 7) & 1;
  c->v = (p >> 6) & 1;
  c->mf = (p >> 5) & 1;
  c->xf = (p >> 4) & 1;
  c->d = (p >> 3) & 1;
  c->i = (p >> 2) & 1;
  c->z = (p >> 1) & 1;
  c->c = p & 1;
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = uint16_t(0x0100 | (c->sp & 0xFF));
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

// REP and SEP on the flag bytes c, z, v, n, i, d, xf, mf (adjacent, in that
// order): kFlagBytes[m] has byte k = 1 where mask bit m names flag k. With
// every flag byte 0 or 1 (the usual case) clearing or setting is one 64-bit
// operation; other byte values take the packed P byte path.
constexpr uint64_t flagBytes(uint8_t m) {
  const int bitOf[8] = {0, 1, 6, 7, 2, 3, 4, 5};
  uint64_t r = 0;
  for (int k = 0; k < 8; k++) r |= uint64_t((m >> bitOf[k]) & 1) << (8 * k);
  return r;
}
struct FlagBytesTable {
  uint64_t v[256];
  constexpr FlagBytesTable() : v() {
    for (int m = 0; m < 256; m++) v[m] = flagBytes(uint8_t(m));
  }
};
constexpr FlagBytesTable kFlagBytes{};
static_assert(offsetof(I, z) == offsetof(I, c) + 1 && offsetof(I, v) == offsetof(I, c) + 2 &&
                  offsetof(I, n) == offsetof(I, c) + 3 && offsetof(I, i) == offsetof(I, c) + 4 &&
                  offsetof(I, d) == offsetof(I, c) + 5 && offsetof(I, xf) == offsetof(I, c) + 6 &&
                  offsetof(I, mf) == offsetof(I, c) + 7,
              "flag bytes must be adjacent");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flag byte table assumes little endian");

template <bool Set>
VK_INLINE void repSep(I *c, uint8_t m) {
  uint64_t f;
  std::memcpy(&f, &c->c, sizeof f);
  if (__builtin_expect((f & ~0x0101010101010101ull) != 0, 0)) {
    setFlags(c, Set ? uint8_t(packFlags(c) | m) : uint8_t(packFlags(c) & ~m));
    return;
  }
  f = Set ? (f | kFlagBytes.v[m]) : (f & ~kFlagBytes.v[m]);
  std::memcpy(&c->c, &f, sizeof f);
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = uint16_t(0x0100 | (c->sp & 0xFF));
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

VK_INLINE void zn8(I *c, uint8_t v) {
  c->z = v == 0;
  c->n = v >> 7;
}
VK_INLINE void zn16(I *c, uint16_t v) {
  c->z = v == 0;
  c->n = v >> 15;
}

// ---- stack -------------------------------------------------------------
// Emulation mode keeps every byte step inside page 1 (S = $0100 + low byte
// +/- 1), even when TXS/TCS put S elsewhere: the access uses S as it stands.

VK_INLINE void push8(I *c, uint8_t v) {
  wr(c, c->sp, v);
  c->sp = c->e ? uint16_t(0x0100 | uint8_t(c->sp - 1)) : uint16_t(c->sp - 1);
}
VK_INLINE uint8_t pull8(I *c) {
  c->sp = c->e ? uint16_t(0x0100 | uint8_t(c->sp + 1)) : uint16_t(c->sp + 1);
  return rd(c, c->sp);
}
VK_INLINE void push16(I *c, uint16_t v) {
  push8(c, uint8_t(v >> 8));
  push8(c, uint8_t(v));
}
VK_INLINE uint16_t pull16(I *c) {
  uint8_t l = pull8(c);
  return uint16_t(l | (pull8(c) << 8));
}

// ---- addressing modes ----------------------------------------------------

VK_INLINE Adr longAdr(uint32_t lo) {
  lo &= 0xFFFFFF;
  return {lo, (lo + 1) & 0xFFFFFF};
}
VK_INLINE Adr bank0(uint32_t lo) {
  lo &= 0xFFFF;
  return {lo, (lo + 1) & 0xFFFF};
}
VK_INLINE void dpPenalty(I *c) {
  if (c->dp & 0xFF) c->cycles++;
}

// Immediate: one or two bytes at PB:PC.
VK_INLINE Adr adrImm(I *c, bool wide) {
  uint32_t k = uint32_t(c->pb) << 16;
  Adr a{k | c->pc, k | uint16_t(c->pc + 1)};
  c->pc = uint16_t(c->pc + (wide ? 2 : 1));
  return a;
}
VK_INLINE Adr adrAbl(I *c) {
  uint16_t a = fetch16(c);
  return longAdr((uint32_t(c->db) << 16) | a);
}
VK_INLINE Adr adrAbIdx(I *c, uint16_t idx, bool read) {
  uint16_t a = fetch16(c);
  uint32_t sum = uint32_t(a) + idx;
  if (read && (!c->xf || (sum >> 8) != uint32_t(a >> 8))) c->cycles++;
  return longAdr((uint32_t(c->db) << 16) + sum);
}
VK_INLINE Adr adrAbx(I *c, bool read) { return adrAbIdx(c, c->x, read); }
VK_INLINE Adr adrAby(I *c, bool read) { return adrAbIdx(c, c->y, read); }
VK_INLINE Adr adrAll(I *c) { return longAdr(fetch24(c)); }
VK_INLINE Adr adrAlx(I *c) { return longAdr(fetch24(c) + c->x); }
// A direct-page operand at D + offset. In emulation mode with D's low byte
// 0 both bytes stay inside the page (the offset wraps at 256), as the
// console's CPU does; otherwise the address wraps at 2^16 in bank 0.
VK_INLINE Adr dpAdr(I *c, uint32_t offset) {
  if (c->e && !(c->dp & 0xFF))
    return {uint32_t(c->dp) | (offset & 0xFF), uint32_t(c->dp) | ((offset + 1) & 0xFF)};
  return bank0(uint32_t(c->dp) + offset);
}
VK_INLINE Adr adrDp(I *c) {
  uint8_t d = fetch8(c);
  dpPenalty(c);
  return dpAdr(c, d);
}
// The long-pointer modes [d], [d],Y and PEI read across the page even in
// emulation mode.
VK_INLINE Adr adrDpNoWrap(I *c) {
  uint8_t d = fetch8(c);
  dpPenalty(c);
  return bank0(uint32_t(c->dp) + d);
}
VK_INLINE Adr adrDpx(I *c) {
  uint8_t d = fetch8(c);
  dpPenalty(c);
  return dpAdr(c, uint32_t(d) + c->x);
}
VK_INLINE Adr adrDpy(I *c) {
  uint8_t d = fetch8(c);
  dpPenalty(c);
  return dpAdr(c, uint32_t(d) + c->y);
}
VK_INLINE Adr adrSr(I *c) {
  uint8_t d = fetch8(c);
  return bank0(uint32_t(c->sp) + d);
}
VK_INLINE Adr adrIdp(I *c) {
  Adr p = adrDp(c);
  return longAdr((uint32_t(c->db) << 16) | rdw(c, p));
}
VK_INLINE Adr adrIdx(I *c) {
  Adr p = adrDpx(c);
  return longAdr((uint32_t(c->db) << 16) | rdw(c, p));
}
VK_INLINE Adr adrIdy(I *c, bool read) {
  Adr p = adrDp(c);
  uint16_t ptr = rdw(c, p);
  uint32_t sum = uint32_t(ptr) + c->y;
  if (read && (!c->xf || (sum >> 8) != uint32_t(ptr >> 8))) c->cycles++;
  return longAdr((uint32_t(c->db) << 16) + sum);
}
VK_INLINE uint32_t longPtr(I *c, Adr p) {
  uint16_t w = rdw(c, p);
  return w | (uint32_t(rd(c, (p.lo + 2) & 0xFFFF)) << 16);
}
VK_INLINE Adr adrIdl(I *c) { return longAdr(longPtr(c, adrDpNoWrap(c))); }
VK_INLINE Adr adrIly(I *c) { return longAdr(longPtr(c, adrDpNoWrap(c)) + c->y); }
VK_INLINE Adr adrIsy(I *c) {
  Adr p = adrSr(c);
  return longAdr((uint32_t(c->db) << 16) + rdw(c, p) + c->y);
}

// ---- operations ----------------------------------------------------------
// Accumulator-group operations read 8 bits with M set, else 16 bits (+1).

VK_INLINE uint8_t readM8(I *c, Adr a) { return rd(c, a.lo); }
VK_INLINE uint16_t readW(I *c, Adr a) {
  c->cycles++;
  return rdw(c, a);
}

VK_INLINE void opOra(I *c, Adr a) {
  if (c->mf) {
    uint8_t r = uint8_t(c->a) | readM8(c, a);
    c->a = uint16_t((c->a & 0xFF00) | r);
    zn8(c, r);
  } else {
    c->a |= readW(c, a);
    zn16(c, c->a);
  }
}
VK_INLINE void opAnd(I *c, Adr a) {
  if (c->mf) {
    uint8_t r = uint8_t(c->a) & readM8(c, a);
    c->a = uint16_t((c->a & 0xFF00) | r);
    zn8(c, r);
  } else {
    c->a &= readW(c, a);
    zn16(c, c->a);
  }
}
VK_INLINE void opEor(I *c, Adr a) {
  if (c->mf) {
    uint8_t r = uint8_t(c->a) ^ readM8(c, a);
    c->a = uint16_t((c->a & 0xFF00) | r);
    zn8(c, r);
  } else {
    c->a ^= readW(c, a);
    zn16(c, c->a);
  }
}

VK_INLINE void adc8(I *c, uint8_t m) {
  uint32_t a = c->a & 0xFF;
  int32_t r;
  if (c->d) {
    r = int32_t((a & 0x0F) + (m & 0x0F) + c->c);
    if (r > 0x09) r = ((r + 0x06) & 0x0F) + 0x10;
    r = int32_t((a & 0xF0) + (m & 0xF0)) + r;
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 7) & 1;
    if (r > 0x9F) r += 0x60;
  } else {
    r = int32_t(a + m + c->c);
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 7) & 1;
  }
  c->c = r > 0xFF;
  c->a = uint16_t((c->a & 0xFF00) | (r & 0xFF));
  zn8(c, uint8_t(r));
}
VK_INLINE void adc16(I *c, uint16_t m) {
  uint32_t a = c->a;
  int32_t r;
  if (c->d) {
    r = int32_t((a & 0x000F) + (m & 0x000F) + c->c);
    if (r > 0x0009) r = ((r + 0x0006) & 0x000F) + 0x0010;
    r = int32_t((a & 0x00F0) + (m & 0x00F0)) + r;
    if (r > 0x009F) r = ((r + 0x0060) & 0x00FF) + 0x0100;
    r = int32_t((a & 0x0F00) + (m & 0x0F00)) + r;
    if (r > 0x09FF) r = ((r + 0x0600) & 0x0FFF) + 0x1000;
    r = int32_t((a & 0xF000) + (m & 0xF000)) + r;
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 15) & 1;
    if (r > 0x9FFF) r += 0x6000;
  } else {
    r = int32_t(a + m + c->c);
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 15) & 1;
  }
  c->c = r > 0xFFFF;
  c->a = uint16_t(r);
  zn16(c, c->a);
}
VK_INLINE void sbc8(I *c, uint8_t m0) {
  uint32_t a = c->a & 0xFF;
  uint32_t m = m0 ^ 0xFFu;
  int32_t r;
  if (c->d) {
    r = int32_t((a & 0x0F) + (m & 0x0F) + c->c);
    if (r <= 0x0F) r = (r - 0x06) & 0x0F;
    r = int32_t((a & 0xF0) + (m & 0xF0)) + r;
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 7) & 1;
    if (r < 0x100) r -= 0x60;
  } else {
    r = int32_t(a + m + c->c);
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 7) & 1;
  }
  c->c = r > 0xFF;
  c->a = uint16_t((c->a & 0xFF00) | (r & 0xFF));
  zn8(c, uint8_t(r));
}
VK_INLINE void sbc16(I *c, uint16_t m0) {
  uint32_t a = c->a;
  uint32_t m = m0 ^ 0xFFFFu;
  int32_t r;
  if (c->d) {
    r = int32_t((a & 0x000F) + (m & 0x000F) + c->c);
    if (r <= 0x000F) r = (r - 0x0006) & 0x000F;
    r = int32_t((a & 0x00F0) + (m & 0x00F0)) + r;
    if (r < 0x0100) r = (r - 0x0060) & 0x00FF;
    r = int32_t((a & 0x0F00) + (m & 0x0F00)) + r;
    if (r < 0x1000) r = (r - 0x0600) & 0x0FFF;
    r = int32_t((a & 0xF000) + (m & 0xF000)) + r;
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 15) & 1;
    if (r < 0x10000) r -= 0x6000;
  } else {
    r = int32_t(a + m + c->c);
    c->v = ((~(a ^ m) & (a ^ uint32_t(r))) >> 15) & 1;
  }
  c->c = r > 0xFFFF;
  c->a = uint16_t(r);
  zn16(c, c->a);
}
VK_INLINE void opAdc(I *c, Adr a) {
  if (c->mf)
    adc8(c, readM8(c, a));
  else
    adc16(c, readW(c, a));
}
VK_INLINE void opSbc(I *c, Adr a) {
  if (c->mf)
    sbc8(c, readM8(c, a));
  else
    sbc16(c, readW(c, a));
}

VK_INLINE void opLda(I *c, Adr a) {
  if (c->mf) {
    uint8_t v = readM8(c, a);
    c->a = uint16_t((c->a & 0xFF00) | v);
    zn8(c, v);
  } else {
    c->a = readW(c, a);
    zn16(c, c->a);
  }
}
VK_INLINE void opSta(I *c, Adr a) {
  if (c->mf) {
    wr(c, a.lo, uint8_t(c->a));
  } else {
    c->cycles++;
    wrw(c, a, c->a);
  }
}
VK_INLINE void opStz(I *c, Adr a) {
  if (c->mf) {
    wr(c, a.lo, 0);
  } else {
    c->cycles++;
    wrw(c, a, 0);
  }
}
VK_INLINE void cmpM(I *c, uint16_t reg, Adr a) {
  if (c->mf) {
    uint8_t m = readM8(c, a);
    uint8_t r8 = uint8_t(reg);
    c->c = r8 >= m;
    zn8(c, uint8_t(r8 - m));
  } else {
    uint16_t m = readW(c, a);
    c->c = reg >= m;
    zn16(c, uint16_t(reg - m));
  }
}
VK_INLINE void opCmp(I *c, Adr a) { cmpM(c, c->a, a); }
VK_INLINE void cmpX(I *c, uint16_t reg, Adr a) {
  if (c->xf) {
    uint8_t m = rd(c, a.lo);
    uint8_t r8 = uint8_t(reg);
    c->c = r8 >= m;
    zn8(c, uint8_t(r8 - m));
  } else {
    uint16_t m = readW(c, a);
    c->c = reg >= m;
    zn16(c, uint16_t(reg - m));
  }
}
VK_INLINE void opBit(I *c, Adr a) {
  if (c->mf) {
    uint8_t m = readM8(c, a);
    c->n = m >> 7;
    c->v = (m >> 6) & 1;
    c->z = (uint8_t(c->a) & m) == 0;
  } else {
    uint16_t m = readW(c, a);
    c->n = m >> 15;
    c->v = (m >> 14) & 1;
    c->z = (c->a & m) == 0;
  }
}

// Index-group loads and stores.
VK_INLINE uint16_t loadX(I *c, Adr a) {
  if (c->xf) {
    uint8_t v = rd(c, a.lo);
    zn8(c, v);
    return v;
  }
  uint16_t v = readW(c, a);
  zn16(c, v);
  return v;
}
VK_INLINE void storeX(I *c, uint16_t v, Adr a) {
  if (c->xf) {
    wr(c, a.lo, uint8_t(v));
  } else {
    c->cycles++;
    wrw(c, a, v);
  }
}

// Read-modify-write on memory. Kind: the operation applied.
enum Rmw { kAsl, kLsr, kRol, kRor, kInc, kDec, kTsb, kTrb };

template <Rmw K>
VK_INLINE uint8_t rmw8(I *c, uint8_t v) {
  switch (K) {
    case kAsl: c->c = v >> 7; v = uint8_t(v << 1); break;
    case kLsr: c->c = v & 1; v >>= 1; break;
    case kRol: { uint8_t cin = c->c; c->c = v >> 7; v = uint8_t((v << 1) | cin); break; }
    case kRor: { uint8_t cin = c->c; c->c = v & 1; v = uint8_t((v >> 1) | (cin << 7)); break; }
    case kInc: v++; break;
    case kDec: v--; break;
    case kTsb: c->z = (uint8_t(c->a) & v) == 0; return uint8_t(v | c->a);
    case kTrb: c->z = (uint8_t(c->a) & v) == 0; return uint8_t(v & ~c->a);
  }
  zn8(c, v);
  return v;
}
template <Rmw K>
VK_INLINE uint16_t rmw16(I *c, uint16_t v) {
  switch (K) {
    case kAsl: c->c = v >> 15; v = uint16_t(v << 1); break;
    case kLsr: c->c = v & 1; v >>= 1; break;
    case kRol: { uint8_t cin = c->c; c->c = v >> 15; v = uint16_t((v << 1) | cin); break; }
    case kRor: { uint8_t cin = c->c; c->c = v & 1; v = uint16_t((v >> 1) | (cin << 15)); break; }
    case kInc: v++; break;
    case kDec: v--; break;
    case kTsb: c->z = (c->a & v) == 0; return uint16_t(v | c->a);
    case kTrb: c->z = (c->a & v) == 0; return uint16_t(v & ~c->a);
  }
  zn16(c, v);
  return v;
}
template <Rmw K>
VK_INLINE void opRmw(I *c, Adr a) {
  if (c->mf) {
    uint8_t v = rd(c, a.lo);
    wr(c, a.lo, rmw8<K>(c, v));
  } else {
    c->cycles += 2;
    uint16_t v = rdw(c, a);
    wrwRev(c, a, rmw16<K>(c, v));
  }
}
template <Rmw K>
VK_INLINE void opRmwA(I *c) {
  if (c->mf)
    c->a = uint16_t((c->a & 0xFF00) | rmw8<K>(c, uint8_t(c->a)));
  else
    c->a = rmw16<K>(c, c->a);
}

VK_INLINE void branch(I *c, bool cond) {
  int8_t d = int8_t(fetch8(c));
  if (cond) {
    c->pc = uint16_t(c->pc + d);
    c->cycles++;
  }
}

// Index registers: 8-bit when the X flag is set (high byte kept 0).
VK_INLINE void setX(I *c, uint16_t v) {
  if (c->xf) {
    c->x = v & 0xFF;
    zn8(c, uint8_t(v));
  } else {
    c->x = v;
    zn16(c, v);
  }
}
VK_INLINE void setY(I *c, uint16_t v) {
  if (c->xf) {
    c->y = v & 0xFF;
    zn8(c, uint8_t(v));
  } else {
    c->y = v;
    zn16(c, v);
  }
}
VK_INLINE void setA(I *c, uint16_t v) {
  if (c->mf) {
    c->a = uint16_t((c->a & 0xFF00) | (v & 0xFF));
    zn8(c, uint8_t(v));
  } else {
    c->a = v;
    zn16(c, v);
  }
}

VK_INLINE uint16_t vector(I *c, uint16_t adr) { return rdw(c, adr, uint16_t(adr + 1)); }

// Interrupt entry (IRQ, NMI): native-style frame in both modes.
VK_INLINE void interrupt(I *c, bool nmi) {
  push8(c, c->pb);
  push16(c, c->pc);
  push8(c, packFlags(c));
  c->cycles++;
  c->i = 1;
  c->d = 0;
  c->pb = 0;
  c->pc = vector(c, nmi ? 0xFFEA : 0xFFEE);
}

VK_INLINE void blockMove(I *c, bool increment) {
  uint8_t dst = fetch8(c);
  uint8_t src = fetch8(c);
  c->db = dst;
  uint8_t v = rd(c, (uint32_t(src) << 16) | c->x);
  wr(c, (uint32_t(dst) << 16) | c->y, v);
  if (increment) {
    c->x++;
    c->y++;
  } else {
    c->x--;
    c->y--;
  }
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  c->a--;
  if (c->a != 0xFFFF) c->pc = uint16_t(c->pc - 3);
}

#define ALU_GROUP(base, OP)                          \
  case base + 0x01: OP(c, adrIdx(c)); break;         \
  case base + 0x03: OP(c, adrSr(c)); break;          \
  case base + 0x05: OP(c, adrDp(c)); break;          \
  case base + 0x07: OP(c, adrIdl(c)); break;         \
  case base + 0x09: OP(c, adrImm(c, !c->mf)); break; \
  case base + 0x0D: OP(c, adrAbl(c)); break;         \
  case base + 0x0F: OP(c, adrAll(c)); break;         \
  case base + 0x11: OP(c, adrIdy(c, true)); break;   \
  case base + 0x12: OP(c, adrIdp(c)); break;         \
  case base + 0x13: OP(c, adrIsy(c)); break;         \
  case base + 0x15: OP(c, adrDpx(c)); break;         \
  case base + 0x17: OP(c, adrIly(c)); break;         \
  case base + 0x19: OP(c, adrAby(c, true)); break;   \
  case base + 0x1D: OP(c, adrAbx(c, true)); break;   \
  case base + 0x1F: OP(c, adrAlx(c)); break;

// Executes one fetched opcode; PC points behind it. Adds extra cycles.
VK_INLINE void execute(I *c, uint8_t op) {
  switch (op) {
    ALU_GROUP(0x00, opOra)
    ALU_GROUP(0x20, opAnd)
    ALU_GROUP(0x40, opEor)
    ALU_GROUP(0x60, opAdc)
    ALU_GROUP(0xA0, opLda)
    ALU_GROUP(0xC0, opCmp)
    ALU_GROUP(0xE0, opSbc)

    // STA: no read penalty on indexed forms.
    case 0x81: opSta(c, adrIdx(c)); break;
    case 0x83: opSta(c, adrSr(c)); break;
    case 0x85: opSta(c, adrDp(c)); break;
    case 0x87: opSta(c, adrIdl(c)); break;
    case 0x8D: opSta(c, adrAbl(c)); break;
    case 0x8F: opSta(c, adrAll(c)); break;
    case 0x91: opSta(c, adrIdy(c, false)); break;
    case 0x92: opSta(c, adrIdp(c)); break;
    case 0x93: opSta(c, adrIsy(c)); break;
    case 0x95: opSta(c, adrDpx(c)); break;
    case 0x97: opSta(c, adrIly(c)); break;
    case 0x99: opSta(c, adrAby(c, false)); break;
    case 0x9D: opSta(c, adrAbx(c, false)); break;
    case 0x9F: opSta(c, adrAlx(c)); break;

    // STZ
    case 0x64: opStz(c, adrDp(c)); break;
    case 0x74: opStz(c, adrDpx(c)); break;
    case 0x9C: opStz(c, adrAbl(c)); break;
    case 0x9E: opStz(c, adrAbx(c, false)); break;

    // BIT
    case 0x24: opBit(c, adrDp(c)); break;
    case 0x2C: opBit(c, adrAbl(c)); break;
    case 0x34: opBit(c, adrDpx(c)); break;
    case 0x3C: opBit(c, adrAbx(c, true)); break;
    case 0x89: {  // immediate: Z only; operand bytes fetched byte-wise
      if (c->mf) {
        uint8_t m = fetch8(c);
        c->z = (uint8_t(c->a) & m) == 0;
      } else {
        c->cycles++;
        uint16_t m = fetch16(c);
        c->z = (c->a & m) == 0;
      }
      break;
    }

    // Shifts, rotates, INC/DEC, TSB/TRB on memory
    case 0x06: opRmw<kAsl>(c, adrDp(c)); break;
    case 0x0E: opRmw<kAsl>(c, adrAbl(c)); break;
    case 0x16: opRmw<kAsl>(c, adrDpx(c)); break;
    case 0x1E: opRmw<kAsl>(c, adrAbx(c, false)); break;
    case 0x46: opRmw<kLsr>(c, adrDp(c)); break;
    case 0x4E: opRmw<kLsr>(c, adrAbl(c)); break;
    case 0x56: opRmw<kLsr>(c, adrDpx(c)); break;
    case 0x5E: opRmw<kLsr>(c, adrAbx(c, false)); break;
    case 0x26: opRmw<kRol>(c, adrDp(c)); break;
    case 0x2E: opRmw<kRol>(c, adrAbl(c)); break;
    case 0x36: opRmw<kRol>(c, adrDpx(c)); break;
    case 0x3E: opRmw<kRol>(c, adrAbx(c, false)); break;
    case 0x66: opRmw<kRor>(c, adrDp(c)); break;
    case 0x6E: opRmw<kRor>(c, adrAbl(c)); break;
    case 0x76: opRmw<kRor>(c, adrDpx(c)); break;
    case 0x7E: opRmw<kRor>(c, adrAbx(c, false)); break;
    case 0xE6: opRmw<kInc>(c, adrDp(c)); break;
    case 0xEE: opRmw<kInc>(c, adrAbl(c)); break;
    case 0xF6: opRmw<kInc>(c, adrDpx(c)); break;
    case 0xFE: opRmw<kInc>(c, adrAbx(c, false)); break;
    case 0xC6: opRmw<kDec>(c, adrDp(c)); break;
    case 0xCE: opRmw<kDec>(c, adrAbl(c)); break;
    case 0xD6: opRmw<kDec>(c, adrDpx(c)); break;
    case 0xDE: opRmw<kDec>(c, adrAbx(c, false)); break;
    case 0x04: opRmw<kTsb>(c, adrDp(c)); break;
    case 0x0C: opRmw<kTsb>(c, adrAbl(c)); break;
    case 0x14: opRmw<kTrb>(c, adrDp(c)); break;
    case 0x1C: opRmw<kTrb>(c, adrAbl(c)); break;

    // Accumulator forms
    case 0x0A: opRmwA<kAsl>(c); break;
    case 0x4A: opRmwA<kLsr>(c); break;
    case 0x2A: opRmwA<kRol>(c); break;
    case 0x6A: opRmwA<kRor>(c); break;
    case 0x1A: opRmwA<kInc>(c); break;
    case 0x3A: opRmwA<kDec>(c); break;

    // Index loads, stores, compares
    case 0xA0: c->y = loadX(c, adrImm(c, !c->xf)); break;
    case 0xA4: c->y = loadX(c, adrDp(c)); break;
    case 0xAC: c->y = loadX(c, adrAbl(c)); break;
    case 0xB4: c->y = loadX(c, adrDpx(c)); break;
    case 0xBC: c->y = loadX(c, adrAbx(c, true)); break;
    case 0xA2: c->x = loadX(c, adrImm(c, !c->xf)); break;
    case 0xA6: c->x = loadX(c, adrDp(c)); break;
    case 0xAE: c->x = loadX(c, adrAbl(c)); break;
    case 0xB6: c->x = loadX(c, adrDpy(c)); break;
    case 0xBE: c->x = loadX(c, adrAby(c, true)); break;
    case 0x84: storeX(c, c->y, adrDp(c)); break;
    case 0x8C: storeX(c, c->y, adrAbl(c)); break;
    case 0x94: storeX(c, c->y, adrDpx(c)); break;
    case 0x86: storeX(c, c->x, adrDp(c)); break;
    case 0x8E: storeX(c, c->x, adrAbl(c)); break;
    case 0x96: storeX(c, c->x, adrDpy(c)); break;
    case 0xC0: cmpX(c, c->y, adrImm(c, !c->xf)); break;
    case 0xC4: cmpX(c, c->y, adrDp(c)); break;
    case 0xCC: cmpX(c, c->y, adrAbl(c)); break;
    case 0xE0: cmpX(c, c->x, adrImm(c, !c->xf)); break;
    case 0xE4: cmpX(c, c->x, adrDp(c)); break;
    case 0xEC: cmpX(c, c->x, adrAbl(c)); break;

    // Increments and decrements of X and Y
    case 0xE8: setX(c, uint16_t(c->x + 1)); break;
    case 0xC8: setY(c, uint16_t(c->y + 1)); break;
    case 0xCA: setX(c, uint16_t(c->x - 1)); break;
    case 0x88: setY(c, uint16_t(c->y - 1)); break;

    // Transfers
    case 0xAA: setX(c, c->a); break;                  // TAX
    case 0xA8: setY(c, c->a); break;                  // TAY
    case 0xBA: setX(c, c->sp); break;                 // TSX
    case 0x9B: setY(c, c->x); break;                  // TXY
    case 0xBB: setX(c, c->y); break;                  // TYX
    case 0x8A: setA(c, c->x); break;                  // TXA
    case 0x98: setA(c, c->y); break;                  // TYA
    case 0x9A: c->sp = c->x; break;                   // TXS: all 16 bits, any mode
    case 0x1B: c->sp = c->a; break;                   // TCS: all 16 bits, no flags
    case 0x3B: c->a = c->sp; zn16(c, c->a); break;    // TSC
    case 0x5B: c->dp = c->a; zn16(c, c->dp); break;   // TCD
    case 0x7B: c->a = c->dp; zn16(c, c->a); break;    // TDC
    case 0xEB: {                                      // XBA
      c->a = uint16_t((c->a >> 8) | (c->a << 8));
      zn8(c, uint8_t(c->a));
      break;
    }
    case 0xFB: {  // XCE
      uint8_t t = c->c;
      c->c = c->e;
      c->e = t;
      setFlags(c, packFlags(c));
      break;
    }

    // Flag instructions
    case 0x18: c->c = 0; break;
    case 0x38: c->c = 1; break;
    case 0x58: c->i = 0; break;
    case 0x78: c->i = 1; break;
    case 0xB8: c->v = 0; break;
    case 0xD8: c->d = 0; break;
    case 0xF8: c->d = 1; break;
    case 0xC2: repSep<false>(c, fetch8(c)); break;  // REP
    case 0xE2: repSep<true>(c, fetch8(c)); break;   // SEP

    // Stack
    case 0x48:  // PHA
      if (c->mf) {
        push8(c, uint8_t(c->a));
      } else {
        c->cycles++;
        push16(c, c->a);
      }
      break;
    case 0xDA:  // PHX
      if (c->xf) {
        push8(c, uint8_t(c->x));
      } else {
        c->cycles++;
        push16(c, c->x);
      }
      break;
    case 0x5A:  // PHY
      if (c->xf) {
        push8(c, uint8_t(c->y));
      } else {
        c->cycles++;
        push16(c, c->y);
      }
      break;
    case 0x68:  // PLA
      if (c->mf) {
        setA(c, pull8(c));
      } else {
        c->cycles++;
        setA(c, pull16(c));
      }
      break;
    case 0xFA:  // PLX
      if (c->xf) {
        setX(c, pull8(c));
      } else {
        c->cycles++;
        setX(c, pull16(c));
      }
      break;
    case 0x7A:  // PLY
      if (c->xf) {
        setY(c, pull8(c));
      } else {
        c->cycles++;
        setY(c, pull16(c));
      }
      break;
    case 0x08: push8(c, packFlags(c)); break;    // PHP
    case 0x28: setFlags(c, pull8(c)); break;     // PLP
    case 0x8B: push8(c, c->db); break;           // PHB
    case 0xAB: c->db = pull8(c); zn8(c, c->db); break;  // PLB
    case 0x4B: push8(c, c->pb); break;           // PHK
    case 0x0B: push16(c, c->dp); break;          // PHD
    case 0x2B: c->dp = pull16(c); zn16(c, c->dp); break;  // PLD
    case 0xF4: {                                 // PEA
      uint16_t v = fetch16(c);
      if (v == 0xC2AE) c->y = 0;  // this title's runtime convention
      push16(c, v);
      break;
    }
    case 0xD4: {  // PEI
      Adr p = adrDpNoWrap(c);
      push16(c, rdw(c, p));
      break;
    }
    case 0x62: {  // PER
      uint16_t disp = fetch16(c);
      push16(c, uint16_t(c->pc + disp));
      break;
    }

    // Branches
    case 0x10: branch(c, !c->n); break;
    case 0x30: branch(c, c->n); break;
    case 0x50: branch(c, !c->v); break;
    case 0x70: branch(c, c->v); break;
    case 0x90: branch(c, !c->c); break;
    case 0xB0: branch(c, c->c); break;
    case 0xD0: branch(c, !c->z); break;
    case 0xF0: branch(c, c->z); break;
    case 0x80: {  // BRA
      int8_t d = int8_t(fetch8(c));
      c->pc = uint16_t(c->pc + d);
      break;
    }
    case 0x82: {  // BRL
      uint16_t d = fetch16(c);
      c->pc = uint16_t(c->pc + d);
      break;
    }

    // Jumps, calls, returns
    case 0x4C: c->pc = fetch16(c); break;  // JMP a
    case 0x5C: {                           // JML al
      uint32_t t = fetch24(c);
      c->pc = uint16_t(t);
      c->pb = uint8_t(t >> 16);
      break;
    }
    case 0x6C: {  // JMP (a): pointer in bank 0
      uint16_t a = fetch16(c);
      c->pc = rdw(c, a, uint16_t(a + 1));
      break;
    }
    case 0x7C: {  // JMP (a,X): pointer in bank PB
      uint16_t a = uint16_t(fetch16(c) + c->x);
      uint32_t k = uint32_t(c->pb) << 16;
      c->pc = rdw(c, k | a, k | uint16_t(a + 1));
      break;
    }
    case 0xDC: {  // JML [a]: pointer in bank 0
      uint16_t a = fetch16(c);
      uint16_t w = rdw(c, a, uint16_t(a + 1));
      c->pb = rd(c, uint16_t(a + 2));
      c->pc = w;
      break;
    }
    case 0x20: {  // JSR a
      uint16_t t = fetch16(c);
      push16(c, uint16_t(c->pc - 1));
      c->pc = t;
      break;
    }
    case 0xFC: {  // JSR (a,X): target first, then push
      uint16_t a = uint16_t(fetch16(c) + c->x);
      uint32_t k = uint32_t(c->pb) << 16;
      uint16_t t = rdw(c, k | a, k | uint16_t(a + 1));
      push16(c, uint16_t(c->pc - 1));
      c->pc = t;
      break;
    }
    case 0x22: {  // JSL al
      uint32_t t = fetch24(c);
      push8(c, c->pb);
      push16(c, uint16_t(c->pc - 1));
      c->pb = uint8_t(t >> 16);
      c->pc = uint16_t(t);
      break;
    }
    case 0x60: c->pc = uint16_t(pull16(c) + 1); break;  // RTS
    case 0x6B:                                          // RTL
      c->pc = uint16_t(pull16(c) + 1);
      c->pb = pull8(c);
      break;
    case 0x40:  // RTI: P, PC, PB in both modes
      setFlags(c, pull8(c));
      c->pc = pull16(c);
      c->pb = pull8(c);
      c->cycles++;
      break;

    // Software interrupts and the odd ones
    case 0x00:  // BRK
      if (c->brk_hook_enabled) break;  // the owner acts on it
      fetch8(c);                       // signature byte
      if (c->e) {
        push16(c, c->pc);
        push8(c, uint8_t(packFlags(c) | 0x10));
      } else {
        push8(c, c->pb);
        push16(c, c->pc);
        push8(c, packFlags(c));
      }
      c->i = 1;
      c->d = 0;
      c->pb = 0;
      c->pc = vector(c, c->e ? 0xFFFE : 0xFFE6);
      break;
    case 0x02:  // COP
      fetch8(c);
      push8(c, c->pb);
      push16(c, c->pc);
      push8(c, packFlags(c));
      c->cycles++;
      c->i = 1;
      c->d = 0;
      c->pb = 0;
      c->pc = vector(c, 0xFFE4);
      break;
    case 0x42: fetch8(c); break;  // WDM
    case 0xEA: break;             // NOP
    case 0xCB: c->waiting = 1; break;  // WAI
    case 0xDB: c->stopped = 1; break;  // STP
    case 0x54: blockMove(c, true); break;   // MVN
    case 0x44: blockMove(c, false); break;  // MVP
  }
}

#undef ALU_GROUP

// Out-of-line copy for the callers off the hot path.
__attribute__((noinline)) void executeOutOfLine(I *c, uint8_t op) { execute(c, op); }

}  // namespace core

extern "C" {

// Row = high nibble, column = low nibble.
const int32_t cyclesPerOpcode[256] = {
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

Interp816 *interp816_init(void *mem, Interp816ReadFn read, Interp816WriteFn write) {
  Interp816 *cpu = static_cast<Interp816 *>(std::calloc(1, sizeof(Interp816)));
  if (!cpu) return nullptr;
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->brk_hook_enabled = 1;
  return cpu;
}

void interp816_free(Interp816 *cpu) { std::free(cpu); }

void interp816_reset(Interp816 *cpu) {
  cpu->a = cpu->x = cpu->y = 0;
  cpu->sp = 0x0100;
  uint8_t lo = cpu->read(cpu->mem, 0x00FFFC);
  uint8_t hi = cpu->read(cpu->mem, 0x00FFFD);
  cpu->pc = uint16_t(lo | (hi << 8));
  cpu->dp = 0;
  cpu->pb = cpu->db = 0;
  cpu->c = cpu->z = cpu->v = cpu->n = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = cpu->mf = 1;
  cpu->e = 1;
  cpu->irqWanted = cpu->nmiWanted = cpu->waiting = cpu->stopped = 0;
  cpu->cycles = 0;
}

void interp816_set_brk_hook_enabled(Interp816 *cpu, bool enabled) {
  if (!cpu) return;
  cpu->brk_hook_enabled = enabled ? 1 : 0;
}

uint8_t interp816_getFlags(const Interp816 *cpu) { return core::packFlags(cpu); }

void interp816_setFlags(Interp816 *cpu, uint8_t p) { core::setFlags(cpu, p); }

void interp816_doOpcode(Interp816 *cpu, uint8_t opcode) { core::executeOutOfLine(cpu, opcode); }

void interp816_doInterrupt(Interp816 *cpu, bool nmi) { core::interrupt(cpu, nmi); }

void interp816_saveload(Interp816 *cpu, SaveLoadStream *ss) {
  // Work on a copy so that a failed load leaves the instance as it was.
  Interp816 t = *cpu;
  saveload_u16(ss, &t.a);
  saveload_u16(ss, &t.x);
  saveload_u16(ss, &t.y);
  saveload_u16(ss, &t.sp);
  saveload_u16(ss, &t.pc);
  saveload_u16(ss, &t.dp);
  saveload_u8(ss, &t.pb);
  saveload_u8(ss, &t.db);
  uint8_t *flags[] = {&t.c,  &t.z,  &t.v,         &t.n,         &t.i,       &t.d,       &t.xf,
                      &t.mf, &t.e,  &t.irqWanted, &t.nmiWanted, &t.waiting, &t.stopped, &t.brk_hook_enabled};
  for (uint8_t *f : flags) saveload_u8(ss, f);
  if (saveload_is_saving(ss) || saveload_has_error(ss)) return;
  // Loaded bytes are outside input: flags become 0/1 and the register
  // widths are made consistent with them.
  for (uint8_t *f : flags) *f = *f ? 1 : 0;
  if (t.e) t.mf = t.xf = 1;
  if (t.xf) {
    t.x &= 0xFF;
    t.y &= 0xFF;
  }
  t.cycles = cpu->cycles;
  *cpu = t;
}

}  // extern "C"

// ---- Run interface ---------------------------------------------------------
// Process-wide counters shared by every instance (main CPU and SA-1); plain
// variables, used from the emulation thread only.

namespace {

uint64_t s_interp816_insns = 0;
uint64_t s_interp816_cycles = 0;
// Per code page: instructions and cycles side by side (one index computation).
struct PageCount {
  uint64_t insns, cycles;
};
PageCount s_interp_page[65536];

// PC sampler (VORNAK_PHASE_MS): -1 not read yet, 1 on, 0 off.
int32_t s_phase_ms = -1;
uint32_t s_pc_sample_skip = 0;
uint32_t s_pc_bucket_total = 0;
uint32_t s_pc_buckets[4096];
uint32_t s_pc24[4096];

// Opcode timing histogram (VORNAK_INTERP_OPCODE_HIST): -1 not read yet.
int32_t s_oh_on = -1;
uint32_t s_oh_sample = 0;
uint32_t s_oh_count[256];
uint32_t s_oh_tot[256];

// 1 while either diagnostic switch is unread or on: the step then takes the
// slower path that serves them.
uint8_t s_diag_active = 1;
void updateDiagActive() { s_diag_active = (s_phase_ms != 0 || s_oh_on != 0) ? 1 : 0; }

__attribute__((noinline, cold)) void samplePc(const Interp816 *cpu) {
  if (s_phase_ms < 0) {
    s_phase_ms = std::getenv("VORNAK_PHASE_MS") ? 1 : 0;
    updateDiagActive();
  }
  if (s_phase_ms == 0) return;
  if (++s_pc_sample_skip > 7) {
    s_pc_sample_skip = 0;
    s_pc_bucket_total++;
    uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
    uint32_t bucket = uint32_t(pc24 * 0x9E3779B1u) >> 20;
    s_pc_buckets[bucket]++;
    s_pc24[bucket] = pc24;
  }
}

__attribute__((noinline, cold)) void readHistSwitch() {
  const char *v = std::getenv("VORNAK_INTERP_OPCODE_HIST");
  s_oh_on = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  updateDiagActive();
}

__attribute__((noinline)) void executeTimed(Interp816 *cpu, uint8_t op) {
  if ((s_oh_sample++ & 63) != 0) {
    core::executeOutOfLine(cpu, op);
    return;
  }
  uint64_t t0 = vornak_host_now_ns();
  core::executeOutOfLine(cpu, op);
  uint64_t t1 = vornak_host_now_ns();
  uint64_t dt = t1 > t0 ? t1 - t0 : 0;
  s_oh_count[op]++;
  s_oh_tot[op] += uint32_t(std::min<uint64_t>(dt, 0xFFFFFFFFull));
}

}  // namespace

extern "C" {

uint32_t g_interp816_cur_pc = 0;

}  // extern "C"

namespace {

// Interrupt requests, WAI and STP, checked once all four bytes are known to
// be non-zero together. Returns the step's result, or -1 when an
// instruction is to run.
__attribute__((noinline)) int pendingState(Interp816 *cpu) {
  if (cpu->stopped) return 1;
  if (cpu->nmiWanted) {
    cpu->waiting = 0;
    cpu->nmiWanted = 0;
    cpu->cycles = 7;
    core::interrupt(cpu, true);
    return cpu->cycles;
  }
  if (cpu->irqWanted) {
    cpu->waiting = 0;
    if (!cpu->i) {
      cpu->irqWanted = 0;
      cpu->cycles = 7;
      core::interrupt(cpu, false);
      return cpu->cycles;
    }
    // I set: the request stays pending; a WAI ends and execution goes on.
  } else if (cpu->waiting) {
    return 1;
  }
  return -1;
}

// Counts one executed instruction of `cyc` cycles at `pc24`.
__attribute__((always_inline)) inline int countInsn(uint32_t pc24, uint8_t cyc) {
  s_interp816_insns++;
  s_interp816_cycles += cyc;
  uint32_t index = pc24 >> 8;
  s_interp_page[index].cycles += cyc;
  s_interp_page[index].insns++;
  return cyc;
}

// One step function per opcode: the opcode switch folds to that opcode's
// body, and each function saves only the registers its body needs. The run
// step jumps to it as a tail call. Unoptimised builds share the one
// out-of-line switch instead of 256 unfolded copies.
typedef int (*StepFn)(Interp816 *, uint32_t);
template <int Op>
__attribute__((noinline)) int stepOp(Interp816 *cpu, uint32_t pc24) {
#if defined(__OPTIMIZE__)
  core::execute(cpu, uint8_t(Op));
#else
  core::executeOutOfLine(cpu, uint8_t(Op));
#endif
  return countInsn(pc24, cpu->cycles);
}
template <size_t... K>
constexpr std::array<StepFn, 256> makeSteps(std::index_sequence<K...>) {
  return {{&stepOp<int(K)>...}};
}
constexpr std::array<StepFn, 256> kStepFns = makeSteps(std::make_index_sequence<256>{});

// The step with the diagnostics: used until both switches have been read,
// and for as long as either is on.
__attribute__((noinline)) int runOpcodeDiag(Interp816 *cpu) {
  cpu->cycles = 0;
  if (s_phase_ms != 0) samplePc(cpu);
  int r = pendingState(cpu);
  if (r >= 0) return r;
  uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  uint8_t op = cpu->read(cpu->mem, pc24);
  cpu->pc++;
  g_interp816_cur_pc = pc24;
  cpu->cycles = uint8_t(cyclesPerOpcode[op]);
  if (s_oh_on != 0) {
    if (s_oh_on < 0) readHistSwitch();
    if (s_oh_on > 0)
      executeTimed(cpu, op);
    else
      core::executeOutOfLine(cpu, op);
  } else {
    core::executeOutOfLine(cpu, op);
  }
  return countInsn(pc24, cpu->cycles);
}

}  // namespace

extern "C" {

int interp816_runOpcode(Interp816 *cpu) {
  if (__builtin_expect(s_diag_active, 0)) return runOpcodeDiag(cpu);
  cpu->cycles = 0;
  // irqWanted, nmiWanted, waiting and stopped are adjacent bytes: one test
  // covers the common case of none set.
  uint32_t pending;
  std::memcpy(&pending, &cpu->irqWanted, sizeof pending);
  if (__builtin_expect(pending != 0, 0)) {
    int r = pendingState(cpu);
    if (r >= 0) return r;
  }
  uint32_t pc24 = (uint32_t(cpu->pb) << 16) | cpu->pc;
  uint8_t op = cpu->read(cpu->mem, pc24);
  cpu->pc++;
  g_interp816_cur_pc = pc24;
  cpu->cycles = uint8_t(cyclesPerOpcode[op]);
  return kStepFns[op](cpu, pc24);
}

uint64_t interp816_insns_total(void) { return s_interp816_insns; }
uint64_t interp816_cycles_total(void) { return s_interp816_cycles; }
uint64_t interp816_page_insns(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_page[index].insns; }
uint64_t interp816_page_cycles(uint32_t index) { return index > 0xFFFF ? 0 : s_interp_page[index].cycles; }
uint32_t interp816_page_count(void) { return 65536; }

void interp816_perf_dump(void) {
  static uint16_t order[4096];
  for (int i = 0; i < 4096; i++) order[i] = uint16_t(i);
  std::stable_sort(order, order + 4096, [](uint16_t a, uint16_t b) { return s_pc_buckets[a] > s_pc_buckets[b]; });
  std::fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int k = 0; k < 16; k++) {
    uint32_t b = order[k];
    uint32_t cnt = s_pc_buckets[b];
    if (cnt == 0) break;
    std::fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[b], cnt,
                 s_pc_bucket_total ? double(cnt) * 100.0 / double(s_pc_bucket_total) : 0.0);
  }
  std::fill(s_pc_buckets, s_pc_buckets + 4096, 0u);
  std::fill(s_pc24, s_pc24 + 4096, 0u);
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump(void) {
  uint32_t samples = 0;
  uint64_t total = 0;
  for (int i = 0; i < 256; i++) {
    samples += s_oh_count[i];
    total += s_oh_tot[i];
  }
  uint8_t order[256];
  for (int i = 0; i < 256; i++) order[i] = uint8_t(i);
  std::stable_sort(order, order + 256, [](uint8_t a, uint8_t b) { return s_oh_tot[a] > s_oh_tot[b]; });
  std::fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", int32_t(samples), (unsigned long long)total);
  for (int k = 0; k < 24; k++) {
    uint8_t op = order[k];
    uint32_t cnt = s_oh_count[op];
    if (cnt == 0) break;
    std::fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, cnt, s_oh_tot[op],
                 (unsigned long long)(s_oh_tot[op] / cnt), total ? double(s_oh_tot[op]) * 100.0 / double(total) : 0.0);
  }
  std::fill(s_oh_count, s_oh_count + 256, 0u);
  std::fill(s_oh_tot, s_oh_tot + 256, 0u);
}

}  // extern "C"
