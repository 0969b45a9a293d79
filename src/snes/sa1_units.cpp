// The SA-1's register-driven units, acting inside the register access that
// triggers them: normal DMA between ROM, BW-RAM and I-RAM; character
// conversion of packed-pixel bitmaps into bitplane tiles (type 1 while the
// main CPU reads BW-RAM, type 2 row by row from the bitmap register file);
// the arithmetic unit; and the variable-length bit reader.
#include <cstdint>

#include "snes/sa1.h"
#include "snes/sa1_internal.h"

namespace sa1 {
namespace {

constexpr uint32_t kAddressMask = 0xFFFFFF;

inline void set_byte(uint32_t *v, int index, uint8_t b) {
  const int shift = index * 8;
  *v = (*v & ~(0xFFu << shift)) | ((uint32_t)b << shift);
}

// ----------------------------------------------------------------------- DMA

enum DmaSource : uint8_t { kFromRom = 0, kFromBwram = 1, kFromIram = 2 };

uint8_t dma_source_byte(Sa1 *s, uint32_t src) {
  switch (s->reg.dmaSource) {
    case kFromRom: return rom_cpu_read(s, (uint8_t)(src >> 16), (uint16_t)src, s->openBus);
    case kFromBwram: return bwram_read(s, src, s->openBus);
    case kFromIram: return s->iram[src & 0x7FF];
    default: return s->openBus;
  }
}

// Copies the byte count (0: 65536) from source to destination. The cycles
// go to extraCycles: an SA-1 instruction that started it is charged for
// them, a main-CPU start leaves them to be cleared by the next SA-1 step.
void dma_normal(Sa1 *s) {
  Sa1Registers &r = s->reg;
  const uint32_t count = r.dmaCount ? r.dmaCount : 65536;
  const uint32_t cost = r.dmaSource != kFromRom ? 2 : (r.dmaDestBwram ? 2 : 1);
  uint32_t src = r.dmaSourceAddress & kAddressMask, dst = r.dmaDestAddress & kAddressMask;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t v = dma_source_byte(s, src);
    src = (src + 1) & kAddressMask;
    if (r.dmaDestBwram) bwram_write(s, dst, v);
    else s->iram[dst & 0x7FF] = v;
    dst = (dst + 1) & kAddressMask;
  }
  s->extraCycles += count * cost;
  r.pendingDmaIrq = 1;
  r.dmaCount = 0;
}

// ------------------------------------------------------ character conversion

// Stores the bitplanes of one row of eight pixels (pixel j in bits
// j*bpp..) as the bytes of a bitplane tile row at I-RAM `row_base`.
void store_planes(Sa1 *s, uint32_t row_base, uint64_t pixels, unsigned bpp) {
  for (unsigned p = 0; p < bpp; p++) {
    uint8_t plane = 0;
    for (unsigned j = 0; j < 8; j++) plane |= (uint8_t)(((pixels >> (j * bpp + p)) & 1) << (7 - j));
    s->iram[(row_base + (p >> 1) * 16 + (p & 1)) & 0x7FF] = plane;
  }
}

// Converts the tile of the virtual bitmap that BW-RAM offset `o` starts.
void convert_tile_type1(Sa1 *s, uint32_t o) {
  const Sa1Registers &r = s->reg;
  const unsigned c = r.charConvDepth, w = r.charConvWidth;
  const unsigned bpp = 8u >> c;
  const uint64_t size = s->bwramSize;
  const uint64_t src = r.dmaSourceAddress & kAddressMask;
  const uint64_t t = ((o + size - src % size) % size) >> (6 - c);
  const uint64_t row_len = (8ull << w) >> c;
  const uint64_t base = src + (t & ((1u << w) - 1)) * bpp + (t >> w) * row_len * 8;
  const uint32_t dst = r.dmaDestAddress;
  for (unsigned row = 0; row < 8; row++) {
    uint64_t pixels = 0;
    for (unsigned i = 0; i < bpp; i++) pixels |= (uint64_t)s->bwram[(base + row * row_len + i) % size] << (8 * i);
    store_planes(s, dst + 2 * row, pixels, bpp);
  }
}

// One row of a type-2 conversion from the bitmap register file.
void convert_row_type2(Sa1 *s) {
  Sa1Registers &r = s->reg;
  const unsigned c = r.charConvDepth;
  const unsigned planes = 8u >> c;
  const unsigned row = s->rowCounter & 15;
  const uint8_t *px = &r.bitmapFile[(row & 1) ? 8 : 0];
  uint64_t pixels = 0;
  for (unsigned j = 0; j < 8; j++) pixels |= (uint64_t)(px[j] & ((1u << planes) - 1)) << (j * planes);
  const uint32_t base = ((r.dmaDestAddress & 0x7FF) & ~((1u << (7 - c)) - 1)) + (row & 8) * planes + (row & 7) * 2;
  store_planes(s, base, pixels, planes);
  s->rowCounter = (uint8_t)((row + 1) & 15);
}

// ------------------------------------------------------------- arithmetic

void arithmetic(Sa1 *s) {
  Sa1Registers &r = s->reg;
  const int64_t a = (int16_t)r.mathA, b = (int16_t)r.mathB;
  if (r.mathCumulative) {
    const uint64_t sum = r.mathResult + (uint64_t)(a * b);
    r.mathOverflow = sum > 0xFFFFFFFFFFull;
    r.mathResult = sum & 0xFFFFFFFFFFull;
    r.mathB = 0;
  } else if (!r.mathDivide) {
    r.mathResult = (uint32_t)(int32_t)(a * b);
    r.mathB = 0;
  } else {
    const int64_t divisor = r.mathB;  // unsigned
    if (divisor == 0) {
      r.mathResult = 0;
    } else {
      int64_t rem = a % divisor;
      if (rem < 0) rem += divisor;
      const int64_t q = (a - rem) / divisor;
      r.mathResult = ((uint64_t)q & 0xFFFF) | ((uint64_t)rem << 16);
    }
    r.mathA = r.mathB = 0;
  }
}

// -------------------------------------------------------------- bit reader

uint8_t variable_read(Sa1 *s, uint32_t address) {
  const uint8_t bank = (uint8_t)(address >> 16);
  const uint16_t off = (uint16_t)address;
  const bool low = !(bank & 0x40);
  if ((low && off >= 0x8000) || bank >= 0xC0) {
    uint32_t index;
    return rom_map(s, bank, off, &index) ? s->rom[index] : s->openBus;
  }
  if (bank >= 0x40 && bank < 0x50) return bwram_read(s, ((uint32_t)(bank - 0x40) << 16) | off, s->openBus);
  if (low && off >= 0x6000) return bwram_read(s, (uint32_t)s->reg.mainBwramBlock * 0x2000 + (off & 0x1FFF), s->openBus);
  if (low && (off < 0x0800 || (off >= 0x3000 && off < 0x3800))) return s->iram[off & 0x7FF];
  return 0xFF;
}

uint32_t bit_reader_window(Sa1 *s) {
  const uint32_t a = s->reg.bitAddress & kAddressMask;
  const uint32_t v = variable_read(s, a) | (uint32_t)variable_read(s, (a + 1) & kAddressMask) << 8 |
                     (uint32_t)variable_read(s, (a + 2) & kAddressMask) << 16;
  return v >> (s->reg.bitOffset & 7);
}

void bit_reader_advance(Sa1 *s, unsigned n) {
  Sa1Registers &r = s->reg;
  const unsigned bits = (r.bitOffset & 7) + n;
  r.bitAddress = (r.bitAddress + (bits >> 3)) & kAddressMask;
  r.bitOffset = (uint8_t)(bits & 7);
}

}  // namespace

uint8_t char_conv_type1_read(Sa1 *s, uint32_t o, uint8_t open_bus) {
  if (!s->bwram) return open_bus;  // nothing to convert from
  const uint32_t tile = 64u >> s->reg.charConvDepth;
  const uint32_t k = o & (tile - 1);
  if (k == 0) convert_tile_type1(s, o);
  return s->iram[(s->reg.dmaDestAddress + k) & 0x7FF];
}

void units_write(Sa1 *s, uint16_t a, uint8_t v) {
  Sa1Registers &r = s->reg;
  switch (a) {
    case 0x2230:
      r.dmaEnable = (v >> 7) & 1;
      r.dmaPriority = (v >> 6) & 1;
      r.dmaCharConv = (v >> 5) & 1;
      r.dmaCharConvType1 = (v >> 4) & 1;
      r.dmaDestBwram = (v >> 2) & 1;
      r.dmaSource = v & 3;
      if (!(v & 0x80)) s->rowCounter = 0;
      return;
    case 0x2231: {
      r.charConvEnd = (v >> 7) & 1;
      const uint8_t w = (v >> 2) & 7, c = v & 3;
      r.charConvWidth = w > 5 ? 5 : w;
      r.charConvDepth = c > 2 ? 2 : c;
      if (v & 0x80) s->charConvActive = 0;
      return;
    }
    case 0x2232: set_byte(&r.dmaSourceAddress, 0, v); return;
    case 0x2233: set_byte(&r.dmaSourceAddress, 1, v); return;
    case 0x2234: r.dmaSourceAddress = (r.dmaSourceAddress & 0xFFFF) | ((uint32_t)v << 16); return;
    case 0x2235: set_byte(&r.dmaDestAddress, 0, v); return;
    case 0x2236:
      set_byte(&r.dmaDestAddress, 1, v);
      if (!r.dmaEnable) return;
      if (!r.dmaCharConv && !r.dmaDestBwram) {
        dma_normal(s);
      } else if (r.dmaCharConv && r.dmaCharConvType1) {
        s->charConvActive = 1;
        r.pendingCharConvIrq = 1;
      }
      return;
    case 0x2237:
      r.dmaDestAddress = (r.dmaDestAddress & 0xFFFF) | ((uint32_t)v << 16);
      if (r.dmaEnable && !r.dmaCharConv && r.dmaDestBwram) dma_normal(s);
      return;
    case 0x2238: r.dmaCount = (uint16_t)((r.dmaCount & 0xFF00) | v); return;
    case 0x2239: r.dmaCount = (uint16_t)((r.dmaCount & 0x00FF) | (v << 8)); return;
    case 0x223F: r.bitmap2bpp = (v >> 7) & 1; return;
    case 0x2250:
      r.mathDivide = v & 1;
      r.mathCumulative = (v >> 1) & 1;
      if (v & 2) r.mathResult = 0;
      return;
    case 0x2251: r.mathA = (uint16_t)((r.mathA & 0xFF00) | v); return;
    case 0x2252: r.mathA = (uint16_t)((r.mathA & 0x00FF) | (v << 8)); return;
    case 0x2253: r.mathB = (uint16_t)((r.mathB & 0xFF00) | v); return;
    case 0x2254:
      r.mathB = (uint16_t)((r.mathB & 0x00FF) | (v << 8));
      arithmetic(s);
      return;
    case 0x2258:
      r.bitsPerRead = (v & 0x0F) ? (v & 0x0F) : 16;
      r.bitAutoIncrement = (v >> 7) & 1;
      if (!(v & 0x80)) bit_reader_advance(s, r.bitsPerRead);
      return;
    case 0x2259: set_byte(&r.bitAddress, 0, v); return;
    case 0x225A: set_byte(&r.bitAddress, 1, v); return;
    case 0x225B:
      r.bitAddress = (r.bitAddress & 0xFFFF) | ((uint32_t)v << 16);
      r.bitOffset = 0;
      return;
    default:
      if (a >= 0x2240 && a <= 0x224F) {
        r.bitmapFile[a & 15] = v;
        if ((a == 0x2247 || a == 0x224F) && r.dmaEnable && r.dmaCharConv && !r.dmaCharConvType1) convert_row_type2(s);
      }
      return;
  }
}

uint8_t units_read(Sa1 *s, uint16_t a) {
  Sa1Registers &r = s->reg;
  if (a >= 0x2306 && a <= 0x230A) return (uint8_t)(r.mathResult >> (8 * (a - 0x2306)));
  if (a == 0x230B) return (uint8_t)(r.mathOverflow << 7);
  if (a == 0x230C) return (uint8_t)bit_reader_window(s);
  if (a == 0x230D) {
    const uint8_t v = (uint8_t)(bit_reader_window(s) >> 8);
    if (r.bitAutoIncrement) bit_reader_advance(s, r.bitsPerRead);
    return v;
  }
  return 0xFF;
}

}  // namespace sa1
