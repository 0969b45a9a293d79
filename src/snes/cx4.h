// The CX4 coprocessor of CX4 cartridges: an HG51B core running programs from
// the cartridge ROM through a two-page cache, 3 KiB of data RAM, a data ROM
// of 1024 24-bit constants computed from closed forms, a DMA engine, a bus
// port, a suspend timer and an interrupt line to the main CPU. It runs at
// 20,000,000 Hz and catches up lazily to the master clock.
#pragma once
#include <cstdint>

struct SaveLoadStream;

struct Cx4RunRingEntry {
  uint32_t sequence;
  uint16_t pb;
  uint8_t pc;
  uint32_t cache_base;
};

struct Cx4 {
  uint16_t cache[2][256];
  uint32_t data_rom[1024];
  uint8_t data_ram[3072];
  // Core registers.
  uint16_t pb;
  uint8_t pc;
  uint8_t n, z, c, v, i;
  uint32_t a;
  uint16_t p;
  uint64_t mul;
  uint32_t mdr, rom, ram, mar, dpr;
  uint32_t r[16];
  // I/O state.
  uint8_t lock, halt, irq_disable, rom_enable;
  uint8_t vectors[32];
  uint8_t rom_waits, ram_waits;
  uint8_t suspend_enable, suspend_duration;
  uint8_t cache_enable, cache_page;
  uint8_t page_lock[2];
  uint32_t page_tag[2];
  uint32_t cache_base;
  uint16_t cache_pb;
  uint8_t cache_pc;
  uint8_t dma_enable;
  uint32_t dma_source, dma_target;
  uint16_t dma_length;
  uint8_t bus_enable, bus_reading, bus_writing, bus_pending;
  uint32_t bus_address;
  uint32_t stack[8];
  // Bindings (not owned).
  const uint8_t *cart_rom;
  uint32_t cart_rom_size;
  uint8_t *cart_sram;
  uint32_t cart_sram_size;
  uint8_t irq_line;
  uint32_t data_rom_ready;
  uint64_t last_clock;
  int64_t budget;
  uint32_t remainder;
  uint32_t in_sync;
  Cx4RunRingEntry run_ring[4096];
  uint32_t run_ring_count;
  // Statistics.
  uint64_t instructions;
  uint32_t rdrom_reads;
  uint32_t rdrom_warned;
  uint32_t rdrom_map[32];
  uint32_t rdrom_quarters[4];
  uint32_t rdrom_lowest, rdrom_highest, rdrom_any;
};

constexpr uint32_t kCx4SaveloadBytes = 4337;
constexpr uint32_t kCx4ClockBytes = 8;

extern "C" {

Cx4 *cx4_create(const uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
void cx4_destroy(Cx4 *cx4);
void cx4_reset(Cx4 *cx4);
// Synthesises the data ROM and cross-checks it against an optional image.
int cx4_load_firmware(Cx4 *cx4, const char *rom_path);
void cx4_synthesize_data_rom(Cx4 *cx4);
int cx4_firmware_loaded(const Cx4 *cx4);
// Compares the data ROM with one image file; 1 when the file was accepted
// (matching, or replacing a mismatching table), 0 when it was skipped.
int cx4_verify_against_file(Cx4 *cx4, const char *path);
void cx4_sync(Cx4 *cx4, uint64_t master_clock);
uint8_t cx4_read(Cx4 *cx4, uint16_t address);
void cx4_write(Cx4 *cx4, uint16_t address, uint8_t value);
uint8_t *cx4_ram_ptr(Cx4 *cx4, uint16_t address);
int cx4_owns_bus(const Cx4 *cx4);
uint8_t cx4_read_vector_override(Cx4 *cx4, uint16_t address);
int cx4_irq_pending(const Cx4 *cx4);
void cx4_irq_acknowledge(Cx4 *cx4);
int cx4_locked(const Cx4 *cx4);
void cx4_saveload(Cx4 *cx4, SaveLoadStream *ss);
void cx4_saveload_clock(Cx4 *cx4, SaveLoadStream *ss);

// Diagnostics.
uint32_t cx4_run_ring_count(const Cx4 *cx4);
uint32_t cx4_run_ring_copy(const Cx4 *cx4, uint8_t *out, uint32_t max);
uint64_t cx4_instructions_executed(const Cx4 *cx4);
uint32_t cx4_rdrom_hits(const Cx4 *cx4);
uint32_t cx4_rdrom_block_hits(const Cx4 *cx4, int quarter);
uint32_t cx4_rdrom_distinct(const Cx4 *cx4);
void cx4_rdrom_index_range(const Cx4 *cx4, uint32_t *lowest_out, uint32_t *highest_out);

}  // extern "C"

// Core internals shared by the CX4 files.
// One bus access of the core's address space.
uint8_t cx4_bus_read(Cx4 *cx4, uint32_t address);
void cx4_bus_write(Cx4 *cx4, uint32_t address, uint8_t value);
// Wait cost of one access to `address`.
uint32_t cx4_bus_wait(const Cx4 *cx4, uint32_t address);
// Main-CPU I/O registers at $7C00 + (address & 0x3FF).
uint8_t cx4_io_read(Cx4 *cx4, uint16_t address);
void cx4_io_write(Cx4 *cx4, uint16_t address, uint8_t value);
// Runs one instruction (cx4_instructions.cpp).
void cx4_execute(Cx4 *cx4);
// Advances a pending bus access by n cycles, completing it when they cover it.
void cx4_bus_advance(Cx4 *cx4, uint32_t n);
// Charges n cycles and advances a pending bus access.
inline void cx4_charge(Cx4 *cx4, uint32_t n) {
  cx4->budget -= n;
  if (cx4->bus_enable) cx4_bus_advance(cx4, n);
}
// Makes sure the page for PB is cached; false when no page can take it.
bool cx4_cache(Cx4 *cx4);
void cx4_halt(Cx4 *cx4);
