// Known-answer pictures set up through the register ports: a mode-1 scene,
// mode-7 rotation, windows with colour math, the sprite limits, mosaic,
// offset-per-tile, and the features only one renderer has.
#include <gtest/gtest.h>

#include <string>

#include "ppu/ppu_legacy.h"
#include "ppu_test_util.h"

namespace {

// Both renderers: flags 1 (line renderers) and 0 (reference renderer).
class PpuPicture : public ::testing::TestWithParam<uint32_t> {
 protected:
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  TestFrame f;
  void Render() { RenderFrame(p, f, GetParam()); }
};

void SetupMode1Scene(Ppu *p) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x01);
  W(p, 0x2107, 0x40);
  W(p, 0x2108, 0x48);
  W(p, 0x2109, 0x50);
  W(p, 0x210B, 0x21);
  W(p, 0x210C, 0x03);
  W(p, 0x2101, 0x03);
  W(p, 0x210D, 4);
  W(p, 0x210D, 0);
  SetColor(p, 0, Bgr(0, 0, 8));
  SetColor(p, 1, Bgr(5, 5, 5));
  SetColor(p, 2, Bgr(0, 10, 0));
  SetColor(p, 16 + 3, Bgr(31, 0, 0));
  SetColor(p, 128 + 32 + 5, Bgr(0, 31, 31));
  Solid4bppTile(p, 0x1000, 1, 3);
  Solid4bppTile(p, 0x2000, 1, 2);
  Solid2bppTile(p, 0x3000, 1, 1);
  Solid4bppTile(p, 0x6000, 0, 5);
  SetVramWord(p, 0x4000 + 1 * 32 + 2, 1 | (1 << 10));
  for (int i = 0; i < 1024; i++) p->vram[0x4800 + i] = 1;
  p->vram[0x5000 + 10] = 1 | 0x2000;
  SetSprite(p, 0, 40, 20, 0, 0x24, false);
  W(p, 0x212C, 0x17);
}

TEST_P(PpuPicture, Mode1Scene) {
  SetupMode1Scene(p);
  Render();
  const uint32_t bg2 = Rgb(0, 10, 0), bg1 = Rgb(31, 0, 0), obj = Rgb(0, 31, 31);
  EXPECT_EQ(f.at(0, 100), bg2);
  EXPECT_EQ(f.at(12, 7), bg1);
  EXPECT_EQ(f.at(19, 14), bg1);
  EXPECT_EQ(f.at(11, 7), bg2);
  EXPECT_EQ(f.at(20, 7), bg2);
  EXPECT_EQ(f.at(12, 6), bg2);
  EXPECT_EQ(f.at(12, 15), bg2);
  EXPECT_EQ(f.at(80, 0), bg2);  // BG3 priority tile behind BG2 without BGMODE bit 3
  EXPECT_EQ(f.at(40, 20), obj);
  EXPECT_EQ(f.at(47, 27), obj);
  EXPECT_EQ(f.at(48, 20), bg2);
  EXPECT_EQ(f.at(40, 28), bg2);
  // BGMODE bit 3 puts BG3 priority tiles in front; brightness scales.
  W(p, 0x2105, 0x09);
  W(p, 0x2100, 0x08);
  Render();
  EXPECT_EQ(f.at(80, 0), Rgb(5, 5, 5, 8));
  EXPECT_EQ(f.at(87, 6), Rgb(5, 5, 5, 8));
  EXPECT_EQ(f.at(88, 6), Rgb(0, 10, 0, 8));
  // Forced blank: black rows.
  W(p, 0x2100, 0x8F);
  Render();
  EXPECT_EQ(f.at(12, 7), 0u);
  EXPECT_EQ(f.at(255, 223), 0u);
}

// Mode 7 turned by 90 degrees: screen (x, line) samples plane (line, -x).
void SetupMode7Rotation(Ppu *p, uint8_t m7sel) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x07);
  W(p, 0x211A, m7sel);
  W16(p, 0x211B, 0);
  W16(p, 0x211C, 256);
  W16(p, 0x211D, (uint16_t)-256);
  W16(p, 0x211E, 0);
  W(p, 0x212C, 0x01);
  for (int t = 0; t < 256; t++) {
    int colour = t ? t : 0xC8;  // tile t has colour t; tile 0 colour 0xC8
    for (int k = 0; k < 64; k++) p->vram[t * 64 + k] = (uint16_t)((p->vram[t * 64 + k] & 0xFF) | (colour << 8));
    SetColor(p, (uint8_t)t, (uint16_t)(t * 97 & 0x7FFF));
  }
  for (int r = 0; r < 128; r++)
    for (int c = 0; c < 128; c++) {
      uint16_t &w = p->vram[r * 128 + c];
      w = (uint16_t)((w & 0xFF00) | ((c * 3 + r * 5 + 1) & 0xFF));
    }
  SetColor(p, 0, Bgr(1, 2, 3));
}

uint32_t Colour(const Ppu *p, int idx) {
  uint16_t c = p->cgram[idx];
  return Rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31);
}

TEST_P(PpuPicture, Mode7Rotation) {
  SetupMode7Rotation(p, 0x00);
  Render();
  struct {
    int x, line;
  } pts[] = {{0, 10}, {5, 40}, {8, 1}, {100, 200}, {255, 224}};
  for (auto pt : pts) {
    int tu = pt.line, tv = (-pt.x) & 1023;
    int tile = (((tu >> 3) & 127) * 3 + ((tv >> 3) & 127) * 5 + 1) & 0xFF;
    EXPECT_EQ(f.at(pt.x, pt.line - 1), Colour(p, tile ? tile : 0xC8)) << pt.x << "," << pt.line;
  }
  // Outside the plane (negative v): transparent with M7SEL 0x80, tile 0 with 0xC0.
  W(p, 0x211A, 0x80);
  Render();
  EXPECT_EQ(f.at(5, 39), Rgb(1, 2, 3));
  EXPECT_NE(f.at(0, 39), Rgb(1, 2, 3));  // column 0 is on the plane's edge (v = 0)
  W(p, 0x211A, 0xC0);
  Render();
  EXPECT_EQ(f.at(5, 39), Colour(p, 0xC8));
  // M7SEL bit 0 mirrors the line about the picture's centre.
  W(p, 0x211A, 0x01);
  Render();
  TestFrame plain;
  W(p, 0x211A, 0x00);
  RenderFrame(p, plain, GetParam());
  for (int x : {0, 17, 128, 255}) EXPECT_EQ(f.at(x, 50), plain.at(255 - x, 50));
}

void SetupWindowMath(Ppu *p) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x01);
  W(p, 0x2107, 0x40);
  W(p, 0x210B, 0x01);
  SetColor(p, 0, Bgr(0, 0, 4));
  SetColor(p, 1, Bgr(20, 0, 0));
  Solid4bppTile(p, 0x1000, 1, 1);
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1;
  W(p, 0x2126, 64);
  W(p, 0x2127, 127);
  W(p, 0x2125, 0x20);  // colour window uses window 1
  W(p, 0x212C, 0x01);
  W(p, 0x2132, 0x40 | 10);  // fixed colour green 10
}

TEST_P(PpuPicture, WindowsWithColourMath) {
  SetupWindowMath(p);
  struct Case {
    uint8_t cgwsel, cgadsub;
    uint32_t inside, outside;
  } cases[] = {
      {0x10, 0x01, Rgb(20, 10, 0), Rgb(20, 0, 0)},   // math only inside
      {0x20, 0x01, Rgb(20, 0, 0), Rgb(20, 10, 0)},   // math only outside
      {0x10, 0x41, Rgb(10, 5, 0), Rgb(20, 0, 0)},    // half add
      {0x10, 0x81, Rgb(20, 0, 0), Rgb(20, 0, 0)},    // subtract green 10 from 0
      {0x40, 0x00, Rgb(20, 0, 0), Rgb(0, 0, 0)},     // clipped to black outside
      {0x80, 0x00, Rgb(0, 0, 0), Rgb(20, 0, 0)},     // clipped to black inside
      {0xC0, 0x01, Rgb(0, 10, 0), Rgb(0, 10, 0)},    // always black, then add
      {0x30, 0x01, Rgb(20, 0, 0), Rgb(20, 0, 0)},    // math never
  };
  for (const Case &c : cases) {
    W(p, 0x2130, c.cgwsel);
    W(p, 0x2131, c.cgadsub);
    Render();
    EXPECT_EQ(f.at(64, 50), c.inside) << std::hex << (int)c.cgwsel << " " << (int)c.cgadsub;
    EXPECT_EQ(f.at(127, 50), c.inside) << std::hex << (int)c.cgwsel << " " << (int)c.cgadsub;
    EXPECT_EQ(f.at(63, 50), c.outside) << std::hex << (int)c.cgwsel << " " << (int)c.cgadsub;
    EXPECT_EQ(f.at(128, 50), c.outside) << std::hex << (int)c.cgwsel << " " << (int)c.cgadsub;
  }
  // A layer window hides BG1 inside window 1 (backdrop shows), inverted outside.
  W(p, 0x2130, 0x00);
  W(p, 0x2131, 0x00);
  W(p, 0x2123, 0x02);
  W(p, 0x212E, 0x01);
  Render();
  EXPECT_EQ(f.at(100, 10), Rgb(0, 0, 4));
  EXPECT_EQ(f.at(10, 10), Rgb(20, 0, 0));
  W(p, 0x2123, 0x03);
  Render();
  EXPECT_EQ(f.at(100, 10), Rgb(20, 0, 0));
  EXPECT_EQ(f.at(10, 10), Rgb(0, 0, 4));
}

TEST_P(PpuPicture, SubScreenAdditionAndTransparentSubUsesFixedColourUnhalved) {
  SetupWindowMath(p);
  W(p, 0x2108, 0x48);
  W(p, 0x210B, 0x21);
  SetColor(p, 2, Bgr(0, 0, 20));
  Solid4bppTile(p, 0x2000, 1, 2);
  for (int i = 0; i < 1024; i++) p->vram[0x4800 + i] = (i % 32) < 16 ? 1 : 0;  // BG2 on the left half only
  W(p, 0x212D, 0x02);
  W(p, 0x2130, 0x02);
  W(p, 0x2131, 0x41);  // half add, BG1
  Render();
  EXPECT_EQ(f.at(10, 30), Rgb(10, 0, 10));   // (red 20 + blue 20) / 2
  EXPECT_EQ(f.at(200, 30), Rgb(20, 10, 0));  // transparent sub: fixed colour, not halved
}

TEST_P(PpuPicture, SpriteRangeOverAndTimeOver) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x01);
  W(p, 0x2101, 0x03);
  W(p, 0x212C, 0x10);
  SetColor(p, 0, Bgr(0, 0, 0));
  SetColor(p, 128 + 1, Bgr(31, 31, 31));
  Solid4bppTile(p, 0x6000, 0, 1);
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
  for (int i = 0; i < 32; i++) SetSprite(p, i, i * 7, 50, 0, 0x30, false);
  SetSprite(p, 32, 240, 50, 0, 0x30, false);
  RenderFrame(p, f, GetParam());
  EXPECT_EQ(ppu_read(p, 0x213E), 0x41);
  EXPECT_EQ(f.at(244, 50), 0u);
  EXPECT_EQ(f.at(3, 50), Rgb(31, 31, 31));
  RenderFrame(p, f, GetParam() | kPpuRenderFlagNoSpriteLimit);
  EXPECT_EQ(f.at(244, 50), Rgb(31, 31, 31));
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);  // flags cleared at line 0, no limit hit

  // 18 sprites of 16x16 on one row need 36 tile columns: time over. Drawing
  // runs from the last listed sprite, so the first listed loses its tiles.
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
  W(p, 0x2101, 0x63);  // 16x16 / 32x32
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++) Solid4bppTile(p, 0x6000, r * 16 + c, 1);
  for (int i = 0; i < 18; i++) SetSprite(p, i, i < 17 ? 16 + i * 12 : 0, 100, 0, 0x30, false);
  SetSprite(p, 0, 0, 100, 0, 0x30, false);
  SetSprite(p, 17, 220, 100, 0, 0x30, false);
  RenderFrame(p, f, GetParam());
  EXPECT_EQ(ppu_read(p, 0x213E), 0x81);
  EXPECT_EQ(f.at(4, 100), 0u);              // sprite 0 lost both tiles
  EXPECT_EQ(f.at(225, 100), Rgb(31, 31, 31));
  RenderFrame(p, f, GetParam() | kPpuRenderFlagNoSpriteLimit);
  EXPECT_EQ(f.at(4, 100), Rgb(31, 31, 31));

  // The limit is 34 tile columns: 34 pass; the 35th (sprite 0's second
  // column, drawn last) sets time over and is lost.
  W(p, 0x2101, 0x03);  // 8x8 / 16x16
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
  SetSprite(p, 0, 0, 100, 0, 0x30, true);
  for (int i = 1; i <= 16; i++) SetSprite(p, i, 20 + (i - 1) * 14, 100, 0, 0x30, true);
  RenderFrame(p, f, GetParam());
  EXPECT_EQ(ppu_read(p, 0x213E), 0x01);
  EXPECT_EQ(f.at(12, 100), Rgb(31, 31, 31));
  SetSprite(p, 17, 248, 100, 0, 0x30, false);
  RenderFrame(p, f, GetParam());
  EXPECT_EQ(ppu_read(p, 0x213E), 0x81);
  EXPECT_EQ(f.at(4, 100), Rgb(31, 31, 31));
  EXPECT_EQ(f.at(12, 100), 0u);
}

TEST_P(PpuPicture, SpritePriorityAgainstMode7) {
  SetupMode7Rotation(p, 0x00);
  W(p, 0x2101, 0x03);
  W(p, 0x212C, 0x11);
  SetColor(p, 128 + 1, Bgr(31, 31, 31));
  for (int r = 0; r < 8; r++) p->vram[0x6000 + r] = 0x00FF;  // 4 bpp tile 0 colour 1 (planes 0)
  for (int r = 0; r < 8; r++) p->vram[0x6008 + r] = 0;
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0, false);
  SetSprite(p, 0, 20, 30, 0, 0x00, false);  // priority 0: behind BG1
  SetSprite(p, 1, 60, 30, 0, 0x10, false);  // priority 1: in front
  Render();
  EXPECT_NE(f.at(20, 30), Rgb(31, 31, 31));
  EXPECT_EQ(f.at(60, 30), Rgb(31, 31, 31));
}

INSTANTIATE_TEST_SUITE_P(Renderers, PpuPicture, ::testing::Values(1u, 0u),
                         [](const auto &info) { return info.param ? "LineRenderer" : "Reference"; });

// ---- mosaic ----

void SetupMosaicScene(Ppu *p) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x01);
  W(p, 0x2107, 0x40);
  W(p, 0x210B, 0x01);
  W(p, 0x212C, 0x01);
  // 8 tiles each 8x8 with one colour per column pair of pixels.
  for (int c = 1; c < 16; c++) SetColor(p, (uint8_t)c, (uint16_t)(c * 2));
  for (int r = 0; r < 8; r++) {
    // Pixel column k has colour k + 1 (planes built per pixel).
    uint16_t w0 = 0, w1 = 0;
    for (int k = 0; k < 8; k++) {
      int col = k + 1;
      int bit = 7 - k;
      w0 |= (uint16_t)(((col & 1) << bit) | (((col >> 1) & 1) << (bit + 8)));
      w1 |= (uint16_t)((((col >> 2) & 1) << bit) | (((col >> 3) & 1) << (bit + 8)));
    }
    p->vram[0x1000 + 16 + r] = w0;
    p->vram[0x1000 + 16 + r + 8] = w1;
  }
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1;
}

uint32_t Col(int c) { return Rgb((c * 2) & 31, 0, 0); }

// Blocks start at multiples of the size in screen columns, whatever the
// scroll, and only on the layers MOSAIC enables.
TEST(PpuMosaic, HorizontalBlocksTakeTheFirstColumn) {
  struct Row {
    uint8_t mosaic;
    uint16_t hofs;
    int x, colour;  // pixel column k of the tile has colour k + 1
  } rows[] = {
      {0x31, 0, 0, 1}, {0x31, 0, 3, 1}, {0x31, 0, 4, 5}, {0x31, 0, 7, 5},  // size 4, BG1
      {0x31, 2, 0, 3}, {0x31, 2, 3, 3}, {0x31, 2, 4, 7}, {0x31, 2, 6, 7},  // scrolled by 2
      {0x32, 0, 3, 4},                                                     // BG2 only: BG1 unchanged
      {0x01, 0, 3, 4},                                                     // size 1
  };
  for (uint32_t flags : {1u, 0u}) {
    for (const Row &r : rows) {
      PpuPtr pp = MakePpu();
      Ppu *p = pp.get();
      SetupMosaicScene(p);
      W(p, 0x2106, r.mosaic);
      W16(p, 0x210D, r.hofs);
      TestFrame f;
      RenderFrame(p, f, flags);
      EXPECT_EQ(f.at(r.x, 20), Col(r.colour)) << "flags " << flags << " mosaic " << (int)r.mosaic << " hofs "
                                               << r.hofs << " x " << r.x;
    }
  }
}

// The line renderer starts vertical blocks at the table built for line 0,
// the reference renderer at the mosaic start line (line 1 at frame start).
TEST(PpuMosaic, VerticalBlocksOfEachRenderer) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x00);
  W(p, 0x2107, 0x40);
  W(p, 0x212C, 0x01);
  SetColor(p, 1, Bgr(31, 0, 0));
  SetColor(p, 2, Bgr(0, 31, 0));
  // 2 bpp tile 1: rows alternate colour 1 and 2.
  for (int r = 0; r < 8; r++) p->vram[8 + r] = (r & 1) ? 0xFF00 : 0x00FF;
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1;
  W(p, 0x2106, 0x11);  // size 2
  TestFrame f;
  RenderFrame(p, f, 1);
  // Line 1 -> block start 0 (row 0, colour 1); line 2 -> row 2 (colour 1).
  EXPECT_EQ(f.at(0, 0), Rgb(31, 0, 0));
  EXPECT_EQ(f.at(0, 1), Rgb(31, 0, 0));
  RenderFrame(p, f, 0);
  // Line 1 -> row 1 (colour 2); line 2 -> row 1; line 3 -> row 3.
  EXPECT_EQ(f.at(0, 0), Rgb(0, 31, 0));
  EXPECT_EQ(f.at(0, 1), Rgb(0, 31, 0));
  EXPECT_EQ(f.at(0, 2), Rgb(0, 31, 0));
}

TEST(PpuMosaic, SizeShrunkMidFrameNeverGivesEmptyBlocks) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMosaicScene(p);
  W(p, 0x2106, 0xF1);  // size 16 at frame start
  TestFrame f;
  PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, 1);
  PpuSetExtraSpace(p, 0);
  ppu_runLine(p, 0);
  W(p, 0x2106, 0x11);  // size 2 from now on; table still holds 16-blocks
  // A window makes a span start at column 13 (table value 0: 2 + 0 - 13 < 0).
  W(p, 0x2123, 0x03);  // BG1 window 1 inverted
  W(p, 0x2126, 13);
  W(p, 0x2127, 255);
  W(p, 0x212E, 0x01);
  for (int line = 1; line <= 224; line++) ppu_runLine(p, line);
  // Column 13 starts a block of its own (to the next multiple of 2).
  EXPECT_EQ(f.at(13, 20), Col(6));
  EXPECT_EQ(f.at(14, 20), Col(7));
  EXPECT_EQ(f.at(15, 20), Col(7));
  EXPECT_EQ(f.at(12, 20), Rgb(0, 0, 0));
}

TEST(PpuMode7, MosaicBlocksAndMatrixOutsideReadsStayInVram) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMode7Rotation(p, 0x00);
  // Extreme matrix and offsets: coordinates far outside the plane wrap.
  W16(p, 0x211B, 0x7FFF);
  W16(p, 0x211C, 0x8000);
  W16(p, 0x211D, 0x8000);
  W16(p, 0x211E, 0x7FFF);
  W16(p, 0x210D, 0x0FFF);
  W16(p, 0x210E, 0x1000);
  W16(p, 0x211F, 0x1000);
  W16(p, 0x2120, 0x0FFF);
  TestFrame a, b;
  RenderFrame(p, a, 1);
  RenderFrame(p, b, 0);
  for (int y = 0; y < 224; y += 37)
    for (int x = 0; x < 256; x += 13) EXPECT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  W(p, 0x2106, 0x31);
  SetupMode7Rotation(p, 0x00);
  RenderFrame(p, a, 1);
  EXPECT_EQ(a.at(1, 40), a.at(0, 40));
  EXPECT_EQ(a.at(3, 40), a.at(0, 40));
}

// ---- features of one renderer only ----

TEST(PpuReference, DirectColourMode3) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x03);
  W(p, 0x2107, 0x40);
  W(p, 0x212C, 0x01);
  W(p, 0x2130, 0x01);
  // 8 bpp tile 1 with pixel value 0xFF everywhere; map entry palette 7.
  for (int k = 0; k < 32; k++) p->vram[32 + k] = 0xFFFF;
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1 | (7 << 10);
  SetColor(p, 0xFF, Bgr(1, 1, 1));
  TestFrame f;
  RenderFrame(p, f, 0);
  // v = 0x7FF: red 7<<2|2 = 30, green 0x1C|2 = 30, blue 0x18|4 = 28.
  EXPECT_EQ(f.at(10, 10), Rgb(30, 30, 28));
  // The line renderer takes the pixel value as a CGRAM index.
  RenderFrame(p, f, 1);
  EXPECT_EQ(f.at(10, 10), Rgb(1, 1, 1));
}

// Mode 5 and pseudo-hires draw 512 half-columns, sub screen left and main
// screen right in each column; the 256-wide row holds their average. Both
// renderer settings draw them (the line renderer hands such lines over).
TEST(PpuHires, Mode5AndPseudoHiresBlendTheSubAndMainHalfColumns) {
  for (uint32_t flags : {1u, 0u}) {
    PpuPtr pp = MakePpu();
    Ppu *p = pp.get();
    W(p, 0x2100, 0x0F);
    W(p, 0x2105, 0x05);
    W(p, 0x2107, 0x40);
    W(p, 0x212C, 0x01);
    W(p, 0x212D, 0x01);
    // 4 bpp tile pair 1/2 (16-pixel columns): tile 1 colour 1, tile 2 colour 2.
    Solid4bppTile(p, 0, 1, 1);
    Solid4bppTile(p, 0, 2, 2);
    // Tile pair 3/4: even half-columns colour 1, odd ones colour 2.
    for (int t = 3; t <= 4; t++)
      for (int r = 0; r < 8; r++) p->vram[t * 16 + r] = 0x55AA;
    SetColor(p, 1, Bgr(31, 0, 0));
    SetColor(p, 2, Bgr(0, 31, 0));
    for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = (i & 31) == 31 ? 3 : 1;
    TestFrame f;
    RenderFrame(p, f, flags);
    // Screen column x covers half-columns 2x, 2x+1: x 0-3 in tile 1, 4-7 in tile 2.
    EXPECT_EQ(f.at(0, 5), Rgb(31, 0, 0)) << flags;
    EXPECT_EQ(f.at(3, 5), Rgb(31, 0, 0)) << flags;
    EXPECT_EQ(f.at(4, 5), Rgb(0, 31, 0)) << flags;
    EXPECT_EQ(f.at(7, 5), Rgb(0, 31, 0)) << flags;
    EXPECT_EQ(f.at(8, 5), Rgb(31, 0, 0)) << flags;
    EXPECT_EQ(f.at(250, 5), 0x7F7F00u) << flags;  // red sub half, green main half
    // Only the main screen: the sub half is the fixed colour (blue here).
    W(p, 0x212D, 0x00);
    W(p, 0x2132, 0x9F);
    RenderFrame(p, f, flags);
    EXPECT_EQ(f.at(0, 5), 0x7F007Fu) << flags;
    // Pseudo-hires in mode 1: BG1 (red) on the main screen, BG2 (green) on the sub.
    W(p, 0x2105, 0x01);
    W(p, 0x2108, 0x48);
    W(p, 0x210B, 0x00);
    for (int i = 0; i < 1024; i++) p->vram[0x4800 + i] = 2;
    W(p, 0x212D, 0x02);
    RenderFrame(p, f, flags);
    EXPECT_EQ(f.at(20, 20), Rgb(31, 0, 0)) << flags;
    W(p, 0x2133, 0x08);
    RenderFrame(p, f, flags);
    EXPECT_EQ(f.at(20, 20), 0x7F7F00u) << flags;
  }
}

TEST(PpuReference, ExtbgBg2PriorityBit) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMode7Rotation(p, 0x00);
  W(p, 0x2133, 0x40);
  W(p, 0x212C, 0x02);  // BG2 only
  TestFrame f;
  RenderFrame(p, f, 0);
  int tu = 10, tv = 0;
  int tile = (((tu >> 3) & 127) * 3 + ((tv >> 3) & 127) * 5 + 1) & 0xFF;
  EXPECT_EQ(f.at(0, 9), Colour(p, tile & 0x7F));
}

// Offset-per-tile, mode 2: BG1 tile columns 1.. take BG3's entries.
void SetupOpt(Ppu *p) {
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x02);
  W(p, 0x2107, 0x40);
  W(p, 0x2109, 0x50);
  W(p, 0x210B, 0x01);
  W(p, 0x212C, 0x01);
  SetColor(p, 1, Bgr(31, 0, 0));
  SetColor(p, 2, Bgr(0, 31, 0));
  SetColor(p, 3, Bgr(0, 0, 31));
  Solid4bppTile(p, 0x1000, 1, 1);
  Solid4bppTile(p, 0x1000, 2, 2);
  Solid4bppTile(p, 0x1000, 3, 3);
  for (int i = 0; i < 1024; i++) p->vram[0x4000 + i] = 1;
  for (int i = 0; i < 32; i++) p->vram[0x4000 + 5 + i * 32] = 2;  // map column 5 holds tile 2
  for (int i = 0; i < 32; i++) p->vram[0x4000 + 4 * 32 + i] = 3;  // map row 4 holds tile 3
}

TEST(PpuOffsetPerTile, HorizontalEntryOfBothRenderers) {
  for (uint32_t flags : {1u, 0u}) {
    PpuPtr pp = MakePpu();
    Ppu *p = pp.get();
    SetupOpt(p);
    // Horizontal entry for tile column 3 (BG3 column 2): scroll by 16.
    p->vram[0x5000 + 2] = 0x2000 | 16;
    TestFrame f;
    RenderFrame(p, f, flags);
    EXPECT_EQ(f.at(0, 10), Rgb(31, 0, 0)) << flags;
    EXPECT_EQ(f.at(24, 10), Rgb(0, 31, 0)) << flags;  // column 24 + 16 = 40: map column 5
    EXPECT_EQ(f.at(40, 10), Rgb(0, 31, 0)) << flags;  // no entry: own scroll
    EXPECT_EQ(f.at(32, 10), Rgb(31, 0, 0)) << flags;
  }
}

TEST(PpuOffsetPerTile, VerticalEntryDiffersByOneLineBetweenRenderers) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupOpt(p);
  p->vram[0x5000 + 32 + 2] = 0x2000 | 31;  // vertical entry for tile column 3
  TestFrame f;
  RenderFrame(p, f, 1);
  // Line renderer: world line = line + 31 + 1; row 0 (line 1) -> 33: map row 4.
  EXPECT_EQ(f.at(24, 0), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(24, 7), Rgb(31, 0, 0));  // line 8 -> 40: row 5
  RenderFrame(p, f, 0);
  // Reference: world line = line + 31; line 1 -> 32 (row 4), line 9 -> 40.
  EXPECT_EQ(f.at(24, 0), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(24, 7), Rgb(0, 0, 31));
  EXPECT_EQ(f.at(24, 8), Rgb(31, 0, 0));
}

// ---- high-definition mode 7 ----

TEST(PpuMode7Hd, IdentityMatrixGivesTwoByTwoBlocksOfTheNormalPicture) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMode7Rotation(p, 0x00);
  W16(p, 0x211B, 256);
  W16(p, 0x211C, 0);
  W16(p, 0x211D, 0);
  W16(p, 0x211E, 256);
  std::vector<uint32_t> surf(512 * 2 * 224 * 2, 0x12345678);
  ASSERT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 512 * 4, 256, 224, 2), 1);
  TestFrame f;
  RenderFrame(p, f, 1);
  for (int y : {0, 50, 223})
    for (int x : {0, 1, 100, 255}) {
      uint32_t want = f.at(x, y);
      for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) EXPECT_EQ(surf[(size_t)(2 * y + i) * 512 + 2 * x + j], want) << x << "," << y;
    }
  // Bad bindings are refused.
  EXPECT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 512 * 4, 255, 224, 2), 0);
  EXPECT_EQ(PpuBindMode7HdSurface(p, surf.data(), 16, 512 * 4, 256, 224, 2), 0);
  EXPECT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 1000, 256, 224, 2), 0);
  EXPECT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 512 * 4, 256, 224, 5), 0);
  EXPECT_EQ(PpuBindMode7HdSurface(p, nullptr, 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(p->m7hdSurface, nullptr);
}

TEST(PpuMode7Hd, WidthMismatchClearsRowsAndForcedBlankCopies) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMode7Rotation(p, 0x00);
  std::vector<uint32_t> surf(600 * 3 * 224 * 3, 0x12345678);
  ASSERT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 600 * 3 * 4, 300, 224, 3), 1);
  TestFrame f;
  RenderFrame(p, f, 1);
  EXPECT_EQ(surf[0], 0u);
  ASSERT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, 256 * 3 * 4, 256, 224, 3), 1);
  W(p, 0x2100, 0x8F);
  RenderFrame(p, f, 1);
  EXPECT_EQ(surf[(size_t)3 * 10 * 768 + 3 * 20 + 2], 0u);
  W(p, 0x2100, 0x0F);
  W(p, 0x2105, 0x01);  // not mode 7: copy of the output row
  RenderFrame(p, f, 1);
  EXPECT_EQ(surf[(size_t)(3 * 10 + 2) * 768 + 3 * 20 + 1], f.at(20, 10));
}

// Mode 7 in the widescreen columns: the line continues the plane past both
// picture edges, and the high-definition surface (320 wide at scale 2)
// samples the same texels there; with a narrower left margin the columns
// left of it stay as they were in the output and 0 in the surface.
TEST(PpuMode7Hd, WidescreenColumnsOfTheLineAndTheSurface) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  SetupMode7Rotation(p, 0x00);
  constexpr int kExtra = 32, kW = 256 + 2 * kExtra, kS = 2;
  std::vector<uint32_t> surf((size_t)kW * kS * 224 * kS, 0x12345678);
  ASSERT_EQ(PpuBindMode7HdSurface(p, surf.data(), surf.size() * 4, kW * kS * 4, kW, 224, kS), 1);
  auto texel = [&](int x, int line) {  // the rotation maps column x, line n to texel (n, -x)
    const int tu = line, tv = (-x) & 1023;
    const int tile = (((tu >> 3) & 127) * 3 + ((tv >> 3) & 127) * 5 + 1) & 0xFF;
    return Colour(p, tile ? tile : 0xC8);
  };
  for (int left : {kExtra, 16}) {
    TestFrame f;
    PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, 1);
    PpuSetExtraSpace(p, kExtra);
    PpuSetExtraSideSpace(p, left, kExtra, 0);
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
    for (int line : {10, 120})
      for (int x : {-32, -20, -1, 0, 255, 256, 287}) {
        SCOPED_TRACE("left " + std::to_string(left) + " line " + std::to_string(line) + " column " + std::to_string(x));
        const bool drawn = x >= -left;
        EXPECT_EQ(f.at(x, line - 1, kExtra), drawn ? texel(x, line) : 0xDEADBEEFu);
        EXPECT_EQ(surf[(size_t)kS * (line - 1) * kW * kS + (size_t)(x + kExtra) * kS], drawn ? texel(x, line) : 0u);
      }
  }
}

TEST(PpuLineDriver, BrightnessTableAndHalfEntries) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  PpuUpdateBrightnessLut(p);
  EXPECT_EQ(p->brightnessLut[31], 255);
  EXPECT_EQ(p->brightnessLut[40], 255);
  EXPECT_EQ(p->brightnessLut[63 + 0], 0);
  EXPECT_EQ(p->brightnessLut[63 + 61], 247);  // (61 >> 1) = 30 expanded
  EXPECT_EQ(p->brightnessLut[63 + 62], 255);
}

// INIDISP brightness b scales each component by (b + 1) / 16, and 0 is
// black: full white (5-bit 31, 255 at full brightness) and 5-bit 16 (132)
// at all 16 levels, in the line renderer's table and in the reference
// renderer's output.
TEST(PpuLineDriver, BrightnessScalesByLevelPlusOneSixteenths) {
  const uint8_t kWhite[16] = {0, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
  const uint8_t kMid[16] = {0, 16, 24, 33, 41, 49, 57, 66, 74, 82, 90, 99, 107, 115, 123, 132};
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  for (int b = 0; b < 16; b++) {
    SCOPED_TRACE(b);
    W(p, 0x2100, (uint8_t)b);
    PpuUpdateBrightnessLut(p);
    EXPECT_EQ(p->brightnessLut[31], kWhite[b]);
    EXPECT_EQ(p->brightnessLut[16], kMid[b]);
    EXPECT_EQ(p->brightnessLut[63 + 62], kWhite[b]) << "half table";
    SetColor(p, 0, Bgr(16, 31, 0));
    for (uint32_t flags : {0u, 1u}) {
      TestFrame f;
      RenderFrame(p, f, flags);
      EXPECT_EQ(f.at(100, 50) & 0xFFFFFF, (uint32_t)kMid[b] << 16 | (uint32_t)kWhite[b] << 8)
          << (flags ? "line renderer" : "reference renderer");
    }
  }
}

}  // namespace
