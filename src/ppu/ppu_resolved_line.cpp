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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kLayerBackdrop = 5;

// One screen's resolved row: entry i is column lo + i, packed as rank << 24
// | layer << 16 | colour, the colour a CGRAM index or, with bit 15 set, a
// direct BGR555 colour. A larger rank is in front, so the front pixel of a
// column is the largest entry; rank 0 is the backdrop. Colours are looked up
// once per column when the row is composed.
struct ScreenRow {
  uint32_t px[kPpuLineBufferSize];
};
constexpr uint32_t kDirectColour = 0x8000;
inline uint32_t Pixel(int rank, int layer, uint32_t colour) {
  return (uint32_t)rank << 24 | (uint32_t)layer << 16 | colour;
}
inline int LayerOf(uint32_t px) { return (px >> 16) & 0xFF; }
inline uint16_t ColourOf(const uint16_t *cgram, uint32_t px) {
  return (px & kDirectColour) ? (uint16_t)(px & 0x7FFF) : cgram[px & 0xFF];
}
// The colour of an 8-bit layer's pixel value c (palette bits above).
inline uint32_t LayerColour(bool direct, int c) { return direct ? kDirectColour | PpuDirectColour(c) : (uint32_t)(c & 0xFF); }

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

inline void Put(ScreenRow &row, int i, uint32_t px) { row.px[i] = std::max(row.px[i], px); }

inline bool Windowed(Ppu *p, bool windowOn, int layer, int x) { return windowOn && ppu_window_contains(p, layer, x); }

// The row before the backgrounds: the backdrop, and over it the pixels of
// objLineBuffer whose rank matches a sprite entry when the sprites are on.
void StartRow(Ppu *p, const Ranks &ranks, bool sprites, bool windowOn, RowSpan s, ScreenRow &row) {
  const uint32_t backdrop = Pixel(0, kLayerBackdrop, 0);
  // objLineActive clear: the sprite line holds no sprite pixel.
  if (!sprites || !p->objLineActive) {
    std::fill_n(row.px, s.n, backdrop);
    return;
  }
  // Rank and layer of a sprite pixel by the line pixel's rank nibble (0
  // where the nibble is no sprite's).
  uint32_t top[16] = {};
  for (int prio = 0; prio < 4; prio++)
    if (ranks.of[4][prio]) top[prio * 4 + 2] = Pixel(ranks.of[4][prio], 0, 0);
  const uint16_t *obj = PpuLineAt(p->objLineBuffer, s.lo);
  for (int i = 0; i < s.n; i++) {
    const uint16_t o = obj[i];
    const int index = o & 0xFF;
    const uint32_t t = index ? top[o >> 12] : 0;
    const bool shown = t && !Windowed(p, windowOn, 4, s.lo + i);
    row.px[i] = shown ? t | (uint32_t)(index < 192 ? 6 : 4) << 16 | (uint32_t)index : backdrop;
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

// A tiled layer's colours in one screen row.
struct LayerPaint {
  Ppu *p;
  int layer;
  bool direct;      // 8-bit layer in direct colour
  bool windowOn;
  uint32_t top[2];  // rank and layer of a pixel by its map entry's priority bit
  RowSpan s;

  // Column i shows colour index c (0: transparent) of a tile of priority prio.
  inline void Put(ScreenRow &row, int i, int c, int prio) const {
    if (!c || Windowed(p, windowOn, layer, s.lo + i)) return;
    row.px[i] = std::max(row.px[i], top[prio] | LayerColour(direct, c));
  }
  // Columns i .. i + run - 1 show pixel columns col, col + step, ... of r.
  // Always inlined: the callers' constant steps and runs unroll it.
  inline __attribute__((always_inline)) void PutRun(ScreenRow &row, int i, int run, const PpuTileRow &r, int col,
                                                    int step) const {
    if (!(r.planes[0] | r.planes[1] | r.planes[2] | r.planes[3])) return;
    if (windowOn || direct) {
      for (int j = 0; j < run; j++, col += step) Put(row, i + j, PpuTileRowColour(r, col), r.prio);
      return;
    }
    // CGRAM colours, the row's values read into locals so the stores into
    // the row do not make them be read again.
    const uint32_t lo = PpuSpread4(r.planes[0], r.planes[1]);
    const uint32_t hi = PpuSpread4(r.planes[2], r.planes[3]);
    const uint32_t t = top[r.prio];
    const int base = r.colourBase;
    uint32_t *out = row.px + i;
    // Pixel column c is nibble 7 - c of the spread planes (nibble c when
    // flipped).
    int sh = r.hflip ? 4 * col : 28 - 4 * col;
    const int dsh = r.hflip ? 4 * step : -4 * step;
    for (int j = 0; j < run; j++, sh += dsh) {
      const int v = (int)((lo >> sh) & 15) | (int)((hi >> sh) & 15) << 4;
      const uint32_t front = std::max(out[j], t | (uint32_t)((v + base) & 0xFF));
      out[j] = v ? front : out[j];
    }
  }
};

// A straight layer (linear position, no offset table): the map line is the
// same for the whole row and the position steps by kStep (two half-columns
// in hi-res) per column, so the columns are taken in runs that share one
// tile row.
template <int kStep, int kDepth>
void DrawStraightLayer(const LayerPaint &paint, const PpuTileLine &tl, int sx, ScreenRow &row) {
  const int n = paint.s.n;
  // The first run ends at the first tile column's end; every further one
  // but the last covers a whole tile column (8 / kStep columns).
  const int first = std::min((8 - (sx & 7) + kStep - 1) / kStep, n);
  paint.PutRun(row, 0, first, PpuTileLineRowOf<kDepth>(tl, sx), sx & 7, kStep);
  sx += kStep * first;
  constexpr int kWhole = 8 / kStep;
  int i = first;
  for (; i + kWhole <= n; i += kWhole, sx += 8)
    paint.PutRun(row, i, kWhole, PpuTileLineRowOf<kDepth>(tl, sx), sx & 7, kStep);
  if (i < n) paint.PutRun(row, i, n - i, PpuTileLineRowOf<kDepth>(tl, sx), sx & 7, kStep);
}

template <int kStep>
void DrawStraightLayerStep(const LayerPaint &paint, const PpuTileLine &tl, int sx, ScreenRow &row) {
  switch (tl.depth) {
    case 2: return DrawStraightLayer<kStep, 2>(paint, tl, sx, row);
    case 4: return DrawStraightLayer<kStep, 4>(paint, tl, sx, row);
    default: return DrawStraightLayer<kStep, 8>(paint, tl, sx, row);
  }
}

// A linear layer with an offset table (BG1 and BG2 of modes 2, 4 and 6):
// runs as for a straight layer, each run's first column taking its
// position through the offset entries (they change only between tile
// columns); the map line is looked up again when an entry moves it.
template <int kStep, int kDepth>
void DrawOffsetLayer(const LayerPaint &paint, int line, int screen, ScreenRow &row) {
  Ppu *p = paint.p;
  const int mode = p->bgmode & 7, n = paint.s.n;
  int sx0, sy0, Y;
  PpuTileRawPosition(p, paint.layer, paint.s.lo, line, screen, mode, &sx0, &sy0, &Y);
  PpuOffsetCache offsets;
  PpuTileLine tl{};
  int lineY = INT_MIN;
  for (int i = 0; i < n;) {
    int sx = sx0 + kStep * i, sy = sy0;
    PpuApplyOffsetTable(p, paint.layer, mode, Y, &offsets, &sx, &sy);
    if (sy != lineY) {
      tl = PpuTileLineAt(p, paint.layer, kDepth, mode, sy);
      lineY = sy;
    }
    const int col = sx & 7;
    const int run = std::min((8 - col + kStep - 1) / kStep, n - i);
    // A whole tile column (every run but the row's ends, as the entries
    // keep the fine scroll) goes by the constant run, which unrolls.
    constexpr int kWhole = 8 / kStep;
    if (col == 0 && run == kWhole) paint.PutRun(row, i, kWhole, PpuTileLineRowOf<kDepth>(tl, sx), 0, kStep);
    else paint.PutRun(row, i, run, PpuTileLineRowOf<kDepth>(tl, sx), col, kStep);
    i += run;
  }
}

template <int kStep>
void DrawOffsetLayerStep(const LayerPaint &paint, int depth, int line, int screen, ScreenRow &row) {
  switch (depth) {
    case 2: return DrawOffsetLayer<kStep, 2>(paint, line, screen, row);
    case 4: return DrawOffsetLayer<kStep, 4>(paint, line, screen, row);
    default: return DrawOffsetLayer<kStep, 8>(paint, line, screen, row);
  }
}

// A tiled layer. Linear layers go by runs (above), straight or through the
// offset table. Elsewhere (mosaic, an anchor band) each column finds its
// own position, the tile row fetched again only when the position leaves
// the last one's tile column or line.
void DrawTileLayer(Ppu *p, int layer, int depth, int line, int screen, const Ranks &ranks, bool windowOn, RowSpan s,
                   ScreenRow &row) {
  const int mode = p->bgmode & 7;
  const LayerPaint paint{p, layer, depth == 8 && (p->cgwsel & 1), windowOn,
                         {Pixel(ranks.of[layer][0], layer, 0), Pixel(ranks.of[layer][1], layer, 0)}, s};
  if (LinearPosition(p, layer, line)) {
    const bool hires = PpuModeIsHires(mode);
    if (PpuHasOffsetTable(mode, layer)) {
      if (hires) DrawOffsetLayerStep<2>(paint, depth, line, screen, row);
      else DrawOffsetLayerStep<1>(paint, depth, line, screen, row);
      return;
    }
    int sx, sy, Y;
    PpuTileRawPosition(p, layer, s.lo, line, screen, mode, &sx, &sy, &Y);
    const PpuTileLine tl = PpuTileLineAt(p, layer, depth, mode, sy);
    if (hires) DrawStraightLayerStep<2>(paint, tl, sx, row);
    else DrawStraightLayerStep<1>(paint, tl, sx, row);
    return;
  }
  PpuOffsetCache offsets;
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
    paint.Put(row, i, PpuTileRowColour(tr, sx & 7), tr.prio);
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
    Put(row, i, Pixel(ranks.of[layer][prio], layer, LayerColour(direct, c)));
  }
}

// Every enabled background layer of one screen but those in `skip`, over
// the row's start (StartRow): the front pixel per column.
void DrawBackgrounds(Ppu *p, int line, int screen, RowSpan s, uint8_t skip, ScreenRow &row) {
  const int mi = PpuModeIndex(p);
  const Ranks ranks = RanksOf(PpuModeLayers(mi));
  const uint8_t enabled = (uint8_t)((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask & ~skip);
  const uint8_t windows = screen ? p->tsw : p->tmw;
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

// Both screens' rows before the backgrounds. The sub screen's is a copy of
// the main screen's when their sprite enables (and, with sprites on, their
// sprite window enables) agree.
void StartRows(Ppu *p, RowSpan s, ScreenRow &main, ScreenRow *sub) {
  const Ranks ranks = RanksOf(PpuModeLayers(PpuModeIndex(p)));
  const bool mainObj = p->tm & g_snes_ppu_dbg_layer_mask & 0x10, subObj = p->ts & g_snes_ppu_dbg_layer_mask & 0x10;
  const bool mainWin = p->tmw & 0x10, subWin = p->tsw & 0x10;
  StartRow(p, ranks, mainObj, mainWin, s, main);
  if (!sub) return;
  if (mainObj == subObj && (!mainObj || mainWin == subWin)) std::copy_n(main.px, s.n, sub->px);
  else StartRow(p, ranks, subObj, subWin, s, *sub);
}

// Hi-res layers the pair pass below draws for both screens at once (BG1
// and BG2 of mode 5, BG1 of mode 6): shown on both, windowed on neither,
// linear on this line.
uint8_t PairedLayers(const Ppu *p, int line) {
  const int mode = p->bgmode & 7;
  if (!PpuModeIsHires(mode)) return 0;
  const uint8_t both = (uint8_t)(p->tm & p->ts & g_snes_ppu_dbg_layer_mask & ~(p->tmw | p->tsw));
  uint8_t paired = 0;
  for (int layer = 0; layer < (mode == 5 ? 2 : 1); layer++)
    if ((both >> layer & 1) && LinearPosition(p, layer, line)) paired |= (uint8_t)(1u << layer);
  return paired;
}

// Columns i .. i + run - 1 of both screens from tile row r: the sub screen
// shows half-columns col, col + 2, ... and the main screen the half-column
// after each.
inline void PutPairRun(const uint32_t top[2], ScreenRow &main, ScreenRow &sub, int i, int run,
                       const PpuTileRow &r, int col) {
  if (!(r.planes[0] | r.planes[1])) return;
  const uint32_t lo = PpuSpread4(r.planes[0], r.planes[1]);
  const int base = r.colourBase;
  const uint32_t t = top[r.prio];
  uint32_t *m = main.px + i, *h = sub.px + i;
  // Pixel column c is nibble 7 - c (nibble c when flipped).
  const int next = r.hflip ? 4 : -4;
  int shSub = r.hflip ? 4 * col : 28 - 4 * col;
  for (int j = 0; j < run; j++, shSub += 2 * next) {
    const int vs = (int)((lo >> shSub) & 15), vm = (int)((lo >> (shSub + next)) & 15);
    const uint32_t fs = std::max(h[j], t | (uint32_t)((vs + base) & 0xFF));
    const uint32_t fm = std::max(m[j], t | (uint32_t)((vm + base) & 0xFF));
    h[j] = vs ? fs : h[j];
    m[j] = vm ? fm : m[j];
  }
}

// Four columns of both screens from a whole tile row (the sub screen's
// half-columns 0, 2, 4, 6, the main screen's 1, 3, 5, 7), as PutPairRun
// does, with the front test on four columns at a time.
inline void PutPairBlock(const uint32_t top[2], ScreenRow &main, ScreenRow &sub, int i,
                         const PpuTileRow &r) {
#if defined(__SSE2__)
  if (!(r.planes[0] | r.planes[1])) return;
  // The eight pixel values in column order, one 16-bit lane each; as four
  // 32-bit lanes, lane j holds half-column 2j (sub screen) low and 2j + 1
  // (main screen) high.
  const uint16_t(*lanes)[8] = kPpuPlaneLanes.v[r.hflip ? 1 : 0];
  auto plane = [&](int b) { return _mm_load_si128(reinterpret_cast<const __m128i *>(lanes[b])); };
  const uint16_t w0 = r.planes[0], w1 = r.planes[1];
  __m128i v = plane(w0 & 0xFF);
  v = _mm_or_si128(v, _mm_slli_epi16(plane(w0 >> 8), 1));
  v = _mm_or_si128(v, _mm_slli_epi16(plane(w1 & 0xFF), 2));
  v = _mm_or_si128(v, _mm_slli_epi16(plane(w1 >> 8), 3));
  const __m128i zero = _mm_setzero_si128(), low16 = _mm_set1_epi32(0xFFFF);
  const __m128i opaque = _mm_andnot_si128(_mm_cmpeq_epi16(v, zero), _mm_set1_epi16(-1));
  // Candidates: rank and layer over the CGRAM index, 0 where transparent
  // (below every row entry, which is at least the backdrop's).
  const __m128i index = _mm_and_si128(_mm_add_epi16(v, _mm_set1_epi16((short)r.colourBase)), _mm_set1_epi16(0xFF));
  const __m128i t = _mm_set1_epi32((int)top[r.prio]);
  const __m128i evenOpaque = _mm_srai_epi32(_mm_slli_epi32(opaque, 16), 16);
  const __m128i evenCand = _mm_and_si128(_mm_or_si128(t, _mm_and_si128(index, low16)), evenOpaque);
  const __m128i oddCand = _mm_and_si128(_mm_or_si128(t, _mm_srli_epi32(index, 16)), _mm_srai_epi32(opaque, 16));
  // Row entries stay below 2^31 (ranks are at most 12), so signed compares order them.
  auto merge = [](uint32_t *dst, __m128i c) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst));
    const __m128i front = _mm_cmpgt_epi32(c, cur);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
                     _mm_or_si128(_mm_and_si128(front, c), _mm_andnot_si128(front, cur)));
  };
  merge(sub.px + i, evenCand);
  merge(main.px + i, oddCand);
#else
  PutPairRun(top, main, sub, i, 4, r, 0);
#endif
}

// A linear hi-res layer (2 or 4 bits per pixel) on both screens: each
// column's two half-columns come from one tile row, the sub screen's the
// even one, the main screen's the odd one. The offset table of mode 6
// moves both alike (it keeps the low four bits of the position), so each
// run's position is found once for the pair.
template <int kDepth>
void DrawHiresLayerPairOf(Ppu *p, int layer, int line, RowSpan s, ScreenRow &main, ScreenRow &sub) {
  const int mode = p->bgmode & 7;
  const Ranks ranks = RanksOf(PpuModeLayers(PpuModeIndex(p)));
  const uint32_t top[2] = {Pixel(ranks.of[layer][0], layer, 0), Pixel(ranks.of[layer][1], layer, 0)};
  int sx0, sy0, Y;
  PpuTileRawPosition(p, layer, s.lo, line, 1, mode, &sx0, &sy0, &Y);
  const int n = s.n;
  if (!PpuHasOffsetTable(mode, layer)) {
    const PpuTileLine tl = PpuTileLineAt(p, layer, kDepth, mode, sy0);
    const int first = std::min((8 - (sx0 & 7)) / 2, n);
    PutPairRun(top, main, sub, 0, first, PpuTileLineRowOf<kDepth>(tl, sx0), sx0 & 7);
    int x = sx0 + 2 * first;
    int i = first;
    for (; i + 4 <= n; i += 4, x += 8) PutPairBlock(top, main, sub, i, PpuTileLineRowOf<kDepth>(tl, x));
    if (i < n) PutPairRun(top, main, sub, i, n - i, PpuTileLineRowOf<kDepth>(tl, x), 0);
    return;
  }
  PpuOffsetCache offsets;
  PpuTileLine tl{};
  int lineY = INT_MIN;
  for (int i = 0; i < n;) {
    int sx = sx0 + 2 * i, sy = sy0;
    PpuApplyOffsetTable(p, layer, mode, Y, &offsets, &sx, &sy);
    if (sy != lineY) {
      tl = PpuTileLineAt(p, layer, kDepth, mode, sy);
      lineY = sy;
    }
    const int col = sx & 7;
    const int run = std::min((8 - col) / 2, n - i);
    if (run == 4) PutPairBlock(top, main, sub, i, PpuTileLineRowOf<kDepth>(tl, sx));
    else PutPairRun(top, main, sub, i, run, PpuTileLineRowOf<kDepth>(tl, sx), col);
    i += run;
  }
}

void DrawHiresLayerPair(Ppu *p, int layer, int line, RowSpan s, ScreenRow &main, ScreenRow &sub) {
  if (PpuLayerDepth(PpuModeIndex(p), layer) == 2) DrawHiresLayerPairOf<2>(p, layer, line, s, main, sub);
  else DrawHiresLayerPairOf<4>(p, layer, line, s, main, sub);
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
  bool plain;  // no clip and no colour math anywhere on the line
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
  k.plain = !k.clipIn && !k.clipOut && (!k.mathLayers || (!k.mathIn && !k.mathOut));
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

#if defined(__SSE2__)
// Four BGR555 colours (low 16 bits of each lane) as output pixels at the
// brightness factor mul (b + 1 for brightness b, 0 for black): each 5-bit
// component c becomes ((c << 3 | c >> 2) * mul) >> 4, as the brightness
// table holds it.
inline __m128i OutputPixels4(__m128i c, __m128i mul) {
  const __m128i k31 = _mm_set1_epi32(31);
  auto scale = [&](__m128i v) {
    const __m128i e = _mm_or_si128(_mm_slli_epi32(v, 3), _mm_srli_epi32(v, 2));
    return _mm_srli_epi32(_mm_mullo_epi16(e, mul), 4);
  };
  const __m128i r = scale(_mm_and_si128(c, k31));
  const __m128i g = scale(_mm_and_si128(_mm_srli_epi32(c, 5), k31));
  const __m128i b = scale(_mm_and_si128(_mm_srli_epi32(c, 10), k31));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
}

inline __m128i Blend4(__m128i a, __m128i b) {
  const __m128i fe = _mm_set1_epi32(0xFEFEFE), lsb = _mm_set1_epi32(0x010101);
  return _mm_add_epi32(_mm_add_epi32(_mm_srli_epi32(_mm_and_si128(a, fe), 1), _mm_srli_epi32(_mm_and_si128(b, fe), 1)),
                       _mm_and_si128(_mm_and_si128(a, b), lsb));
}

// A line without clip or colour math, four columns at a time, from the
// main colours and the shown sub colours; returns the number of columns
// done.
int ComposePlain4(const uint16_t *mainColour, const uint16_t *subColour, bool hires, int bright, int n,
                  uint32_t *out) {
  const __m128i mul = _mm_set1_epi32(bright ? bright + 1 : 0);
  const __m128i zero = _mm_setzero_si128();
  auto load4 = [&](const uint16_t *c) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(c)), zero);
  };
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i o = OutputPixels4(load4(mainColour + i), mul);
    if (hires) o = Blend4(OutputPixels4(load4(subColour + i), mul), o);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), o);
  }
  return i;
}
#endif

// The output row: colour window, colour math and brightness per column;
// in hi-res the sub screen's half-column (its backdrop the fixed colour)
// is blended with the main screen's. Without a resolved sub screen (hi-res
// and colour math with the sub screen have one) every sub column counts as
// backdrop.
void ComposeRow(Ppu *p, const ScreenRow &main, const ScreenRow *sub, const ComposeSettings &k, RowSpan s,
                uint32_t *out) {
  const uint8_t *lut = p->brightnessLut;
  const uint32_t *rg = PpuRedGreenTable(lut);
  auto output = [&](uint16_t c) { return PpuOutputPixel(rg, lut, c); };
  // The colours of both screens, a sub-screen backdrop as the fixed colour.
  alignas(16) uint16_t mainColour[kPpuLineBufferSize], subColour[kPpuLineBufferSize];
  for (int i = 0; i < s.n; i++) mainColour[i] = ColourOf(p->cgram, main.px[i]);
  for (int i = 0; i < s.n; i++)
    subColour[i] = sub && LayerOf(sub->px[i]) != kLayerBackdrop ? ColourOf(p->cgram, sub->px[i]) : k.fixed;
  if (k.plain) {
    int i = 0;
#if defined(__SSE2__)
    i = ComposePlain4(mainColour, subColour, k.hires, p->inidisp & 15, s.n, out);
#endif
    for (; i < s.n; i++) {
      const uint32_t o = output(mainColour[i]);
      out[i] = k.hires ? Blend(output(subColour[i]), o) : o;
    }
    return;
  }
  for (int i = 0; i < s.n; i++) {
    const bool inWindow = k.colourWindow && ppu_window_contains(p, 5, s.lo + i);
    const int subLayer = sub ? LayerOf(sub->px[i]) : kLayerBackdrop;
    uint32_t o = output(MainColour(k, LayerOf(main.px[i]), mainColour[i], subLayer, subColour[i], inWindow));
    if (k.hires) o = Blend(output(subColour[i]), o);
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
  const uint8_t paired = hires ? PairedLayers(p, line) : 0;
  StartRows(p, s, main, subUsed ? &sub : nullptr);
  DrawBackgrounds(p, line, 0, s, paired, main);
  if (subUsed) DrawBackgrounds(p, line, 1, s, paired, sub);
  for (int layer = 0; layer < 2; layer++)
    if (paired >> layer & 1) DrawHiresLayerPair(p, layer, line, s, main, sub);
  const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
  uint32_t *row = reinterpret_cast<uint32_t *>(p->outRows + (size_t)(line - 1) * p->outPitch);
  ComposeRow(p, main, subUsed ? &sub : nullptr, SettingsOf(p, hires), s, row + EM + s.lo);
}
