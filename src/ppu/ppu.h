// The picture processor: register file, VRAM/CGRAM/OAM with their ports,
// the per-line renderer state and the widescreen settings, all in one
// record. One instance exists (`g_ppu`), created by the machine.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;
struct Ppu;

// Spans of one line for one layer after windows and widescreen limits.
// Span i covers columns edges[i] .. edges[i + 1] - 1; bit i of `mask` set
// means the window is active there (a layer is not drawn; for the colour
// window, the column is inside it).
struct PpuSpanList {
  int16_t edges[8];
  uint8_t count;  // 1..7
  uint8_t mask;
};

// Optional per-line hook run after a screen was composed (widescreen).
typedef void (*PpuLineEnhancerFn)(Ppu *ppu, int line, int screen, void *context);

enum {
  kPpuLineBufferSize = 800,  // entry x + 272 holds screen column x (-272..527)
  kPpuLineBufferOrigin = 272,
  kPpuMaxExtra = 272,
  kPpuBackdrop = 0x0500,
  kPpuRenderFlagLineRenderer = 1,  // draw with the line-buffer renderers
  kPpuRenderFlagNoSpriteLimit = 8,
  kPpuWlogSize = 0x20000,
  kPpuRasterMaxEntries = 256,
  kPpuResidueSize = 920,
  kPpuSnapshotSize = 66664,  // tag + length + 66656 bytes
};

struct PpuOverlaySlot {
  int16_t left, right, top, bottom;
  uint8_t cutout;
  uint8_t oamStart;
  uint8_t oamCount;
  uint8_t reserved;
};

struct PpuWorldMirrorBand {
  uint8_t lineStart, lineEnd;
  uint16_t x0, x1;
};

struct PpuElasticBand {
  uint8_t lineStart, lineEnd, count;
  int16_t seg[8][4];  // {source start, source end, destination start, destination end}
};

struct Ppu {
  // ---- Register block (first 108 bytes; the first 64 are the snapshot image) ----
  uint8_t inidisp;
  uint8_t obsel;
  uint8_t oamaddl, oamaddh;
  uint8_t bgmode;
  uint8_t mosaic;
  uint8_t bgsc[4];
  uint8_t bg12nba, bg34nba;
  uint8_t m7sel;
  uint8_t setini;
  uint16_t bgHofs[4];
  uint16_t bgVofs[4];
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y;
  uint16_t m7hofs, m7vofs;
  uint16_t fixedColor;  // BGR555
  uint8_t w12sel, w34sel, wobjsel, wselReserved;
  uint8_t wh0, wh1, wh2, wh3;
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;
  uint8_t cgwsel;
  // port state
  uint16_t vramAddr;
  uint8_t vramIncOnHigh;
  uint8_t vramRemap;
  uint8_t vramIncrement;
  uint16_t vramReadLatch;
  uint8_t cgramAddr, cgramSecond, cgramLatch;
  uint8_t oamAddr, oamHigh, oamSecond, oamLatch;
  uint8_t timeOver, rangeOver;
  uint8_t scrollLatch, hscrollLatch;
  uint8_t mosaicStartLine;
  uint8_t m7Latch;
  int32_t m7StartX, m7StartY;
  uint8_t field;
  uint8_t overscan;
  uint8_t interlace;
  uint16_t hCounter, vCounter;
  uint8_t hCounterSecond, vCounterSecond;
  uint8_t countersLatched;

  // ---- Widescreen section ----
  uint16_t extraLeft, extraRight, extraMax;
  uint8_t hudByte;  // bits 0-6 HUD line count, bit 7 always visible
  uint8_t hudAnchorLeft, hudAnchorRight;
  uint8_t oamRange1Start, oamRange1Count;
  uint8_t hudOamLine;
  uint8_t oamRange2Start, oamRange2Count;
  uint8_t bg3WidenLine;
  uint8_t wsLayerMask;
  uint8_t mode2CaptureSel;
  uint8_t captureColor[224][256];
  uint8_t capturePalette[224][256];
  uint8_t clampMask, mirrorMask, repeatMask;
  uint8_t clampBand[4][2], repeatBand[4][2], stretchBand[4][2];
  uint8_t anchorBand[8][4];  // slot * 4 + layer: line start, line end, x start, x end
  uint8_t marginGap[4][2];
  PpuWorldMirrorBand worldMirror[8];  // slot * 4 + layer
  PpuElasticBand elastic[24];         // slot * 4 + layer
  uint8_t viewportInset[4][2];
  uint8_t windowExpansionMask, windowExpansionFlags;

  // ---- Sprite history ----
  uint8_t historyEnabled;
  uint8_t leftHintsValid;
  uint8_t leftHints[16];
  uint8_t rightHintsValid;
  uint8_t rightHints[16];
  int16_t historyLine;
  int16_t historyX[128];
  uint32_t historyKey[128];
  uint8_t historyValid[16];
  uint8_t hold[128];

  // ---- Line driver state ----
  uint8_t cachedMosaicSize;
  uint8_t cachedBrightness;  // 0xFF = table not built yet
  uint8_t objLineActive;
  uint32_t renderFlags;
  uint16_t lineBuffer[2][kPpuLineBufferSize];
  uint16_t objLineBuffer[kPpuLineBufferSize];
  uint16_t overlayLineBuffer[5][kPpuLineBufferSize];
  PpuOverlaySlot overlaySlot[5];
  uint32_t outPitch;
  uint8_t *outRows;
  uint32_t *m7hdSurface;
  uint64_t m7hdPitch;
  uint32_t m7hdWidth, m7hdHeight, m7hdScale;
  uint32_t overlayPitch[5];
  uint32_t *overlaySurface[5];
  uint8_t brightnessLut[127];
  uint8_t mosaicStart[256];
  PpuLineEnhancerFn lineEnhancer;
  void *lineEnhancerContext;
  uint32_t vramChanges;
  uint32_t oamChanges;

  // ---- Memories (contiguous, in this order) ----
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t highOam[32];
  uint16_t vram[0x8000];
};

static_assert(offsetof(Ppu, cgwsel) == 63, "snapshot register image is 64 bytes");
static_assert(offsetof(Ppu, countersLatched) == 106, "register block layout");
static_assert(offsetof(Ppu, extraLeft) == 108, "register block is 108 bytes");
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512, "memories contiguous");
static_assert(offsetof(Ppu, highOam) == offsetof(Ppu, oam) + 512, "memories contiguous");
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, highOam) + 32, "memories contiguous");

enum { kPpuRegisterBlockSize = 108 };

// One entry of the register write log.
struct PpuWlogEntry {
  int32_t frame;
  int16_t line;
  uint16_t reg;
  uint8_t value;
  uint8_t source;
};

extern "C" {

extern Ppu *g_ppu;
// Source tag of PPU register writes: 0 CPU, 1 DMA, 2 HDMA, 3 raster replay.
extern uint8_t g_ppu_wlog_src;
// Debug mask of drawn layers: bits 0-3 BG1-BG4, bit 4 sprites.
extern uint32_t g_snes_ppu_dbg_layer_mask;

Ppu *ppu_init(void);
void ppu_free(Ppu *ppu);
void ppu_reset(Ppu *ppu);
void ppu_saveload(Ppu *ppu, SaveLoadStream *ss);
uint8_t ppu_read(Ppu *ppu, uint16_t address);
void ppu_write(Ppu *ppu, uint16_t address, uint8_t value);
// `n` DMA bytes to the VRAM data ports: byte i is page[(at + i * step) & 0xFF]
// written to port reg[(unit + i) & 3] ($18 or $19 each), as n ppu_write calls.
void ppu_write_vram_run(Ppu *ppu, const uint8_t reg[4], uint32_t unit, const uint8_t *page, uint32_t at, int step,
                        uint32_t n);
// The same for `n` DMA bytes to any PPU registers ($2100-$213F: every
// reg[k] below $40), as n ppu_write calls, write log included.
void ppu_write_run(Ppu *ppu, const uint8_t reg[4], uint32_t unit, const uint8_t *page, uint32_t at, int step,
                   uint32_t n);
bool ppu_checkOverscan(Ppu *ppu);
void ppu_handleVblank(Ppu *ppu);
void ppu_rb_residue_get(Ppu *ppu, uint8_t *out);
void ppu_rb_residue_set(Ppu *ppu, const uint8_t *in);
void PpuResetWidescreenOamHistory(Ppu *ppu);
void ppu_set_vram_write_log_hook(void (*fn)(uint32_t byte_address, uint8_t value));
// A whole VRAM word was stored at `word_address` without the data ports (the
// 16-bit $2118 path): runs the observers the two byte writes would have run.
void ppu_vram_word_stored(Ppu *ppu, uint16_t word_address);

// Register write log.
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
int32_t ppu_wlog_position(int32_t *out_frame, int16_t *out_line);
uint32_t ppu_wlog_collect(int32_t frame, PpuWlogEntry *out, uint32_t capacity, int *out_evicted);

// Raster recorder.
void ppu_rasterBegin(Ppu *ppu);
void ppu_rasterRecord(uint16_t reg, uint16_t line, uint8_t value);
int ppu_rasterTakeHdmaen(uint8_t *out);
int ppu_rasterRenderBegin(Ppu *ppu);
int ppu_rasterApplyLine(Ppu *ppu, int line);
int ppu_rasterDebugDump(char *buffer, size_t size);

// Line driver.
void PpuBeginDrawing(Ppu *ppu, uint8_t *rows, size_t pitch, uint32_t render_flags);
void ppu_runLine(Ppu *ppu, int line);

// Widescreen width (other widescreen setters come with the widescreen work).
void PpuSetExtraSpace(Ppu *ppu, uint16_t extra);
void PpuSetExtraSpaceCentered(Ppu *ppu, uint16_t extra);
void PpuSetExtraSideSpace(Ppu *ppu, int left, int right, int unused);
void PpuSetWidescreenLineEnhancer(Ppu *ppu, PpuLineEnhancerFn fn, void *context);
// VORNAK_WS_EXTRA (read once): its value capped at 272, or -1 when unset.
int PpuWsExtraOverride(void);

// HUD and sprites in the margins.
void PpuSetWidescreenHudSplit(Ppu *ppu, int lines, int x0, int x1);
void PpuSetWidescreenHudAlwaysVisible(Ppu *ppu, int flag);
void PpuSetWsHudOamBand(Ppu *ppu, int line, int x0, int x1);
void PpuSetWsHudOamShift(Ppu *ppu, int count);
void PpuSetWsHudOamShiftRange(Ppu *ppu, int start, int count);
void PpuSetWsHudOamShiftRange2(Ppu *ppu, int start, int count);
void PpuWsSetOamLeftHints(Ppu *ppu, const uint8_t *bits16);
void PpuWsSetOamRightHints(Ppu *ppu, const uint8_t *bits16);

// Layers in the margins.
void PpuSetWidescreenLayerMask(Ppu *ppu, int mask);
void PpuSetWidescreenBg3Widen(Ppu *ppu, int line);
void PpuSetWidescreenLayerClamp(Ppu *ppu, int mask);
void PpuSetWidescreenLayerMirror(Ppu *ppu, int mask);
void PpuSetWidescreenLayerRepeat(Ppu *ppu, int mask);
void PpuSetWidescreenLayerClampBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerRepeatBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerStretchBand(Ppu *ppu, int layer, int start, int end);
void PpuSetWidescreenLayerAnchorBand(Ppu *ppu, int layer, int start, int end, int x0, int x1);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu *ppu, int slot, int layer, int start, int end, int x0, int x1);
void PpuSetWidescreenLayerMarginGap(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenLayerViewportInset(Ppu *ppu, int layer, int left, int right);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu *ppu, int layer, int start, int end, uint16_t x0, uint16_t x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu *ppu, int slot, int layer, int start, int end, uint16_t x0,
                                              uint16_t x1);
void PpuSetWidescreenLayerElasticBand(Ppu *ppu, int layer, int start, int end, const int16_t (*segments)[4],
                                      int count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu *ppu, int slot, int layer, int start, int end,
                                          const int16_t (*segments)[4], int count);
int PpuSetWidescreenLayerElasticSplitBandSlot(Ppu *ppu, int slot, int layer, int start, int end, int16_t a,
                                              int16_t b, int16_t c, int16_t d);
void PpuSetWidescreenWindowExpansion(Ppu *ppu, int mask, int flags);

// Overlay captures and surfaces.
bool PpuSetOverlayCapture(Ppu *ppu, int slot, int x, int y, int width, int height, int cutout);
int PpuSetOverlayOamRange(Ppu *ppu, int start, int count);
void PpuClearOverlayCaptures(Ppu *ppu);
int PpuBindOverlaySurface(Ppu *ppu, int slot, uint32_t *surface, uint32_t pitch);
void PpuClearOverlayBindings(Ppu *ppu);

// Windows and spans.
void PpuWindows_Clear(PpuSpanList *list, Ppu *ppu, int layer, int line);
void PpuWindows_CalcWithExtra(PpuSpanList *list, Ppu *ppu, int layer, int line, int left, int right);
void PpuWindowsSplit(PpuSpanList *list, int16_t *shifts, int x);
void PpuApplyMarginGap(Ppu *ppu, int layer, PpuSpanList *list, int16_t *shifts);
void PpuMergePaddedBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, bool repeat, bool whole_band);
void PpuMergeWorldMirroredBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, int x0, int x1, int scroll);
void PpuMergeElasticBackground(Ppu *ppu, uint16_t *dst, const uint16_t *src, const int16_t (*segments)[4], int count);
void PpuWriteOverlayRenderLine(Ppu *ppu, int slot, int line);

// Renderers and compositor. `dst` is a line buffer of 800 entries.
void PpuDrawBackground_2bpp(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo);
void PpuDrawBackground_2bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo);
void PpuDrawBackground_4bpp(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi, uint16_t zlo);
void PpuDrawBackground_4bpp_mosaic(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo);
void PpuDrawBackgroundBig(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, int bpp, uint16_t zhi,
                          uint16_t zlo, bool mosaic);
void PpuDrawBackground_4bpp_opt(Ppu *ppu, int line, int screen, int layer, uint16_t zhi, uint16_t zlo);
void PpuCaptureBackground_4bpp(Ppu *ppu, int line, int screen, int layer);
void PpuDrawBackground_2bpp_policy(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo, bool mosaic);
void PpuDrawBackground_4bpp_policy(Ppu *ppu, uint16_t *dst, int line, int screen, int layer, uint16_t zhi,
                                   uint16_t zlo, bool mosaic);
void PpuDrawSprites(Ppu *ppu, int line, int screen, bool copy);
void PpuDrawBackgrounds(Ppu *ppu, int line, int screen);
void PpuDrawMode7HdLine(Ppu *ppu, int line);
int PpuBindMode7HdSurface(Ppu *ppu, uint32_t *surface, size_t size, size_t pitch, uint32_t width, uint32_t height,
                          uint32_t scale);
int PpuSetMode2LayerCapture(Ppu *ppu, int layer);
const uint8_t *PpuGetMode2LayerCapture(Ppu *ppu);
const uint8_t *PpuGetMode2Bg1Palette(Ppu *ppu);

}  // extern "C"
