// Frame blend, flash guard, overlay drawing and on-screen display.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "host/recomp_flash_guard.h"
#include "host/recomp_frame_blend.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"

namespace {

// ---- Frame blend --------------------------------------------------------------

TEST(FrameBlend, AveragesWithFloorAndAdvancesHistory) {
  FrameBlend *b = recomp_frame_blend_create();
  ASSERT_NE(b, nullptr);
  // Each byte is averaged on its own and rounded down: 0x00 with 0xFF gives 127 = 0x7F, 0x00 with
  // 0x01 gives 0, and equal bytes stay as they are.
  struct Case { uint32_t prev, cur, want; } cases[] = {
      {0xFF000000u, 0xFFFFFFFFu, 0xFF7F7F7Fu},
      {0x00000000u, 0x01010101u, 0x00000000u},
      {0x80402010u, 0x80402010u, 0x80402010u},
  };
  for (const Case &c : cases) {
    // The reset drops the history left by the previous case, so the next apply counts as a first
    // picture again and returns 0.
    recomp_frame_blend_reset(b);
    // A pitch wider than the row: the padding is never touched.
    uint32_t pic[2 * 6];
    // Rows are 5 pixels wide in a pitch of 6 (24 bytes), so pic[5] is padding and must still hold
    // this marker after blending.
    for (uint32_t &p : pic) p = 0xDEADBEEFu;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) pic[y * 6 + x] = c.prev;
    EXPECT_EQ(recomp_frame_blend_apply(b, pic, 5, 2, 24), 0);  // first picture kept, unblended
    EXPECT_EQ(pic[0], c.prev);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) pic[y * 6 + x] = c.cur;
    EXPECT_EQ(recomp_frame_blend_apply(b, pic, 5, 2, 24), 1);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(pic[y * 6 + x], c.want) << std::hex << c.cur;
    EXPECT_EQ(pic[5], 0xDEADBEEFu);
    // The history is now the unblended current picture.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 5; ++x) pic[y * 6 + x] = c.cur;
    // Had the history kept the blended output, the first case would now give (0x7F + 0xFF) / 2 =
    // 0xBF instead of 0xFF.
    EXPECT_EQ(recomp_frame_blend_apply(b, pic, 5, 2, 24), 1);
    EXPECT_EQ(pic[7], c.cur);
  }
  recomp_frame_blend_destroy(b);
}

TEST(FrameBlend, WidthChangeRestartsAndHoldingKeepsHistory) {
  FrameBlend *b = recomp_frame_blend_create();
  std::vector<uint32_t> pic(8, 0xFF000000u);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, pic.data(), 8, 1, 32), 0);  // nothing kept yet
  EXPECT_EQ(pic[0], 0xFF000000u);
  // The result 0 also shows that the holding call above stored nothing; this apply is the one that
  // puts black into the history.
  EXPECT_EQ(recomp_frame_blend_apply(b, pic.data(), 8, 1, 32), 0);
  // Holding blends against the history without replacing it.
  std::fill(pic.begin(), pic.end(), 0xFFFFFFFFu);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, pic.data(), 8, 1, 32), 1);
  EXPECT_EQ(pic[3], 0xFF7F7F7Fu);
  std::fill(pic.begin(), pic.end(), 0xFFFFFFFFu);
  // Repeating the call tells holding from applying: a replaced history would be white by now and
  // the result 0xFFFFFFFF.
  EXPECT_EQ(recomp_frame_blend_apply_holding(b, pic.data(), 8, 1, 32), 1);
  EXPECT_EQ(pic[3], 0xFF7F7F7Fu);
  // A new width: shown unblended, then blended against itself.
  std::vector<uint32_t> wide(10, 0xFFFFFFFFu);
  // The kept picture is 8 pixels wide and cannot be paired with 10, so the history restarts from
  // this one.
  EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 10, 1, 40), 0);
  EXPECT_EQ(wide[9], 0xFFFFFFFFu);
  // Bad arguments change nothing.
  EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 10, 1, 39), 0);
  // Ten pixels need 40 bytes, so the pitch of 39 above is refused; a null blender and a width of 0
  // are refused in the same way, with 0 as the result.
  EXPECT_EQ(recomp_frame_blend_apply(nullptr, wide.data(), 10, 1, 40), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b, wide.data(), 0, 1, 40), 0);
  recomp_frame_blend_destroy(b);
  recomp_frame_blend_destroy(nullptr);
}

// ---- Flash guard --------------------------------------------------------------

void Fill(std::vector<uint32_t> &pic, uint32_t v) { std::fill(pic.begin(), pic.end(), v); }

// Under the default limit of 12 a jump from black to a lasting white is softened for two pictures,
// 0 to 11 to 22, and the third white picture passes unchanged.
TEST(FlashGuard, BlackToWhiteStepsBy11) {
  FlashGuard *g = recomp_flash_guard_create();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(recomp_flash_guard_get_limit(g), 12);
  std::vector<uint32_t> pic(16 * 8);
  Fill(pic, 0xFF000000u);
  EXPECT_EQ(recomp_flash_guard_apply(g, pic.data(), 16, 8, 64), 0);
  const uint32_t want[] = {0xFF0B0B0Bu, 0xFF161616u};
  for (uint32_t w : want) {
    // The guard writes its result into the picture, so the white input has to be filled in again
    // before each call.
    Fill(pic, 0xFFFFFFFFu);
    EXPECT_EQ(recomp_flash_guard_apply(g, pic.data(), 16, 8, 64), 1);
    EXPECT_EQ(pic[0], w);
    // Index 127 is the last pixel of the 16 x 8 picture, so the whole area is covered and not just
    // its start.
    EXPECT_EQ(pic[127], w);
  }
  Fill(pic, 0xFFFFFFFFu);
  EXPECT_EQ(recomp_flash_guard_apply(g, pic.data(), 16, 8, 64), 0);
  EXPECT_EQ(pic[5], 0xFFFFFFFFu);
  FlashGuardStats st;
  recomp_flash_guard_get_stats(g, &st);
  EXPECT_EQ(st.pictures_seen, 4u);
  EXPECT_EQ(st.pictures_attenuated, 2u);
  EXPECT_EQ(st.flash_episodes, 0u);
  // The largest change is the full 255 between the input pictures, not the step of 11 that was let
  // through; one lasting change of brightness counts as no flash episode.
  EXPECT_EQ(st.largest_change, 255u);
  recomp_flash_guard_destroy(g);
}

TEST(FlashGuard, AlternatingPicturesMakeOneEpisode) {
  FlashGuard *g = recomp_flash_guard_create();
  std::vector<uint32_t> pic(8 * 4);
  // Even pictures are black and odd ones white. Each black picture brings the output back to 0, so
  // each white one starts over at 0x0B and never climbs to 0x16 as a steady white does.
  for (int i = 0; i < 20; ++i) {
    Fill(pic, i % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const int r = recomp_flash_guard_apply(g, pic.data(), 8, 4, 32);
    // Every white picture stays limited (a black one is within the limit
    // of the softened output before it).
    if (i % 2) {
      EXPECT_EQ(r, 1) << i;
      EXPECT_EQ(pic[9], 0xFF0B0B0Bu) << i;
    }
  }
  FlashGuardStats st;
  recomp_flash_guard_get_stats(g, &st);
  // All the alternations run together into one episode, which is still active when the pictures
  // end.
  EXPECT_EQ(st.flash_episodes, 1u);
  EXPECT_EQ(st.episode_active, 1u);
  EXPECT_EQ(st.pictures_seen, 20u);
  // Limit 0: nothing happens and nothing is counted.
  recomp_flash_guard_set_limit(g, 0);
  Fill(pic, 0xFF000000u);
  EXPECT_EQ(recomp_flash_guard_apply(g, pic.data(), 8, 4, 32), 0);
  EXPECT_EQ(pic[0], 0xFF000000u);
  FlashGuardStats after;
  recomp_flash_guard_get_stats(g, &after);
  EXPECT_EQ(after.pictures_seen, 20u);
  // A limit above the range of a colour byte is cut to 255 rather than refused.
  recomp_flash_guard_set_limit(g, 999);
  EXPECT_EQ(recomp_flash_guard_get_limit(g), 255);
  recomp_flash_guard_destroy(g);
}

// The offsets pin the record as three 8-byte counters followed by two 4-byte fields, so reordering
// or resizing a field fails here.
TEST(FlashGuard, StatisticsRecordLayout) {
  EXPECT_EQ(offsetof(FlashGuardStats, pictures_seen), 0u);
  EXPECT_EQ(offsetof(FlashGuardStats, pictures_attenuated), 8u);
  EXPECT_EQ(offsetof(FlashGuardStats, flash_episodes), 16u);
  EXPECT_EQ(offsetof(FlashGuardStats, largest_change), 24u);
  EXPECT_EQ(offsetof(FlashGuardStats, episode_active), 28u);
  FlashGuardStats st;
  // Filling the record with 0xAB first proves that the zeros below are written by the call, which
  // clears the record even for a null guard.
  memset(&st, 0xAB, sizeof st);
  recomp_flash_guard_get_stats(nullptr, &st);
  EXPECT_EQ(st.pictures_seen, 0u);
  EXPECT_EQ(st.episode_active, 0u);
}

// ---- Overlay ------------------------------------------------------------------

// The 8 x 8 cell drawn at (0, 0) as one byte per row, bit 0 leftmost.
std::vector<int> Cell(const std::vector<uint32_t> &img, int width, uint32_t on) {
  std::vector<int> rows(8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (img[(size_t)y * width + x] == on) rows[y] |= 1 << x;
  return rows;
}

TEST(Overlay, GlyphsAndCharacterMapping) {
  struct Case { int ch; std::vector<int> rows; } cases[] = {
      {'!', {24, 60, 60, 24, 24, 0, 24, 0}},
      {'A', {12, 30, 51, 51, 63, 51, 51, 0}},
      {'a', {12, 30, 51, 51, 63, 51, 51, 0}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> img(8 * 8, 0);
    snes_ovl_draw_char(img.data(), 8, 8, 0, 0, c.ch, 0xFFFFFFFFu, 1);
    EXPECT_EQ(Cell(img, 8, 0xFFFFFFFFu), c.rows) << (char)c.ch;
  }
  // "abc~" draws as "ABC?".
  std::vector<uint32_t> lower(32 * 8, 0), upper(32 * 8, 0);
  // At scale 1 a character cell is 8 pixels wide, so four characters exactly fill the 32-pixel
  // image.
  snes_ovl_draw_text(lower.data(), 32, 8, 0, 0, "abc~", 0xFF00FF00u, 1);
  snes_ovl_draw_text(upper.data(), 32, 8, 0, 0, "ABC?", 0xFF00FF00u, 1);
  EXPECT_EQ(lower, upper);
  // Null text draws nothing, so the image still equals the one drawn from "ABC?".
  snes_ovl_draw_text(lower.data(), 32, 8, 0, 0, nullptr, 0xFF00FF00u, 1);
  EXPECT_EQ(lower, upper);
}

TEST(Overlay, ClippedRectanglesAndStroke) {
  // Rectangles hanging over every edge write only inside the image (the
  // sanitizer build catches any write outside).
  std::vector<uint32_t> img(10 * 6, 0);
  snes_ovl_fill_rect(img.data(), 10, 6, -3, -2, 5, 4, 1);
  snes_ovl_fill_rect(img.data(), 10, 6, 8, 4, 100, 100, 2);
  snes_ovl_fill_rect(img.data(), 10, 6, -100, -100, 50, 50, 3);
  // The farthest pixel, (9, 5), lies about 10.3 from the centre at (0, 0), well inside radius 30,
  // so the disc paints over all 10 * 6 = 60 pixels.
  snes_ovl_fill_disc(img.data(), 10, 6, 0, 0, 30, 4);
  int ones = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ones += img[(size_t)y * 10 + x] == 4;
  EXPECT_EQ(ones, 60);
  std::vector<uint32_t> a(10 * 6, 0);
  // Clipping must shrink the rectangle, not shift it: columns -3..1 and rows -2..1 leave only
  // columns 0..1 and rows 0..1.
  snes_ovl_fill_rect(a.data(), 10, 6, -3, -2, 5, 4, 1);
  EXPECT_EQ(a[0], 1u);
  EXPECT_EQ(a[1], 1u);
  EXPECT_EQ(a[2], 0u);
  EXPECT_EQ(a[10 + 1], 1u);
  EXPECT_EQ(a[20], 0u);
  std::vector<uint32_t> s(10 * 6, 0);
  // In a rectangle one pixel wide the left and right edges fall on the same column, so the outline
  // is just the 4 pixels of rows 1 to 4 at x = 3.
  snes_ovl_stroke_rect(s.data(), 10, 6, 3, 1, 1, 4, 7);
  int n = 0;
  for (uint32_t p : s) n += p == 7;
  EXPECT_EQ(n, 4);
  EXPECT_EQ(s[1 * 10 + 3], 7u);
  EXPECT_EQ(s[4 * 10 + 3], 7u);
}

TEST(Overlay, PanelAlphaAndUpscale) {
  uint32_t dst[4] = {0xFF000000u, 0xFF000000u, 0xFF102030u, 0xFF102030u};
  const uint32_t panel[2] = {0x80FF8040u, 0x00FFFFFFu};
  snes_ovl_blit_panel_rect(dst, 16, 4, 1, panel, 2, 1, 0, 0, 2, 1);
  // With alpha 128 over black the colour bytes become 255 * 128 / 255 = 128, 128 * 128 / 255 = 64
  // and 64 * 128 / 255 = 32, rounded down, while the destination stays opaque.
  EXPECT_EQ(dst[0], 0xFF000000u | (255u * 128 / 255) << 16 | (0x80u * 128 / 255) << 8 | (0x40u * 128 / 255));
  EXPECT_EQ(dst[1], 0xFF000000u);  // alpha 0 leaves the destination
  std::vector<uint32_t> src(256 * 224), big(512 * 448);
  // The multiplier is odd, so no two source pixels share a value and a sample taken from the wrong
  // place cannot pass by chance.
  for (size_t i = 0; i < src.size(); ++i) src[i] = (uint32_t)i * 2654435761u;
  snes_ovl_upscale_frame(big.data(), 512 * 4, 512, 448, src.data(), 256 * 4, 256, 224);
  // The odd strides reach both even and odd coordinates; x = 13, for example, must show source
  // column 6.
  for (int y = 0; y < 448; y += 37)
    for (int x = 0; x < 512; x += 13) ASSERT_EQ(big[(size_t)y * 512 + x], src[(size_t)(y / 2) * 256 + x / 2]);
}

// ---- On-screen display ---------------------------------------------------------

uint32_t g_now_ms;
uint64_t g_counter;
uint32_t TestTicks() { return g_now_ms; }
uint64_t TestCounter() { return g_counter; }
// A frequency of one million makes one counter step a microsecond.
uint64_t TestFrequency() { return 1000000; }

// The display keeps its state outside any object, so it is reset before and after each test. Time
// moves only when a test changes g_now_ms or g_counter, which makes expiry exact to the
// millisecond.
class Osd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static storage keeps the clock record valid after SetUp returns.
    static const SnesOsdClock clock{TestTicks, TestCounter, TestFrequency};
    snes_osd_set_clock(&clock);
    snes_osd_reset();
    g_now_ms = 1000;
    g_counter = 5;
  }
  void TearDown() override {
    snes_osd_reset();
    snes_osd_set_clock(nullptr);
  }
};

int PanelHeight() {
  const uint32_t *p;
  int w, h;
  return snes_osd_image(&p, &w, &h) ? h : 0;
}

TEST_F(Osd, MessagesLastTwoSecondsAndPanelHeights) {
  EXPECT_EQ(PanelHeight(), 0);
  snes_osd_push("first", 0);
  // The newer message takes the place of "first": the panel below is one line high and as wide as
  // the 12 characters of this one.
  snes_osd_push_slot_saved(3);
  const uint32_t *p;
  int w, h;
  ASSERT_EQ(snes_osd_image(&p, &w, &h), 1);
  EXPECT_EQ(w, 16 * 12 + 8);  // "Slot 3 saved"
  EXPECT_EQ(h, 24);
  EXPECT_EQ(p[0], 0xFF202020u);
  snes_osd_set_turbo(1);
  // The turbo line adds 18 pixels to the 24 of a single line.
  EXPECT_EQ(PanelHeight(), 42);
  g_now_ms += 1999;
  EXPECT_EQ(snes_osd_needs_present(), 1);
  // The messages were pushed at 1000, so they still show at 2999 and are gone at 3000; turbo is
  // switched off so that no other line keeps the panel open.
  g_now_ms += 1;
  snes_osd_set_turbo(0);
  EXPECT_EQ(PanelHeight(), 0);
  EXPECT_EQ(snes_osd_needs_present(), 1);  // one more presentation erases it
  snes_osd_present_done();
  EXPECT_EQ(snes_osd_needs_present(), 0);
}

TEST_F(Osd, FrameRateWithTurbo) {
  snes_osd_set_fps_visible(1);
  // 64 frames at 1/59.6 s each.
  for (int i = 0; i <= 64; ++i) {
    snes_osd_note_frame();
    g_counter += 16779;  // 1e6 / 59.6
  }
  EXPECT_NEAR(snes_osd_fps(), 59.6, 0.01);
  snes_osd_set_turbo(1);
  const uint32_t *p;
  int w, h;
  ASSERT_EQ(snes_osd_image(&p, &w, &h), 1);
  EXPECT_EQ(w, 16 * 13 + 8);  // "60 FPS  TURBO"
  // The first character is '6': glyph row 0 is 0x1C, so its third column
  // (panel x 4 + 2*2) is set.
  EXPECT_EQ(p[4 * w + 4 + 4], 0xFFFFFFFFu);
  EXPECT_EQ(p[4 * w + 4], 0xFF202020u);
  snes_osd_set_fps_visible(0);
  ASSERT_EQ(snes_osd_image(&p, &w, &h), 1);
  EXPECT_EQ(w, 16 * 5 + 8);  // "TURBO"
}

TEST_F(Osd, VolumeBar) {
  // The bar has 128 rows, 4 to 131, and its first white row is 4 + 128 * (100 - percent) / 100
  // rounded down: 50 gives 68, and 1 gives 130, so two rows are lit.
  struct Case { int percent, first_row; } cases[] = {{100, 4}, {50, 68}, {1, 130}, {0, 132}};
  for (const Case &c : cases) {
    snes_osd_note_volume(c.percent);
    const uint32_t *p;
    int w, h;
    ASSERT_EQ(snes_osd_volume_image(&p, &w, &h), 1);
    ASSERT_EQ(w, 60);
    ASSERT_EQ(h, 160);
    int white = 0;
    for (int y = 4; y < 132; ++y) white += p[y * 60 + 30] == 0xFFFFFFFFu;
    EXPECT_EQ(white, 132 - c.first_row) << c.percent;
    EXPECT_EQ(p[0], 0xC0202020u);
    // This pixel stays grey at every tested volume, even at 100, where column 30 of the same row
    // is white.
    EXPECT_EQ(p[36 * 60 + 20], 0xFFC0C0C0u);
  }
  // "100%" starts at x = -2: the '1' glyph's columns 0..1 (pixels -2..1) are
  // clipped; its 0x0C row 0 puts pixels at columns 2..5 of the cell.
  snes_osd_note_volume(100);
  const uint32_t *p;
  int w, h;
  ASSERT_EQ(snes_osd_volume_image(&p, &w, &h), 1);
  EXPECT_EQ(p[138 * 60 + 2], 0xFFFFFFFFu);
  EXPECT_EQ(p[138 * 60 + 1], 0xC0202020u);
  // The volume panel lasts 1500 ms from its latest note. After that the image call returns 0 and
  // sets the pointer to null, but one more presentation is due to erase the panel.
  g_now_ms += 1500;
  EXPECT_EQ(snes_osd_volume_image(&p, &w, &h), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(snes_osd_needs_present(), 1);
}

}  // namespace
