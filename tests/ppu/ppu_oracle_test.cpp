// Differential oracle: random scenes render pixel-identical through the
// line renderers and the reference per-pixel renderer.
//
// Scenes cover BG modes 0, 1, 2, 3 and 7 with random registers, VRAM,
// CGRAM and OAM. Left out are the features whose results the two renderers
// define differently, each covered by its own known-answer test: mosaic
// (block origins), offset-per-tile entries (column and line rules), direct
// colour, EXTBG and the mode-0 BG4 colour-math bit (the line renderer uses
// BG2's bit). Modes 4-6 and pseudo-hires lines, drawn by the resolved-line
// renderer, are compared with all of these.
#include <gtest/gtest.h>

#include <random>

#include "ppu/ppu_legacy.h"
#include "ppu_test_util.h"

namespace {

struct Scene {
  uint32_t seed;
  int mode;
};

void RandomScene(Ppu *p, std::mt19937 &rng, int mode) {
  auto r8 = [&]() { return (uint8_t)(rng() & 0xFF); };
  auto chance = [&](int percent) { return (int)(rng() % 100) < percent; };
  // Memories: VRAM words are zero 30% of the time so layers have holes.
  for (int i = 0; i < 0x8000; i++) p->vram[i] = chance(30) ? 0 : (uint16_t)rng();
  for (int i = 0; i < 256; i++) p->cgram[i] = (uint16_t)(rng() & 0xFFFF);
  for (int i = 0; i < 256; i++) p->oam[i] = (uint16_t)rng();
  for (int i = 0; i < 32; i++) p->highOam[i] = r8();
  // Keep most sprites on screen rows.
  for (int i = 0; i < 128; i++)
    if (chance(70)) p->oam[2 * i] = (uint16_t)((p->oam[2 * i] & 0xFF) | ((rng() % 224) << 8));

  W(p, 0x2100, chance(5) ? 0x80 : (uint8_t)(rng() % 16));
  W(p, 0x2101, r8());
  W(p, 0x2102, r8());
  W(p, 0x2103, chance(30) ? 0x80 : 0x00);
  uint8_t bgmode = (uint8_t)((r8() & 0xF8) | mode);
  W(p, 0x2105, bgmode);
  W(p, 0x2106, r8() & 0x0F);  // enable bits only: block size 1
  for (int i = 0; i < 4; i++) W(p, (uint16_t)(0x2107 + i), r8());
  W(p, 0x210B, r8());
  W(p, 0x210C, r8());
  for (int i = 0; i < 4; i++) {
    W(p, (uint16_t)(0x210D + 2 * i), r8());
    W(p, (uint16_t)(0x210D + 2 * i), r8());
    W(p, (uint16_t)(0x210E + 2 * i), r8());
    W(p, (uint16_t)(0x210E + 2 * i), r8());
  }
  W(p, 0x211A, r8() & 0xC3);
  for (uint16_t reg = 0x211B; reg <= 0x2120; reg++) {
    if (chance(50) && reg <= 0x211E) {
      // Plausible rotation/scale values as well as wild ones.
      int16_t v = (int16_t)((int)(rng() % 1024) - 512);
      W(p, reg, (uint8_t)v);
      W(p, reg, (uint8_t)(v >> 8));
    } else {
      W(p, reg, r8());
      W(p, reg, r8());
    }
  }
  for (uint16_t reg = 0x2123; reg <= 0x2129; reg++) W(p, reg, r8());
  W(p, 0x212A, r8());
  W(p, 0x212B, r8());
  W(p, 0x212C, r8() & 0x1F);
  W(p, 0x212D, r8() & 0x1F);
  W(p, 0x212E, r8() & 0x1F);
  W(p, 0x212F, r8() & 0x1F);
  W(p, 0x2130, r8() & 0xFE);  // no direct colour
  uint8_t cgadsub = r8();
  if (mode == 0) cgadsub = (uint8_t)((cgadsub & ~0x08) | ((cgadsub & 0x02) << 2));
  W(p, 0x2131, cgadsub);
  W(p, 0x2132, r8());
  W(p, 0x2132, r8());
  if (chance(20)) {
    W(p, 0x2132, 0xE0);  // fixed colour 0 now and then (math skip path)
  }
  W(p, 0x2133, r8() & 0x06);  // sprite interlace, overscan; no EXTBG, no interlace
  if (mode == 2) {
    // No offset-per-tile entries: clear the apply bits in BG3's map.
    uint32_t base = (uint32_t)(p->bgsc[2] & 0xFC) << 8;
    for (uint32_t i = 0; i < 4096; i++) p->vram[(base + i) & 0x7FFF] &= 0x9FFF;
  }
}

TEST(PpuOracle, RandomScenesMatchTheReferenceRenderer) {
  const int kScenes = 2000;
  const int kModes[5] = {0, 1, 2, 3, 7};
  int failures = 0;
  PpuPtr pp = MakePpu();
  PpuPtr saved(static_cast<Ppu *>(std::malloc(sizeof(Ppu))));
  TestFrame a, b;
  for (int s = 0; s < kScenes && failures < 5; s++) {
    std::mt19937 rng(0xC0FFEEu + (uint32_t)s);
    Ppu *p = pp.get();
    ppu_reset(p);
    int mode = kModes[s % 5];
    RandomScene(p, rng, mode);
    // A sorted sample of lines; line 0 starts the frame.
    std::vector<int> lines;
    for (int line = 1; line <= 224; line++)
      if (rng() % 224 < 10) lines.push_back(line);
    // Now and then a colour changes between lines, as a raster effect does.
    struct ColourWrite {
      uint8_t index;
      uint16_t colour;
      bool due;
    };
    std::vector<ColourWrite> colour_writes;
    for (size_t k = 0; k < lines.size(); k++)
      colour_writes.push_back({(uint8_t)rng(), (uint16_t)rng(), rng() % 100 < 30});
    std::memcpy(saved.get(), p, sizeof(Ppu));
    for (int pass = 0; pass < 2; pass++) {
      TestFrame &f = pass == 0 ? a : b;
      if (pass == 1) std::memcpy(p, saved.get(), sizeof(Ppu));
      PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, pass == 0 ? 1 : 0);
      PpuSetExtraSpace(p, 0);
      ppu_runLine(p, 0);
      for (size_t k = 0; k < lines.size(); k++) {
        const ColourWrite &w = colour_writes[k];
        if (w.due) {
          W(p, 0x2121, w.index);
          W(p, 0x2122, (uint8_t)w.colour);
          W(p, 0x2122, (uint8_t)(w.colour >> 8));
        }
        ppu_runLine(p, lines[k]);
      }
    }
    for (int line : lines) {
      for (int x = 0; x < 256; x++) {
        uint32_t va = a.at(x, line - 1), vb = b.at(x, line - 1);
        if (va != vb) {
          ADD_FAILURE() << "scene " << s << " mode " << mode << " line " << line << " x " << x << std::hex
                        << " line renderer " << va << " reference " << vb;
          failures++;
          x = 256;
          break;
        }
      }
      if (failures && a.at(0, 0) == 0xFFFFFFFF) break;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Modes 4-6 and pseudo-hires (over every other mode) go through the
// resolved-line renderer, which must give the reference renderer's pixels
// with everything the reference renderer honours: hi-res half-columns,
// interlace in both fields, mosaic, offset-per-tile entries, direct colour,
// EXTBG, windows, and widescreen margins with anchor bands.
TEST(PpuOracle, ResolvedLinesMatchTheReferenceRenderer) {
  const int kScenes = 600;
  const int kModes[9] = {4, 5, 6, 0, 1, 2, 3, 7, 5};
  PpuPtr pp = MakePpu();
  PpuPtr saved(static_cast<Ppu *>(std::malloc(sizeof(Ppu))));
  TestFrame a, b;
  for (int s = 0; s < kScenes && !HasFailure(); s++) {
    std::mt19937 rng(0x5EED5u + (uint32_t)s);
    Ppu *p = pp.get();
    ppu_reset(p);
    const int mode = kModes[s % 9];
    RandomScene(p, rng, mode);
    const bool pseudo = mode < 4 || mode == 7;
    W(p, 0x2106, (uint8_t)rng());  // mosaic with any block size
    W(p, 0x2130, (uint8_t)rng());  // direct colour now and then
    W(p, 0x2133, (uint8_t)((rng() & 0x47) | (pseudo ? 0x08 : 0)));
    if (mode == 2 || mode == 4 || mode == 6) {
      // Offset entries: random apply bits in BG3's map.
      uint32_t base = (uint32_t)(p->bgsc[2] & 0xFC) << 8;
      for (uint32_t i = 0; i < 4096; i++) p->vram[(base + i) & 0x7FFF] = (uint16_t)rng();
    }
    const uint16_t extra = s % 3 == 1 ? 40 : 0;
    const int field = (int)(rng() & 1);
    std::vector<int> lines;
    for (int line = 1; line <= 224; line++)
      if (rng() % 224 < 12) lines.push_back(line);
    std::memcpy(saved.get(), p, sizeof(Ppu));
    for (int pass = 0; pass < 2; pass++) {
      TestFrame &f = pass == 0 ? a : b;
      if (pass == 1) std::memcpy(p, saved.get(), sizeof(Ppu));
      PpuBeginDrawing(p, reinterpret_cast<uint8_t *>(f.pixels.data()), TestFrame::kPitchPixels * 4, pass == 0 ? 1 : 0);
      PpuSetExtraSpace(p, extra);
      if (extra) PpuSetWidescreenLayerAnchorBand(p, s % 2, 20, 160, 16 + s % 32, 200);
      p->field = (uint8_t)field;
      ppu_runLine(p, 0);
      for (int line : lines) ppu_runLine(p, line);
    }
    for (int line : lines) {
      for (int x = 0; x < 256 + 2 * extra; x++) {
        uint32_t va = a.at(x, line - 1), vb = b.at(x, line - 1);
        if (va != vb) {
          ADD_FAILURE() << "scene " << s << " mode " << mode << " setini " << std::hex << (int)p->setini << std::dec
                        << " line " << line << " x " << x - extra << std::hex << " line renderer " << va
                        << " reference " << vb;
          break;
        }
      }
      if (HasFailure()) break;
    }
  }
}

// The line driver's shortcuts (sprite row pre-filter, repeated-colour runs)
// change no pixel and no PPU state: whole frames of random scenes, with and
// without margins and sprite limits, through both renderers, with the
// shortcuts on and off. The 300 scenes run in six tests of 50.
class PpuOracleShortcuts : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(PpuOracle, PpuOracleShortcuts, testing::Range(0, 6));

TEST_P(PpuOracleShortcuts, LineShortcutsChangeNothing) {
  const int kScenes = 50, kFirst = GetParam() * kScenes;
  const int kModes[5] = {0, 1, 2, 3, 7};
  PpuPtr pp = MakePpu();
  PpuPtr saved(static_cast<Ppu *>(std::malloc(sizeof(Ppu))));
  PpuPtr after(static_cast<Ppu *>(std::malloc(sizeof(Ppu))));
  TestFrame a, b;
  int compared = 0;
  for (int s = kFirst; s < kFirst + kScenes && !HasFailure(); s++) {
    std::mt19937 rng(0xBADC0DEu + (uint32_t)s);
    Ppu *p = pp.get();
    ppu_reset(p);
    RandomScene(p, rng, kModes[s % 5]);
    if (s % 4 == 1) {
      // Large backdrop areas: many sprites off the screen rows, CGRAM runs.
      W(p, 0x212C, 0x10);
      for (int i = 0; i < 128; i++)
        if (rng() % 2) p->oam[2 * i] = (uint16_t)((p->oam[2 * i] & 0xFF) | (0xE0 << 8));
    }
    const uint32_t flags = (s & 1 ? 1u : 0u) | (s % 3 == 0 ? (uint32_t)kPpuRenderFlagNoSpriteLimit : 0u);
    const uint16_t extra = s % 5 == 2 ? 48 : 0;
    std::memcpy(saved.get(), p, sizeof(Ppu));
    for (int pass = 0; pass < 2; pass++) {
      if (pass == 1) {
        std::memcpy(after.get(), p, sizeof(Ppu));
        std::memcpy(p, saved.get(), sizeof(Ppu));
      }
      ppu_set_line_shortcuts_for_tests(pass == 0);
      RenderFrame(p, pass == 0 ? a : b, flags, extra);
    }
    ppu_set_line_shortcuts_for_tests(true);
    for (int y = 0; y < 224 && !HasFailure(); y++)
      for (int x = 0; x < 256 + 2 * extra; x++)
        if (a.at(x, y) != b.at(x, y)) {
          ADD_FAILURE() << "scene " << s << " flags " << flags << " row " << y << " x " << x << std::hex
                        << " shortcuts " << a.at(x, y) << " general " << b.at(x, y);
          break;
        }
    // Same sprite state and line buffers; the output pointer aside, the
    // records match byte for byte.
    after->outRows = p->outRows;
    EXPECT_EQ(std::memcmp(after.get(), p, sizeof(Ppu)), 0) << "scene " << s;
    compared++;
  }
  EXPECT_EQ(compared, kScenes);
}

}  // namespace
