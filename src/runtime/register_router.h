// The register router: every guest access to the register space
// $2000-$5FFF made through the bus ends here and is sent to its owner
// (MSU-1, PPU, APU ports, WRAM port, pads, CPU-side registers, DMA, or a
// cartridge coprocessor).
#pragma once
#include <cstdint>

extern "C" {

// Byte read of a register address; unmapped addresses return `open_bus`.
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
// Byte write of a register address; unmapped addresses drop the write.
void WriteReg(uint16_t addr, uint8_t value);
// 16-bit read; leaves the high byte as the open-bus byte of g_cpu.
uint16_t ReadRegWord(uint16_t addr);
// 16-bit write (orders the two bytes; holds the VRAM fast path).
void WriteRegWord(uint16_t addr, uint16_t value);

}  // extern "C"
