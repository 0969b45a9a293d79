// World-tile shadow: VRAM write mapping, tile lookup with the periodic fold,
// the deck match score, and the retain-mode shift, gap fill and keep range.
#include <gtest/gtest.h>

#include <random>

#include "ppu/ws_shadow.h"
#include "ppu_test_util.h"

namespace {

// Puts both layers back to their defaults (settings included) and empties
// the maps.
void ResetShadow() {
  for (int l = 0; l < 2; l++) {
    WsShadowSetRetainHistory(l, 0);
    WsShadowSetCaptureCols(l, 0);
    WsShadowSetWestKeep(l, 0);
    WsShadowSetEastKeep(l, 0);
    WsShadowSetRejectEastEcho(l, 0);
    WsShadowSetRespectGameWrites(l, 0);
    WsShadowSetBlankTile(l, 0x10000);
  }
  WsShadowReset();
}

class WsShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShadow();
    ppu = MakePpu();
  }
  void TearDown() override {
    // Leave no active layer behind for other tests' renderers.
    WsShadowFrame(ppu.get());
    ResetShadow();
  }
  void Frame(int32_t x, int32_t y) {
    WsShadowSetWorld(0, x, y);
    WsShadowFrame(ppu.get());
  }
  void VramRow(int row, int col0, int col1, uint16_t entry) {
    for (int c = col0; c <= col1; c++) ppu->vram[row * 32 + c] = entry;
  }
  int Cell(int col, int row, uint16_t *out = nullptr) {
    uint16_t e = 0;
    int r = WsShadowDebugCell(0, col, row, &e);
    if (out) *out = e;
    return r;
  }
  // Retain mode at world column 100 (pixel 800) with rows 0-10 of the map full.
  void RetainSetup(int32_t y) {
    WsShadowSetRetainHistory(0, 1);
    for (int r = 0; r <= 10; r++) VramRow(r, 0, 31, 0x0001);
    Frame(800, y);
  }
  PpuPtr ppu;
};

TEST_F(WsShadowTest, VramWritesLandInTheWorldRowAndScreen) {
  // Narrow map, world Y 40 tiles deep: map row 3 is world row 40 + 27.
  Frame(0, 40 * 8);
  SetVramWord(ppu.get(), 3 * 32 + 5, 0x1234);
  uint16_t e = 0;
  ASSERT_EQ(WsShadowLookupWorldTile(0, 5, 67, &e), 1);
  EXPECT_EQ(e, 0x1234);

  // Wide map moving left: a write to the screen not holding the world screen
  // goes one screen to the left. The 16-bit $2118 path reaches the shadow too.
  W(ppu.get(), 0x2107, 0x01);
  Frame(600, 0);
  Frame(590, 0);  // screen 2 (even), direction -1
  ppu_vram_word_stored(ppu.get(), 1024 + 7);
  ppu->vram[1024 + 7] = 0x0777;
  ppu_vram_word_stored(ppu.get(), 1024 + 7);
  ASSERT_EQ(WsShadowLookupWorldTile(0, 7 + 32, 0, &e), 1);
  EXPECT_EQ(e, 0x0777);
}

TEST_F(WsShadowTest, TileLookupPassesThroughInsideAndFoldsPeriodicRows) {
  // 16-pixel tiles: x = 240 still lies inside the picture.
  W(ppu.get(), 0x2105, 0x10);
  Frame(0, 0);
  EXPECT_EQ(WsShadowTile(0, 240, 0, 0, 0, 0x0ABC), 0x0ABC);
  W(ppu.get(), 0x2105, 0x00);

  // A row repeating every 8 columns, start column 3: 5 columns beyond the
  // window the entry of column 3 + 5 comes back.
  for (int c = 0; c < 64; c++) ppu->vram[(c & 32 ? 1024 : 0) + (c & 31)] = (uint16_t)(0x100 + c % 8);
  WsShadowSetPeriodicFold(0);
  WsShadowFrame(ppu.get());
  const uint32_t word = 1024 + 8;  // map column 3 + 32 + 5: screen 1, column 8
  EXPECT_EQ(WsShadowTile(0, 256 + 5 * 8, 0, 3 * 8, word, 0x7777), 0x100 + (3 + 5) % 8);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[kWsStatRightPeriodHits], 1u);

  // Without the fold a miss gives the blank tile; entry 0xFFFF is a tile.
  ResetShadow();
  Frame(0, 0);
  WsShadowSetBlankTile(0, 0xFFFF);
  EXPECT_EQ(WsShadowTile(0, -8 * 40, 0, 0, 0, 0x0001), 0xFFFF);
}

TEST_F(WsShadowTest, DeckMatchNeedsFourOverlappingColumns) {
  static uint16_t e[32 * 32];
  static uint8_t m[32 * 32];
  for (int i = 0; i < 32 * 32; i++) {
    e[i] = 1;
    m[i] = 1;
  }
  int n = 0;
  EXPECT_EQ(ScoreLiveViewportDy(e, m, 10, 20, 0, e, m, 10, 20, 7, 0, &n), -1);  // 3 columns
  EXPECT_EQ(ScoreLiveViewportDy(e, m, 10, 20, 0, e, m, 10, 20, 6, 0, &n), 2 * 4 * 20);
  EXPECT_EQ(n, 80);
}

TEST_F(WsShadowTest, WestKeepIsClampedTo32Columns) {
  WsShadowSetRetainHistory(0, 1);
  WsShadowSetWestKeep(0, 40);
  Frame(800, 0);
  WsShadowForceWestViewportTile(0, 100 - 33, 0, 0x0042);
  WsShadowForceWestViewportTile(0, 100 - 32, 0, 0x0042);
  Frame(800, 0);
  EXPECT_EQ(Cell(100 - 33, 0), 0);
  EXPECT_EQ(Cell(100 - 32, 0), 1);
}

TEST_F(WsShadowTest, RetainModeShiftFollowsTheDenseRowMarker) {
  struct Case {
    const char *name;
    int32_t y1, y2;
    bool reject;
    bool shifted;
  };
  const Case cases[] = {
      {"deck marker 10, live marker 9: shift +1", 0, 0, false, true},
      {"tile-boundary flag with east-echo rejection: no shift", 6, 8, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ResetShadow();
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    WsShadowSetRejectEastEcho(0, c.reject);
    RetainSetup(c.y1);
    WsShadowForceWestViewportTile(0, 99, 5, 0x0042);
    VramRow(10, 0, 31, 0);  // the dense rows now end at row 9
    Frame(800, c.y2);
    uint16_t e = 0;
    if (c.shifted) {
      ASSERT_EQ(Cell(99, 4, &e), 1);
      EXPECT_EQ(e, 0x0042);
      EXPECT_EQ(Cell(99, 5), 0);
    } else {
      ASSERT_EQ(Cell(99, 5, &e), 1);
      EXPECT_EQ(e, 0x0042);
    }
  }
}

TEST_F(WsShadowTest, GapFillExtendsAStoredColumnUpToTheMatchingLiveColumn) {
  WsShadowSetRetainHistory(0, 1);
  // Live columns occupied from row 2 to 12; live column 0 (map column 4)
  // is empty in row 3.
  for (int r = 2; r <= 12; r++) VramRow(r, 0, 31, (uint16_t)(0x10 + r));
  ppu->vram[3 * 32 + 4] = 0;
  Frame(800, 0);
  for (int r = 5; r <= 9; r++) WsShadowForceWestViewportTile(0, 99, r, (uint16_t)(0x50 + r - 5));
  Frame(800, 0);
  uint16_t e = 0;
  EXPECT_EQ(Cell(99, 1), 0);
  ASSERT_EQ(Cell(99, 2, &e), 1);
  EXPECT_EQ(e, 0x12);
  ASSERT_EQ(Cell(99, 3, &e), 1);
  EXPECT_EQ(e, 0x50);  // live cell empty: the stored row-5 entry
  ASSERT_EQ(Cell(99, 4, &e), 1);
  EXPECT_EQ(e, 0x14);
}

TEST_F(WsShadowTest, PrefillAndForceRespectGameData) {
  Frame(0, 0);
  WsShadowPrefillTile(0, 100, 100, 0x0011);
  WsShadowPrefillTile(0, 100, 100, 0x0022);  // provisional: replaced
  EXPECT_EQ(Cell(100, 100), 2);
  WsShadowForceTile(0, 100, 100, 0x0033);
  WsShadowPrefillTile(0, 100, 100, 0x0044);  // game-equivalent: kept
  uint16_t e = 0;
  EXPECT_EQ(Cell(100, 100, &e), 1);
  EXPECT_EQ(e, 0x0033);
  uint64_t stats[kWsStatCount];
  WsShadowGetMarginStats(0, stats);
  EXPECT_EQ(stats[kWsStatPrefilled], 1u);
  EXPECT_EQ(stats[kWsStatPrefillReplaced], 1u);
}

// A game scrolls a 128-column world right through a 32-column map, writing
// each column as it comes into view (overwriting the one that left on the
// left). At 384 wide, with the shadow, the left margin shows the world's
// columns that VRAM no longer holds; without it, VRAM's wrapped columns.
TEST_F(WsShadowTest, ScrollingWorldShowsItsOwnColumnsInTheLeftMargin) {
  constexpr int kExtra = 64;
  auto worldTile = [](int wc) { return (uint16_t)(1 + wc % 7); };
  auto colourOf = [](int tile) { return Rgb(4 * tile, 0, 0); };
  struct Case {
    bool shadow;
  };
  for (Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.shadow ? "with the shadow" : "without the shadow");
    ResetShadow();
    ppu = MakePpu();
    Ppu *p = ppu.get();
    for (int k = 1; k <= 7; k++) {
      Solid4bppTile(p, 0, k, k);
      SetColor(p, (uint8_t)k, Bgr(4 * k, 0, 0));
    }
    W(p, 0x2105, 0x01);  // mode 1
    W(p, 0x2107, 0x10);  // BG1 map $1000, 32 columns
    W(p, 0x210B, 0x00);
    W(p, 0x212C, 0x01);
    W(p, 0x2100, 0x0F);
    auto writeColumn = [&](int wc) {  // the game's column upload, one word at a time down the column
      W(p, 0x2115, 0x81);
      W(p, 0x2116, (uint8_t)(wc & 31));
      W(p, 0x2117, 0x10);
      for (int r = 0; r < 32; r++) {
        W(p, 0x2118, (uint8_t)worldTile(wc));
        W(p, 0x2119, 0);
      }
    };
    for (int wc = 0; wc < 32; wc++) writeColumn(wc);
    TestFrame f;
    for (int wx = 0; wx <= 96 * 8; wx += 8) {
      if (wx) writeColumn((wx >> 3) + 31);
      W(p, 0x210D, (uint8_t)wx);
      W(p, 0x210D, (uint8_t)(wx >> 8));
      if (c.shadow) WsShadowSetWorld(0, wx, 0);
      WsShadowFrame(p);
      RenderFrame(p, f, 1, kExtra);
    }
    const int wx = 96 * 8;
    for (int x : {-64, -33, -8, -1, 0, 100, 255}) {
      SCOPED_TRACE("x " + std::to_string(x));
      const int wc = (wx + x) >> 3;
      const int vramTile = worldTile(wc + (x < 0 ? 32 : 0));  // the column that now holds that map slot
      const int expected = (c.shadow || x >= 0) ? worldTile(wc) : vramTile;
      EXPECT_EQ(f.at(x, 20, kExtra), colourOf(expected));
    }
  }
}

// A 16x16-tile layer takes a world tile in the margin with the fine column
// and row of the world position, not of the scroll: world X 1000 with
// scroll 0 puts picture column -10 at world pixel 990, fine column 14 (the
// right half of the 16-pixel tile), where the scroll alone gives 6.
TEST_F(WsShadowTest, BigTilesInTheMarginUseTheWorldFineColumn) {
  Ppu *p = ppu.get();
  constexpr int kExtra = 32;
  auto solidRow = [&](int tile, int r, int colourOf(int)) {
    uint16_t w0 = 0, w1 = 0;
    for (int k = 0; k < 8; k++) {
      const int v = colourOf(k), bit = 7 - k;
      w0 |= (uint16_t)(((v & 1) << bit) | (((v >> 1) & 1) << (8 + bit)));
      w1 |= (uint16_t)((((v >> 2) & 1) << bit) | (((v >> 3) & 1) << (8 + bit)));
    }
    p->vram[tile * 16 + r] = w0;
    p->vram[tile * 16 + r + 8] = w1;
  };
  for (int r = 0; r < 8; r++) {
    solidRow(0x20, r, [](int) { return 3; });
    solidRow(0x21, r, [](int k) { return k == 6 ? 2 : 1; });
  }
  SetColor(p, 1, Bgr(31, 0, 0));
  SetColor(p, 2, Bgr(0, 31, 0));
  SetColor(p, 3, Bgr(0, 0, 31));
  W(p, 0x2105, 0x11);  // mode 1, BG1 16x16 tiles
  W(p, 0x2107, 0x10);  // map $1000, empty
  W(p, 0x212C, 0x01);
  W(p, 0x2100, 0x0F);
  Frame(1000, 0);
  WsShadowForceTile(0, 1000 / 16 - 1, 1, 0x0020);  // world column 61, row 1 (lines 16-31)
  TestFrame f;
  RenderFrame(p, f, 1, kExtra);
  const int row = 20;  // line 21: fine row 5
  EXPECT_EQ(f.at(-10, row, kExtra), Rgb(0, 31, 0));
  EXPECT_EQ(f.at(-11, row, kExtra), Rgb(31, 0, 0));
  EXPECT_EQ(f.at(-16, row, kExtra), Rgb(31, 0, 0));
  EXPECT_EQ(f.at(-17, row, kExtra), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(-24, row, kExtra), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(-25, row, kExtra), 0u);  // world column 60 holds nothing: VRAM's empty entry
  EXPECT_EQ(f.at(-10, 40, kExtra), 0u);   // world row 2 holds nothing either
}

// Negative and far world positions and random calls stay inside the buffers
// (checked by the sanitizer build).
TEST_F(WsShadowTest, NegativeWorldPositionsAndRandomCallsStayInBounds) {
  std::mt19937 rng(22);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 3000; i++) {
    int layer = any(-1, 2);
    switch (any(0, 9)) {
      case 0: WsShadowSetWorld(layer, any(-40000, 40000), any(-9000, 9000)); break;
      case 1: WsShadowSetRetainHistory(layer, any(0, 1)); break;
      case 2:
        W(ppu.get(), 0x2107, (uint8_t)any(0, 255));
        W(ppu.get(), 0x2105, (uint8_t)any(0, 255));
        WsShadowFrame(ppu.get());
        break;
      case 3: WsShadowOnVramWrite((uint16_t)any(0, 0xFFFF), (uint16_t)any(0, 0xFFFF)); break;
      case 4: WsShadowTile(layer, any(-300, 560), any(-300, 1200), any(0, 1023), (uint32_t)any(0, 0xFFFF), 1); break;
      case 5: WsShadowPrefillTile(layer, any(-5000, 5000), any(-600, 600), 1); break;
      case 6: WsShadowForceWestViewportTile(layer, any(-5000, 5000), any(-600, 600), 1); break;
      case 7: WsShadowSetPeriodicFold(layer); break;
      case 8: WsShadowSetWestKeep(layer, any(-10, 50)); WsShadowSetCaptureCols(layer, any(-10, 60)); break;
      default: WsShadowInvalidateTile(layer, any(-5000, 5000), any(-600, 600)); break;
    }
  }
  SUCCEED();
}

}  // namespace

TEST_F(WsShadowTest, DeckMatchNeedsMoreThan15CountedCells) {
  // Four overlapping columns of four rows, all occupied with one entry:
  // 16 counted cells score 2 each. With one cell empty in both grids, 15
  // are counted and the match has no score.
  struct Case {
    bool hole;
    int score, count;
  } cases[] = {{false, 32, 16}, {true, -1, 15}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hole);
    static uint16_t e[32 * 32];
    static uint8_t m[32 * 32];
    for (int i = 0; i < 32 * 32; i++) {
      e[i] = 1;
      m[i] = 1;
    }
    if (c.hole) m[2 * 32 + 1] = 0;
    int n = 0;
    EXPECT_EQ(ScoreLiveViewportDy(e, m, 4, 4, 0, e, m, 4, 4, 0, 0, &n), c.score);
    EXPECT_EQ(n, c.count);
  }
}

TEST_F(WsShadowTest, DenseRowsNeedMoreThanFourOccupiedCells) {
  // Rows 0-10 with k occupied cells and row 11 with one; then row 10 is
  // emptied. With k = 5 the dense-row markers move from 10 to 9 and the kept
  // column shifts up a row; with k = 4 no row is dense, both markers are the
  // bottom-most occupied row 11, and nothing else asks for a shift.
  struct Case {
    int k;
    bool shifted;
  } cases[] = {{5, true}, {4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.k);
    ResetShadow();
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    WsShadowSetRetainHistory(0, 1);
    for (int r = 0; r <= 10; r++) VramRow(r, 0, c.k - 1, 0x0001);
    VramRow(11, 0, 0, 0x0001);
    Frame(800, 0);
    WsShadowForceWestViewportTile(0, 99, 5, 0x0042);
    VramRow(10, 0, 31, 0);
    Frame(800, 0);
    uint16_t e = 0;
    ASSERT_EQ(Cell(99, c.shifted ? 4 : 5, &e), 1);
    EXPECT_EQ(e, 0x0042);
  }
}

TEST_F(WsShadowTest, TileBoundaryFlagNeedsBothFineOffsetsWithinThreeOfTheEdge) {
  // The dense-row marker asks for a shift of +1 (as above) with east-echo
  // rejection on: the shift is dropped exactly when the fine Y offsets of
  // the deck (p) and of this frame (q) straddle a tile edge, one at 5-7 and
  // the other at 0-2.
  struct Case {
    int32_t p, q;
    bool flag;
  } cases[] = {{5, 2, true}, {2, 5, true}, {4, 2, false}, {5, 3, false}, {3, 5, false}, {2, 4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "p " << c.p << " q " << c.q);
    ResetShadow();
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    WsShadowSetRejectEastEcho(0, 1);
    RetainSetup(c.p);
    WsShadowForceWestViewportTile(0, 99, 5, 0x0042);
    VramRow(10, 0, 31, 0);
    Frame(800, c.q);
    uint16_t e = 0;
    ASSERT_EQ(Cell(99, c.flag ? 5 : 4, &e), 1);
    EXPECT_EQ(e, 0x0042);
  }
}

TEST_F(WsShadowTest, GapFillNeedsAMatchScoreOfAtLeastTwo) {
  // Live column 0 (map column 4) is occupied in rows 2, 4, 5 and 6 (row 3
  // empty), no other column is. Against a stored column written in rows 5-8 it scores
  // 2 + 2 - 1 - 1 = 2, a good match: rows 2-4 are filled and the empty live
  // row 3 takes the stored row-5 entry. Stored rows 5-9 score 1: only the
  // occupied live rows 2 and 4 are copied.
  struct Case {
    int last;
    bool good;
  } cases[] = {{8, true}, {9, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.last);
    ResetShadow();
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    WsShadowSetRetainHistory(0, 1);
    for (int r : {2, 4, 5, 6}) ppu->vram[r * 32 + 4] = (uint16_t)(0x10 + r);
    Frame(800, 0);
    for (int r = 5; r <= c.last; r++) WsShadowForceWestViewportTile(0, 99, r, (uint16_t)(0x50 + r - 5));
    Frame(800, 0);
    uint16_t e = 0;
    ASSERT_EQ(Cell(99, 2, &e), 1);
    EXPECT_EQ(e, 0x12);
    ASSERT_EQ(Cell(99, 4, &e), 1);
    EXPECT_EQ(e, 0x14);
    EXPECT_EQ(Cell(99, 3, &e), c.good ? 1 : 0);
    if (c.good) {
      EXPECT_EQ(e, 0x50);
    }
  }
}

TEST_F(WsShadowTest, RowMassVoteNeedsEightOccupiedCellsInEachGrid) {
  // The deck has a cells in row 3, b in row 4 and one in row 20; the live
  // grid the same one row higher (row 20 stays). No row is dense, so both
  // markers are row 20; with east-echo rejection only the mass vote can ask
  // for a shift. Its row overlap is a + b at dy +1 against min(a, b) + 1 at
  // dy 0, a vote for both cases below, but only 8 cells per grid count.
  struct Case {
    int a, b;
    bool shifted;
  } cases[] = {{3, 4, true}, {2, 4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " + " << c.b << " + 1 cells");
    ResetShadow();
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    WsShadowSetRejectEastEcho(0, 1);
    WsShadowSetRetainHistory(0, 1);
    VramRow(3, 0, c.a - 1, 0x0001);
    VramRow(4, 0, c.b - 1, 0x0001);
    VramRow(20, 0, 0, 0x0001);
    Frame(800, 0);
    WsShadowForceWestViewportTile(0, 99, 5, 0x0042);
    std::memset(ppu->vram, 0, sizeof(ppu->vram));
    VramRow(2, 0, c.a - 1, 0x0001);
    VramRow(3, 0, c.b - 1, 0x0001);
    VramRow(20, 0, 0, 0x0001);
    Frame(800, 0);
    uint16_t e = 0;
    ASSERT_EQ(Cell(99, c.shifted ? 4 : 5, &e), 1);
    EXPECT_EQ(e, 0x0042);
  }
}
