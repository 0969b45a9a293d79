#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

static std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

TEST(FixtureRom, TinyLoromIsAssembledWithItsHeader) {
  std::vector<uint8_t> rom = read_file(std::string(VORNAK_ROM_DIR) + "/tiny_lorom.sfc");
  ASSERT_EQ(rom.size(), 32768u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&rom[0x7FC0]), 11), "VORNAK TINY");
  EXPECT_EQ(rom[0x7FD5], 0x20);  // LoROM, SlowROM
  EXPECT_EQ(rom[0x7FD7], 0x05);  // 32 KiB
  EXPECT_EQ((rom[0x7FDC] | (rom[0x7FDD] << 8)) ^ (rom[0x7FDE] | (rom[0x7FDF] << 8)), 0xFFFF);
  // Reset vector points into the bank's code at $8000.
  EXPECT_EQ(rom[0x7FFC] | (rom[0x7FFD] << 8), 0x8000);
  EXPECT_EQ(rom[0], 0x78);  // SEI
}
