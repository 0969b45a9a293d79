// The runtime menu's 5 x 7 bitmap font for the software renderer: one
// 35-bit code per character 32..95 (space to underscore). Row r (0 = top)
// sits in bits 5r..5r+4, the row's bit 4 being its leftmost pixel.
#pragma once
#include <cstdint>

constexpr int kRuntimeUiGlyphWidth = 5;
constexpr int kRuntimeUiGlyphHeight = 7;
constexpr int kRuntimeUiGlyphAdvance = 6;

// The code drawn for a byte: lower-case letters use their upper-case glyph,
// any other byte outside 32..95 the "?" glyph.
uint64_t runtime_ui_glyph(unsigned char c);

// Whether the glyph code has the pixel at column x (0 = left), row y set.
constexpr bool runtime_ui_glyph_pixel(uint64_t code, int x, int y) {
  return (code >> (5 * y + (4 - x))) & 1;
}
