// The APU catch-up pays off the cycles the runtime owes the APU: the whole
// part of what is owed, at most 10000 cycles per call. The fraction waits
// for the next call; anything owed beyond 10000 is dropped, so a long stall
// never turns into one huge burst.
#include <gtest/gtest.h>

#include "snes/apu.h"
#include "snes_test_support.h"

TEST(ApuCatchup, RunsTheWholeOwedCyclesUpToTenThousand) {
  struct Case {
    double owed;
    uint64_t run;
    double left;
  } cases[] = {
      {0.75, 0, 0.75},   {1.0, 1, 0.0},        {500.25, 500, 0.25},
      {9999.5, 9999, 0.5}, {10000.0, 10000, 0.0}, {10000.5, 10000, 0.0}, {250000.0, 10000, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.owed);
    TestMachine m;
    m.snes->apu_owed = c.owed;
    const uint64_t apu_before = m.snes->apu->apuCycles;
    uint64_t calls0 = 0, cycles0 = 0, calls1 = 0, cycles1 = 0;
    snes_catchup_stats(&calls0, &cycles0);
    snes_catchupApu(m.snes);
    snes_catchup_stats(&calls1, &cycles1);
    EXPECT_EQ(m.snes->apu->apuCycles - apu_before, c.run);
    EXPECT_EQ(cycles1 - cycles0, c.run);
    EXPECT_EQ(calls1 - calls0, 1u);
    EXPECT_DOUBLE_EQ(m.snes->apu_owed, c.left);
  }
}
