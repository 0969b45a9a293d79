// The reference per-pixel renderer: resolves each output pixel by walking
// the layers of the BG mode in priority order, the way the machine does.
#pragma once
#include <cstdint>

struct Ppu;

extern "C" {

// Writes output row line - 1 for columns -extraLeft .. 255 + extraRight.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line);
// Layer of the pixel at column x (0-3 BG, 4 sprite palette 4-7, 6 sprite
// palette 0-3, 5 backdrop) with its 5-bit red, green, blue in rgb[0..2].
int ppu_resolve_pixel(Ppu *ppu, int x, int line, int screen, uint8_t rgb[3]);
// 1 when column x lies inside the window selection of layer 0-5.
int ppu_window_contains(Ppu *ppu, int layer, int x);
// The offset-per-tile entry (a BG3 map word) for a tile column.
uint16_t ppu_read_offset(Ppu *ppu, int column, int row);

}
