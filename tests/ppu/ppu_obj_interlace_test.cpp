// Sprite interlace (SETINI bit 1) with the tall OBSEL sizes, through both
// renderers: a 32x64 sprite whose 64 rows each carry their row number, so
// every screen row says which sprite row it shows. Under sprite interlace a
// sprite shows at half height, screen row dy taking sprite row 2 * dy + field
// (the field STAT78 bit 7 reports for the frame); the line limits and the
// wrap at Y = 256 use the half height; a vertically flipped tall sprite
// flips its upper and lower 32x32 squares each in place.
#include <gtest/gtest.h>

#include "ppu_test_util.h"

namespace {

constexpr uint32_t kObjBase = 0x6000;  // OBSEL name base 3
constexpr int kSpriteX = 40;
constexpr int kNoRow = -1;

// Colours of sprite palette 0: bit clear, bit set, right-hand columns.
const uint16_t kBit0 = Bgr(31, 0, 0), kBit1 = Bgr(0, 31, 0), kFill = Bgr(0, 0, 31);

// Sprite tile 0 as a 32x64 sprite (tile columns 0-3, tile rows 0-7 at
// tile + 16 per row): in sprite row R, pixels 0-5 hold the bits of R
// (colour 1 for 0, colour 2 for 1), pixels 6-31 colour 3.
void WriteRowNumberedSprite(Ppu *p) {
  for (int R = 0; R < 64; R++) {
    for (int col = 0; col < 4; col++) {
      uint16_t plane0 = 0, plane1 = 0;
      for (int k = 0; k < 8; k++) {
        int x = col * 8 + k;
        int c = x < 6 ? ((R >> x) & 1 ? 2 : 1) : 3;
        plane0 |= (uint16_t)((c & 1) << (7 - k));
        plane1 |= (uint16_t)(((c >> 1) & 1) << (7 - k));
      }
      uint32_t tile = (uint32_t)((R >> 3) * 16 + col);
      p->vram[kObjBase + tile * 16 + (R & 7)] = (uint16_t)(plane0 | plane1 << 8);
      p->vram[kObjBase + tile * 16 + (R & 7) + 8] = 0;
    }
  }
}

// Sprite row shown on screen row y, or kNoRow when the sprite is not there.
int ShownRow(const TestFrame &f, int y) {
  int R = 0;
  for (int b = 0; b < 6; b++) {
    uint32_t c = f.at(kSpriteX + b, y);
    if (c == Rgb(0, 31, 0))
      R |= 1 << b;
    else if (c != Rgb(31, 0, 0))
      return kNoRow;
  }
  return R;
}

class PpuObjInterlace : public ::testing::TestWithParam<uint32_t> {
 protected:
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  TestFrame f;

  void SetUp() override {
    W(p, 0x2100, 0x0F);
    W(p, 0x2105, 0x01);
    W(p, 0x2101, 0xC3);  // size pair 6 (16x32 / 32x64), name base $6000
    W(p, 0x212C, 0x10);
    SetColor(p, 0, 0);
    SetColor(p, 128 + 1, kBit0);
    SetColor(p, 128 + 2, kBit1);
    SetColor(p, 128 + 3, kFill);
    WriteRowNumberedSprite(p);
    for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 224, 0x08, 0, false);  // below the picture, blank tiles
  }

  // Renders frames until one has the given field; returns false if none does.
  bool RenderField(int field) {
    for (int n = 0; n < 2; n++) {
      RenderFrame(p, f, GetParam());
      if ((ppu_read(p, 0x213F) >> 7) == field) return true;
    }
    return false;
  }
};

TEST_P(PpuObjInterlace, TallSpriteShowsEveryOtherRowByField) {
  struct Case {
    int field;
    bool vflip;
    int dy;   // screen rows below the sprite's top
    int row;  // sprite row expected there
  };
  const Case cases[] = {
      {0, false, 0, 0},   {0, false, 1, 2},   {0, false, 16, 32}, {0, false, 31, 62}, {0, false, 32, kNoRow},
      {1, false, 0, 1},   {1, false, 1, 3},   {1, false, 16, 33}, {1, false, 31, 63}, {1, false, 32, kNoRow},
      // Flipped: rows 0-31 and 32-63 each read backwards, the squares not swapped.
      {0, true, 0, 31},   {0, true, 15, 1},   {0, true, 16, 63},  {0, true, 31, 33},  {0, true, 32, kNoRow},
      {1, true, 0, 30},   {1, true, 15, 0},   {1, true, 16, 62},  {1, true, 31, 32},  {1, true, 32, kNoRow},
      {0, false, -1, kNoRow},
  };
  W(p, 0x2133, 0x02);
  const int Y = 60;
  for (bool vflip : {false, true}) {
    SetSprite(p, 0, kSpriteX, Y, 0, vflip ? 0xB0 : 0x30, true);
    for (int field : {0, 1}) {
      ASSERT_TRUE(RenderField(field));
      for (const Case &c : cases) {
        if (c.field != field || c.vflip != vflip) continue;
        EXPECT_EQ(ShownRow(f, Y + c.dy), c.row) << "field " << field << " vflip " << vflip << " dy " << c.dy;
      }
      // 32 pixels wide whatever the height.
      EXPECT_EQ(f.at(kSpriteX + 31, Y), Rgb(0, 0, 31));
      EXPECT_EQ(f.at(kSpriteX + 32, Y), 0u);
    }
  }
}

// Without sprite interlace the same sprite shows all 64 rows in order, and
// a flipped one reads each 32-row square backwards.
TEST_P(PpuObjInterlace, WithoutInterlaceAllRowsShow) {
  const int Y = 60;
  SetSprite(p, 0, kSpriteX, Y, 0, 0x30, true);
  RenderFrame(p, f, GetParam());
  for (int dy = 0; dy < 64; dy++) EXPECT_EQ(ShownRow(f, Y + dy), dy) << "dy " << dy;
  EXPECT_EQ(ShownRow(f, Y + 64), kNoRow);
  SetSprite(p, 0, kSpriteX, Y, 0, 0xB0, true);
  RenderFrame(p, f, GetParam());
  for (int dy = 0; dy < 64; dy++) EXPECT_EQ(ShownRow(f, Y + dy), dy < 32 ? 31 - dy : 95 - dy) << "dy " << dy;
}

// A sprite at Y = 240 wraps to the top of the picture: under interlace its
// half height of 32 rows leaves screen rows 0-15 (sprite rows 32 + 2 * y +
// field); without, rows 0-47.
TEST_P(PpuObjInterlace, SpriteNearTheBottomWrapsOnTheHalfHeight) {
  SetSprite(p, 0, kSpriteX, 240, 0, 0x30, true);
  W(p, 0x2133, 0x02);
  for (int field : {0, 1}) {
    ASSERT_TRUE(RenderField(field));
    EXPECT_EQ(ShownRow(f, 0), 32 + field) << "field " << field;
    EXPECT_EQ(ShownRow(f, 15), 62 + field) << "field " << field;
    EXPECT_EQ(ShownRow(f, 16), kNoRow) << "field " << field;
    EXPECT_EQ(ShownRow(f, 223), kNoRow) << "field " << field;
  }
  W(p, 0x2133, 0x00);
  RenderFrame(p, f, GetParam());
  EXPECT_EQ(ShownRow(f, 0), 16);
  EXPECT_EQ(ShownRow(f, 47), 63);
  EXPECT_EQ(ShownRow(f, 48), kNoRow);
}

// Sprites whose full height would reach a row but whose half height does
// not are not on that row: they neither show there nor count towards its
// 32 sprites and 34 tile columns (counted in full, 40 more sprites of four
// columns would cost sprite 0, drawn last, its tiles).
TEST_P(PpuObjInterlace, LineLimitsCountTheHalfHeight) {
  W(p, 0x2133, 0x02);
  for (int i = 1; i <= 40; i++) SetSprite(p, i, 100 + (i % 4) * 32, 60, 0, 0x30, true);  // rows 60-91 only
  SetSprite(p, 0, kSpriteX, 100, 0, 0x30, true);
  RenderFrame(p, f, GetParam());
  int field = ppu_read(p, 0x213F) >> 7;
  EXPECT_EQ(ShownRow(f, 100), field);
  EXPECT_EQ(f.at(140, 100), 0u);  // where the Y = 60 sprites would be at dy 40
  EXPECT_EQ(f.at(140, 91), Rgb(0, 0, 31));
}

// The small size of pair 6 and 7 is 16x32: 16 columns, 16 rows under
// interlace; the large size of pair 7 is 32x32.
TEST_P(PpuObjInterlace, SmallTallAndPairSevenSizes) {
  W(p, 0x2133, 0x02);
  SetSprite(p, 0, kSpriteX, 60, 0, 0x30, false);
  ASSERT_TRUE(RenderField(0));
  EXPECT_EQ(ShownRow(f, 60), 0);
  EXPECT_EQ(ShownRow(f, 75), 30);
  EXPECT_EQ(ShownRow(f, 76), kNoRow);
  EXPECT_EQ(f.at(kSpriteX + 15, 60), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(kSpriteX + 16, 60), 0u);
  // Flipped 16x32: each 16-row square backwards.
  SetSprite(p, 0, kSpriteX, 60, 0, 0xB0, false);
  ASSERT_TRUE(RenderField(1));
  EXPECT_EQ(ShownRow(f, 60), 14);
  EXPECT_EQ(ShownRow(f, 68), 30);
  EXPECT_EQ(ShownRow(f, 75), 16);

  W(p, 0x2101, 0xE3);  // pair 7: 16x32 / 32x32
  SetSprite(p, 0, kSpriteX, 60, 0, 0xB0, true);
  ASSERT_TRUE(RenderField(1));
  EXPECT_EQ(ShownRow(f, 60), 30);  // square: flipped over its whole height
  EXPECT_EQ(ShownRow(f, 75), 0);
  EXPECT_EQ(ShownRow(f, 76), kNoRow);
  EXPECT_EQ(f.at(kSpriteX + 31, 60), Rgb(0, 0, 31));
}

INSTANTIATE_TEST_SUITE_P(Renderers, PpuObjInterlace, ::testing::Values(1u, 0u),
                         [](const auto &info) { return info.param ? "LineRenderer" : "Reference"; });

}  // namespace
