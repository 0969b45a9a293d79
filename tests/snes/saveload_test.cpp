/*
 * Checks the saveload functions of the CPU, DMA, joypad, cartridge and machine body, each wrapped
 * in a Component so that one loop can treat them alike. The tests cover three things: saving,
 * loading and saving again gives the same bytes, timing fields sit at fixed offsets, and a machine
 * loaded with random bytes stays within its ranges and keeps running. save_bytes and load_bytes
 * carry the data through memory streams.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "snes_test_support.h"

namespace {

// Puts every component into a non-default state.
void scramble(TestMachine &m) {
  Snes *s = m.snes;
  // The fixed seed gives the same contents on every run.
  std::mt19937 rng(1234);
  for (auto &b : m.wram) b = (uint8_t)rng();
  s->cpu->a = 0x1234;
  s->cpu->pc = 0x8123;
  s->cpu->k = 0x80;
  s->cpu->n = 1;
  for (int i = 0; i < 0x80; i++) {
    // Skips $43xC to $43xE, the unused registers of each channel.
    if ((i & 0xF) >= 0xC && (i & 0xF) <= 0xE) continue;
    snes_write(s, (uint16_t)(0x4300 + i), (uint8_t)rng());
  }
  s->dma->unitTimer = 6;
  s->dma->hdma_pending_init = 0x5A;
  snes_writeReg(s, 0x4207, 0x44);
  snes_writeReg(s, 0x4209, 0x21);
  snes_writeReg(s, 0x4200, 0xB1);
  snes_writeReg(s, 0x4202, 7);
  snes_writeReg(s, 0x4203, 9);
  s->wram_port = 0x1ABCD;
  s->apu_owed = 123.25;
  s->irq_count = 77;
  s->irq_late_key = 0x00650011;
  s->vtime_behind_count = 3;
  s->hdma_beam_off = true;
  // Moves beam and clock well off their reset values, by about 219 lines of 1364 cycles.
  snes_advance_master_cycles(s, 300000);
  s->pad1_state = 0x0ABC;
  snes_writeReg(s, 0x4016, 1);
  snes_writeReg(s, 0x4016, 0);
  // One read after the strobe leaves the serial counter partway through the pad's bits.
  snes_readReg(s, 0x4016);
  joypad_set_pad(6, 0x123);
  joypad_set_connected(7, true);
}

struct Component {
  const char *name;
  std::function<void(SaveLoadStream *)> fn;
};

}  // namespace

TEST(SaveLoad, SaveLoadSaveIsByteIdenticalForEveryComponent) {
  TestMachine m;
  scramble(m);
  Snes *s = m.snes;
  std::vector<uint8_t> img(65536);
  for (size_t i = 0; i < img.size(); i++) img[i] = (uint8_t)i;
  cart_load(s->cart, kCartLoRom, img.data(), (uint32_t)img.size(), 8192);
  for (uint32_t i = 0; i < 8192; i++) s->cart->sram[i] = (uint8_t)(i * 5);

  std::vector<Component> comps = {
      {"cpu", [&](SaveLoadStream *ss) { cpu_saveload(s->cpu, ss); }},
      {"dma", [&](SaveLoadStream *ss) { dma_saveload(s->dma, ss); }},
      {"joypad", [&](SaveLoadStream *ss) { joypad_saveload(ss); }},
      {"cart", [&](SaveLoadStream *ss) { cart_saveload(s->cart, ss); }},
      {"machine body", [&](SaveLoadStream *ss) { snes_saveload(s, ss); }},
  };
  // Pins the stream sizes; the cartridge's 8192 is its SRAM size. The 0 for the machine body means
  // its size is not checked.
  const size_t expect_size[] = {24, 222, 58, 8192, 0};
  for (size_t i = 0; i < comps.size(); i++) {
    SCOPED_TRACE(comps[i].name);
    std::vector<uint8_t> a = save_bytes(comps[i].fn);
    if (expect_size[i]) {
      EXPECT_EQ(a.size(), expect_size[i]);
    }
    ASSERT_TRUE(load_bytes(a, comps[i].fn));
    std::vector<uint8_t> b = save_bytes(comps[i].fn);
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(s->cpu->e, 0);  // the body always leaves native mode
  size_t blob_size = 0;
  EXPECT_NE(joypad_state_blob(&blob_size), nullptr);
  EXPECT_EQ(blob_size, 58u);
}

TEST(SaveLoad, TimingBlockLayout) {
  TestMachine m;
  Snes *s = m.snes;
  s->hpos = 0x0102;
  s->vpos = 0x0005;
  s->htime = 0x1AB;
  s->irq_late_line = 0xBEEF;
  s->multiply_a = 0x5A;
  s->div_result = 0xCAFE;
  std::vector<uint8_t> body = save_bytes([&](SaveLoadStream *ss) { snes_saveload(s, ss); });
  // The timing block sits 96 + 131072 + 4 + 7 + 58 + 1 bytes before the end.
  const size_t t = body.size() - (96 + 131072 + 4 + 7 + 58 + 1);
  // Fields are stored low byte first, so hpos $0102 appears as 02 01. The two bytes of each value
  // differ, which exposes a swapped order.
  EXPECT_EQ(body[t + 0], 0x02);
  EXPECT_EQ(body[t + 1], 0x01);
  EXPECT_EQ(body[t + 2], 0x05);
  EXPECT_EQ(body[t + 20], 0xAB);
  EXPECT_EQ(body[t + 21], 0x01);
  EXPECT_EQ(body[t + 48], 0xEF);
  EXPECT_EQ(body[t + 49], 0xBE);
  EXPECT_EQ(body[t + 87], 0x5A);
  EXPECT_EQ(body[t + 92], 0xFE);
  EXPECT_EQ(body[t + 93], 0xCA);
}

TEST(SaveLoad, RandomBytesNeverCrash) {
  // The controller block (multitaps included) is process-wide and outlives
  // the machine: put back what the random loads replace.
  struct KeepPads {
    // Declared ahead of the machine, so the copy is taken before the machine is reset and put back
    // after it is freed.
    JoypadState saved = g_jp;
    ~KeepPads() { g_jp = saved; }
  } keep_pads;
  TestMachine m;
  Snes *s = m.snes;
  std::vector<uint8_t> img(65536, 0xEA);
  cart_load(s->cart, kCartHiRom, img.data(), (uint32_t)img.size(), 2048);
  std::mt19937 rng(99);
  std::vector<Component> comps = {
      {"cpu", [&](SaveLoadStream *ss) { cpu_saveload(s->cpu, ss); }},
      {"dma", [&](SaveLoadStream *ss) { dma_saveload(s->dma, ss); }},
      {"joypad", [&](SaveLoadStream *ss) { joypad_saveload(ss); }},
      {"cart", [&](SaveLoadStream *ss) { cart_saveload(s->cart, ss); }},
      {"machine body", [&](SaveLoadStream *ss) { snes_saveload(s, ss); }},
  };
  for (int round = 0; round < 8; round++) {
    for (Component &c : comps) {
      SCOPED_TRACE(c.name);
      // Saving first supplies a buffer of the right length; only its contents are then replaced.
      std::vector<uint8_t> bytes = save_bytes(c.fn);
      for (auto &b : bytes) b = (uint8_t)rng();
      // The result is ignored because random data may be accepted or refused. Either way the
      // fields below must end up in range, since they serve as beam positions and indexes.
      load_bytes(bytes, c.fn);
      // Whatever was loaded, the machine keeps running within its bounds.
      EXPECT_LT(s->hpos, 1364);
      EXPECT_LT(s->vpos, 262);
      EXPECT_LT(s->wram_port, 0x20000u);
      for (const DmaChannel &ch : s->dma->channel) {
        EXPECT_LT(ch.mode, 8);
        EXPECT_LT(ch.unitIndex, 4);
      }
      // A failed EXPECT does not stop the test, so the beam is brought back into range before the
      // machine runs on for two frames.
      s->hpos %= 1364;
      s->vpos %= 262;
      snes_advance_master_cycles(s, 2 * kSnesFrameMaster);
      for (int r = 0x4210; r < 0x4220; r++) snes_readReg(s, (uint16_t)r);
      snes_readReg(s, 0x4016);
      snes_readReg(s, 0x4017);
      snes_readBBus(s, 0x80);
      dma_primeHdmaFirstLine(s->dma);
      for (int bank = 0; bank < 256; bank += 3) cart_read(s->cart, (uint8_t)bank, 0x6000);
    }
  }
}
