// The Super FX fixture cartridge through SnesInit and the generic frame
// driver: the GSU's picture on BG1, its ALU results in work RAM, and a
// snapshot taken while a job runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/state_dump.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_savestate.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/superfx.h"
#include "support/generic_boot.h"
#include "support/reset_each_case.h"
#include "support/saved_machine.h"
#include "support/test_files.h"

namespace {

// Each case reads only the jobs its own run started.
const bool kFreshJobLog = reset_before_each_case(&superfx_job_log_reset);

std::vector<uint8_t> g_rom;
std::vector<uint32_t> g_pixels(256 * 240);

SuperFx *start(const char *rom = "superfx_fixture") {
  g_rom = test_read_rom(rom);
  EXPECT_FALSE(g_rom.empty());
  Snes *snes = boot_generic_driver("superfx", g_rom);
  EXPECT_NE(snes, nullptr);
  if (!snes || !snes->cart) return nullptr;
  EXPECT_EQ(snes->cart->type, kCartSuperFx);
  if (g_ppu) PpuSetExtraSpace(g_ppu, 0);
  return snes->cart->superfx;
}

std::string run_frame() {
  RtlRunFrame(0);
  PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(g_pixels.data()), 256 * 4, kPpuRenderFlagLineRenderer);
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  char line[96];
  snprintf(line, sizeof line, "wram %08X picture %08X", crc32_compute(g_ram, kWramSize),
           crc32_compute(g_pixels.data(), g_pixels.size() * 4));
  return line;
}

uint32_t pixel(int x, int y) { return g_pixels[(size_t)y * 256 + x] & 0xFFFFFF; }

TEST(SuperFxCart, FixturePictureAndAluResults) {
  SuperFx *sfx = start();
  ASSERT_NE(sfx, nullptr);
  for (int f = 0; f < 10; f++) run_frame();
  EXPECT_EQ(g_ram[0x100] | g_ram[0x101] << 8, 1234 + 567);
  EXPECT_EQ(g_ram[0x102] | g_ram[0x103] << 8, 144);
  EXPECT_GT(g_ram[0x104] | g_ram[0x105] << 8, 0);
  // BGRX pixels: colour 1 red, 2 green, 3 blue, 4 white, 0 black.
  auto channels = [](uint32_t p) { return std::vector<int>{(int)(p >> 16) & 0xFF, (int)(p >> 8) & 0xFF, (int)p & 0xFF}; };
  EXPECT_EQ(channels(pixel(10, 10)), (std::vector<int>{0xFF, 0, 0})) << std::hex << pixel(10, 10);
  EXPECT_EQ(channels(pixel(70, 10)), (std::vector<int>{0, 0xFF, 0}));
  EXPECT_EQ(channels(pixel(130, 30)), (std::vector<int>{0, 0, 0xFF}));
  // Picture line y shows BG1 row y + 1: GSU rows 0-63 are lines 0-62.
  EXPECT_EQ(channels(pixel(200, 62)), (std::vector<int>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(pixel(200, 63), 0u);
  EXPECT_EQ(pixel(10, 100), 0u);
}

// The plotting demos' start-up: each bit-plane DMA is armed on channels 0
// and 1 while HDMA writes a brightness table to INIDISP on channel 1, whose
// count is 0 (64 KiB). HDMA owns channel 1, so its general DMA stops at
// once: every frame takes one frame of guest time, and at frames 300 and
// 600 the plotted bands show with each row's brightness from the table.
TEST(SuperFxCart, GeneralDmaBesideHdmaStopsOnTheHdmaChannel) {
  ASSERT_NE(start("superfx_gdma_hdma"), nullptr);
  for (int frames = 1; frames <= 600; frames++) {
    run_frame();
    ASSERT_LT(g_cpu.master_clock, (uint64_t)(frames + 1) * kSnesFrameMaster) << "frame " << frames;
    if (frames % 300) continue;
    SCOPED_TRACE("frame " + std::to_string(frames));
    EXPECT_GT(g_ram[0x104] | g_ram[0x105] << 8, 0) << "GSU jobs";
    for (int y = 0; y < 224; y++) {
      const int level = 15 - y / 16;
      const uint32_t grey = (uint32_t)(255 * (level + 1) / 16);
      if (y < 63) {
        ASSERT_EQ(pixel(200, y), grey * 0x010101u) << "white band, row " << y;
        ASSERT_EQ(pixel(10, y), grey << 16) << "red band, row " << y;
      } else {
        ASSERT_EQ(pixel(200, y), 0u) << "row " << y;
      }
    }
  }
}

TEST(SuperFxCart, StateDumpListsTheJobLog) {
  ASSERT_NE(start(), nullptr);
  for (int f = 0; f < 5; f++) run_frame();
  char dir[] = "/tmp/superfx_dump_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  EXPECT_EQ(snes_state_dump(dir, "d", nullptr, 0, 0, 224, 5), 0);
  const std::vector<uint8_t> bytes = test_read_file(std::string(dir) + "/d.gsu.tsv");
  const std::string text(bytes.begin(), bytes.end());
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "# start_master\tstop_master\tclocks\tpc24");
  int rows = 0;
  while (std::getline(in, line)) {
    unsigned long long start = 0, stop = 0;
    long long clocks = 0;
    unsigned pc = 0;
    ASSERT_EQ(sscanf(line.c_str(), "%llu\t%llu\t%lld\t%06X", &start, &stop, &clocks, &pc), 4) << line;
    EXPECT_EQ(clocks, stop ? (long long)(stop - start) : -1) << line;
    EXPECT_EQ(pc, 0x0080FCu);  // gsu_main
    rows++;
  }
  EXPECT_GT(rows, 0);
  EXPECT_EQ(system((std::string("rm -rf ") + dir).c_str()), 0);
}

TEST(SuperFxCart, SnapshotTakenWhileAJobRunsRunsOnAsTheStraightRun) {
  SuperFx *sfx = start();
  ASSERT_NE(sfx, nullptr);
  int frames = 0;
  for (; frames < 20 || (!superfx_is_running(sfx) && frames < 60); frames++) run_frame();
  ASSERT_TRUE(superfx_is_running(sfx)) << "the snapshot should catch a job in flight";
  SavedMachine saved;
  ASSERT_NO_FATAL_FAILURE(save_machine(&saved));
  std::vector<std::string> straight;
  for (int f = 0; f < 20; f++) straight.push_back(run_frame());

  ASSERT_NO_FATAL_FAILURE(load_saved_state(saved));
  for (int f = 0; f < 20; f++) ASSERT_EQ(run_frame(), straight[f]) << "snapshot, frame " << frames + f + 1;

  ASSERT_NO_FATAL_FAILURE(load_saved_rollback(saved));
  for (int f = 0; f < 20; f++) ASSERT_EQ(run_frame(), straight[f]) << "rollback, frame " << frames + f + 1;
}


// HDMA on a Super FX board reads its table from the cartridge as the bus
// maps it, through bank $00's 32 KiB pages or bank $40's 64 KiB pages: every
// picture row shows the brightness the ROM table gives its line.
TEST(SuperFxCart, HdmaGradientFollowsTheTableInRom) {
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "bank $00" : "bank $40");
    g_rom = test_read_rom("superfx_hdma");
    ASSERT_FALSE(g_rom.empty());
    memset(g_ram, 0, kWramSize);
    GenericBootPolicy policy{};
    policy.pokes[0] = {0x7E0000, mode};
    policy.poke_count = 1;
    ASSERT_NE(boot_generic_driver("superfx", g_rom, &policy), nullptr);
    ASSERT_EQ(g_snes->cart->type, kCartSuperFx);
    PpuSetExtraSpace(g_ppu, 0);
    for (int f = 0; f < 3; f++) run_frame();
    snes_generic_frame_driver_set_boot_policy(nullptr);
    const uint32_t table = g_ram[0x10] | g_ram[0x11] << 8 | g_ram[0x12] << 16;
    ASSERT_EQ(table >> 16, mode == 0 ? 0x00u : 0x40u);
    // The table's bytes in the image: bank $00 from $8000 is ROM offset 0.
    const uint32_t at = mode == 0 ? (table & 0x7FFF) : (table & 0xFFFF);
    ASSERT_LT(at + 29, g_rom.size());
    int row = 0;
    for (uint32_t e = at; g_rom[e] != 0 && row < 224; e += 2) {
      const int level = g_rom[e + 1] & 15;
      const uint32_t grey = level ? (uint32_t)(255 * (level + 1) / 16) : 0;
      for (int n = 0; n < g_rom[e] && row < 224; n++, row++)
        ASSERT_EQ(pixel(128, row), grey * 0x010101u) << "row " << row << " level " << level;
    }
    EXPECT_EQ(row, 224);
  }
}

}  // namespace
