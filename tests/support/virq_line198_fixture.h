// What machine_virq_enable_line198.s leaves in work RAM: a V-IRQ at line
// 100 enabled (with NMI and auto-joypad) once the beam is at line 198 of the
// boot frame. The first IRQ comes at line 100 of the next frame, so the IRQ
// count stored at NMI n reads n - 1 for as far as the NMIs went.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

inline void expect_virq_counts_from_zero(const uint8_t *ram, int min_nmis) {
  EXPECT_EQ(ram[0x26] | ram[0x27] << 8, 198) << "V counter latched at the enable";
  const int nmis = ram[0x22];
  ASSERT_GE(nmis, min_nmis) << "NMIs";
  for (int n = 0; n < nmis && n < 16; n++) EXPECT_EQ(ram[0x30 + n], n) << "IRQ count stored at NMI " << n + 1;
}
