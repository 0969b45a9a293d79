// Simplified HDMA for the frame drivers' draw pass: one record per channel,
// started from the channel's DMA registers and stepped once per rendered
// line, writing straight into the PPU. And the copy of the finished picture
// into the host's presentation buffer, with optional BMP dumps.
#pragma once
#include <cstdint>

struct DmaChannel;

struct SimpleHdma {
  const uint8_t *table;     // null: channel finished or never started
  const uint8_t *indirect;  // indirect data pointer (indirect mode only)
  int8_t line_counter;      // bit 7 repeat, bits 0-6 remaining lines
  uint8_t mode;             // bits 0-2 transfer mode, bit 6 indirect
  uint8_t b_reg;            // low byte of the $21xx register
  uint8_t ind_bank;
};

extern "C" {

// Starts the channel for the frame; switches off the machine's own
// beam-driven HDMA (the frame driver owns it from now on).
void SimpleHdma_Init(SimpleHdma *h, const DmaChannel *channel);
// Performs one scanline of the channel.
void SimpleHdma_DoLine(SimpleHdma *h);

// Copies `rows` rows of `width` packed pixels into `target` (rows `pitch`
// bytes apart) and serves the VORNAK_FRAME_BMP* dump switches.
void RtlWidescreenPresent(uint8_t *target, int pitch, const uint32_t *pixels, int width,
                          int height);
// Forgets the dump switches (read once per process, at the first picture)
// and the dumps made, so the next picture reads them again (tests).
void RtlFrameBmpDumpReset(void);

}  // extern "C"
