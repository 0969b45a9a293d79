// Idle-loop shortcuts and the generic frame driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "snes/snes.h"
#include "support/scoped_env.h"

namespace {

void start_idle_rom() {
  bridge_start("bridge_idle_hirom");
  g_cpu.e = 1;  // power-on state; the guest's reset code switches modes
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
}

// Leaving the wait loop: entered at $C0:84B2 with $00D9 already set and
// the V-IRQ at line 216, the run stops at $C0:84B6, where the loop is left.
// The skip and the interpreter must agree on every register and on work RAM.
struct LoopExit {
  uint32_t result;
  uint64_t cycles, master;
  bool wram_unchanged;
};
const RegSnapshot kAfterLoop = {0x1285, 0x34, 0x56, 0x01F0, 0, 0, 0xC0, 1, 1, 0,
                                1,      0,    0,    1,      0, 0};

LoopExit leave_wait_loop() {
  g_ram[0x00D9] = 0x85;
  g_cpu.A = 0x1234;
  g_cpu.X = 0x34;
  g_cpu.Y = 0x56;
  g_cpu.S = 0x01F0;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.m = g_cpu.x = 1;
  g_cpu.e = g_cpu.i = g_cpu.d = g_cpu.v = 0;
  g_cpu.z = 1;
  g_cpu.n = 0;
  g_cpu.c = 1;
  g_snes->virq_enabled = true;
  g_snes->vtime = 216;
  g_snes->irq_flag = false;
  const uint32_t exits[] = {0xC084B6};
  const std::vector<uint8_t> wram(g_ram, g_ram + 0x20000);
  const uint64_t c0 = g_cpu.cycles, m0 = g_cpu.master_clock;
  const uint32_t r = interp_bridge_run_ex2(&g_cpu, 0xC084B2, g_cpu.S, nullptr, nullptr, -2, 0, 0, 0,
                                           exits, 1, 0);
  return {r, g_cpu.cycles - c0, g_cpu.master_clock - m0,
          std::equal(wram.begin(), wram.end(), g_ram)};
}

}  // namespace

TEST(BridgeIdle, D9ffSkipRunsTheWaitLoopWithoutTheInterpreter) {
  start_idle_rom();
  for (int f = 0; f < 5; f++) snes_generic_frame_driver_run_frame();
  uint8_t counter = g_ram[0x0300];
  uint64_t steps0 = g_interp_bridge_steps;
  for (int f = 0; f < 20; f++) snes_generic_frame_driver_run_frame();
  // One pass of the main loop per frame, each woken by the V-IRQ handler.
  EXPECT_EQ((uint8_t)(g_ram[0x0300] - counter), 20);
  EXPECT_GE(g_ram[0x0304], 20);  // NMI count
  EXPECT_GE(g_ram[0x0306], 20);  // IRQ count
  // Interpreted, the wait loop alone would take thousands of steps a frame.
  EXPECT_LT(g_interp_bridge_steps - steps0, 20u * 200u);

  // The way out: LDA $D9 (3 cycles, 18 master) and the BEQ not taken (2, 12).
  const uint64_t steps1 = g_interp_bridge_steps;
  const LoopExit out = leave_wait_loop();
  EXPECT_EQ(out.result, 1u);
  EXPECT_EQ(out.cycles, 5u);
  EXPECT_EQ(out.master, 30u);
  EXPECT_EQ(g_interp_bridge_steps, steps1) << "the skip interprets nothing";
  EXPECT_EQ(bridge_regs(), kAfterLoop);
  EXPECT_TRUE(out.wram_unchanged);
}

TEST(BridgeIdle, D9ffSkipOffInterpretsTheLoop) {
  ScopedEnv no_skip("VORNAK_NO_D9FF", "1");
  start_idle_rom();
  for (int f = 0; f < 5; f++) snes_generic_frame_driver_run_frame();
  uint8_t counter = g_ram[0x0300];
  uint64_t steps0 = g_interp_bridge_steps;
  for (int f = 0; f < 20; f++) snes_generic_frame_driver_run_frame();
  EXPECT_EQ((uint8_t)(g_ram[0x0300] - counter), 20);
  EXPECT_GT(g_interp_bridge_steps - steps0, 20u * 2000u);

  // Interpreted, the way out leaves what the skip leaves.
  const LoopExit out = leave_wait_loop();
  EXPECT_EQ(out.result, 1u);
  EXPECT_EQ(out.cycles, 5u);
  EXPECT_EQ(bridge_regs(), kAfterLoop);
  EXPECT_TRUE(out.wram_unchanged);
}

TEST(BridgeIdle, D9ffSkipNotTakenWithInterruptsDisabled) {
  start_idle_rom();
  for (int f = 0; f < 3; f++) snes_generic_frame_driver_run_frame();
  // Enter the wait loop directly with I set: the loop is interpreted.
  g_ram[0x00D9] = 0;
  g_cpu.i = 1;
  g_cpu.m = 1;
  g_cpu.e = 0;
  g_cpu.D = 0;
  uint64_t steps0 = g_interp_bridge_steps;
  interp_bridge_set_master_deadline(g_cpu.master_clock + 20000);
  interp_bridge_run_until_quiescent(&g_cpu, 0xC084B2);
  interp_bridge_set_master_deadline(0);
  EXPECT_GT(g_interp_bridge_steps - steps0, 300u);
}

// The idle fixture booted, then the beam moved to line 100 of a frame
// with neither IRQ enabled and the CPU in native mode with interrupts on.
void at_line_100_of_frame(int32_t frame) {
  start_idle_rom();
  for (int f = 0; f < 2; f++) snes_generic_frame_driver_run_frame();
  snes_frame_counter = frame;
  g_snes->virq_enabled = false;
  g_snes->hirq_enabled = false;
  uint64_t frame0 = (g_cpu.master_clock / 357368 + 1) * 357368;
  g_cpu.master_clock = frame0 + 100 * 1364;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  snes_refresh_state_set(0, g_cpu.master_clock);  // no refresh owed for the jump
  ASSERT_EQ(g_snes->vpos, 100);
  g_cpu.i = 0;
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.DB = 0;
}

TEST(BridgeIdle, VblankWaitFastForwardSkipsToVblank) {
  ASSERT_NO_FATAL_FAILURE(at_line_100_of_frame(20));
  uint64_t steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084A3), 1u);  // BPL wait, then STP
  // The skip lands on the first polling iteration at line 225; the DRAM
  // refresh of the skipped lines is charged on the next instruction.
  uint64_t intra = g_cpu.master_clock % 357368;
  EXPECT_GE(intra, 225u * 1364u);
  EXPECT_LT(intra, 230u * 1364u);
  EXPECT_LT(g_interp_bridge_steps - steps0, 40u);
}

// The fast-forward waits out the first ten frames and leaves a wait with
// interrupts disabled to the interpreter; either way the wait ends at
// vblank.
TEST(BridgeIdle, VblankWaitFastForwardOnlyAfterTenFramesWithInterruptsOn) {
  struct Case {
    int32_t frame;
    uint8_t i;
    bool skipped;
  } cases[] = {{11, 0, true}, {10, 0, false}, {20, 1, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << k.frame << " I " << int(k.i));
    ASSERT_NO_FATAL_FAILURE(at_line_100_of_frame(k.frame));
    g_cpu.i = k.i;
    const uint64_t steps0 = g_interp_bridge_steps;
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084A3), 1u);  // BPL wait, then STP
    const uint64_t intra = g_cpu.master_clock % 357368;
    EXPECT_GE(intra, 225u * 1364u);
    EXPECT_LT(intra, 230u * 1364u);
    if (k.skipped) EXPECT_LT(g_interp_bridge_steps - steps0, 40u);
    else EXPECT_GT(g_interp_bridge_steps - steps0, 1000u);
  }
}

TEST(BridgeIdle, VblankWaitFastForwardStopsShortOfVirq) {
  start_idle_rom();
  for (int f = 0; f < 2; f++) snes_generic_frame_driver_run_frame();
  snes_frame_counter = 20;
  g_snes->hirq_enabled = false;
  g_snes->virq_enabled = false;
  uint64_t frame0 = (g_cpu.master_clock / 357368 + 1) * 357368;
  g_cpu.master_clock = frame0 + 100 * 1364;
  snes_sync_master_clock(g_snes, g_cpu.master_clock);
  snes_refresh_state_set(0, g_cpu.master_clock);
  ASSERT_EQ(g_snes->vpos, 100);
  g_snes->virq_enabled = true;
  g_snes->vtime = 200;
  g_snes->irq_flag = false;
  g_cpu.i = 0;
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.DB = 0;
  interp_bridge_run_until_quiescent(&g_cpu, 0xC084A3);
  // The run leaves for the IRQ raised at line 200, not at vblank.
  EXPECT_TRUE(g_snes->irq_flag);
  uint64_t intra = g_cpu.master_clock % 357368;
  EXPECT_GE(intra, 200u * 1364u);
  EXPECT_LT(intra, 204u * 1364u);
}

TEST(FrameDriver, BootPolicyPokesEntryAndMessage) {
  start_idle_rom();
  GenericBootPolicy p{};
  p.pokes[0] = {0x7E0500, 0x11};
  p.pokes[1] = {0xFF7E0501, 0x22};  // only 24 bits count
  p.poke_count = 2;
  p.entry_pc = 0xC08400;
  snes_generic_frame_driver_set_boot_policy(&p);
  testing::internal::CaptureStderr();
  snes_generic_frame_driver_run_frame();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[frame-driver] boot policy: 2 poke(s), entry $C08400\n"), std::string::npos)
      << err;
  EXPECT_EQ(g_ram[0x0500], 0x11);
  EXPECT_EQ(g_ram[0x0501], 0x22);
  EXPECT_GE(g_ram[0x0300], 1);  // started at main_loop without the reset code

  p.poke_count = 12;
  snes_generic_frame_driver_set_boot_policy(&p);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy().poke_count, 8u);
  snes_generic_frame_driver_set_boot_policy(nullptr);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy().poke_count, 0u);
  EXPECT_EQ(snes_generic_frame_driver_boot_policy().entry_pc, 0u);
}

TEST(FrameDriver, NoPolicyBootsSilentlyAtResetAndResetBootsAgain) {
  start_idle_rom();
  testing::internal::CaptureStderr();
  snes_generic_frame_driver_run_frame();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[frame-driver]"), std::string::npos);
  EXPECT_EQ(g_ram[0x0304], 1);  // the boot frame's vblank brings the NMI
  snes_generic_frame_driver_run_frame();
  EXPECT_EQ(g_ram[0x0304], 2);
  snes_generic_frame_driver_reset();
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), 0u);
  snes_generic_frame_driver_run_frame();
  EXPECT_EQ(g_ram[0x0304], 3);  // booted again: the boot code ran, then the NMI
  EXPECT_NE(snes_generic_frame_driver_resume_pc(), 0u);
}

TEST(FrameDriver, EmulationModeInterruptReplayKeepsTheStackBalanced) {
  bridge_start("bridge_core");  // reset code is STP; NMI vector is the handler
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
  snes_generic_frame_driver_run_frame();  // boot frame
  g_cpu.e = 1;
  g_cpu.S = 0x01FF;
  g_snes->nmi_enabled = true;
  snes_generic_frame_driver_run_frame();
  EXPECT_EQ(g_ram[0x0332], 0x44);  // the handler ran
  EXPECT_EQ(g_cpu.S, 0x01FF);      // RTI pulled what the replay pushed
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), 0x008401u);
}

TEST(FrameDriver, GameInfoTitle) {
  const GameInfo *gi = snes_generic_frame_driver_game_info("");
  EXPECT_STREQ(gi->title, "variant");
  EXPECT_EQ(gi->run_frame, snes_generic_frame_driver_run_frame);
  EXPECT_EQ(gi->draw_ppu_frame, snes_generic_frame_driver_draw_ppu_frame);
  EXPECT_EQ(gi->driver_reset, snes_generic_frame_driver_reset);
  EXPECT_STREQ(gi->save_stem, "save");
  EXPECT_EQ(gi->on_reset, nullptr);
  std::string long_title(70, 'x');
  gi = snes_generic_frame_driver_game_info(long_title.c_str());
  EXPECT_EQ(std::string(gi->title), std::string(63, 'x'));
  gi = snes_generic_frame_driver_game_info(nullptr);
  EXPECT_EQ(std::string(gi->title), std::string(63, 'x'));
  snes_generic_frame_driver_game_info("variant");  // the title later cases start with
}
