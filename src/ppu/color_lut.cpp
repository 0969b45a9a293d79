/*
 * Builds a 32768-entry table that turns 5-bit-per-channel colours into sRGB bytes for a chosen
 * screen kind, then maps runs of pixels through it. Setup picks a parameter row, converts its
 * primaries to the sRGB ones by way of XYZ and fills the table. Mapping looks pixels up while the
 * active flag is set and copies them otherwise. Table and flag are shared globals without a lock,
 * so setup must not run alongside mapping.
 */
#include "ppu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t *s_table = nullptr;
int s_active = 0;

struct KindParams {
  double prim[3][2];
  double gamma, gain, lift;
};

// Indexed by kind. Row 0 holds the raw kind's place and never reaches Build, where its zero y
// values would be divisors.
const KindParams kParams[4] = {
    {{{0, 0}, {0, 0}, {0, 0}}, 1, 1, 0},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.4, 0.92, 0.004},
    {{{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}, 2.5, 0.9, 0.012},
    {{{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}, 2.35, 0.95, 0.002},
};
const double kSrgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const double kWhite[2] = {0.3127, 0.329};

typedef double Mat[3][3];

bool Invert(const Mat m, Mat out) {
  double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  if (det == 0) return false;
  double inv = 1.0 / det;
  out[0][0] = c00 * inv;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv;
  out[1][0] = c01 * inv;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv;
  out[2][0] = c02 * inv;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv;
  return true;
}

// Linear RGB -> XYZ for the given primaries and the common white point.
bool RgbToXyz(const double prim[3][2], Mat out) {
  Mat P;
  for (int c = 0; c < 3; c++) {
    double x = prim[c][0], y = prim[c][1];
    P[0][c] = x / y;
    P[1][c] = 1.0;
    P[2][c] = (1 - x - y) / y;
  }
  Mat Pi;
  if (!Invert(P, Pi)) return false;
  double W[3] = {kWhite[0] / kWhite[1], 1.0, (1 - kWhite[0] - kWhite[1]) / kWhite[1]};
  double S[3];
  // Scales for the three primaries: with red, green and blue all at 1 they add up to the white
  // point W, whose Y is 1.
  for (int r = 0; r < 3; r++) S[r] = Pi[r][0] * W[0] + Pi[r][1] * W[1] + Pi[r][2] * W[2];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = P[r][c] * S[c];
  return true;
}

bool Build(int kind) {
  // Allocated on the first build and refilled in place for later kinds.
  if (!s_table) {
    s_table = static_cast<uint32_t *>(std::malloc(32768 * sizeof(uint32_t)));
    if (!s_table) return false;
  }
  const KindParams &k = kParams[kind];
  Mat src, dst, dstInv, conv;
  if (!RgbToXyz(k.prim, src) || !RgbToXyz(kSrgb, dst) || !Invert(dst, dstInv)) return false;
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) conv[r][c] = dstInv[r][0] * src[0][c] + dstInv[r][1] * src[1][c] + dstInv[r][2] * src[2][c];
  for (int i = 0; i < 32768; i++) {
    double lin[3];
    int comp[3] = {i & 31, (i >> 5) & 31, i >> 10};
    for (int c = 0; c < 3; c++) lin[c] = std::fmin(1.0, std::pow(comp[c] / 31.0, k.gamma) * k.gain);
    uint32_t bytes[3];
    for (int r = 0; r < 3; r++) {
      double v = conv[r][0] * lin[0] + conv[r][1] * lin[1] + conv[r][2] * lin[2];
      // Colours outside the sRGB range are clamped, then lifted off black. For kind 1, black
      // becomes 0.004 and encodes to 13; white becomes 0.92 * 0.996 + 0.004 = 0.92032 and encodes
      // to 246.
      v = std::fmin(std::fmax(v, 0.0), 1.0) * (1 - k.lift) + k.lift;
      double e;
      if (v >= 1) e = 1;
      else if (v <= 0.0031308) e = 12.92 * v;
      else e = 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      bytes[r] = (uint32_t)(std::fmin(1.0, e) * 255 + 0.5);
    }
    s_table[i] = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  }
  return true;
}

const char *const kNames[4] = {"raw", "crt", "composite", "trinitron"};

}  // namespace

extern "C" {

int snes_color_lut_kind_from_name(const char *name, int *out_kind) {
  if (!name || !out_kind) return 0;
  for (int k = 0; k < 4; k++) {
    if (std::strcmp(name, kNames[k]) == 0) {
      *out_kind = k;
      return 1;
    }
  }
  return 0;
}

const char *snes_color_lut_kind_name(int kind) {
  switch (kind) {
    case 1: return "CRT";
    case 2: return "Composite";
    case 3: return "Trinitron";
    default: return "Raw";
  }
}

int snes_color_lut_setup_kind(int kind) {
  // Cleared first, so that raw, an unknown kind or a failed build leaves mapping as a plain copy.
  s_active = 0;
  if (kind == 0) return 0;
  if (kind < 1 || kind > 3) return -1;
  if (!Build(kind)) return -1;
  s_active = 1;
  return 1;
}

int snes_color_lut_setup(void) {
  const char *s = std::getenv("VORNAK_SCREEN");
  int kind;
  if (!s || !*s || !snes_color_lut_kind_from_name(s, &kind) || kind == 0) return 0;
  return snes_color_lut_setup_kind(kind) == 1 ? 1 : 0;
}

int snes_color_lut_active(void) { return s_active; }

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count) {
  if (!src || !dst) return;
  if (!s_active || !s_table) {
    if (src != dst) std::memmove(dst, src, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t p = src[i];
    // Takes the top five bits of each channel, red lowest, to match Build's index order: 0xFF8040
    // gives 31, 16 and 8, so 31 + 512 + 8192 = 8735.
    uint32_t idx = ((p >> 19) & 31) | (((p >> 11) & 31) << 5) | (((p >> 3) & 31) << 10);
    dst[i] = (p & 0xFF000000u) | s_table[idx];
  }
}

}  // extern "C"
