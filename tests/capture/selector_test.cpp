// The variant selector's input filter over frame sequences, its banner at
// both scales, and the overlay font it draws with.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host/snes_overlay_draw.h"
#include "runtime/content_variant.h"
#include "runtime/variant_selector.h"

namespace {

constexpr uint32_t kB = 1u << 0, kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7, kA = 1u << 8, kSelect = 1u << 2;
constexpr uint32_t kGate = 0x100;

uint8_t g_wram[0x20000];

// Two builtins in one group, the first active with its gate open.
void two_variants() {
  ASSERT_NE(snes_variant_register_builtin("first", "First Run", nullptr, "g", 0, 1, kGate, 7), nullptr);
  ASSERT_NE(snes_variant_register_builtin("second", "Second", nullptr, "g", 1, 1, kGate, 7), nullptr);
  g_wram[kGate] = 7;
  snes_variant_selector_sync();
}

}  // namespace

TEST(Selector, SingleMemberNeverShows) {
  ASSERT_NE(snes_variant_register_builtin("only", nullptr, nullptr, "g", 0, 1, kGate, 7), nullptr);
  g_wram[kGate] = 7;
  for (uint32_t in : {0u, kRight, kRight | kA, 0u}) {
    EXPECT_EQ(snes_variant_selector_filter_input(in, g_wram), in);
    EXPECT_EQ(snes_variant_selector_visible(), 0);
  }
}

TEST(Selector, InputSequences) {
  two_variants();
  struct Step {
    uint32_t input, want_out;
    int highlight, profile;
  };
  // Right held ten frames: one move, the button hidden until released;
  // browsing withholds everything but Select, L and R.
  std::vector<Step> right_held = {{kRight, 0, 1, 1}};
  for (int k = 0; k < 9; k++) right_held.push_back({kRight | kSelect, kSelect, 1, 1});
  right_held.push_back({0, 0, 1, 1});
  right_held.push_back({kUp, 0, 1, 3});  // profile 1 wraps to 3
  right_held.push_back({0, 0, 1, 3});
  // Left returns to the active variant: its profile, and the game gets its buttons back.
  right_held.push_back({kLeft, 0, 0, 1});
  right_held.push_back({kLeft | kB, kB, 0, 1});
  right_held.push_back({kB, kB, 0, 1});
  for (size_t k = 0; k < right_held.size(); k++) {
    const Step &s = right_held[k];
    EXPECT_EQ(snes_variant_selector_filter_input(s.input, g_wram), s.want_out) << "step " << k;
    EXPECT_EQ(snes_variant_selector_visible(), 1);
    EXPECT_EQ(snes_variant_selector_highlight_index(), s.highlight) << "step " << k;
    EXPECT_EQ(snes_variant_selector_highlight_profile(), s.profile) << "step " << k;
  }
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);

  // Left twice in a group of two lands on the active variant again.
  snes_variant_selector_filter_input(0, g_wram);
  snes_variant_selector_filter_input(kLeft, g_wram);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 1);
  snes_variant_selector_filter_input(0, g_wram);
  EXPECT_EQ(snes_variant_selector_filter_input(kLeft, g_wram), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(snes_variant_selector_filter_input(kA, g_wram), kA);

  // A on an unavailable variant requests nothing but is consumed.
  snes_variant_selector_filter_input(0, g_wram);
  snes_variant_selector_filter_input(kRight, g_wram);
  snes_variant_find("second")->available = 0;
  EXPECT_EQ(snes_variant_selector_filter_input(kA, g_wram), 0u);
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
  EXPECT_EQ(snes_variant_selector_filter_input(kA, g_wram), 0u);  // still hidden while held

  // Available: one switch, taken once.
  snes_variant_find("second")->available = 1;
  snes_variant_selector_filter_input(0, g_wram);
  snes_variant_selector_filter_input(kDown, g_wram);
  snes_variant_selector_filter_input(0, g_wram);
  snes_variant_selector_filter_input(kA, g_wram);
  ContentVariant *v = nullptr;
  int profile = 0;
  EXPECT_EQ(snes_variant_selector_take_switch(&v, &profile), 1);
  EXPECT_EQ(v, snes_variant_find("second"));
  EXPECT_EQ(profile, 2);
  EXPECT_EQ(snes_variant_selector_take_switch(&v, &profile), 0);
}

TEST(Selector, ButtonHeldWhenTheBannerAppearsDoesNotCount) {
  two_variants();
  g_wram[kGate] = 0;
  EXPECT_EQ(snes_variant_selector_filter_input(kRight, g_wram), kRight);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
  g_wram[kGate] = 7;
  EXPECT_EQ(snes_variant_selector_filter_input(kRight, g_wram), kRight);
  EXPECT_EQ(snes_variant_selector_visible(), 1);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  // Closing the gate while a consumed button is held keeps it hidden until release.
  snes_variant_selector_filter_input(0, g_wram);
  snes_variant_selector_filter_input(kRight, g_wram);
  g_wram[kGate] = 0;
  EXPECT_EQ(snes_variant_selector_filter_input(kRight | kA, g_wram), kA);
  EXPECT_EQ(snes_variant_selector_filter_input(kRight | kA, g_wram), kA);
  EXPECT_EQ(snes_variant_selector_filter_input(0, g_wram), 0u);
  EXPECT_EQ(snes_variant_selector_filter_input(kRight, g_wram), kRight);
}

TEST(Selector, BannerAtBothScales) {
  two_variants();
  snes_variant_selector_filter_input(0, g_wram);
  ASSERT_EQ(snes_variant_selector_visible(), 1);
  const uint32_t kBanner = 0xC0101018;
  {
    std::vector<uint32_t> px(320 * 224, 0);
    snes_variant_selector_draw(px.data(), 320 * 4, 320, 224);
    EXPECT_EQ(px[4 * 320 + 0], kBanner);
    EXPECT_EQ(px[3 * 320 + 0], 0u);
    EXPECT_EQ(px[29 * 320 + 319], kBanner);
    EXPECT_EQ(px[30 * 320 + 0], 0u);
  }
  {
    std::vector<uint32_t> px(512 * 448, 0);
    snes_variant_selector_draw(px.data(), 512 * 4, 512, 448);
    EXPECT_EQ(px[7 * 512 + 0], 0u);
    EXPECT_EQ(px[8 * 512 + 0], kBanner);
    EXPECT_EQ(px[59 * 512 + 511], kBanner);
    EXPECT_EQ(px[60 * 512 + 0], 0u);
    // The title of the active variant in its colour somewhere on its line.
    int title_pixels = 0;
    for (int x = 0; x < 512; x++)
      for (int y = 14; y < 30; y++) title_pixels += px[y * 512 + x] == 0xFF6BE06Bu;
    EXPECT_GT(title_pixels, 0);
  }
}

TEST(Selector, FontGlyphs) {
  const uint8_t kA_rows[8] = {12, 30, 51, 51, 63, 51, 51, 0};
  const uint8_t kQuestion[8] = {0x1E, 0x33, 0x30, 0x18, 0x0C, 0x00, 0x0C, 0x00};
  struct Case {
    int ch;
    const uint8_t *rows;
  } cases[] = {{'A', kA_rows}, {'a', kA_rows}, {'~', kQuestion}, {1, kQuestion}};
  for (const Case &c : cases) {
    uint32_t px[8 * 8] = {};
    snes_ovl_draw_char(px, 8, 8, 0, 0, c.ch, 1, 1);
    for (int r = 0; r < 8; r++) {
      uint8_t bits = 0;
      for (int b = 0; b < 8; b++) bits |= px[r * 8 + b] ? (uint8_t)(1u << b) : 0;
      EXPECT_EQ(bits, c.rows[r]) << "char " << c.ch << " row " << r;
    }
  }
  // A rectangle partly outside draws only its visible part.
  uint32_t px[4 * 4] = {};
  snes_ovl_fill_rect(px, 4, 4, -2, -1, 4, 3, 9);
  int set = 0;
  for (uint32_t p : px) set += p == 9;
  EXPECT_EQ(set, 4);
  EXPECT_EQ(px[0], 9u);
  EXPECT_EQ(px[1 * 4 + 1], 9u);
}
