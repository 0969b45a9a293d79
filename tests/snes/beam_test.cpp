#include <gtest/gtest.h>

#include "snes_test_support.h"

namespace {

Snes *g_machine = nullptr;
std::vector<std::pair<int, int>> g_hdma_beam;  // (line, position) of each WMDATA write

void record_wram_write(uint32_t, uint8_t, const char *source, uint8_t) {
  if (std::string(source) == "wmdata") g_hdma_beam.emplace_back(g_machine->vpos, g_machine->hpos);
}

}  // namespace

TEST(Beam, FullFrameEventsAndHdmaSteps) {
  TestMachine m;
  Snes *s = m.snes;
  g_machine = s;
  g_hdma_beam.clear();
  snes_set_wram_write_log_hook(record_wram_write);
  // HDMA channel 0, mode 0, to WMDATA: one byte per line from a repeat table
  // in WRAM ($7E:1000: $FF + 127 bytes, $E2 + 98 bytes, end).
  uint8_t *w = m.wram.data();
  int p = 0x1000;
  w[p++] = 0xFF;
  for (int i = 0; i < 127; i++) w[p++] = (uint8_t)i;
  w[p++] = 0xE2;
  for (int i = 0; i < 98; i++) w[p++] = (uint8_t)(127 + i);
  w[p++] = 0x00;
  s->wram_port = 0x10000;
  snes_write(s, 0x4300, 0x00);
  snes_write(s, 0x4301, 0x80);
  snes_write(s, 0x4302, 0x00);
  snes_write(s, 0x4303, 0x10);
  snes_write(s, 0x4304, 0x7E);
  snes_writeReg(s, 0x420C, 0x01);
  EXPECT_EQ(g_vornak_last_hdmaen, 0x01);

  // Start at the last line so the frame start (HDMA init) happens first.
  s->vpos = 261;
  EXPECT_EQ(snes_advance_master_cycles(s, 1364), 1364u);
  EXPECT_EQ(s->vpos, 0);
  EXPECT_EQ(s->hpos, 0);
  // Frame start loaded the table once: no transfer yet.
  EXPECT_EQ(s->dma->channel[0].tableAddr, 0x1001);
  EXPECT_EQ(s->dma->channel[0].lineCounter, 0xFF);
  EXPECT_EQ(s->dma->hdma_pending_init, 0);
  EXPECT_TRUE(g_hdma_beam.empty());
  g_hdma_beam.clear();
  s->wram_port = 0x10000;

  // Line 5 just before the HDMA dot, then at it.
  s->vpos = 0;
  uint64_t clock0 = s->master_clock;
  snes_advance_master_cycles(s, 5 * 1364 + 1023);
  EXPECT_EQ(g_hdma_beam.size(), 5u);
  snes_advance_master_cycles(s, 1);
  EXPECT_EQ(g_hdma_beam.size(), 6u);

  // On to vertical blank: the NMI flag rises on entering line 225.
  uint32_t to225 = snes_master_clocks_until_line(s, 225);
  EXPECT_EQ(to225, 225u * 1364 - (5 * 1364 + 1024));
  EXPECT_EQ(snes_advance_master_cycles(s, to225), to225);
  EXPECT_EQ(s->vpos, 225);
  EXPECT_EQ(s->hpos, 0);
  EXPECT_TRUE(s->nmi_flag);
  EXPECT_TRUE(s->in_vblank);
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x82);
  EXPECT_EQ(snes_readReg(s, 0x4210), 0x02);

  // The rest of the frame.
  uint32_t rest = snes_master_clocks_until_line(s, 0);
  EXPECT_EQ(snes_advance_master_cycles(s, rest), rest);
  EXPECT_EQ(s->master_clock - clock0, kSnesFrameMaster);
  EXPECT_EQ(s->vpos, 0);
  EXPECT_EQ(s->hpos, 0);
  EXPECT_FALSE(s->nmi_flag);
  EXPECT_FALSE(s->in_vblank);
  ASSERT_EQ(g_hdma_beam.size(), 225u);
  for (size_t i = 0; i < g_hdma_beam.size(); i++) {
    EXPECT_EQ(g_hdma_beam[i].first, (int)i);
    EXPECT_EQ(g_hdma_beam[i].second, 1024);
    EXPECT_EQ(m.wram[0x10000 + i], (uint8_t)i);
  }
  // The next frame start loaded the table again.
  EXPECT_EQ(s->dma->channel[0].tableAddr, 0x1001);
  EXPECT_FALSE(s->dma->channel[0].hdmaDone);
  snes_set_wram_write_log_hook(nullptr);
}

TEST(Beam, WholeFrameWithNothingEnabled) {
  TestMachine m;
  Snes *s = m.snes;
  EXPECT_EQ(snes_advance_master_cycles(s, kSnesFrameMaster), kSnesFrameMaster);
  EXPECT_EQ(s->vpos, 0);
  EXPECT_EQ(s->hpos, 0);
  EXPECT_FALSE(s->nmi_flag);
  EXPECT_EQ(s->master_clock, kSnesFrameMaster);
}

TEST(Beam, IrqPointsFallOnTheProgrammedLine) {
  TestMachine m;
  Snes *s = m.snes;
  // V-IRQ only, line 10: from line 9 position 1000 by 2000 stops at 10:1.
  s->vpos = 9;
  s->hpos = 1000;
  snes_writeReg(s, 0x4209, 10);
  snes_writeReg(s, 0x420A, 0);
  snes_writeReg(s, 0x4200, 0x20);
  EXPECT_EQ(snes_advance_master_cycles(s, 2000), 365u);
  EXPECT_EQ(s->vpos, 10);
  EXPECT_EQ(s->hpos, 1);
  EXPECT_TRUE(s->irq_flag);
  EXPECT_EQ(snes_master_clocks_until_irq(s), 0u);  // flag pending
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x80);
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x00);
  EXPECT_EQ(s->irq_count, 1u);

  // H-IRQ: htime 341 has no point, 340 is at 1360.
  s->vpos = 20;
  s->hpos = 0;
  snes_writeReg(s, 0x4207, 341 & 0xFF);
  snes_writeReg(s, 0x4208, 1);
  snes_writeReg(s, 0x4200, 0x10);
  EXPECT_EQ(snes_master_clocks_until_irq(s), 0u);
  EXPECT_EQ(snes_advance_master_cycles(s, 1364), 1364u);
  EXPECT_FALSE(s->irq_flag);
  snes_writeReg(s, 0x4207, 340 & 0xFF);
  EXPECT_EQ(snes_master_clocks_until_irq(s), 1360u);
  EXPECT_EQ(snes_advance_master_cycles(s, 1364), 1361u);
  EXPECT_TRUE(s->irq_flag);

  // H- and V-IRQ together, and advancing by the query lands on the point.
  struct Case {
    int vtime, htime, from_line, from_pos;
  };
  for (Case c : {Case{100, 50, 0, 0}, Case{100, 50, 100, 500}, Case{3, 0, 200, 7}, Case{250, 300, 250, 10}}) {
    SCOPED_TRACE(testing::Message() << "vtime " << c.vtime << " htime " << c.htime << " from " << c.from_line << ":"
                                    << c.from_pos);
    snes_readReg(s, 0x4211);
    s->vpos = (uint16_t)c.from_line;
    s->hpos = (uint16_t)c.from_pos;
    s->irq_fired_this_frame = false;
    snes_writeReg(s, 0x4209, (uint8_t)c.vtime);
    snes_writeReg(s, 0x4207, (uint8_t)c.htime);
    snes_writeReg(s, 0x4208, (uint8_t)(c.htime >> 8));
    snes_writeReg(s, 0x4200, 0x30);
    uint32_t d = snes_master_clocks_until_irq(s);
    uint64_t at = 0;
    ASSERT_TRUE(snes_next_irq_master(s, 1000, &at));
    EXPECT_EQ(at, 1000u + d);
    uint32_t moved = 0;
    while (moved < d) moved += snes_advance_master_cycles(s, d - moved);
    EXPECT_FALSE(s->irq_flag);
    EXPECT_EQ(s->vpos, c.vtime);
    EXPECT_EQ(s->hpos, c.htime * 4);
    EXPECT_EQ(snes_advance_master_cycles(s, 10), 1u);
    EXPECT_TRUE(s->irq_flag);
  }
  // Clearing both enables acknowledges a pending IRQ.
  snes_writeReg(s, 0x4200, 0x00);
  EXPECT_EQ(snes_readReg(s, 0x4211), 0x00);
}

TEST(Beam, SyncHoldAndNudge) {
  TestMachine m;
  Snes *s = m.snes;
  EXPECT_EQ(snes_sync_master_clock(s, 5000), 5000u);
  EXPECT_EQ(s->hpos, 5000 - 3 * 1364);
  EXPECT_EQ(snes_sync_master_clock(s, 100), 0u);  // behind: only the clock moves
  EXPECT_EQ(s->master_clock, 100u);
  EXPECT_EQ(s->vpos, 3);
  snes_beam_hold(7);
  EXPECT_EQ(snes_sync_master_clock(s, 999999), 7u);
  EXPECT_EQ(s->master_clock, 100u);
  snes_beam_hold(0);

  // Ending exactly at line 225 raises NMI; the auto-read starts with the next advance.
  s->vpos = 224;
  s->hpos = 0;
  snes_writeReg(s, 0x4200, 0x01);
  snes_advance_master_cycles(s, 1364);
  EXPECT_TRUE(s->nmi_flag);
  EXPECT_EQ(s->auto_joy_timer, 0);
  snes_advance_master_cycles(s, 100);
  EXPECT_EQ(s->auto_joy_timer, 4224 - 100);

  // $4212 nudges the beam 64 cycles without moving the master clock.
  uint64_t clock = s->master_clock;
  uint8_t v = snes_readReg(s, 0x4212);
  EXPECT_EQ(v, 0x81);
  EXPECT_EQ(s->hpos, 164);
  EXPECT_EQ(s->master_clock, clock);
}

// Below snes_sync_quiet_until every sync only moves the beam along, so many
// small syncs leave what one sync to the same clock leaves, and nothing on
// the way fires (no HDMA step, IRQ, vblank or new frame). With no raster IRQ
// on, the bound passes the line ends and HDMA points at which nothing
// happens.
TEST(Beam, QuietBoundSyncsAddUp) {
  TestMachine m;
  Snes *s = m.snes;
  struct Beam {
    uint16_t vpos, hpos, joy;
    uint64_t clock;
    bool irq, nmi, vblank, fired;
    uint32_t late;
    bool operator==(const Beam &) const = default;
  };
  auto beam = [&] {
    return Beam{s->vpos, s->hpos, s->auto_joy_timer, s->master_clock, s->irq_flag, s->nmi_flag,
                s->in_vblank, s->irq_fired_this_frame, s->irq_late_key};
  };
  auto set = [&](const Beam &b) {
    s->vpos = b.vpos;
    s->hpos = b.hpos;
    s->auto_joy_timer = b.joy;
    s->master_clock = b.clock;
    s->irq_flag = b.irq;
    s->nmi_flag = b.nmi;
    s->in_vblank = b.vblank;
    s->irq_fired_this_frame = b.fired;
    s->irq_late_key = b.late;
  };
  constexpr uint32_t L = kSnesLineMaster;
  struct Case {
    uint16_t line, pos;
    uint8_t nmitimen;  // $4200: $10 H-IRQ, $20 V-IRQ
    uint16_t htime, vtime;
    uint16_t joy;
    uint8_t hdmaen;      // $420C
    uint32_t want_room;  // 0: the next sync may do more
  } cases[] = {
      {10, 100, 0, 0, 0, 0, 0, (225 - 10) * L - 100},       // no HDMA: up to the vblank
      {10, 1200, 0, 0, 0, 0, 0, (225 - 10) * L - 1200},     // past the line's end
      {224, 1300, 0, 0, 0, 0, 0, L - 1300},                 // the vblank starts at the line's end
      {230, 100, 0, 0, 0, 300, 0, (262 - 230) * L - 100},   // vblank: up to the new frame
      {225, 0, 0, 0, 0, 0, 0, 0},                           // vblank start
      {10, 100, 0, 0, 0, 0, 1, 1024 - 100},                 // HDMA on: up to the HDMA point
      {10, 1024, 0, 0, 0, 0, 1, L - 1024 + 1024},           // at the HDMA point: up to the next one
      {224, 1100, 0, 0, 0, 0, 1, L - 1100},                 // the vblank comes first
      {230, 100, 0, 0, 0, 0, 1, (262 - 230) * L - 100},     // no HDMA point in the vblank
      {40, 200, 0x10, 100, 0, 0, 0, 400 - 200 + 1},         // H-IRQ ahead on the line
      {40, 200, 0x30, 100, 41, 0, 0, 1024 - 200},           // H+V IRQ on another line
      {40, 500, 0x10, 100, 0, 0, 0, 0},                     // H-IRQ point passed, not noted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.pos << " nmitimen " << int(c.nmitimen) << " hdmaen "
                                    << int(c.hdmaen));
    snes_writeReg(s, 0x4200, 0);
    snes_readReg(s, 0x4211);
    snes_writeReg(s, 0x4207, (uint8_t)c.htime);
    snes_writeReg(s, 0x4208, (uint8_t)(c.htime >> 8));
    snes_writeReg(s, 0x4209, (uint8_t)c.vtime);
    snes_writeReg(s, 0x420A, (uint8_t)(c.vtime >> 8));
    snes_writeReg(s, 0x4200, c.nmitimen);
    snes_writeReg(s, 0x420C, c.hdmaen);
    const Beam start{c.line, c.pos, c.joy, 50000, false, c.line >= 225, c.line > 224, false, 0};
    set(start);
    const uint8_t pending_init = dma_hdma_pending_init_get(s->dma);
    const uint64_t bound = snes_sync_quiet_until(s);
    EXPECT_EQ(bound ? bound - start.clock : 0, c.want_room);
    if (!bound) continue;
    for (uint64_t t = start.clock + 3; t < bound; t += 3) snes_sync_master_clock(s, t);
    const Beam stepped = beam();
    EXPECT_FALSE(stepped.irq);
    EXPECT_EQ(stepped.nmi, start.nmi);
    EXPECT_EQ(stepped.vpos < 225, c.line < 225);
    EXPECT_EQ(dma_hdma_pending_init_get(s->dma), pending_init);  // no HDMA step ran
    set(start);
    snes_sync_master_clock(s, stepped.clock);
    EXPECT_TRUE(beam() == stepped);
  }
  snes_writeReg(s, 0x4200, 0);
  snes_writeReg(s, 0x420C, 0);
}

// One sync over whole lines with nothing on the way: the beam lands on the
// line and dot that many 1364-cycle lines further on, the auto-joypad timer
// counts the whole stretch down and no HDMA step runs.
TEST(Beam, SyncAcrossIdleLines) {
  TestMachine m;
  Snes *s = m.snes;
  struct Case {
    uint16_t line, pos, joy;
    uint8_t hdmaen;
    uint32_t cycles;
    uint16_t want_line, want_pos, want_joy;
  } cases[] = {
      {10, 100, 0, 0, 3 * 1364, 13, 100, 0},
      {10, 1300, 5000, 0, 1364 + 100, 12, 36, 5000 - 1464},
      {200, 50, 100, 0, 24 * 1364 + 1000, 224, 1050, 0},     // short of the vertical blank
      {10, 1100, 0, 1, 500, 11, 236, 0},                     // HDMA on: short of the next point
      {230, 10, 0, 1, 20 * 1364, 250, 10, 0},                // the vertical blank's lines
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << ":" << c.pos << " + " << c.cycles);
    snes_writeReg(s, 0x4200, 0);
    snes_writeReg(s, 0x420C, c.hdmaen);
    s->vpos = c.line;
    s->hpos = c.pos;
    s->auto_joy_timer = c.joy;
    s->in_vblank = c.line > 224;
    s->nmi_flag = false;
    s->master_clock = 70000;
    const uint8_t pending_init = dma_hdma_pending_init_get(s->dma);
    EXPECT_EQ(snes_sync_master_clock(s, 70000 + c.cycles), c.cycles);
    EXPECT_EQ(s->vpos, c.want_line);
    EXPECT_EQ(s->hpos, c.want_pos);
    EXPECT_EQ(s->auto_joy_timer, c.want_joy);
    EXPECT_EQ(s->in_vblank, c.want_line > 224);
    EXPECT_FALSE(s->nmi_flag);
    EXPECT_EQ(s->master_clock, 70000 + c.cycles);
    EXPECT_EQ(dma_hdma_pending_init_get(s->dma), pending_init);
  }
  snes_writeReg(s, 0x420C, 0);
}

TEST(Beam, LineQueries) {
  TestMachine m;
  Snes *s = m.snes;
  EXPECT_EQ(snes_master_clocks_until_line(nullptr, 5), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 262), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 0), 0u);
  EXPECT_EQ(snes_master_clocks_until_line(s, 1), 1364u);
  s->hpos = 4;
  EXPECT_EQ(snes_master_clocks_until_line(s, 0), kSnesFrameMaster - 4);
}

TEST(CpuRecord, FlagsAndEmulationMode) {
  Cpu c{};
  cpu_reset(&c);
  EXPECT_EQ(c.sp, 0x0100);
  EXPECT_EQ(cpu_getFlags(&c), 0x34);
  c.x = 0x1234;
  c.sp = 0x01FF;
  cpu_setFlags(&c, 0x00);
  EXPECT_EQ(c.mf, 1);
  EXPECT_EQ(c.xf, 1);
  EXPECT_EQ(c.sp >> 8, 1);
  EXPECT_EQ(c.x, 0x34);
  c.e = 0;
  c.x = 0x1234;
  cpu_setFlags(&c, 0xC3);
  EXPECT_EQ(cpu_getFlags(&c), 0xC3);
  EXPECT_EQ(c.x, 0x1234);
}
