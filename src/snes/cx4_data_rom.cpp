// The CX4's data ROM: 1024 24-bit constants (reciprocals, square roots and
// trigonometric tables) computed from closed forms with the platform's libm,
// optionally cross-checked against a 3072-byte image; where they differ the
// image wins and the difference is reported.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snes/cx4.h"

namespace {

// Fills the table by formula and then looks for an image to check it against. cx4_load_firmware
// runs the synthesis first, since cx4_verify_against_file compares with whatever the record holds,
// and then tries candidate paths until one is accepted. A differing image overwrites the table and
// still counts as accepted, so the search ends there.
constexpr double kPi = 3.141592653589793;
constexpr size_t kImageBytes = 3072;
// Longest ROM path whose directory is searched too.
constexpr size_t kMaxRomPathForSearch = 1007;

// Largest r with r * r <= v.
uint64_t isqrt(uint64_t v) {
  // The floating-point root may round to a neighbouring integer; the two loops settle it exactly.
  uint64_t r = (uint64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// 256 steps make half a turn, so the 128 entries of a table cover 0 up to just below 90 degrees.
double angle(int i) { return (i * kPi) * (1.0 / 256); }

uint32_t floor_u24(double x) { return (uint32_t)(int64_t)std::floor(x) & 0xFFFFFF; }

}  // namespace

extern "C" {

void cx4_synthesize_data_rom(Cx4 *c) {
  if (!c) return;
  uint32_t *t = c->data_rom;
  // Stands in for the reciprocal of zero, which the division below can't produce. Entry 3 is
  // 0x800000 / 3 = 0x2AAAAA.
  t[0] = 0xFFFFFF;
  for (uint32_t i = 1; i < 256; i++) t[i] = 0x800000u / i;
  t[256] = 0;
  // The root of k * 2^40 is sqrt(k) * 2^20, so k = 4 gives 0x200000.
  for (uint64_t k = 1; k < 256; k++) t[256 + k] = (uint32_t)isqrt(k << 40);
  for (int i = 0; i < 128; i++) {
    t[512 + i] = floor_u24(std::sin(angle(i)) * 16777216);
    // The factor is 2^24 / pi, which makes half a turn 2^24.
    t[640 + i] = floor_u24(std::asin(i * 0.0078125) * 5340353.715440872);
    // Entry 64 is tan(45 degrees) = 1.0; libm can return slightly less, and floor would then give
    // 0xFFFF.
    t[768 + i] = i == 64 ? 0x10000 : floor_u24(std::tan(angle(i)) * 65536);
    const double cs = std::floor(std::cos(angle(i)) * 16777216);
    // cos(0) scales to 2^24, which the 24-bit mask would turn into 0.
    t[896 + i] = cs > 16777215 ? 0xFFFFFF : floor_u24(cs);
  }
  for (uint32_t &e : c->data_rom) e &= 0xFFFFFF;
  c->data_rom_ready = 1;
}

int cx4_firmware_loaded(const Cx4 *c) { return c ? (int)c->data_rom_ready : 0; }

int cx4_verify_against_file(Cx4 *c, const char *path) {
  if (!c || !path) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t img[kImageBytes];
  const size_t got = fread(img, 1, sizeof img, f);
  fclose(f);
  if (got < sizeof img) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 — ignoring\n", path, (unsigned)got);
    return 0;
  }
  uint32_t file[1024];
  uint32_t differ = 0, first = 0;
  for (uint32_t k = 0; k < 1024; k++) {
    // Entries are little-endian, three bytes each: 01 02 03 reads as 0x030201.
    file[k] = img[3 * k] | (img[3 * k + 1] << 8) | ((uint32_t)img[3 * k + 2] << 16);
    if (file[k] != c->data_rom[k] && differ++ == 0) first = k;
  }
  if (!differ) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n[cx4] This means the closed-form model "
          "is wrong on this platform's\n[cx4] libm — please report it; see tests/test_cx4_datarom.\n\n",
          differ, path, first, c->data_rom[first], file[first]);
  memcpy(c->data_rom, file, sizeof file);
  return 1;
}

int cx4_load_firmware(Cx4 *c, const char *rom_path) {
  if (!c) return 0;
  cx4_synthesize_data_rom(c);
  std::string candidates[5];
  int n = 0;
  const char *env = getenv("VORNAK_CX4_ROM");
  if (env && env[0]) candidates[n++] = env;
  for (const char *name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"}) candidates[n++] = name;
  if (rom_path && strlen(rom_path) <= kMaxRomPathForSearch) {
    const std::string p(rom_path);
    const size_t cut = p.find_last_of("/\\");
    // Keeps the separator; a path without one leaves a bare file name.
    candidates[n++] = (cut == std::string::npos ? std::string() : p.substr(0, cut + 1)) + "cx4.rom";
  }
  for (int k = 0; k < n; k++)
    if (cx4_verify_against_file(c, candidates[k].c_str())) return 1;
  fprintf(stderr,
          "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
          "required)\n");
  return 1;
}

}  // extern "C"
