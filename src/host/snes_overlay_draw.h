// A small software drawing kit for the host's overlays (panels of the modal
// screens, the on-screen display, scaling of the kept picture). Works on
// 32-bit 0xAARRGGBB pixels in caller-owned buffers, clips every write to
// the buffer and allocates nothing. Drawing functions take packed images
// (stride = width); the scaling functions take a destination stride in
// bytes.
#pragma once
#include <cstdint>

// 8 x 8 glyphs for the codes 32..126, one byte per row from the top, bit 0
// the leftmost pixel. The overlay font uses codes 32..90 (FONT8), the
// on-screen display all of them (FONT8X8).
constexpr int kFont8First = 32, kFont8Last = 90, kFont8x8Last = 126;
extern const uint8_t FONT8X8[kFont8x8Last - kFont8First + 1][8];
extern const uint8_t (*const FONT8)[8];

// The glyph drawn for a character: lower case as upper case; codes outside
// 32..90 as '?'.
const uint8_t *snes_ovl_glyph(int character);

void snes_ovl_fill_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h,
                        uint32_t colour);
void snes_ovl_stroke_rect(uint32_t *pixels, int width, int height, int x, int y, int w, int h,
                          uint32_t colour);
void snes_ovl_fill_disc(uint32_t *pixels, int width, int height, int cx, int cy, int r,
                        uint32_t colour);
void snes_ovl_draw_char(uint32_t *pixels, int width, int height, int x, int y, int character,
                        uint32_t colour, int scale);
void snes_ovl_draw_text(uint32_t *pixels, int width, int height, int x, int y, const char *text,
                        uint32_t colour, int scale);
// A round 19 x 19 pad-button badge with the character in it.
void snes_ovl_draw_button(uint32_t *pixels, int width, int height, int x, int y, int character,
                          uint32_t colour);
// Nearest-pixel scaling of a whole picture.
void snes_ovl_upscale_frame(uint32_t *dst, int dst_stride, int dst_w, int dst_h, const uint32_t *src,
                            int src_stride, int src_w, int src_h);
// The whole panel scaled into the rectangle, with its alpha.
void snes_ovl_blit_panel_rect(uint32_t *dst, int dst_stride, int dst_w, int dst_h,
                              const uint32_t *panel, int panel_w, int panel_h, int x, int y, int w,
                              int h);
// The panel as large as fits, centred, keeping its proportions.
void snes_ovl_blit_panel(uint32_t *dst, int dst_stride, int dst_w, int dst_h, const uint32_t *panel,
                         int panel_w, int panel_h);
