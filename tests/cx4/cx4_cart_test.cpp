// CX4 cartridges: the fixture run through snes_run, the snapshot and clock
// blocks, random snapshot blocks and the rollback bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dsp1/child_process.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/cx4.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/test_files.h"

namespace {

// The buffer has 16 spare bytes, so a writer that runs a little long ends at a position past size
// and fails the check. The blob is then cut to the bytes really written, so two blobs can be
// compared whole.
std::vector<uint8_t> save_block(Cx4 *c, void (*fn)(Cx4 *, SaveLoadStream *), size_t size) {
  std::vector<uint8_t> blob(size + 16);
  SaveLoadMemStream s;
  saveload_mem_init(&s, blob.data(), blob.size(), true);
  fn(c, &s.base);
  EXPECT_EQ(s.position, size);
  blob.resize(s.position);
  return blob;
}

}  // namespace

TEST(Cx4Cart, FixtureRunsItsProgramAndTakesOneInterrupt) {
  // The process id keeps test processes running at the same time off each other's dump.
  const std::string wram = "cx4_fixture_" + std::to_string(getpid()) + ".wram";
  ChildResult r = run_child({snes_run_path(), std::string(VORNAK_ROM_DIR) + "/cx4_fixture.sfc", "--frames", "10",
                             "--wram", wram});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-> cartType=4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("coprocessor cx4 instructions="), std::string::npos) << r.out;
  // The check above proves the count is printed; this one, closed by the newline, rejects a count
  // of exactly zero.
  EXPECT_EQ(r.out.find("coprocessor cx4 instructions=0\n"), std::string::npos) << r.out;
  std::vector<uint8_t> ram = test_read_file(wram);
  unlink(wram.c_str());
  // Must stop the test here, because the reads below index into the dump.
  ASSERT_EQ(ram.size(), kWramSize);
  EXPECT_EQ(ram[0xF0], 1);  // finished
  EXPECT_EQ(ram[0xF2], 1);  // one interrupt taken
  const uint32_t want[] = {0x800000, 0xFFFFFF, 0x800000, 0xFFFFFE, 0xFFFF80, 0x2AAAAA, 0x16A09E,
                           0xB504F3, 0xFFFF00, 0x800000, 0x000008, 0x123456, 0x000042};
  for (size_t k = 0; k < sizeof want / sizeof want[0]; k++) {
    // Results are 24-bit, low byte first, packed three bytes apart: k = 2 is read from 0x106 to
    // 0x108.
    const uint32_t got = ram[0x100 + 3 * k] | (ram[0x101 + 3 * k] << 8) | ((uint32_t)ram[0x102 + 3 * k] << 16);
    EXPECT_EQ(got, want[k]) << "result " << k;
  }
}

TEST(Cx4Cart, SnapshotBlocksRoundTripAndRollbackFits) {
  ASSERT_NE(boot_generic_driver("cx4", test_read_rom("cx4_fixture")), nullptr);
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  Cx4 *c = g_snes->cart->cx4;
  ASSERT_NE(c, nullptr);
  EXPECT_GT(cx4_instructions_executed(c), 0u);
  const std::vector<uint8_t> block = save_block(c, cx4_saveload, kCx4SaveloadBytes);
  const std::vector<uint8_t> clock = save_block(c, cx4_saveload_clock, kCx4ClockBytes);

  // The second chip gets no ROM or RAM, so what it saves back has to come from the loaded block.
  Cx4 *other = cx4_create(nullptr, 0, nullptr, 0);
  SaveLoadMemStream in;
  saveload_mem_init(&in, const_cast<uint8_t *>(block.data()), block.size(), false);
  cx4_saveload(other, &in.base);
  saveload_mem_init(&in, const_cast<uint8_t *>(clock.data()), clock.size(), false);
  cx4_saveload_clock(other, &in.base);
  EXPECT_EQ(save_block(other, cx4_saveload, kCx4SaveloadBytes), block);
  EXPECT_EQ(other->last_clock, c->last_clock);
  cx4_destroy(other);

  // The reported bound is used as the buffer size, so a bound that is too small shows up as a
  // failed save.
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, RtlRollbackSnapshotBound());
  EXPECT_TRUE(RtlRollbackLoadFromMemory(buf.data(), n));
}

TEST(Cx4Cart, BatteryRamInTheLoRomWindow) {
  ASSERT_NE(boot_generic_driver("cx4", test_read_rom("cx4_fixture")), nullptr);
  // Only a mod gives a CX4 board battery RAM; give it 8 KiB by hand.
  Cart *cart = g_snes->cart;
  cart->sram = static_cast<uint8_t *>(calloc(8192, 1));
  cart->sram_size = 8192;
  // The globals must name the cart's own buffer: the checks below write through the CPU bus and
  // look for the byte in cart->sram.
  g_sram = cart->sram;
  g_sram_size = cart->sram_size;
  EXPECT_EQ(cpu_sram_offset(0x70, 0x0123), 0x123);
  EXPECT_EQ(cpu_sram_offset(0x00, 0x6123), -1);  // the CX4 window
  // Written in bank $F0 and read back in $70: both reach offset 0x10.
  cpu_write8(&g_cpu, 0xF0, 0x0010, 0xA5);
  EXPECT_EQ(cart->sram[0x10], 0xA5);
  EXPECT_EQ(cart_read(cart, 0x70, 0x0010), 0xA5);
  cpu_write8(&g_cpu, 0x00, 0x6010, 0x3C);  // data RAM, not battery RAM
  EXPECT_EQ(cart->cx4->data_ram[0x10], 0x3C);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x80, 0x6010), 0x3C);
}

// Apart from the cache page there is no expected result: the test passes by getting through every
// round. The fixed seed makes a failure repeatable.
TEST(Cx4Snapshot, RandomBlocksLoadAndRunCleanly) {
  std::mt19937 rng(99);
  std::vector<uint8_t> rom(0x20000);
  for (uint8_t &b : rom) b = (uint8_t)rng();
  std::vector<uint8_t> sram(0x2000);
  Cx4 *c = cx4_create(rom.data(), (uint32_t)rom.size(), sram.data(), (uint32_t)sram.size());
  cx4_synthesize_data_rom(c);
  testing::internal::CaptureStderr();
  // Kept outside the rounds so that time never runs backwards, even though each round loads a new
  // state.
  uint64_t clock = 0;
  for (int round = 0; round < 20; round++) {
    std::vector<uint8_t> blob(kCx4SaveloadBytes);
    for (uint8_t &b : blob) b = (uint8_t)rng();
    SaveLoadMemStream in;
    saveload_mem_init(&in, blob.data(), blob.size(), false);
    cx4_saveload(c, &in.base);
    // A random block can hold any value here, but after loading only pages 0 and 1 may remain.
    EXPECT_LE(c->cache_page, 1);
    for (int k = 0; k < 5000; k++) {
      clock += rng() % 64;
      cx4_sync(c, clock);
      const uint32_t r = rng();
      // Addresses stay within $6000-$7FFF. For r = 0x1F500001 the address is $7F50, and the odd r
      // makes it a write of 0x00.
      const uint16_t a = (uint16_t)(0x6000 + (r >> 16) % 0x2000);
      if (r & 1) cx4_write(c, a, (uint8_t)(r >> 8));
      else cx4_read(c, a);
    }
  }
  testing::internal::GetCapturedStderr();
  cx4_destroy(c);
}
