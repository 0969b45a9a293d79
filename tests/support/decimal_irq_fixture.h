// What machine_irq_decimal.s leaves in work RAM: interrupts entered while
// the main program is in decimal mode. Each handler must see I set and D
// clear and add in binary, and the main program's decimal sums stay right
// after every return; the fixture counts what went wrong.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

inline void expect_interrupts_clear_decimal(const uint8_t *ram, int min_interrupts) {
  auto word = [ram](uint32_t a) { return ram[a] | ram[a + 1] << 8; };
  EXPECT_GE(word(0x20), min_interrupts) << "NMIs";
  EXPECT_GE(word(0x22), min_interrupts) << "IRQs";
  EXPECT_EQ(word(0x24), 0) << "handlers that saw D set";
  EXPECT_EQ(word(0x26), 0) << "handlers that saw I clear";
  EXPECT_EQ(word(0x28), 0) << "handler sums done in decimal";
  EXPECT_EQ(word(0x2A), 0) << "main-loop sums not in decimal after a return";
  EXPECT_EQ(ram[0x2C] & 0x0C, 0x04) << "P seen inside the last handler";
}
