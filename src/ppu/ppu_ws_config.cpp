// Widescreen and overlay settings: the flat setter interface titles and
// plug-ins use to configure the columns beside the 256-pixel picture.
// Out-of-range layers and slots are ignored.
#include <cstdlib>
#include <cstring>

#include "ppu/ppu.h"

namespace {

// Stores per-layer, sprite and overlay settings in the Ppu, where the line code reads them later.
// Most setters overwrite one group of fields, and several groups are shared, so the last call
// wins. Band setters with slots keep them at slot * 4 + layer and zero the entry when its range is
// empty. An overlay needs both a capture rectangle and a bound surface before its lines are
// written, and a sprite range for slot 4 has to follow its capture call.
inline bool LayerOk(Ppu *p, int layer) { return p && layer >= 0 && layer <= 3; }

// Keeps start + count within the 128 sprites: start 120 with count 20 stores 8. An invalid start
// or count stores an empty range.
void SetRange(uint8_t *start, uint8_t *count, int s, int c) {
  if (s < 0 || s >= 128 || c <= 0) {
    *start = 0;
    *count = 0;
    return;
  }
  *start = (uint8_t)s;
  *count = (uint8_t)(c < 128 - s ? c : 128 - s);
}

void SetHints(uint8_t *valid, uint8_t *bits, const uint8_t *src) {
  // The valid flag tells a missing hint table from one whose bits are all zero. The 16 bytes are
  // copied, so the caller may reuse its buffer.
  if (src) {
    *valid = 1;
    std::memcpy(bits, src, 16);
  } else {
    *valid = 0;
    std::memset(bits, 0, 16);
  }
}

}  // namespace

extern "C" {

int PpuWsExtraOverride(void) {
  // -2 means the environment has not been read yet; the result is then kept for the whole run. -1
  // means no override, while 0 is an override to no extra columns.
  static int s_value = -2;
  if (s_value == -2) {
    const char *s = std::getenv("VORNAK_WS_EXTRA");
    if (s && *s) {
      long v = std::strtol(s, nullptr, 10);
      if (v > kPpuMaxExtra) v = kPpuMaxExtra;
      if (v < 0) v = -1;
      s_value = (int)v;
    } else {
      s_value = -1;
    }
  }
  return s_value;
}

void PpuSetWidescreenHudSplit(Ppu *p, int lines, int x0, int x1) {
  if (!p) return;
  // An x0 of 0 or an empty anchor range turns the split off. The line count has seven bits because
  // the top bit of hudByte holds the always-visible flag, which must survive this call.
  uint8_t n = (x0 != 0 && x0 < x1) ? (uint8_t)(lines & 0x7F) : 0;
  p->hudByte = (uint8_t)((p->hudByte & 0x80) | n);
  p->hudOamLine = n;
  p->hudAnchorLeft = (uint8_t)x0;
  p->hudAnchorRight = (uint8_t)x1;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu *p, int flag) {
  if (!p) return;
  p->hudByte = (uint8_t)((p->hudByte & 0x7F) | ((flag & 1) << 7));
}

void PpuSetWsHudOamBand(Ppu *p, int line, int x0, int x1) {
  if (!p) return;
  // Replaces the sprite line and anchors that PpuSetWidescreenHudSplit also sets, but leaves
  // hudByte alone. Call it after the split to give sprites a different line.
  p->hudOamLine = (x0 != 0 && x0 < x1) ? (uint8_t)line : 0;
  p->hudAnchorLeft = (uint8_t)x0;
  p->hudAnchorRight = (uint8_t)x1;
}

void PpuSetWsHudOamShift(Ppu *p, int count) {
  if (!p) return;
  // Shares the first range with PpuSetWsHudOamShiftRange, so either call replaces the other's
  // setting.
  p->oamRange1Start = 0;
  p->oamRange1Count = (uint8_t)(count <= 0 ? 0 : (count > 128 ? 128 : count));
}

void PpuSetWsHudOamShiftRange(Ppu *p, int start, int count) {
  if (p) SetRange(&p->oamRange1Start, &p->oamRange1Count, start, count);
}

void PpuSetWsHudOamShiftRange2(Ppu *p, int start, int count) {
  if (p) SetRange(&p->oamRange2Start, &p->oamRange2Count, start, count);
}

void PpuWsSetOamLeftHints(Ppu *p, const uint8_t *bits) {
  if (p) SetHints(&p->leftHintsValid, p->leftHints, bits);
}

void PpuWsSetOamRightHints(Ppu *p, const uint8_t *bits) {
  if (p) SetHints(&p->rightHintsValid, p->rightHints, bits);
}

void PpuSetWidescreenLayerMask(Ppu *p, int mask) {
  if (p) p->wsLayerMask = (uint8_t)(mask & 15);
}
void PpuSetWidescreenBg3Widen(Ppu *p, int line) {
  if (p) p->bg3WidenLine = (uint8_t)line;
}
void PpuSetWidescreenLayerClamp(Ppu *p, int mask) {
  if (p) p->clampMask = (uint8_t)mask;
}
void PpuSetWidescreenLayerMirror(Ppu *p, int mask) {
  if (p) p->mirrorMask = (uint8_t)mask;
}
void PpuSetWidescreenLayerRepeat(Ppu *p, int mask) {
  if (p) p->repeatMask = (uint8_t)mask;
}

// The end line is exclusive and start >= end disables the band. Both values are stored as bytes,
// so keep them within 0..255.
void PpuSetWidescreenLayerClampBand(Ppu *p, int layer, int start, int end) {
  if (!LayerOk(p, layer)) return;
  p->clampBand[layer][0] = (uint8_t)start;
  p->clampBand[layer][1] = (uint8_t)end;
}
void PpuSetWidescreenLayerRepeatBand(Ppu *p, int layer, int start, int end) {
  if (!LayerOk(p, layer)) return;
  p->repeatBand[layer][0] = (uint8_t)start;
  p->repeatBand[layer][1] = (uint8_t)end;
}
void PpuSetWidescreenLayerStretchBand(Ppu *p, int layer, int start, int end) {
  if (!LayerOk(p, layer)) return;
  p->stretchBand[layer][0] = (uint8_t)start;
  p->stretchBand[layer][1] = (uint8_t)end;
}

void PpuSetWidescreenLayerAnchorBandSlot(Ppu *p, int slot, int layer, int start, int end, int x0, int x1) {
  if (!LayerOk(p, layer) || slot < 0 || slot > 1) return;
  uint8_t *a = p->anchorBand[slot * 4 + layer];
  // An x0 of 0 counts as unset, just like an empty line or column range.
  if (start >= end || x0 == 0 || x0 >= x1) {
    std::memset(a, 0, 4);
    return;
  }
  a[0] = (uint8_t)start;
  a[1] = (uint8_t)end;
  a[2] = (uint8_t)x0;
  a[3] = (uint8_t)x1;
}
void PpuSetWidescreenLayerAnchorBand(Ppu *p, int layer, int start, int end, int x0, int x1) {
  PpuSetWidescreenLayerAnchorBandSlot(p, 0, layer, start, end, x0, x1);
}

void PpuSetWidescreenLayerMarginGap(Ppu *p, int layer, int left, int right) {
  if (!LayerOk(p, layer)) return;
  p->marginGap[layer][0] = (uint8_t)left;
  p->marginGap[layer][1] = (uint8_t)right;
}

void PpuSetWidescreenLayerViewportInset(Ppu *p, int layer, int left, int right) {
  if (!LayerOk(p, layer)) return;
  p->viewportInset[layer][0] = (uint8_t)left;
  p->viewportInset[layer][1] = (uint8_t)right;
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *p, int slot, int layer, int start, int end, uint16_t x0,
                                              uint16_t x1) {
  if (!LayerOk(p, layer) || slot < 0 || slot > 1) return;
  PpuWorldMirrorBand &b = p->worldMirror[slot * 4 + layer];
  if (start >= end || x0 >= x1) {
    b = PpuWorldMirrorBand{};
    return;
  }
  // x0 and x1 are positions before scrolling; PpuMergeWorldMirroredBackground subtracts the scroll
  // to get screen columns.
  b.lineStart = (uint8_t)start;
  b.lineEnd = (uint8_t)end;
  b.x0 = x0;
  b.x1 = x1;
}
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *p, int layer, int start, int end, uint16_t x0, uint16_t x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(p, 0, layer, start, end, x0, x1);
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu *p, int slot, int layer, int start, int end,
                                          const int16_t (*segments)[4], int count) {
  if (!LayerOk(p, layer) || slot < 0 || slot > 5) return;
  PpuElasticBand &b = p->elastic[slot * 4 + layer];
  bool ok = count >= 1 && count <= 8 && segments && start < end;
  for (int i = 0; ok && i < count; i++) {
    const int16_t *s = segments[i];
    // Sources must lie within 0..256 and may overlap. Destinations must run left to right without
    // overlap, though gaps are allowed.
    if (!(0 <= s[0] && s[0] < s[1] && s[1] <= 256 && s[2] < s[3])) ok = false;
    if (i > 0 && s[2] < segments[i - 1][3]) ok = false;
  }
  // Clearing comes before the verdict, so a rejected call also removes the slot's previous band.
  b = PpuElasticBand{};
  if (!ok) return;
  b.lineStart = (uint8_t)start;
  b.lineEnd = (uint8_t)end;
  b.count = (uint8_t)count;
  std::memcpy(b.seg, segments, sizeof(int16_t) * 4 * (size_t)count);
}
void PpuSetWidescreenLayerElasticBand(Ppu *p, int layer, int start, int end, const int16_t (*segments)[4],
                                      int count) {
  PpuSetWidescreenLayerElasticBandSlot(p, 0, layer, start, end, segments, count);
}

int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *p, int slot, int layer, int start, int end, int16_t a, int16_t b,
                                              int16_t c, int16_t d) {
  if (!LayerOk(p, layer) || slot < 0 || slot > 5) return 0;
  // The margins are baked into the segments here, so call this again whenever extraLeft or
  // extraRight changes.
  const int L = p->extraLeft, R = p->extraRight;
  int16_t seg[8][4];
  int n = 0;
  auto add = [&](int s0, int s1, int d0, int d1) {
    seg[n][0] = (int16_t)s0;
    seg[n][1] = (int16_t)s1;
    seg[n][2] = (int16_t)d0;
    seg[n][3] = (int16_t)d1;
    n++;
  };
  // Two empty stretch ranges give a plain 1:1 copy. One empty range alone, or ranges that overlap,
  // clear the slot instead.
  if (a >= b && c >= d) {
    add(0, 256, 0, 256);
  } else if ((a >= b && c < d) || d <= c || c < b || d > 256) {
    p->elastic[slot * 4 + layer] = PpuElasticBand{};
    return 0;
  } else {
    // Only a..b and c..d stretch; the outer parts slide outwards at their own width. With 40
    // columns a side, a = 64 and b = 96, source 0..64 goes to -40..24 and 64..96 fills 24..96.
    if (a != 0) add(0, a, -L, a - L);
    add(a, b, a - L, b);
    if (b < c) add(b, c, b, c);
    add(c, d, c, d + R);
    if (d != 256) add(d, 256, d + R, 256 + R);
  }
  PpuSetWidescreenLayerElasticBandSlot(p, slot, layer, start, end, seg, n);
  // The setter zeroes count on rejection, so comparing it with n reports whether the band was
  // stored.
  return p->elastic[slot * 4 + layer].count == n ? 1 : 0;
}

void PpuSetWidescreenWindowExpansion(Ppu *p, int mask, int flags) {
  if (!p) return;
  p->windowExpansionMask = (uint8_t)(mask & 0x3F);
  p->windowExpansionFlags = (uint8_t)(flags & 3);
}

bool PpuSetOverlayCapture(Ppu *p, int slot, int x, int y, int width, int height, int cutout) {
  if (!p || slot < 0 || slot > 4 || width <= 0 || height <= 0) return false;
  // Each side is clipped on its own, so x = -300 with width 100 keeps -272..-200. A rectangle
  // wholly outside returns false and leaves the slot unchanged.
  int left = x < -272 ? -272 : x;
  int right = x + width > 528 ? 528 : x + width;
  int top = y < 0 ? 0 : y;
  int bottom = y + height > 240 ? 240 : y + height;
  if (left >= right || top >= bottom) return false;
  PpuOverlaySlot &o = p->overlaySlot[slot];
  o.left = (int16_t)left;
  o.right = (int16_t)right;
  o.top = (int16_t)top;
  o.bottom = (int16_t)bottom;
  o.cutout = (uint8_t)(cutout & 1);
  o.oamStart = 0;
  // Resets slot 4 to all 128 sprites, discarding any earlier PpuSetOverlayOamRange.
  o.oamCount = slot == 4 ? 128 : 0;
  return true;
}

int PpuSetOverlayOamRange(Ppu *p, int start, int count) {
  if (!p) return 0;
  PpuOverlaySlot &o = p->overlaySlot[4];
  // Unlike SetRange, an overlong count is refused rather than shortened, and slot 4 must already
  // hold a rectangle.
  if (start < 0 || start >= 128 || count <= 0 || count > 128 - start || o.left >= o.right || o.top >= o.bottom)
    return 0;
  o.oamStart = (uint8_t)start;
  o.oamCount = (uint8_t)count;
  return 1;
}

void PpuClearOverlayCaptures(Ppu *p) {
  // Surfaces stay bound; the empty rectangles alone stop the line writer.
  if (p) std::memset(p->overlaySlot, 0, sizeof(p->overlaySlot));
}

int PpuBindOverlaySurface(Ppu *p, int slot, uint32_t *surface, uint32_t pitch) {
  if (!p || slot < 0 || slot > 4) return 0;
  if (surface) {
    // The row must hold at least 256 four-byte pixels; the largest aligned pitch accepted is 3200,
    // or 800 pixels, matching columns -272..527. A refused pitch keeps the old binding.
    if (pitch < 1024 || pitch > 3203 || (pitch & 3)) return 0;
    // Only the pointer is kept, so the caller must keep the surface alive until it is unbound.
    p->overlaySurface[slot] = surface;
    p->overlayPitch[slot] = pitch;
    return 1;
  }
  p->overlaySurface[slot] = nullptr;
  p->overlayPitch[slot] = 0;
  p->overlaySlot[slot] = PpuOverlaySlot{};
  return 1;
}

void PpuClearOverlayBindings(Ppu *p) {
  if (!p) return;
  for (int i = 0; i < 5; i++) {
    p->overlaySurface[i] = nullptr;
    p->overlayPitch[i] = 0;
  }
  // Rectangles go too, so rebinding a surface is not enough to resume output; the capture must be
  // set again.
  std::memset(p->overlaySlot, 0, sizeof(p->overlaySlot));
}

}  // extern "C"
