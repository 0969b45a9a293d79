// Tile background renderers (2 and 4 bits per pixel, 8x8 and 16x16 tiles,
// mosaic, offset-per-tile), mode-3 BG1, the mode-7 line, the widescreen
// layer policy and the layer compositor.
#include <algorithm>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ws_shadow.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The base of a tile's pixels on a layer drawn with priority bases zhi and
// zlo: its priority's base plus its palette's first colour. `pp`: tilemap
// entry bits 10-13 (palette, then priority).
template <int BPP>
inline uint16_t TileBaseValue(uint16_t zhi, uint16_t zlo, unsigned pp) {
  // Example at 4 bpp: pp = 10 (binary 1010) has the priority bit set and palette 2, so with zhi =
  // 0xC000 the base is 0xC000 + 2 * 16 = 0xC020. The high bits rank the pixel against other layers
  // and the low bits lead to its colour number.
  return (uint16_t)(((pp & 8) ? zhi : zlo) + (pp & 7) * (BPP == 2 ? 4 : 16));
}

// The plane words of tilemap entry `e`'s row `fineRow` (flipped with the
// entry's vertical flip) in the characters at `cbase`; w1 is 0 at 2 bpp.
template <int BPP>
inline void TileRowWords(const uint16_t *vram, uint32_t cbase, uint16_t e, int fineRow, uint16_t *w0,
                         uint16_t *w1) {
  // (7 - r is 7 ^ r for a row 0..7.)
  const uint32_t ta = cbase + (uint32_t)(e & 0x3FF) * (BPP * 4) + (uint32_t)(fineRow ^ ((e >> 15) * 7));
  *w0 = vram[ta & 0x7FFF];
  *w1 = BPP == 4 ? vram[(ta + 8) & 0x7FFF] : 0;
}

#if defined(__SSE2__)
// A tile row's base as the merges use it: broadcast, and with its sign bit
// flipped for the unsigned compare.
struct TileBase {
  __m128i v, biased;
};
inline TileBase TileBaseOf(uint16_t base) {
  // SSE2 compares 16-bit lanes as signed numbers only. Flipping the top bit of both sides keeps
  // the unsigned order, and MergeTile8Base flips the line buffer's side the same way.
  return {_mm_set1_epi16((short)base), _mm_set1_epi16((short)(base ^ 0x8000))};
}

// The bases of the 16 priority and palette pairs of a layer drawn with
// priority bases zhi and zlo (index: tilemap entry bits 10-13). A line's
// layers each keep their pair, so a few per thread serve every line.
template <int BPP>
const TileBase *TileBases(uint16_t zhi, uint16_t zlo) {
  struct Set {
    // All ones marks a set not filled yet. It would only collide with zhi and zlo both 0xFFFF, a
    // pair no caller here passes.
    uint32_t key = ~0u;
    TileBase b[16];
  };
  // Each BPP instantiation has its own four sets per thread. The returned pointer stays good until
  // that thread has missed four more times, so use it within one draw and do not store it.
  static thread_local Set sets[4];
  static thread_local unsigned next = 0;
  const uint32_t key = (uint32_t)zhi << 16 | zlo;
  for (const Set &s : sets)
    if (s.key == key) return s.b;
  // Replaces the sets in turn. Mode 0's four layer pairs fill the four 2 bpp sets exactly, so a
  // frame that stays in that mode computes nothing again after its first line.
  Set &s = sets[next++ & 3];
  s.key = key;
  for (int k = 0; k < 16; k++)
    s.b[k] = TileBaseOf(TileBaseValue<BPP>(zhi, zlo, (unsigned)k));
  return s.b;
}

// Merges one whole 8-pixel tile row: pixel k (non-zero) becomes base + px
// where the line buffer holds less than base (`tb`: the base broadcast).
template <int BPP>
inline void MergeTile8Base(uint16_t *dp, uint16_t w0, uint16_t w1, bool hflip, const TileBase &tb) {
  const uint16_t(*lanes)[8] = kPpuPlaneLanes.v[hflip ? 1 : 0];
  // The aligned load needs each 8-entry row of the lane table to start on a 16-byte boundary. A
  // row holds one plane bit per pixel in screen order, already mirrored in the flipped half of the
  // table.
  __m128i px = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w0 & 0xFF]));
  // The low byte of a plane word is the even plane and the high byte the odd one, so the high
  // byte's bits count double.
  px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w0 >> 8])), 1));
  if (BPP == 4) {
    px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w1 & 0xFF])), 2));
    px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w1 >> 8])), 3));
  }
  const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dp));
  const __m128i opaque = _mm_xor_si128(_mm_cmpeq_epi16(px, _mm_setzero_si128()), _mm_set1_epi16(-1));
  // Without the flipped top bits, base 0xC000 would compare as a negative number and lose to a
  // backdrop of 0x0500. Flipped, the two become 0x4000 and 0x8500, which compare correctly as
  // signed values.
  const __m128i below = _mm_cmplt_epi16(_mm_xor_si128(cur, _mm_set1_epi16((short)0x8000)), tb.biased);
  const __m128i m = _mm_and_si128(opaque, below);
  const __m128i cand = _mm_add_epi16(tb.v, px);
  // The store writes back all eight columns, with the old value where the mask is clear. Hence
  // callers may use this only when all eight columns lie inside the span.
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dp), _mm_or_si128(_mm_and_si128(m, cand), _mm_andnot_si128(m, cur)));
}
#endif

// The same merge with the base as a number.
template <int BPP>
inline void MergeTile8(uint16_t *dp, uint16_t w0, uint16_t w1, bool hflip, uint16_t base) {
#if defined(__SSE2__)
  MergeTile8Base<BPP>(dp, w0, w1, hflip, TileBaseOf(base));
#else
  const uint16_t(*lanes)[8] = kPpuPlaneLanes.v[hflip ? 1 : 0];
  for (int k = 0; k < 8; k++) {
    int px = lanes[w0 & 0xFF][k] | (lanes[w0 >> 8][k] << 1);
    if (BPP == 4) px |= (lanes[w1 & 0xFF][k] << 2) | (lanes[w1 >> 8][k] << 3);
    uint16_t cur = dp[k];
    dp[k] = (px != 0 && cur < base) ? (uint16_t)(base + px) : cur;
  }
#endif
}

// Packs the eight pixels of a row into 32 bits, four bits each, with the leftmost pixel of an
// unflipped tile in the top nibble.
inline uint32_t Spread2(uint16_t w0) { return kPpuSpread.v[w0 & 0xFF] | (kPpuSpread.v[w0 >> 8] << 1); }
inline uint32_t Spread4(uint16_t w0, uint16_t w1) { return PpuSpread4(w0, w1); }

inline bool LayerOn(const Ppu *p, int screen, int layer) {
  // Screen 1 is the sub screen with its own enable bits. The debug mask can only switch layers off
  // here, since it is ANDed with the register.
  return ((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask) >> layer & 1;
}

inline uint32_t CharBase(const Ppu *p, int layer) {
  // Each layer owns one nibble, counted in steps of 4096 words. With bg12nba = 0x52, layer 0 reads
  // characters from word 0x2000 and layer 1 from 0x5000.
  return ((((uint32_t)p->bg12nba | ((uint32_t)p->bg34nba << 8)) >> (4 * layer)) & 15) * 4096;
}

// The window registers matter only when this screen's window enable bit for the layer is set. Both
// branches fill the list, so callers can walk the spans without knowing which was taken.
inline void BuildSpans(Ppu *p, PpuSpanList *sl, int layer, int line, int screen) {
  if ((screen ? p->tsw : p->tmw) >> layer & 1)
    PpuWindows_CalcWithExtra(sl, p, layer, line, p->extraLeft, p->extraRight);
  else
    PpuWindows_Clear(sl, p, layer, line);
}

// World-tile substitution of one fetched entry: the screen column the entry
// is drawn at and the layer's horizontal scroll; `worldFine` takes the fine
// row and column of a 16x16 tile from the world position as well.
struct WorldTileSub {
  int x;
  int hofs;
  bool worldFine;
};

// Pixel value of tiled layer `layer` at world column S, world line L; the
// tilemap entry goes to *entry. bpp 2, 4 or 8; big selects 16x16 tiles.
inline int FetchPixel(const Ppu *p, int layer, int bpp, bool big, int L, int S, uint16_t *entry,
                      const WorldTileSub *sub = nullptr) {
  uint8_t sc = p->bgsc[layer];
  // Bits 2-7 of the register give the map's start in steps of 1024 words, and bits 0 and 1 say
  // that it is two screens wide or high. For example, 0x59 starts at word 0x5800 and is two
  // screens wide.
  uint32_t addr = (uint32_t)(sc & 0xFC) << 8;
  int ts = big ? 4 : 3;
  // The first coordinate bit beyond 32 tiles selects the second screen: 256 pixels for 8x8 tiles,
  // 512 for 16x16 tiles.
  uint32_t sbit = big ? 0x200u : 0x100u;
  addr += ((L >> ts) & 31) * 32 + ((S >> ts) & 31);
  if ((S & sbit) && (sc & 1)) addr += 1024;
  // The lower screens follow the upper ones, so they start 2048 words in when the map is also two
  // screens wide, and 1024 words in when it is not.
  if ((L & sbit) && (sc & 2)) addr += (sc & 1) ? 2048 : 1024;
  uint16_t e = p->vram[addr & 0x7FFF];
  int fx = S & (big ? 15 : 7), fy = L & (big ? 15 : 7);
  if (sub) {
    e = WsShadowTile(layer, sub->x, L, sub->hofs, addr & 0x7FFF, e);
    if (sub->worldFine) {
      // The distance below the scroll position is wrapped to 0..1023 before the world row is
      // added. A negative world row or column keeps the fine position taken from the tilemap.
      int wy = ((L - WsShadowScrollY(layer)) & 0x3FF) + WsShadowPresentWorldY(layer);
      int wx = sub->x + WsShadowWorldX(layer);
      if (wy >= 0) fy = wy & 15;
      if (wx >= 0) fx = wx & 15;
    }
  }
  *entry = e;
  // Flips must come before the character is chosen, because a flipped 16x16 tile also swaps its
  // four characters. Example: fx = 3 flipped becomes 12, which picks the right-hand character and
  // its column 4.
  if (e & 0x4000) fx = (big ? 15 : 7) - fx;
  if (e & 0x8000) fy = (big ? 15 : 7) - fy;
  // A 16x16 tile takes the next character for its right half and the one 16 further on for its
  // lower half. The mask on the following line wraps the sum within 1024 characters.
  uint32_t tile = (uint32_t)(e & 0x3FF) + (uint32_t)(fx >> 3) + (uint32_t)(fy >> 3) * 16;
  uint32_t ta = CharBase(p, layer) + (tile & 0x3FF) * (uint32_t)(bpp * 4) + (uint32_t)(fy & 7);
  int bit = 7 - (fx & 7);
  int px = 0;
  // Planes come in pairs, one word per row with the even plane in the low byte. Each further pair
  // lies 8 words on, so an 8 bpp pixel reads words at offsets 0, 8, 16 and 24.
  for (int pl = 0; pl < bpp; pl += 2) {
    uint16_t w = p->vram[(ta + (uint32_t)(pl * 4)) & 0x7FFF];
    px |= ((w >> bit) & 1) << pl;
    px |= ((w >> (8 + bit)) & 1) << (pl + 1);
  }
  return px;
}

inline int PaletteMul(int bpp) { return bpp == 2 ? 4 : 16; }

// The end line is excluded, and a band whose start is not below its end is off. A zeroed band
// therefore matches no line.
inline bool InBand(const uint8_t band[2], int line) { return band[0] < band[1] && band[0] <= line && line < band[1]; }

// Whether layer `layer` draws this line through an elastic band.
bool LayerUsesElastic(const Ppu *p, int layer, int line) {
  // These tests mirror the ones DrawPolicy makes before its elastic merge, so keep the two in
  // step. Otherwise a line could be split by an anchor band and then remapped again by the elastic
  // segments.
  if (!(p->extraLeft || p->extraRight)) return false;
  if (!(p->wsLayerMask == 0 || (p->wsLayerMask >> layer & 1))) return false;
  if (((p->clampMask | p->mirrorMask | p->repeatMask) >> layer) & 1) return false;
  if (InBand(p->clampBand[layer], line) || InBand(p->repeatBand[layer], line) || InBand(p->stretchBand[layer], line))
    return false;
  for (int s = 0; s < 6; s++) {
    const PpuElasticBand &b = p->elastic[s * 4 + layer];
    if (b.count && b.lineStart <= line && line < b.lineEnd) return true;
  }
  return false;
}

// Anchor band split (plain 4 bpp and offset-per-tile renderers).
bool ApplyAnchorBand(const Ppu *p, int layer, int line, PpuSpanList *sl, int16_t *shifts) {
  // A line already cut up by windows keeps its window spans. The split below replaces the list, so
  // it applies only to a line that is still one span.
  if (sl->count != 1) return false;
  if (LayerUsesElastic(p, layer, line)) return false;
  const uint8_t *a0 = p->anchorBand[layer];
  const uint8_t *a1 = p->anchorBand[4 + layer];
  const uint8_t *a;
  // Slot 0 wins where the line ranges of both slots overlap.
  if (a0[0] <= line && line < a0[1]) a = a0;
  else if (a1[0] <= line && line < a1[1]) a = a1;
  else return false;
  int ax0 = a[2], ax1 = a[3];
  if (ax0 == 0 || ax0 >= ax1) return false;
  int d, r;
  // With the always-visible bit set, the split reaches out to the full margin width even on lines
  // whose current margins are narrower or zero.
  if ((p->hudByte & 0x80) && p->extraMax) {
    d = r = p->extraMax;
  } else {
    d = p->extraLeft;
    r = p->extraRight;
    if (!d && !r) return false;
  }
  // Example with d = r = 40, ax0 = 64 and ax1 = 192: the edges are -40, 24, 64, 192, 232, 296.
  // Source columns 0-63 move to -40..23, the middle stays in place, and 192-255 move to 232..295.
  int16_t e[6] = {(int16_t)-d, (int16_t)(ax0 - d), (int16_t)ax0, (int16_t)ax1, (int16_t)(ax1 + r), (int16_t)(256 + r)};
  std::memcpy(sl->edges, e, sizeof(e));
  sl->count = 5;
  // Bits 1 and 3 mask the gaps left between the moved side parts and the middle, so the layer
  // leaves those columns alone.
  sl->mask = 0x0A;
  // A shift is added to the screen column to get the source column. At x = -d the left part thus
  // reads column 0, and the right part reads back by r.
  shifts[0] = (int16_t)d;
  shifts[1] = shifts[2] = shifts[3] = 0;
  shifts[4] = (int16_t)-r;
  return true;
}

// HUD split of BG3 (plain 2 bpp renderer).
bool ApplyHudSplit(const Ppu *p, uint16_t *dst, int line, int screen, int layer, PpuSpanList *sl, int16_t *shifts) {
  // Comparing dst with the screen's line buffer limits the split to direct draws. Overlay slot
  // buffers and DrawPolicy's temporary lines are drawn unsplit.
  if (layer != 2 || !(line < (p->hudByte & 0x7F)) || dst != p->lineBuffer[screen] || p->extraMax == 0) return false;
  // Without the always-visible bit a windowed line keeps its window spans. With it, the split
  // replaces them.
  if (!((p->hudByte & 0x80) || sl->count == 1)) return false;
  int d = p->extraMax, x0 = p->hudAnchorLeft, x1 = p->hudAnchorRight;
  int16_t e[6] = {(int16_t)-d, (int16_t)(x0 - d), (int16_t)x0, (int16_t)x1, (int16_t)(x1 + d), (int16_t)(256 + d)};
  std::memcpy(sl->edges, e, sizeof(e));
  sl->count = 5;
  sl->mask = 0x0A;
  shifts[0] = (int16_t)d;
  shifts[1] = shifts[2] = shifts[3] = 0;
  shifts[4] = (int16_t)-d;
  return true;
}

// Columns (by position) where a layer may write while a line enhancer is bound.
inline void EnhancerRange(const Ppu *p, int layer, int *lo, int *hi) {
  // A viewport inset takes precedence. Without one, layers 0 and 2 are held to columns 0-255,
  // while layers 1 and 3 get limits far beyond the line buffer and so are not restricted.
  int a = p->viewportInset[layer][0], b = p->viewportInset[layer][1];
  if (a || b) {
    *lo = a;
    *hi = 256 - b;
  } else if (layer == 0 || layer == 2) {
    *lo = 0;
    *hi = 256;
  } else {
    *lo = -100000;
    *hi = 100000;
  }
}

#if defined(__SSE2__)
// Up to `tiles` whole tiles from tilemap column `col` of the row at `row`
// (a row of 32 entries, so it never crosses the end of VRAM), stopping at
// the row's end: each tile row's pixels merged at dp. Returns the columns
// drawn.
template <int BPP>
inline int DrawWholeTiles(const uint16_t *vram, uint16_t *dp, uint32_t row, int col, int tiles, uint32_t cbase,
                          int fineRow, const TileBase *bases) {
  // Stopping at entry 31 lets the caller pick the next row base, since the neighbouring screen
  // need not follow in memory.
  const int n = std::min(tiles, 32 - col);
  const uint16_t *entries = vram + (row & 0x7FE0) + col;
  for (int t = 0; t < n; t++, dp += 8) {
    const uint16_t e = entries[t];
    uint16_t w0, w1;
    TileRowWords<BPP>(vram, cbase, e, fineRow, &w0, &w1);
    // Two zero plane words make the whole row transparent, so the merge would change nothing.
    if (w0 | w1) MergeTile8Base<BPP>(dp, w0, w1, e & 0x4000, bases[(e >> 10) & 15]);
  }
  return n * 8;
}
#endif

// Walks the visible spans tile by tile. Whole tiles on an 8-pixel boundary take the vector path
// where it is built in, and partial tiles at span ends go through packed nibbles. Every path
// writes a pixel only if it is non-zero and the buffer holds less than the tile's base, so layers
// can be drawn in different orders as long as their bases differ.
template <int BPP>
void DrawPlain(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo) {
  if (!LayerOn(p, screen, layer)) return;
  PpuSpanList sl;
  int16_t shifts[8] = {0};
  BuildSpans(p, &sl, layer, line, screen);
  // 2 bpp layers can get the HUD split and 4 bpp layers the anchor split. Margin gaps are applied
  // only when neither replaced the span list, because both use the same shifts.
  bool split = BPP == 2 ? ApplyHudSplit(p, dst, line, screen, layer, &sl, shifts)
                        : ApplyAnchorBand(p, layer, line, &sl, shifts);
  if (!split) PpuApplyMarginGap(p, layer, &sl, shifts);
  const bool enh = BPP == 4 && p->lineEnhancer != nullptr;
  int elo = 0, ehi = 0;
  if (enh) EnhancerRange(p, layer, &elo, &ehi);

  const uint16_t *vram = p->vram;
  uint8_t sc = p->bgsc[layer];
  int L = p->bgVofs[layer] + line;
  uint32_t rowBase = ((uint32_t)(sc & 0xFC) << 8) + (uint32_t)((L >> 3) & 31) * 32;
  if ((L & 0x100) && (sc & 2)) rowBase += (sc & 1) ? 2048 : 1024;
  // Start of this tile row in the left and the right screen. On a map one screen wide both are
  // equal, so bit 8 of the source column then just wraps around.
  uint32_t rows[2] = {rowBase, rowBase + ((sc & 1) ? 1024u : 0u)};
  int fineRow = L & 7;
  uint32_t cbase = CharBase(p, layer);
  int hofs = p->bgHofs[layer];
  // Biased by the origin so that negative columns in the left margin index the buffer directly.
  uint16_t *d = dst + kPpuLineBufferOrigin;
  const bool world = BPP == 4 && layer < 2 && WsShadowLayerActive(layer);
#if defined(__SSE2__)
  // Whole tiles without the world-tile substitution or an enhancer's
  // columns go through DrawWholeTiles, with the bases of the 16 priority
  // and palette pairs broadcast once.
  const bool whole = !world && !enh;
  const TileBase *bases = whole ? TileBases<BPP>(zhi, zlo) : nullptr;
#endif

  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    int x = sl.edges[i], xend = sl.edges[i + 1];
    // The sum can be negative in the left margin. The mask below wraps it in two's complement:
    // scroll 0 at column -40 reads source column 472.
    int S = hofs + x + shifts[i];
    while (x < xend) {
      int Sm = S & 0x1FF;
      int fx = Sm & 7;
#if defined(__SSE2__)
      // Only a tile that starts on a boundary and has at least 8 columns left in the span may go
      // this way, because the vector merge touches eight entries.
      if (whole && fx == 0 && xend - x >= 8) {
        const int n = DrawWholeTiles<BPP>(vram, d + x, rows[Sm >> 8], (Sm >> 3) & 31, (xend - x) >> 3, cbase,
                                          fineRow, bases);
        x += n;
        S += n;
        continue;
      }
#endif
      int n = std::min(8 - fx, xend - x);
      const uint32_t ei = (rows[Sm >> 8] + (uint32_t)((Sm >> 3) & 31)) & 0x7FFF;
      uint16_t e = vram[ei];
      // The lookup takes the unshifted screen column and the wrapped map address, with the fetched
      // entry as its last argument.
      if (world) e = WsShadowTile(layer, x, L, hofs, ei, e);
      uint16_t w0, w1;
      TileRowWords<BPP>(vram, cbase, e, fineRow, &w0, &w1);
      if (w0 | w1) {
        const uint16_t base = TileBaseValue<BPP>(zhi, zlo, (e >> 10) & 15);
        uint16_t *dp = d + x;
        if (n == 8 && !enh) {
          MergeTile8<BPP>(dp, w0, w1, e & 0x4000, base);
        } else if (!enh) {
          // Branch-free merge: random tile data defeats branch prediction.
          uint32_t v = BPP == 4 ? Spread4(w0, w1) : Spread2(w0);
          // Moves the n wanted pixels to the bottom of v. Unflipped with fx = 0 and n = 3, the
          // shift is 20 bits: pixel 2 lands in nibble 0 and pixel 0 in nibble 2, so the loop reads
          // the nibbles downwards. A flipped tile has its pixels in rising nibble order and is
          // read upwards.
          if (!(e & 0x4000)) v >>= 4 * (8 - fx - n);
          else v >>= 4 * fx;
          for (int k = 0; k < n; k++) {
            int kk = (e & 0x4000) ? k : n - 1 - k;
            int px = (v >> (4 * kk)) & 15;
            uint16_t cur = dp[k];
            dp[k] = (px != 0 && cur < base) ? (uint16_t)(base + px) : cur;
          }
        } else {
          uint32_t v = BPP == 4 ? Spread4(w0, w1) : Spread2(w0);
          for (int k = 0; k < n; k++) {
            int c = fx + k;
            int px = (e & 0x4000) ? (v >> (4 * c)) & 15 : (v >> (4 * (7 - c))) & 15;
            // The enhancer's limits apply to the source position, which is the column plus the
            // span's shift, and not to the column written.
            if (px && dp[k] < base && x + k + shifts[i] >= elo && x + k + shifts[i] < ehi) dp[k] = (uint16_t)(base + px);
          }
        }
      }
      x += n;
      S += n;
    }
  }
}

// First block length of a mosaic span starting at x0. A block size that
// shrank since the frame's table was built can make the table's value
// unusable; then the blocks align to the current size.
inline int MosaicFirstBlock(const Ppu *p, int x0, int B) {
  // The table covers columns 0-255 only, so a start in a margin uses the nearest end entry.
  int c = x0 < 0 ? 0 : (x0 > 255 ? 255 : x0);
  // Example: blocks of 4 and a span starting at column 10. The table gives block start 8, so the
  // first block has 4 + 8 - 10 = 2 columns and the next begins at 12.
  int first = B + p->mosaicStart[c] - x0;
  if (first <= 0 || (x0 >= 0 && first > B)) {
    // The extra addition keeps the remainder non-negative for starts left of column 0, where %
    // alone would give a negative result.
    int m = ((x0 % B) + B) % B;
    first = B - m;
  }
  return first;
}

// Takes one sample for each block, at its leftmost drawn column, and repeats it across the block.
// The row comes from the first line of the vertical block, so every line in that block shows the
// same tile row.
template <int BPP>
void DrawMosaic(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo) {
  if (!LayerOn(p, screen, layer)) return;
  PpuSpanList sl;
  BuildSpans(p, &sl, layer, line, screen);
  const bool enh = BPP == 4 && p->lineEnhancer != nullptr;
  int elo = 0, ehi = 0;
  if (enh) EnhancerRange(p, layer, &elo, &ehi);
  int B = (p->mosaic >> 4) + 1;
  int ly = line < 0 ? 0 : (line > 255 ? 255 : line);
  int L = p->bgVofs[layer] + p->mosaicStart[ly];
  int hofs = p->bgHofs[layer];
  uint16_t *d = dst + kPpuLineBufferOrigin;
  const bool world = BPP == 4 && layer < 2 && WsShadowLayerActive(layer);
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    int x = sl.edges[i], xend = sl.edges[i + 1];
    if (x >= xend) continue;
    int len = MosaicFirstBlock(p, x, B);
    while (x < xend) {
      // The last block is cut at the span's end, so a sample does not spill into a masked span.
      int n = std::min(len, xend - x);
      uint16_t e;
      const WorldTileSub sub{x, hofs, false};
      int px = FetchPixel(p, layer, BPP, false, L, hofs + x, &e, world ? &sub : nullptr);
      if (px) {
        uint16_t base = (e & 0x2000) ? zhi : zlo;
        uint16_t val = (uint16_t)(base + ((e >> 10) & 7) * PaletteMul(BPP) + px);
        for (int k = 0; k < n; k++) {
          // The comparison is made per column because other layers or sprites may already have put
          // different values under one block.
          if (d[x + k] < base) {
            if (enh && !(x + k >= elo && x + k < ehi)) continue;
            d[x + k] = val;
          }
        }
      }
      x += n;
      len = B;
    }
  }
}

// Fills a temporary line with the backdrop over the columns merges read.
void FillTemp(const Ppu *p, uint16_t *t) {
  // The caller's temporary line starts uninitialised, and only this range is given values.
  // Example: E = 40 fills entries 232 to 567, which are columns -40 to 295.
  int E = std::min<int>(p->extraMax, kPpuMaxExtra);
  int lo = (kPpuLineBufferOrigin - E) & ~3;
  int hi = std::min((kPpuLineBufferOrigin + 256 + E + 3) & ~3, (int)kPpuLineBufferSize);
  for (int i = lo; i < hi; i++) t[i] = kPpuBackdrop;
}

// Stretches columns 0-255 across the full width including both margins. With E = 64 the target is
// 384 wide: column -64 reads source 0, column 0 reads 64 * 256 / 384 = 42, and column 319 reads
// 255.
void StretchMerge(const Ppu *p, uint16_t *dst, const uint16_t *tmp) {
  int E = p->extraMax;
  const uint16_t *s = tmp + kPpuLineBufferOrigin;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  for (int x = -E; x <= 255 + E; x++) {
    int c = (x + E) * 256 / (256 + 2 * E);
    if (c > 255) c = 255;
    // The larger value wins because the priority sits in the high bits, so a merged layer still
    // goes behind anything ranked above it.
    d[x] = std::max(d[x], s[c]);
  }
}

typedef void (*DrawFn)(Ppu *, uint16_t *, int, int, int, uint16_t, uint16_t);

void DrawChoice(Ppu *p, uint16_t *target, int line, int screen, int layer, int bpp, uint16_t zhi, uint16_t zlo,
                bool mosaic) {
  // Bits 4-7 of bgmode select 16x16 tiles for layers 0-3. That renderer handles mosaic itself, so
  // the flag is passed on to it.
  if (p->bgmode >> (4 + layer) & 1) {
    PpuDrawBackgroundBig(p, target, line, screen, layer, bpp, zhi, zlo, mosaic);
  } else if (mosaic) {
    (bpp == 2 ? DrawMosaic<2> : DrawMosaic<4>)(p, target, line, screen, layer, zhi, zlo);
  } else {
    (bpp == 2 ? DrawPlain<2> : DrawPlain<4>)(p, target, line, screen, layer, zhi, zlo);
  }
}

// A layer that is off draws nothing; without margins, stretch or padding
// (each of which merges a temporary line) DrawPolicy would only reach
// DrawChoice, which returns at once for it, so the caller skips the call.
inline bool PolicyDrawsNothing(const Ppu *p, int line, int screen, int layer) {
  return g_ppuLineShortcuts && !LayerOn(p, screen, layer) && !p->extraLeft && !p->extraRight &&
         !((p->mirrorMask | p->repeatMask) >> layer & 1) && !InBand(p->stretchBand[layer], line) &&
         !InBand(p->repeatBand[layer], line);
}

// Decides how a layer fills the margins. Stretch comes first. A layer free to use the margins then
// tries elastic bands and world mirror bands, and otherwise draws directly. Clamp, mirror and
// repeat settings take a layer out of that group, and of these only mirror and repeat go on to the
// padded merge. The first match returns, so the order of the tests sets the precedence.
void DrawPolicy(Ppu *p, uint16_t *dst, int line, int screen, int layer, int bpp, uint16_t zhi, uint16_t zlo,
                bool mosaic) {
  bool inRepeat = InBand(p->repeatBand[layer], line);
  bool inStretch = InBand(p->stretchBand[layer], line);
  bool inClamp = InBand(p->clampBand[layer], line);
  uint8_t masks = p->clampMask | p->mirrorMask | p->repeatMask;
  // A layer mask of 0 selects every layer, not none.
  bool eligible = (p->extraLeft || p->extraRight) && (p->wsLayerMask == 0 || (p->wsLayerMask >> layer & 1)) &&
                  !(masks >> layer & 1) && !inClamp && !inRepeat;
  uint16_t tmp[kPpuLineBufferSize];
  // The layer is drawn alone into tmp and then merged, so the remapping moves only its own pixels
  // and not those already in dst.
  auto drawTemp = [&]() {
    FillTemp(p, tmp);
    DrawChoice(p, tmp, line, screen, layer, bpp, zhi, zlo, mosaic);
  };
  if (eligible) {
    if (inStretch) {
      drawTemp();
      StretchMerge(p, dst, tmp);
      return;
    }
    bool bg3Narrow = bpp == 2 && layer == 2 && (p->bg3WidenLine == 0 || line < p->bg3WidenLine);
    if (!bg3Narrow) {
      // The lowest matching slot wins, and an elastic band hides a world mirror band on the same
      // line.
      for (int s = 0; s < 6; s++) {
        const PpuElasticBand &b = p->elastic[s * 4 + layer];
        if (b.count && b.lineStart < b.lineEnd && b.lineStart <= line && line < b.lineEnd) {
          drawTemp();
          PpuMergeElasticBackground(p, dst, tmp, b.seg, b.count);
          return;
        }
      }
      for (int s = 0; s < 2; s++) {
        const PpuWorldMirrorBand &b = p->worldMirror[s * 4 + layer];
        if (b.lineStart < b.lineEnd && b.lineStart <= line && line < b.lineEnd && b.x0 < b.x1) {
          drawTemp();
          PpuMergeWorldMirroredBackground(p, dst, tmp, b.x0, b.x1, p->bgHofs[layer]);
          return;
        }
      }
    }
    DrawChoice(p, dst, line, screen, layer, bpp, zhi, zlo, mosaic);
    return;
  }
  if (inStretch) {
    drawTemp();
    StretchMerge(p, dst, tmp);
  } else if (((p->mirrorMask | p->repeatMask) >> layer & 1) || inRepeat) {
    drawTemp();
    // A repeat band also sets the whole-band argument, whereas the layer-wide repeat mask asks for
    // repetition without it.
    PpuMergePaddedBackground(p, dst, tmp, inRepeat || (p->repeatMask >> layer & 1), inRepeat);
  } else {
    DrawChoice(p, dst, line, screen, layer, bpp, zhi, zlo, mosaic);
  }
}

inline bool OverlayTakes(const Ppu *p, int slot, int line) {
  const PpuOverlaySlot &o = p->overlaySlot[slot];
  // Slot rectangles count rows from 0 while picture lines start at 1, hence line - 1. An unbound
  // surface, a zero pitch or an empty rectangle turns the slot off, and the layer is then drawn
  // straight to the screen.
  return p->overlaySurface[slot] && p->overlayPitch[slot] && o.left < o.right && o.top < o.bottom &&
         o.top <= line - 1 && line - 1 < o.bottom;
}

void MergeOverlay(Ppu *p, int slot, int line, int screen) {
  // The slot's own line is written out only on the main screen pass, so a layer enabled on both
  // screens is not written twice.
  if (screen == 0 && line != 0) PpuWriteOverlayRenderLine(p, slot, line);
  int E = std::min<int>(p->extraMax, kPpuMaxExtra);
  int lo = (kPpuLineBufferOrigin - E) & ~3, hi = (E + 531) & ~3;
  hi = std::min(hi, (int)kPpuLineBufferSize);
  const PpuOverlaySlot &o = p->overlaySlot[slot];
  uint16_t *d = p->lineBuffer[screen];
  const uint16_t *s = p->overlayLineBuffer[slot];
  for (int i = lo; i < hi; i++) {
    int x = i - kPpuLineBufferOrigin;
    // With a cutout, the rectangle's columns are left out of the composed screen. Columns outside
    // it still merge as usual.
    if (o.cutout && x >= o.left && x < o.right) continue;
    d[i] = std::max(d[i], s[i]);
  }
}

// Offset-per-tile: BG3 map entry at (row, column) counted in BG3's tiles.
inline uint16_t Bg3MapEntry(const Ppu *p, int row, int col) {
  // Uses the same map layout as FetchPixel, but row and column are already tile numbers. Bit 5 of
  // each therefore picks the second screen, and higher bits are ignored.
  uint8_t sc = p->bgsc[2];
  uint32_t a = ((uint32_t)(sc & 0xFC) << 8) + (uint32_t)(row & 31) * 32 + (uint32_t)(col & 31);
  if ((col & 32) && (sc & 1)) a += 1024;
  if ((row & 32) && (sc & 2)) a += (sc & 1) ? 2048 : 1024;
  return p->vram[a & 0x7FFF];
}

}  // namespace

extern "C" {

void PpuDrawBackground_2bpp(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo) {
  // The layer number indexes the scroll, map and band arrays without further tests below, so
  // out-of-range values must stop here.
  if (layer < 0 || layer > 3) return;
  DrawPlain<2>(p, dst, line, screen, layer, zhi, zlo);
}
void PpuDrawBackground_4bpp(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo) {
  if (layer < 0 || layer > 3) return;
  DrawPlain<4>(p, dst, line, screen, layer, zhi, zlo);
}
void PpuDrawBackground_2bpp_mosaic(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo) {
  if (layer < 0 || layer > 3) return;
  DrawMosaic<2>(p, dst, line, screen, layer, zhi, zlo);
}
void PpuDrawBackground_4bpp_mosaic(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo) {
  if (layer < 0 || layer > 3) return;
  DrawMosaic<4>(p, dst, line, screen, layer, zhi, zlo);
}

void PpuDrawBackgroundBig(Ppu *p, uint16_t *dst, int line, int screen, int layer, int bpp, uint16_t zhi,
                          uint16_t zlo, bool mosaic) {
  if (layer < 0 || layer > 3 || !LayerOn(p, screen, layer)) return;
  PpuSpanList sl;
  BuildSpans(p, &sl, layer, line, screen);
  int ly = line < 0 ? 0 : (line > 255 ? 255 : line);
  int L = p->bgVofs[layer] + (mosaic ? p->mosaicStart[ly] : line);
  int hofs = p->bgHofs[layer];
  uint16_t *d = dst + kPpuLineBufferOrigin;
  const bool world = layer < 2 && WsShadowLayerActive(layer);
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    for (int x = sl.edges[i]; x < sl.edges[i + 1]; x++) {
      int S;
      if (mosaic) {
        // Margin columns take the table entry of column 0 or 255, so in mosaic each margin repeats
        // the sample of the nearest edge block.
        int c = x < 0 ? 0 : (x > 255 ? 255 : x);
        S = hofs + p->mosaicStart[c];
      } else {
        S = hofs + x;
      }
      uint16_t e;
      const WorldTileSub sub{x, hofs, true};
      // The world-tile lookup serves only columns outside 0-255. Inside the normal picture the
      // tilemap entry is used unchanged.
      int px = FetchPixel(p, layer, bpp, true, L, S, &e, (world && (x < 0 || x > 255)) ? &sub : nullptr);
      if (!px) continue;
      uint16_t base = (uint16_t)(((e & 0x2000) ? zhi : zlo) + ((e >> 10) & 7) * PaletteMul(bpp));
      if (d[x] < base) d[x] = (uint16_t)(base + px);
    }
  }
}

void PpuDrawBackground_4bpp_opt(Ppu *p, int line, int screen, int layer, uint16_t zhi, uint16_t zlo) {
  if (layer < 0 || layer > 1) return;
  const bool capture = screen == 0 && line >= 1 && line <= 224;
  uint8_t *colRow = nullptr, *palRow = nullptr;
  if (capture) {
    // The selector holds the layer number plus one, so 0 means no capture. The rows are cleared
    // before the layer-enable test below, so a disabled layer leaves zeros and not the previous
    // frame's pixels.
    if (p->mode2CaptureSel == layer + 1) {
      colRow = p->captureColor[line - 1];
      std::memset(colRow, 0, 256);
    }
    // BG1's palette row is recorded for either selected layer, not only when BG1 itself is the one
    // captured.
    if (p->mode2CaptureSel && layer == 0) {
      palRow = p->capturePalette[line - 1];
      std::memset(palRow, 0, 256);
    }
  }
  if (!LayerOn(p, screen, layer)) return;
  PpuSpanList sl;
  int16_t shifts[8] = {0};
  BuildSpans(p, &sl, layer, line, screen);
  ApplyAnchorBand(p, layer, line, &sl, shifts);
  const bool enh = p->lineEnhancer != nullptr;
  int elo = 0, ehi = 0;
  if (enh) EnhancerRange(p, layer, &elo, &ehi);
  bool big = p->bgmode >> (4 + layer) & 1;
  int mask = big ? 1023 : 511;
  bool big3 = p->bgmode >> 6 & 1;
  int shift3 = big3 ? 4 : 3, mask3 = big3 ? 1023 : 511;
  // Horizontal offsets come from the BG3 map row at its scroll position, and vertical ones from
  // the row 8 pixels lower. With 8x8 tiles that is the next map row, while with 16x16 tiles it can
  // be the same one.
  int hr = (p->bgVofs[2] & mask3) >> shift3;
  int vr = ((p->bgVofs[2] + 8) & mask3) >> shift3;
  // Bit 13 of an offset entry makes it apply to BG1, and bit 14 to BG2.
  uint16_t apply = layer == 0 ? 0x2000 : 0x4000;
  int hofs = p->bgHofs[layer], vofs = p->bgVofs[layer];
  uint16_t *d = p->lineBuffer[screen] + kPpuLineBufferOrigin;
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    int x = sl.edges[i], xend = sl.edges[i + 1];
    while (x < xend) {
      int pos = x + shifts[i];
      int hs = hofs, vs = vofs;
      // The leftmost, possibly partial tile keeps the normal scroll. With hofs = 3 that is
      // positions 0-4, and offsets start at position 5. Positions in the left margin also keep the
      // normal scroll.
      if (pos >= 8 - (hofs & 7)) {
        // The subtraction of 1 makes BG3 column 0 control the first tile that can be offset: with
        // both scrolls 0, position 8 gives 7 >> 3 = 0, and position 16 gives 1.
        int c = ((pos + p->bgHofs[2] - 1) & mask3) >> shift3;
        uint16_t h = Bg3MapEntry(p, hr, c);
        uint16_t v = Bg3MapEntry(p, vr, c);
        // The layer's own low three scroll bits are kept, so tile boundaries stay where they were
        // and only whole tiles move. The flag bits left in the entry are removed by the mask
        // applied to src and wl.
        if (h & apply) hs = (h & 0xFFF8) | (hofs & 7);
        if (v & apply) vs = v + 1;
      }
      int src = (pos + hs) & mask;
      int wl = (line + vs) & mask;
      // A run ends at a source tile boundary, so one pair of offsets holds for the whole run and
      // the next tile looks up its own.
      int n = std::min(8 - (src & 7), xend - x);
      for (int k = 0; k < n; k++) {
        uint16_t e;
        int px = FetchPixel(p, layer, 4, big, wl, (src + k) & mask, &e);
        int col = x + k;
        int pal16 = ((e >> 10) & 7) * 16;
        // Capture happens before the transparency and priority tests, so it records the layer's
        // own picture even where something covers it. The palette is noted for transparent pixels
        // too. Masked columns keep the zeros set above.
        if (col >= 0 && col < 256) {
          if (colRow) colRow[col] = px ? (uint8_t)(pal16 + px) : 0;
          if (palRow) palRow[col] = (uint8_t)pal16;
        }
        if (!px) continue;
        uint16_t base = (e & 0x2000) ? zhi : zlo;
        if (d[col] < base) {
          if (enh && !(pos + k >= elo && pos + k < ehi)) continue;
          d[col] = (uint16_t)(base + pal16 + px);
        }
      }
      x += n;
    }
  }
}

// Fills the same capture rows as the offset-per-tile renderer, but without drawing. The pixels are
// fetched a second time just for the capture, so the function returns early when nothing is
// selected for this layer.
void PpuCaptureBackground_4bpp(Ppu *p, int line, int screen, int layer) {
  if (screen != 0 || line < 1 || line > 224 || layer < 0 || layer > 3) return;
  uint8_t *colRow = nullptr, *palRow = nullptr;
  if (p->mode2CaptureSel == layer + 1) {
    colRow = p->captureColor[line - 1];
    std::memset(colRow, 0, 256);
  }
  if (p->mode2CaptureSel && layer == 0) {
    palRow = p->capturePalette[line - 1];
    std::memset(palRow, 0, 256);
  }
  if (!colRow && !palRow) return;
  if (!LayerOn(p, 0, layer)) return;
  PpuSpanList sl;
  BuildSpans(p, &sl, layer, line, 0);
  bool big = p->bgmode >> (4 + layer) & 1;
  int mask = big ? 1023 : 511;
  int L = (p->bgVofs[layer] + line) & mask;
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    // Spans may reach into the margins, but a capture row holds only columns 0-255.
    int x0 = std::max<int>(sl.edges[i], 0), x1 = std::min<int>(sl.edges[i + 1], 256);
    for (int x = x0; x < x1; x++) {
      uint16_t e;
      int px = FetchPixel(p, layer, 4, big, L, (p->bgHofs[layer] + x) & mask, &e);
      int pal16 = ((e >> 10) & 7) * 16;
      if (colRow) colRow[x] = px ? (uint8_t)(pal16 + px) : 0;
      if (palRow) palRow[x] = (uint8_t)pal16;
    }
  }
}

void PpuDrawBackground_2bpp_policy(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo, bool mosaic) {
  // The range test must stay first, because PolicyDrawsNothing indexes the band arrays with the
  // layer.
  if (layer < 0 || layer > 3 || PolicyDrawsNothing(p, line, screen, layer)) return;
  DrawPolicy(p, dst, line, screen, layer, 2, zhi, zlo, mosaic);
}

void PpuDrawBackground_4bpp_policy(Ppu *p, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo, bool mosaic) {
  if (layer < 0 || layer > 3 || PolicyDrawsNothing(p, line, screen, layer)) return;
  DrawPolicy(p, dst, line, screen, layer, 4, zhi, zlo, mosaic);
}

void PpuDrawSprites(Ppu *p, int line, int screen, bool copy) {
  PpuSpanList sl;
  if ((screen ? p->tsw : p->tmw) & 0x10) {
    PpuWindows_CalcWithExtra(&sl, p, 4, line, p->extraLeft, p->extraRight);
  } else {
    sl.edges[0] = (int16_t)-p->extraLeft;
    sl.edges[1] = (int16_t)(256 + p->extraRight);
    sl.count = 1;
    sl.mask = 0;
  }
  uint8_t h = p->hudOamLine;
  // Widens the sprite span to the full margins on HUD lines, even if the current margins are
  // narrower. It needs the always-visible bit, a HUD sprite range and a line above hudOamLine or
  // from 224 on. A line cut into several spans by a window is left as it is.
  if ((p->hudByte & 0x80) && h != 0 && (line >= 224 || line < h) && (p->oamRange1Count || p->oamRange2Count) &&
      p->extraMax != 0 && sl.count == 1) {
    sl.edges[0] = (int16_t)-p->extraMax;
    sl.edges[1] = (int16_t)(256 + p->extraMax);
  }
  uint16_t *d = p->lineBuffer[screen] + kPpuLineBufferOrigin;
  const uint16_t *o = p->objLineBuffer + kPpuLineBufferOrigin;
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    int x0 = sl.edges[i], x1 = sl.edges[i + 1];
    if (copy) {
      // Copying replaces whatever the line held, so this form must run before the backgrounds.
      // Masked columns are not touched.
      if (x1 > x0) std::memcpy(d + x0, o + x0, (size_t)(x1 - x0) * 2);
    } else {
      for (int x = x0; x < x1; x++) d[x] = std::max(d[x], o[x]);
    }
  }
}

}  // extern "C"

// Modes 2 and 3 order the layers OBJ3, BG1 high, OBJ2, BG2 high, OBJ1,
// BG1 low, OBJ0, BG2 low (sprite ranks are 2, 6, 10, 14).
static const uint16_t kMode23Bg1Hi = 0xC000, kMode23Bg1Lo = 0x4000;
// The top nibble decides: 0xC falls between sprite ranks 14 and 10, 0x8 between 10 and 6, 0x4
// between 6 and 2, and 0x1 below 2.
static const uint16_t kMode23Bg2Hi = 0x8100, kMode23Bg2Lo = 0x1100;

void PpuDrawMode3Bg1(Ppu *p, uint16_t *dst, int line, int screen) {
  if (!LayerOn(p, screen, 0)) return;
  PpuSpanList sl;
  BuildSpans(p, &sl, 0, line, screen);
  bool big = p->bgmode >> 4 & 1;
  int L = p->bgVofs[0] + line;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    for (int x = sl.edges[i]; x < sl.edges[i + 1]; x++) {
      uint16_t e;
      int px = FetchPixel(p, 0, 8, big, L, (p->bgHofs[0] + x) & 0x3FF, &e);
      if (!px) continue;
      uint16_t base = (e & 0x2000) ? kMode23Bg1Hi : kMode23Bg1Lo;
      // An 8 bpp pixel of 1-255 fills the whole low byte, so the entry's palette bits are not
      // added.
      if (d[x] < base) d[x] = (uint16_t)(base + px);
    }
  }
}

// Reads bit 12 as the sign: 0x1FFF becomes -1 and 0x0FFF stays 4095.
static inline int Sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// Keeps the low 10 bits and the sign, which gives -1024..1023. Example: 1500 becomes 476 and -1500
// becomes -476. Bit 13 is a reliable sign because the difference of two 13-bit signed values stays
// within -8191..8191.
static inline int Clip10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

// Steps a texture position with 8 fraction bits along the line, adding the matrix column A, C for
// each screen column. It writes opaque pixels without comparing priorities, so the target must not
// yet hold sprites that have to stay in front.
void PpuDrawMode7Line(Ppu *p, uint16_t *dst, int line, int screen) {
  if (!LayerOn(p, screen, 0)) return;
  PpuSpanList sl;
  BuildSpans(p, &sl, 0, line, screen);
  int X = Sext13(p->m7x), Y = Sext13(p->m7y);
  int hh = Clip10(Sext13(p->m7hofs) - X);
  int vv = Clip10(Sext13(p->m7vofs) - Y);
  int ly = line < 0 ? 0 : (line > 255 ? 255 : line);
  int yy = (p->mosaic & 1) ? p->mosaicStart[ly] : line;
  if (p->m7sel & 2) yy = 255 - yy;
  int32_t A = p->m7a, B = p->m7b, C = p->m7c, D = p->m7d;
  // Each product loses its low six bits before the sum, so the terms must not be combined first.
  // Two products of 100 give 64 + 64 = 128, while truncating their sum would give 192.
  int32_t uStart = ((A * hh) & ~63) + ((B * vv) & ~63) + ((B * yy) & ~63) + X * 256;
  int32_t vStart = ((C * hh) & ~63) + ((D * vv) & ~63) + ((D * yy) & ~63) + Y * 256;
  bool flip = p->m7sel & 1;
  bool noWrap = p->m7sel & 0x80, fill0 = p->m7sel & 0x40;
  bool mosaic = p->mosaic & 1;
  int MB = (p->mosaic >> 4) + 1;
  const uint16_t *vram = p->vram;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  auto sample = [&](int32_t u, int32_t v) -> int {
    uint32_t tile;
    // The field is 1024 pixels square, which is 0x40000 in this scale. ORing u and v and comparing
    // unsigned catches a negative or too large value in either coordinate with one test.
    if (noWrap && (uint32_t)(u | v) > 0x3FFFF) {
      if (!fill0) return 0;
      // Outside the field, the fill setting repeats character 0. Without it, the pixel is
      // transparent.
      tile = 0;
    } else {
      // The low bytes of VRAM hold the 128x128 tile map, and the high bytes hold the character
      // pixels read below, 64 to a tile.
      tile = vram[(((v >> 11) & 127) * 128 + ((u >> 11) & 127))] & 0xFF;
    }
    return vram[(tile * 64 + ((v >> 8) & 7) * 8 + ((u >> 8) & 7)) & 0x7FFF] >> 8;
  };
  for (int i = 0; i < sl.count; i++) {
    if (sl.mask >> i & 1) continue;
    int x0 = sl.edges[i], x1 = sl.edges[i + 1];
    if (x0 >= x1) continue;
    int32_t stepU = flip ? -A : A, stepV = flip ? -C : C;
    // A flipped line starts from the mirrored column and steps backwards. With x0 = -40 the start
    // is column 295.
    int32_t u = uStart + A * (flip ? 255 - x0 : x0);
    int32_t v = vStart + C * (flip ? 255 - x0 : x0);
    if (!mosaic) {
      for (int x = x0; x < x1; x++, u += stepU, v += stepV) {
        int c = sample(u, v);
        // All mode 7 pixels share one base, whose top nibble 5 lies between sprite ranks 2 and 6.
        if (c) d[x] = (uint16_t)(0x5000 + c);
      }
    } else {
      int x = x0;
      int len = MosaicFirstBlock(p, x0, MB);
      while (x < x1) {
        int n = std::min(len, x1 - x);
        int c = sample(u, v);
        if (c)
          for (int k = 0; k < n; k++) d[x + k] = (uint16_t)(0x5000 + c);
        x += n;
        // The position moves on by the columns actually covered, so a shortened first block leaves
        // the next sample at its proper place.
        u += stepU * n;
        v += stepV * n;
        len = MB;
      }
    }
  }
}

// Composes one screen's line. In modes 0-3 sprites are copied in first and each background then
// merges over them by priority. The mode 7 path draws its background first and merges the sprites
// afterwards. Values left in the line buffer carry both rank and colour.
extern "C" void PpuDrawBackgrounds(Ppu *p, int line, int screen) {
  uint16_t *lb = p->lineBuffer[screen];
  bool objOn = p->objLineActive && (((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask) & 0x10);
  int mode = p->bgmode & 7;
  // A size nibble of 0 means blocks of one pixel, so such layers use the plain renderers even when
  // their mosaic bit is set.
  auto mosaicFlag = [&](int i) { return p->mosaic >= 16 && (p->mosaic >> i & 1); };
  // Draws layer i directly or through its overlay capture slot.
  auto viaOverlay = [&](int i, auto draw) {
    if (i < 4 && OverlayTakes(p, i, line)) {
      uint16_t *ob = p->overlayLineBuffer[i];
      // The slot buffer is cleared to 0, which is below every base, so each opaque pixel gets in.
      // In the later merge its empty columns cannot replace anything on the screen.
      std::memset(ob, 0, sizeof(p->overlayLineBuffer[i]));
      draw(ob);
      MergeOverlay(p, i, line, screen);
    } else {
      draw(lb);
    }
  };
  switch (mode) {
    case 0: {
      static const uint16_t kHi[4] = {0xC000, 0xB100, 0x3200, 0x3100};
      static const uint16_t kLo[4] = {0x8000, 0x7100, 0x1200, 0x1100};
      if (objOn) PpuDrawSprites(p, line, screen, true);
      for (int i = 0; i < 4; i++) {
        // Adding 32 per layer gives each one its own 32 colours without changing the ranking. BG3
        // with palette 3 starts at colour 2 * 32 + 3 * 4 = 76.
        uint16_t zh = (uint16_t)(kHi[i] + 32 * i), zl = (uint16_t)(kLo[i] + 32 * i);
        viaOverlay(i, [&](uint16_t *t) { PpuDrawBackground_2bpp_policy(p, t, line, screen, i, zh, zl, mosaicFlag(i)); });
      }
      break;
    }
    case 1: {
      if (objOn) PpuDrawSprites(p, line, screen, true);
      // The renderers used in this mode do not write the capture arrays, so a requested capture is
      // made separately here.
      if (p->mode2CaptureSel) {
        PpuCaptureBackground_4bpp(p, line, screen, 0);
        PpuCaptureBackground_4bpp(p, line, screen, 1);
      }
      viaOverlay(0, [&](uint16_t *t) { PpuDrawBackground_4bpp_policy(p, t, line, screen, 0, 0xC000, 0x8000, mosaicFlag(0)); });
      viaOverlay(1, [&](uint16_t *t) { PpuDrawBackground_4bpp_policy(p, t, line, screen, 1, 0xB100, 0x7100, mosaicFlag(1)); });
      // Bit 3 of bgmode lifts BG3's high-priority tiles from rank 3 to rank 15, above BG1's 0xC000
      // and the highest sprite rank.
      uint16_t zh3 = (p->bgmode & 8) ? 0xF200 : 0x3200;
      viaOverlay(2, [&](uint16_t *t) { PpuDrawBackground_2bpp_policy(p, t, line, screen, 2, zh3, 0x1200, mosaicFlag(2)); });
      break;
    }
    case 2:
      if (objOn) PpuDrawSprites(p, line, screen, true);
      PpuDrawBackground_4bpp_opt(p, line, screen, 0, kMode23Bg1Hi, kMode23Bg1Lo);
      PpuDrawBackground_4bpp_opt(p, line, screen, 1, kMode23Bg2Hi, kMode23Bg2Lo);
      break;
    case 3:
      if (objOn) PpuDrawSprites(p, line, screen, true);
      PpuDrawMode3Bg1(p, lb, line, screen);
      if (p->bgmode & 0x20)
        PpuDrawBackgroundBig(p, lb, line, screen, 1, 4, kMode23Bg2Hi, kMode23Bg2Lo, false);
      else
        PpuDrawBackground_4bpp(p, lb, line, screen, 1, kMode23Bg2Hi, kMode23Bg2Lo);
      break;
    default:
      if (OverlayTakes(p, 0, line)) {
        uint16_t *ob = p->overlayLineBuffer[0];
        std::memset(ob, 0, sizeof(p->overlayLineBuffer[0]));
        if (LayerOn(p, screen, 0)) PpuDrawMode7Line(p, ob, line, screen);
        MergeOverlay(p, 0, line, screen);
      } else {
        PpuDrawMode7Line(p, lb, line, screen);
      }
      // The sprites must come after the mode 7 line and merge by maximum: a copy would wipe the
      // background, and drawing them earlier would let the line overwrite them.
      if (objOn) PpuDrawSprites(p, line, screen, false);
      break;
  }
}
