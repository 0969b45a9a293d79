/*
 * Drives the CPU-side registers, general DMA and HDMA through bus writes and checks registers,
 * RAM, channel state and clock cost. setup_channel programs a channel; a write to $420B then runs
 * the general transfer whole before returning, while HDMA needs $420C, dma_initHdma and one
 * dma_doHdma call per line. Transfers aimed at $2140 and up land in g_test_apu_writes, which is
 * global, so each test clears it just before the step it measures.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "snes_test_support.h"

namespace {

std::vector<uint64_t> g_charges;
void record_charge(Snes *, uint64_t cycles) { g_charges.push_back(cycles); }

int g_wmdata_writes = 0;
void count_wmdata(uint32_t, uint8_t, const char *source, uint8_t) {
  if (std::string(source) == "wmdata") g_wmdata_writes++;
}

// Fills $43x0 to $43x6 of one channel: control, low byte of the $21xx target, 24-bit source and
// 16-bit count. A count of 0 stands for 65536 bytes. A transfer uses up address and count, so call
// this again before each new one.
void setup_channel(Snes *s, int ch, uint8_t ctrl, uint8_t badr, uint32_t src, uint16_t size) {
  const uint16_t base = (uint16_t)(0x4300 + ch * 16);
  snes_write(s, base + 0, ctrl);
  snes_write(s, base + 1, badr);
  snes_write(s, base + 2, (uint8_t)src);
  snes_write(s, base + 3, (uint8_t)(src >> 8));
  snes_write(s, base + 4, (uint8_t)(src >> 16));
  snes_write(s, base + 5, (uint8_t)size);
  snes_write(s, base + 6, (uint8_t)(size >> 8));
}

std::vector<uint16_t> written_regs() {
  std::vector<uint16_t> r;
  for (auto &w : g_test_apu_writes) r.push_back(w.first);
  return r;
}
std::vector<uint8_t> written_values() {
  std::vector<uint8_t> r;
  for (auto &w : g_test_apu_writes) r.push_back(w.second);
  return r;
}

}  // namespace

TEST(CpuRegs, MultiplyDivideAndWramPort) {
  TestMachine m;
  Snes *s = m.snes;
  // The write to $4203 starts the multiplication: $FF * $FF = $FE01, read back low byte first from
  // $4216.
  snes_writeReg(s, 0x4202, 0xFF);
  snes_writeReg(s, 0x4203, 0xFF);
  EXPECT_EQ(snes_readReg(s, 0x4216), 0x01);
  EXPECT_EQ(snes_readReg(s, 0x4217), 0xFE);
  snes_writeReg(s, 0x4204, 0x34);
  snes_writeReg(s, 0x4205, 0x12);
  // Dividing by zero gives quotient $FFFF and leaves the dividend $1234 as the remainder. The
  // product and the remainder share $4216/$4217, so a division replaces the earlier product.
  snes_writeReg(s, 0x4206, 0);
  EXPECT_EQ(snes_readReg(s, 0x4214), 0xFF);
  EXPECT_EQ(snes_readReg(s, 0x4215), 0xFF);
  EXPECT_EQ(snes_readReg(s, 0x4216), 0x34);
  EXPECT_EQ(snes_readReg(s, 0x4217), 0x12);
  snes_writeReg(s, 0x4204, 100);
  snes_writeReg(s, 0x4205, 0);
  snes_writeReg(s, 0x4206, 7);
  EXPECT_EQ(snes_readReg(s, 0x4214), 14);
  EXPECT_EQ(snes_readReg(s, 0x4216), 2);
  EXPECT_EQ(snes_readReg(s, 0x4000), 0);
  EXPECT_EQ(snes_readReg(s, 0x420F), 0);

  // WMADD wraps within 17 bits; $2183 keeps only bit 0.
  m.wram[0x1FFFF] = 0xAB;
  // The port address becomes $1FFFF, the last byte of work RAM. The read returns that byte and
  // then steps the address, which wraps to 0.
  snes_write(s, 0x002181, 0xFF);
  snes_write(s, 0x002182, 0xFF);
  snes_write(s, 0x002183, 0x01);
  EXPECT_EQ(snes_read(s, 0x002180), 0xAB);
  EXPECT_EQ(s->wram_port, 0u);
  snes_write(s, 0x002183, 0xFE);
  EXPECT_EQ(s->wram_port, 0u);
  snes_write(s, 0x802180, 0x42);  // WMDATA write through the high mirror
  EXPECT_EQ(m.wram[0], 0x42);
  EXPECT_EQ(s->wram_port, 1u);
  // The low 8 KiB mirror and banks $7E/$7F.
  snes_write(s, 0x001FFF, 0x11);
  EXPECT_EQ(snes_read(s, 0x7E1FFF), 0x11);
  EXPECT_EQ(snes_read(s, 0xBF1FFF), 0x11);
  snes_write(s, 0x7F0000, 0x22);
  EXPECT_EQ(m.wram[0x10000], 0x22);

  // Read-clear of $4211 and the IRQ acknowledge through $4200.
  s->irq_flag = true;
  // Bit 5 keeps an IRQ source enabled, so this write leaves the flag pending for $4211 to report
  // and clear. The later write of $80 has both IRQ enable bits off and drops the flag by itself.
  snes_writeReg(s, 0x4200, 0x20);
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x00);
  s->irq_flag = true;
  snes_writeReg(s, 0x4200, 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x00);
  EXPECT_TRUE(s->nmi_enabled);
  // $4210 outside vertical blank: CPU version only; in_nmi also reads as bit 7.
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x02);
  s->in_nmi = true;
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x82);
  EXPECT_FALSE(s->in_nmi);
}

TEST(Dma, SizeZeroMoves65536BytesAndChargesFirst) {
  TestMachine m;
  Snes *s = m.snes;
  for (int i = 0; i < 0x10000; i++) m.wram[i] = (uint8_t)(i * 3 + (i >> 8));
  g_charges.clear();
  g_wmdata_writes = 0;
  snes_set_master_clock_charge_hook(record_charge);
  snes_set_wram_write_log_hook(count_wmdata);
  // The port starts at bank $7F and the source at $7E, so the transfer copies the first 64 KiB of
  // work RAM onto the second.
  s->wram_port = 0x10000;
  setup_channel(s, 0, 0x00, 0x80, 0x7E0000, 0);
  snes_writeReg(s, 0x420B, 0x01);
  ASSERT_EQ(g_charges.size(), 1u);
  // One charge covers the whole transfer: 12 to start, 8 for the channel and 8 for each of 65536
  // bytes, 524308 in all.
  EXPECT_EQ(g_charges[0], 524308u);
  EXPECT_EQ(g_wmdata_writes, 65536);
  EXPECT_EQ(0, memcmp(m.wram.data(), m.wram.data() + 0x10000, 0x10000));
  // Count and source address both wrap back to 0 after 65536 bytes, so the active flags are what
  // show that the transfer has ended.
  EXPECT_EQ(s->dma->channel[0].size, 0);
  EXPECT_EQ(s->dma->channel[0].aAdr, 0);
  EXPECT_FALSE(s->dma->channel[0].gpActive);
  EXPECT_FALSE(s->dma->gpBusy);

  // Without a hook the beam and clock advance by the cost.
  snes_set_master_clock_charge_hook(nullptr);
  snes_set_wram_write_log_hook(nullptr);
  uint64_t clock = s->master_clock;
  setup_channel(s, 1, 0x00, 0x80, 0x7E0000, 10);
  setup_channel(s, 2, 0x00, 0x80, 0x7E0000, 1);
  snes_writeReg(s, 0x420B, 0x06);
  // The 12 cycles are paid once for both channels, the extra 8 by each: 12 + 8 * (10 + 1) + 8 * (1
  // + 1) = 116.
  EXPECT_EQ(s->master_clock - clock, 12u + 8 * 11 + 8 * 2);
}

TEST(Dma, TransferModePatternsAndAddressing) {
  TestMachine m;
  Snes *s = m.snes;
  for (int i = 0; i < 0x100; i++) m.wram[0x3000 + i] = (uint8_t)i;
  for (int mode = 0; mode < 8; mode++) {
    SCOPED_TRACE(mode);
    g_test_apu_writes.clear();
    setup_channel(s, 3, (uint8_t)mode, 0x40, 0x7E3000, 8);
    snes_writeReg(s, 0x420B, 0x08);
    ASSERT_EQ(g_test_apu_writes.size(), 8u);
    // The source holds 0, 1, 2 and so on, so each value equals its position. The register pattern
    // repeats every four bytes, hence i & 3.
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(g_test_apu_writes[i].first, 0x2140 + kDmaBAdrOffsets[mode][i & 3]);
      EXPECT_EQ(g_test_apu_writes[i].second, i);
    }
  }
  // The log still holds mode 7 from the last pass. Spelling out its registers checks the offset
  // table itself, which the loop above took its expectations from.
  EXPECT_EQ(written_regs(), (std::vector<uint16_t>{0x2140, 0x2140, 0x2141, 0x2141, 0x2140, 0x2140, 0x2141, 0x2141}));
  g_test_apu_writes.clear();
  setup_channel(s, 0, 0x04, 0x40, 0x7E3000, 4);
  snes_writeReg(s, 0x420B, 0x01);
  EXPECT_EQ(written_regs(), (std::vector<uint16_t>{0x2140, 0x2141, 0x2142, 0x2143}));

  // Fixed: the same byte every unit. Decrement: walks down, wrapping in the bank.
  g_test_apu_writes.clear();
  setup_channel(s, 0, 0x08, 0x40, 0x7E3005, 3);
  snes_writeReg(s, 0x420B, 0x01);
  EXPECT_EQ(written_values(), (std::vector<uint8_t>{5, 5, 5}));
  m.wram[0x0001] = 0xA1;
  m.wram[0x0000] = 0xA0;
  m.wram[0xFFFF] = 0xAF;
  m.wram[0xFFFE] = 0xAE;
  g_test_apu_writes.clear();
  // Control bit 4 walks down through $0001, $0000, $FFFF and $FFFE. The address ends at $FFFD and
  // the bank stays $7E, with no borrow from it.
  setup_channel(s, 0, 0x10, 0x40, 0x7E0001, 4);
  snes_writeReg(s, 0x420B, 0x01);
  EXPECT_EQ(written_values(), (std::vector<uint8_t>{0xA1, 0xA0, 0xAF, 0xAE}));
  EXPECT_EQ(s->dma->channel[0].aAdr, 0xFFFD);
  EXPECT_EQ(s->dma->channel[0].aBank, 0x7E);

  // B to A: WMDATA read into WRAM.
  m.wram[0x5000] = 0x3C;
  s->wram_port = 0x5000;
  // Control bit 7 reverses the direction, so the channel's 24-bit address is now the destination.
  setup_channel(s, 0, 0x80, 0x80, 0x7E6000, 1);
  snes_writeReg(s, 0x420B, 0x01);
  EXPECT_EQ(m.wram[0x6000], 0x3C);

  // Register file round trip and the unused registers.
  snes_write(s, 0x4355, 0x12);
  EXPECT_EQ(snes_read(s, 0x4355), 0x12);
  // $435F and $435B reach the same byte, while $435C keeps nothing and reads 0.
  snes_write(s, 0x435F, 0x77);
  EXPECT_EQ(snes_read(s, 0x435B), 0x77);
  snes_write(s, 0x435C, 0x99);
  EXPECT_EQ(snes_read(s, 0x435C), 0x00);
  snes_write(s, 0x4350, 0xFF);
  EXPECT_EQ(snes_read(s, 0x4350), 0xFF);
}

TEST(Hdma, LineCountsRepeatIndirectAndPendingInit) {
  TestMachine m;
  Snes *s = m.snes;
  Dma *dma = s->dma;
  uint8_t *w = m.wram.data();
  // Direct table: $83 (repeat, 3 lines) a b c, $03 (3 lines, once) d, end.
  const uint8_t table[] = {0x83, 0xA0, 0xB0, 0xC0, 0x03, 0xD0, 0x00};
  memcpy(w + 0x4000, table, sizeof(table));
  setup_channel(s, 0, 0x00, 0x40, 0x7E4000, 0);
  // Indirect table on channel 1: 2 lines from $7E:4800, mode 1.
  const uint8_t itable[] = {0x02, 0x00, 0x48, 0x00};
  memcpy(w + 0x4100, itable, sizeof(itable));
  w[0x4800] = 0x11;
  w[0x4801] = 0x22;
  // Control $41 is indirect (bit 6) with mode 1, so each unit writes $2142 and $2143. The table
  // holds a line count and a pointer; the pointer's bank comes from $4317, set next.
  setup_channel(s, 1, 0x41, 0x42, 0x7E4100, 0);
  snes_write(s, 0x4317, 0x7E);
  snes_writeReg(s, 0x420C, 0x03);
  EXPECT_EQ(dma_hdma_pending_init_get(dma), 0x03);
  // The estimate is 224 lines at 16 cycles for channel 0 and 40 for channel 1, plus 4160: 16704.
  EXPECT_EQ(dma_hdmaMasterEstimate(dma), 224u * ((8 + 8) + (8 + 16 + 16)) + 4160);

  dma_initHdma(dma);
  EXPECT_EQ(dma_hdma_pending_init_get(dma), 0);
  // In indirect mode the count field holds the data pointer, loaded here from the table's first
  // entry.
  EXPECT_EQ(dma->channel[1].size, 0x4800);
  std::vector<std::vector<std::pair<uint16_t, uint8_t>>> lines;
  for (int line = 0; line < 8; line++) {
    g_test_apu_writes.clear();
    dma_doHdma(dma);
    lines.push_back(g_test_apu_writes);
  }
  using W = std::vector<std::pair<uint16_t, uint8_t>>;
  EXPECT_EQ(lines[0], (W{{0x2140, 0xA0}, {0x2142, 0x11}, {0x2143, 0x22}}));
  EXPECT_EQ(lines[1], (W{{0x2140, 0xB0}}));
  EXPECT_EQ(lines[2], (W{{0x2140, 0xC0}}));
  EXPECT_EQ(lines[3], (W{{0x2140, 0xD0}}));
  for (int l = 4; l < 8; l++) EXPECT_TRUE(lines[l].empty()) << l;
  EXPECT_TRUE(dma->channel[0].hdmaDone);
  EXPECT_TRUE(dma->channel[1].hdmaDone);
  // The pointer has moved past the two data bytes, and the table's end marker did not reload it.
  EXPECT_EQ(dma->channel[1].size, 0x4802);

  // Enabling a channel mid-frame loads its table at the next line step
  // without a transfer on that line.
  setup_channel(s, 2, 0x00, 0x41, 0x7E4000, 0);
  snes_writeReg(s, 0x420C, 0x07);
  // Channels 0 and 1 were enabled already, so only the new bit 2 waits for its table.
  EXPECT_EQ(dma_hdma_pending_init_get(dma), 0x04);
  g_test_apu_writes.clear();
  dma_doHdma(dma);
  EXPECT_TRUE(g_test_apu_writes.empty());
  dma_doHdma(dma);
  EXPECT_EQ(g_test_apu_writes, (W{{0x2141, 0xA0}}));
  // Disabling clears the pending bit.
  snes_writeReg(s, 0x420C, 0x00);
  // The write of 0 before this one makes channel 2 newly enabled again, which sets its pending bit
  // for the last write to clear.
  snes_writeReg(s, 0x420C, 0x04);
  snes_writeReg(s, 0x420C, 0x00);
  EXPECT_EQ(dma_hdma_pending_init_get(dma), 0);
}

TEST(Hdma, PrimingWritesOneLineAndLeavesEveryFieldIdentical) {
  TestMachine m;
  Snes *s = m.snes;
  Dma *dma = s->dma;
  const uint8_t table[] = {0x81, 0x10, 0x20, 0x30, 0x40, 0x00};
  memcpy(m.wram.data() + 0x4000, table, sizeof(table));
  setup_channel(s, 5, 0x04, 0x40, 0x7E4000, 0);
  snes_writeReg(s, 0x420C, 0x20);
  dma_initHdma(dma);
  auto image = [&] {
    std::vector<uint8_t> v = save_bytes([&](SaveLoadStream *ss) { dma_saveload(dma, ss); });
    // Appended by hand so that the comparison covers the pending mask whatever the stream holds.
    v.push_back(dma->hdma_pending_init);
    return v;
  };
  const std::vector<uint8_t> before = image();
  g_test_apu_writes.clear();
  // Sends the first line's four bytes to the B bus but must not consume them: table position, line
  // counter and flags have to match the image taken before.
  dma_primeHdmaFirstLine(dma);
  EXPECT_EQ(before, image());
  EXPECT_EQ(written_regs(), (std::vector<uint16_t>{0x2140, 0x2141, 0x2142, 0x2143}));
  EXPECT_EQ(written_values(), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST(Dma, OffMapSourceIsReportedOnce) {
  // Starting from the first case, changing only the flag or only the board type turns the answer
  // to false.
  EXPECT_TRUE(dma_source_is_offmap(kCartLoRom, false, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartLoRom, true, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartHiRom, false, 0x80, 0x1000));
  EXPECT_FALSE(dma_source_is_offmap(kCartDsp1, false, 0x80, 0x8000));
}

// HDMA owns its channel from the frame's set-up on: a general DMA on that
// channel stops at HDMA's next line step with the rest of its count left
// (the A address as far as it got), unit by unit and run whole alike, and
// one armed behind a longer transfer on a lower channel moves nothing. A
// channel whose HDMA table has ended for the frame is left alone.
TEST(Dma, HdmaTakesItsChannelFromAGeneralDma) {
  // Channel 1: HDMA to $2140 from a table of one 100-line entry, its count
  // 0 (64 KiB for a general DMA). Channel 2: a table that has ended.
  const uint8_t table[] = {0x64, 0x5A, 0x00};
  // Channel 2's table address points at the closing 0, so set-up finds it ended at once. A failed
  // ASSERT leaves only this lambda, not the test that calls it.
  auto setup = [&](TestMachine &m) {
    memcpy(m.wram.data() + 0x4000, table, sizeof table);
    setup_channel(m.snes, 1, 0x00, 0x40, 0x7E4000, 0);
    setup_channel(m.snes, 2, 0x00, 0x41, 0x7E4002, 0x0040);
    snes_writeReg(m.snes, 0x420C, 0x06);
    dma_initHdma(m.snes->dma);
    ASSERT_FALSE(m.snes->dma->channel[1].hdmaDone);
    ASSERT_TRUE(m.snes->dma->channel[2].hdmaDone);
  };
  // Bytes moved since a count of 0: an untouched count gives 0, and $FF38 gives 200. The mask
  // makes a complete 64 KiB run read as 0 too.
  auto moved = [](const DmaChannel &c) { return (uint32_t)(0x10000 - c.size) & 0xFFFF; };
  {
    SCOPED_TRACE("unit by unit");
    TestMachine m;
    Dma *dma = m.snes->dma;
    setup(m);
    dma_startDma(dma, 0x06, false);
    for (int i = 0; i < 200; i++) dma_doDma(dma);
    const uint32_t before = moved(dma->channel[1]);
    ASSERT_GT(before, 0u);
    dma_doHdma(dma);
    EXPECT_FALSE(dma->channel[1].gpActive);
    // The bound turns a transfer that never finishes into a failed check instead of a hang.
    for (int i = 0; i < 1000 && dma->gpBusy; i++) dma_doDma(dma);
    EXPECT_FALSE(dma->gpBusy);
    EXPECT_EQ(moved(dma->channel[1]), before);
    EXPECT_EQ(dma->channel[1].aAdr, 0x4000 + before);
    EXPECT_EQ(dma->channel[2].size, 0) << "the ended channel ran to its end";
  }
  {
    SCOPED_TRACE("whole, at the start of line 10");
    TestMachine m;
    Snes *s = m.snes;
    setup(m);
    s->vpos = 10;
    s->hpos = 0;
    g_test_apu_writes.clear();
    const uint64_t clock = s->master_clock;
    snes_writeReg(s, 0x420B, 0x02);
    const DmaChannel &c = s->dma->channel[1];
    const uint32_t n = moved(c);
    EXPECT_GT(n, 0u);
    // A line has 1364 master cycles and a byte costs 8, so at most 170 bytes fit before HDMA's
    // next step.
    EXPECT_LT(n, 1364u / 8) << "stopped within the line";
    EXPECT_FALSE(c.gpActive);
    EXPECT_EQ(c.aAdr, 0x4000 + n);
    EXPECT_EQ(s->master_clock - clock, 12u + 8 * (n + 1));
    size_t gp_writes = 0;
    for (const auto &w : g_test_apu_writes) gp_writes += w.first == 0x2140;
    // HDMA on channel 1 writes to $2140 as well, so the log may hold more entries than the general
    // DMA moved.
    EXPECT_GE(gp_writes, n);
  }
  {
    SCOPED_TRACE("whole, behind a longer transfer on channel 0");
    TestMachine m;
    Snes *s = m.snes;
    setup(m);
    // 512 bytes take 4096 cycles, about three lines, so HDMA steps have passed before channel 1
    // gets its turn.
    setup_channel(s, 0, 0x00, 0x80, 0x7E0000, 0x0200);
    s->vpos = 10;
    s->hpos = 0;
    const uint64_t clock = s->master_clock;
    snes_writeReg(s, 0x420B, 0x07);
    EXPECT_EQ(s->dma->channel[0].size, 0);
    EXPECT_EQ(s->dma->channel[1].size, 0) << "moved nothing";
    EXPECT_EQ(s->dma->channel[1].aAdr, 0x4000);
    EXPECT_EQ(s->dma->channel[2].size, 0) << "the ended channel ran to its end";
    // Channel 1 adds nothing, not even its 8 cycles of set-up: 12 + 4104 + 520 = 4636. This also
    // tells its untouched count of 0 from a full 64 KiB run, which would end with the same count
    // and address.
    EXPECT_EQ(s->master_clock - clock, 12u + 8 * (0x200 + 1) + 8 * (0x40 + 1));
    EXPECT_FALSE(s->dma->gpBusy);
  }
}
