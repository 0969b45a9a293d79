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
#include "support/saved_machine.h"
#include "support/test_files.h"

namespace {

std::vector<uint8_t> g_rom;
std::vector<uint32_t> g_pixels(256 * 240);

SuperFx *start() {
  g_rom = test_read_rom("superfx_fixture");
  EXPECT_FALSE(g_rom.empty());
  RtlRegisterGame(snes_generic_frame_driver_game_info("superfx"));
  snes_generic_frame_driver_reset();
  Snes *snes = SnesInit(g_rom.data(), g_rom.size());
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

}  // namespace
