// A frame deadline that arrives inside the $00:8388 wait loop: the routine
// yields with the loop's own address as the resume point, the interpreter
// finishes the wait, and the result equals a run without the deadline.
//
// Inside the frame scheduler's runs the marked split routines yield at
// their entry, so the deadline could never reach the loop; this program is
// linked with a wrapper that holds that entry yield off while a test asks.
#include <gtest/gtest.h>

#include <vector>

#include "gen/game_rtl.h"
#include "gen_fixture.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"

extern "C" {
int __real_interp_bridge_in_lle_scheduler(void);
}

namespace {
bool s_hold_entry_yield = false;   // report "no scheduler run"
bool s_force_entry_yield = false;  // report "inside a scheduler run"
}

extern "C" int __wrap_interp_bridge_in_lle_scheduler(void) {
  if (s_force_entry_yield) return 1;
  return s_hold_entry_yield ? 0 : __real_interp_bridge_in_lle_scheduler();
}

extern "C" {
uint32_t I_IRQ_M1X1(CpuState *cpu);
uint32_t bank_00_8388_M1X1(CpuState *cpu);
uint32_t bank_00_839F_M1X1(CpuState *cpu);
}

namespace {

// At $00:0400 (low mirror of work RAM): JSR $8388; WAI.
void place_caller() {
  const uint8_t code[] = {0x20, 0x88, 0x83, 0xCB, 0x80, 0xFD};
  for (size_t k = 0; k < sizeof code; k++) g_ram[0x0400 + k] = code[k];
  CpuState &c = g_cpu;
  c.e = 0;
  c.m = c.x = 1;
  c.i = 1;  // the pending timer flag must not interrupt the caller
  c.D = 0;
  c.DB = 0;
  c.PB = 0;
  c.S = 0x1EF0;
  g_ram[0x0214] = 0x21;
  g_ram[0x0215] = 0x01;
  g_snes->irq_flag = true;  // TIMEUP set: the routine waits for H-blank
}

struct Outcome {
  GenMachineState state;
  uint32_t first_stop_pc;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
};

Outcome run(uint64_t deadline_offset) {
  Outcome o{};
  GenWlogTail tail;
  tail.begin();
  place_caller();
  interp_bridge_set_lle_resume_pc(0);
  if (deadline_offset) interp_bridge_set_master_deadline(g_cpu.master_clock + deadline_offset);
  interp_bridge_run_until_quiescent(&g_cpu, 0x000400);
  interp_bridge_set_master_deadline(0);
  o.first_stop_pc = interp_bridge_lle_resume_pc();
  // Finish without a deadline, as the next scheduler pass would.
  for (int pass = 0; pass < 8 && !interp_bridge_lle_took_wai(); pass++) {
    const uint32_t pc = interp_bridge_lle_resume_pc();
    interp_bridge_run_until_quiescent(&g_cpu, pc ? pc : 0x000400);
  }
  o.state = gen_capture_state();
  o.writes = tail.end();
  return o;
}

TEST(GenDeadline, YieldInsideTheWaitLoopResumesThereWithTheSameResult) {
  ASSERT_TRUE(gen_boot_demo());
  gen_run_frames(40);
  std::vector<uint8_t> snap(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(snap.data(), snap.size());
  ASSERT_GT(n, 0u);
  s_hold_entry_yield = true;

  // Reference: no deadline; the routine runs translated to its end.
  g_snes->hpos = 0;
  uint64_t h0 = 0, m0 = 0, h1 = 0, m1 = 0;
  cpu_dispatch_found_totals(&h0, &m0);
  const Outcome plain = run(0);
  cpu_dispatch_found_totals(&h1, &m1);
  EXPECT_GT(h1 - h0, 0u) << "the caller did not bounce into the translated routine";
  const std::vector<std::pair<uint16_t, uint8_t>> want = {{0x210D, 0x21}, {0x210D, 0x01}};
  EXPECT_EQ(plain.writes, want);

  // With a deadline a little after the call: the routine is entered (its
  // TIMEUP block runs) and the deadline falls due in the wait loop.
  ASSERT_TRUE(RtlRollbackLoadFromMemory(snap.data(), n));
  g_snes->hpos = 0;
  const Outcome cut = run(160);
  s_hold_entry_yield = false;
  EXPECT_EQ(cut.first_stop_pc, 0x00838Du);
  EXPECT_EQ(cut.writes, want);
  EXPECT_EQ(gen_state_diff(plain.state, cut.state), "");
}

// Inside a scheduler run a marked routine yields at its entry, before any
// guest instruction, with its own address as the resume point; every
// translated caller gives up one level of the result. Unmarked routines run.
TEST(GenDeadline, MarkedRoutinesYieldAtEntryInsideTheScheduler) {
  ASSERT_TRUE(gen_boot_demo());
  gen_run_frames(5);
  g_cpu.e = 0;
  g_cpu.m = g_cpu.x = 1;
  g_cpu.PB = 0;
  g_cpu.S = 0x1EF0;
  g_snes->irq_flag = true;
  s_force_entry_yield = true;
  const int top = g_recomp_stack_top;
  const uint64_t cycles = g_cpu.cycles;
  EXPECT_EQ(bank_00_8388_M1X1(&g_cpu), 0x40000000u);
  EXPECT_EQ(g_recomp_stack_top, top);
  EXPECT_EQ(g_cpu.cycles, cycles) << "no block ran";
  EXPECT_TRUE(g_snes->irq_flag) << "TIMEUP was not read";
  EXPECT_EQ(interp_bridge_unwind_active(), 1);

  // The IRQ entry is unmarked: it runs up to its table call, whose callee
  // yields; the handler hands on 0x40000000 - 1.
  g_cpu.x = 1;
  g_ram[0x1FF00] = 0;  // split routine $00:8388
  EXPECT_EQ(I_IRQ_M1X1(&g_cpu), 0x3FFFFFFFu);
  EXPECT_EQ(g_recomp_stack_top, top);
  EXPECT_EQ(g_cpu.cycles - cycles, 52u) << "only the handler's first block ran";
  s_force_entry_yield = false;
}

}  // namespace
