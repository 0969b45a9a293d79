/*
 * Checks the colour lookup table that recolours 32-bit pixels: choosing a kind by name, number or
 * environment variable, then mapping pixels through it. The chosen table stays active between
 * calls, so each case selects its kind before relying on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "ppu/color_lut.h"

namespace {

TEST(ColorLut, NamesAndKinds) {
  int k = -1;
  EXPECT_EQ(snes_color_lut_kind_from_name("composite", &k), 1);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(snes_color_lut_kind_from_name("CRT", &k), 0);
  EXPECT_EQ(snes_color_lut_kind_from_name(nullptr, &k), 0);
  // A number outside the known kinds falls back to "Raw".
  EXPECT_STREQ(snes_color_lut_kind_name(7), "Raw");
  EXPECT_STREQ(snes_color_lut_kind_name(3), "Trinitron");
  EXPECT_EQ(snes_color_lut_setup_kind(9), -1);
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  EXPECT_EQ(snes_color_lut_active(), 0);
}

TEST(ColorLut, BlackMapsToTheLiftAndTopByteIsKept) {
  struct {
    int kind;
    uint32_t level;
  } cases[] = {{1, 13}, {2, 29}, {3, 7}};
  // For kind 1, level 13 is 0x0D, so 0xAB000000 becomes 0xAB0D0D0D.
  for (auto c : cases) {
    ASSERT_EQ(snes_color_lut_setup_kind(c.kind), 1);
    uint32_t px = 0xAB000000u;
    snes_color_lut_map(&px, &px, 1);
    EXPECT_EQ(px, 0xAB000000u | c.level << 16 | c.level << 8 | c.level) << c.kind;
  }
  // White stays white-ish; mapping in place works for many pixels.
  uint32_t buf[2] = {0x00FFFFFF, 0x00000000};
  // Still uses kind 3, the loop's last choice.
  snes_color_lut_map(buf, buf, 2);
  EXPECT_GT(buf[0] & 0xFF, 200u);
}

TEST(ColorLut, EnvironmentSetupLeavesAnEarlierTableWhenUnset) {
  unsetenv("VORNAK_SCREEN");
  ASSERT_EQ(snes_color_lut_setup_kind(1), 1);
  EXPECT_EQ(snes_color_lut_setup(), 0);
  EXPECT_EQ(snes_color_lut_active(), 1);
  setenv("VORNAK_SCREEN", "trinitron", 1);
  EXPECT_EQ(snes_color_lut_setup(), 1);
  EXPECT_EQ(snes_color_lut_active(), 1);
  // Kind 0 switches the table off, and mapping then copies pixels unchanged.
  EXPECT_EQ(snes_color_lut_setup_kind(0), 0);
  uint32_t src = 0x12345678, dst = 0;
  snes_color_lut_map(&src, &dst, 1);
  EXPECT_EQ(dst, src);
}

}  // namespace
