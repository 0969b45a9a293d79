#include <gtest/gtest.h>

#include "snes_test_support.h"

namespace {
// Button bits: B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
constexpr uint16_t kB = 1 << 0, kStart = 1 << 3, kRight = 1 << 7, kA = 1 << 8, kR = 1 << 11;

void strobe(Snes *s) {
  snes_writeReg(s, 0x4016, 1);
  snes_writeReg(s, 0x4016, 0);
}
}  // namespace

TEST(Joypad, SerialReadOrderThenOnes) {
  TestMachine m;
  Snes *s = m.snes;
  s->pad1_state = kB | kStart | kRight | kA | kR;
  s->pad2_state = kStart;
  strobe(s);
  const int expect[16] = {1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(snes_readReg(s, 0x4016), expect[i]) << "bit " << i;
  for (int i = 0; i < 20; i++) EXPECT_EQ(snes_readReg(s, 0x4016), 1);
  EXPECT_EQ(s->port1_reads, 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(snes_readReg(s, 0x4017), i == 3 ? 1 : 0) << "port 2 bit " << i;
  EXPECT_EQ(s->port1_latch, s->pad1_state);

  // While the strobe is held every read is the live B button.
  snes_writeReg(s, 0x4016, 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(snes_readReg(s, 0x4016), 1);
  s->pad1_state = 0;
  EXPECT_EQ(snes_readReg(s, 0x4016), 0);
}

TEST(Joypad, MultitapSlotsCountersAndConnectedFlags) {
  TestMachine m;
  Snes *s = m.snes;
  joypad_set_multitap(1, true);
  EXPECT_EQ(joypad_player_count(), 5);
  EXPECT_TRUE(joypad_get_connected(4));
  EXPECT_FALSE(joypad_get_connected(5));
  for (int slot = 0; slot < 5; slot++) joypad_set_pad(slot, (uint16_t)(1 << slot));  // slot n presses bit n
  joypad_set_pad(9, 0xFFF);  // ignored
  EXPECT_EQ(joypad_get_pad(9), 0);

  snes_writeReg(s, 0x4016, 1);
  EXPECT_EQ(snes_readReg(s, 0x4017), 2);  // multitap port while strobed
  snes_writeReg(s, 0x4016, 0);

  // I/O line of port 2 high: slots 1 and 2 on data lines 0 and 1.
  snes_writeReg(s, 0x4201, 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4213), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4017), 0);     // bit 0
  EXPECT_EQ(snes_readReg(s, 0x4017), 1);     // bit 1: slot 1
  EXPECT_EQ(snes_readReg(s, 0x4017), 2);     // bit 2: slot 2
  // I/O line low: slots 3 and 4, with their own counter.
  snes_writeReg(s, 0x4201, 0x00);
  for (int bit = 0; bit < 16; bit++) {
    uint8_t v = snes_readReg(s, 0x4017);
    EXPECT_EQ(v, (bit == 3 ? 1 : 0) | (bit == 4 ? 2 : 0)) << bit;
  }
  EXPECT_EQ(snes_readReg(s, 0x4017), 3);  // 17th read: connected flags of slots 3 and 4
  joypad_set_connected(4, false);
  EXPECT_EQ(snes_readReg(s, 0x4017), 3);  // later reads: 1s on both lines
  // Back to the high line: its counter continued from 3.
  snes_writeReg(s, 0x4201, 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4017), 0);
  // Port 1 without a multitap is still slot 0.
  EXPECT_EQ(snes_readReg(s, 0x4016), 1);
  EXPECT_EQ(joypad_read_serial(s, 1), 0);  // bit 4 of slot 1
  // The high line's 17th read with only slot 1 connected: 1 on data line 0,
  // 0 on data line 1.
  for (int bit = 5; bit < 16; bit++) snes_readReg(s, 0x4017);
  joypad_set_connected(2, false);
  EXPECT_EQ(snes_readReg(s, 0x4017), 1);

  joypad_set_multitap(0, true);
  EXPECT_EQ(joypad_player_count(), 8);
  joypad_set_multitap(2, true);  // ignored
  joypad_set_multitap(0, false);
  joypad_set_multitap(1, false);
}

TEST(Joypad, AutoReadRegisters) {
  TestMachine m;
  Snes *s = m.snes;
  // Without multitaps the registers are live.
  s->pad1_state = kB;
  EXPECT_EQ(snes_readReg(s, 0x4219), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4218), 0x00);
  s->pad2_state = kA;
  EXPECT_EQ(snes_readReg(s, 0x421A), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x421C), 0x00);
  EXPECT_EQ(SwapInputBits(0x0001), 0x8000);
  EXPECT_EQ(joypad_auto_read_reg(kR, 0x4218), 0x10);

  // With a multitap on port 2 they read 0 until the first auto-read.
  joypad_set_multitap(1, true);
  joypad_set_pad(0, kB);
  joypad_set_pad(1, kStart);
  joypad_set_pad(2, kA);
  snes_writeReg(s, 0x4201, 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4219), 0x00);
  // The beam starts the read at line 225 when enabled.
  snes_writeReg(s, 0x4200, 0x01);
  s->vpos = 225;
  s->hpos = 0;
  snes_advance_master_cycles(s, 10);
  EXPECT_EQ(snes_readReg(s, 0x4212) & 1, 1);
  EXPECT_EQ(snes_readReg(s, 0x4219), 0x80);  // slot 0: B
  EXPECT_EQ(snes_readReg(s, 0x421B), 0x10);  // slot 1: Start
  EXPECT_EQ(snes_readReg(s, 0x421E), 0x80);  // slot 2: A (low byte of the reversed word)
  EXPECT_EQ(snes_readReg(s, 0x421C), 0x00);  // port 1 has no multitap
  EXPECT_EQ(s->port1_reads, 16);
  EXPECT_EQ(snes_readReg(s, 0x4016), 1);     // plain port: past 16 bits
  joypad_set_multitap(1, false);
}
