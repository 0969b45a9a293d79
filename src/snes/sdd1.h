// The S-DD1: the type-8 cartridge chip. Its MMC maps four 1 MiB ROM banks
// into $C0-$FF and can remap the LoROM window; its decompressor feeds DMA
// channels and streams CPU reads of an armed source address.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadStream;

struct Sdd1DmaChannel {
  bool active;
  uint32_t source;       // 24-bit
  uint32_t stream_pos;   // 24-bit, where decompression reads next
  uint32_t remaining;    // bytes still to deliver
  bool decompressed;
  uint8_t *buffer;       // owned
  uint32_t buffer_length;
  uint32_t read_pos;
};

struct Sdd1CpuRead {
  uint32_t source;  // 24-bit, mirrored from $43x2-$43x4
  uint16_t size;    // mirrored from $43x5/$43x6 (0 means 65536)
  bool armed;
  uint8_t *buffer;  // owned
  uint32_t buffer_length;
  uint32_t read_pos;
};

struct Sdd1 {
  uint8_t r4800;  // DMA decompression enable mask
  uint8_t r4801;  // trigger mask
  uint8_t r4804, r4805, r4806, r4807;  // MMC banks ($C0, $D0, $E0, $F0)
  const uint8_t *rom;  // not owned
  uint32_t rom_size;
  Sdd1DmaChannel dma[8];
  Sdd1CpuRead cpu[8];
};

// Bytes of the snapshot block.
constexpr size_t kSdd1SaveloadBytes = 118;

extern "C" {

Sdd1 *sdd1_create(const uint8_t *rom, uint32_t rom_size, uint8_t *sram, uint32_t sram_size);
void sdd1_destroy(Sdd1 *s);
void sdd1_reset(Sdd1 *s);
void sdd1_sync(void);
uint8_t sdd1_read(Sdd1 *s, uint16_t address);
void sdd1_write(Sdd1 *s, uint16_t address, uint8_t value);

// ROM offset of a $C0-$FF address through the MMC, or -1.
int32_t sdd1_mmc_offset(const Sdd1 *s, uint32_t address);
uint8_t sdd1_mmc_read(const Sdd1 *s, uint32_t address);
// ROM offset of a LoROM-window address ($8000 and up of banks without bit 6), or -1.
int32_t sdd1_lorom_window_offset(const Sdd1 *s, uint8_t bank, uint16_t address);

// Mirrors a $43x2-$43x6 write into the CPU-read record of its channel.
void sdd1_dma_channel_write(Sdd1 *s, uint16_t address, uint8_t value);
void sdd1_dma_init(Sdd1 *s, int channel, uint32_t address, uint16_t size);
bool sdd1_dma_active(const Sdd1 *s, int channel);
uint8_t sdd1_dma_get_byte(Sdd1 *s, int channel);
uint32_t sdd1_dma_src_addr(const Sdd1 *s, int channel);
// Whether some channel is both enabled and triggered, so CPU reads of $C0-$FF
// may be streamed.
bool sdd1_cpu_stream_armed(const Sdd1 *s);
// A CPU read of banks $C0-$FF at $8000 and up; false when no channel streams it.
bool sdd1_cpu_read(Sdd1 *s, uint32_t address, uint8_t *out);

void sdd1_saveload(Sdd1 *s, SaveLoadStream *ss);

// Decompresses `length` bytes (0 means 65536) from a memory source of
// `source_length` bytes; bytes past the source read as 0.
void sdd1_decompress(uint8_t *dst, const uint8_t *src, uint32_t source_length, uint32_t length);
// Decompresses min(capacity, size), at most 65535, bytes from the MMC-mapped ROM.
uint32_t sdd1_decompress_to_buf(Sdd1 *s, uint32_t address, uint32_t size, uint8_t *dst, uint32_t capacity);
// Same, decompressing from a copy of the ROM bytes at the address.
uint32_t sdd1_test_decompress(Sdd1 *s, uint32_t address, uint32_t size, uint8_t *dst, uint32_t capacity);

}  // extern "C"

// Decompressor tables, exposed for tests.
struct Sdd1Evolution {
  uint8_t code;
  uint8_t next_mps;
  uint8_t next_lps;
};
extern const Sdd1Evolution evolution_table[33];
extern const uint8_t run_count_table[256];

// Decompresses `length` bytes (1..65536) from the MMC-mapped ROM at `address`;
// returns the 24-bit address after the last byte the decoder fetched.
uint32_t sdd1_decompress_rom(const Sdd1 *s, uint32_t address, uint32_t length, uint8_t *dst);

// Whether VORNAK_SDD1_DEBUG is set (read once).
bool sdd1_debug_on();
