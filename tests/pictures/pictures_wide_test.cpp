// Widescreen pictures end to end: the world-tile shadow on a scrolling
// fixture run by the generic frame driver, the title executable's
// widescreen frame against snes_run --width, and the presentation copy of a
// wide picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"
#include "ppu/ppu.h"
#include "ppu/ws_shadow.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/simple_hdma.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The frame dump reads its switches at the first picture of the process;
// each case reads them again.
const bool kDumpReset = reset_before_each_case(&RtlFrameBmpDumpReset);

constexpr int kWide = 384, kH = 224, kExtra = (kWide - 256) / 2;

// e(v) = (v << 3) | (v >> 2): a 5-bit component at full brightness.
constexpr uint32_t e5(uint32_t v) { return (v << 3) | (v >> 2); }

// A fixture ROM booted by the generic frame driver; each frame is drawn 384
// wide, as the host draws it: the width set before the frame's picture.
struct WideMachine {
  std::vector<uint8_t> rom;
  std::vector<uint32_t> pixels = std::vector<uint32_t>((size_t)kWide * kH, 0);

  explicit WideMachine(const std::string &name) {
    rom = test_read_rom(name);
    EXPECT_FALSE(rom.empty()) << name;
    memset(g_ram, 0, kWramSize);
    EXPECT_NE(boot_generic_driver("pictures_wide", rom), nullptr) << name;
  }

  // Runs the CPU frame, calls `between` (the title's per-frame shadow calls),
  // then draws the picture.
  template <class F>
  void frame(F between) {
    RtlRunFrame(0);
    ASSERT_NE(g_ppu, nullptr);
    between();
    PpuSetExtraSpace(g_ppu, kExtra);
    PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(pixels.data()), kWide * 4, kPpuRenderFlagLineRenderer);
    g_rtl_game_info->draw_ppu_frame();
  }

  // Column x of the picture (-kExtra to 255 + kExtra).
  uint32_t at(int x, int y) const { return pixels[(size_t)y * kWide + x + kExtra] & 0xFFFFFF; }
  uint16_t ram16(uint32_t a) const { return (uint16_t)(g_ram[a] | g_ram[a + 1] << 8); }
};

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// A top-down 32-bit BMP's size and pixels (0x00RRGGBB); false when the file
// is not one.
bool ReadTopDownBmp(const fs::path &path, int *width, int *height, std::vector<uint32_t> *px) {
  std::vector<uint8_t> d = test_read_file(path.string());
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M' || le32(&d[10]) != 54 || d[28] != 32) return false;
  *width = (int)le32(&d[18]);
  *height = (int)le32(&d[22]);  // negative: rows top-down
  if (*width <= 0 || *height >= 0 || d.size() != 54 + (size_t)*width * (size_t)-*height * 4) return false;
  px->resize((size_t)*width * (size_t)-*height);
  for (size_t k = 0; k < px->size(); k++) (*px)[k] = le32(&d[54 + 4 * k]) & 0xFFFFFF;
  return true;
}

std::vector<uint32_t> PpmPixels(const hostmain::Ppm &p) {
  std::vector<uint32_t> px((size_t)p.width * (size_t)p.height);
  for (size_t k = 0; k < px.size() && 3 * k + 2 < p.rgb.size(); k++)
    px[k] = (uint32_t)(uint8_t)p.rgb[3 * k] << 16 | (uint32_t)(uint8_t)p.rgb[3 * k + 1] << 8 |
            (uint8_t)p.rgb[3 * k + 2];
  return px;
}

}  // namespace

// The scrolling fixture writes a 128-column world column by column into a
// 32-column map. With the world-tile shadow told the world position every
// frame, both margins show the world's own columns that VRAM no longer
// holds; without it they show the map columns VRAM wrapped around to.
TEST(WidePictures, WorldTileShadowFillsTheMarginsOfAScrollingWorld) {
  auto tile = [](int column) { return 1 + column % 7; };  // the fixture's world rule
  auto colour = [](int t) { return e5(4 * (uint32_t)t) << 16; };
  for (bool shadow : {true, false}) {
    SCOPED_TRACE(shadow ? "with the shadow" : "without the shadow");
    WsShadowReset();
    WideMachine m("pictures_ws_scroll");
    // The shadow follows the live machine (its VRAM writes and scroll). A
    // frame's picture is the machine as vblank begins, before that frame's
    // NMI takes the next scroll step, so it shows the world position the
    // previous NMI left (`shown`).
    int shown = 0;
    auto fold = [&] {
      if (shadow) WsShadowSetWorld(0, m.ram16(0x10), 0);
      WsShadowFrame(g_ppu);
    };
    auto step = [&] {
      shown = m.ram16(0x10);
      m.frame(fold);
    };
    // Checks the picture at world X wx: map columns in VRAM are those
    // congruent (mod 32) to a column of [first, first + 32).
    auto check = [&](int wx, int first, std::vector<int> xs) {
      ASSERT_EQ(shown, wx);
      for (int y : {20, 150})
        for (int x : xs) {
          SCOPED_TRACE("world x " + std::to_string(wx) + " row " + std::to_string(y) + " column " + std::to_string(x));
          const int column = (wx + x) >> 3;
          const int in_vram = first + ((column - first) & 31);
          const bool inside = x >= 0 && x < 256;
          EXPECT_EQ(m.at(x, y), colour(tile(shadow || inside ? column : in_vram)));
        }
    };
    int f = 0;
    for (; m.ram16(0x12) < 96 && f < 200; f++) step();
    step();  // resting at the right edge: the picture of the 96th step
    step();
    check(96 * 8, 96, {-64, -33, -8, -1, 0, 128, 255});  // the world ends at the right edge
    for (; m.ram16(0x12) < 140 && f < 300; f++) step();
    step();
    step();
    check(56 * 8, 56, {-64, -33, -8, -1, 0, 128, 255, 256, 263, 290, 319});
  }
}

// The title executable at BWK_WS_WIDTH=384 screenshots the same 384 x 224
// picture that snes_run --width 384 draws at that frame of the mode-1
// widescreen fixture, and its presentation copy dumps that picture as a
// 384-wide top-down BMP.
TEST(WidePictures, TitleExecutableMatchesSnesRunAt384) {
  constexpr int kFrame = 5;
  const std::string rom = std::string(VORNAK_ROM_DIR) + "/pictures_wide.sfc";
  fs::path d = hostmain::FreshDir("wide_title");
  const fs::path exe = d / fs::path(WIDE_TITLE_EXE).filename();
  fs::copy_file(WIDE_TITLE_EXE, exe);
  hostmain::ChildResult title = hostmain::RunChild(
      d, {exe.string(), rom},
      {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "BWK_WS_WIDTH=384",
       "VORNAK_RUN_FRAMES=" + std::to_string(kFrame), "VORNAK_SCREENSHOT=" + (d / "shot.ppm").string(),
       "VORNAK_SCREENSHOT_FRAME=" + std::to_string(kFrame), "VORNAK_FRAME_BMP=" + (d / "frame.bmp").string(),
       "VORNAK_FRAME_BMP_FRAME=" + std::to_string(kFrame)});
  ASSERT_EQ(title.code, 0) << title.out << title.err;
  hostmain::ChildResult ref = hostmain::RunChild(
      d, {WIDE_SNES_RUN, rom, "--frames", std::to_string(kFrame), "--width", "384", "--ppm", (d / "ref.ppm").string()},
      {});
  ASSERT_EQ(ref.code, 0) << ref.err;

  hostmain::Ppm shot, want;
  ASSERT_TRUE(hostmain::ReadPpm(d / "shot.ppm", &shot)) << title.err;
  ASSERT_TRUE(hostmain::ReadPpm(d / "ref.ppm", &want));
  EXPECT_EQ(shot.width, kWide);
  EXPECT_EQ(shot.height, kH);
  EXPECT_EQ(want.width, kWide);
  EXPECT_TRUE(shot.rgb == want.rgb) << "the screenshot differs from snes_run's picture";

  int w = 0, h = 0;
  std::vector<uint32_t> bmp;
  ASSERT_TRUE(ReadTopDownBmp(d / "frame.bmp", &w, &h, &bmp));
  EXPECT_EQ(w, kWide);
  EXPECT_EQ(h, -kH);
  EXPECT_TRUE(bmp == PpmPixels(want)) << "the dumped frame differs from snes_run's picture";
}

// RtlWidescreenPresent copies a 384-pixel picture into rows of a wider pitch
// (the bytes past each row stay) and writes it as a 384 x 224 top-down BMP.
TEST(WidePictures, PresentationCopyIntoAWiderPitch) {
  fs::path d = hostmain::FreshDir("wide_present");
  const fs::path bmp_path = d / "copy.bmp";
  ScopedEnv env("VORNAK_FRAME_BMP", bmp_path.c_str());
  env.set("VORNAK_FRAME_BMP_FRAME", "0");
  constexpr int kPitchPixels = 800;
  std::vector<uint32_t> src((size_t)kWide * kH);
  for (size_t k = 0; k < src.size(); k++) src[k] = (uint32_t)(k * 2654435761u) & 0xFFFFFF;
  std::vector<uint32_t> dst((size_t)kPitchPixels * kH, 0xDEADBEEF);
  snes_frame_counter = 0;
  RtlWidescreenPresent(reinterpret_cast<uint8_t *>(dst.data()), kPitchPixels * 4, src.data(), kWide, kH);
  for (int y = 0; y < kH; y++) {
    SCOPED_TRACE("row " + std::to_string(y));
    ASSERT_EQ(memcmp(&dst[(size_t)y * kPitchPixels], &src[(size_t)y * kWide], kWide * 4), 0);
    EXPECT_EQ(dst[(size_t)y * kPitchPixels + kWide], 0xDEADBEEFu);
    EXPECT_EQ(dst[(size_t)y * kPitchPixels + kPitchPixels - 1], 0xDEADBEEFu);
  }
  int w = 0, h = 0;
  std::vector<uint32_t> bmp;
  ASSERT_TRUE(ReadTopDownBmp(bmp_path, &w, &h, &bmp));
  EXPECT_EQ(w, kWide);
  EXPECT_EQ(h, -kH);
  EXPECT_TRUE(bmp == src);
}
