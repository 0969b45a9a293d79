// Steps shared by the SA-1's two files: the chip (buses, registers, timer,
// catch-up, snapshot) and its units (DMA, character conversion, arithmetic,
// bit reader). Nothing here is part of the chip's public face.
#pragma once
#include <cstdint>

#include "snes/sa1.h"

namespace sa1 {

// Memory controller: a ROM read through the bank registers, with the main
// CPU's vector replacement at $00/$80:FFEA-FFEF.
uint8_t rom_cpu_read(Sa1 *s, uint8_t bank, uint16_t offset, uint8_t open_bus);
// Whether a controller read is a replaced main-CPU vector byte (and which).
bool main_vector_replaced(const Sa1 *s, uint8_t bank, uint16_t offset, uint8_t *out);
// The same ROM mapping without vector replacement; false outside ROM.
bool rom_map(const Sa1 *s, uint8_t bank, uint16_t offset, uint32_t *index);

// BW-RAM byte at an offset (modulo its size); open bus without BW-RAM.
uint8_t bwram_read(const Sa1 *s, uint32_t offset, uint8_t open_bus);
// A BW-RAM write under the protected-area rule.
void bwram_write(Sa1 *s, uint32_t offset, uint8_t value);
uint8_t bwram_read_bitmap(const Sa1 *s, uint32_t pixel, uint8_t open_bus);
void bwram_write_bitmap(Sa1 *s, uint32_t pixel, uint8_t value);

// Register effects of $2230-$225B (writes) and reads of $2306-$230D.
void units_write(Sa1 *s, uint16_t address, uint8_t value);
uint8_t units_read(Sa1 *s, uint16_t address);
// A main-CPU read of BW-RAM at `offset` while type-1 conversion runs.
uint8_t char_conv_type1_read(Sa1 *s, uint32_t offset, uint8_t open_bus);

}  // namespace sa1
