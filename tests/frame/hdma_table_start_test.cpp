// Each frame's picture is drawn from the HDMA table start the frame began
// with, as the console loads it at the top of the frame: a bank ($43x4)
// written in the middle of the picture does not reach back to its first
// rows, and a start moved during one frame is the next frame's table.
#include <gtest/gtest.h>

#include "frame/generic_machine.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;                             // brightness 15
constexpr uint32_t kDimRed = (uint32_t)(255 * (7 + 1) / 16) << 16;  // brightness 7
constexpr uint32_t kDarkRed = (uint32_t)(255 * (3 + 1) / 16) << 16;  // brightness 3
constexpr int kMovingNmi = 4;  // the NMI that points the channel at table B

TEST(HdmaTableStart, EachPictureUsesTheStartItsFrameBeganWith) {
  GenericMachine m("pictures_hdma_table_moves");
  int nmis_before = 0;
  bool saw_b = false;
  for (int f = 1; f <= 10; f++) {
    m.frames(1);
    SCOPED_TRACE(testing::Message() << "frame " << f << ", NMIs before it " << nmis_before);
    const int nmis = GenericMachine::word(0x10);
    if (f > 1) {
      // The boot frame's V-IRQ left bank $7E, and only an NMI puts $00
      // back: until then a frame starts from the copies in bank $7E.
      const uint32_t first_rows = nmis_before >= 1 ? kRed : kDarkRed;
      // Table B from the frame after the NMI that moved the start.
      const bool table_b = nmis_before >= kMovingNmi;
      const int split = table_b ? 50 : 100;
      saw_b |= table_b;
      EXPECT_EQ(m.at(128, 0), first_rows);
      EXPECT_EQ(m.at(128, split - 1), first_rows);
      EXPECT_EQ(m.at(128, split), kDimRed);
      EXPECT_EQ(m.at(128, 200), kDimRed);
    }
    nmis_before = nmis;
  }
  EXPECT_TRUE(saw_b);
}

}  // namespace
