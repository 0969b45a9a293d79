// Window span lists, the margin gap, background merges for the widescreen
// margins and the overlay line writer.
#include <algorithm>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

// Turns the window registers into span lists for one line, and merges source lines into a
// destination line by keeping the larger value per column. A span list holds ascending column
// edges and a mask whose set bits mark spans the window logic covers. PpuWindows_Clear or
// PpuWindows_CalcWithExtra builds the list, then PpuApplyMarginGap may cut it and adjust one shift
// per span. Line buffers are indexed from kPpuLineBufferOrigin, so column 0 is the picture's left
// edge and left margin columns are negative.
inline bool InBand(const uint8_t band[2], int line) { return band[0] < band[1] && band[0] <= line && line < band[1]; }

// The columns a layer may cover on this line before windows.
void BaseSpan(const Ppu *p, int layer, int line, int left, int right, int *a, int *b) {
  if (layer >= 4) {
    *a = -left;
    *b = 256 + right;
    return;
  }
  // A zero wsLayerMask admits all four layers, not none. A clamp, mirror or repeat bit holds the
  // layer to columns 0..255.
  bool eligible = (p->wsLayerMask == 0 || (p->wsLayerMask >> layer & 1)) &&
                  !(((p->clampMask | p->mirrorMask | p->repeatMask) >> layer) & 1);
  if (!eligible || InBand(p->clampBand[layer], line) || InBand(p->repeatBand[layer], line) ||
      InBand(p->stretchBand[layer], line)) {
    *a = 0;
    *b = 256;
    return;
  }
  // Layer 2 stays 256 columns wide above bg3WidenLine, and on all lines when that is 0.
  if (layer == 2 && !(p->bg3WidenLine != 0 && line >= p->bg3WidenLine)) {
    *a = 0;
    *b = 256;
    return;
  }
  *a = -left;
  *b = 256 + right;
}

}  // namespace

extern "C" {

void PpuWindows_Clear(PpuSpanList *list, Ppu *ppu, int layer, int line) {
  int a, b;
  BaseSpan(ppu, layer, line, ppu->extraLeft, ppu->extraRight, &a, &b);
  list->edges[0] = (int16_t)a;
  list->edges[1] = (int16_t)b;
  list->count = 1;
  list->mask = 0;
}

void PpuWindows_CalcWithExtra(PpuSpanList *list, Ppu *ppu, int layer, int line, int left, int right) {
  int A, B;
  BaseSpan(ppu, layer, line, left, right, &A, &B);
  bool margins = !(A == 0 && B == 256) && !(left == 0 && right == 0);
  // Each layer owns one nibble: bits 1 and 3 enable the first and second window, bits 0 and 2
  // invert them.
  uint32_t selw = (uint32_t)ppu->w12sel | ((uint32_t)ppu->w34sel << 8) | ((uint32_t)ppu->wobjsel << 16);
  unsigned sel = (selw >> (4 * layer)) & 15;
  unsigned logic = ((uint32_t)ppu->wbglog | ((uint32_t)ppu->wobjlog << 8)) >> (2 * layer) & 3;
  bool en1 = sel & 2, en2 = sel & 8;
  int l1 = ppu->wh0, r1 = ppu->wh1, l2 = ppu->wh2, r2 = ppu->wh3;
  int rightEdge = margins ? 255 + right : 255;
  // A window touching the picture's edge runs on through the margin: with 40 extra columns a side,
  // 0..255 becomes -40..295.
  if (margins) {
    if (l1 == 0) l1 = A;
    if (r1 == 255) r1 = 255 + right;
    if (l2 == 0) l2 = A;
    if (r2 == 255) r2 = 255 + right;
  }
  if (ppu->windowExpansionMask >> layer & 1) {
    // The raw registers are tested because widening could make an empty window real: 100..90 with
    // 40 columns a side would become 60..130.
    if ((ppu->windowExpansionFlags & 1) && ppu->wh0 <= ppu->wh1) {
      l1 = std::max(l1 - left, A);
      r1 = std::min(r1 + right, rightEdge);
    }
    if ((ppu->windowExpansionFlags & 2) && ppu->wh2 <= ppu->wh3) {
      l2 = std::max(l2 - left, A);
      r2 = std::min(r2 + right, rightEdge);
    }
  }
  int edges[6];
  int n = 0;
  edges[n++] = A;
  edges[n++] = B;
  auto add = [&](int e) {
    if (e > A && e < B) edges[n++] = e;
  };
  // Right registers are inclusive, so the next span starts at r + 1. An empty window adds no
  // edges.
  if (en1 && l1 <= r1) {
    add(l1);
    add(r1 + 1);
  }
  if (en2 && l2 <= r2) {
    add(l2);
    add(r2 + 1);
  }
  for (int i = 1; i < n; i++)
    for (int j = i; j > 0 && edges[j - 1] > edges[j]; j--) std::swap(edges[j - 1], edges[j]);
  // Duplicates would leave zero-width spans. Windows 50..99 and 100..149 inside -40..296 give
  // edges -40, 50, 100, 150, 296; with both enabled under OR, the mask is 6.
  int m = 1;
  for (int i = 1; i < n; i++)
    if (edges[i] != edges[m - 1]) edges[m++] = edges[i];
  n = m;
  list->count = (uint8_t)(n - 1);
  uint8_t mask = 0;
  for (int i = 0; i < n; i++) list->edges[i] = (int16_t)edges[i];
  for (int i = 0; i < n - 1; i++) {
    // Coverage changes only at an edge, so a span's first column decides for the whole span.
    // Inverting an empty window covers everything.
    int x = edges[i];
    bool in1 = en1 && l1 <= r1 && x >= l1 && x <= r1;
    bool in2 = en2 && l2 <= r2 && x >= l2 && x <= r2;
    if (sel & 1) in1 = !in1;
    if (sel & 4) in2 = !in2;
    bool m;
    if (en1 && en2) {
      switch (logic) {
        case 0: m = in1 || in2; break;
        case 1: m = in1 && in2; break;
        case 2: m = in1 != in2; break;
        default: m = in1 == in2; break;
      }
    } else if (en1) {
      m = in1;
    } else if (en2) {
      m = in2;
    } else {
      m = false;
    }
    if (m) mask |= (uint8_t)(1u << i);
  }
  list->mask = mask;
}

// Cuts the span that strictly contains x; both halves keep its shift and mask bit. An x on an
// existing edge changes nothing, and seven spans is the limit.
void PpuWindowsSplit(PpuSpanList *list, int16_t *shifts, int x) {
  if (list->count >= 7) return;
  for (int k = 0; k < list->count; k++) {
    if (list->edges[k] < x && x < list->edges[k + 1]) {
      for (int j = list->count; j > k; j--) list->edges[j + 1] = list->edges[j];
      list->edges[k + 1] = (int16_t)x;
      for (int j = list->count - 1; j > k; j--) shifts[j + 1] = shifts[j];
      shifts[k + 1] = shifts[k];
      // Bits above k move up one place and bit k is doubled: cutting span 0 of binary 101 gives 1
      // | 8 | 2, or 1011.
      uint8_t low = list->mask & (uint8_t)((1u << (k + 1)) - 1);
      uint8_t high = (uint8_t)((list->mask >> (k + 1)) << (k + 2));
      uint8_t bitk = (list->mask >> k) & 1;
      list->mask = (uint8_t)(low | high | (bitk << (k + 1)));
      list->count++;
      return;
    }
  }
}

void PpuApplyMarginGap(Ppu *ppu, int layer, PpuSpanList *list, int16_t *shifts) {
  if (layer < 0 || layer > 3) return;
  int gl = ppu->marginGap[layer][0], gr = ppu->marginGap[layer][1];
  if ((gl == 0 && gr == 0) || (ppu->extraLeft == 0 && ppu->extraRight == 0)) return;
  // These cuts leave no span straddling a picture edge, so the centre keeps its shifts. A
  // calculated list has at most five spans, leaving room for both.
  PpuWindowsSplit(list, shifts, 0);
  PpuWindowsSplit(list, shifts, 256);
  for (int i = 0; i < list->count; i++) {
    if (list->edges[i + 1] <= 0) shifts[i] = (int16_t)(shifts[i] - gl);
    else if (list->edges[i] >= 256) shifts[i] = (int16_t)(shifts[i] + gr);
  }
}

void PpuMergePaddedBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, bool repeat, bool whole_band) {
  const uint16_t *s = src + kPpuLineBufferOrigin;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  int l = whole_band ? ppu->extraMax : ppu->extraLeft;
  int r = whole_band ? ppu->extraMax : ppu->extraRight;
  l = std::min(l, 256);
  r = std::min(r, 256);
  for (int x = 0; x < 256; x++) d[x] = std::max(d[x], s[x]);
  for (int x = -l; x < 0; x++) {
    // Mirroring pivots on the edge column without repeating it, so -1 reads 1; repeating wraps, so
    // -1 reads 255.
    int sx = repeat ? x + 256 : -x;
    if (sx >= 0 && sx < 256) d[x] = std::max(d[x], s[sx]);
  }
  for (int x = 256; x < 256 + r; x++) {
    int sx = repeat ? x - 256 : 510 - x;
    if (sx >= 0 && sx < 256) d[x] = std::max(d[x], s[sx]);
  }
}

void PpuMergeWorldMirroredBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, int x0, int x1, int scroll) {
  const uint16_t *s = src + kPpuLineBufferOrigin;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  int a = x0 - scroll, b = x1 - scroll;
  int lo = -ppu->extraLeft, hi = 255 + ppu->extraRight;
  for (int x = lo; x <= hi; x++) {
    int sx;
    if (x < a) {
      // Unlike the padded merge, this reflection doubles the boundary column: with a = -10, column
      // -11 reads -10. Sources outside the visible range are skipped, leaving dst as it was.
      sx = 2 * a - 1 - x;
      if (!(sx >= a && sx < b && sx <= hi)) continue;
    } else if (x < b) {
      sx = x;
    } else {
      sx = 2 * b - 1 - x;
      if (!(sx >= a && sx < b && sx >= lo && sx <= hi)) continue;
    }
    if (sx < -kPpuLineBufferOrigin || sx >= kPpuLineBufferSize - kPpuLineBufferOrigin) continue;
    d[x] = std::max(d[x], s[sx]);
  }
}

void PpuMergeElasticBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, const int16_t (*seg)[4], int count) {
  const uint16_t *s = src + kPpuLineBufferOrigin;
  uint16_t *d = dst + kPpuLineBufferOrigin;
  for (int i = 0; i < count; i++) {
    int s0 = seg[i][0], s1 = seg[i][1], d0 = seg[i][2], d1 = seg[i][3];
    if (!(s0 < s1 && d0 < d1)) continue;
    int lo = std::max(d0, -(int)ppu->extraLeft), hi = std::min(d1, 256 + (int)ppu->extraRight);
    for (int x = lo; x < hi; x++) {
      // Samples at the column's midpoint: stretching 0..2 over 0..4 reads 0, 0, 1, 1. Using the
      // unclipped d0 keeps the pattern in place when a margin cuts the segment.
      int sx = s0 + ((2 * (x - d0) + 1) * (s1 - s0)) / (2 * (d1 - d0));
      if (sx < 0 || sx > 255) continue;
      d[x] = std::max(d[x], s[sx]);
    }
  }
}

void PpuWriteOverlayRenderLine(Ppu *ppu, int slot, int line) {
  if (slot < 0 || slot > 4) return;
  const PpuOverlaySlot &o = ppu->overlaySlot[slot];
  uint32_t *surf = ppu->overlaySurface[slot];
  uint32_t pitch = ppu->overlayPitch[slot];
  if (!surf || !pitch || o.left >= o.right || o.top >= o.bottom) return;
  int y = line - 1;
  if (!(o.top <= y && y < o.bottom)) return;
  int W = (int)(pitch / 4);
  // Centres the picture in the surface: a pitch of 1600 bytes is 400 pixels, so column 0 lands at
  // pixel 72.
  int m = (W - 256) / 2;
  if (m < 0) m = 0;
  int start = std::max((int)o.left, -m);
  int end = std::min((int)o.right, W - m) - 1;
  if (start >= end || start < -272 || end > 528) return;
  uint32_t *row = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(surf) + (size_t)y * pitch);
  const uint16_t *lb = ppu->overlayLineBuffer[slot] + kPpuLineBufferOrigin;
  for (int x = start; x <= end; x++) {
    if (x + kPpuLineBufferOrigin >= kPpuLineBufferSize) break;
    uint8_t idx = lb[x] & 0xFF;
    // Index 0 still writes a transparent pixel, which erases what an earlier frame left there.
    uint32_t px = 0;
    if (idx) {
      uint16_t c = ppu->cgram[idx];
      px = 0xFF000000u | ((uint32_t)ppu->brightnessLut[c & 31] << 16) |
           ((uint32_t)ppu->brightnessLut[(c >> 5) & 31] << 8) | ppu->brightnessLut[(c >> 10) & 31];
    }
    row[x + m] = px;
  }
}

}  // extern "C"
