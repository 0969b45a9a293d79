// The SA-1's units: arithmetic, normal DMA with its costs, character
// conversion types 1 and 2 against a reference converter, and the bit
// reader.
#include <gtest/gtest.h>

#include <random>

#include "sa1_test_util.h"

namespace {

uint64_t result40(Sa1Rig &rig) {
  uint64_t v = 0;
  for (int i = 0; i < 5; i++) v |= (uint64_t)rig.sa1_read(0x2306 + i) << (8 * i);
  return v;
}

void operands(Sa1Rig &rig, uint16_t a, uint16_t b) {
  rig.sa1_write(0x2251, (uint8_t)a);
  rig.sa1_write(0x2252, (uint8_t)(a >> 8));
  rig.sa1_write(0x2253, (uint8_t)b);
  rig.sa1_write(0x2254, (uint8_t)(b >> 8));
}

TEST(Sa1Units, Arithmetic) {
  struct Case {
    uint8_t mode;  // $2250
    int a, b;
    uint64_t result;
  };
  const Case cases[] = {
      {0, -3, 1000, 0xFFFFF448},
      {0, -32768, -32768, 0x40000000},
      {0, 300, 300, 90000},
      {1, -7, 2, 0x0001FFFC},
      {1, 1234, 0, 0},
      {1, 7, 0xFFFF, 0x00070000},  // the divisor is unsigned
      {1, 1000, 7, (6u << 16) | 142},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.a << " " << c.b);
    Sa1Rig rig;
    rig.sa1_write(0x2250, c.mode);
    operands(rig, (uint16_t)c.a, (uint16_t)c.b);
    EXPECT_EQ(result40(rig), c.result);
    EXPECT_EQ(rig.sa1->reg.mathB, 0);
    EXPECT_EQ(rig.sa1->reg.mathA, c.mode ? 0 : (uint16_t)c.a);
  }
  // Cumulative: the mode write clears the result; -1 x 1 overflows to
  // $FFFFFFFFFF, then + 2 x 3 wraps to 5 with the overflow set again.
  Sa1Rig rig;
  rig.sa1->reg.mathResult = 123;
  rig.sa1_write(0x2250, 0x02);
  EXPECT_EQ(result40(rig), 0u);
  operands(rig, 0xFFFF, 1);
  EXPECT_EQ(result40(rig), 0xFFFFFFFFFFull);
  EXPECT_EQ(rig.sa1_read(0x230B), 0x80);
  operands(rig, 2, 3);
  EXPECT_EQ(result40(rig), 5u);
  EXPECT_EQ(rig.sa1_read(0x230B), 0x80);
  operands(rig, 2, 3);
  EXPECT_EQ(result40(rig), 11u);
  EXPECT_EQ(rig.sa1_read(0x230B), 0x00);
}

// -------------------------------------------------------------------- DMA

void dma_setup(Sa1Rig &rig, uint8_t control, uint32_t src, uint16_t count) {
  rig.sa1_write(0x2230, control);
  rig.sa1_write(0x2238, (uint8_t)count);
  rig.sa1_write(0x2239, (uint8_t)(count >> 8));
  rig.sa1_write(0x2232, (uint8_t)src);
  rig.sa1_write(0x2233, (uint8_t)(src >> 8));
  rig.sa1_write(0x2234, (uint8_t)(src >> 16));
}

TEST(Sa1Units, DmaCopiesWithItsCycleCosts) {
  struct Case {
    const char *name;
    uint8_t control;  // $2230
    uint32_t src;
    uint32_t cost;
  };
  const Case cases[] = {
      {"ROM to I-RAM", 0x80, 0x008100, 1},
      {"ROM to BW-RAM", 0x84, 0xC00100, 2},
      {"BW-RAM to I-RAM", 0x81, 0x000040, 2},
      {"I-RAM to BW-RAM", 0x86, 0x000010, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sa1Rig rig(0x10000, 0x2000);
    rig.sa1->reg.bwramWriteSa1 = 1;
    for (int i = 0; i < 0x2000; i++) rig.bwram[i] = (uint8_t)(i * 7 + 1);
    for (int i = 0; i < 0x800; i++) rig.sa1->iram[i] = (uint8_t)(i * 13 + 5);
    dma_setup(rig, c.control, c.src, 24);
    const bool to_bwram = c.control & 4;
    std::vector<uint8_t> expect(24);
    for (int i = 0; i < 24; i++) {
      switch (c.control & 3) {
        case 0: expect[i] = rig.rom[(c.src & 0x7FFF) + i]; break;
        case 1: expect[i] = rig.bwram[c.src + i]; break;
        default: expect[i] = rig.sa1->iram[c.src + i]; break;
      }
    }
    // The main CPU starts it (destination registers are written by both
    // sides): the cycles wait in extraCycles.
    sa1_cpu_write(rig.sa1, 0x00, 0x2235, 0x00);
    sa1_cpu_write(rig.sa1, 0x00, 0x2236, 0x04);
    if (to_bwram) {
      EXPECT_EQ(rig.sa1->reg.dmaCount, 24);  // $2236 does not start a BW-RAM DMA
      sa1_cpu_write(rig.sa1, 0x00, 0x2237, 0x00);
    }
    EXPECT_EQ(rig.sa1->reg.dmaCount, 0);
    EXPECT_EQ(rig.sa1->reg.pendingDmaIrq, 1);
    EXPECT_EQ(rig.sa1->extraCycles, 24 * c.cost);
    for (int i = 0; i < 24; i++) {
      const uint8_t got = to_bwram ? rig.bwram[0x400 + i] : rig.sa1->iram[0x400 + i];
      EXPECT_EQ(got, expect[i]) << i;
    }
  }
}

TEST(Sa1Units, DmaCountZeroCopies65536Bytes) {
  Sa1Rig rig(0x20000, 0x10000);
  rig.sa1->reg.bwramWriteSa1 = 1;
  dma_setup(rig, 0x84, 0xC00000, 0);
  rig.sa1_write(0x2235, 0);
  rig.sa1_write(0x2236, 0);
  rig.sa1_write(0x2237, 0);
  EXPECT_EQ(rig.sa1->extraCycles, 65536u * 2);
  EXPECT_EQ(rig.bwram[0], rig.rom[0]);
  EXPECT_EQ(rig.bwram[0xFFFF], rig.rom[0xFFFF]);
  EXPECT_EQ(rig.bwram[0x8123], rig.rom[0x8123]);
}

// ---------------------------------------------------- character conversion

TEST(Sa1Units, CharacterConversionType1) {
  std::mt19937 rng(1);
  for (unsigned c = 0; c <= 2; c++) {
    for (unsigned w = 0; w <= 5; w++) {
      SCOPED_TRACE(testing::Message() << "depth code " << c << " width " << (1u << w));
      const unsigned bpp = 8 >> c, width = 1u << w, tile_rows = 2;
      Sa1Rig rig(0x10000, 0x10000);
      const uint32_t src = 0x0100;
      std::vector<uint8_t> bitmap(width * 8 * 8 * tile_rows * bpp / 8);
      for (auto &b : bitmap) b = (uint8_t)rng();
      for (size_t i = 0; i < bitmap.size(); i++) rig.bwram[src + i] = bitmap[i];
      const std::vector<uint8_t> want = reference_tiles(bitmap, width, bpp, tile_rows);

      rig.sa1_write(0x2231, (uint8_t)(w << 2 | c));
      dma_setup(rig, 0xB0, src, 0);  // conversion type 1, destination I-RAM
      rig.sa1_write(0x2235, 0x00);
      rig.sa1_write(0x2236, 0x06);  // I-RAM $0600
      ASSERT_EQ(rig.sa1->charConvActive, 1);
      EXPECT_EQ(rig.main_read(0x2300) & 0x20, 0x20);  // character-conversion IRQ pending
      // The main CPU reads the bitmap's BW-RAM range tile by tile through
      // the $40 bank window and sees bitplane tiles.
      for (size_t i = 0; i < want.size(); i++) {
        const uint32_t o = src + (uint32_t)i;
        ASSERT_EQ(sa1_cpu_read(rig.sa1, 0x40, (uint16_t)o, 0), want[i]) << "byte " << i;
      }
      sa1_cpu_write(rig.sa1, 0x00, 0x2231, 0x80);  // end
      EXPECT_EQ(rig.sa1->charConvActive, 0);
      EXPECT_EQ(sa1_cpu_read(rig.sa1, 0x40, (uint16_t)src, 0), bitmap[0]);
    }
  }
  // Without BW-RAM the read is open bus and nothing is converted.
  Sa1Rig none(0x10000, 0);
  none.sa1->charConvActive = 1;
  EXPECT_EQ(sa1_cpu_read(none.sa1, 0x00, 0x6000, 0x3C), 0x3C);
}

TEST(Sa1Units, CharacterConversionType2Rows) {
  std::mt19937 rng(2);
  for (unsigned c = 0; c <= 2; c++) {
    SCOPED_TRACE(testing::Message() << "depth code " << c);
    const unsigned bpp = 8 >> c;
    Sa1Rig rig;
    rig.sa1_write(0x2231, (uint8_t)c);
    rig.sa1_write(0x2230, 0xA0);  // conversion type 2
    rig.sa1_write(0x2235, 0x35);  // inside the area at $0300
    rig.sa1_write(0x2236, 0x03);
    // Sixteen rows of eight pixels: rows 0-7 make the first tile, 8-15 the
    // second. Even rows come from bytes 0-7 of the register file and odd
    // rows from bytes 8-15, whichever of $2247 and $224F triggers the row.
    std::vector<uint8_t> rows(16 * 8);
    for (auto &p : rows) p = (uint8_t)(rng() & ((1u << bpp) - 1));
    for (unsigned r = 0; r < 16; r++) {
      const unsigned half = (r & 1) ? 8 : 0;
      for (unsigned j = 0; j < 8; j++) {
        rig.sa1->reg.bitmapFile[(half ^ 8) + j] = (uint8_t)rng();  // the half not used
        rig.sa1->reg.bitmapFile[half + j] = rows[r * 8 + j];
      }
      const uint16_t trigger = (r % 3) ? 0x2247 : 0x224F;
      rig.sa1_write(trigger, rig.sa1->reg.bitmapFile[trigger & 15]);
    }
    EXPECT_EQ(rig.sa1->rowCounter, 0);
    std::vector<uint8_t> bitmap(16 * bpp, 0);
    for (unsigned y = 0; y < 16; y++)
      for (unsigned x = 0; x < 8; x++) {
        const size_t bit = ((size_t)y * 8 + x) * bpp;
        bitmap[bit / 8] |= (uint8_t)(rows[y * 8 + x] << (bit % 8));
      }
    const std::vector<uint8_t> want = reference_tiles(bitmap, 1, bpp, 2);
    const uint32_t base = 0x0335 & ~((1u << (7 - c)) - 1);
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(rig.sa1->iram[base + i], want[i]) << "byte " << i;
    rig.sa1_write(0x2230, 0x00);
    EXPECT_EQ(rig.sa1->rowCounter, 0);
  }
}

// ------------------------------------------------------------- bit reader

TEST(Sa1Units, BitReader) {
  Sa1Rig rig;
  const uint8_t table[] = {0xA5, 0x3C, 0xF0, 0x0F, 0x96, 0x69};
  for (size_t i = 0; i < sizeof table; i++) rig.rom[0x100 + i] = table[i];
  auto point = [&](uint32_t a) {
    rig.sa1_write(0x2259, (uint8_t)a);
    rig.sa1_write(0x225A, (uint8_t)(a >> 8));
    rig.sa1_write(0x225B, (uint8_t)(a >> 16));
  };
  auto window = [&]() { return rig.sa1_read(0x230C) | rig.sa1_read(0x230D) << 8; };
  point(0x008100);
  rig.sa1_write(0x2258, 0x84);  // 4 bits, auto-increment
  EXPECT_EQ(window(), 0x3CA5);
  EXPECT_EQ(window(), 0x03CA);
  EXPECT_EQ(rig.sa1->reg.bitAddress, 0x008101u);  // two reads: one byte
  EXPECT_EQ(rig.sa1->reg.bitOffset, 0);
  rig.sa1_write(0x2258, 0x05);  // 5 bits now
  EXPECT_EQ(rig.sa1->reg.bitOffset, 5);
  EXPECT_EQ(window(), (0x0FF03C >> 5) & 0xFFFF);
  rig.sa1_write(0x2258, 0x00);  // 16 bits
  EXPECT_EQ(rig.sa1->reg.bitAddress, 0x008103u);
  EXPECT_EQ(rig.sa1->reg.bitOffset, 5);
  point(0x008102);
  EXPECT_EQ(rig.sa1->reg.bitOffset, 0);
  EXPECT_EQ(window(), 0x0FF0);
  // I-RAM, BW-RAM through $40 and the main CPU's $6000 window.
  rig.sa1->iram[0x10] = 0x12;
  rig.sa1->iram[0x11] = 0x34;
  point(0x003010);
  EXPECT_EQ(window(), 0x3412);
  rig.bwram[0x20] = 0x56;
  rig.bwram[0x21] = 0x78;
  point(0x400020);
  EXPECT_EQ(window(), 0x7856);
  point(0x006020);
  EXPECT_EQ(window(), 0x7856);
  point(0x702000);
  EXPECT_EQ(window(), 0xFFFF);
  // Without ROM the reader gives the open-bus value.
  Sa1 *bare = sa1_create(nullptr, 0, nullptr, 0);
  ASSERT_NE(bare, nullptr);
  bare->openBus = 0x5A;
  bare->reg.bitAddress = 0x008000;
  EXPECT_EQ(bare->cpu->read(bare->cpu->mem, 0x00230C), 0x5A);
  sa1_destroy(bare);
}

}  // namespace
