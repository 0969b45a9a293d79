// Idle-loop shortcuts and the generic frame driver.
#include <gtest/gtest.h>

#include <string>

#include "bridge_fixture.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "snes/snes.h"

namespace {

void start_idle_rom() {
  bridge_start("bridge_idle_hirom");
  g_cpu.e = 1;  // power-on state; the guest's reset code switches modes
  snes_generic_frame_driver_set_boot_policy(nullptr);
  snes_generic_frame_driver_reset();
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
}

TEST(BridgeIdle, D9ffSkipOffInterpretsTheLoop) {
  setenv("VORNAK_NO_D9FF", "1", 1);
  start_idle_rom();
  for (int f = 0; f < 5; f++) snes_generic_frame_driver_run_frame();
  uint8_t counter = g_ram[0x0300];
  uint64_t steps0 = g_interp_bridge_steps;
  for (int f = 0; f < 20; f++) snes_generic_frame_driver_run_frame();
  EXPECT_EQ((uint8_t)(g_ram[0x0300] - counter), 20);
  EXPECT_GT(g_interp_bridge_steps - steps0, 20u * 2000u);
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

TEST(BridgeIdle, VblankWaitFastForwardSkipsToVblank) {
  start_idle_rom();
  for (int f = 0; f < 2; f++) snes_generic_frame_driver_run_frame();
  snes_frame_counter = 20;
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
  uint64_t steps0 = g_interp_bridge_steps;
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, 0xC084A3), 1u);  // BPL wait, then STP
  // The skip lands on the first polling iteration at line 225; the DRAM
  // refresh of the skipped lines is charged on the next instruction.
  uint64_t intra = g_cpu.master_clock % 357368;
  EXPECT_GE(intra, 225u * 1364u);
  EXPECT_LT(intra, 230u * 1364u);
  EXPECT_LT(g_interp_bridge_steps - steps0, 40u);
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
  EXPECT_EQ(g_ram[0x0304], 0);  // no NMI in the boot frame
  snes_generic_frame_driver_run_frame();
  EXPECT_EQ(g_ram[0x0304], 1);
  snes_generic_frame_driver_reset();
  EXPECT_EQ(snes_generic_frame_driver_resume_pc(), 0u);
  snes_generic_frame_driver_run_frame();
  EXPECT_EQ(g_ram[0x0304], 1);  // the boot frame again replays no NMI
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
}
