// PLOT and RPIX against a test-side bit-plane plotter, and the access pattern
// of the pixel caches.
#include <random>

#include "superfx/superfx_harness.h"

namespace {

// Writes pixels straight into the bit-planes, without caches.
struct RefScreen {
  std::vector<uint8_t> ram;
  uint8_t scbr, scmr, por;

  int bpp() const { return (scmr & 3) == 0 ? 2 : (scmr & 3) == 3 ? 8 : 4; }
  long plane_byte(int x, int y, int plane) const {
    long tile;
    const bool obj = (por & 0x10) || ((scmr & 0x24) == 0x24);
    if (obj) {
      tile = (y / 128) * 512 + (x / 128) * 256 + ((y / 8) % 16) * 16 + (x / 8) % 16;
    } else {
      const int rows = (scmr & 0x20) ? 24 : (scmr & 0x04) ? 20 : 16;
      tile = (x / 8) * rows + y / 8;
    }
    const long at = scbr * 1024L + tile * 8 * bpp() + (y % 8) * 2 + (plane / 2) * 16 + plane % 2;
    return at < 0x20000 ? at : -1;
  }
  void plot(int x, int y, uint8_t colr) {
    const bool eight = bpp() == 8;
    if (!(por & 1) && (eight ? colr : (colr & 0xF)) == 0) return;
    int c = colr;
    if ((por & 2) && !eight) c = (((x ^ y) & 1) ? colr >> 4 : colr) & 0xF;
    for (int i = 0; i < bpp(); i++) {
      const long at = plane_byte(x, y, i);
      if (at < 0) continue;
      const uint8_t bit = (uint8_t)(0x80 >> (x % 8));
      ram[at] = (c >> i) & 1 ? (uint8_t)(ram[at] | bit) : (uint8_t)(ram[at] & ~bit);
    }
  }
  int read(int x, int y) const {
    int c = 0;
    for (int i = 0; i < bpp(); i++) {
      const long at = plane_byte(x, y, i);
      if (at >= 0 && (ram[at] & (0x80 >> (x % 8)))) c |= 1 << i;
    }
    return c;
  }
};

struct Pixel {
  int x, y;
  uint8_t colour;
};

TEST(SuperFxPixels, PlotAndRpixMatchTheReferencePlotter) {
  struct Config {
    const char *what;
    uint8_t scmr, por, scbr;
    int height;
  } configs[] = {
      {"2 bpp, 128 rows", 0x00, 0x00, 0, 128},
      {"4 bpp, 160 rows, dither", 0x05, 0x02, 4, 160},
      {"4 bpp (code 2), 192 rows, colour 0 plotted", 0x22, 0x01, 0, 192},
      {"8 bpp, 192 rows", 0x23, 0x00, 0, 192},
      {"8 bpp, 192 rows, dither ignored", 0x23, 0x02, 2, 192},
      {"4 bpp, OBJ layout", 0x01, 0x10, 0, 256},
      {"2 bpp, OBJ by both height bits", 0x24, 0x03, 8, 256},
      {"4 bpp, columns from x 64 on past the end of the RAM window", 0x01, 0x00, 0x7C, 128},
  };
  std::mt19937 rng(1234);
  for (const Config &cfg : configs) {
    SCOPED_TRACE(cfg.what);
    std::vector<Pixel> pixels;
    for (int i = 0; i < 12; i++) pixels.push_back({40 + i, 9, (uint8_t)(i * 37 + 1)});  // a run across tiles
    for (int i = 0; i < 8; i++) pixels.push_back({96 + i, 20, (uint8_t)(i + 1)});  // one whole tile row
    for (int i = 0; i < 50; i++) {
      pixels.push_back({(int)(rng() % 256), (int)(rng() % cfg.height), (uint8_t)(rng() % 256)});
    }
    pixels.push_back({3, 3, 0x00});  // transparent unless POR bit 0
    pixels.push_back({4, 3, 0x30});  // transparent below 8 bpp unless POR bit 0

    Gsu g;
    g.s->scmr = cfg.scmr;
    g.s->scbr = cfg.scbr;
    for (size_t i = 0; i < g.ram.size(); i++) g.ram[i] = (uint8_t)(i * 7);
    RefScreen ref{g.ram, cfg.scbr, cfg.scmr, cfg.por};
    GsuAsm a;
    a.ibt(0, (int8_t)cfg.por).cmode();
    for (const Pixel &p : pixels) {
      a.iwt(1, (uint16_t)p.x).iwt(2, (uint16_t)p.y).ibt(0, (int8_t)p.colour).color().plot();
      ref.plot(p.x, p.y, p.colour);
    }
    a.iwt(1, 0).iwt(2, 0).rpix();  // flushes both caches
    g.run_program(a);
    EXPECT_TRUE(g.ram == ref.ram);

    for (size_t i = 0; i < pixels.size(); i += 5) {
      const Pixel &p = pixels[i];
      GsuAsm r;
      r.iwt(1, (uint16_t)p.x).iwt(2, (uint16_t)p.y).to(3).rpix().stop().nop();
      g.run_program(r);
      EXPECT_EQ(g.s->r[3], ref.read(p.x, p.y)) << p.x << "," << p.y;
      EXPECT_EQ(g.flag(kSfrZ), ref.read(p.x, p.y) == 0);
    }
  }
}

// Steps the job until `steps` instructions ran, then returns the cost of the next.
int64_t cost_of_step(Gsu &g, int steps) {
  g.go(0);
  for (int i = 0; i < steps; i++) superfx_run_one(g.s);
  return g.step_cost();
}

TEST(SuperFxPixels, AFullTileRowWritesOneAccessPerPlaneAndAPartialRowMerges) {
  {
    Gsu g;
    g.s->scmr = 0x01;  // 4 bpp
    GsuAsm a;
    a.iwt(1, 0).ibt(2, 0).ibt(0, 5).color();
    for (int i = 0; i < 8; i++) a.plot();
    a.iwt(1, 100).plot().stop().nop();
    g.load(a);
    // Pipeline NOP, 4 setup instructions and 8 PLOTs, the IWT; then the PLOT
    // elsewhere flushes the full row: a cached fetch and 4 writes, no reads.
    EXPECT_EQ(cost_of_step(g, 14), 2 + 4 * 6);
    EXPECT_EQ(g.ram[0], 0xFF);  // colour 5: planes 0 and 2 full, 1 and 3 empty
    EXPECT_EQ(g.ram[1], 0x00);
    EXPECT_EQ(g.ram[16], 0xFF);
    EXPECT_EQ(g.ram[17], 0x00);
  }
  {
    Gsu g;
    g.s->scmr = 0x01;
    for (int i = 0; i < 32; i++) g.ram[i] = 0xAA;
    GsuAsm a;
    a.iwt(1, 0).ibt(2, 0).ibt(0, 5).color().plot().plot().plot().rpix().stop().nop();
    g.load(a);
    // RPIX flushes the partial row (a read and a write per plane) and reads
    // the pixel (one access per plane).
    EXPECT_EQ(cost_of_step(g, 9), 2 + (8 + 4) * 6);
    EXPECT_EQ(g.ram[0], 0xEA);  // bits 7-5 set, the rest kept
    EXPECT_EQ(g.ram[1], 0x0A);  // bits 7-5 cleared, the rest kept
  }
}

}  // namespace
