// DSP-1 cartridges: the LoROM fixtures run through snes_run with and
// without firmware, battery RAM reached through both windows of the board,
// random snapshot blocks and the rollback bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "dsp1/child_process.h"
#include "dsp1/upd77c25_encoder.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/dsp1.h"
#include "snes/snes.h"
#include "support/test_files.h"

namespace {

// WRAM offset where the tests expect 1 once a fixture has finished its work.
constexpr uint32_t kDone = 0xF0;
// WRAM offset of the first answer; the words follow one another, low byte first.
constexpr uint32_t kOut = 0x100;

struct FixtureRun {
  std::string out;
  std::vector<uint8_t> wram;
};

// The process id in the dump's name keeps parallel test runs apart. A failed child is recorded
// without stopping, so callers check the size of wram before indexing it.
FixtureRun run_fixture(const std::string &rom, int frames) {
  const std::string wram = "dsp1_" + rom + "_" + std::to_string(getpid()) + ".wram";
  ChildResult r = run_child({snes_run_path(), std::string(VORNAK_ROM_DIR) + "/" + rom + ".sfc", "--frames",
                             std::to_string(frames), "--wram", wram});
  EXPECT_EQ(r.status, 0) << r.out;
  FixtureRun run{r.out, test_read_file(wram)};
  unlink(wram.c_str());
  return run;
}

// The command rows at ROM offset 0 of a fixture, each answered as the
// firmware-free engine answers it, outputs concatenated little-endian.
std::vector<uint8_t> expected_outputs(const std::vector<uint8_t> &rom) {
  std::vector<uint8_t> bytes;
  // One state serves all rows, because 0x06 and 0x0A need the projection left by an earlier 0x02.
  // Row order therefore matters.
  Dsp1Projection st{};
  size_t x = 0;
  // A row is command, input byte count, input bytes, output byte count; 0xFF in the command place
  // ends the list. For example, 00 04 00 40 00 20 02 runs 0x00 on 0x4000 and 0x2000, and its
  // answer 0x1000 is appended as 00 10.
  while (x < rom.size() && rom[x] != 0xFF) {
    const uint8_t cmd = rom[x++];
    const uint8_t in_bytes = rom[x++];
    // Sized for command 0x02, which takes seven words and returns four.
    int16_t in[7] = {};
    for (int k = 0; k < in_bytes; k++) in[k / 2] = (int16_t)((uint16_t)in[k / 2] | (rom[x++] << (8 * (k & 1))));
    const uint8_t out_bytes = rom[x++];
    int16_t out[4] = {};
    uint8_t n = 0;
    EXPECT_TRUE(dsp1_hle_execute_state(&st, cmd, in, in_bytes / 2, out, 4, &n)) << std::hex << (int)cmd;
    EXPECT_EQ(n * 2, out_bytes);
    for (int k = 0; k < out_bytes; k++) bytes.push_back((uint8_t)((uint16_t)out[k / 2] >> (8 * (k & 1))));
  }
  return bytes;
}

bool boot_in_process(std::vector<uint8_t> rom) {
  RtlRegisterGame(snes_generic_frame_driver_game_info("dsp1"));
  if (g_snes) {  // an earlier case in this process booted a machine: it is replaced
    snes_free(g_snes);
    g_snes = nullptr;
  }
  return SnesInit(rom.data(), rom.size()) != nullptr;
}

}  // namespace

TEST(Dsp1Cart, CommandFixtureMatchesTheEngine) {
  // Firmware named in the caller's environment would replace the engine that expected_outputs
  // models.
  unsetenv("VORNAK_DSP1_ROM");
  const std::vector<uint8_t> rom = test_read_rom("dsp1_commands");
  ASSERT_FALSE(rom.empty());
  const std::vector<uint8_t> want = expected_outputs(rom);
  FixtureRun r = run_fixture("dsp1_commands", 20);
  EXPECT_NE(r.out.find("-> cartType=5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("coprocessor dsp1 commands=11\n"), std::string::npos) << r.out;
  ASSERT_EQ(r.wram.size(), kWramSize);
  EXPECT_EQ(r.wram[kDone], 1);
  EXPECT_EQ(std::vector<uint8_t>(r.wram.begin() + kOut, r.wram.begin() + kOut + want.size()), want);
}

TEST(Dsp1Cart, MultiplyIsTheSameWithAndWithoutFirmware) {
  unsetenv("VORNAK_DSP1_ROM");
  FixtureRun plain = run_fixture("dsp1_multiply", 10);
  const std::string image = "dsp1_mul_" + std::to_string(getpid()) + ".rom";
  // A failed write leaves the case here, before the variable is set, so later cases do not inherit
  // it.
  ASSERT_TRUE(upd::write_file(image, upd::image(upd::multiply_program(), {}, false)));
  setenv("VORNAK_DSP1_ROM", image.c_str(), 1);
  FixtureRun firmware = run_fixture("dsp1_multiply", 10);
  unsetenv("VORNAK_DSP1_ROM");
  unlink(image.c_str());
  // Both runs are held to the computed product, not just to each other, so a shared wrong answer
  // fails too. 0x3000 * 0x5000 >> 15 is 0x1E00, stored as 00 1E.
  for (const FixtureRun *r : {&plain, &firmware}) {
    ASSERT_EQ(r->wram.size(), kWramSize);
    EXPECT_EQ(r->wram[kDone], 1);
    EXPECT_EQ(r->wram[kOut] | (r->wram[kOut + 1] << 8), (0x3000 * 0x5000) >> 15);
    EXPECT_NE(r->out.find("coprocessor dsp1 commands=1\n"), std::string::npos) << r->out;
  }
}

TEST(Dsp1Cart, BatteryRamThroughBothWindowsOfTheLoRomBoard) {
  std::vector<uint8_t> rom = test_read_rom("dsp1_multiply");
  ASSERT_FALSE(rom.empty());
  // The header byte is a power of two in KiB: 1024 << 3 = 8192.
  rom[0x7FD8] = 3;  // 8 KiB of battery RAM
  ASSERT_TRUE(boot_in_process(rom));
  Cart *cart = g_snes->cart;
  ASSERT_EQ(cart->type, kCartDsp1);
  ASSERT_EQ(cart->sram_size, 8192u);
  EXPECT_EQ(cpu_sram_offset(0x70, 0x0123), 0x123);
  // This window starts at 0x6000, so 0x6123 lands on the same offset as 0x70:0123.
  EXPECT_EQ(cpu_sram_offset(0x20, 0x6123), 0x123);
  EXPECT_EQ(cpu_sram_offset(0x00, 0x6123), -1);  // the register window
  cpu_write8(&g_cpu, 0x70, 0x0010, 0x5A);
  EXPECT_EQ(cart->sram[0x10], 0x5A);
  EXPECT_EQ(cpu_read8(&g_cpu, 0x20, 0x6010), 0x5A);
  // Bank 0xF0 mirrors 0x70.
  EXPECT_EQ(cart_read(cart, 0xF0, 0x0010), 0x5A);
}

TEST(Dsp1Cart, RollbackBlobFitsTheBound) {
  ASSERT_TRUE(boot_in_process(test_read_rom("dsp1_commands")));
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  // The buffer is exactly as large as the bound, so a bound that is too small shows up as a failed
  // save.
  std::vector<uint8_t> buf(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(buf.data(), buf.size());
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, RtlRollbackSnapshotBound());
  EXPECT_TRUE(RtlRollbackLoadFromMemory(buf.data(), n));
}

// Nothing is compared here: the case passes by getting through arbitrary state without crashing or
// hanging.
TEST(Dsp1Snapshot, RandomBlocksLoadAndRunCleanly) {
  // The fixed seed repeats the same blocks and port accesses on each run; an added or moved draw
  // changes all that follow.
  std::mt19937 rng(1234);
  for (int mode = 0; mode < 2; mode++) {
    Dsp1 *d = dsp1_create();
    if (mode == 0) {
      setenv("VORNAK_DSP1_ROM", "", 1);
      testing::internal::CaptureStderr();
      dsp1_load_firmware(d, nullptr);
      testing::internal::GetCapturedStderr();
    } else {
      // Instruction words are 24 bits wide.
      for (uint32_t &w : d->program_rom) w = rng() & 0xFFFFFF;
      for (uint16_t &w : d->data_rom) w = (uint16_t)rng();
      d->firmware_loaded = 1;
    }
    testing::internal::CaptureStderr();
    // Kept across rounds so that the time given to dsp1_sync never runs backwards when a new block
    // is loaded.
    uint64_t clock = 0;
    for (int round = 0; round < 20; round++) {
      std::vector<uint8_t> blob(kDsp1SaveloadBytes);
      for (uint8_t &b : blob) b = (uint8_t)rng();
      SaveLoadMemStream in;
      saveload_mem_init(&in, blob.data(), blob.size(), false);
      dsp1_saveload(d, &in.base);
      for (int k = 0; k < 5000; k++) {
        clock += rng() % 64;
        dsp1_sync(d, clock);
        // One draw decides the access: bit 0 picks write or read, bit 1 the port, bits 8 to 15 the
        // byte. 0x4101 writes 0x41 to port 0.
        const uint32_t r = rng();
        if (r & 1) dsp1_write(d, (r >> 1) & 1, (uint8_t)(r >> 8));
        else dsp1_read(d, (r >> 1) & 1);
      }
    }
    testing::internal::GetCapturedStderr();
    dsp1_destroy(d);
  }
}
