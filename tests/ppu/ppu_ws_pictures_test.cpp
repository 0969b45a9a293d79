// Widescreen settings and the layer policy on whole pictures: a mode-1 scene
// of pseudo-random opaque BG1, BG2 (4 bpp) and BG3 (2 bpp) tiles is drawn with
// margins, and chosen pixels of the wide picture are checked against the
// 256-wide picture of the same layer at the column each rule names.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ppu_test_util.h"

namespace {

constexpr uint8_t kBg1 = 0x01, kBg2 = 0x02, kBg3 = 0x04, kObj = 0x10;
const uint32_t kBackdrop = Rgb(3, 5, 7);
const uint32_t kSpriteColour = Rgb(31, 31, 0);
constexpr uint32_t kUntouched = 0xDEADBEEF;

// BG1: map $1000 (32 x 32), tiles at $2000; BG2: map $1400, tiles at $3000;
// BG3: map $1800, tiles at $4000; sprites: tiles at $6000, tile 0 solid
// colour 1 of palette 0. Every tile pixel is opaque; CGRAM holds
// pseudo-random colours. `bgmode` and `mosaic` are written to BGMODE (mode 1
// by default) and MOSAIC.
PpuPtr MakeScene(uint8_t tm, uint8_t bgmode = 0x01, uint8_t mosaic = 0) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  std::mt19937 rng(3104);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int t = 0; t < 32; t++)
    for (int r = 0; r < 8; r++) {
      for (uint32_t base4 : {0x2000u, 0x3000u}) {
        uint16_t w0 = 0, w1 = 0;
        for (int k = 0; k < 8; k++) {
          const int v = any(1, 15), bit = 7 - k;
          w0 |= (uint16_t)(((v & 1) << bit) | (((v >> 1) & 1) << (8 + bit)));
          w1 |= (uint16_t)((((v >> 2) & 1) << bit) | (((v >> 3) & 1) << (8 + bit)));
        }
        p->vram[base4 + t * 16 + r] = w0;
        p->vram[base4 + t * 16 + r + 8] = w1;
      }
      uint16_t w2 = 0;
      for (int k = 0; k < 8; k++) {
        const int v = any(1, 3), bit = 7 - k;
        w2 |= (uint16_t)(((v & 1) << bit) | (((v >> 1) & 1) << (8 + bit)));
      }
      p->vram[0x4000 + t * 8 + r] = w2;
    }
  for (int i = 0; i < 1024; i++)
    for (uint32_t map : {0x1000u, 0x1400u, 0x1800u}) p->vram[map + i] = (uint16_t)(any(0, 31) | any(0, 7) << 10);
  for (int i = 1; i < 256; i++) SetColor(p, (uint8_t)i, Bgr(any(0, 31), any(0, 31), any(0, 31)));
  SetColor(p, 0, Bgr(3, 5, 7));
  SetColor(p, 129, Bgr(31, 31, 0));
  Solid4bppTile(p, 0x6000, 0, 1);
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
  W(p, 0x2101, 0x03);  // sprite tiles at $6000
  W(p, 0x2105, bgmode);
  W(p, 0x2106, mosaic);
  W(p, 0x2107, 0x10);
  W(p, 0x2108, 0x14);
  W(p, 0x2109, 0x18);
  W(p, 0x210B, 0x32);
  W(p, 0x210C, 0x04);
  W(p, 0x212C, tm);
  W(p, 0x2100, 0x0F);
  return pp;
}

// Draws frames with `extra` columns per side; `setup` runs after the width
// is set (which clears the bands), as a title configures each frame.
void RenderWide(Ppu *p, TestFrame &f, uint16_t extra, const std::function<void(Ppu *)> &setup, int frames = 1) {
  for (int k = 0; k < frames; k++) {
    PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, 1);
    PpuSetExtraSpace(p, extra);
    if (setup) setup(p);
    for (int line = 0; line <= 224; line++) ppu_runLine(p, line);
  }
}

// The 256-wide picture of the scene with the given layers, BGMODE and
// MOSAIC (kept for the process; references stay valid).
const TestFrame &Reference(uint8_t tm, uint8_t bgmode = 0x01, uint8_t mosaic = 0) {
  static std::map<int, TestFrame> cache;
  const int key = tm << 16 | bgmode << 8 | mosaic;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  PpuPtr pp = MakeScene(tm, bgmode, mosaic);
  TestFrame &f = cache[key];
  RenderFrame(pp.get(), f);
  return f;
}

// One pixel to check: picture column x of output row `row` shows the
// reference picture of layers `ref` at column `src`, or `value` when ref is 0.
struct Px {
  int x, row;
  uint8_t ref;
  int src;
  uint32_t value = 0;
};
Px Shows(uint8_t ref, int x, int src, int row = 99) { return Px{x, row, ref, src}; }
Px Is(uint32_t value, int x, int row = 99) { return Px{x, row, 0, 0, value}; }

struct PictureCase {
  const char *what;
  uint8_t tm;
  uint16_t extra;
  std::function<void(Ppu *)> setup;
  std::vector<Px> pixels;
  uint8_t bgmode = 0x01;  // of the scene and its reference pictures
  uint8_t mosaic = 0;
};

// Nearest source column of an elastic segment {s0, s1, d0, d1} at x.
int Elastic(int s0, int s1, int d0, int d1, int x) { return s0 + ((2 * (x - d0) + 1) * (s1 - s0)) / (2 * (d1 - d0)); }

void CheckCases(const std::vector<PictureCase> &cases) {
  for (const PictureCase &c : cases) {
    PpuPtr pp = MakeScene(c.tm, c.bgmode, c.mosaic);
    TestFrame f;
    RenderWide(pp.get(), f, c.extra, c.setup);
    for (const Px &px : c.pixels) {
      SCOPED_TRACE(std::string(c.what) + ": column " + std::to_string(px.x) + " row " + std::to_string(px.row));
      const uint32_t want = px.ref ? Reference(px.ref, c.bgmode, c.mosaic).at(px.src, px.row) : px.value;
      EXPECT_EQ(f.at(px.x, px.row, c.extra), want);
    }
  }
}

const int16_t kHalves[2][4] = {{0, 128, -64, 128}, {128, 256, 128, 320}};
const int16_t kWholeOverMargins[1][4] = {{0, 256, -64, 320}};

}  // namespace

// Margin treatments of the layer policy: repeat (mask and band), stretch,
// elastic before world-mirror, the elastic split, and BG3 under the 2 bpp
// policy.
TEST(PpuWsPictures, LayerPolicyMarginTreatments) {
  std::vector<PictureCase> cases = {
      {"repeat mask, margins 16 and 32", kBg1, 32,
       [](Ppu *p) {
         PpuSetExtraSideSpace(p, 16, 32, 0);
         PpuSetWidescreenLayerRepeat(p, 1);
       },
       {Shows(kBg1, -16, 240), Shows(kBg1, -1, 255), Shows(kBg1, 0, 0), Shows(kBg1, 200, 200),
        Shows(kBg1, 256, 0), Shows(kBg1, 287, 31), Is(kUntouched, -17)}},
      // BG3 on HUD lines is let through the full-span row, so its repeat
      // band shows the whole reserved width, not just extraLeft.
      {"repeat band uses extraMax", kBg3, 32,
       [](Ppu *p) {
         PpuSetExtraSideSpace(p, 16, 32, 0);
         PpuSetWidescreenHudAlwaysVisible(p, 1);
         PpuSetWidescreenHudSplit(p, 40, 64, 192);
         PpuSetWidescreenLayerRepeatBand(p, 2, 10, 30);
       },
       {Shows(kBg3, -32, 224, 19), Shows(kBg3, -17, 239, 19), Shows(kBg3, -16, 240, 19), Shows(kBg3, 100, 100, 19),
        Shows(kBg3, 287, 31, 19), Is(kBackdrop, -16, 99), Is(kUntouched, -17, 99)}},
      {"stretch with extraMax 32", kBg1, 32,
       [](Ppu *p) { PpuSetWidescreenLayerStretchBand(p, 0, 1, 225); },
       {Shows(kBg1, -32, 0), Shows(kBg1, 287, 255), Shows(kBg1, 128, 128), Shows(kBg1, 0, 25),
        Shows(kBg1, 255, 229)}},
      {"elastic beats world-mirror", kBg1, 64,
       [](Ppu *p) {
         PpuSetWidescreenLayerElasticBand(p, 0, 1, 100, kHalves, 2);
         PpuSetWidescreenLayerWorldMirrorBand(p, 0, 1, 225, 32, 224);
       },
       {Shows(kBg1, -64, Elastic(0, 128, -64, 128, -64), 19), Shows(kBg1, -1, Elastic(0, 128, -64, 128, -1), 19),
        Shows(kBg1, 100, Elastic(0, 128, -64, 128, 100), 19), Shows(kBg1, 200, Elastic(128, 256, 128, 320, 200), 19),
        Shows(kBg1, 319, Elastic(128, 256, 128, 320, 319), 19),
        // below the elastic band the world band [32, 224) is mirrored at its edges
        Shows(kBg1, 0, 63, 149), Shows(kBg1, -1, 64, 149), Shows(kBg1, 31, 32, 149), Shows(kBg1, 100, 100, 149),
        Shows(kBg1, 224, 223, 149), Shows(kBg1, 300, 147, 149)}},
      {"elastic split band", kBg1, 64,
       [](Ppu *p) { EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(p, 2, 0, 1, 225, 32, 64, 192, 224), 1); },
       {Shows(kBg1, -64, 0), Shows(kBg1, -33, 31), Shows(kBg1, -32, 32), Shows(kBg1, 63, 63),
        Shows(kBg1, 64, 64), Shows(kBg1, 191, 191), Shows(kBg1, 192, 192), Shows(kBg1, 287, 223),
        Shows(kBg1, 288, 224), Shows(kBg1, 319, 255), Shows(kBg1, 10, Elastic(32, 64, -32, 64, 10))}},
      {"BG3 never elastic under the 2 bpp policy", kBg3, 64,
       [](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 2, 1, 225, kWholeOverMargins, 1); },
       {Is(kBackdrop, -64), Is(kBackdrop, -1), Shows(kBg3, 100, 100), Is(kBackdrop, 256)}},
      {"BG3 elastic from its widen line", kBg3, 64,
       [](Ppu *p) {
         PpuSetWidescreenBg3Widen(p, 50);
         PpuSetWidescreenLayerElasticBand(p, 2, 1, 225, kWholeOverMargins, 1);
       },
       {Shows(kBg3, 100, 100, 19), Is(kBackdrop, -1, 19), Shows(kBg3, -64, 0), Shows(kBg3, 100, Elastic(0, 256, -64, 320, 100)),
        Shows(kBg3, 319, 255)}},
      {"BG1 elastic under the 4 bpp policy", kBg1, 64,
       [](Ppu *p) { PpuSetWidescreenLayerElasticBand(p, 0, 1, 225, kWholeOverMargins, 1); },
       {Shows(kBg1, -64, 0), Shows(kBg1, 100, Elastic(0, 256, -64, 320, 100)), Shows(kBg1, 319, 255)}},
  };
  CheckCases(cases);
}

// Which layers reach the margins: clamp, mirror and layer masks, the clamp
// band, BG3's widen line, the line enhancer's margin rule and viewport
// inset, 16x16 tiles continuing into the margin, and mosaic blocks there.
TEST(PpuWsPictures, LayersInTheMargins) {
  static const PpuLineEnhancerFn kNoOp = [](Ppu *, int, int, void *) {};
  auto scrollBg1 = [](Ppu *p, int x) {
    W(p, 0x210D, (uint8_t)x);
    W(p, 0x210D, (uint8_t)(x >> 8));
  };
  std::vector<PictureCase> cases = {
      {"plain continuation", kBg1, 32, nullptr, {Shows(kBg1, -32, 224), Shows(kBg1, 287, 31)}},
      {"clamp mask", kBg1, 32, [](Ppu *p) { PpuSetWidescreenLayerClamp(p, 1); },
       {Is(kBackdrop, -1), Shows(kBg1, 0, 0), Shows(kBg1, 255, 255), Is(kBackdrop, 256)}},
      {"clamp band", kBg1, 32, [](Ppu *p) { PpuSetWidescreenLayerClampBand(p, 0, 50, 120); },
       {Is(kBackdrop, -1, 99), Is(kBackdrop, 287, 99), Shows(kBg1, -32, 224, 19), Shows(kBg1, 287, 31, 149)}},
      {"mirror mask reflects about the edge columns", kBg1, 32, [](Ppu *p) { PpuSetWidescreenLayerMirror(p, 1); },
       {Shows(kBg1, -1, 1), Shows(kBg1, -3, 3), Shows(kBg1, -32, 32), Shows(kBg1, 256, 254), Shows(kBg1, 287, 223)}},
      {"layer mask without BG1", kBg1, 32, [](Ppu *p) { PpuSetWidescreenLayerMask(p, 2); },
       {Is(kBackdrop, -1), Shows(kBg1, 10, 10), Is(kBackdrop, 256)}},
      {"layer mask with BG1", kBg1, 32, [](Ppu *p) { PpuSetWidescreenLayerMask(p, 1); },
       {Shows(kBg1, -1, 255), Shows(kBg1, 256, 0)}},
      {"BG3 widened from line 50", kBg3, 32, [](Ppu *p) { PpuSetWidescreenBg3Widen(p, 50); },
       {Is(kBackdrop, -1, 19), Shows(kBg3, -32, 224, 99), Shows(kBg3, 287, 31, 99)}},
      {"line enhancer: BG1 stays inside", kBg1, 32,
       [](Ppu *p) { PpuSetWidescreenLineEnhancer(p, kNoOp, nullptr); },
       {Is(kBackdrop, -1), Shows(kBg1, 0, 0), Shows(kBg1, 255, 255), Is(kBackdrop, 256)}},
      {"line enhancer: BG2 fills the margins", kBg2, 32,
       [](Ppu *p) { PpuSetWidescreenLineEnhancer(p, kNoOp, nullptr); },
       {Shows(kBg2, -32, 224), Shows(kBg2, 287, 31)}},
      {"line enhancer: BG1 viewport inset 8, 16", kBg1, 32,
       [](Ppu *p) {
         PpuSetWidescreenLineEnhancer(p, kNoOp, nullptr);
         PpuSetWidescreenLayerViewportInset(p, 0, 8, 16);
       },
       {Is(kBackdrop, 7), Shows(kBg1, 8, 8), Shows(kBg1, 239, 239), Is(kBackdrop, 240), Is(kBackdrop, -1)}},
      {"16x16 tiles into the left margin", kBg1, 32, [&](Ppu *p) { scrollBg1(p, 64); },
       {Shows(kBg1, -32, 32), Shows(kBg1, -1, 63), Shows(kBg1, 100, 164), Shows(kBg1, 191, 255)}, 0x11},
      // 4-column blocks: the first runs from the span start -32 to column 3
      // with the pixel of column -32 (the layer's column 224)
      {"mosaic blocks over the margins", kBg1, 32, nullptr,
       {Shows(kBg1, -32, 224), Shows(kBg1, 0, 224), Shows(kBg1, 3, 224), Shows(kBg1, 4, 4), Shows(kBg1, 255, 252),
        Shows(kBg1, 256, 0), Shows(kBg1, 287, 28)},
       0x01, 0x31},
  };
  CheckCases(cases);
}

// HUD split of BG3, anchor bands, margin gap and window expansion.
TEST(PpuWsPictures, SplitsGapsAndWindows) {
  auto window1 = [](Ppu *p) {
    W(p, 0x212E, 0x01);  // BG1 masked by its window on the main screen
    W(p, 0x2123, 0x02);  // BG1: window 1 enabled
    W(p, 0x2126, 100);
    W(p, 0x2127, 150);
  };
  std::vector<PictureCase> cases = {
      {"HUD split of BG3", kBg3, 32,
       [](Ppu *p) { PpuSetWidescreenHudSplit(p, 40, 64, 192); },
       {Shows(kBg3, -32, 0, 19), Shows(kBg3, 31, 63, 19), Is(kBackdrop, 32, 19), Is(kBackdrop, 63, 19),
        Shows(kBg3, 64, 64, 19), Shows(kBg3, 191, 191, 19), Is(kBackdrop, 192, 19), Is(kBackdrop, 223, 19),
        Shows(kBg3, 224, 192, 19), Shows(kBg3, 287, 255, 19),
        // below the HUD lines BG3 keeps to the picture
        Is(kBackdrop, -32, 99), Shows(kBg3, 40, 40, 99), Is(kBackdrop, 256, 99)}},
      {"anchor band of BG1", kBg1, 32,
       [](Ppu *p) { PpuSetWidescreenLayerAnchorBandSlot(p, 1, 0, 50, 120, 64, 192); },
       {Shows(kBg1, -32, 0, 99), Shows(kBg1, 31, 63, 99), Is(kBackdrop, 40, 99), Shows(kBg1, 100, 100, 99),
        Is(kBackdrop, 200, 99), Shows(kBg1, 224, 192, 99), Shows(kBg1, 287, 255, 99),
        // outside the band's lines the layer simply continues
        Shows(kBg1, -32, 224, 19), Shows(kBg1, 40, 40, 19), Shows(kBg1, 287, 31, 19)}},
      {"margin gap 8 left, 16 right", kBg1, 32,
       [](Ppu *p) { PpuSetWidescreenLayerMarginGap(p, 0, 8, 16); },
       {Shows(kBg1, -1, 247), Shows(kBg1, -32, 216), Shows(kBg1, 0, 0), Shows(kBg1, 255, 255), Shows(kBg1, 256, 16),
        Shows(kBg1, 287, 47)}},
      {"no margin gap", kBg1, 32, nullptr, {Shows(kBg1, -1, 255), Shows(kBg1, 256, 0)}},
      {"window 100-150", kBg1, 32, window1,
       {Shows(kBg1, 99, 99), Is(kBackdrop, 100), Is(kBackdrop, 150), Shows(kBg1, 151, 151), Shows(kBg1, 70, 70)}},
      {"window 100-150 expanded by the margins", kBg1, 32,
       [&](Ppu *p) {
         window1(p);
         PpuSetWidescreenWindowExpansion(p, 0x01, 0x01);
       },
       {Shows(kBg1, 67, 67), Is(kBackdrop, 68), Is(kBackdrop, 182), Shows(kBg1, 183, 183), Shows(kBg1, -32, 224)}},
  };
  CheckCases(cases);
}

// With the HUD always visible and no side margins (a centred picture), the
// full-span row lets BG3 on HUD lines, the HUD sprites and a layer on the
// lines of its anchor band into the reserved columns; everything else there
// is black. Other rows are written from column 0 only.
TEST(PpuWsPictures, FullSpanRowLetsBg3AndHudSpritesThrough) {
  PpuPtr pp = MakeScene(kBg1 | kBg3 | kObj);
  Ppu *p = pp.get();
  SetSprite(p, 0, 20, 10, 0, 0x30, false);   // HUD sprite left of AL: into the left margin
  SetSprite(p, 1, 200, 12, 0, 0x30, false);  // HUD sprite right of AR: into the right margin
  SetSprite(p, 2, 20, 100, 0, 0x30, false);  // below the HUD line: stays
  TestFrame f;
  RenderWide(p, f, 0, [](Ppu *q) {
    PpuSetExtraSpaceCentered(q, 64);
    PpuSetWidescreenHudAlwaysVisible(q, 1);
    PpuSetWidescreenHudSplit(q, 40, 64, 192);
    PpuSetWsHudOamShift(q, 2);
    PpuSetWidescreenLayerAnchorBand(q, 0, 150, 160, 64, 192);
  });
  const TestFrame &bg3 = Reference(kBg3);
  const TestFrame &bg1 = Reference(kBg1);
  auto at = [&](int x, int row) { return f.at(x, row, 64); };
  // Row 10 is a HUD line: BG3 split over the whole reserved width.
  EXPECT_EQ(at(-64, 10), bg3.at(0, 10));
  EXPECT_EQ(at(-30, 10), bg3.at(34, 10));
  EXPECT_EQ(at(-1, 10), bg3.at(63, 10));
  EXPECT_EQ(at(319, 10), bg3.at(255, 10));
  EXPECT_EQ(at(-44, 10), kSpriteColour);  // 20 - 64
  EXPECT_EQ(at(-37, 10), kSpriteColour);
  EXPECT_EQ(at(264, 12), kSpriteColour);  // 200 + 64
  EXPECT_NE(at(20, 10), kSpriteColour);
  EXPECT_NE(at(200, 12), kSpriteColour);
  EXPECT_EQ(at(-65, 10), kUntouched);
  // Row 154 lies in BG1's anchor band: its edges move out by the whole
  // reserved width; BG3 (not on a HUD line) stays out of the margins.
  EXPECT_EQ(at(-64, 154), bg1.at(0, 154));
  EXPECT_EQ(at(-1, 154), bg1.at(63, 154));
  EXPECT_EQ(at(256, 154), bg1.at(192, 154));
  EXPECT_EQ(at(319, 154), bg1.at(255, 154));
  // Row 99: normal row, no side margins, sprite 2 in place.
  EXPECT_EQ(at(20, 100), kSpriteColour);
  EXPECT_EQ(at(-1, 99), kUntouched);
  EXPECT_EQ(at(256, 99), kUntouched);
}

// With the HUD not always visible, a HUD line (line < N) whose colour
// window is one plain span is written over the whole reserved width, black
// in the margins of a centred picture; the line below the HUD and a HUD line
// split by a colour window are written over the picture only.
TEST(PpuWsPictures, HudLinesOfACentredPictureBlackTheReservedColumns) {
  struct Case {
    const char *what;
    bool window;
    int row;
    uint32_t margin;
  } cases[] = {
      {"HUD line 1", false, 0, 0},
      {"last HUD line 39", false, 38, 0},
      {"line 40, below the HUD", false, 39, kUntouched},
      {"HUD line with a colour window", true, 10, kUntouched},
  };
  const TestFrame &bg1 = Reference(kBg1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PpuPtr pp = MakeScene(kBg1);
    Ppu *p = pp.get();
    if (c.window) {
      W(p, 0x2125, 0x20);  // colour window: window 1
      W(p, 0x2126, 100);
      W(p, 0x2127, 150);
    }
    TestFrame f;
    RenderWide(p, f, 0, [](Ppu *q) {
      PpuSetExtraSpaceCentered(q, 64);
      PpuSetWidescreenHudSplit(q, 40, 64, 192);
    });
    EXPECT_EQ(f.at(-64, c.row, 64), c.margin);
    EXPECT_EQ(f.at(-1, c.row, 64), c.margin);
    EXPECT_EQ(f.at(256, c.row, 64), c.margin);
    EXPECT_EQ(f.at(319, c.row, 64), c.margin);
    EXPECT_EQ(f.at(40, c.row, 64), bg1.at(40, c.row));
  }
}

// A sprite at X9 = 300 sits in a 64-column right margin; valid right hints
// send an unhinted sprite there back to the left (X - 512); valid left hints
// keep a sprite wholly in the left margin only while hinted or held (it
// moved in the last four frames), and clip the margin part of an unhinted,
// unheld sprite that reaches into the picture.
TEST(PpuWsPictures, SpritesInTheMarginsFollowHintsAndHold) {
  PpuPtr pp = MakeScene(kObj);
  Ppu *p = pp.get();
  TestFrame f;
  auto at = [&](int x, int row) { return f.at(x, row, 64); };
  uint8_t hints[16] = {};
  auto withHints = [&](bool left, bool right) {
    return [&, left, right](Ppu *q) {
      PpuWsSetOamLeftHints(q, left ? hints : nullptr);
      PpuWsSetOamRightHints(q, right ? hints : nullptr);
    };
  };

  SetSprite(p, 0, 300, 40, 0, 0x30, false);
  RenderWide(p, f, 64, withHints(false, false));
  EXPECT_EQ(at(300, 40), kSpriteColour);
  EXPECT_EQ(at(307, 40), kSpriteColour);
  RenderWide(p, f, 64, withHints(false, true));  // right hints valid, sprite 0 unhinted
  EXPECT_NE(at(300, 40), kSpriteColour);
  hints[0] = 1;
  RenderWide(p, f, 64, withHints(false, true));
  EXPECT_EQ(at(300, 40), kSpriteColour);

  // Sprite 0 wholly in the left margin (X = -20), still for several frames.
  hints[0] = 0;
  SetSprite(p, 0, 512 - 20, 40, 0, 0x30, false);
  RenderWide(p, f, 64, withHints(false, false), 6);
  EXPECT_EQ(at(-20, 40), kSpriteColour);  // no hints: drawn
  RenderWide(p, f, 64, withHints(true, false));
  EXPECT_NE(at(-20, 40), kSpriteColour);  // hints valid, unhinted, not moving
  hints[0] = 1;
  RenderWide(p, f, 64, withHints(true, false));
  EXPECT_EQ(at(-20, 40), kSpriteColour);  // hinted
  hints[0] = 0;
  SetSprite(p, 0, 512 - 30, 40, 0, 0x30, false);  // moved 10 columns: held for four frames
  std::vector<bool> shown;
  for (int k = 0; k < 6; k++) {
    RenderWide(p, f, 64, withHints(true, false));
    shown.push_back(at(-30, 40) == kSpriteColour);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false}));

  // Reaching into the picture from X = -4: unhinted and unheld, only the
  // picture part is drawn; hinted, the margin part too.
  SetSprite(p, 0, 512 - 4, 40, 0, 0x30, false);
  RenderWide(p, f, 64, withHints(true, false), 6);
  EXPECT_EQ(at(0, 40), kSpriteColour);
  EXPECT_EQ(at(3, 40), kSpriteColour);
  EXPECT_NE(at(-1, 40), kSpriteColour);
  hints[0] = 1;
  RenderWide(p, f, 64, withHints(true, false));
  EXPECT_EQ(at(-4, 40), kSpriteColour);
  EXPECT_EQ(at(-1, 40), kSpriteColour);
}

// BG1 taken by overlay slot 0 with cut-out over columns 90-149: there it is
// only in the overlay surface (centred, 320 wide); elsewhere in the picture.
TEST(PpuWsPictures, OverlayCaptureOfBg1WithCutOut) {
  PpuPtr pp = MakeScene(kBg1);
  Ppu *p = pp.get();
  constexpr int kSurfaceW = 320;
  std::vector<uint32_t> surface(kSurfaceW * 240, 0x12345678);
  ASSERT_EQ(PpuBindOverlaySurface(p, 0, surface.data(), kSurfaceW * 4), 1);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 0, 90, 0, 60, 224, 1));
  TestFrame f;
  RenderWide(p, f, 32, nullptr);
  const TestFrame &bg1 = Reference(kBg1);
  for (int row : {5, 150}) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(f.at(89, row, 32), bg1.at(89, row));
    EXPECT_EQ(f.at(90, row, 32), kBackdrop);
    EXPECT_EQ(f.at(149, row, 32), kBackdrop);
    EXPECT_EQ(f.at(150, row, 32), bg1.at(150, row));
    EXPECT_EQ(f.at(-32, row, 32), bg1.at(224, row));
    EXPECT_EQ(surface[row * kSurfaceW + 90 + 32], 0xFF000000u | bg1.at(90, row));
    EXPECT_EQ(surface[row * kSurfaceW + 148 + 32], 0xFF000000u | bg1.at(148, row));
    EXPECT_EQ(surface[row * kSurfaceW + 89 + 32], 0u);
    EXPECT_EQ(surface[row * kSurfaceW + 150 + 32], 0u);
  }
}
