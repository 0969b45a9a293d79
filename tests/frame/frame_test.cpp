// Machine start, the frame runner's APU timeline, speculative frames,
// the watchdog jump point, pads and multitap, and reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "frame_fixture.h"
#include "host/sha256.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "runtime/register_router.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/joypad.h"
#include "snes/snes.h"
#include "support/scoped_env.h"

namespace {

struct FrameTest : ::testing::Test {
  void SetUp() override {
    g_title = TestTitle{};
    ASSERT_NE(frame_start_machine(), nullptr);
  }
  void TearDown() override { frame_drop_machine(); }
};

std::string sha256sum_of(const char *path) {
  std::string cmd = std::string("sha256sum '") + path + "'";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  char *ok = fgets(buf, sizeof buf, p);
  pclose(p);
  if (!ok) return "";
  return std::string(buf, strnlen(buf, 64));
}

}  // namespace

TEST(MachineStart, TitleIsUnknownBeforeRegistration) {
  EXPECT_STREQ(rtl_game_title(), "unknown");
  RtlRegisterGame(&kTestGameInfo);
  EXPECT_STREQ(rtl_game_title(), "frametest");
  RtlRegisterGame(nullptr);
  EXPECT_STREQ(rtl_game_title(), "unknown");
}

TEST_F(FrameTest, SnesInitIdentifiesTheRomAndStartsInNativeMode) {
  std::vector<uint8_t> rom = frame_read_file(FRAME_ROM);
  ASSERT_EQ(rom.size(), 32768u);
  const RtlRomIdentity *id = rtl_rom_identity();
  ASSERT_TRUE(id->valid);
  // The digest equals the system tool's and the library's over the file bytes.
  EXPECT_EQ(std::string(id->rom_sha256), sha256sum_of(FRAME_ROM));
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + i * 2, 3, "%02x", digest[i]);
  EXPECT_STREQ(id->rom_sha256, hex);
  EXPECT_STREQ(id->mapper, "lorom");
  // No program module registered: module "main" with empty digests.
  EXPECT_STREQ(id->module_id, "main");
  EXPECT_STREQ(id->program_digest, "");
  EXPECT_STREQ(id->build_digest, "");

  ASSERT_NE(g_snes_cpu, nullptr);
  EXPECT_EQ(g_snes_cpu, g_snes->cpu);
  EXPECT_EQ(g_snes_cpu->e, 0);
  EXPECT_EQ(g_snes_cpu->sp, 0x01FF);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
  EXPECT_EQ(g_snes->cart->type, kCartLoRom);
  EXPECT_EQ(g_rom, g_snes->cart->rom);
  EXPECT_EQ(g_sram, g_snes->cart->sram);
  EXPECT_EQ(g_sram_size, 8192u);
  EXPECT_EQ(g_title.rom_loaded_calls, 1);
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_FALSE(g_apu_frame_time_valid);
  // The charge hook moves g_cpu's clock and brings the machine along.
  rtl_snes_charge_master_cycles(g_snes, 1364);
  EXPECT_EQ(g_cpu.master_clock, 1364u);
  EXPECT_EQ(g_snes->master_clock, 1364u);
  EXPECT_EQ(g_snes->vpos, 1);
}

// A digest the caller already has is taken for the image it describes (a
// stand-in digest shows that nothing was hashed again); one for an image at
// another offset is ignored and the cartridge's image is hashed.
TEST(MachineStart, AKnownDigestStandsOnlyForTheImageItDescribes) {
  RtlRegisterGame(&kTestGameInfo);
  std::vector<uint8_t> rom = frame_read_file(FRAME_ROM);
  ASSERT_FALSE(rom.empty());
  RtlKnownRomDigest known{};
  memset(known.sha256, 0xAB, sizeof known.sha256);
  known.image_offset = 0;
  ASSERT_NE(SnesInitWithDigest(rom.data(), rom.size(), &known), nullptr);
  std::string stand_in;
  for (int i = 0; i < 32; i++) stand_in += "ab";
  EXPECT_EQ(std::string(rtl_rom_identity()->rom_sha256), stand_in);
  frame_drop_machine();

  known.image_offset = 512;
  ASSERT_NE(SnesInitWithDigest(rom.data(), rom.size(), &known), nullptr);
  EXPECT_EQ(std::string(rtl_rom_identity()->rom_sha256), sha256sum_of(FRAME_ROM));
  frame_drop_machine();
}

TEST(MachineStart, RejectedRomGivesNullAndNoSramChange) {
  RtlRegisterGame(&kTestGameInfo);
  g_sram = nullptr;
  g_sram_size = 0;
  std::vector<uint8_t> tiny(1024, 0xEA);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SnesInit(tiny.data(), tiny.size()), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_sram, nullptr);
  EXPECT_EQ(g_sram_size, 0u);
  EXPECT_FALSE(rtl_rom_identity()->valid);
  snes_free(g_snes);
  g_snes = nullptr;
}

// A start that refuses its image, or has none, after one that ran an image
// does not report the earlier image as loaded.
TEST(MachineStart, ALaterStartWithoutAnImageKeepsNoEarlierIdentity) {
  ASSERT_NE(frame_start_machine(), nullptr);
  ASSERT_TRUE(rtl_rom_identity()->valid);
  frame_drop_machine();
  std::vector<uint8_t> tiny(1024, 0xEA);
  testing::internal::CaptureStdout();
  EXPECT_EQ(SnesInit(tiny.data(), tiny.size()), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(rtl_rom_identity()->valid);
  EXPECT_STREQ(rtl_rom_identity()->rom_sha256, "");
  snes_free(g_snes);
  g_snes = nullptr;
  ASSERT_NE(frame_start_machine(), nullptr);
  frame_drop_machine();
  ASSERT_NE(SnesInit(nullptr, 0), nullptr);
  EXPECT_FALSE(rtl_rom_identity()->valid);
  frame_drop_machine();
}

TEST(MachineStart, WithoutRomTheCartridgeGetsAZeroedSramStub) {
  g_title = TestTitle{};
  RtlRegisterGame(&kTestGameInfo);
  Snes *snes = SnesInit(nullptr, 0);
  ASSERT_NE(snes, nullptr);
  EXPECT_EQ(g_sram_size, 2048u);
  ASSERT_NE(g_sram, nullptr);
  for (uint32_t i = 0; i < 2048; i++) ASSERT_EQ(g_sram[i], 0) << i;
  EXPECT_EQ(g_title.rom_loaded_calls, 1);
  EXPECT_FALSE(rtl_rom_identity()->valid);
  frame_drop_machine();
}

// A machine whose owner freed it, then a second start: with no image, and
// with an image the loader refuses. Neither leaves g_rom on the freed image
// (the sanitizer build would catch the ROM read below otherwise).
TEST(MachineStart, ASecondStartNeverKeepsTheFreedImage) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused image" : "no image");
    ASSERT_NE(frame_start_machine(), nullptr);
    ASSERT_NE(g_rom, nullptr);
    snes_free(g_snes);  // the old image is gone; g_rom still names it
    g_snes = nullptr;
    std::vector<uint8_t> tiny(1024, 0xEA);
    testing::internal::CaptureStdout();
    Snes *again = refused ? SnesInit(tiny.data(), tiny.size()) : SnesInit(nullptr, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(again != nullptr, !refused);
    EXPECT_EQ(g_rom, nullptr);
    (void)cpu_read8(&g_cpu, 0x00, 0x8000);
    frame_drop_machine();
  }
}

TEST_F(FrameTest, HundredFramesAskTheApuForTheirGuestCycle) {
  for (int i = 0; i < 100; i++) RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 100);
  EXPECT_EQ(g_title.frames_run, 100);
  EXPECT_EQ(g_apu_frame_clock.target, 1708800u);
  // The first frame's port write anchored guest cycle 0 at APU cycle 0.
  EXPECT_EQ(g_snes->apu->apuCycles, 1708800u);
  EXPECT_EQ(g_snes->apu->cpuToSpc[0], 0x11);
  EXPECT_TRUE(g_apu_frame_time_valid);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);
}

TEST_F(FrameTest, ExtendedTimingFollowsTheMasterCyclesAFrameTook) {
  RtlEnableExtendedFrameTiming();
  EXPECT_TRUE(rtl_apu_extended_frame_timing());
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);  // no frame yet
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.target, 17088u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 1.0);

  // A short frame still advances one whole period.
  g_title.master_per_frame = 10000;
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.base, 17088u);
  EXPECT_EQ(g_apu_frame_clock.target, 2u * 17088);
  EXPECT_EQ(g_apu_frame_clock.periods, 17088u);

  // A double-length frame advances two.
  g_title.master_per_frame = 2 * 357368;
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.target, 2u * 17088 + 34176);
  EXPECT_EQ(g_apu_frame_clock.periods, 34176u);
  EXPECT_DOUBLE_EQ(RtlLastFramePeriods(), 2.0);
  EXPECT_EQ(g_snes->apu->apuCycles, g_apu_frame_clock.target);
}

TEST_F(FrameTest, SpeculativeFrameAdvancesTheCounterButNotTheApu) {
  RtlRunFrame(0);
  RtlRunFrame(0);
  const uint64_t target = g_apu_frame_clock.target;
  const uint64_t cycles = g_snes->apu->apuCycles;
  RtlSetSpeculativeFrame(true);
  EXPECT_TRUE(RtlSpeculativeFrame());
  RtlRunFrame(0);
  RtlRunFrame(0);
  RtlSetSpeculativeFrame(false);
  EXPECT_EQ(snes_frame_counter, 4);
  EXPECT_EQ(g_apu_frame_clock.target, target);
  EXPECT_EQ(g_snes->apu->apuCycles, cycles);
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.target, 5u * 17088);
  EXPECT_EQ(g_snes->apu->apuCycles, 5u * 17088);
}

namespace {
clock_t s_fake_clock;
clock_t fake_clock() { return s_fake_clock += CLOCKS_PER_SEC; }
bool s_frame_finished;
void runaway_frame() {
  s_frame_finished = false;
  for (int i = 0; i < 1000000; i++) WatchdogCheck();
  s_frame_finished = true;
}
}  // namespace

TEST_F(FrameTest, WatchdogAbandonsARunawayFrameAndTheFrameStillCompletes) {
  RtlRunFrame(0);  // the watchdog only fires once the frame counter is non-zero
  recomp_watchdog_set_clock(fake_clock);
  g_title.extra = runaway_frame;
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  recomp_watchdog_set_clock(nullptr);
  EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos);
  EXPECT_FALSE(s_frame_finished);
  EXPECT_TRUE(g_watchdog_tripped);
  // The rest of the frame ran: counter advanced, APU brought to frame 2.
  EXPECT_EQ(snes_frame_counter, 2);
  EXPECT_EQ(g_apu_frame_clock.target, 2u * 17088);
  g_title.extra = nullptr;
  RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 3);
}

TEST_F(FrameTest, OppositeDirectionsCancelOnBothPads) {
  // Pad 2 holds Left + Right and A; pad 1 holds Up + Down and B.
  const uint32_t p1 = 0x001 | 0x010 | 0x020;
  const uint32_t p2 = 0x100 | 0x040 | 0x080;
  RtlRunFrame(p1 | (p2 << 12) | 0xC0000000u);
  EXPECT_EQ(joypad_get_pad(0), 0x001);
  EXPECT_EQ(joypad_get_pad(1), 0x100);
  EXPECT_EQ(g_snes->pad1_state, 0x001);
  EXPECT_EQ(g_snes->pad2_state, 0x100);

  RtlSetPadState(1, 0x040 | 0x080 | 0x010);
  EXPECT_EQ(RtlGetPadState(1), 0x010);
  EXPECT_EQ(g_snes->pad2_state, 0x010);
  // Pads beyond the two ports reach the controller block only.
  RtlSetPadState(4, 0x002);
  EXPECT_EQ(RtlGetPadState(4), 0x002);
  EXPECT_EQ(g_snes->pad1_state, 0x001);
  EXPECT_EQ(g_snes->pad2_state, 0x010);
}

TEST_F(FrameTest, PadForwardersReachTheControllerPorts) {
  RtlSetMultitap(1, true);
  EXPECT_TRUE(RtlGetMultitap(1));
  EXPECT_EQ(RtlGetMultitap(1), joypad_get_multitap(1));
  RtlSetPadConnected(2, true);
  EXPECT_TRUE(RtlGetPadConnected(2));
  EXPECT_EQ(RtlPlayerCount(), joypad_player_count());
}

TEST_F(FrameTest, MultitapSwitchBothPorts) {
  ScopedEnv multitap("SNES_MULTITAP", "8");
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(joypad_get_multitap(0));
  EXPECT_TRUE(joypad_get_multitap(1));
  char line[128];
  snprintf(line, sizeof line, "vornak: multitap port1=1 port2=1 (%d seats)\n", joypad_player_count());
  EXPECT_EQ(err, line);  // printed once
}

TEST_F(FrameTest, MultitapSwitchNotUnderstoodChangesNothing) {
  ScopedEnv multitap("SNES_MULTITAP", "3");
  const bool m0 = joypad_get_multitap(0), m1 = joypad_get_multitap(1);
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  RtlRunFrame(0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SNES_MULTITAP=3 not understood (expected port1, port2, both, or off) \xE2\x80\x94 ignoring\n");
  EXPECT_EQ(joypad_get_multitap(0), m0);
  EXPECT_EQ(joypad_get_multitap(1), m1);
}

TEST_F(FrameTest, MultitapSwitchPortTwoOnly) {
  ScopedEnv multitap("SNES_MULTITAP", "port2");
  testing::internal::CaptureStderr();
  RtlRunFrame(0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(joypad_get_multitap(0));
  EXPECT_TRUE(joypad_get_multitap(1));
}

TEST_F(FrameTest, ResetKeepsOrZeroesSramAndRestartsTheTimeline) {
  for (int i = 0; i < 3; i++) RtlRunFrame(0);
  const uint64_t gen = RtlStateGeneration();
  memset(g_sram, 0x5A, g_sram_size);
  g_ram[0x100] = 0x77;

  RtlReset(1);
  EXPECT_EQ(RtlStateGeneration(), gen + 1);
  EXPECT_EQ(g_title.reset_calls, 1);
  EXPECT_EQ(g_sram[0], 0x5A);
  EXPECT_EQ(g_sram[g_sram_size - 1], 0x5A);
  EXPECT_EQ(g_ram[0x100], 0);  // hard reset of the machine clears WRAM
  EXPECT_EQ(snes_frame_counter, 0);
  EXPECT_FALSE(g_apu_frame_time_valid);
  EXPECT_EQ(g_apu_frame_clock.target, 0u);
  EXPECT_EQ(g_apu_frame_clock.frame_start, g_cpu.master_clock);
  EXPECT_EQ(g_snes->master_clock, g_cpu.master_clock);
  EXPECT_EQ(g_snes_cpu->e, 0);
  EXPECT_EQ(g_main_cpu_cycles_estimate, 0u);
  EXPECT_EQ(g_apu_pace_cycles_estimate, 0u);
  EXPECT_EQ(g_apu_last_sync_cycles, 0u);

  RtlReset(0);
  EXPECT_EQ(RtlStateGeneration(), gen + 2);
  for (uint32_t i = 0; i < g_sram_size; i++) ASSERT_EQ(g_sram[i], 0) << i;

  // Without extended timing the target restarts from the frame counter.
  RtlRunFrame(0);
  EXPECT_EQ(g_apu_frame_clock.target, 17088u);
}

TEST_F(FrameTest, PacingSnapshotRoundTrip) {
  RtlRunFrame(0);
  uint64_t start = 0;
  bool valid = false;
  rtl_apu_snapshot_pacing(&start, &valid);
  EXPECT_TRUE(valid);
  EXPECT_EQ(start, 0u);
  EXPECT_TRUE(rtl_apu_frame_timeline_active());
  rtl_apu_restore_pacing(12345, false);
  rtl_apu_snapshot_pacing(&start, nullptr);
  EXPECT_EQ(start, 12345u);
  EXPECT_FALSE(rtl_apu_frame_timeline_active());
  rtl_apu_snapshot_pacing(nullptr, nullptr);
}

namespace {
void poke_wram_frame() {
  if (g_title.frames_run == 1) g_ram[0x0123] = 0x7E;
}
std::string read_text(const std::string &path) {
  std::vector<uint8_t> b = frame_read_file(path);
  return std::string(b.begin(), b.end());
}
}  // namespace

TEST_F(FrameTest, WorkRamTraceWritesEveryByteOnceThenOnlyChanges) {
  char dir[] = "/tmp/frame_trace_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/wram.jsonl";
  ScopedEnv trace("VORNAK_WRAM_TRACE_FILE", path.c_str());
  g_ram[0x0005] = 0x33;
  g_title.extra = poke_wram_frame;
  RtlRunFrame(0);
  RtlRunFrame(0);
  RtlRunFrame(0);
  // The file is flushed every 30 traced frames; frames 4..30 change nothing.
  for (int i = 0; i < 27; i++) RtlRunFrame(0);
  const std::string text = read_text(path);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 0x2000u + 1);
  EXPECT_NE(text.find("{\"f\":1,\"adr\":\"0x00005\",\"old\":\"0x00\",\"val\":\"0x33\"}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"f\":2,\"adr\":\"0x00123\",\"old\":\"0x00\",\"val\":\"0x7e\"}\n"), std::string::npos);
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(FrameTest, TraceThatCannotOpenSwitchesItselfOff) {
  char dir[] = "/tmp/frame_trace_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // A directory stands where the trace file should be.
  ScopedEnv trace("VORNAK_APURAM_TRACE_FILE", dir);
  RtlRunFrame(0);
  RtlRunFrame(0);
  EXPECT_EQ(snes_frame_counter, 2);
  rmdir(dir);
}
