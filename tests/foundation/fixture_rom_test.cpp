#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"

TEST(FixtureRom, TinyLoromIsAssembledWithItsHeader) {
  std::vector<uint8_t> rom = test_read_rom("tiny_lorom");
  ASSERT_EQ(rom.size(), 32768u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&rom[0x7FC0]), 11), "VORNAK TINY");
  EXPECT_EQ(rom[0x7FD5], 0x20);  // LoROM, SlowROM
  EXPECT_EQ(rom[0x7FD7], 0x05);  // 32 KiB
  EXPECT_EQ((rom[0x7FDC] | (rom[0x7FDD] << 8)) ^ (rom[0x7FDE] | (rom[0x7FDF] << 8)), 0xFFFF);
  // Reset vector points into the bank's code at $8000.
  EXPECT_EQ(rom[0x7FFC] | (rom[0x7FFD] << 8), 0x8000);
  EXPECT_EQ(rom[0], 0x78);  // SEI
}
