#include "host/ppu_dma_trace.h"

extern "C" {
void ppudma_frame_snapshot(uint32_t) {}
void ppudma_note_interrupt(uint8_t) {}
void ppudma_record_dma(int, int, uint8_t, uint16_t, uint8_t, uint32_t) {}
}
