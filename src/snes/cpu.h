// The machine's own 65C816 register file and the CPU-side registers
// ($4016/$4017, $4200-$421F) together with the machine's B-bus decoding.
// Guest code runs on the runtime's CpuState; this record is the machine's
// view of the CPU (stored raw in snapshots, 24 bytes).
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadStream;

struct Cpu {
  uint16_t a;
  uint16_t x;
  uint16_t y;
  uint16_t sp;
  uint16_t pc;
  uint16_t dp;
  uint8_t k;   // program bank
  uint8_t db;  // data bank
  // Flags, one byte each (0/1).
  uint8_t c;
  uint8_t z;
  uint8_t v;
  uint8_t n;
  uint8_t i;
  uint8_t d;
  uint8_t xf;  // index width flag (X)
  uint8_t mf;  // accumulator width flag (M)
  uint8_t e;   // emulation mode
  uint8_t spare;
};
static_assert(sizeof(Cpu) == 24, "Cpu register file is 24 bytes");

extern "C" {

// The machine's Cpu record; published by the runtime's machine start.
extern Cpu *g_snes_cpu;
// Last byte written to $420C (HDMAEN), for the frame drivers and the state dump.
extern uint8_t g_vornak_last_hdmaen;

Cpu *cpu_init(void);
void cpu_free(Cpu *cpu);
// Power-on values: all registers 0, SP = $0100, flags 0 except I, X, M, E.
void cpu_reset(Cpu *cpu);
// The 24-byte register file through the stream.
void cpu_saveload(Cpu *cpu, SaveLoadStream *ss);
// P = N<<7 | V<<6 | M<<5 | X<<4 | D<<3 | I<<2 | Z<<1 | C
uint8_t cpu_getFlags(const Cpu *cpu);
void cpu_setFlags(Cpu *cpu, uint8_t p);

// CPU-side registers. Reads: $4016, $4017, $4210-$421F (others 0).
// Writes: $4016, $4200-$420C (others ignored).
uint8_t snes_readReg(Snes *snes, uint16_t adr);
// Bits of a CPU-side register that the register does not drive: on a read
// they keep the last value on the data bus (open bus). $4210 bits 4-6,
// $4211 bits 0-6, $4212 bits 1-5; 0 for every other address.
uint8_t snes_reg_open_bus_bits(uint16_t adr);
void snes_writeReg(Snes *snes, uint16_t adr, uint8_t val);

// B-bus: `reg` is the low byte of a $21xx address.
uint8_t snes_readBBus(Snes *snes, uint8_t reg);
void snes_writeBBus(Snes *snes, uint8_t reg, uint8_t val);

// Reverses the 16 bits of a word (bit 0 becomes bit 15).
uint16_t SwapInputBits(uint16_t word);

}  // extern "C"
