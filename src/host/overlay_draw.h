// Software drawing for overlays over presented pictures: filled rectangles
// and 8 x 8 bitmap text on 32-bit 0xAARRGGBB pixels with packed rows. Every
// write is clipped to the image; nothing allocates.
#pragma once
#include <cstdint>

extern "C" {

void snes_ovl_fill_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h, uint32_t colour);
// One glyph (codes 32-90; a-z draw as A-Z, anything else as '?'), each set
// bit a scale x scale block with the top-left at (x, y).
void snes_ovl_draw_char(uint32_t *pixels, int width, int height, int x, int y, int character, uint32_t colour,
                        int scale);
// Characters left to right, 8 x scale pixels apart; null text draws nothing.
void snes_ovl_draw_text(uint32_t *pixels, int width, int height, int x, int y, const char *text, uint32_t colour,
                        int scale);

}  // extern "C"

// The 8 x 8 font for codes 32 ' ' to 90 'Z': one byte per row from the top,
// bit 0 the leftmost pixel.
extern const uint8_t FONT8[59][8];
