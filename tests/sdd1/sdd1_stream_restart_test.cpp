// A CPU-read stream lives only while its channel is both enabled ($4800)
// and triggered ($4801): taking either bit away drops the stream, so arming
// the channel again restarts decompression from the first byte.
#include <gtest/gtest.h>

#include <vector>

#include "snes/sdd1.h"

namespace {

constexpr uint32_t kSource = 0xD08000;
constexpr uint16_t kSize = 64;
constexpr int kChannel = 3;

struct ChipOverPatternRom {
  std::vector<uint8_t> rom = std::vector<uint8_t>(8u << 20);
  Sdd1 *s;
  ChipOverPatternRom() {
    for (size_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(i * 37 + (i >> 7));
    s = sdd1_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
    sdd1_reset(s);
    // Channel 3's CPU-read record: source $D0:8000, 64 bytes.
    const uint8_t regs[5] = {0x00, 0x80, 0xD0, kSize & 0xFF, kSize >> 8};
    for (int r = 0; r < 5; r++) sdd1_dma_channel_write(s, (uint16_t)(0x4302 + 0x10 * kChannel + r), regs[r]);
  }
  ~ChipOverPatternRom() { sdd1_destroy(s); }
};

struct DisarmCase {
  const char *what;
  uint16_t reg;  // the register whose channel bit is cleared and set again
};

TEST(Sdd1CpuStream, DisarmingEitherBitRestartsTheStreamFromItsFirstByte) {
  const DisarmCase cases[] = {{"enable bit in $4800", 0x4800}, {"trigger bit in $4801", 0x4801}};
  for (const DisarmCase &c : cases) {
    SCOPED_TRACE(c.what);
    ChipOverPatternRom chip;
    std::vector<uint8_t> want(kSize);
    ASSERT_EQ(sdd1_decompress_to_buf(chip.s, kSource, kSize, want.data(), kSize), kSize);
    // Bytes from the middle of the stream must differ from its start, or a
    // resumed stream would look restarted.
    ASSERT_NE(std::vector<uint8_t>(want.begin(), want.begin() + 8), std::vector<uint8_t>(want.begin() + 5, want.begin() + 13));

    const uint8_t bit = 1u << kChannel;
    sdd1_write(chip.s, 0x4800, bit);
    sdd1_write(chip.s, 0x4801, bit);
    uint8_t v = 0;
    for (int i = 0; i < 5; i++) {
      ASSERT_TRUE(sdd1_cpu_read(chip.s, kSource, &v));
      EXPECT_EQ(v, want[i]) << i;
    }

    sdd1_write(chip.s, c.reg, 0x00);
    EXPECT_FALSE(sdd1_cpu_read(chip.s, kSource, &v));  // not streamed: the MMC answers
    sdd1_write(chip.s, c.reg, bit);

    std::vector<uint8_t> got;
    while (sdd1_cpu_read(chip.s, kSource, &v)) got.push_back(v);
    EXPECT_EQ(got, want);
    EXPECT_EQ(sdd1_read(chip.s, 0x4801), 0);  // the whole stream was delivered
  }
}

}  // namespace
