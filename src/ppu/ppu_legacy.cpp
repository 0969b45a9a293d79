// Reference per-pixel renderer. Slow but direct: every pixel walks the
// layer priority list of the BG mode and takes the first opaque pixel. It
// is the oracle the line renderers are checked against; its position,
// tile-row and mode-7 rules are shared with the resolved-line renderer
// (ppu_resolve.h), which draws modes 4-6 and pseudo-hires lines.
#include "ppu/ppu_legacy.h"

#include <algorithm>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"
#include "ppu/ppu_resolve.h"

namespace {

const PpuModeTable kModes[10] = {
    {12, {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3}, {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0}},
    {10, {4, 0, 1, 4, 0, 1, 4, 2, 4, 2}, {3, 1, 1, 2, 0, 0, 1, 1, 0, 0}},
    {8, {4, 0, 4, 1, 4, 0, 4, 1}, {3, 1, 2, 1, 1, 0, 0, 0}},
    {8, {4, 0, 4, 1, 4, 0, 4, 1}, {3, 1, 2, 1, 1, 0, 0, 0}},
    {8, {4, 0, 4, 1, 4, 0, 4, 1}, {3, 1, 2, 1, 1, 0, 0, 0}},
    {8, {4, 0, 4, 1, 4, 0, 4, 1}, {3, 1, 2, 1, 1, 0, 0, 0}},
    {6, {4, 0, 4, 4, 0, 4}, {3, 1, 2, 1, 0, 0}},
    {5, {4, 4, 4, 0, 4}, {3, 2, 1, 0, 0}},
    {10, {2, 4, 0, 1, 4, 0, 1, 4, 4, 2}, {1, 3, 1, 1, 2, 0, 0, 1, 0, 0}},
    {7, {4, 4, 1, 4, 0, 4, 1}, {3, 2, 1, 1, 0, 0, 0}},
};

const uint8_t kDepth[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
                               {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5}};

inline int Sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int Clip10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }
inline int PosMod(int a, int b) { return ((a % b) + b) % b; }

inline void Split(uint16_t c, uint8_t rgb[3]) {
  rgb[0] = c & 31;
  rgb[1] = (c >> 5) & 31;
  rgb[2] = (c >> 10) & 31;
}

// Tiled BG pixel; returns the colour index (palette bits included for
// 8-bit layers), 0 when transparent or -1 when of the other priority.
int TilePixel(Ppu *p, int layer, int depth, int prio, int x, int line, int screen, int mode) {
  int sx, sy;
  if (!PpuTilePosition(p, layer, x, line, screen, mode, nullptr, &sx, &sy)) return -1;
  const PpuTileRow r = PpuFetchTileRow(p, layer, depth, mode, sx, sy);
  if (r.prio != (prio != 0)) return -1;
  return PpuTileRowColour(r, sx & 7);
}

inline void SplitFixed(uint16_t f, int a[3]) {
  a[0] = f & 31;
  a[1] = (f >> 5) & 31;
  a[2] = (f >> 10) & 31;
}

// 5-bit components at the INIDISP brightness, as a 0x00RRGGBB pixel.
uint32_t ToOutput(const int c[3], int bright) {
  uint32_t o = 0;
  for (int k = 0; k < 3; k++) {
    uint32_t e = PpuApplyBrightness((c[k] << 3) | (c[k] >> 2), bright);
    o |= e << (16 - 8 * k);
  }
  return o;
}

// Average of two output pixels, per component (rounded down).
inline uint32_t Blend(uint32_t a, uint32_t b) {
  return ((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1) + (a & b & 0x010101);
}

// The main screen's colour at column x after the colour window's clip and
// colour math, as 5-bit components. The sub screen is resolved only when
// the math needs it; its layer and colour are left in *subLayer and sub.
void MainColour(Ppu *p, int x, int line, int *subLayer, uint8_t sub[3], int c[3]) {
  const int clipMode = p->cgwsel >> 6, mathMode = (p->cgwsel >> 4) & 3;
  uint8_t m[3];
  int layer = ppu_resolve_pixel(p, x, line, 0, m);
  bool w = ppu_window_contains(p, 5, x);
  bool clip = clipMode == 3 || (clipMode == 2 && w) || (clipMode == 1 && !w);
  for (int k = 0; k < 3; k++) c[k] = clip ? 0 : m[k];
  bool allow = mathMode == 0 || (mathMode == 1 && w) || (mathMode == 2 && !w);
  if (layer > 5 || !(p->cgadsub >> layer & 1) || !allow) return;
  int a[3];
  bool halve = p->cgadsub & 0x40;
  if (p->cgwsel & 2) {
    *subLayer = ppu_resolve_pixel(p, x, line, 1, sub);
    if (*subLayer == 5) {
      SplitFixed(p->fixedColor, a);
      halve = false;
    } else {
      a[0] = sub[0], a[1] = sub[1], a[2] = sub[2];
    }
  } else {
    SplitFixed(p->fixedColor, a);
  }
  for (int k = 0; k < 3; k++) {
    int v = (p->cgadsub & 0x80) ? c[k] - a[k] : c[k] + a[k];
    if (halve) v >>= 1;
    c[k] = std::clamp(v, 0, 31);
  }
}

}  // namespace

int PpuModeIndex(const Ppu *p) {
  int mode = p->bgmode & 7;
  if (mode == 1 && (p->bgmode & 8)) return 8;
  if (mode == 7 && (p->setini & 0x40)) return 9;
  return mode;
}

const PpuModeTable &PpuModeLayers(int modeIndex) { return kModes[modeIndex]; }

int PpuLayerDepth(int modeIndex, int layer) { return kDepth[modeIndex][layer]; }

uint16_t PpuDirectColour(int v) {
  const int r = ((v & 7) << 2) | ((v >> 7) & 2);
  const int g = ((v >> 1) & 0x1C) | ((v >> 8) & 2);
  const int b = ((v >> 3) & 0x18) | ((v >> 8) & 4);
  return (uint16_t)(r | g << 5 | b << 10);
}

void PpuMode7LineSetup(Ppu *p, int line) {
  if ((p->bgmode & 7) != 7) return;
  int hx = Sext13(p->m7x), hy = Sext13(p->m7y);
  int h = Clip10(Sext13(p->m7hofs) - hx);
  int v = Clip10(Sext13(p->m7vofs) - hy);
  int y = line;
  int B = (p->mosaic >> 4) + 1;
  if ((p->mosaic & 1) && B > 1) y = line - PosMod(line - p->mosaicStartLine, B);
  int ry = (p->m7sel & 2) ? 255 - y : y;
  p->m7StartX = ((p->m7a * h) & ~63) + ((p->m7b * ry) & ~63) + ((p->m7b * v) & ~63) + hx * 256;
  p->m7StartY = ((p->m7c * h) & ~63) + ((p->m7d * ry) & ~63) + ((p->m7d * v) & ~63) + hy * 256;
}

int PpuMode7Pixel(const Ppu *p, int layer, int x) {
  int X = x;
  int B = (p->mosaic >> 4) + 1;
  if ((p->mosaic >> layer & 1) && B > 1) X -= PosMod(X, B);
  if (p->m7sel & 1) X = 255 - X;
  int32_t A = p->m7a * X + p->m7StartX;
  int32_t C = p->m7c * X + p->m7StartY;
  uint32_t tile;
  // Coordinates outside the 1024 x 1024 plane (negative ones included).
  bool inside = ((uint32_t)(A | C) >> 8) < 1024;
  if (inside || !(p->m7sel & 0x80)) {
    tile = p->vram[((C >> 11) & 127) * 128 + ((A >> 11) & 127)] & 0xFF;
  } else if (p->m7sel & 0x40) {
    tile = 0;
  } else {
    return 0;
  }
  return p->vram[(tile * 64 + ((C >> 8) & 7) * 8 + ((A >> 8) & 7)) & 0x7FFF] >> 8;
}

bool PpuTilePosition(Ppu *p, int layer, int x, int line, int screen, int mode, PpuOffsetCache *offsets, int *outSx,
                     int *outSy) {
  int Y;
  if (!PpuTileRawPosition(p, layer, x, line, screen, mode, outSx, outSy, &Y)) return false;
  if (PpuHasOffsetTable(mode, layer)) PpuApplyOffsetTable(p, layer, mode, Y, offsets, outSx, outSy);
  return true;
}

bool PpuTileRawPosition(const Ppu *p, int layer, int x, int line, int screen, int mode, int *outSx, int *outSy,
                        int *outY) {
  int X = x;
  if (p->extraLeft || p->extraRight) {
    const uint8_t *a0 = p->anchorBand[layer], *a1 = p->anchorBand[4 + layer];
    const uint8_t *a = nullptr;
    if (a0[0] <= line && line < a0[1]) a = a0;
    else if (a1[0] <= line && line < a1[1]) a = a1;
    if (a && a[2] != 0 && a[2] < a[3]) {
      int P = a[2], Q = a[3];
      if (x < P - p->extraLeft) X = x + p->extraLeft;
      else if (x < P) return false;
      else if (x < Q) X = x;
      else if (x < Q + p->extraRight) return false;
      else X = x - p->extraRight;
    }
  }
  int B = (p->mosaic >> 4) + 1;
  bool mos = (p->mosaic >> layer & 1) && B > 1;
  int Y = line;
  if (mos) {
    X -= PosMod(X, B);
    Y = line - PosMod(line - p->mosaicStartLine, B);
  }
  int hofs = p->bgHofs[layer], vofs = p->bgVofs[layer];
  // Modes 5 and 6 address 512 half-columns: the main screen shows the odd
  // ones, the sub screen the even ones; interlace shows alternate lines of
  // a 448-line field pair.
  int sx, sy;
  if (PpuModeIsHires(mode)) {
    int pp = mos ? 0 : (screen == 0 ? 1 : 0);
    int q = mos ? 0 : (p->field & 1);
    sx = 2 * (hofs + X) + pp;
    sy = (p->setini & 1) ? vofs + 2 * Y + q : vofs + Y;
  } else {
    sx = hofs + X;
    sy = vofs + Y;
  }
  *outSx = sx;
  *outSy = sy;
  *outY = Y;
  return true;
}

PpuTileLine PpuTileLineAt(const Ppu *p, int layer, int depth, int mode, int sy) {
  const bool big = p->bgmode >> (4 + layer) & 1;
  PpuTileLine t;
  t.vram = p->vram;
  t.sy = sy;
  t.tx = (big || PpuModeIsHires(mode)) ? 4 : 3;
  t.ty = big ? 4 : 3;
  const uint8_t sc = p->bgsc[layer];
  t.wide = sc & 1;
  t.mapRow = ((uint32_t)(sc & 0xFC) << 8) | (uint32_t)(((sy >> t.ty) & 31) << 5);
  if (((sy >> (t.ty + 5)) & 1) && (sc & 2)) t.mapRow += (sc & 1) ? 0x800 : 0x400;
  t.charBase = ((((uint32_t)p->bg12nba | ((uint32_t)p->bg34nba << 8)) >> (4 * layer)) & 15) * 4096;
  t.depth = (uint8_t)depth;
  t.mode0Palette = (uint8_t)(mode == 0 ? layer * 8 : 0);
  return t;
}

extern "C" {

int ppu_window_contains(Ppu *p, int layer, int x) {
  uint32_t selw = (uint32_t)p->w12sel | ((uint32_t)p->w34sel << 8) | ((uint32_t)p->wobjsel << 16);
  unsigned sel = (selw >> (4 * layer)) & 15;
  unsigned logic = ((uint32_t)p->wbglog | ((uint32_t)p->wobjlog << 8)) >> (2 * layer) & 3;
  bool en1 = sel & 2, en2 = sel & 8;
  bool in1 = (p->wh0 <= x && x <= p->wh1) != (bool)(sel & 1);
  bool in2 = (p->wh2 <= x && x <= p->wh3) != (bool)(sel & 4);
  if (en1 && en2) {
    switch (logic) {
      case 0: return in1 || in2;
      case 1: return in1 && in2;
      case 2: return in1 != in2;
      default: return in1 == in2;
    }
  }
  if (en1) return in1;
  if (en2) return in2;
  return 0;
}

uint16_t ppu_read_offset(Ppu *p, int column, int row) {
  int x = p->bgHofs[2] + column * 8, y = p->bgVofs[2] + row * 8;
  int s = (p->bgmode & 0x40) ? 4 : 3;
  uint8_t sc = p->bgsc[2];
  uint32_t addr = ((uint32_t)(sc & 0xFC) << 8) | (uint32_t)(((y >> s) & 31) << 5) | (uint32_t)((x >> s) & 31);
  if (((x >> (s + 5)) & 1) && (sc & 1)) addr += 0x400;
  if (((y >> (s + 5)) & 1) && (sc & 2)) addr += (sc & 1) ? 0x800 : 0x400;
  return p->vram[addr & 0x7FFF];
}

int ppu_resolve_pixel(Ppu *p, int x, int line, int screen, uint8_t rgb[3]) {
  int mi = PpuModeIndex(p);
  int mode = p->bgmode & 7;
  const PpuModeTable &t = kModes[mi];
  uint8_t enabled = (uint8_t)((screen ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask);
  uint8_t wen = screen ? p->tsw : p->tmw;
  for (int k = 0; k < t.count; k++) {
    int layer = t.layer[k], prio = t.prio[k];
    if (!(enabled >> layer & 1)) continue;
    if ((wen >> layer & 1) && ppu_window_contains(p, layer, x)) continue;
    if (layer == 4) {
      if (x < -kPpuLineBufferOrigin || x >= kPpuLineBufferSize - kPpuLineBufferOrigin) continue;
      uint16_t o = p->objLineBuffer[x + kPpuLineBufferOrigin];
      if ((o >> 12) == prio * 4 + 2 && (o & 0xFF)) {
        Split(p->cgram[o & 0xFF], rgb);
        return (o & 0xFF) < 192 ? 6 : 4;
      }
      continue;
    }
    int depth = kDepth[mi][layer];
    if (depth == 5) continue;
    if (mode == 7) {
      int c = PpuMode7Pixel(p, layer, x);
      if (layer == 1) {  // EXTBG: bit 7 is the priority
        if (((c >> 7) & 1) != prio) continue;
        c &= 0x7F;
      }
      if (!c) continue;
      if (layer == 0 && (p->cgwsel & 1))
        Split(PpuDirectColour(c), rgb);
      else
        Split(p->cgram[c & 0xFF], rgb);
      return layer;
    }
    int c = TilePixel(p, layer, depth, prio, x, line, screen, mode);
    if (c <= 0) continue;
    if (depth == 8 && (p->cgwsel & 1))
      Split(PpuDirectColour(c), rgb);
    else
      Split(p->cgram[c & 0xFF], rgb);
    return layer;
  }
  Split(p->cgram[0], rgb);
  return 5;
}

void ppu_draw_whole_line_legacy(Ppu *p, int line) {
  if (!p->outRows || line < 1 || line > 224) return;
  PpuMode7LineSetup(p, line);
  uint32_t *row = reinterpret_cast<uint32_t *>(p->outRows + (size_t)(line - 1) * p->outPitch);
  const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
  const int bright = p->inidisp & 15;
  const bool blank = p->inidisp & 0x80;
  const int mode = p->bgmode & 7;
  // Modes 5 and 6 and pseudo-hires show 512 half-columns: the sub screen in
  // the left half of each column, the main screen in the right half. The
  // output row is 256 columns wide (the host presents that buffer), so the
  // two half-pixels are resolved separately and blended into one pixel.
  const bool hires = mode == 5 || mode == 6 || (p->setini & 8);
  for (int x = -p->extraLeft; x <= 255 + p->extraRight; x++) {
    uint32_t *out = row + (x + EM);
    if (blank) {
      *out = 0;
      continue;
    }
    uint8_t sub[3];
    int subLayer = -1;  // resolved on first use
    int c[3];
    MainColour(p, x, line, &subLayer, sub, c);
    uint32_t o = ToOutput(c, bright);
    if (hires) {
      if (subLayer < 0) subLayer = ppu_resolve_pixel(p, x, line, 1, sub);
      int s[3] = {sub[0], sub[1], sub[2]};
      // The sub screen's backdrop is the fixed colour.
      if (subLayer == 5) SplitFixed(p->fixedColor, s);
      o = Blend(ToOutput(s, bright), o);
    }
    *out = o;
  }
}

}  // extern "C"
