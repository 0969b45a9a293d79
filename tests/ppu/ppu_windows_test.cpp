// Window span lists, margin spans, merges and the sprite history.
#include <gtest/gtest.h>

#include <vector>

#include "ppu_test_util.h"

namespace {

std::vector<int> Edges(const PpuSpanList &l) { return std::vector<int>(l.edges, l.edges + l.count + 1); }

TEST(PpuWindows, SpansFromWindowRegisters) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  PpuSpanList l;
  struct Case {
    uint8_t sel, wh0, wh1, wh2, wh3, logic;
    int extra;
    std::vector<int> edges;
    uint8_t mask;
  } cases[] = {
      // Window 1 over the whole picture; margins extend it to the span edges.
      {0x02, 0, 255, 0, 0, 0, 32, {-32, 288}, 0x01},
      {0x02, 0, 255, 0, 0, 0, 0, {0, 256}, 0x01},
      // Inverted empty window (WH0 > WH1) masks everything.
      {0x03, 10, 5, 0, 0, 0, 0, {0, 256}, 0x01},
      {0x02, 10, 5, 0, 0, 0, 0, {0, 256}, 0x00},
      // XOR of [16, 31] and [24, 47].
      {0x0A, 16, 31, 24, 47, 2, 0, {0, 16, 24, 32, 48, 256}, 0x0A},
      // AND and XNOR of the same windows.
      {0x0A, 16, 31, 24, 47, 1, 0, {0, 16, 24, 32, 48, 256}, 0x04},
      {0x0A, 16, 31, 24, 47, 3, 0, {0, 16, 24, 32, 48, 256}, 0x15},
      // No window enabled: one unmasked span.
      {0x00, 16, 31, 24, 47, 0, 0, {0, 256}, 0x00},
  };
  for (const Case &c : cases) {
    PpuSetExtraSpace(p, (uint16_t)c.extra);
    W(p, 0x2123, c.sel);
    W(p, 0x2126, c.wh0);
    W(p, 0x2127, c.wh1);
    W(p, 0x2128, c.wh2);
    W(p, 0x2129, c.wh3);
    W(p, 0x212A, c.logic);
    PpuWindows_CalcWithExtra(&l, p, 0, 10, p->extraLeft, p->extraRight);
    EXPECT_EQ(Edges(l), c.edges) << std::hex << (int)c.sel << " " << (int)c.logic;
    EXPECT_EQ(l.mask, c.mask) << std::hex << (int)c.sel << " " << (int)c.logic;
  }
  // The colour window (layer 5) always spans the margins.
  PpuSetExtraSpace(p, 16);
  W(p, 0x2125, 0x00);
  PpuWindows_CalcWithExtra(&l, p, 5, 10, p->extraLeft, p->extraRight);
  EXPECT_EQ(Edges(l), (std::vector<int>{-16, 272}));
  // A layer in the repeat mask keeps the base span [0, 256).
  p->repeatMask = 1;
  PpuWindows_Clear(&l, p, 0, 10);
  EXPECT_EQ(Edges(l), (std::vector<int>{0, 256}));
}

TEST(PpuWindows, SplitAndMarginGap) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  PpuSetExtraSpace(p, 32);
  p->marginGap[0][0] = 8;
  p->marginGap[0][1] = 4;
  PpuSpanList l;
  int16_t shifts[8] = {0};
  PpuWindows_Clear(&l, p, 0, 10);
  l.mask = 0x01;
  PpuApplyMarginGap(p, 0, &l, shifts);
  EXPECT_EQ(Edges(l), (std::vector<int>{-32, 0, 256, 288}));
  EXPECT_EQ(l.mask, 0x07);
  EXPECT_EQ(shifts[0], -8);
  EXPECT_EQ(shifts[1], 0);
  EXPECT_EQ(shifts[2], 4);
  PpuWindowsSplit(&l, shifts, 0);    // on an edge: nothing
  PpuWindowsSplit(&l, shifts, 400);  // outside: nothing
  EXPECT_EQ(l.count, 3);
}

TEST(PpuMerges, ReflectionRepeatAndElastic) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  PpuSetExtraSpace(p, 3);
  std::vector<uint16_t> src(kPpuLineBufferSize, 0), dst(kPpuLineBufferSize, 0);
  for (int x = 0; x < 256; x++) src[x + kPpuLineBufferOrigin] = (uint16_t)(0x1000 + x);
  PpuMergePaddedBackground(p, dst.data(), src.data(), false, false);
  EXPECT_EQ(dst[-1 + kPpuLineBufferOrigin], 0x1001);
  EXPECT_EQ(dst[-3 + kPpuLineBufferOrigin], 0x1003);
  EXPECT_EQ(dst[256 + kPpuLineBufferOrigin], 0x1000 + 254);
  std::fill(dst.begin(), dst.end(), 0);
  PpuSetExtraSpace(p, 64);
  PpuMergePaddedBackground(p, dst.data(), src.data(), true, false);
  EXPECT_EQ(dst[-1 + kPpuLineBufferOrigin], 0x1000 + 255);
  EXPECT_EQ(dst[256 + kPpuLineBufferOrigin], 0x1000);
  std::fill(dst.begin(), dst.end(), 0);
  const int16_t seg[1][4] = {{0, 128, -64, 0}};
  PpuMergeElasticBackground(p, dst.data(), src.data(), seg, 1);
  EXPECT_EQ(dst[-64 + kPpuLineBufferOrigin], 0x1001);
  EXPECT_EQ(dst[-1 + kPpuLineBufferOrigin], 0x1000 + 127);
}

TEST(PpuLineDriver, SpriteHistoryHoldsMovingSprites) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  TestFrame f;
  SetSprite(p, 5, 100, 50, 0, 0, false);
  RenderFrame(p, f);  // first sight: entry made, hold 0
  EXPECT_EQ(p->hold[5], 0);
  for (int i = 1; i <= 3; i++) {
    SetSprite(p, 5, 100 + 3 * i, 50, 0, 0, false);
    RenderFrame(p, f);
    EXPECT_EQ(p->hold[5], 4);
  }
  for (int expect : {3, 2, 1, 0, 0}) {
    RenderFrame(p, f);
    EXPECT_EQ(p->hold[5], expect);
  }
  // A second call for line 0 in the same frame does not update twice.
  ppu_runLine(p, 0);
  EXPECT_EQ(p->historyLine, 0);
}

TEST(PpuLineDriver, RowsAreExactly256PixelsWithoutMargins) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  SetColor(p, 0, Bgr(31, 31, 31));
  TestFrame f;
  RenderFrame(p, f);
  EXPECT_EQ(f.at(0, 0), Rgb(31, 31, 31));
  EXPECT_EQ(f.at(255, 223), Rgb(31, 31, 31));
  EXPECT_EQ(f.at(256, 0), 0xDEADBEEFu);
  EXPECT_EQ(f.at(0, 224), 0xDEADBEEFu);
  RenderFrame(p, f, 0);
  EXPECT_EQ(f.at(256, 0), 0xDEADBEEFu);
}

// Mode 0 BG4 pixels carry BG2's layer code in the line renderer, so BG2's
// colour-math bit decides for them there; the reference renderer uses BG4's.
TEST(PpuLineDriver, Mode0Bg4ColourMathBit) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x00);
  W(p, 0x210A, 0x40);
  W(p, 0x210C, 0x10);  // BG4 chars at $1000
  Solid2bppTile(p, 0x1000, 1, 1);
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1;
  SetColor(p, 96 + 1, Bgr(10, 0, 0));
  W(p, 0x212C, 0x08);
  W(p, 0x2132, 0x20 | 5);  // fixed red 5
  W(p, 0x2131, 0x02);      // math for BG2 only
  TestFrame f;
  RenderFrame(p, f, 1);
  EXPECT_EQ(f.at(10, 10), Rgb(15, 0, 0));
  RenderFrame(p, f, 0);
  EXPECT_EQ(f.at(10, 10), Rgb(10, 0, 0));
  W(p, 0x2131, 0x08);  // math for BG4 only
  RenderFrame(p, f, 0);
  EXPECT_EQ(f.at(10, 10), Rgb(15, 0, 0));
}

}  // namespace

namespace {

// Sprites past column 255 land in the right margin when it is wide enough,
// else they wrap to the left (X - 512) and vanish.
TEST(PpuLineDriver, SpriteInTheRightMarginFollowsTheMarginWidth) {
  for (int extra : {64, 32}) {
    PpuPtr pp = MakePpu();
    Ppu *p = pp.get();
    W(p, 0x2100, 0x0F);
    W(p, 0x2101, 0x03);
    W(p, 0x212C, 0x10);
    SetColor(p, 128 + 1, Bgr(31, 31, 31));
    Solid4bppTile(p, 0x6000, 0, 1);
    for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
    SetSprite(p, 0, 300, 40, 0, 0x30, false);
    TestFrame f;
    RenderFrame(p, f, 1, (uint16_t)extra);
    if (extra == 64) {
      EXPECT_EQ(f.at(300, 40, extra), Rgb(31, 31, 31));
      EXPECT_EQ(f.at(307, 40, extra), Rgb(31, 31, 31));
      EXPECT_EQ(f.at(308, 40, extra), 0u);
    } else {
      // Treated as X = -212: nothing in the row, which ends at column 287.
      for (int x = -32; x <= 287; x++) EXPECT_EQ(f.at(x, 40, extra), 0u) << x;
      EXPECT_EQ(f.at(288, 40, extra), 0xDEADBEEFu);
    }
  }
}

}  // namespace

TEST(PpuLineDriver, SpriteHoldNeedsAMoveOfOneTo31Columns) {
  // From first sight at X = 100, one frame later at 100 + d.
  struct Case {
    int d, hold;
  } cases[] = {{1, 4}, {31, 4}, {-31, 4}, {32, 0}, {-32, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.d);
    PpuPtr pp = MakePpu();
    Ppu *p = pp.get();
    TestFrame f;
    SetSprite(p, 5, 100, 50, 0, 0, false);
    RenderFrame(p, f);
    SetSprite(p, 5, 100 + c.d, 50, 0, 0, false);
    RenderFrame(p, f);
    EXPECT_EQ(p->hold[5], c.hold);
  }
}
