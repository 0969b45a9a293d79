// High-definition mode-7 line: renders a mode-7 line again at 2-4 samples
// per pixel in each direction into a host surface, with floating-point
// coordinates; lines it cannot render are copied from the output row.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ppu/ppu.h"
#include "ppu/ppu_internal.h"

namespace {

// Bit 12 is the sign, so 0x1FFF becomes -1 and 0x1000 becomes -4096; higher bits of the input are
// ignored.
inline int Sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
// Keeps the low ten bits and takes the sign from bit 13, giving -1024 to 1023: 1024 becomes 0 and
// -1025 becomes -1.
inline int Clip10(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }

inline uint32_t *SurfaceRow(Ppu *p, uint32_t row) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(p->m7hdSurface) + (uint64_t)row * p->m7hdPitch);
}

// Texel coordinate from a sample position; false when not a finite number.
inline bool TexelCoord(double c, int64_t *out) {
  if (!std::isfinite(c)) return false;
  // Folds huge values before the integer cast; 1024 texels is the map's period, so a wrapped
  // lookup still finds the same texel.
  if (std::fabs(c) >= 2147483647.0) c = std::fmod(c, 1024.0);
  *out = (int64_t)std::floor(c);
  return true;
}

bool OverlayTakesRow(const Ppu *p, int slot, int row) {
  const PpuOverlaySlot &o = p->overlaySlot[slot];
  return p->overlaySurface[slot] && p->overlayPitch[slot] && o.left < o.right && o.top < o.bottom && o.top <= row &&
         row < o.bottom;
}

}  // namespace

// A null surface unbinds and counts as success. Every check runs before the first field is stored,
// so a refused call leaves the earlier binding in place. Only the pointer is kept, so the caller's
// memory must outlive the binding.
extern "C" int PpuBindMode7HdSurface(Ppu *p, uint32_t *surface, size_t size, size_t pitch, uint32_t width,
                                     uint32_t height, uint32_t scale) {
  if (!p) return 0;
  if (!surface) {
    p->m7hdSurface = nullptr;
    p->m7hdPitch = 0;
    p->m7hdWidth = p->m7hdHeight = p->m7hdScale = 0;
    return 1;
  }
  if (width < 256 || width > 800 || (width & 1) || height < 1 || height > 240 || scale < 1 || scale > 4) return 0;
  if ((reinterpret_cast<uintptr_t>(surface) & 3) || (pitch & 3)) return 0;
  // Pitch is in bytes: width 400 at scale 3 needs at least 4800.
  if ((uint64_t)pitch < (uint64_t)width * scale * 4) return 0;
  uint64_t rows = (uint64_t)height * scale;
  // Keeps the product on the next line from wrapping in 64 bits.
  if (pitch != 0 && rows > UINT64_MAX / pitch) return 0;
  if ((uint64_t)size < rows * pitch) return 0;
  p->m7hdSurface = surface;
  p->m7hdPitch = pitch;
  p->m7hdWidth = width;
  p->m7hdHeight = height;
  p->m7hdScale = scale;
  return 1;
}

extern "C" void PpuDrawMode7HdLine(Ppu *p, int line) {
  if (!p || !p->m7hdSurface || line <= 0 || (uint32_t)line > p->m7hdHeight || line > 224) return;
  const uint32_t s = p->m7hdScale, W = p->m7hdWidth;
  const int EM = std::min<int>(p->extraMax, kPpuMaxExtra);
  const uint32_t row0 = s * (uint32_t)(line - 1);
  // Without an output row of matching width there is nothing to copy column for column, so the
  // line's rows are cleared instead.
  if (!p->outRows || W != (uint32_t)(256 + 2 * EM) || p->outPitch < W * 4) {
    for (uint32_t i = 0; i < s; i++) std::memset(SurfaceRow(p, row0 + i), 0, (size_t)W * s * 4);
    return;
  }
  // Beyond scale 1, where a copy is enough, these are states the sampling loop does not handle,
  // such as direct colour, EXTBG or a BG1 mosaic larger than one pixel.
  bool copy = s == 1 || (p->bgmode & 7) != 7 || (p->inidisp & 0x80) || (p->setini & (0x40 | 0x08 | 0x01)) ||
              (p->cgwsel & 1) || ((p->mosaic & 1) && p->mosaic >= 16) || p->lineEnhancer || (p->hudByte & 0x80);
  for (int k = 0; k < 5 && !copy; k++)
    if (OverlayTakesRow(p, k, line - 1)) copy = true;
  if (copy) {
    const uint32_t *src = reinterpret_cast<const uint32_t *>(p->outRows + (size_t)(line - 1) * p->outPitch);
    uint32_t *dst = SurfaceRow(p, row0);
    for (uint32_t x = 0; x < W; x++)
      for (uint32_t j = 0; j < s; j++) dst[x * s + j] = src[x];
    // The first row is already widened, so the others are plain copies of it.
    for (uint32_t i = 1; i < s; i++) std::memcpy(SurfaceRow(p, row0 + i), dst, (size_t)W * s * 4);
    return;
  }

  // Coverage per column: bit 0/1 BG1 main/sub, 2/3 OBJ main/sub, 4 inside colour window.
  uint8_t cov[kPpuLineBufferSize];
  std::memset(cov, 0, sizeof(cov));
  // Span i runs from edges[i] up to but not including edges[i + 1], and a set mask bit means the
  // span is skipped. The clamps keep the index within cov.
  auto mark = [&](const PpuSpanList &sl, uint8_t bit, bool wantSkipped) {
    for (int i = 0; i < sl.count; i++) {
      if (((sl.mask >> i) & 1) != (wantSkipped ? 1 : 0)) continue;
      int a = std::max<int>(sl.edges[i], -kPpuLineBufferOrigin);
      int b = std::min<int>(sl.edges[i + 1], kPpuLineBufferSize - kPpuLineBufferOrigin);
      for (int x = a; x < b; x++) cov[x + kPpuLineBufferOrigin] |= bit;
    }
  };
  // Pass 0 is the main screen and pass 1 the sub screen, so shifting by k picks the matching
  // coverage bit.
  for (int k = 0; k < 2; k++) {
    uint8_t en = (uint8_t)((k ? p->ts : p->tm) & g_snes_ppu_dbg_layer_mask);
    uint8_t wen = k ? p->tsw : p->tmw;
    PpuSpanList sl;
    if (en & 1) {
      if (wen & 1) PpuWindows_CalcWithExtra(&sl, p, 0, line, p->extraLeft, p->extraRight);
      else PpuWindows_Clear(&sl, p, 0, line);
      mark(sl, (uint8_t)(1 << k), false);
    }
    if (en & 0x10) {
      if (wen & 0x10) PpuWindows_CalcWithExtra(&sl, p, 4, line, p->extraLeft, p->extraRight);
      else PpuWindows_Clear(&sl, p, 4, line);
      mark(sl, (uint8_t)(4 << k), false);
    }
  }
  {
    PpuSpanList cw;
    PpuWindows_CalcWithExtra(&cw, p, 5, line, p->extraLeft, p->extraRight);
    // For the colour window the skipped spans are the ones inside it, hence the inverted test.
    mark(cw, 0x10, true);
  }

  const double X = Sext13(p->m7x), Y = Sext13(p->m7y);
  const int hh = Clip10(Sext13(p->m7hofs) - (int)X), vv = Clip10(Sext13(p->m7vofs) - (int)Y);
  int yy = line;
  if (p->m7sel & 2) yy = 255 - yy;
  const double A = p->m7a, B = p->m7b, C = p->m7c, D = p->m7d;
  // Matrix entries count 256 as one texel per pixel. Dividing in floating point keeps the fraction
  // that the extra samples need.
  double uStart = X + (A * hh + B * (vv + yy)) / 256.0;
  double vStart = Y + (C * hh + D * (vv + yy)) / 256.0;
  double du = A / 256.0, dv = C / 256.0;
  // A horizontal flip starts at column 255's position and steps backwards.
  if (p->m7sel & 1) {
    uStart += 255.0 * A / 256.0;
    vStart += 255.0 * C / 256.0;
    du = -du;
    dv = -dv;
  }
  double dus = B / 256.0, dvs = D / 256.0;
  // With a vertical flip yy falls as the line rises, so the steps between sample rows change sign
  // too.
  if (p->m7sel & 2) {
    dus = -dus;
    dvs = -dvs;
  }
  const bool noWrap = p->m7sel & 0x80, fill0 = p->m7sel & 0x40;
  const int clipRegion = p->cgwsel >> 6, preventRegion = (p->cgwsel >> 4) & 3;
  const uint8_t *lut = p->brightnessLut;
  const uint16_t fixed = p->fixedColor;

  for (uint32_t i = 0; i < s; i++) {
    uint32_t *dst = SurfaceRow(p, row0 + i);
    std::memset(dst, 0, (size_t)W * s * 4);
    // No texel coordinate can equal INT64_MIN, so each row's first valid sample does a real
    // lookup.
    int64_t lastU = INT64_MIN, lastV = INT64_MIN;
    int lastColour = 0;
    for (int x = -p->extraLeft; x <= 255 + p->extraRight; x++) {
      uint8_t c = cov[x + kPpuLineBufferOrigin];
      uint16_t o = p->objLineBuffer[x + kPpuLineBufferOrigin];
      bool inside = c & 0x10;
      // Region 0 applies nowhere, 1 outside the window, 2 inside it and 3 everywhere.
      auto regionApplies = [&](int r) { return r == 3 || (r == 1 && !inside) || (r == 2 && inside); };
      for (uint32_t j = 0; j < s; j++) {
        double fx = x + (double)j / s;
        // The product is a double before the division by s, so i / s is not truncated.
        double u = uStart + du * fx + dus * i / s;
        double v = vStart + dv * fx + dvs * i / s;
        int64_t tu, tv;
        int colour = 0;
        if (TexelCoord(u, &tu) && TexelCoord(v, &tv)) {
          if (tu == lastU && tv == lastV) {
            colour = lastColour;
          } else {
            bool out = tu < 0 || tu > 1023 || tv < 0 || tv > 1023;
            int tile = -1;
            if (out && noWrap) {
              if (fill0) tile = 0;
            } else {
              // The low byte of a word is the map and the high byte the pixel: texel (9, 17) reads
              // map word 257, then pixel 9 of that tile. The masks also wrap negative coordinates.
              tile = p->vram[((tv >> 3) & 127) * 128 + ((tu >> 3) & 127)] & 0xFF;
            }
            if (tile >= 0) colour = p->vram[(tile * 64 + (int)(tv & 7) * 8 + (int)(tu & 7)) & 0x7FFF] >> 8;
            lastU = tu;
            lastV = tv;
            lastColour = colour;
          }
        }
        // The bits above the colour index carry priority, so a plain integer comparison against
        // the sprite pixel finds the front one.
        uint16_t b = colour ? (uint16_t)(0x5000 + colour) : (uint16_t)kPpuBackdrop;
        uint16_t mainBg = (c & 1) ? b : (uint16_t)kPpuBackdrop;
        uint16_t subBg = (c & 2) ? b : (uint16_t)kPpuBackdrop;
        uint16_t mainPx = ((c & 4) && o > mainBg) ? o : mainBg;
        uint16_t subPx = ((c & 8) && o > subBg) ? o : subBg;
        bool black = regionApplies(clipRegion);
        int code = (mainPx >> 8) & 15;
        // Bits 8 to 11 select the layer's enable bit; codes above 5 have none and never take part
        // in colour math.
        bool mathOff = regionApplies(preventRegion) || code > 5 || !((p->cgadsub & 0x3F) >> code & 1);
        uint16_t M = black ? 0 : p->cgram[mainPx & 0xFF];
        int r = M & 31, g = (M >> 5) & 31, bl = (M >> 10) & 31;
        if (!mathOff) {
          uint16_t a;
          bool halveOk;
          // A transparent sub-screen pixel falls back to the fixed colour, and the result is then
          // not halved.
          if ((p->cgwsel & 2) && (subPx & 0xFF)) {
            a = p->cgram[subPx & 0xFF];
            halveOk = true;
          } else if (p->cgwsel & 2) {
            a = fixed;
            halveOk = false;
          } else {
            a = fixed;
            halveOk = true;
          }
          int comp[3] = {r, g, bl};
          int add[3] = {a & 31, (a >> 5) & 31, (a >> 10) & 31};
          for (int k = 0; k < 3; k++) {
            int t = (p->cgadsub & 0x80) ? std::max(0, comp[k] - add[k]) : comp[k] + add[k];
            // A halved sum is at most 62 >> 1 = 31 and needs no clamp; unhalved, 20 + 15 is cut to
            // 31.
            if ((p->cgadsub & 0x40) && halveOk) t >>= 1;
            else t = std::min(t, 31);
            comp[k] = t;
          }
          r = comp[0], g = comp[1], bl = comp[2];
        }
        // Column 0 sits EM pixels into the row; margin columns outside the drawn range keep the
        // zero from the memset.
        dst[(uint32_t)(x + EM) * s + j] = ((uint32_t)lut[r] << 16) | ((uint32_t)lut[g] << 8) | lut[bl];
      }
    }
  }
}
