// Hooks of the PPU/DMA trace. Recording is disabled in this program: the
// hooks do nothing.
#pragma once
#include <cstdint>

extern "C" {
void ppudma_frame_snapshot(uint32_t frame);
void ppudma_note_interrupt(uint8_t nmi_flag);
void ppudma_record_dma(int channel, int direction, uint8_t a_bank, uint16_t a_addr, uint8_t b_addr, uint32_t size);
}
