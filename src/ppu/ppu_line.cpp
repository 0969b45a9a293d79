// The line driver: per-frame state, sprite evaluation and drawing (with the
// widescreen sprite placement), colour window, colour math and brightness,
// and the output row.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_legacy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Sprite dimensions by OBSEL size pair: [pair][size bit] = {width, height}.
// Pairs 6 and 7 are the tall ones (16x32 small; 32x64 or 32x32 large).
struct SpriteDims {
  uint8_t w, h;
};
const SpriteDims kSpriteDims[8][2] = {
    {{8, 8}, {16, 16}},   {{8, 8}, {32, 32}},   {{8, 8}, {64, 64}},   {{16, 16}, {32, 32}},
    {{16, 16}, {64, 64}}, {{32, 32}, {64, 64}}, {{16, 32}, {32, 64}}, {{16, 32}, {32, 32}},
};

// Row of the sprite's graphics shown dy screen rows below its top. Under
// sprite interlace a sprite shows at half height: screen row dy takes the
// sprite row 2 * dy + field (the field as STAT78 reports it). A vertically
// flipped square sprite reads its rows from the bottom; a tall sprite flips
// its upper and lower squares each in place, the way the console does.
inline int SpriteRow(int dy, int w, int h, bool vflip, bool interlace, int field) {
  int r = interlace ? 2 * dy : dy;
  if (vflip) {
    if (w == h)
      r = h - 1 - r;
    else if (r < w)
      r = w - 1 - r;
    else
      r = w + (w - 1) - (r - w);
  }
  if (interlace) r = vflip ? r - field : r + field;
  return r;
}

int s_edge_clip = -1;  // VORNAK_WS_OBJ_EDGE_CLIP, read once

bool EdgeClipOn() {
  if (s_edge_clip < 0) {
    const char *s = std::getenv("VORNAK_WS_OBJ_EDGE_CLIP");
    s_edge_clip = (s && s[0] == '0') ? 0 : 1;
  }
  return s_edge_clip != 0;
}

inline bool Bit128(const uint8_t *bits, int i) { return bits[i >> 3] >> (i & 7) & 1; }

inline int SpriteX9(const Ppu *p, int i) {
  return (p->oam[2 * i] & 0xFF) | (((p->highOam[i >> 2] >> ((i & 3) * 2)) & 1) << 8);
}
inline int SpriteSizeBit(const Ppu *p, int i) { return (p->highOam[i >> 2] >> ((i & 3) * 2 + 1)) & 1; }

// Signed X with the right-margin wrap.
inline int SpriteX(const Ppu *p, int i) {
  int x9 = SpriteX9(p, i);
  if (x9 > p->extraRight + 255) return x9 - 512;
  if (x9 > 255 && p->rightHintsValid && !Bit128(p->rightHints, i)) return x9 - 512;
  return x9;
}

inline bool InRanges(const Ppu *p, int i) {
  if (p->oamRange1Count && i >= p->oamRange1Start && i < p->oamRange1Start + p->oamRange1Count) return true;
  if (p->oamRange2Count && i >= p->oamRange2Start && i < p->oamRange2Start + p->oamRange2Count) return true;
  return false;
}

inline bool IsHud(const Ppu *p, int Y) { return p->hudOamLine != 0 && (Y < p->hudOamLine || Y >= 224); }

void UpdateHistory(Ppu *p) {
  for (int i = 0; i < 128; i++) {
    int X = SpriteX(p, i);
    uint32_t key = ((uint32_t)p->oam[2 * i + 1] << 8) | (p->oam[2 * i] >> 8) | ((uint32_t)SpriteSizeBit(p, i) << 24);
    bool valid = Bit128(p->historyValid, i);
    if (valid && p->historyKey[i] == key) {
      int d = X - p->historyX[i];
      if (d < 0) d = -d;
      if (d > 0 && d <= 31)
        p->hold[i] = 4;
      else if (p->hold[i] > 0)
        p->hold[i]--;
    } else {
      p->hold[i] = 0;
      p->historyValid[i >> 3] |= (uint8_t)(1u << (i & 7));
    }
    p->historyX[i] = (int16_t)X;
    p->historyKey[i] = key;
  }
}

void RebuildMosaicTable(Ppu *p) {
  int B = (p->mosaic >> 4) + 1;
  if (B == p->cachedMosaicSize) return;
  p->cachedMosaicSize = (uint8_t)B;
  for (int i = 0; i < 256; i++) p->mosaicStart[i] = (uint8_t)(i - i % B);
}

#if defined(__SSE2__)
// Writes the opaque pixels of one 8-pixel sprite tile row as val0 + pixel.
inline void ObjMerge8(uint16_t *dst, uint16_t w0, uint16_t w1, bool hflip, uint16_t val0) {
  const uint16_t(*lanes)[8] = kPpuPlaneLanes.v[hflip ? 1 : 0];
  __m128i px = _mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w0 & 0xFF]));
  px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w0 >> 8])), 1));
  px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w1 & 0xFF])), 2));
  px = _mm_or_si128(px, _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes[w1 >> 8])), 3));
  __m128i clear = _mm_cmpeq_epi16(px, _mm_setzero_si128());
  __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst));
  __m128i val = _mm_add_epi16(_mm_set1_epi16((short)val0), px);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_or_si128(_mm_and_si128(clear, cur), _mm_andnot_si128(clear, val)));
}
#endif


#if defined(__SSE2__)
// High-table byte -> four bytes, 0xFF for each of its sprites (low bits
// first) whose size bit is set.
struct SizeBytes {
  uint32_t v[256];
  constexpr SizeBytes() : v() {
    for (int b = 0; b < 256; b++)
      for (int j = 0; j < 4; j++)
        if ((b >> (2 * j + 1)) & 1) v[b] |= 0xFFu << (8 * j);
  }
};
constexpr SizeBytes kSizeBytes;
#endif

// Sprites whose Y places screen row y within the rows their size shows
// (smallRows or maxRows, 1..64), as a set (bit i of word i / 64 = sprite i).
// The test is the first two the evaluation makes on each sprite, and the
// evaluation still makes them on each candidate, so the set only saves
// visiting the sprites it fails.
void SpriteRowCandidates(const Ppu *p, int y, int smallRows, int maxRows, uint64_t set[2]) {
#if defined(__SSE2__)
  // Sixteen sprites at a time: Y is byte 1 of each sprite's first word; the
  // row distance (y - Y) & 255 is a byte difference.
  const __m128i yv = _mm_set1_epi8((char)y);
  const __m128i lim = _mm_set1_epi8((char)(maxRows - 1));
  const __m128i limSmall = _mm_set1_epi8((char)(smallRows - 1));
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  auto group = [&](int g) -> uint64_t {
    const __m128i *src = reinterpret_cast<const __m128i *>(p->oam + 32 * g);
    __m128i a = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 0), 8), byteMask);
    __m128i b = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 1), 8), byteMask);
    __m128i c = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 2), 8), byteMask);
    __m128i d = _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(src + 3), 8), byteMask);
    __m128i Y = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    __m128i dy = _mm_sub_epi8(yv, Y);
    __m128i hit = _mm_cmpeq_epi8(_mm_min_epu8(dy, lim), dy);  // dy <= maxRows - 1
    uint32_t bits = (uint32_t)_mm_movemask_epi8(hit);
    if (bits && smallRows < maxRows) {
      // Small sprites need dy <= smallRows - 1.
      const uint8_t *h = p->highOam + 4 * g;
      const __m128i big = _mm_setr_epi32((int)kSizeBytes.v[h[0]], (int)kSizeBytes.v[h[1]], (int)kSizeBytes.v[h[2]],
                                         (int)kSizeBytes.v[h[3]]);
      const __m128i hitSmall = _mm_cmpeq_epi8(_mm_min_epu8(dy, limSmall), dy);
      bits &= (uint32_t)_mm_movemask_epi8(_mm_or_si128(big, hitSmall));
    }
    return bits;
  };
  set[0] = group(0) | group(1) << 16 | group(2) << 32 | group(3) << 48;
  set[1] = group(4) | group(5) << 16 | group(6) << 32 | group(7) << 48;
#else
  (void)smallRows;  // the coarse test alone
  set[0] = set[1] = 0;
  for (int i = 0; i < 128; i++)
    if (((y - (p->oam[2 * i] >> 8)) & 255) < maxRows) set[i >> 6] |= 1ull << (i & 63);
#endif
}

// Evaluates and draws the sprites of screen row y; returns objLineActive.
int DrawSpriteLine(Ppu *p, int y) {
  const bool unlimited = p->renderFlags & kPpuRenderFlagNoSpriteLimit;
  const bool V = p->hudByte & 0x80;
  const int AL = p->hudAnchorLeft, AR = p->hudAnchorRight;
  const bool interlace = p->setini & 2;
  const SpriteDims *dims = kSpriteDims[p->obsel >> 5];
  const int field = p->field & 1;
  int first = (p->oamaddh & 0x80) ? (p->oamaddl >> 1) & 127 : 0;
  uint8_t list[128];
  int count = 0;
  const int maxRows = interlace ? dims[1].h / 2 : dims[1].h;
  const int smallRows = interlace ? dims[0].h / 2 : dims[0].h;
  uint64_t cand[2] = {~0ull, ~0ull};
  if (g_ppuLineShortcuts) SpriteRowCandidates(p, y, smallRows, maxRows, cand);
  // Sprites first..127 and then 0..first-1, in that order, skipping those
  // the candidate set rules out.
  for (int k = 0; k < 128; k++) {
    int i = (first + k) & 127;
    uint64_t rest = cand[i >> 6] >> (i & 63);
    if (!rest) {  // no candidate left in this word: on to the next word (or wrap)
      k += 63 - (i & 63);
      continue;
    }
    if (!(rest & 1)) {
      int skip = __builtin_ctzll(rest);
      int room = 127 - k;  // sprites left in the order
      if (skip > room) skip = room + 1;
      k += skip - 1;
      continue;
    }
    int Y = p->oam[2 * i] >> 8;
    int dy = (y - Y) & 255;
    if (dy >= maxRows) continue;  // quick reject: not even a large sprite reaches this row
    const SpriteDims d = dims[SpriteSizeBit(p, i)];
    if (dy >= (interlace ? d.h / 2 : d.h)) continue;
    const int width = d.w;
    int X = SpriteX(p, i);
    bool hr = IsHud(p, Y) && InRanges(p, i);
    bool direct = false;
    int Xt = X;
    if (hr && X >= 0) {
      if (X < AL)
        Xt = X - (V ? p->extraMax : p->extraLeft);
      else
        direct = true;
    }
    if (!direct) {
      int M = (hr && V) ? p->extraMax : p->extraLeft;
      if (Xt < 0 && p->leftHintsValid && Xt + width <= 0 && Xt + width > -M) {
        if (!(Bit128(p->leftHints, i) || (p->historyEnabled && p->hold[i]))) continue;
      }
      if (Xt + width <= -M) continue;
    }
    if (count == 32 && !unlimited) {
      p->rangeOver = 1;
      break;
    }
    list[count++] = (uint8_t)i;
  }

  const PpuOverlaySlot &cap = p->overlaySlot[4];
  const bool capOn = p->overlaySurface[4] && p->overlayPitch[4] && cap.left < cap.right && cap.top < cap.bottom &&
                     cap.top <= y && y < cap.bottom && cap.oamCount != 0;
  uint16_t *obj = p->objLineBuffer + kPpuLineBufferOrigin;
  uint16_t *ovl = p->overlayLineBuffer[4] + kPpuLineBufferOrigin;
  int tiles = 0;
  bool timeOver = false;
  for (int idx = count - 1; idx >= 0 && !timeOver; idx--) {
    int i = list[idx];
    int Y = p->oam[2 * i] >> 8;
    const SpriteDims d = dims[SpriteSizeBit(p, i)];
    const int width = d.w;
    int X = SpriteX(p, i);
    bool hr = IsHud(p, Y) && InRanges(p, i);
    if (hr && X >= 0) {
      if (X < AL)
        X -= V ? p->extraMax : p->extraLeft;
      else if (AR <= X && X <= 255)
        X += V ? p->extraMax : p->extraRight;
    }
    int rightLimit = (hr && V) ? p->extraMax : p->extraRight;
    int M = (hr && V) ? p->extraMax : p->extraLeft;
    uint16_t attr = p->oam[2 * i + 1];
    int tile = attr & 0xFF;
    int r = SpriteRow((y - Y) & 255, d.w, d.h, attr & 0x8000, interlace, field);
    uint32_t nameBase = (uint32_t)(p->obsel & 7) * 8192;
    if (attr & 0x100) nameBase += (uint32_t)(((p->obsel >> 3) & 3) + 1) * 4096;
    int rowPart = ((tile >> 4) & 15) + (r >> 3);
    bool hflip = attr & 0x4000;
    int pal = (attr >> 9) & 7;
    uint16_t val0 = (uint16_t)((((attr >> 12) & 3) << 14) | 0x2400 | (pal < 4 ? 0x200 : 0) | (128 + pal * 16));
    bool clipCandidate = p->leftHintsValid && !Bit128(p->leftHints, i) && (!p->historyEnabled || p->hold[i] == 0);
    bool capThis = capOn && i >= cap.oamStart && i < cap.oamStart + cap.oamCount;
    for (int c = 0; c < width; c += 8) {
      int x = X + c;
      if (x <= -M - 8 || x > rightLimit + 255) continue;
      if (++tiles > 34 && !unlimited) {
        timeOver = true;
        p->timeOver = 1;
        break;
      }
      int cc = hflip ? width - c - 1 : c;
      int t = (((cc >> 3) + tile) & 15) | (rowPart << 4);
      uint32_t addr = (nameBase + (uint32_t)t * 16 + (uint32_t)(r & 7)) & 0x7FFF;
      uint16_t w0 = p->vram[addr], w1 = p->vram[(addr + 8) & 0x7FFF];
      if (!(w0 | w1)) continue;
      if (!capThis && x >= 0 && x + 7 <= 527) {
        uint16_t *dst = obj + x;
#if defined(__SSE2__)
        ObjMerge8(dst, w0, w1, hflip, val0);
#else
        uint32_t v = PpuSpread4(w0, w1);
        if (hflip) {
          for (int k = 0; k < 8; k++, v >>= 4)
            if (v & 15) dst[k] = (uint16_t)(val0 + (v & 15));
        } else {
          for (int k = 7; k >= 0; k--, v >>= 4)
            if (v & 15) dst[k] = (uint16_t)(val0 + (v & 15));
        }
#endif
        continue;
      }
      uint32_t v = PpuSpread4(w0, w1);
      for (int k = 0; k < 8; k++) {
        int px = hflip ? (v >> (4 * k)) & 15 : (v >> (4 * (7 - k))) & 15;
        if (!px) continue;
        int xx = x + k;
        if (xx < -272 || xx > 527) continue;
        if (xx < 0 && clipCandidate && EdgeClipOn()) continue;
        uint16_t val = (uint16_t)(val0 + px);
        if (capThis && xx >= cap.left && xx < cap.right) {
          ovl[xx] = val;
          if (cap.cutout) continue;
        }
        obj[xx] = val;
      }
    }
  }
  return (tiles > 0 || timeOver) ? 1 : 0;
}

inline bool InBand(const uint8_t band[2], int line) { return band[0] < band[1] && band[0] <= line && line < band[1]; }

struct RowCtx {
  const uint16_t *cgram;
  const uint8_t *full;
  const uint8_t *chosen;
  const uint16_t *mainB;  // entry of column 0
  const uint16_t *subB;
  uint32_t *out;          // pixel of column 0
  uint16_t fixed;
  uint8_t cgadsub;
  int innerLo, innerHi;
  uint32_t letThrough;
};

inline uint32_t Pack(int r, int g, int b) { return ((uint32_t)r << 16) | ((uint32_t)g << 8) | (uint32_t)b; }

// One pixel with everything decided per pixel (full-span mode).
template <bool kFull>
void RowSpan(const RowCtx &c, int x0, int x1, bool kept, bool mathOn, bool useSub, bool subtract) {
  for (int x = x0; x < x1; x++) {
    uint16_t e = c.mainB[x];
    int code = (e >> 8) & 15;
    if (kFull && (x < c.innerLo || x > c.innerHi) && !(c.letThrough >> code & 1)) {
      c.out[x] = 0;
      continue;
    }
    uint16_t col = kept ? c.cgram[e & 0xFF] : 0;
    int r = col & 31, g = (col >> 5) & 31, b = (col >> 10) & 31;
    if (mathOn && code <= 5 && (c.cgadsub >> code & 1)) {
      uint16_t a = c.fixed;
      const uint8_t *tbl = c.chosen;
      if (useSub) {
        uint8_t si = c.subB[x] & 0xFF;
        if (si) a = c.cgram[si];
        else tbl = c.full;
      }
      int ar = a & 31, ag = (a >> 5) & 31, ab = (a >> 10) & 31;
      if (!subtract) c.out[x] = Pack(tbl[r + ar], tbl[g + ag], tbl[b + ab]);
      else c.out[x] = Pack(tbl[std::max(r - ar, 0)], tbl[std::max(g - ag, 0)], tbl[std::max(b - ab, 0)]);
    } else {
      c.out[x] = Pack(c.full[r], c.full[g], c.full[b]);
    }
  }
}

// Colour components spread into 10-bit lanes (red 0, green 10, blue 20) so
// sums and differences of all three run in one integer.
inline uint32_t Expand(uint32_t c) { return (c & 0x1F) | ((c & 0x3E0) << 5) | ((c & 0x7C00) << 10); }
constexpr uint32_t kLane5 = 0x1F | (0x1F << 10) | (0x1F << 20);
constexpr uint32_t kLaneBit5 = 0x20 | (0x20 << 10) | (0x20 << 20);

#if defined(__SSE2__)
// One colour channel (5 bits at bit SH) of eight pixels: the math result
// where F is set, the main colour elsewhere.
template <int SH, bool kSubtract>
inline __m128i MathChannel8(__m128i M, __m128i A, __m128i H, __m128i F) {
  const __m128i k31 = _mm_set1_epi16(31);
  __m128i m = _mm_and_si128(_mm_srli_epi16(M, SH), k31);
  __m128i a = _mm_and_si128(_mm_srli_epi16(A, SH), k31);
  __m128i full, halved;
  if (!kSubtract) {
    __m128i s = _mm_add_epi16(m, a);
    full = _mm_min_epi16(s, k31);
    halved = _mm_srli_epi16(s, 1);
  } else {
    full = _mm_subs_epu16(m, a);  // negative results become 0
    halved = _mm_srli_epi16(full, 1);
  }
  __m128i r = _mm_or_si128(_mm_and_si128(H, halved), _mm_andnot_si128(H, full));
  return _mm_slli_epi16(_mm_or_si128(_mm_and_si128(F, r), _mm_andnot_si128(F, m)), SH);
}
#endif

void RowSpanPlain(const RowCtx &c, int x0, int x1, bool kept) {
  const uint8_t *lut = c.full;
  if (!kept) {
    const uint32_t black = Pack(lut[0], lut[0], lut[0]);
    for (int x = x0; x < x1; x++) c.out[x] = black;
    return;
  }
  // A pixel's output depends only on its colour index here. The palette's
  // outputs are taken (PpuPaletteOutput compares CGRAM with the copy they
  // were made from) only when a block of pixels needs them.
  const uint32_t *pal = nullptr;
  int x = x0;
#if defined(__SSE2__)
  // Eight pixels that repeat the index of the last one drawn repeat its
  // output. Testing for that costs about what a repeat saves when half the
  // blocks repeat: after a span with fewer, the next spans draw every pixel
  // and the test is tried again every 8th span.
  static thread_local uint8_t s_spans_without_test = 0;
  if (g_ppuLineShortcuts && x0 < x1) {
    if (s_spans_without_test != 0 && s_spans_without_test < 8) {
      s_spans_without_test++;
    } else {
      const int blocks = (x1 - x0) >> 3;
      int repeats = 0;
      const __m128i lowByte = _mm_set1_epi16(0xFF);
      uint16_t lastIdx = c.mainB[x] & 0xFF;
      __m128i lastIdxV = _mm_set1_epi16((short)lastIdx);
      __m128i lastOutV = _mm_set1_epi32((int)PpuOutputPixel(PpuRedGreenTable(lut), lut, c.cgram[lastIdx]));
      for (; x + 8 <= x1; x += 8) {
        const __m128i idx = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.mainB + x)), lowByte);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(idx, lastIdxV)) == 0xFFFF) {
          _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out + x), lastOutV);
          _mm_storeu_si128(reinterpret_cast<__m128i *>(c.out + x + 4), lastOutV);
          repeats++;
          continue;
        }
        if (!pal) pal = PpuPaletteOutput(c.cgram, lut);
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) c.out[x + k] = pal[c.mainB[x + k] & 0xFF];
        lastIdx = c.mainB[x + 7] & 0xFF;
        lastIdxV = _mm_set1_epi16((short)lastIdx);
        lastOutV = _mm_set1_epi32((int)c.out[x + 7]);
      }
      s_spans_without_test = repeats * 2 >= blocks ? 0 : 1;
    }
  }
#endif
  if (x < x1 && !pal) pal = PpuPaletteOutput(c.cgram, lut);
#pragma GCC unroll 8
  for (; x < x1; x++) c.out[x] = pal[c.mainB[x] & 0xFF];
}

template <bool kUseSub, bool kSubtract>
void RowSpanMath(const RowCtx &c, int x0, int x1, bool kept, bool half) {
  const uint8_t *lut = c.full;
  const uint32_t fixedE = Expand(c.fixed);
  const uint32_t mathLayers = c.cgadsub & 0x3F;
  const uint32_t keptMask = kept ? 0x7FFF : 0;
#if defined(__SSE2__)
  // Eight pixels at a time: colours gathered per pixel, the math on all
  // three channels in 16-bit lanes, then the brightness table per pixel.
  {
    const __m128i keptV = _mm_set1_epi16((short)keptMask);
    const __m128i halfV = _mm_set1_epi16(half ? -1 : 0);
    const __m128i fixedV = _mm_set1_epi16((short)c.fixed);
    const uint32_t *rg = PpuRedGreenTable(lut);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi16(0xFF);
    const __m128i codeMask = _mm_set1_epi16(0x0F00);
    __m128i mathCodes[6];
    int nCodes = 0;
    for (int l = 0; l < 6; l++)
      if (mathLayers >> l & 1) mathCodes[nCodes++] = _mm_set1_epi16((short)(l << 8));
    for (; x0 + 8 <= x1; x0 += 8) {
      alignas(16) uint16_t mv[8], av[8], res[8];
      for (int k = 0; k < 8; k++) {
        mv[k] = c.cgram[c.mainB[x0 + k] & 0xFF];
        if (kUseSub) av[k] = c.cgram[c.subB[x0 + k] & 0xFF];
      }
      __m128i M = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(mv)), keptV);
      // Math applies where the pixel's layer code (bits 8..11) is one of the
      // enabled layers 0..5.
      __m128i code = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.mainB + x0)), codeMask);
      __m128i F = zero;
      for (int j = 0; j < nCodes; j++) F = _mm_or_si128(F, _mm_cmpeq_epi16(code, mathCodes[j]));
      __m128i A = fixedV, H = halfV;
      if (kUseSub) {
        // Sub-screen backdrop (index 0) takes the fixed colour and no halving.
        __m128i si = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.subB + x0)), lowByte);
        __m128i isBack = _mm_cmpeq_epi16(si, zero);
        A = _mm_or_si128(_mm_and_si128(isBack, fixedV),
                         _mm_andnot_si128(isBack, _mm_load_si128(reinterpret_cast<const __m128i *>(av))));
        H = _mm_andnot_si128(isBack, halfV);
      }
      __m128i out = _mm_or_si128(MathChannel8<0, kSubtract>(M, A, H, F),
                                 _mm_or_si128(MathChannel8<5, kSubtract>(M, A, H, F),
                                              MathChannel8<10, kSubtract>(M, A, H, F)));
      _mm_store_si128(reinterpret_cast<__m128i *>(res), out);
      for (int k = 0; k < 8; k++) {
        uint32_t v = res[k];
        c.out[x0 + k] = rg[v & 0x3FF] | lut[v >> 10];
      }
    }
  }
#endif
  for (int x = x0; x < x1; x++) {
    uint16_t e = c.mainB[x];
    uint32_t col = c.cgram[e & 0xFF] & keptMask;
    uint32_t mainE = Expand(col);
    uint32_t addE = fixedE;
    bool halve = half;
    if (kUseSub) {
      uint32_t si = c.subB[x] & 0xFF;
      addE = si ? Expand(c.cgram[si]) : fixedE;
      halve = si ? half : false;
    }
    uint32_t r;
    if (!kSubtract) {
      uint32_t sum = mainE + addE;
      uint32_t sat = sum | (((sum & kLaneBit5) >> 5) * 31);
      r = halve ? (sum >> 1) : sat;
    } else {
      uint32_t d = (mainE | kLaneBit5) - addE;
      d &= ((d & kLaneBit5) >> 5) * 31;  // negative lanes become 0
      r = halve ? (d >> 1) : d;
    }
    // Layers without math show their own colour (codes above 5 never match).
    uint32_t res = (mathLayers >> ((e >> 8) & 15) & 1) ? (r & kLane5) : mainE;
    c.out[x] = Pack(lut[res & 31], lut[(res >> 10) & 31], lut[res >> 20]);
  }
}

void ComposeRow(Ppu *p, int line, bool subDrawn) {
  if (!p->outRows) return;
  int y = line - 1;
  uint32_t *row = reinterpret_cast<uint32_t *>(p->outRows + (size_t)y * p->outPitch);
  const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
  PpuSpanList cw;
  PpuWindows_CalcWithExtra(&cw, p, 5, line, p->extraLeft, p->extraRight);
  bool fullSpan = false;
  uint32_t letThrough = 0;
  if (EM != 0) {
    int N = p->hudByte & 0x7F;
    bool hudLine = N != 0 && line < N;
    bool bandLine = false;
    for (int L = 0; L < 4; L++)
      if (InBand(p->repeatBand[L], line) || InBand(p->stretchBand[L], line)) bandLine = true;
    bool single = cw.count == 1 && cw.mask == 0;
    if (p->hudByte & 0x80) {
      uint8_t H = p->hudOamLine;
      if (hudLine) letThrough |= 1u << 2;
      if (H != 0 && (line < H || line >= 224) && (p->oamRange1Count || p->oamRange2Count))
        letThrough |= (1u << 4) | (1u << 6);
      for (int L = 0; L < 4; L++) {
        bool hit = false;
        for (int s = 0; s < 2; s++) {
          const uint8_t *a = p->anchorBand[s * 4 + L];
          if (a[0] <= line && line < a[1] && a[2] != 0 && a[2] < a[3]) hit = true;
        }
        if (hit) {
          letThrough |= 1u << L;
          break;
        }
      }
      if (letThrough) {
        PpuWindows_CalcWithExtra(&cw, p, 5, line, EM, EM);
        fullSpan = true;
      } else if (bandLine && single) {
        cw.edges[0] = (int16_t)-EM;
        cw.edges[1] = (int16_t)(256 + EM);
        fullSpan = true;
      }
    } else if ((hudLine || bandLine) && single) {
      cw.edges[0] = (int16_t)-EM;
      cw.edges[1] = (int16_t)(256 + EM);
      fullSpan = true;
    }
  }
  static const uint8_t kMask[4] = {0, 0xFF, 0xFF, 0};
  static const uint8_t kXor[4] = {0xFF, 0, 0xFF, 0};
  const int mathMode = (p->cgwsel >> 4) & 3, clipMode = p->cgwsel >> 6;
  const uint8_t *full = p->brightnessLut;
  const uint8_t *chosen = (p->cgadsub & 0x40) ? p->brightnessLut + 63 : p->brightnessLut;
  const bool subtract = p->cgadsub & 0x80;
  const bool useSub = p->cgwsel & 2;
  const uint16_t *mainB = p->lineBuffer[0] + kPpuLineBufferOrigin;
  const uint16_t *subB = p->lineBuffer[1] + kPpuLineBufferOrigin;
  const int innerLo = -p->extraLeft, innerHi = 255 + p->extraRight;
  const uint16_t fixed = p->fixedColor;
  RowCtx ctx{p->cgram, full, chosen, mainB, subB, row + EM, fixed, p->cgadsub, innerLo, innerHi, letThrough};
  const bool half = p->cgadsub & 0x40;
  for (int i = 0; i < cw.count; i++) {
    uint8_t bits = (cw.mask >> i & 1) ? 0xFF : 0;
    bool math = ((bits & kMask[mathMode]) ^ kXor[mathMode]) & 1;
    bool kept = ((bits & kMask[clipMode]) ^ kXor[clipMode]) & 1;
    bool mathOn = math && (p->cgadsub & 0x3F);
    if (mathOn && fixed == 0 && !(p->cgadsub & 0x40) && !subDrawn) mathOn = false;
    int x0 = std::max<int>(cw.edges[i], -kPpuLineBufferOrigin);
    int x1 = std::min<int>(cw.edges[i + 1], kPpuLineBufferSize - kPpuLineBufferOrigin);
    if (x0 >= x1) continue;
    if (fullSpan) {
      RowSpan<true>(ctx, x0, x1, kept, mathOn, useSub, subtract);
    } else if (!mathOn) {
      RowSpanPlain(ctx, x0, x1, kept);
    } else if (useSub) {
      if (subtract) RowSpanMath<true, true>(ctx, x0, x1, kept, half);
      else RowSpanMath<true, false>(ctx, x0, x1, kept, half);
    } else {
      if (subtract) RowSpanMath<false, true>(ctx, x0, x1, kept, half);
      else RowSpanMath<false, false>(ctx, x0, x1, kept, half);
    }
  }
}

// Lines the line-buffer renderers do not draw: modes 4-6 (8/2 bpp with the
// single offset table, and the two 512-column modes) and pseudo-hires
// (SETINI bit 3, sub and main screen in alternate half-columns). The
// resolved-line renderer draws them.
inline bool LineNeedsResolve(const Ppu *p) {
  const int mode = p->bgmode & 7;
  return (mode >= 4 && mode <= 6) || (p->setini & 8);
}

}  // namespace

bool g_ppuLineShortcuts = true;

void ppu_set_line_shortcuts_for_tests(bool on) { g_ppuLineShortcuts = on; }

void PpuUpdateBrightnessLut(Ppu *p) {
  int b = p->inidisp & 15;
  if (b == p->cachedBrightness) return;
  p->cachedBrightness = (uint8_t)b;
  for (int i = 0; i < 32; i++) p->brightnessLut[i] = PpuApplyBrightness((i << 3) | (i >> 2), b);
  for (int i = 32; i < 63; i++) p->brightnessLut[i] = p->brightnessLut[31];
  for (int j = 0; j < 64; j++) {
    int v = j >> 1;
    p->brightnessLut[63 + j] = PpuApplyBrightness((v << 3) | (v >> 2), b);
  }
}

namespace {
struct PackRedGreen {
  bool valid = false;
  uint8_t key[32];
  uint32_t rg[1024];
};
}  // namespace

const uint32_t *PpuRedGreenTable(const uint8_t *lut) {
  static thread_local PackRedGreen t;
  if (!t.valid || std::memcmp(t.key, lut, 32) != 0) {
    std::memcpy(t.key, lut, 32);
    for (int i = 0; i < 1024; i++) t.rg[i] = ((uint32_t)lut[i & 31] << 16) | ((uint32_t)lut[i >> 5] << 8);
    t.valid = true;
  }
  return t.rg;
}

namespace {
struct PaletteOutput {
  bool valid = false;
  uint8_t lut[32];
  uint16_t cgram[256];
  uint32_t out[256];
};
}  // namespace

const uint32_t *PpuPaletteOutput(const uint16_t *cgram, const uint8_t *lut) {
  static thread_local PaletteOutput t;
  if (!t.valid || std::memcmp(t.cgram, cgram, sizeof t.cgram) != 0 || std::memcmp(t.lut, lut, sizeof t.lut) != 0) {
    std::memcpy(t.cgram, cgram, sizeof t.cgram);
    std::memcpy(t.lut, lut, sizeof t.lut);
    const uint32_t *rg = PpuRedGreenTable(lut);
    for (int i = 0; i < 256; i++) t.out[i] = PpuOutputPixel(rg, lut, cgram[i]);
    t.valid = true;
  }
  return t.out;
}

void PpuFillLine(Ppu *p, uint16_t *buf, uint16_t value) {
  int E = std::min<int>(p->extraMax, kPpuMaxExtra);
  int lo = (kPpuLineBufferOrigin - E) & ~3;
  int hi = std::min((kPpuLineBufferOrigin + 256 + E + 3) & ~3, (int)kPpuLineBufferSize);
  int i = lo;
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi16((short)value);
  for (; i + 32 <= hi; i += 32) {
    __m128i *d = reinterpret_cast<__m128i *>(buf + i);
    _mm_storeu_si128(d, v);
    _mm_storeu_si128(d + 1, v);
    _mm_storeu_si128(d + 2, v);
    _mm_storeu_si128(d + 3, v);
  }
  for (; i + 8 <= hi; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(buf + i), v);
#endif
  for (; i < hi; i++) buf[i] = value;
}

extern "C" void ppu_runLine(Ppu *p, int line) {
  if (!p || line < 0 || line > 224) return;
  ppu_wlog_set_line(ppu_wlog_current_frame(), line);
  if (p->historyLine < 0 || line < p->historyLine) UpdateHistory(p);
  p->historyLine = (int16_t)line;
  if (line == 0) {
    RebuildMosaicTable(p);
    p->field ^= 1;
    p->mosaicStartLine = 1;
    p->timeOver = 0;
    p->rangeOver = 0;
    return;
  }
  const int y = line - 1;
  PpuUpdateBrightnessLut(p);
  PpuFillLine(p, p->objLineBuffer, kPpuBackdrop);
  if (p->overlaySurface[4] && p->overlayPitch[4]) std::memset(p->overlayLineBuffer[4], 0, sizeof(p->overlayLineBuffer[4]));
  p->objLineActive = (p->inidisp & 0x80) ? 0 : (uint8_t)DrawSpriteLine(p, y);

  if (!(p->renderFlags & kPpuRenderFlagLineRenderer)) {
    ppu_draw_whole_line_legacy(p, line);
  } else {
    for (int s = 0; s < 5; s++) {
      if (p->overlaySurface[s] && p->overlayPitch[s])
        std::memset(reinterpret_cast<uint8_t *>(p->overlaySurface[s]) + (size_t)y * p->overlayPitch[s], 0,
                    p->overlayPitch[s]);
    }
    const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
    if (p->inidisp & 0x80) {
      if (p->outRows) std::memset(p->outRows + (size_t)y * p->outPitch, 0, (size_t)(256 + 2 * EM) * 4);
    } else if (LineNeedsResolve(p)) {
      PpuDrawResolvedLine(p, line);
      PpuWriteOverlayRenderLine(p, 4, line);
    } else {
      const bool margins = p->extraLeft || p->extraRight;
      PpuFillLine(p, p->lineBuffer[0], kPpuBackdrop);
      PpuDrawBackgrounds(p, line, 0);
      if (p->lineEnhancer && margins) p->lineEnhancer(p, line, 0, p->lineEnhancerContext);
      bool subDrawn = false;
      if (((p->cgwsel >> 4) & 3) != 3 && (p->cgwsel & 2) && (p->cgadsub & 0x3F)) {
        PpuFillLine(p, p->lineBuffer[1], kPpuBackdrop);
        if (p->ts) {
          PpuDrawBackgrounds(p, line, 1);
          if (p->lineEnhancer && margins) p->lineEnhancer(p, line, 1, p->lineEnhancerContext);
          subDrawn = true;
        }
      }
      ComposeRow(p, line, subDrawn);
      PpuWriteOverlayRenderLine(p, 4, line);
    }
  }
  if (p->m7hdSurface) PpuDrawMode7HdLine(p, line);
}
