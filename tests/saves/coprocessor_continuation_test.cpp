// Save states of the coprocessor fixture cartridges through the generic
// frame driver: a state loaded over a machine that has moved on, and a load
// refused over a running machine, both go on with exactly the frames of a
// run that never left the saved point; a snapshot from before the driver
// kept its record still loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/saved_machine.h"
#include "support/test_files.h"

namespace {

constexpr int kSavedAt = 100;
constexpr int kFrames = 100;

std::vector<uint8_t> g_rom;
std::vector<uint32_t> g_pixels(256 * 240);

bool boot(const char *rom, const char *title) {
  g_rom = test_read_rom(rom);
  if (g_rom.empty()) return false;
  if (!boot_generic_driver(title, g_rom)) return false;
  PpuSetExtraSpace(g_ppu, 0);
  return true;
}

// One frame run and drawn: the CRCs of work RAM and of the picture.
std::string run_frame() {
  RtlRunFrame(0);
  PpuBeginDrawing(g_ppu, reinterpret_cast<uint8_t *>(g_pixels.data()), 256 * 4, kPpuRenderFlagLineRenderer);
  g_rtl_game_info->draw_ppu_frame();
  char line[64];
  snprintf(line, sizeof line, "wram %08X picture %08X", crc32_compute(g_ram, kWramSize),
           crc32_compute(g_pixels.data(), g_pixels.size() * 4));
  return line;
}

std::vector<std::string> run_frames(int n) {
  std::vector<std::string> out;
  for (int f = 0; f < n; f++) out.push_back(run_frame());
  return out;
}

void expect_frames(const std::vector<std::string> &expected, const char *what) {
  for (size_t f = 0; f < expected.size(); f++)
    ASSERT_EQ(run_frame(), expected[f]) << what << ", frame " << kSavedAt + f + 1;
}

struct Cart {
  const char *rom;
  const char *title;
};

// Test names and failure lines show the ROM, not the struct's bytes.
void PrintTo(const Cart &cart, std::ostream *os) { *os << cart.rom; }

void run_to_saved_point(const Cart &cart) {
  ASSERT_TRUE(boot(cart.rom, cart.title));
  for (int f = 0; f < kSavedAt; f++) run_frame();
}

// Boots the cartridge, saves at the saved point; `straight` gets the frames
// after it, and the machine is left that far on (saved there too in `later`
// when given).
void save_and_run_on(const Cart &cart, SavedMachine *saved, std::vector<std::string> *straight,
                     SavedMachine *later = nullptr) {
  ASSERT_NO_FATAL_FAILURE(run_to_saved_point(cart));
  ASSERT_NO_FATAL_FAILURE(save_machine(saved));
  *straight = run_frames(kFrames);
  if (later) {
    ASSERT_NO_FATAL_FAILURE(save_machine(later));
  }
}

class CoprocessorContinuation : public testing::TestWithParam<Cart> {};

// The snapshot alone (what a slot file holds) and the rollback blob, each
// loaded over the machine a hundred frames on.
TEST_P(CoprocessorContinuation, LoadedStateRunsOnAsTheStraightRun) {
  SavedMachine saved;
  std::vector<std::string> straight;
  ASSERT_NO_FATAL_FAILURE(save_and_run_on(GetParam(), &saved, &straight));

  ASSERT_TRUE(RtlLoadSnapshotFromMemory(saved.snapshot.data(), saved.snapshot.size()));
  ASSERT_NO_FATAL_FAILURE(expect_frames(straight, "snapshot"));

  ASSERT_NO_FATAL_FAILURE(load_saved_rollback(saved));
  ASSERT_NO_FATAL_FAILURE(expect_frames(straight, "rollback"));
}

// Loads of the later state refused part-way, after some of the image was
// read, over a machine booted again and run to the saved point: it runs on
// as if none was tried.
TEST_P(CoprocessorContinuation, RefusedLoadLeavesTheRunAsItWas) {
  SavedMachine saved, later;
  std::vector<std::string> straight;
  ASSERT_NO_FATAL_FAILURE(save_and_run_on(GetParam(), &saved, &straight, &later));
  ASSERT_NO_FATAL_FAILURE(run_to_saved_point(GetParam()));

  const std::vector<uint8_t> blob(later.rollback.begin(), later.rollback.begin() + later.rollback_size);
  const std::vector<uint8_t> tail(blob.end() - kRtlRollbackTail, blob.end());
  const size_t snapshot_size = later.snapshot.size();
  testing::internal::CaptureStderr();
  for (size_t cut : {snapshot_size / 2, snapshot_size - 1}) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> snapshot(later.snapshot.begin(), later.snapshot.begin() + cut);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size()));
    std::vector<uint8_t> rollback(blob.begin(), blob.begin() + cut);
    rollback.insert(rollback.end(), tail.begin(), tail.end());
    EXPECT_FALSE(RtlRollbackLoadFromMemory(rollback.data(), rollback.size()));
  }
  testing::internal::GetCapturedStderr();
  ASSERT_NO_FATAL_FAILURE(expect_frames(straight, "after the refused loads"));
}

// A snapshot written before the driver kept its record ends with the body:
// it still loads, and the program goes on from where it stands.
TEST(DriverRecord, SnapshotWithoutTheRecordStillLoads) {
  ASSERT_TRUE(boot("superfx_fixture", "superfx"));
  for (int f = 0; f < 30; f++) run_frame();
  const GameInfo *driver = g_rtl_game_info;
  GameInfo without_record = *driver;
  without_record.save_extra_state = nullptr;
  RtlRegisterGame(&without_record);
  std::vector<uint8_t> snapshot(RtlSaveSnapshotToMemory(nullptr, 0));
  ASSERT_EQ(RtlSaveSnapshotToMemory(snapshot.data(), snapshot.size()), snapshot.size());
  RtlRegisterGame(driver);
  for (int f = 0; f < 5; f++) run_frame();
  const uint32_t resume_pc = snes_generic_frame_driver_resume_pc();
  const uint64_t clock = g_cpu.master_clock;
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(snapshot.data(), snapshot.size()));
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), resume_pc);
  EXPECT_EQ(g_cpu.master_clock, clock);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CoprocessorContinuation,
                         testing::Values(Cart{"superfx_fixture", "superfx"}, Cart{"sa1_fixture", "sa1"},
                                         Cart{"cx4_fixture", "cx4"}, Cart{"dsp1_commands", "dsp1"},
                                         Cart{"dsp1_multiply", "dsp1"}, Cart{"sdd1_fixture", "sdd1"}),
                         [](const testing::TestParamInfo<Cart> &i) { return std::string(i.param.rom); });

}  // namespace
