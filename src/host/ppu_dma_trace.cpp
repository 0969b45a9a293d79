#include "host/ppu_dma_trace.h"

extern "C" {
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt(uint8_t) {}
void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
void ppudma_set_frame_phase(int) {}

const void *ppudma_frame_at(uint32_t) { return nullptr; }
uint32_t ppudma_frame_count(void) { return 0; }
const PpuDmaEvent *ppudma_dma_at(uint32_t) { return nullptr; }
uint32_t ppudma_dma_count(void) { return 0; }
uint32_t ppudma_dma_collect(uint32_t, PpuDmaEvent *, uint32_t, int *evicted) {
  if (evicted) *evicted = 0;
  return 0;
}

// Each line ends in a comma, so the caller must write a further member after these.
void ppudma_dump_json(FILE *f) {
  if (!f) return;
  fputs("  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n", f);
  fputs("  \"wram_probes\": {\"disabled\":true},\n", f);
  fputs("  \"dma_events\": {\"disabled\":true,\"events\":[]},\n", f);
}
}
