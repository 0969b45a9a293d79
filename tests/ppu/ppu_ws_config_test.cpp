// Widescreen and overlay setters.
#include <gtest/gtest.h>

#include "ppu_test_util.h"

namespace {

// Checks how the widescreen, HUD and overlay setters limit or refuse their arguments, mostly by
// reading the stored fields back. Counts and margins are clamped, while malformed bands and
// surfaces are rejected, and a rejected band leaves its slot empty. The order of calls matters for
// overlays: a sprite range is refused until slot 4 has a capture rectangle. The last test renders
// a frame to show a captured sprite arriving on its surface.
TEST(PpuWsConfig, WidthHudAndOamRanges) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  PpuSetExtraSpace(p, 300);
  EXPECT_EQ(p->extraMax, 272);
  EXPECT_EQ(p->extraLeft, 272);
  PpuSetExtraSideSpace(p, -5, 400, 0);
  EXPECT_EQ(p->extraLeft, 0);
  EXPECT_EQ(p->extraRight, 272);
  PpuSetExtraSpaceCentered(p, 64);
  EXPECT_EQ(p->extraMax, 64);
  EXPECT_EQ(p->extraLeft, 0);
  PpuSetWsHudOamShiftRange(p, 100, 60);
  EXPECT_EQ(p->oamRange1Start, 100);
  EXPECT_EQ(p->oamRange1Count, 28);
  PpuSetWsHudOamShiftRange2(p, 128, 5);
  EXPECT_EQ(p->oamRange2Count, 0);
  PpuSetWidescreenHudAlwaysVisible(p, 1);
  PpuSetWidescreenHudSplit(p, 40, 0, 200);
  EXPECT_EQ(p->hudByte, 0x80);
  EXPECT_EQ(p->hudOamLine, 0);
  EXPECT_EQ(p->hudAnchorLeft, 0);
  EXPECT_EQ(p->hudAnchorRight, 200);
  PpuSetWidescreenHudSplit(p, 40, 16, 200);
  EXPECT_EQ(p->hudByte, 0x80 | 40);
  EXPECT_EQ(p->hudOamLine, 40);
}

TEST(PpuWsConfig, ElasticBandsAreValidated) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  PpuSetExtraSpace(p, 64);
  // Each row is source start, source end, target start, target end. The first target ends at 64
  // and the second begins at 32, so the whole band is refused, including the valid first row.
  const int16_t bad[2][4] = {{0, 128, -64, 64}, {128, 256, 32, 320}};  // second starts left of the first's end
  PpuSetWidescreenLayerElasticBand(p, 0, 1, 200, bad, 2);
  EXPECT_EQ(p->elastic[0].count, 0);
  EXPECT_EQ(p->elastic[0].lineEnd, 0);
  EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(p, 1, 2, 1, 100, 32, 64, 192, 224), 1);
  // Each layer owns four consecutive slots, so layer 1, slot 2 is entry 6.
  const PpuElasticBand &b = p->elastic[1 * 4 + 2];
  ASSERT_EQ(b.count, 5);
  // The outer 32 columns move to the picture's outer edges unscaled, the middle 64-192 stays in
  // place, and the pieces between stretch from 32 to 96 columns to fill the 64-column margins.
  const int16_t want[5][4] = {{0, 32, -64, -32}, {32, 64, -32, 64}, {64, 192, 64, 192}, {192, 224, 192, 288},
                              {224, 256, 288, 320}};
  for (int i = 0; i < 5; i++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(b.seg[i][k], want[i][k]) << i << "," << k;
  // 50 lies left of the previous edge 64, so the call fails and also empties the slot that held a
  // valid band.
  EXPECT_EQ(PpuSetWidescreenLayerElasticSplitBandSlot(p, 1, 2, 1, 100, 32, 64, 50, 224), 0);
  EXPECT_EQ(p->elastic[1 * 4 + 2].count, 0);
  // Layers above 3 and slots out of range change nothing.
  PpuSetWidescreenLayerMarginGap(p, 4, 1, 1);
  PpuSetWidescreenLayerAnchorBandSlot(p, 2, 0, 1, 2, 3, 4);
}

TEST(PpuWsConfig, OverlaySurfacesAndRanges) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  std::vector<uint32_t> surf(801 * 240);
  // A pitch of 3204 bytes is 801 pixels, one more than the accepted 800.
  EXPECT_EQ(PpuBindOverlaySurface(p, 4, surf.data(), 3204), 0);
  EXPECT_EQ(PpuBindOverlaySurface(p, 4, surf.data(), 3200), 1);
  EXPECT_EQ(PpuBindOverlaySurface(p, 5, surf.data(), 3200), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(p, 0, 10), 0);  // slot 4 has no rectangle yet
  EXPECT_TRUE(PpuSetOverlayCapture(p, 4, -300, -5, 1000, 300, 3));
  EXPECT_EQ(p->overlaySlot[4].left, -272);
  // The right edge is clamped to 256 + 272 = 528.
  EXPECT_EQ(p->overlaySlot[4].right, 528);
  EXPECT_EQ(p->overlaySlot[4].bottom, 240);
  EXPECT_EQ(p->overlaySlot[4].cutout, 1);
  EXPECT_EQ(p->overlaySlot[4].oamCount, 128);
  // 120 + 9 passes the end of the 128 sprites; 120 + 8 just fits.
  EXPECT_EQ(PpuSetOverlayOamRange(p, 120, 9), 0);
  EXPECT_EQ(PpuSetOverlayOamRange(p, 120, 8), 1);
  EXPECT_FALSE(PpuSetOverlayCapture(p, 0, 10, 10, 0, 5, 0));
  // Unbinding with a null surface succeeds and also clears the slot's rectangle.
  EXPECT_EQ(PpuBindOverlaySurface(p, 4, nullptr, 0), 1);
  EXPECT_EQ(p->overlaySlot[4].right, 0);
}

// A sprite overlay slot with cut-out: the sprite goes to the overlay
// surface and leaves the picture; a 512-wide surface shows column -128 at 0.
TEST(PpuWsConfig, SpriteOverlayCaptureWithCutout) {
  PpuPtr pp = MakePpu();
  Ppu *p = pp.get();
  W(p, 0x2100, 0x0F);
  W(p, 0x2101, 0x03);
  W(p, 0x212C, 0x10);
  SetColor(p, 0, Bgr(0, 0, 10));
  SetColor(p, 128 + 1, Bgr(31, 31, 31));
  Solid4bppTile(p, 0x6000, 0, 1);
  // Parks every sprite below the 224 visible rows, so only sprite 0 can appear.
  for (int i = 0; i < 128; i++) SetSprite(p, i, 0, 240, 0, 0x30, false);
  SetSprite(p, 0, 40, 20, 0, 0x30, false);
  // The nonzero fill lets the last check prove that pixels beside the sprite are cleared to 0.
  std::vector<uint32_t> surf(512 * 240, 0xABCDEF);
  ASSERT_EQ(PpuBindOverlaySurface(p, 4, surf.data(), 2048), 1);
  ASSERT_TRUE(PpuSetOverlayCapture(p, 4, 0, 0, 256, 224, 1));
  TestFrame f;
  RenderFrame(p, f);
  EXPECT_EQ(f.at(40, 20), Rgb(0, 0, 10));  // cut out of the picture
  // Picture column 40 is surface column 168, and captured pixels get full alpha.
  EXPECT_EQ(surf[20 * 512 + 40 + 128], 0xFF000000u | Rgb(31, 31, 31));
  EXPECT_EQ(surf[20 * 512 + 39 + 128], 0u);
}

}  // namespace
