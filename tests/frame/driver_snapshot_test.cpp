// The generic driver's resume record in snapshots: where the interrupted
// program stands (its full 24-bit address) and whether it waits in WAI come
// back with a load, and a record under a tag that is not the driver's is
// refused even when the bytes after the tag are intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/generic_machine.h"
#include "runtime/rtl_savestate.h"

namespace {

constexpr int kFramesBeforeSave = 5;
constexpr int kFramesAfterSave = 4;

std::vector<uint8_t> save_snapshot() {
  std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
  return snap;
}

// The wake-up and NMI counts of the fixture.
std::pair<uint16_t, uint16_t> counts() { return {GenericMachine::word(0x12), GenericMachine::word(0x10)}; }

// The machine rests in WAI in bank $80 after a few frames.
struct WaitingInHighBank : ::testing::Test {
  GenericMachine m{"machine_wai_high_bank"};
  std::vector<uint8_t> snap;
  uint32_t resume = 0;
  void SetUp() override {
    m.frames(kFramesBeforeSave);
    resume = snes_generic_frame_driver_resume_pc();
    ASSERT_EQ(resume >> 16, 0x80u) << std::hex << resume;
    snap = save_snapshot();
  }
};

TEST_F(WaitingInHighBank, LoadRestoresTheResumeAddressAndTheWait) {
  m.frames(kFramesAfterSave);
  const auto straight = counts();
  ASSERT_EQ(straight.first, straight.second);  // one wake-up per NMI

  // Forget where the program stood, then load.
  snes_generic_frame_driver_reset();
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), resume);
  m.frames(kFramesAfterSave);
  // Still waiting after the load: only the NMIs wake the program, so the
  // counts run on exactly as in the straight run.
  EXPECT_EQ(counts(), straight);
}

TEST_F(WaitingInHighBank, RecordUnderAnotherTagIsRefused) {
  static const uint8_t kTag[4] = {'G', 'F', 'D', 'R'};
  auto at = std::find_end(snap.begin(), snap.end(), kTag, kTag + 4);
  ASSERT_NE(at, snap.end());
  at[0] = 'X';  // the tag alone changes; the record's body stays intact

  m.frames(1);
  const uint32_t before = snes_generic_frame_driver_resume_pc();
  const auto counts_before = counts();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(snap.data(), snap.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[frame-driver] snapshot ends with bytes that are not the driver's record; refused\n");
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), before);
  EXPECT_EQ(counts(), counts_before);  // the machine is as it was
}

}  // namespace
