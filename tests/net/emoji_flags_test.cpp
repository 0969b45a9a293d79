// Synthetic flag sheets written as PNG: grid checks, letter lookup, presence
// of cells, the box filter's sizes and means, and the emoji path for a pair
// of regional indicators.
#include <stb/stb_image_write.h>

#include <cstring>
#include <vector>

#include "launcher/emoji_flags.h"
#include "net/net_test_util.h"
#include "support/reset_each_case.h"

namespace {

// The loaded sheet lasts the process; each case starts without one.
const bool kNoSheet = reset_before_each_case(&recomp_emoji_flags_unload);

using FlagSheet = NetDirTest;

// A w x h sheet whose cells (row, col) listed in ink are filled by paint.
struct Sheet {
  int w, h;
  std::vector<uint8_t> px;
  Sheet(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, 0) {}
  uint8_t *at(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  void fill_cell(int row, int col, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    int cw = w / 26, ch = h / 26;
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        uint8_t *p = at(col * cw + x, row * ch + y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
      }
  }
  void save(const std::string &path) { ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4), 0); }
};

constexpr int U = 'U' - 'A', S = 'S' - 'A', F = 'F' - 'A', R = 'R' - 'A';

TEST_F(FlagSheet, GridRulesAndLetters) {
  EXPECT_EQ(recomp_emoji_flags_available(), 0);
  EXPECT_EQ(recomp_emoji_flags_load(nullptr), 0);
  EXPECT_EQ(recomp_emoji_flags_load(""), 0);
  EXPECT_EQ(recomp_emoji_flags_load(path("absent.png").c_str()), 0);

  Sheet good(520, 390);
  good.fill_cell(U, S, 10, 20, 200, 255);
  good.fill_cell(F, R, 0, 0, 0, 0);  // written but clear: absent
  good.save(path("good.png"));
  Sheet bad(520, 400);
  bad.fill_cell(F, R, 255, 0, 0, 255);
  bad.save(path("bad.png"));
  write("junk.png", "not a png");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(recomp_emoji_flags_load(path("good.png").c_str()), 1);
  EXPECT_EQ(recomp_emoji_flags_load(path("bad.png").c_str()), 0);
  EXPECT_EQ(recomp_emoji_flags_load(path("junk.png").c_str()), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("520 x 400"), std::string::npos) << err;
  // The refused sheets left the first one in place.
  EXPECT_EQ(recomp_emoji_flags_available(), 1);
  EXPECT_EQ(recomp_emoji_flags_has('F', 'R'), 0);

  const char pairs[][2] = {{'u', 's'}, {'U', 'S'}, {'u', 'S'}};
  for (const auto &p : pairs) EXPECT_EQ(recomp_emoji_flags_has(p[0], p[1]), 1) << p[0] << p[1];
  EXPECT_EQ(recomp_emoji_flags_has('u', '1'), 0);
  EXPECT_EQ(recomp_emoji_flags_has('@', 'S'), 0);
  EmojiBitmap b{};
  EXPECT_EQ(recomp_emoji_flags_render('F', 'R', 30, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('u', '1', 30, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 0, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_render('U', 'S', 1025, &b), 0);
  EXPECT_EQ(b.pixels, nullptr);
}

TEST_F(FlagSheet, CodesFromRegionalIndicators) {
  char a = 0, b = 0;
  EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF", 8, nullptr, nullptr), 1);
  EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8x", 9, &a, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x87\xBA\xF0\x9F\x87\xC0", 8, &a, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_code("\xF0\x9F\x98\x80\xF0\x9F\x87\xB8", 8, &a, &b), 0);
  EXPECT_EQ(recomp_emoji_flags_code(nullptr, 8, &a, &b), 0);
}

TEST_F(FlagSheet, BoxFilterSizesAndMeans) {
  Sheet sheet(520, 390);  // 20 x 15 cells
  sheet.fill_cell(U, S, 200, 100, 50, 255);
  // Left half of the cell: opaque red; right half: quarter-alpha blue.
  int ox = S * 20, oy = U * 15;
  for (int y = 0; y < 15; y++)
    for (int x = 0; x < 20; x++) {
      uint8_t *p = sheet.at(ox + x, oy + y);
      if (x < 10) p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
      else p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 51;
    }
  sheet.save(path("flags.png"));
  ASSERT_EQ(recomp_emoji_flags_load(path("flags.png").c_str()), 1);

  EmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_flags_render('U', 'S', 30, &b), 1);
  EXPECT_EQ(b.width, 40);
  EXPECT_EQ(b.height, 30);
  // Upscaled pixels keep their source colour and alpha, edges included.
  EXPECT_EQ(b.pixels[0], 255);
  EXPECT_EQ(b.pixels[3], 255);
  const uint8_t *right = b.pixels + (39) * 4;
  EXPECT_EQ(right[2], 255);  // quarter-alpha blue is not darkened
  EXPECT_EQ(right[3], 51);
  free(b.pixels);

  ASSERT_EQ(recomp_emoji_flags_render('u', 's', 1, &b), 1);
  ASSERT_EQ(b.width, 1);
  ASSERT_EQ(b.height, 1);
  // Weights 1.0 (red) and 0.2 (blue) per column pair: colour is the
  // alpha-weighted mean, alpha the mean alpha.
  EXPECT_EQ(b.pixels[0], static_cast<int>(255 * 1.0 / 1.2 + 0.5));
  EXPECT_EQ(b.pixels[1], 0);
  EXPECT_EQ(b.pixels[2], static_cast<int>(255 * 0.2 / 1.2 + 0.5));
  EXPECT_EQ(b.pixels[3], static_cast<int>(0.6 * 255 + 0.5));
  free(b.pixels);
}

TEST_F(FlagSheet, RegionalPairDrawsFromTheSheet) {
  Sheet sheet(26 * 8, 26 * 6);
  sheet.fill_cell(U, S, 1, 2, 3, 255);
  sheet.save(path("flags.png"));
  ASSERT_EQ(recomp_emoji_flags_load(path("flags.png").c_str()), 1);
  EmojiBitmap b{};
  ASSERT_EQ(recomp_emoji_render("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 12, &b), 1);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 12);
  EXPECT_EQ(b.pixels[0], 1);
  EXPECT_EQ(b.pixels[2], 3);
  recomp_emoji_free(&b);
}

}  // namespace
