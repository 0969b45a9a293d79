// The PPU/DMA trace. Recording is switched off in this program: the hooks
// do nothing, the queries report nothing, and the post-mortem report shows
// the trace's members as disabled.
#pragma once
#include <cstdint>
#include <cstdio>

// One recorded DMA transfer (never filled while recording is off).
struct PpuDmaEvent {
  uint32_t frame;
  int channel, direction;
  uint8_t a_bank, b_addr;
  uint16_t a_addr;
  uint32_t size;
};

extern "C" {
void ppudma_frame_snapshot(uint32_t frame);
void ppudma_note_interrupt(uint8_t nmi_flag);
void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr, uint32_t size);
void ppudma_set_frame_phase(int phase);

// Queries: always empty.
const void *ppudma_frame_at(uint32_t index);
uint32_t ppudma_frame_count(void);
const PpuDmaEvent *ppudma_dma_at(uint32_t index);
uint32_t ppudma_dma_count(void);
// Copies the DMA events of `frame` (none); clears *evicted.
uint32_t ppudma_dma_collect(uint32_t frame, PpuDmaEvent *out, uint32_t capacity, int *evicted);

// The trace's three report members, each marked disabled.
void ppudma_dump_json(FILE *f);
}
