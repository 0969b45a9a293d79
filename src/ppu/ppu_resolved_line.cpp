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

// True when the layer's map position moves by a fixed step per column on
// this line: no mosaic and no anchor band remapping the columns. The
// position then stays in one tile column for a whole run of columns.
bool LinearPosition(const Ppu *p, int layer, int line) {
  if ((p->mosaic >> layer & 1) && (p->mosaic >> 4)) return false;
  if (!(p->extraLeft || p->extraRight)) return true;
  for (int slot = 0; slot < 2; slot++) {
    const uint8_t *a = p->anchorBand[slot * 4 + layer];
    if (a[0] <= line && line < a[1]) return !(a[2] != 0 && a[2] < a[3]);
  }
  return true;
}

// The eight pixels of a tile row in column order: colour index (palette
// included), 0 transparent.
void DecodeRow(const PpuTileRow &r, uint16_t px[8]) {
  uint32_t lo = PpuSpread4(r.planes[0], r.depth > 2 ? r.planes[1] : 0);
  uint32_t hi = r.depth > 4 ? PpuSpread4(r.planes[2], r.planes[3]) : 0;
  for (int c = 0; c < 8; c++) {
    const int sh = 4 * (r.hflip ? c : 7 - c);
    const int v = (int)((lo >> sh) & 15) | (int)((hi >> sh) & 15) << 4;
    px[c] = (uint16_t)(v ? v + r.colourBase : 0);
  }
}

// A tiled layer. Where the position is linear the columns are taken in
// runs that share one tile column: the position of the run's first column
// (offset-per-tile entries included, which change only between tile
// columns) and one decoded tile row serve the run. Elsewhere each column
// finds its own position, the tile row fetched again only when the
// position leaves the last one's tile column or line.
void DrawTileLayer(Ppu *p, int layer, int depth, int line, int screen, const Ranks &ranks, bool windowOn, RowSpan s,
                   ScreenRow &row) {
  const int mode = p->bgmode & 7;
  const bool direct = depth == 8 && (p->cgwsel & 1);
  const uint8_t *rankOf = ranks.of[layer];
  auto put = [&](int i, int c, int prio) {
    if (!c || Windowed(p, windowOn, layer, s.lo + i)) return;
    Put(row, i, rankOf[prio], layer, direct ? PpuDirectColour(c) : p->cgram[c & 0xFF]);
  };
  PpuOffsetCache offsets;
  if (LinearPosition(p, layer, line)) {
    const int step = PpuModeIsHires(mode) ? 2 : 1;
    uint16_t px[8];
    for (int i = 0; i < s.n;) {
      int sx, sy;
      PpuTilePosition(p, layer, s.lo + i, line, screen, mode, &offsets, &sx, &sy);
      const PpuTileRow tr = PpuFetchTileRow(p, layer, depth, mode, sx, sy);
      const int col = sx & 7;
      const int run = std::min((8 - col + step - 1) / step, s.n - i);
      if (tr.planes[0] | tr.planes[1] | tr.planes[2] | tr.planes[3]) {
        DecodeRow(tr, px);
        for (int j = 0; j < run; j++) put(i + j, px[col + step * j], tr.prio);
      }
      i += run;
    }
    return;
  }
  PpuTileRow tr{};
  int keyX = INT_MIN, keyY = INT_MIN;
  for (int i = 0; i < s.n; i++) {
    int sx, sy;
    if (!PpuTilePosition(p, layer, s.lo + i, line, screen, mode, &offsets, &sx, &sy)) continue;
    if ((sx >> 3) != keyX || sy != keyY) {
      tr = PpuFetchTileRow(p, layer, depth, mode, sx, sy);
      keyX = sx >> 3;
      keyY = sy;
    }
    put(i, PpuTileRowColour(tr, sx & 7), tr.prio);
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

inline uint32_t Output(const uint8_t *lut, uint16_t c) {
  return (uint32_t)lut[c & 31] << 16 | (uint32_t)lut[(c >> 5) & 31] << 8 | lut[(c >> 10) & 31];
}

// Average of two output pixels, per component (rounded down).
inline uint32_t Blend(uint32_t a, uint32_t b) {
  return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1) + (a & b & 0x010101);
}

// Colour math on one 5-bit component.
inline int MathComponent(int c, int a, bool subtract, bool halve) {
  int v = subtract ? c - a : c + a;
  if (halve) v >>= 1;
  return std::clamp(v, 0, 31);
}

// The settings of the colour window, colour math and output of one line.
struct ComposeSettings {
  bool colourWindow;      // window 1 or 2 enabled for the colour window
  bool clipIn, clipOut;   // main colour clipped to black inside / outside it
  bool mathIn, mathOut;   // colour math allowed inside / outside it
  bool subAddend;         // the sub screen is the addend (CGWSEL bit 1)
  bool subtract, half;
  uint8_t mathLayers;     // CGADSUB bits 0-5
  uint16_t fixed;
  bool hires;
};

ComposeSettings SettingsOf(const Ppu *p, bool hires) {
  const int clipMode = p->cgwsel >> 6, mathMode = (p->cgwsel >> 4) & 3;
  ComposeSettings k;
  k.colourWindow = (p->wobjsel >> 4) & 0x0A;
  k.clipIn = clipMode == 3 || clipMode == 2;
  k.clipOut = clipMode == 3 || clipMode == 1;
  k.mathIn = mathMode == 0 || mathMode == 1;
  k.mathOut = mathMode == 0 || mathMode == 2;
  k.subAddend = p->cgwsel & 2;
  k.subtract = p->cgadsub & 0x80;
  k.half = p->cgadsub & 0x40;
  k.mathLayers = p->cgadsub & 0x3F;
  k.fixed = p->fixedColor;
  k.hires = hires;
  return k;
}

// The main screen's colour after the colour window's clip and colour math.
inline uint16_t MainColour(const ComposeSettings &k, int mainLayer, uint16_t mainColour, int subLayer,
                           uint16_t subColour, bool inWindow) {
  const uint16_t c = (inWindow ? k.clipIn : k.clipOut) ? 0 : mainColour;
  if (!(inWindow ? k.mathIn : k.mathOut) || mainLayer > kLayerBackdrop || !(k.mathLayers >> mainLayer & 1)) return c;
  bool halve = k.half;
  uint16_t a = k.fixed;
  // A sub-screen backdrop adds the fixed colour, never halved.
  if (k.subAddend) {
    if (subLayer == kLayerBackdrop) halve = false;
    else a = subColour;
  }
  const int r = MathComponent(c & 31, a & 31, k.subtract, halve);
  const int g = MathComponent((c >> 5) & 31, (a >> 5) & 31, k.subtract, halve);
  const int b = MathComponent((c >> 10) & 31, (a >> 10) & 31, k.subtract, halve);
  return (uint16_t)(r | g << 5 | b << 10);
}

// The output row: colour window, colour math and brightness per column;
// in hi-res the sub screen's half-column (its backdrop the fixed colour)
// is blended with the main screen's. Without a resolved sub screen (hi-res
// and colour math with the sub screen have one) every sub column counts as
// backdrop.
void ComposeRow(Ppu *p, const ScreenRow &main, const ScreenRow *sub, const ComposeSettings &k, RowSpan s,
                uint32_t *out) {
  const uint8_t *lut = p->brightnessLut;
  for (int i = 0; i < s.n; i++) {
    const bool inWindow = k.colourWindow && ppu_window_contains(p, 5, s.lo + i);
    const int subLayer = sub ? sub->layer[i] : kLayerBackdrop;
    const uint16_t subColour = sub ? sub->colour[i] : 0;
    uint32_t o = Output(lut, MainColour(k, main.layer[i], main.colour[i], subLayer, subColour, inWindow));
    if (k.hires) o = Blend(Output(lut, subLayer == kLayerBackdrop ? k.fixed : subColour), o);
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
  ComposeRow(p, main, subUsed ? &sub : nullptr, SettingsOf(p, hires), s, row + EM + s.lo);
}
