// The pieces of the machine's pixel resolve that the reference per-pixel
// renderer and the resolved-line renderer share: the layer priority tables
// of each BG mode, the position of a tiled layer's pixel (margins, mosaic,
// hi-res half-columns, interlace, offset-per-tile), the tile row found
// there, and the mode-7 pixel. Both renderers build on these, so the line
// renderer gives the reference renderer's pixels by construction.
#pragma once
#include <cstdint>

struct Ppu;

// Layers of one BG mode in priority order (front first): layer 0-3 BG1-BG4,
// 4 sprites, with the priority each entry takes.
struct PpuModeTable {
  uint8_t count;
  uint8_t layer[12];
  uint8_t prio[12];
};

// Mode index: the BG mode, 8 for mode 1 with BG3 in front (BGMODE bit 3),
// 9 for mode 7 with EXTBG (SETINI bit 6).
int PpuModeIndex(const Ppu *ppu);
const PpuModeTable &PpuModeLayers(int modeIndex);
// Bits per pixel of a layer in a mode index (5: no such layer, 7: EXTBG).
int PpuLayerDepth(int modeIndex, int layer);
inline bool PpuModeIsHires(int mode) { return mode == 5 || mode == 6; }

// BGR555 colour of an 8-bit pixel value (palette bits above) in direct
// colour.
uint16_t PpuDirectColour(int value);

// The offset-per-tile entries last read for a line, one per row of the
// table (0 horizontal, 1 vertical) with its tile column, so the columns of
// one tile read each entry once (and mode 4, which reads only row 0, never
// the other).
struct PpuOffsetCache {
  int column[2] = {-1, -1};
  uint16_t entry[2] = {0, 0};
};

// The offset-per-tile entry (a BG3 map word) for a tile column and row
// (0 horizontal, 1 vertical), through the line's cache when there is one.
extern "C" uint16_t ppu_read_offset(Ppu *ppu, int column, int row);
inline uint16_t PpuOffsetEntry(Ppu *p, PpuOffsetCache *cache, int column, int row) {
  if (!cache) return ppu_read_offset(p, column, row);
  if (cache->column[row] != column) {
    cache->column[row] = column;
    cache->entry[row] = ppu_read_offset(p, column, row);
  }
  return cache->entry[row];
}

inline bool PpuHasOffsetTable(int mode, int layer) { return (mode == 2 || mode == 4 || mode == 6) && layer < 2; }

// Offset-per-tile (BG1 and BG2 of modes 2, 4 and 6): the map position
// (sx, sy) of a pixel, at line Y of the layer, after the entries of the
// tile column before it. Mode 6 counts tile columns of 16 half-columns; in
// mode 4 one entry serves both directions (bit 15 makes it vertical).
inline void PpuApplyOffsetTable(Ppu *p, int layer, int mode, int Y, PpuOffsetCache *offsets, int *psx, int *psy) {
  int sx = *psx;
  const int hofs = p->bgHofs[layer];
  const int t = mode == 6 ? ((sx & ~15) - ((2 * hofs) & ~15)) >> 4 : ((sx & ~7) - (hofs & ~7)) >> 3;
  if (t < 1) return;
  const uint16_t valid = layer == 0 ? 0x2000 : 0x4000;
  auto applyH = [&](uint16_t e) {
    if (mode == 6)
      sx = (((e & 0x3F8) + t * 8) * 2) | (sx & 15);
    else
      sx = ((e & 0x3F8) + t * 8) | (sx & 7);
  };
  if (mode == 4) {
    const uint16_t e = PpuOffsetEntry(p, offsets, t - 1, 0);
    if (e & valid) {
      if (e & 0x8000) *psy = (e & 0x3FF) + Y;
      else applyH(e);
    }
  } else {
    const uint16_t h = PpuOffsetEntry(p, offsets, t - 1, 0);
    const uint16_t v = PpuOffsetEntry(p, offsets, t - 1, 1);
    if (h & valid) applyH(h);
    if (v & valid) *psy = (v & 0x3FF) + Y;
  }
  *psx = sx;
}

// Map position (sx, sy) of a tiled layer's pixel at screen column x of a
// line; false where an anchor band leaves the column transparent.
bool PpuTilePosition(Ppu *ppu, int layer, int x, int line, int screen, int mode, PpuOffsetCache *offsets, int *sx,
                     int *sy);
// The same before the offset table, with the layer's line Y (the line, or
// its mosaic block's first line) that the table's vertical entries add to.
bool PpuTileRawPosition(const Ppu *ppu, int layer, int x, int line, int screen, int mode, int *sx, int *sy, int *Y);

// The tile row a tiled layer shows at map position (sx, sy): everything of
// the pixel except its column within the tile (sx & 7). A function of
// (sx >> 3, sy) alone.
struct PpuTileRow {
  uint16_t planes[4];
  uint16_t colourBase;  // palette offset of an opaque pixel
  uint8_t depth;
  uint8_t hflip;
  uint8_t prio;  // the map entry's priority bit
};

// What a tiled layer's tile rows share along one map line sy: the map row,
// the character base and the row within a tile.
struct PpuTileLine {
  const uint16_t *vram;
  uint32_t mapRow;    // map word of column 0 of the row (left screen)
  uint32_t charBase;  // words
  int sy;
  uint8_t tx, ty;     // tile size shifts (3: 8 pixels, 4: 16)
  uint8_t wide;       // BGnSC bit 0: a right screen 1024 words on
  uint8_t depth;
  uint8_t mode0Palette;  // mode 0: the layer's palette block (layer * 8)
};
PpuTileLine PpuTileLineAt(const Ppu *ppu, int layer, int depth, int mode, int sy);

// The tile row at map column sx of the line, for a layer of kDepth bits
// per pixel (t.depth).
template <int kDepth>
inline PpuTileRow PpuTileLineRowOf(const PpuTileLine &t, int sx) {
  uint32_t addr = t.mapRow | (uint32_t)((sx >> t.tx) & 31);
  if (((sx >> (t.tx + 5)) & 1) && t.wide) addr += 0x400;
  const uint16_t e = t.vram[addr & 0x7FFF];
  PpuTileRow r{};
  r.prio = (uint8_t)((e >> 13) & 1);
  const bool hf = e & 0x4000, vf = e & 0x8000;
  r.hflip = hf;
  r.depth = kDepth;
  uint32_t tile = e & 0x3FF;
  if (t.tx == 4 && hf != (bool)((sx >> 3) & 1)) tile += 1;
  if (t.ty == 4 && vf != (bool)((t.sy >> 3) & 1)) tile += 16;
  const int row = vf ? 7 - (t.sy & 7) : t.sy & 7;
  const uint32_t ta = t.charBase + (tile & 0x3FF) * (uint32_t)kDepth * 4 + (uint32_t)row;
  for (int k = 0; k < kDepth / 2; k++) r.planes[k] = t.vram[(ta + (uint32_t)k * 8) & 0x7FFF];
  const int pal = (e >> 10) & 7;
  if (kDepth == 2) r.colourBase = (uint16_t)((t.mode0Palette + pal) * 4);
  else if (kDepth == 4) r.colourBase = (uint16_t)(pal * 16);
  else r.colourBase = (uint16_t)(pal * 256);
  return r;
}

inline PpuTileRow PpuTileLineRow(const PpuTileLine &t, int sx) {
  switch (t.depth) {
    case 2: return PpuTileLineRowOf<2>(t, sx);
    case 4: return PpuTileLineRowOf<4>(t, sx);
    default: return PpuTileLineRowOf<8>(t, sx);
  }
}

inline PpuTileRow PpuFetchTileRow(const Ppu *ppu, int layer, int depth, int mode, int sx, int sy) {
  return PpuTileLineRow(PpuTileLineAt(ppu, layer, depth, mode, sy), sx);
}

// Colour index (palette bits included) of column `col` (sx & 7) of the row;
// 0 for a transparent pixel.
inline int PpuTileRowColour(const PpuTileRow &r, int col) {
  const int bit = r.hflip ? col : 7 - col;
  int px = 0;
  for (int k = 0; k < r.depth / 2; k++) {
    const uint16_t w = r.planes[k];
    px |= ((w >> bit) & 1) << (2 * k);
    px |= ((w >> (8 + bit)) & 1) << (2 * k + 1);
  }
  return px ? px + r.colourBase : 0;
}

// Mode 7: the line's start values (m7StartX, m7StartY), and the pixel
// (colour index, 0 transparent) of BG1 or the EXTBG BG2 at column x.
void PpuMode7LineSetup(Ppu *ppu, int line);
int PpuMode7Pixel(const Ppu *ppu, int layer, int x);
