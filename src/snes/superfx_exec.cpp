// Super FX instruction set: the opcode table with its ALT1/ALT2/ALT3 forms and
// the WITH/TO/FROM prefixes, and the bit-plane pixel engine behind PLOT/RPIX.
#include <cstddef>
#include <cstring>

#include "snes/superfx_internal.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixel cache is gathered as one 64-bit word");

inline int alt(const SuperFx *s) { return (s->sfr >> 8) & 3; }
inline uint16_t sreg(const SuperFx *s) { return s->r[s->src]; }

inline void write_reg(SuperFx *s, int n, uint16_t v) {
  s->r[n] = v;
  s->r_written[n] = 1;
}
inline void write_dreg(SuperFx *s, uint16_t v) { write_reg(s, s->dst, v); }

inline void set_flag(SuperFx *s, uint16_t bit, bool on) {
  s->sfr = on ? (uint16_t)(s->sfr | bit) : (uint16_t)(s->sfr & ~bit);
}
inline void set_sz(SuperFx *s, uint16_t r) {
  set_flag(s, kSfrS, r & 0x8000);
  set_flag(s, kSfrZ, r == 0);
}

// Clears the prefixes after every instruction that is not itself a prefix or a branch.
inline void reset_prefixes(SuperFx *s) {
  s->sfr &= (uint16_t)~(kSfrAlt1 | kSfrAlt2 | kSfrB);
  s->src = s->dst = 0;
}

// Consumes the immediate byte sitting in the pipeline.
__attribute__((always_inline)) inline uint8_t immediate(SuperFx *s) {
  s->r[15]++;
  s->current_address = ((uint32_t)s->pbr << 16) | s->r[15];
  const uint8_t b = s->pipeline;
  s->pipeline = sfx_read_opcode(s, s->r[15]);
  s->r_written[15] = 0;
  return b;
}

uint16_t immediate16(SuperFx *s) {
  const uint8_t lo = immediate(s);
  return (uint16_t)(lo | (immediate(s) << 8));
}

__attribute__((always_inline)) inline bool branch_taken(const SuperFx *s, uint8_t op) {
  const bool z = s->sfr & kSfrZ, cy = s->sfr & kSfrCy, sn = s->sfr & kSfrS, ov = s->sfr & kSfrOv;
  switch (op) {
    case 0x05: return true;
    case 0x06: return sn == ov;
    case 0x07: return sn != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !sn;
    case 0x0B: return sn;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
  }
}

void colour_from(SuperFx *s, uint8_t v) {
  if (s->por & 0x04) s->colr = (uint8_t)((s->colr & 0xF0) | (v >> 4));
  else if (s->por & 0x08) s->colr = (uint8_t)((s->colr & 0xF0) | (v & 0xF));
  else s->colr = v;
}

void charge_multiply(SuperFx *s, uint32_t slow, uint32_t fast) { sfx_step_clocks(s, s->clsr ? fast : slow); }

// ------------------------------------------------------------ pixels

// Bit `plane` of colours[0..7] gathered into one byte, colour p giving bit p:
// the eight bits sit 8 apart in `colours`; the multiply moves bit 8p to bit
// 56 + p, and no two partial products meet, so nothing carries.
inline uint8_t gather_plane(uint64_t colours, int plane) {
  return (uint8_t)((((colours >> plane) & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56);
}

// The bit-planes of a cache with every pixel set, written over what the
// RAM holds: no plane needs the old byte.
template <int kPlanes>
__attribute__((always_inline)) inline void write_full_planes(SuperFx *s, uint64_t colours, uint32_t base) {
  uint8_t *ram = s->ram;
  const uint32_t mask = s->ram_mask;
  if (base + sfx_plane_step(kPlanes - 1) < 0x20000) {
    // Every plane inside the RAM (the last one is furthest).
    for (int i = 0; i < kPlanes; i++) ram[(base + sfx_plane_step(i)) & mask] = gather_plane(colours, i);
    return;
  }
  for (int i = 0; i < kPlanes; i++) {
    const int32_t at = sfx_plane_at(base, i);
    if (at >= 0) ram[(uint32_t)at & mask] = gather_plane(colours, i);
  }
}

// The bit-planes of a partly set cache merged with the bytes in RAM (an
// address outside the RAM reads 0 and takes no write).
void write_merged_planes(SuperFx *s, uint64_t colours, uint32_t base, uint8_t keep_new, int bpp) {
  for (int i = 0; i < bpp; i++) {
    const int32_t at = sfx_plane_at(base, i);
    const uint8_t old = at >= 0 ? s->ram[(uint32_t)at & s->ram_mask] : 0;
    const uint8_t byte = (uint8_t)((gather_plane(colours, i) & keep_new) | (old & ~keep_new));
    if (at >= 0) s->ram[(uint32_t)at & s->ram_mask] = byte;
  }
}

uint64_t cache_colours(const SuperFxPixelCache &c) {
  uint64_t colours;
  memcpy(&colours, c.colour, 8);  // colour[k] in byte k (little-endian host)
  return colours;
}

uint32_t cache_plane_base(const SuperFx *s, const SuperFxPixelCache &c) {
  return sfx_plane_base(s, (uint8_t)((c.position & 0x1F) * 8), (uint8_t)(c.position >> 5));
}

// A flush while a ROM or RAM buffer counts down: each plane access is
// charged as it happens, as a buffer may complete between them.
__attribute__((noinline)) void flush_cache_stepped(SuperFx *s, SuperFxPixelCache &c) {
  const int bpp = sfx_bpp(s);
  const uint64_t colours = cache_colours(c);
  const uint32_t base = cache_plane_base(s, c);
  for (int i = 0; i < bpp; i++) {
    uint8_t byte = gather_plane(colours, i);
    const int32_t at = sfx_plane_at(base, i);
    if (c.mask != 0xFF) {
      sfx_step_clocks(s, sfx_access_cost(s));
      const uint8_t old = at >= 0 ? s->ram[(uint32_t)at & s->ram_mask] : 0;
      byte = (uint8_t)((byte & c.mask) | (old & ~c.mask));
    }
    sfx_step_clocks(s, sfx_access_cost(s));
    if (at >= 0) s->ram[(uint32_t)at & s->ram_mask] = byte;
  }
  c.mask = 0;
}

__attribute__((noinline)) void flush_cache(SuperFx *s, SuperFxPixelCache &c, bool charge) {
  if (charge && (s->rom_countdown | s->ram_countdown)) return flush_cache_stepped(s, c);
  // With no buffer counting down, each access's charge only takes clocks
  // off the budget (nothing completes between the plane accesses), and
  // nothing reads the budget until the flush is over: one subtraction for
  // all of them.
  const int bpp = sfx_bpp(s);
  const bool full = c.mask == 0xFF;
  if (charge) s->budget -= (int64_t)sfx_access_cost(s) * bpp * (full ? 1 : 2);
  const uint64_t colours = cache_colours(c);
  const uint32_t base = cache_plane_base(s, c);
  if (!full) write_merged_planes(s, colours, base, c.mask, bpp);
  else if (bpp == 4) write_full_planes<4>(s, colours, base);
  else if (bpp == 2) write_full_planes<2>(s, colours, base);
  else write_full_planes<8>(s, colours, base);
  c.mask = 0;
}

// 8 bpp is SCMR mode 3.
inline bool eight_bpp(const SuperFx *s) { return (s->scmr & 3) == 3; }

bool transparent(const SuperFx *s) {
  // A colour with a nonzero low nibble shows in every mode, so that test
  // comes first.
  if ((s->colr & 0xF) || (s->por & 0x01)) return false;
  return !eight_bpp(s) || (s->por & 0x08) || s->colr == 0;
}

void plot_replay(SuperFx *s) {
  const uint16_t x = s->r[1];
  const uint8_t y = (uint8_t)s->r[2];
  if (!transparent(s) && x < s->width && y < s->height) {
    uint8_t c = s->colr;
    if ((s->por & 0x02) && sfx_bpp(s) != 8) c = ((((x - s->extra) ^ y) & 1) ? (s->colr >> 4) : s->colr) & 0xF;
    const uint32_t i = (uint32_t)y * s->width + x;
    s->pic_a[i] = c;
    s->pic_b[i] = c ? 1 : 0;
  }
  write_reg(s, 1, (uint16_t)(x + 1));
}

__attribute__((always_inline)) inline void plot(SuperFx *s) {
  if (s->replay && s->enhancement_mode == 1) return plot_replay(s);
  const uint16_t x = s->r[1], y = s->r[2];
  if (!transparent(s)) {
    uint8_t c = s->colr;
    if ((s->por & 0x02) && !eight_bpp(s)) c = (((x ^ y) & 1) ? (s->colr >> 4) : s->colr) & 0xF;
    const uint16_t position = (uint16_t)(((y & 0xFF) << 5) + ((x & 0xFF) >> 3));
    const int p = 7 - (x & 7);
    SuperFxPixelCache &pri = s->primary;
    if (position == pri.position) {
      pri.colour[p] = c;
      pri.mask |= (uint8_t)(1 << p);
      if (pri.mask == 0xFF) {
        if (s->secondary.mask) flush_cache(s, s->secondary, true);
        s->secondary = pri;
        pri.mask = 0;
      }
    } else {
      if (s->secondary.mask) flush_cache(s, s->secondary, true);
      s->secondary = pri;
      pri.position = position;
      pri.colour[p] = c;
      pri.mask = (uint8_t)(1 << p);
    }
  }
  write_reg(s, 1, (uint16_t)(x + 1));
}

void rpix(SuperFx *s) {
  uint8_t result = 0;
  const uint16_t x = s->r[1];
  const uint8_t y = (uint8_t)s->r[2];
  if (s->replay && s->enhancement_mode == 1) {
    if (x < s->width && y < s->height) result = s->pic_a[(uint32_t)y * s->width + x];
  } else {
    sfx_flush_pixel_caches(s, true);
    const int bpp = sfx_bpp(s);
    for (int i = 0; i < bpp; i++) {
      sfx_step_clocks(s, sfx_access_cost(s));
      const int32_t at = sfx_plane_offset(s, (uint8_t)x, y, i);
      const uint8_t byte = at >= 0 ? s->ram[(uint32_t)at & s->ram_mask] : 0;
      result |= (uint8_t)(((byte >> (7 - (x & 7))) & 1) << i);
    }
  }
  write_dreg(s, result);
  set_flag(s, kSfrS, false);
  set_flag(s, kSfrZ, result == 0);
}

// ------------------------------------------------------------ arithmetic

__attribute__((always_inline)) inline void add(SuperFx *s, uint16_t v, bool carry) {
  const uint16_t a = sreg(s);
  const uint32_t r = (uint32_t)a + v + (carry && (s->sfr & kSfrCy) ? 1 : 0);
  set_flag(s, kSfrOv, (~(a ^ v) & (v ^ r)) & 0x8000);
  set_flag(s, kSfrCy, r >= 0x10000);
  set_sz(s, (uint16_t)r);
  write_dreg(s, (uint16_t)r);
}

__attribute__((always_inline)) inline uint16_t subtract(SuperFx *s, uint16_t v, bool borrow) {
  const uint16_t a = sreg(s);
  const int32_t r = (int32_t)a - v - (borrow ? ((s->sfr & kSfrCy) ? 0 : 1) : 0);
  set_flag(s, kSfrOv, ((a ^ r) & (a ^ v)) & 0x8000);
  set_flag(s, kSfrCy, r >= 0);
  set_sz(s, (uint16_t)r);
  return (uint16_t)r;
}

void logic_result(SuperFx *s, uint16_t r) {
  set_sz(s, r);
  write_dreg(s, r);
}

__attribute__((always_inline)) inline void multiply(SuperFx *s, uint16_t v, bool is_unsigned) {
  const uint16_t a = sreg(s);
  const uint16_t r = is_unsigned ? (uint16_t)((a & 0xFF) * (v & 0xFF))
                                 : (uint16_t)((int8_t)(a & 0xFF) * (int8_t)(v & 0xFF));
  logic_result(s, r);
  if (!(s->cfgr & 0x20)) charge_multiply(s, 2, 1);
}

void fmult(SuperFx *s, bool lmult) {
  const int32_t p = (int32_t)(int16_t)sreg(s) * (int32_t)(int16_t)s->r[6];
  const uint32_t u = (uint32_t)p;
  if (lmult) write_reg(s, 4, (uint16_t)u);
  const uint16_t hi = (uint16_t)(u >> 16);
  write_dreg(s, hi);
  set_flag(s, kSfrS, u & 0x80000000u);
  set_flag(s, kSfrZ, hi == 0);
  set_flag(s, kSfrCy, u & 0x8000);
  if (s->cfgr & 0x20) charge_multiply(s, 6, 3);
  else charge_multiply(s, 14, 7);
}

// ------------------------------------------------------------ table

// What a step does after its opcode: a prefix or a branch keeps the prefix
// state; every other opcode resets it. kPlain opcodes write neither R14
// nor R15 and leave GO as it was, so their steps skip those checks; a
// kStored opcode is a kPlain one that has started the RAM buffer; a
// kJumped opcode (the taken LOOP) is one that has set R15 itself, unmarked,
// for the step not to advance it. A step that starts a buffer's countdown
// is a kStored one: its opcode stored to RAM, or run_step started the ROM
// buffer for its R14 write.
enum class After : uint8_t { kKeepPrefixes, kReset, kPlain, kStored, kJumped };

// Runs one opcode. One case (or case range) per opcode, so the step
// dispatches with a single jump.
__attribute__((always_inline)) inline After execute(SuperFx *s, uint8_t op) {
  switch (op) {
    case 0x00: sfx_stop(s); return After::kReset;
    case 0x01: return After::kPlain;
    case 0x02:
      if ((s->r[15] & 0xFFF0) != s->cbr) {
        s->cbr = s->r[15] & 0xFFF0;
        sfx_invalidate_cache(s);
      }
      return After::kPlain;
    case 0x03: {
      const uint16_t v = sreg(s), r = v >> 1;
      set_flag(s, kSfrCy, v & 1);
      set_flag(s, kSfrS, false);
      set_flag(s, kSfrZ, r == 0);
      write_dreg(s, r);
      return After::kReset;
    }
    case 0x04: {
      const uint16_t v = sreg(s), r = (uint16_t)((v << 1) | ((s->sfr & kSfrCy) ? 1 : 0));
      set_flag(s, kSfrCy, v & 0x8000);
      logic_result(s, r);
      return After::kReset;
    }
    case 0x05 ... 0x0F: {
      const int8_t d = (int8_t)immediate(s);
      if (branch_taken(s, op)) write_reg(s, 15, (uint16_t)(s->r[15] + d));
      return After::kKeepPrefixes;
    }
    case 0x10 ... 0x1F: {
      const int n = op & 15;
      if (s->sfr & kSfrB) {
        write_reg(s, n, sreg(s));
        return After::kReset;
      }
      s->dst = (uint8_t)n;
      return After::kKeepPrefixes;
    }
    case 0x20 ... 0x2F: {
      const int n = op & 15;
      s->sfr |= kSfrB;
      s->src = s->dst = (uint8_t)n;
      return After::kKeepPrefixes;
    }
    case 0x30 ... 0x3B: {
      const int n = op & 15;
      s->last_ram_address = s->r[n];
      if (alt(s) & 1) sfx_store8(s, s->r[n], (uint8_t)sreg(s));
      else sfx_store16(s, s->r[n], sreg(s));
      return After::kStored;
    }
    case 0x3C: {
      const uint16_t r = (uint16_t)(s->r[12] - 1);
      write_reg(s, 12, r);
      set_sz(s, r);
      if (r == 0) return After::kPlain;
      s->r[15] = s->r[13];
      return After::kJumped;
    }
    case 0x3D: s->sfr = (uint16_t)((s->sfr & ~kSfrB) | kSfrAlt1); return After::kKeepPrefixes;
    case 0x3E: s->sfr = (uint16_t)((s->sfr & ~kSfrB) | kSfrAlt2); return After::kKeepPrefixes;
    case 0x3F: s->sfr = (uint16_t)((s->sfr & ~kSfrB) | kSfrAlt1 | kSfrAlt2); return After::kKeepPrefixes;
    case 0x40 ... 0x4B: {
      const int n = op & 15;
      s->last_ram_address = s->r[n];
      write_dreg(s, (alt(s) & 1) ? sfx_load8(s, s->r[n]) : sfx_load16(s, s->r[n]));
      return After::kReset;
    }
    case 0x4C:
      if (alt(s) & 1) {
        rpix(s);
        return After::kReset;
      }
      plot(s);
      return After::kPlain;
    case 0x4D: {
      const uint16_t v = sreg(s);
      logic_result(s, (uint16_t)((v << 8) | (v >> 8)));
      return After::kReset;
    }
    case 0x4E:
      if (alt(s) & 1) s->por = sreg(s) & 0x1F;
      else colour_from(s, (uint8_t)sreg(s));
      return After::kPlain;
    case 0x4F: logic_result(s, (uint16_t)~sreg(s)); return After::kReset;
    case 0x50 ... 0x5F: {
      const int n = op & 15;
      const int a = alt(s);
      add(s, (a & 2) ? (uint16_t)n : s->r[n], a & 1);
      return After::kReset;
    }
    case 0x60 ... 0x6F: {
      const int n = op & 15;
      const int a = alt(s);
      if (a == 3) {
        subtract(s, s->r[n], false);
      } else {
        const uint16_t r = subtract(s, a == 2 ? (uint16_t)n : s->r[n], a == 1);
        write_dreg(s, r);
      }
      return After::kReset;
    }
    case 0x70: {
      const uint16_t r = (uint16_t)((s->r[7] & 0xFF00) | (s->r[8] >> 8));
      set_flag(s, kSfrS, r & 0x8080);
      set_flag(s, kSfrOv, r & 0xC0C0);
      set_flag(s, kSfrCy, r & 0xE0E0);
      set_flag(s, kSfrZ, r & 0xF0F0);
      write_dreg(s, r);
      return After::kReset;
    }
    case 0x71 ... 0x7F: {
      const int n = op & 15;
      const int a = alt(s);
      const uint16_t v = (a & 2) ? (uint16_t)n : s->r[n];
      logic_result(s, (a & 1) ? (uint16_t)(sreg(s) & ~v) : (uint16_t)(sreg(s) & v));
      return After::kReset;
    }
    case 0x80 ... 0x8F: {
      const int n = op & 15;
      const int a = alt(s);
      multiply(s, (a & 2) ? (uint16_t)n : s->r[n], a & 1);
      return After::kReset;
    }
    case 0x90: sfx_store16(s, s->last_ram_address, sreg(s)); return After::kStored;
    case 0x91 ... 0x94: write_reg(s, 11, (uint16_t)(s->r[15] + (op & 15))); return After::kReset;
    case 0x95: logic_result(s, (uint16_t)(int16_t)(int8_t)sreg(s)); return After::kReset;
    case 0x96: {
      const uint16_t v = sreg(s);
      uint16_t r = (uint16_t)((int16_t)v >> 1);
      if ((alt(s) & 1) && v == 0xFFFF) r = 0;
      set_flag(s, kSfrCy, v & 1);
      logic_result(s, r);
      return After::kReset;
    }
    case 0x97: {
      const uint16_t v = sreg(s), r = (uint16_t)(((s->sfr & kSfrCy) ? 0x8000 : 0) | (v >> 1));
      set_flag(s, kSfrCy, v & 1);
      logic_result(s, r);
      return After::kReset;
    }
    case 0x98 ... 0x9D: {
      const int n = op & 15;
      if (alt(s) & 1) {
        s->pbr = s->r[n] & 0x7F;
        write_reg(s, 15, sreg(s));
        s->cbr = sreg(s) & 0xFFF0;
        sfx_invalidate_cache(s);
      } else {
        write_reg(s, 15, s->r[n]);
      }
      return After::kReset;
    }
    case 0x9E: {
      const uint16_t r = sreg(s) & 0xFF;
      set_flag(s, kSfrS, r & 0x80);
      set_flag(s, kSfrZ, r == 0);
      write_dreg(s, r);
      return After::kReset;
    }
    case 0x9F: fmult(s, alt(s) & 1); return After::kReset;
    case 0xA0 ... 0xAF: {
      const int n = op & 15;
      const int a = alt(s);
      const uint8_t b = immediate(s);
      if (a & 1) {
        s->last_ram_address = (uint16_t)(b * 2);
        write_reg(s, n, sfx_load16(s, s->last_ram_address));
      } else if (a & 2) {
        s->last_ram_address = (uint16_t)(b * 2);
        sfx_store16(s, s->last_ram_address, s->r[n]);
        return After::kStored;
      } else {
        write_reg(s, n, (uint16_t)(int16_t)(int8_t)b);
      }
      return After::kReset;
    }
    case 0xB0 ... 0xBF: {
      const int n = op & 15;
      if (s->sfr & kSfrB) {
        const uint16_t v = s->r[n];
        set_flag(s, kSfrOv, v & 0x80);
        set_sz(s, v);
        write_dreg(s, v);
        return After::kReset;
      }
      s->src = (uint8_t)n;
      return After::kKeepPrefixes;
    }
    case 0xC0: {
      const uint16_t r = sreg(s) >> 8;
      set_flag(s, kSfrS, r & 0x80);
      set_flag(s, kSfrZ, r == 0);
      write_dreg(s, r);
      return After::kReset;
    }
    case 0xC1 ... 0xCF: {
      const int n = op & 15;
      const int a = alt(s);
      const uint16_t v = (a & 2) ? (uint16_t)n : s->r[n];
      logic_result(s, (a & 1) ? (uint16_t)(sreg(s) ^ v) : (uint16_t)(sreg(s) | v));
      return After::kReset;
    }
    case 0xD0 ... 0xDE: {
      const int n = op & 15;
      const uint16_t r = (uint16_t)(s->r[n] + 1);
      set_sz(s, r);
      write_reg(s, n, r);
      return After::kReset;
    }
    case 0xDF: {
      const int a = alt(s);
      if (a == 2) {
        sfx_wait_ram(s);
        s->rambr = sreg(s) & 1;
      } else if (a == 3) {
        sfx_wait_rom(s);
        s->rombr = sreg(s) & 0x7F;
      } else {
        sfx_wait_rom(s);
        colour_from(s, s->rom_byte);
      }
      return After::kReset;
    }
    case 0xE0 ... 0xEE: {
      const int n = op & 15;
      const uint16_t r = (uint16_t)(s->r[n] - 1);
      set_sz(s, r);
      write_reg(s, n, r);
      return After::kReset;
    }
    case 0xEF: {
      const int a = alt(s);
      sfx_wait_rom(s);
      const uint8_t b = s->rom_byte;
      const uint16_t v = sreg(s);
      uint16_t r = b;
      if (a == 1) r = (uint16_t)((b << 8) | (v & 0xFF));
      else if (a == 2) r = (uint16_t)((v & 0xFF00) | b);
      else if (a == 3) r = (uint16_t)(int16_t)(int8_t)b;
      write_dreg(s, r);
      return After::kReset;
    }
    case 0xF0 ... 0xFF: {
      const int n = op & 15;
      const int a = alt(s);
      const uint16_t w = immediate16(s);
      if (a & 1) {
        s->last_ram_address = w;
        write_reg(s, n, sfx_load16(s, w));
      } else if (a & 2) {
        s->last_ram_address = w;
        sfx_store16(s, w, s->r[n]);
        return After::kStored;
      } else {
        write_reg(s, n, w);
      }
      return After::kReset;
    }
  }
  __builtin_unreachable();  // the cases cover every opcode
}

// The ring entry of one step. Each field is read and stored on its own: the
// step before has just stored R15, SFR and the pipeline, and a wider load
// over them would wait for those stores to complete.
static_assert(offsetof(SuperFxTraceEntry, sfr_pc) == 8 && offsetof(SuperFxTraceEntry, pbr) == 12 &&
                  offsetof(SuperFxTraceEntry, opcode) == 13,
              "a trace entry is the sequence, R15, SFR, PBR and the opcode");
__attribute__((always_inline)) inline void record_step(SuperFx *s, uint64_t sequence, uint16_t pc, uint8_t pbr,
                                                       uint8_t opcode) {
  uint8_t *t = reinterpret_cast<uint8_t *>(&s->trace[sequence & 0xFF]);
  const uint16_t sfr = s->sfr;
  memcpy(t, &sequence, 8);
  memcpy(t + 8, &pc, 2);
  memcpy(t + 10, &sfr, 2);
  t[12] = pbr;
  t[13] = opcode;
}

// One step with GO set and no hook to run, numbered `sequence`: the trace
// entry, the fetch of the next opcode into the pipeline, the opcode that was
// in it, then R14's ROM buffer and R15. `fresh` false: the step follows one
// of these in the same catch-up, which left R14 and R15 unwritten (only the
// main CPU or a snapshot load marks them between steps). `cached`: the cost
// of a cached fetch (CLSR stays as it is through a catch-up). `idle`:
// neither buffer counts down as the step begins.
//
// begin_step is everything before the opcode runs (it returns the opcode),
// finish_step everything after it.
template <bool fresh, bool idle = false>
__attribute__((always_inline)) inline uint8_t begin_step(SuperFx *s, uint64_t sequence, uint32_t cached) {
  if (fresh) s->sequence = sequence;  // else end_of_steps stores it
  const uint16_t pc = s->r[15];
  const uint8_t pbr = s->pbr, opcode = s->pipeline;
  record_step(s, sequence, pc, pbr, opcode);
  // Only the step's own immediates read or write the address (and STOP,
  // which sets kNoAddress): a run of these steps leaves a mark, and its end
  // puts in the address of the last step if that step read no immediate.
  s->current_address = fresh ? ((uint32_t)pbr << 16) | pc : kStepAddress;
  s->pipeline = sfx_read_opcode_at_cost<idle>(s, pc, cached);
  if (fresh) s->r_written[15] = 0;
  return opcode;
}

template <bool fresh>
__attribute__((always_inline)) inline After finish_step(SuperFx *s, After after) {
  if (!fresh && after >= After::kPlain) {
    reset_prefixes(s);
    if (after != After::kJumped) s->r[15]++;
    return after;
  }
  if (after != After::kKeepPrefixes) reset_prefixes(s);
  After result = after;
  if (__builtin_expect(s->r_written[14], 0)) {
    s->r_written[14] = 0;
    sfx_start_rom_buffer(s);
    result = After::kStored;  // (an R14 write is no STOP: GO stays set)
  }
  if (after == After::kJumped || s->r_written[15]) s->r_written[15] = 0;
  else s->r[15]++;
  return result;
}

template <bool fresh, bool idle = false>
__attribute__((always_inline)) inline After run_step(SuperFx *s, uint64_t sequence, uint32_t cached) {
  const uint8_t opcode = begin_step<fresh, idle>(s, sequence, cached);
  return finish_step<fresh>(s, execute(s, opcode));
}

// The end of a run of run_step<false>, the last numbered `sequence`: the
// sequence (nothing else reads it) and the current address.
void end_of_steps(SuperFx *s, uint64_t sequence) {
  s->sequence = sequence;
  if (s->current_address != kStepAddress) return;
  const SuperFxTraceEntry &t = s->trace[sequence & 0xFF];
  s->current_address = ((uint32_t)t.pbr << 16) | (uint16_t)t.sfr_pc;
}

// One step with GO set, after the hook at the current address if any.
__attribute__((always_inline)) inline void run_running(SuperFx *s) {
  if (s->hook_count && s->current_address != kNoAddress && sfx_run_pc_hook(s)) return;
  run_step<true>(s, s->sequence + 1, sfx_cached_cost(s));
}

// One step: a stopped GSU only charges 6 clocks (the buffers still advance).
__attribute__((always_inline)) inline void run_one(SuperFx *s) {
  if (!(s->sfr & kSfrGo)) {
    sfx_step_clocks(s, 6);
    return;
  }
  run_running(s);
}

// X(h, l) for every opcode $hl, in order.
#define SFX_OPCODE_ROW(X, h) \
  X(h, 0) X(h, 1) X(h, 2) X(h, 3) X(h, 4) X(h, 5) X(h, 6) X(h, 7) X(h, 8) X(h, 9) X(h, A) X(h, B) X(h, C) X(h, D) X(h, E) X(h, F)
#define SFX_EVERY_OPCODE(X)                                                                                      \
  SFX_OPCODE_ROW(X, 0) SFX_OPCODE_ROW(X, 1) SFX_OPCODE_ROW(X, 2) SFX_OPCODE_ROW(X, 3) SFX_OPCODE_ROW(X, 4)     \
  SFX_OPCODE_ROW(X, 5) SFX_OPCODE_ROW(X, 6) SFX_OPCODE_ROW(X, 7) SFX_OPCODE_ROW(X, 8) SFX_OPCODE_ROW(X, 9)     \
  SFX_OPCODE_ROW(X, A) SFX_OPCODE_ROW(X, B) SFX_OPCODE_ROW(X, C) SFX_OPCODE_ROW(X, D) SFX_OPCODE_ROW(X, E)     \
  SFX_OPCODE_ROW(X, F)

// run_step<false> steps (see there for when they may run) while GO stays
// set and the budget lasts: their count when GO cleared, 0 when the budget
// ran out first (the catch-up is over). Only the steps themselves number
// steps, so the sequence is kept here between them; only STOP (not a kPlain
// or kJumped opcode) clears GO.
//
// While neither buffer counts down, the steps' fetches leave out the
// buffers' road; only a kStored step starts one, and the steps after it
// take that road until both are done.
//
// Out of line, as its table of opcode labels is one per function (it runs
// many steps per call). SLP vectorizing is off: it builds the trace entry's
// R15 and SFR from wide loads over the fields the step before has just
// stored in narrow pieces, and each such load waits for those stores.
__attribute__((noinline, optimize("no-tree-slp-vectorize"))) uint32_t run_plain_steps(SuperFx *s) {
  const uint64_t first = s->sequence;
  uint64_t sequence = first;
  const uint32_t cached = sfx_cached_cost(s);
  for (;;) {
#ifdef __OPTIMIZE__
    if (!(s->rom_countdown | s->ram_countdown)) {
      // Threaded: every opcode has its own copy of the step, which ends by
      // beginning the next step and jumping straight to that opcode's copy,
      // so each opcode's jump predicts its own successor.
#define SFX_LABEL(h, l) &&op_##h##l,
      static const void *const kOpcode[256] = {SFX_EVERY_OPCODE(SFX_LABEL)};
#undef SFX_LABEL
      goto *kOpcode[begin_step<false, true>(s, ++sequence, cached)];
#define SFX_IDLE_STEP(h, l)                                                  \
  op_##h##l : {                                                              \
    const After after = finish_step<false>(s, execute(s, 0x##h##l));         \
    if (after < After::kPlain && !(s->sfr & kSfrGo)) goto stopped;           \
    if (s->budget <= 5) goto budget_spent;                                   \
    if (after == After::kStored) goto buffered;                              \
    goto *kOpcode[begin_step<false, true>(s, ++sequence, cached)];           \
  }
      SFX_EVERY_OPCODE(SFX_IDLE_STEP)
#undef SFX_IDLE_STEP
    }
  buffered:
#else
    // Unoptimized, each opcode's copy would hold the whole opcode table:
    // the steps run through the one table.
    if (!(s->rom_countdown | s->ram_countdown)) {
      for (;;) {
        const After after = run_step<false, true>(s, ++sequence, cached);
        if (after < After::kPlain && !(s->sfr & kSfrGo)) goto stopped;
        if (s->budget <= 5) goto budget_spent;
        if (after == After::kStored) break;
      }
    }
#endif
    for (;;) {
      const After after = run_step<false>(s, ++sequence, cached);
      if (after < After::kPlain && !(s->sfr & kSfrGo)) goto stopped;
      if (s->budget <= 5) goto budget_spent;
      if (!(s->rom_countdown | s->ram_countdown)) break;
    }
  }
budget_spent:
  end_of_steps(s, sequence);
  return 0;
stopped:
  end_of_steps(s, sequence);
  return (uint32_t)(sequence - first);
}

// Whether a catch-up `steps` steps in may go on with run_plain_steps: GO is
// set and no hook installed (hooks are installed only from outside the step
// loop, or by a hook, which needs one installed already), and the budget
// runs out no later than the cap. Every step charges at least one clock
// (its fetch) and nothing adds to the budget within a catch-up, so such
// steps need not count themselves against the cap.
inline bool plain_steps_may_run(const SuperFx *s, uint32_t cap, uint32_t steps) {
  return (s->sfr & kSfrGo) && !s->hook_count && s->budget - 5 <= (int64_t)(cap - steps);
}

}  // namespace

void superfx_run_one(SuperFx *s) { run_one(s); }

// Steps as superfx_run_one does, each followed by the after-step replay
// check, until the budget is at most 5 clocks or `cap` steps have run. The
// replays sfx_after_step runs are asked for only by STOP, which clears GO in
// the same step: while GO stays set the check after each step has nothing
// to find, so those steps skip it.
void sfx_run_catch_up(SuperFx *s, uint32_t cap) {
  if (!cap) return;
  uint32_t steps;
  // The first step may start with R14 or R15 marked by the main CPU or a
  // snapshot load; unmarked, it is a plain step too.
  if (s->budget > 5 && plain_steps_may_run(s, cap, 0) && !(s->r_written[14] | s->r_written[15])) {
    steps = run_plain_steps(s);
    if (!steps) return;
  } else {
    run_one(s);
    steps = 1;
  }
  for (;;) {
    if (__builtin_expect(sfx_after_step_due(s), 0)) sfx_after_step(s);
    if (s->budget <= 5 || steps == cap) return;
    if (plain_steps_may_run(s, cap, steps)) {
      // The step before these ran in this catch-up and left R14 and R15
      // unmarked.
      const uint32_t n = run_plain_steps(s);
      if (!n) return;
      steps += n;
      continue;
    }
    if (s->sfr & kSfrGo) {
      for (;;) {
        run_running(s);
        steps++;
        if (!(s->sfr & kSfrGo)) break;
        if (s->budget <= 5 || steps == cap) return;
      }
      continue;
    }
    if (!(s->rom_countdown | s->ram_countdown) && !sfx_after_step_due(s)) {
      // Stopped with no buffer counting down: every further step only
      // takes 6 clocks off the budget until it is at most 5 or the cap
      // is reached.
      const uint64_t idle = (uint64_t)s->budget / 6;
      const uint64_t room = (uint64_t)cap - steps;
      const uint64_t k = idle < room ? idle : room;
      s->budget -= (int64_t)(6 * k);
      return;
    }
    sfx_step_clocks(s, 6);
    steps++;
  }
}

int32_t sfx_plane_offset(const SuperFx *s, uint8_t x, uint8_t y, int plane) {
  return sfx_plane_at(sfx_plane_base(s, x, y), plane);
}

void sfx_flush_pixel_caches(SuperFx *s, bool charge) {
  if (s->secondary.mask) flush_cache(s, s->secondary, charge);
  if (s->primary.mask) flush_cache(s, s->primary, charge);
}
