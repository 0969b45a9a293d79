// Helpers of the SA-1 tests: a chip over a synthetic ROM whose bytes name
// their own offset, small SA-1 programs placed at $00:8000, and the
// register writes of either side.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/interp816.h"
#include "runtime/saveload_stream.h"
#include "snes/sa1.h"

// The chip's snapshot block, and loading one back (false when refused).
inline std::vector<uint8_t> save_block(Sa1 *s) {
  std::vector<uint8_t> out(kSa1SavedSize);
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, out.data(), out.size(), true);
  sa1_saveload(s, &ms.base);
  EXPECT_FALSE(saveload_has_error(&ms.base));
  return out;
}

inline bool load_block(Sa1 *s, std::vector<uint8_t> block) {
  SaveLoadMemStream ms;
  saveload_mem_init(&ms, block.data(), block.size(), false);
  sa1_saveload(s, &ms.base);
  return !saveload_has_error(&ms.base);
}

// Reference: a packed bitmap `width` tiles wide (pixel (x, y) at bit
// (y * width * 8 + x) * bpp, low bits first) turned into SNES bitplane tiles.
inline std::vector<uint8_t> reference_tiles(const std::vector<uint8_t> &bitmap, unsigned width, unsigned bpp,
                                     unsigned tile_rows) {
  auto pixel = [&](unsigned x, unsigned y) {
    const size_t bit = ((size_t)y * width * 8 + x) * bpp;
    return (bitmap[bit / 8] >> (bit % 8)) & ((1u << bpp) - 1);
  };
  const unsigned tile_size = 8 * bpp;
  std::vector<uint8_t> out(tile_size * width * tile_rows, 0);
  for (unsigned t = 0; t < width * tile_rows; t++) {
    const unsigned tx = t % width, ty = t / width;
    for (unsigned r = 0; r < 8; r++)
      for (unsigned p = 0; p < bpp; p++)
        for (unsigned j = 0; j < 8; j++)
          if ((pixel(tx * 8 + j, ty * 8 + r) >> p) & 1)
            out[t * tile_size + (p / 2) * 16 + 2 * r + (p & 1)] |= (uint8_t)(0x80 >> j);
  }
  return out;
}

struct Sa1Rig {
  std::vector<uint8_t> rom;
  std::vector<uint8_t> bwram;
  Sa1 *sa1 = nullptr;

  // romSize bytes of ROM (byte i = (i >> 16) ^ i), bwramSize of BW-RAM.
  explicit Sa1Rig(uint32_t romSize = 0x10000, uint32_t bwramSize = 0x2000) : rom(romSize + 16), bwram(bwramSize) {
    for (uint32_t i = 0; i < romSize; i++) rom[i] = (uint8_t)((i >> 16) ^ i);
    sa1 = sa1_create(rom.data(), romSize, bwramSize ? bwram.data() : nullptr, bwramSize);
  }
  ~Sa1Rig() { sa1_destroy(sa1); }
  Sa1Rig(const Sa1Rig &) = delete;
  Sa1Rig &operator=(const Sa1Rig &) = delete;

  void main_write(uint16_t a, uint8_t v) { sa1_cpu_write(sa1, 0x00, a, v); }
  uint8_t main_read(uint16_t a) { return sa1_cpu_read(sa1, 0x00, a, 0x5A); }
  // The SA-1 side, as its own instructions would reach it.
  void sa1_write(uint32_t a, uint8_t v) { sa1->cpu->write(sa1->cpu->mem, a, v); }
  uint8_t sa1_read(uint32_t a) { return sa1->cpu->read(sa1->cpu->mem, a); }

  // Places code at ROM offset 0 ($00:8000) and releases the SA-1 there.
  void start(const std::vector<uint8_t> &code) {
    for (size_t i = 0; i < code.size(); i++) rom[i] = code[i];
    main_write(0x2203, 0x00);
    main_write(0x2204, 0x80);
    main_write(0x2200, 0x00);
  }
  // Runs one SA-1 step from its current clock.
  void step() { sa1_sync(sa1, sa1->masterClock + 1); }
};
