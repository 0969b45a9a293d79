// World-tile shadow: a world-sized copy of the BG1/BG2 tilemaps, filled from
// the game's VRAM writes and from the visible viewport each frame, so that the
// widescreen margins can show map columns VRAM no longer (or not yet) holds.
// Layer 0 = BG1, layer 1 = BG2; other layer numbers are ignored.
#pragma once
#include <cstdint>

struct Ppu;

enum {
  kWsShadowColumns = 4096,
  kWsShadowRows = 512,
  kWsShadowGrid = 32,  // viewport grid and deck: 32 x 32 cells
};

// Margin statistics, indices into the twelve counters.
enum {
  kWsStatLeftHits,
  kWsStatLeftMisses,
  kWsStatRightHits,
  kWsStatRightMisses,
  kWsStatPrefilled,
  kWsStatPrefillReplaced,
  kWsStatLeftPeriodHits,
  kWsStatRightPeriodHits,
  kWsStatLeftBlank,
  kWsStatRightBlank,
  kWsStatLeftPassThrough,
  kWsStatRightPassThrough,
  kWsStatCount
};

extern "C" {

void WsShadowSetWorld(int layer, int32_t x, int32_t y);
void WsShadowSetScroll(int layer, int32_t x, int32_t y);
void WsShadowSetPeriodicFold(int layer);
void WsShadowSetBlankTile(int layer, uint32_t tile);
void WsShadowSetRetainHistory(int layer, int flag);
void WsShadowSetCaptureCols(int layer, int n);
void WsShadowSetWestKeep(int layer, int n);
void WsShadowSetEastKeep(int layer, int n);
void WsShadowSetRejectEastEcho(int layer, int flag);
void WsShadowSetRespectGameWrites(int layer, int frames);
// Empties both layers' maps, decks and margin counters, as at start.
void WsShadowReset(void);
void WsShadowFrame(Ppu *ppu);
uint16_t WsShadowTile(int layer, int x, int line, int hscroll, uint32_t word, uint16_t entry);
int WsShadowLayerActive(int layer);
int32_t WsShadowWorldX(int layer);
int32_t WsShadowWorldY(int layer);
int32_t WsShadowScrollX(int layer);
int32_t WsShadowScrollY(int layer);
int32_t WsShadowPresentWorldY(int layer);
void WsShadowOnVramWrite(uint16_t word_address, uint16_t word);
// Whether WsShadowOnVramWrite would look at a write at all.
bool WsShadowWatchesVram(void);
int WsShadowLookupWorldTile(int layer, int column, int row, uint16_t *out);
int WsShadowDebugCell(int layer, int column, int row, uint16_t *out);
void WsShadowPrefillTile(int layer, int column, int row, uint16_t entry);
void WsShadowForceTile(int layer, int column, int row, uint16_t entry);
void WsShadowForceWestViewportTile(int layer, int column, int row, uint16_t entry);
void WsShadowPrefillWestViewportTile(int layer, int column, int row, uint16_t entry);
void WsShadowInvalidateTile(int layer, int column, int row);
void WsShadowGetMarginStats(int layer, uint64_t *out);
// Kept for titles that call them; they have no effect.
void WsShadowExtendEdges(int layer);
void WsShadowExtendSolidEdges(int layer);
void WsShadowContinueSeam(int layer);

// Deck match score of a live viewport grid against the deck shifted by dy
// rows. Grids are 32 x 32, index row * 32 + column; masks hold occupancy.
// Returns the score, or -1 with fewer than 4 overlapping world columns or
// at most 15 counted cells.
int ScoreLiveViewportDy(const uint16_t *deck_entries, const uint8_t *deck_mask, int deck_cols, int deck_rows,
                        int32_t deck_world_col, const uint16_t *live_entries, const uint8_t *live_mask, int live_cols,
                        int live_rows, int32_t live_world_col, int dy, int *out_count);

}  // extern "C"
