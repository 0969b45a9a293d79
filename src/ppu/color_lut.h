// Output colour correction: a table over all 32768 SNES colours giving the
// sRGB colour a chosen display type would show. Hosts map finished pixels
// through it; the raw kind leaves pixels unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

enum SnesColorLutKind { kSnesColorLutRaw = 0, kSnesColorLutCrt = 1, kSnesColorLutComposite = 2, kSnesColorLutTrinitron = 3 };

// 1 with the kind for "raw", "crt", "composite", "trinitron"; else 0.
int snes_color_lut_kind_from_name(const char *name, int *out_kind);
// "Raw", "CRT", "Composite", "Trinitron"; "Raw" for unknown kinds.
const char *snes_color_lut_kind_name(int kind);
// 1 built, 0 raw, -1 failure (unknown kind or no memory).
int snes_color_lut_setup_kind(int kind);
// Builds the table named by VORNAK_SCREEN; 1 when one was built.
int snes_color_lut_setup(void);
int snes_color_lut_active(void);
// Maps 0x??RRGGBB pixels through the active table (top byte kept); without
// one, copies. src and dst may be the same buffer.
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count);

}
