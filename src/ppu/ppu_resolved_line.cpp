// Resolved-line renderer: the line driver's path for modes 4-6 (the 8-bit
// and 2-bit layers with the single offset table, and the two 512-column
// modes) and for pseudo-hires. Each screen's layers are drawn one at a time
// across the row into a rank buffer with the reference renderer's position,
// tile and priority rules (shared with it), a tile row fetched once per
// tile column; the row is then composed with the reference renderer's
// colour window, colour math, brightness and hi-res half-column blend.
#include <algorithm>
#include <climits>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_legacy.h"
#include "ppu/ppu_resolve.h"

namespace {

constexpr int kLayerBackdrop = 5;

// One screen's resolved row: entry i is column lo + i. A larger rank is in
// front; 0 is the backdrop.
struct ScreenRow {
  uint8_t rank[kPpuLineBufferSize];
  uint8_t layer[kPpuLineBufferSize];
  uint16_t colour[kPpuLineBufferSize];  // BGR555
};

// Rank of each (layer, priority) entry of the mode's table: the front
// entry ranks highest; 0 where the mode has no such entry.
struct Ranks {
  uint8_t of[5][4];
};

Ranks RanksOf(const PpuModeTable &t) {
  Ranks r{};
  for (int k = 0; k < t.count; k++) r.of[t.layer[k]][t.prio[k]] = (uint8_t)(t.count - k);
  return r;
}

struct RowSpan {
  int lo;  // screen column of entry 0
  int n;   // columns
};

inline void Put(ScreenRow &row, int i, uint8_t rank, int layer, uint16_t colour) {
  if (rank <= row.rank[i]) return;
  row.rank[i] = rank;
  row.layer[i] = (uint8_t)layer;
  row.colour[i] = colour;
}

inline bool Windowed(Ppu *p, bool windowOn, int layer, int x) { return windowOn && ppu_window_contains(p, layer, x); }

// Sprites: the pixels of objLineBuffer whose rank matches a sprite entry.
void DrawSprites(Ppu *p, const Ranks &ranks, bool windowOn, RowSpan s, ScreenRow &row) {
  const uint16_t *obj = PpuLineAt(p->objLineBuffer, s.lo);
  for (int i = 0; i < s.n; i++) {
    const uint16_t o = obj[i];
    if (!(o & 0xFF) || ((o >> 12) & 3) != 2) continue;
    const uint8_t rank = ranks.of[4][o >> 14];
    if (!rank || Windowed(p, windowOn, 4, s.lo + i)) continue;
    Put(row, i, rank, (o & 0xFF) < 192 ? 6 : 4, p->cgram[o & 0xFF]);
  }
}

// A tiled layer; the tile row is fetched again only when the map position
// leaves the last one's tile column or line.
void DrawTileLayer(Ppu *p, int layer, int depth, int line, int screen, const Ranks &ranks, bool windowOn, RowSpan s,
                   ScreenRow &row) {
  const int mode = p->bgmode & 7;
  const bool direct = depth == 8 && (p->cgwsel & 1);
  PpuOffsetCache offsets;
  PpuTileRow tr{};
  int keyX = INT_MIN, keyY = INT_MIN;
  for (int i = 0; i < s.n; i++) {
    const int x = s.lo + i;
    if (Windowed(p, windowOn, layer, x)) continue;
    int sx, sy;
    if (!PpuTilePosition(p, layer, x, line, screen, mode, &offsets, &sx, &sy)) continue;
    if ((sx >> 3) != keyX || sy != keyY) {
      tr = PpuFetchTileRow(p, layer, depth, mode, sx, sy);
      keyX = sx >> 3;
      keyY = sy;
    }
    const int c = PpuTileRowColour(tr, sx & 7);
    if (!c) continue;
    Put(row, i, ranks.of[layer][tr.prio], layer, direct ? PpuDirectColour(c) : p->cgram[c & 0xFF]);
  }
}

// Mode 7's BG1, or BG2 with EXTBG (bit 7 of its pixel is the priority).
void DrawMode7Layer(Ppu *p, int layer, const Ranks &ranks, bool windowOn, RowSpan s, ScreenRow &row) {
  const bool direct = layer == 0 && (p->cgwsel & 1);
  for (int i = 0; i < s.n; i++) {
    const int x = s.lo + i;
    if (Windowed(p, windowOn, layer, x)) continue;
    int c = PpuMode7Pixel(p, layer, x);
    int prio = 0;
    if (layer == 1) {
      prio = (c >> 7) & 1;
      c &= 0x7F;
    }
    if (!c) continue;
    Put(row, i, ranks.of[layer][prio], layer, direct ? PpuDirectColour(c) : p->cgram[c & 0xFF]);
  }
}

// Every enabled layer of one screen, front pixel per column.
void ResolveScreen(Ppu *p, int line, int screen, RowSpan s, ScreenRow &row) {
  const int mi = PpuModeIndex(p);
  const Ranks ranks = RanksOf(PpuModeLayers(mi));
  std::fill_n(row.rank, s.n, 0);
  std::fill_n(row.layer, s.n, kLayerBackdrop);
  std::fill_n(row.colour, s.n, p->cgram[0]);
  const uint8_t enabled = (uint8_t)((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask);
  const uint8_t windows = screen ? p->tsw : p->tmw;
  if (enabled >> 4 & 1) DrawSprites(p, ranks, windows >> 4 & 1, s, row);
  for (int layer = 0; layer < 4; layer++) {
    const int depth = PpuLayerDepth(mi, layer);
    if (!(enabled >> layer & 1) || depth == 5) continue;
    const bool windowOn = windows >> layer & 1;
    if ((p->bgmode & 7) == 7)
      DrawMode7Layer(p, layer, ranks, windowOn, s, row);
    else
      DrawTileLayer(p, layer, depth, line, screen, ranks, windowOn, s, row);
  }
}

inline void SplitColour(uint16_t c, int rgb[3]) {
  rgb[0] = c & 31;
  rgb[1] = (c >> 5) & 31;
  rgb[2] = (c >> 10) & 31;
}

inline uint32_t Output(const uint8_t *lut, const int c[3]) {
  return (uint32_t)lut[c[0]] << 16 | (uint32_t)lut[c[1]] << 8 | lut[c[2]];
}

// Average of two output pixels, per component (rounded down).
inline uint32_t Blend(uint32_t a, uint32_t b) {
  return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1) + (a & b & 0x010101);
}

// The main screen's colour after the colour window's clip and colour math.
void MainColour(const Ppu *p, int mainLayer, uint16_t mainColour, int subLayer, uint16_t subColour, bool inWindow,
                int c[3]) {
  const int clipMode = p->cgwsel >> 6, mathMode = (p->cgwsel >> 4) & 3;
  const bool clip = clipMode == 3 || (clipMode == 2 && inWindow) || (clipMode == 1 && !inWindow);
  SplitColour(clip ? 0 : mainColour, c);
  const bool allow = mathMode == 0 || (mathMode == 1 && inWindow) || (mathMode == 2 && !inWindow);
  if (mainLayer > kLayerBackdrop || !(p->cgadsub >> mainLayer & 1) || !allow) return;
  bool halve = p->cgadsub & 0x40;
  uint16_t addend = p->fixedColor;
  // A sub-screen backdrop adds the fixed colour, never halved.
  if (p->cgwsel & 2) {
    if (subLayer == kLayerBackdrop) halve = false;
    else addend = subColour;
  }
  int a[3];
  SplitColour(addend, a);
  for (int k = 0; k < 3; k++) {
    int v = (p->cgadsub & 0x80) ? c[k] - a[k] : c[k] + a[k];
    if (halve) v >>= 1;
    c[k] = std::clamp(v, 0, 31);
  }
}

// The output row: colour window, colour math and brightness per column;
// in hi-res the sub screen's half-column (its backdrop the fixed colour)
// is blended with the main screen's.
// Without a resolved sub screen (hi-res and colour math with the sub screen
// have one) every sub column counts as backdrop.
void ComposeRow(Ppu *p, const ScreenRow &main, const ScreenRow *sub, bool hires, RowSpan s, uint32_t *out) {
  const uint8_t *lut = p->brightnessLut;
  // Without window 1 or 2 enabled for the colour window no column is inside.
  const bool colourWindow = (p->wobjsel >> 4) & 0x0A;
  for (int i = 0; i < s.n; i++) {
    const bool inWindow = colourWindow && ppu_window_contains(p, 5, s.lo + i);
    int c[3];
    const int subLayer = sub ? sub->layer[i] : kLayerBackdrop;
    const uint16_t subColour = sub ? sub->colour[i] : 0;
    MainColour(p, main.layer[i], main.colour[i], subLayer, subColour, inWindow, c);
    uint32_t o = Output(lut, c);
    if (hires) {
      int h[3];
      SplitColour(subLayer == kLayerBackdrop ? p->fixedColor : subColour, h);
      o = Blend(Output(lut, h), o);
    }
    out[i] = o;
  }
}

}  // namespace

void PpuDrawResolvedLine(Ppu *p, int line) {
  if (!p->outRows || line < 1 || line > 224) return;
  PpuMode7LineSetup(p, line);
  const int lo = -std::min<int>(p->extraLeft, kPpuLineBufferOrigin);
  const RowSpan s{lo, std::min<int>(256 + p->extraRight, kPpuLineBufferSize - kPpuLineBufferOrigin) - lo};
  const bool hires = PpuModeIsHires(p->bgmode & 7) || (p->setini & 8);
  const bool subUsed = hires || (p->cgwsel & 2);
  ScreenRow main, sub;
  ResolveScreen(p, line, 0, s, main);
  if (subUsed) ResolveScreen(p, line, 1, s, sub);
  const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
  uint32_t *row = reinterpret_cast<uint32_t *>(p->outRows + (size_t)(line - 1) * p->outPitch);
  ComposeRow(p, main, subUsed ? &sub : nullptr, hires, s, row + EM + s.lo);
}
