// The register router: read and write routing tables, APU port scheduling
// and observers, 16-bit accesses with the VRAM word path, and the SPC upload
// shortcut.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame_fixture.h"
#include "host/apu_lock.h"
#include "ppu/ppu.h"
#include "runtime/cpu_state.h"
#include "runtime/register_router.h"
#include "snes/apu.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/snes.h"
#include "snes/spc.h"

namespace {

struct RouterTest : ::testing::Test {
  void SetUp() override {
    g_title = TestTitle{};
    ASSERT_NE(frame_start_machine(), nullptr);
  }
  void TearDown() override { frame_drop_machine(); }
  Apu *apu() { return g_snes->apu; }
  Ppu *ppu() { return g_snes->ppu; }
};

std::vector<int> s_calls;
int obs_consume_a(uint16_t, uint8_t) {
  s_calls.push_back(1);
  return 1;
}
int obs_pass_b(uint16_t, uint8_t) {
  s_calls.push_back(2);
  return 0;
}
int read_obs_flip(uint16_t addr, uint8_t *v) {
  if (addr != 0x2141) return 0;
  *v ^= 0xFF;
  return 1;
}

}  // namespace

TEST_F(RouterTest, ReadRowsReachTheirOwners) {
  const uint8_t ob = 0x3C;
  // MSU-1 absent, unmapped coprocessor windows and gaps: the open bus.
  for (uint16_t a : {0x2000, 0x2007, 0x2181, 0x2183, 0x3000, 0x32FF, 0x4800, 0x5000, 0x4400, 0x21FF})
    EXPECT_EQ(ReadRegOpenBus(a, ob), ob) << std::hex << a;

  // PPU: VRAM data through the read latch ($2139/$213A).
  ppu()->vram[0x1234] = 0xBEEF;
  WriteReg(0x2115, 0x80);
  WriteReg(0x2116, 0x34);
  WriteReg(0x2117, 0x12);
  EXPECT_EQ(ReadRegOpenBus(0x2139, ob), 0xEF);
  EXPECT_EQ(ReadRegOpenBus(0x213A, ob), 0xBE);

  // $2137 first brings the machine to the CPU's clock.
  g_cpu.master_clock += 5 * 1364 + 100;
  ReadRegOpenBus(0x2137, ob);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
  EXPECT_EQ(g_snes->vpos, 5);

  // APU output ports, through the read observers. Without an audio frame the
  // port reads catch the APU up by wall time, so first let the boot ROM pass
  // its port writes ($AA/$BB) and settle in its wait loop: later catch-ups
  // then leave the ports as set here however long the reads take.
  apu_runCycles(apu(), 40000);
  apu()->spcToCpu[0] = 0x5A;
  apu()->spcToCpu[1] = 0x0F;
  EXPECT_EQ(ReadRegOpenBus(0x2140, ob), 0x5A);
  EXPECT_EQ(ReadRegOpenBus(0x2144, ob), 0x5A);  // mirrored every four
  ASSERT_EQ(RtlAddApuPortReadObserver(read_obs_flip), 1);
  EXPECT_EQ(ReadRegOpenBus(0x2141, ob), 0xF0);
  RtlRemoveApuPortReadObserver(read_obs_flip);
  EXPECT_EQ(ReadRegOpenBus(0x2141, ob), 0x0F);

  // WRAM port.
  g_ram[0x10005] = 0x99;
  g_snes->wram_port = 0x10005;
  EXPECT_EQ(ReadRegOpenBus(0x2180, ob), 0x99);
  EXPECT_EQ(g_snes->wram_port, 0x10006u);

  // CPU-side registers.
  g_snes->div_result = 0x1234;
  EXPECT_EQ(ReadRegOpenBus(0x4214, ob), 0x34);
  EXPECT_EQ(ReadRegOpenBus(0x4215, ob), 0x12);
  EXPECT_EQ(recomp_read_internal_reg(0x4214), 0x34);

  // DMA registers.
  WriteReg(0x4312, 0x77);
  EXPECT_EQ(ReadRegOpenBus(0x4312, ob), 0x77);

  // ReadReg uses g_cpu's open bus.
  g_cpu.open_bus = 0x42;
  EXPECT_EQ(ReadReg(0x5000), 0x42);
}

TEST_F(RouterTest, ControllerPortWritesReachTheStrobe) {
  RtlSetPadState(0, 0x001);  // B
  WriteReg(0x4016, 1);
  EXPECT_EQ(g_snes->strobe, 1);
  WriteReg(0x4016, 0);
  EXPECT_EQ(g_snes->strobe, 0);
  EXPECT_EQ(ReadRegOpenBus(0x4016, 0) & 1, 1);  // B
  EXPECT_EQ(ReadRegOpenBus(0x4016, 0) & 1, 0);  // Y
}

TEST_F(RouterTest, WriteRowsReachTheirOwners) {
  // PPU register, recorded for the raster replay.
  g_cpu.master_clock = 3 * 1364;
  WriteReg(0x2105, 0x09);
  EXPECT_EQ(ppu()->bgmode, 0x09);
  EXPECT_EQ(g_snes->vpos, 3);  // the machine reached the CPU's time first

  // APU port outside a frame: applied at once.
  ASSERT_FALSE(g_apu_frame_time_valid);
  WriteReg(0x2142, 0x66);
  EXPECT_EQ(apu()->cpuToSpc[2], 0x66);
  WriteReg(0x217F, 0x67);
  EXPECT_EQ(apu()->cpuToSpc[3], 0x67);

  // WRAM port address and data.
  WriteReg(0x2181, 0x20);
  WriteReg(0x2182, 0x00);
  WriteReg(0x2183, 0x01);
  EXPECT_EQ(g_snes->wram_port, 0x10020u);
  WriteReg(0x2180, 0xAB);
  EXPECT_EQ(g_ram[0x10020], 0xAB);

  // CPU-side registers with the router's own notes.
  WriteReg(0x4200, 0x80);
  EXPECT_TRUE(g_snes->nmi_enabled);
  WriteReg(0x420C, 0x05);
  EXPECT_EQ(g_vornak_last_hdmaen, 0x05);
  WriteReg(0x420D, 0x03);
  EXPECT_EQ(g_memsel, 1);
  WriteReg(0x420D, 0x02);
  EXPECT_EQ(g_memsel, 0);
  recomp_write_internal_reg(0x4202, 7);
  recomp_write_internal_reg(0x4203, 6);
  EXPECT_EQ(g_snes->mul_result, 42);

  // DMA.
  WriteReg(0x4305, 0x34);
  WriteReg(0x4306, 0x12);
  EXPECT_EQ(dma_read(g_snes->dma, 0x4305), 0x34);
  EXPECT_EQ(dma_read(g_snes->dma, 0x4306), 0x12);

  // Dropped: MSU-1 absent, no Super FX or S-DD1, gaps.
  std::vector<uint8_t> before(g_ram, g_ram + kWramSize);
  for (uint16_t a : {0x2000, 0x3000, 0x4800, 0x5000, 0x2184, 0x4400}) WriteReg(a, 0xFF);
  EXPECT_EQ(std::memcmp(before.data(), g_ram, kWramSize), 0);
}

TEST_F(RouterTest, PortWriteWithinAFrameIsScheduledAtItsGuestCycle) {
  snes_frame_counter = 10;
  g_apu_frame_time_valid = true;
  g_apu_frame_clock.frame_start = 1000000;
  g_cpu.master_clock = 1000000 + 178684;
  RtlApuWrite(0x2141, 0x21);
  EXPECT_EQ(apu_portQueueDepth(apu()), 1u);
  EXPECT_EQ(apu()->lastGuest, 10u * 17088 + 8544);
  EXPECT_EQ(rtl_apu_guest_cycle_now(), 179424u);
  // Late in the frame the offset is capped at the frame's last cycle; a clock
  // below the start counts as the end of the frame too.
  g_cpu.master_clock = 1000000 + 3 * 357368;
  const uint64_t last = 10ull * 17088 + 357367ull * 17088 / 357368;
  EXPECT_EQ(rtl_apu_guest_cycle_now(), last);
  g_cpu.master_clock = 999999;
  EXPECT_EQ(rtl_apu_guest_cycle_now(), last);
  // Extended timing counts from the frame's base without a cap.
  g_extended_frame_timing = true;
  g_apu_frame_clock.base = 500000;
  g_cpu.master_clock = 1000000 + 2 * 357368;
  EXPECT_EQ(rtl_apu_guest_cycle_now(), 500000u + 2 * 17088);
  g_cpu.master_clock = 999999;
  EXPECT_EQ(rtl_apu_guest_cycle_now(), 500000u);
  // The SPC700 sees the write once the APU runs to that time.
  g_extended_frame_timing = false;
  RtlApuLock();
  apu_runToGuestCycle(apu(), 179424 + 10, 1 << 20);
  RtlApuUnlock();
  EXPECT_EQ(apu()->cpuToSpc[1], 0x21);
}

TEST_F(RouterTest, FullPortQueueRunsTheApuUntilTheWriteFits) {
  g_apu_frame_time_valid = true;
  for (uint32_t i = 0; i < kApuQueueSize; i++) RtlApuWrite(0x2140, (uint8_t)i);
  EXPECT_EQ(apu_portQueueDepth(apu()), kApuQueueSize);
  RtlApuWrite(0x2140, 0xEE);
  EXPECT_LE(apu_portQueueDepth(apu()), kApuQueueSize);
  EXPECT_EQ(apu()->queue[(apu()->tail - 1) & (kApuQueueSize - 1)].value, 0xEE);
}

TEST_F(RouterTest, WriteObserversConsumeAndAreAllCalled) {
  s_calls.clear();
  ASSERT_EQ(RtlAddApuPortObserver(obs_consume_a), 1);
  ASSERT_EQ(RtlAddApuPortObserver(obs_pass_b), 1);
  EXPECT_EQ(RtlAddApuPortObserver(obs_pass_b), 1);  // already present
  EXPECT_EQ(RtlAddApuPortObserver(nullptr), 0);
  WriteReg(0x2141, 0x44);
  EXPECT_EQ(s_calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(apu()->cpuToSpc[1], 0);  // consumed: never reached the APU
  EXPECT_EQ(rtl_apu_port_observers_filter(0x2141, 0), 1);

  RtlRemoveApuPortObserver(obs_consume_a);
  RtlRemoveApuPortObserver(obs_consume_a);  // absent: nothing changes
  s_calls.clear();
  WriteReg(0x2141, 0x45);
  EXPECT_EQ(s_calls, (std::vector<int>{2}));
  EXPECT_EQ(apu()->cpuToSpc[1], 0x45);
  RtlRemoveApuPortObserver(obs_pass_b);
}

namespace {
template <int N>
int nth_observer(uint16_t, uint8_t) {
  s_calls.push_back(N);
  return 0;
}
}  // namespace

TEST(RouterObservers, NinthObserverIsRefusedAndRemovalKeepsOrder) {
  RtlApuPortObserver fns[9] = {nth_observer<0>, nth_observer<1>, nth_observer<2>, nth_observer<3>, nth_observer<4>,
                               nth_observer<5>, nth_observer<6>, nth_observer<7>, nth_observer<8>};
  for (int i = 0; i < 8; i++) ASSERT_EQ(RtlAddApuPortObserver(fns[i]), 1);
  EXPECT_EQ(RtlAddApuPortObserver(fns[8]), 0);
  RtlRemoveApuPortObserver(fns[3]);
  s_calls.clear();
  rtl_apu_port_observers_filter(0x2140, 0);
  EXPECT_EQ(s_calls, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
  EXPECT_EQ(RtlAddApuPortObserver(fns[8]), 1);
  for (RtlApuPortObserver fn : fns) RtlRemoveApuPortObserver(fn);
}

TEST_F(RouterTest, SixteenBitApuWriteQueuesThePortAboveFirst) {
  g_apu_frame_time_valid = true;
  WriteRegWord(0x2140, 0xBBAA);
  ASSERT_EQ(apu_portQueueDepth(apu()), 2u);
  const ApuPortEvent &first = apu()->queue[apu()->head & (kApuQueueSize - 1)];
  const ApuPortEvent &second = apu()->queue[(apu()->head + 1) & (kApuQueueSize - 1)];
  EXPECT_EQ(first.port, 1);
  EXPECT_EQ(first.value, 0xBB);
  EXPECT_EQ(second.port, 0);
  EXPECT_EQ(second.value, 0xAA);
}

TEST_F(RouterTest, SixteenBitReadsSetTheOpenBus) {
  // Port reads sync the sound CPU; on the guest frame timeline that sync
  // does not depend on how long the host took between the reads.
  g_apu_frame_time_valid = true;
  apu()->spcToCpu[2] = 0x12;
  apu()->spcToCpu[3] = 0x34;
  EXPECT_EQ(ReadRegWord(0x2142), 0x3412);
  EXPECT_EQ(g_cpu.open_bus, 0x34);
  g_snes->mul_result = 0xCAFE;
  EXPECT_EQ(ReadRegWord(0x4216), 0xCAFE);
  EXPECT_EQ(g_cpu.open_bus, 0xCA);
  // An unmapped address reads the open bus, and its neighbour the byte before.
  g_cpu.open_bus = 0x77;
  EXPECT_EQ(ReadRegWord(0x5000), 0x7777);
  // A word read of the last port wraps to port 0.
  apu()->spcToCpu[0] = 0x9A;
  EXPECT_EQ(ReadRegWord(0x2147), 0x9A34);
}

TEST_F(RouterTest, VramWordWriteEqualsTwoByteWritesForEveryVmain) {
  Ppu *p = ppu();
  for (int vmain = 0; vmain < 256; vmain++) {
    for (uint16_t start : {0x0000, 0x1234, 0x7FFF, 0xFFFF}) {
      for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)(i * 7);
      WriteReg(0x2115, (uint8_t)vmain);
      WriteReg(0x2116, (uint8_t)start);
      WriteReg(0x2117, (uint8_t)(start >> 8));
      WriteReg(0x2118, 0xCD);
      WriteReg(0x2119, 0xAB);
      WriteReg(0x2118, 0x21);
      WriteReg(0x2119, 0x43);
      std::vector<uint16_t> expect(p->vram, p->vram + 0x8000);
      const uint16_t expect_addr = p->vramAddr;

      for (int i = 0; i < 0x8000; i++) p->vram[i] = (uint16_t)(i * 7);
      WriteReg(0x2116, (uint8_t)start);
      WriteReg(0x2117, (uint8_t)(start >> 8));
      WriteRegWord(0x2118, 0xABCD);
      WriteRegWord(0x2118, 0x4321);
      ASSERT_EQ(std::memcmp(expect.data(), p->vram, sizeof p->vram), 0)
          << "vmain " << vmain << " start " << start;
      ASSERT_EQ(p->vramAddr, expect_addr) << "vmain " << vmain << " start " << start;
    }
  }
}

namespace {
// Points the direct page of `state` at a 24-bit stream address in WRAM.
void point_stream(CpuState *state, uint16_t dp, uint32_t addr24) {
  state->D = dp;
  g_ram[dp] = (uint8_t)addr24;
  g_ram[(uint16_t)(dp + 1)] = (uint8_t)(addr24 >> 8);
  g_ram[(uint16_t)(dp + 2)] = (uint8_t)(addr24 >> 16);
}
}  // namespace

TEST_F(RouterTest, SpcUploadWithBootRomStartsTheProgram) {
  ASSERT_EQ(apu()->romReadable, 1);
  g_apu_frame_time_valid = true;
  RtlApuWrite(0x2140, 0xCC);  // a queued write that the upload drains
  CpuState st = g_cpu;
  point_stream(&st, 0x0040, 0x008000);
  st.A = 0x12FF;
  st.X = 5;
  st.Y = 6;
  st.z = 0;
  st.n = 1;
  st.P = 0x80;
  ASSERT_EQ(RtlHandleSpcUpload(&st), 1);
  EXPECT_EQ(apu()->ram[0x0200], 0xAA);
  EXPECT_EQ(apu()->ram[0x0201], 0xBB);
  EXPECT_EQ(apu()->spc->pc, 0x0200);
  EXPECT_EQ(apu()->spc->a, 0);
  EXPECT_EQ(apu()->romReadable, 0);
  EXPECT_EQ(apu_portQueueDepth(apu()), 0u);
  EXPECT_EQ(apu()->cpuToSpc[0], 0);
  // The finishing form leaves the CPU as the upload loop would.
  EXPECT_EQ(st.A, 0x1200);
  EXPECT_EQ(st.X, 0);
  EXPECT_EQ(st.Y, 0);
  EXPECT_EQ(st.n, 0);
  EXPECT_EQ(st.z, 1);
  EXPECT_EQ(st.P, 0x02);
}

TEST_F(RouterTest, SpcUploadAcceptsFiveHundredTwelveBlocks) {
  CpuState st = g_cpu;
  point_stream(&st, 0xFFFE, 0x008010);  // the pointer's bytes wrap at 16 bits
  ASSERT_EQ(RtlUploadSpcImageFromDp(&st), 1);
  EXPECT_EQ(apu()->ram[0x0300], 0x00);
  EXPECT_EQ(apu()->ram[0x0301], 0x01);
  EXPECT_EQ(apu()->ram[0x0300 + 511], 0xFF);
  EXPECT_EQ(apu()->spc->pc, 0x0300);
  EXPECT_EQ(st.X, g_cpu.X);  // not the finishing form
}

TEST_F(RouterTest, SpcUploadRefusesAStreamWithTooManyBlocks) {
  std::vector<uint8_t> before(apu()->ram, apu()->ram + 0x10000);
  const uint16_t pc = apu()->spc->pc;
  CpuState st = g_cpu;
  point_stream(&st, 0x0040, 0x008C00);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&st), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[apu] bad SPC upload stream at 00:8C00\n");
  EXPECT_EQ(std::memcmp(before.data(), apu()->ram, 0x10000), 0);
  EXPECT_EQ(apu()->spc->pc, pc);
  EXPECT_EQ(apu()->romReadable, 1);
}

TEST_F(RouterTest, SpcUploadWithoutBootRomClearsThePorts) {
  apu()->romReadable = 0;
  apu()->cpuToSpc[2] = 9;
  apu()->spcToCpu[3] = 9;
  const uint16_t pc = apu()->spc->pc;
  CpuState st = g_cpu;
  point_stream(&st, 0x0040, 0x008000);
  ASSERT_EQ(RtlUploadSpcImageFromDp(&st), 1);
  EXPECT_EQ(apu()->ram[0x0200], 0xAA);
  EXPECT_EQ(apu()->cpuToSpc[2], 0);
  EXPECT_EQ(apu()->spcToCpu[3], 0);
  EXPECT_EQ(apu()->spc->pc, pc);  // the running program is not redirected
}

TEST_F(RouterTest, CatchUpOwesTheApuCyclesForRegisterTraffic) {
  // Outside a frame, a port write pays what the pacing estimate accumulated.
  g_apu_pace_cycles_estimate = 256 * 70;
  g_snes->apu_owed = 0;
  const uint64_t before = apu()->apuCycles;
  RtlApuWrite(0x2140, 1);
  EXPECT_EQ(g_apu_last_sync_cycles, 256u * 70);
  // 2 x trunc(17920 / 256) / 7 = 20 APU cycles were owed and run.
  EXPECT_GE(apu()->apuCycles - before, 20u);
  EXPECT_LT(g_snes->apu_owed, 1.0);
  // While the interpreter drives the APU nothing is accounted.
  g_interp_apu_driving = 1;
  g_apu_pace_cycles_estimate += 256 * 700;
  RtlApuWrite(0x2140, 2);
  EXPECT_EQ(g_apu_last_sync_cycles, 256u * 70);
  g_interp_apu_driving = 0;
}

TEST_F(RouterTest, PaceCheckSyncsOnlyAfterEnoughMasterCycles) {
  snes_frame_counter = 0;
  g_cpu.master_clock = 5000;
  rtl_apu_pace_check();
  EXPECT_EQ(g_apu_last_sync_master, 0u);  // no frame has run yet
  snes_frame_counter = 1;
  g_apu_last_sync_master = 4000;
  rtl_apu_pace_check();
  EXPECT_EQ(g_apu_last_sync_master, 4000u);  // 1000 cycles: not yet
  g_cpu.master_clock = 5024;
  rtl_apu_pace_check();
  EXPECT_EQ(g_apu_last_sync_master, 5024u);
}
