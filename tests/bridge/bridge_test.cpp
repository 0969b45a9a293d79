// Interpreter bridge: exits of the run core, master-clock accounting,
// bounces into translated code, deadline and yield-unwind, the entry points'
// result mapping, hooks, bus callbacks and the rewind record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge_fixture.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "support/scoped_env.h"

namespace {

uint64_t run_quiescent_with_deadline(uint32_t pc, uint64_t budget) {
  interp_bridge_set_master_deadline(g_cpu.master_clock + budget);
  uint32_t r = interp_bridge_run_until_quiescent(&g_cpu, pc);
  interp_bridge_set_master_deadline(0);
  return r;
}

}  // namespace

TEST(BridgeRun, QuiescentRomLoopExitsAsQuiescent) {
  bridge_start("bridge_core");
  uint64_t steps0 = g_interp_bridge_steps;
  EXPECT_EQ(run_quiescent_with_deadline(kQuiet, 1000000), 1u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 1);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);  // read clears
  // Third sighting of the same state: a handful of steps, resume in the loop.
  EXPECT_LE(g_interp_bridge_steps - steps0, 8u);
  uint32_t resume = interp_bridge_lle_resume_pc();
  EXPECT_TRUE(resume == kQuiet || resume == kQuiet + 4) << std::hex << resume;
}

TEST(BridgeRun, PollOfHvbjoyIsNotQuiescent) {
  bridge_start("bridge_core");
  uint64_t start = g_cpu.master_clock;
  EXPECT_EQ(run_quiescent_with_deadline(kPoll, 50000), 1u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_GE(g_cpu.master_clock, start + 50000);  // left at the deadline
  uint32_t resume = interp_bridge_lle_resume_pc();
  EXPECT_TRUE(resume == kPoll || resume == kPoll + 3) << std::hex << resume;
}

TEST(BridgeRun, MasterClockIsRegionSpeedsPlusSixPerInternalCycle) {
  // LDA #imm: 2 ROM fetches. STA abs: 3 ROM fetches + a WRAM write (8).
  // NOP: 1 fetch + 1 internal cycle (6). LDA $4016: 3 fetches + the slow
  // joypad region (12). ROM fetches take 8 master cycles, 6 in banks $80 and
  // up with FastROM on.
  struct Case {
    uint8_t memsel;
    uint32_t bank;
    uint64_t master;
  } cases[] = {
      {0, 0x000000, 16 + 32 + 14 + 36},
      {1, 0x000000, 16 + 32 + 14 + 36},
      {0, 0x800000, 16 + 32 + 14 + 36},
      {1, 0x800000, 12 + 26 + 12 + 30},
  };
  for (const Case &k : cases) {
    bridge_start("bridge_core");
    g_memsel = k.memsel;
    g_ram[0x0300] = 0;
    uint64_t m0 = g_cpu.master_clock, c0 = g_cpu.cycles;
    const uint32_t exits[] = {kStraightEnd | k.bank};
    EXPECT_EQ(interp_bridge_resume_task(&g_cpu, kStraight | k.bank, g_cpu.S, exits, 1), 1u);
    EXPECT_EQ(g_cpu.master_clock - m0, k.master) << "memsel " << int(k.memsel) << " bank " << std::hex << k.bank;
    EXPECT_EQ(g_cpu.cycles - c0, 12u);
    EXPECT_EQ(g_ram[0x0300], 0x12);
    EXPECT_EQ(g_cpu.bus_time, g_cpu.master_clock);
  }
  g_memsel = 0;
}

TEST(BridgeRun, JslIntoTranslatedSubroutineMatchesInterpretation) {
  struct Result {
    RegSnapshot regs;
    std::vector<uint8_t> wram;
    uint64_t bounces;
    int calls;
  };
  auto run = [](bool translated) {
    bridge_start("bridge_core");
    if (translated)
      cpu_select_program(nullptr, 0, nullptr, 0);
    else
      cpu_select_interpreted_program();
    uint64_t b0 = g_interp_bridge_bounces;
    int calls0 = g_bridge_sub_add_calls;
    EXPECT_EQ(interp_bridge_run(&g_cpu, kMainJsl), 1u);
    return Result{bridge_regs(), std::vector<uint8_t>(g_ram, g_ram + 0x2000),
                  g_interp_bridge_bounces - b0, g_bridge_sub_add_calls - calls0};
  };
  Result interp = run(false);
  Result native = run(true);
  EXPECT_EQ(interp.bounces, 0u);
  EXPECT_EQ(interp.calls, 0);
  EXPECT_EQ(native.bounces, 1u);
  EXPECT_EQ(native.calls, 1);
  EXPECT_EQ(interp.regs, native.regs);
  EXPECT_EQ(interp.wram, native.wram);
  EXPECT_EQ(native.wram[0x0310], 6);
  EXPECT_EQ(native.wram[0x0320], 0x34);
  EXPECT_EQ(native.wram[0x0321], 0x12);
  EXPECT_EQ(native.regs.y, 9);
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST(BridgeDeadline, TranslatedLoopYieldsAtDeadlineInQuiescentRun) {
  bridge_start("bridge_core");
  cpu_select_program(nullptr, 0, nullptr, 0);
  uint64_t start = g_cpu.master_clock;
  EXPECT_EQ(run_quiescent_with_deadline(kMainWait, 20000), 1u);
  EXPECT_GT(g_bridge_wait_iterations, 100);
  EXPECT_GE(g_cpu.master_clock, start + 20000);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), kWaitLoop);
  EXPECT_EQ(interp_bridge_unwind_active(), 0);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  EXPECT_EQ(g_recomp_stack_top, 0);
  // The guest stack still holds the JSL's return address for the resume.
  EXPECT_EQ(g_cpu.S, 0x01FF - 3);
}

TEST(BridgeDeadline, ReachedOnlyInsideAnOwnedBounceOfAQuiescentRun) {
  bridge_start("bridge_core");
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&g_cpu), 0);  // none armed
  interp_bridge_set_master_deadline(1);
  g_cpu.master_clock = 100;
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(&g_cpu), 0);  // no bounce owner
  EXPECT_EQ(interp_bridge_lle_master_deadline_reached(nullptr), 0);
  interp_bridge_set_master_deadline(0);
}

TEST(BridgeDeadline, YieldUnwindReturnsTheUnwindCode) {
  bridge_start("bridge_core");
  EXPECT_EQ(interp_bridge_lle_yield_unwind(&g_cpu, 0x12345678), 0x40000000u);
  EXPECT_EQ(interp_bridge_unwind_active(), 1);
  // A scheduler run's exit clears a stale unwind.
  testing::internal::CaptureStderr();
  interp_bridge_run_until_quiescent(&g_cpu, kQuiet);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(interp_bridge_unwind_active(), 0);
  EXPECT_NE(err.find("stale LLE yield unwind cleared at scheduler exit (pc=$345678)"),
            std::string::npos)
      << err;
}

// A yield-unwind recorded outside a scheduler stays pending until a
// scheduler run's exit clears it: a case that records one ends it so.
static void end_pending_unwind() {
  bridge_start("bridge_core");
  testing::internal::CaptureStderr();
  interp_bridge_run_until_quiescent(&g_cpu, kQuiet);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(interp_bridge_unwind_active(), 0);
}

// The per-instruction diagnostic lines and the yield-stack report, all
// switched on in this process.
TEST(BridgeDiag, SwitchedOnLinesReportXceCopLowJumpsC2PcsAndYieldStacks) {
  ScopedEnv on;
  for (const char *v : {"VORNAK_INTERP_TRACE", "VORNAK_XCE_TRACE", "VORNAK_C2WATCH",
                        "VORNAK_YIELD_STACK_DIAG"})
    on.set(v, "1");
  bridge_start("bridge_core");
  g_ram[0x0400] = 0x6B;  // RTL
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, kDiag), 1u);
  snes_frame_counter = 5389;
  interp_bridge_lle_yield_unwind(&g_cpu, 0x008000);
  snes_frame_counter = 5390;
  interp_bridge_lle_yield_unwind(&g_cpu, 0x008123);
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char *line : {
           "[xce] f0 pc=$C2FC41 e 0 -> 1 m=1 x=1 sp=$01FF\n",
           "[xce] f0 pc=$C2FC43 e 1 -> 0 m=1 x=1 sp=$01FF\n",
           "[interp_cop] f0 pc=$C2FC44 sig=$11 sp=$01FB\n",
           "[interp_low_exec] f0 $C2FC46 op=$22 -> $000400 sp=$01FC\n",
           "[c2watch] f0 pc=$C2FC40 op=$38 ",
           "[c2watch] f0 pc=$C2FC4A op=$60 ",
           "[yield_stack] f5390 resume=$008123 ",
       })
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  // One line per instruction in the watched range: SEC, XCE, CLC, XCE, COP,
  // JSL and RTS (the COP handler and the RTL lie outside it).
  size_t c2 = 0;
  for (size_t at = err.find("[c2watch]"); at != std::string::npos; at = err.find("[c2watch]", at + 1))
    c2++;
  EXPECT_EQ(c2, 7u) << err;
  EXPECT_EQ(err.find("[yield_stack] f5389"), std::string::npos) << err;
  EXPECT_EQ(err.find("[interp_low_exec] f0 $0004"), std::string::npos) << "no line for the way back";
  interp_bridge_set_lle_resume_pc(0);
  end_pending_unwind();
}

// Without the switches the same run prints none of those lines.
TEST(BridgeDiag, SwitchesOffPrintNothing) {
  bridge_start("bridge_core");
  g_ram[0x0400] = 0x6B;
  testing::internal::CaptureStderr();
  EXPECT_EQ(interp_bridge_run(&g_cpu, kDiag), 1u);
  snes_frame_counter = 6000;
  interp_bridge_lle_yield_unwind(&g_cpu, 0x008123);
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char *tag : {"[xce]", "[interp_cop]", "[interp_low_exec]", "[c2watch]", "[yield_stack]"})
    EXPECT_EQ(err.find(tag), std::string::npos) << tag << "\n" << err;
  EXPECT_EQ(g_ram[0x0332], 0x44) << "the COP handler ran";
  end_pending_unwind();
}

TEST(BridgeEntry, ResultMappingRows) {
  ScopedEnv cap("VORNAK_INTERP_STEP_CAP", "10");  // raised to 1000
  bridge_start("bridge_core");
  testing::internal::CaptureStderr();  // cap reports

  // Call that returns normally: S back at entry + 2.
  bridge_push(0x12);
  bridge_push(0x34);
  uint16_t entry = g_cpu.S;
  EXPECT_EQ(interp_tier_run_call(&g_cpu, kSubRts, 0x009000), 0u);
  EXPECT_EQ(g_cpu.S, entry + 2);
  EXPECT_EQ(g_ram[0x0330], 0x42);

  // Three-byte frame with the return pc reported.
  bridge_push(0x00);
  bridge_push(0x90);
  bridge_push(0x10);
  entry = g_cpu.S;
  uint32_t ret = 0;
  EXPECT_EQ(interp_tier_run_call_frame(&g_cpu, kSubRtl, 0x009000, 3, &ret), 0u);
  EXPECT_EQ(g_cpu.S, entry + 3);
  EXPECT_EQ(ret, 0x009011u);

  // Step cap: S is put back as if the callee returned.
  uint64_t steps0 = g_interp_bridge_steps;
  bridge_push(0x12);
  bridge_push(0x34);
  entry = g_cpu.S;
  EXPECT_EQ(interp_tier_run_call(&g_cpu, kSpin, 0x009000), 0u);
  EXPECT_EQ(g_cpu.S, entry + 2);
  EXPECT_EQ(g_interp_bridge_steps - steps0, 1000u);

  // A callee that returns past its own frame: no matching native level.
  g_cpu.S = 0x01FF;
  bridge_push(0x12);
  bridge_push(0x34);
  bridge_push(0x56);
  bridge_push(0x78);
  entry = g_cpu.S;
  EXPECT_EQ(interp_tier_run_call(&g_cpu, kSubDrop, 0x009000), 1u);
  EXPECT_EQ(g_cpu.S, entry + 4);

  // Dispatch: code 1 and code 0 both give 0.
  g_cpu.S = 0x01FF;
  bridge_push(0x12);
  bridge_push(0x34);
  EXPECT_EQ(interp_tier_dispatch(&g_cpu, kSubRts), 0u);
  g_cpu.S = 0x01F0;
  EXPECT_EQ(interp_tier_dispatch(&g_cpu, kSpin), 0u);

  // Popped return: the cap restores the given S.
  g_cpu.S = 0x01F0;
  EXPECT_EQ(interp_tier_dispatch_popped_return(&g_cpu, kSpin, 0x009000, 0x01C0), 0u);
  EXPECT_EQ(g_cpu.S, 0x01C0);

  // Rewritten return without a bounce owner runs; the cap restores entry S.
  g_cpu.S = 0x01E0;
  EXPECT_EQ(interp_tier_dispatch_rewritten_return(&g_cpu, kSpin, 0x009000), 0u);
  EXPECT_EQ(g_cpu.S, 0x01E0);

  // Bank miss that returns to its frame.
  g_cpu.S = 0x01FF;
  bridge_push(0x12);
  bridge_push(0x34);
  EXPECT_EQ(interp_tier_dispatch_bank_miss(&g_cpu, kSubRts, g_cpu.S, 2), 0u);

  // Balanced dispatch whose callee returns to exit S + return bytes.
  g_cpu.S = 0x01FF;
  bridge_push(0x12);
  bridge_push(0x34);
  uint16_t exit_s = g_cpu.S;
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, kSubRts, 0x009000, exit_s, 2, 0), 0u);
  EXPECT_EQ(g_cpu.S, exit_s + 2);

  // Interrupt dispatch ends at the handler's RTI.
  g_cpu.S = 0x01FF;
  bridge_push(0x00);
  bridge_push(0x90);
  bridge_push(0x00);
  bridge_push(0x30);
  EXPECT_EQ(interp_tier_dispatch_interrupt(&g_cpu, kHandler), 0u);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_ram[0x0332], 0x44);
  EXPECT_EQ(cpu_interrupt_context_active(), 0);

  EXPECT_GE(interp_tier_hit_count(), 11u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[interp_cap] entry=$008280"), std::string::npos) << err;
  EXPECT_EQ(interp_bridge_unwind_active(), 0);
}

TEST(BridgeRun, WaiEndsQuiescentRunButNotPlainRun) {
  bridge_start("bridge_core");
  EXPECT_EQ(run_quiescent_with_deadline(kWaiMain, 100000), 1u);
  EXPECT_EQ(interp_bridge_lle_resume_pc(), kWaiMain + 3);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
  EXPECT_EQ(g_ram[0x0333], 0);

  g_cpu.S = 0x01FF;
  EXPECT_EQ(interp_bridge_run(&g_cpu, kWaiMain), 1u);
  EXPECT_EQ(g_ram[0x0333], 2);
  EXPECT_EQ(interp_bridge_lle_took_wai(), 0);
}

TEST(BridgeRun, InterruptRunEndsAtRti) {
  bridge_start("bridge_core");
  bridge_push(0x00);
  bridge_push(0x80);
  bridge_push(0x00);
  bridge_push(0x30);
  EXPECT_EQ(interp_bridge_run_interrupt(&g_cpu, kHandler), 1u);
  EXPECT_EQ(g_cpu.S, 0x01FF);
  EXPECT_EQ(g_ram[0x0332], 0x44);
}

namespace {
int s_hook_a, s_hook_b;
void hook_a(CpuState *, uint32_t) { s_hook_a++; }
void hook_b(CpuState *, uint32_t pc) {
  s_hook_b++;
  EXPECT_EQ(pc, kSubRts);
  interp_bridge_pre_opcode_redirect(kSubRts + 2);  // skip LDA #$42
}
}  // namespace

TEST(BridgeHooks, SamePcKeepsOneEntryAndRedirectSkipsTheInstruction) {
  bridge_start("bridge_core");
  s_hook_a = s_hook_b = 0;
  interp_bridge_set_pre_opcode_hook(kSubRts, hook_a);
  interp_bridge_set_pre_opcode_hook(kSubRts | 0x800000, hook_b);  // same entry, bank bit 7 ignored
  g_cpu.A = 0x77;
  bridge_push(0x12);
  bridge_push(0x34);
  EXPECT_EQ(interp_bridge_run(&g_cpu, kSubRts), 1u);
  EXPECT_EQ(s_hook_a, 0);
  EXPECT_EQ(s_hook_b, 1);
  EXPECT_EQ(g_ram[0x0330], 0x77);
  interp_bridge_set_pre_opcode_hook(0, nullptr);

  // The table refuses its 193rd pc once, with a message.
  testing::internal::CaptureStderr();
  for (uint32_t k = 0; k < 194; k++) interp_bridge_set_pre_opcode_hook(0x100000 + k, hook_a);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("pre-opcode hook table full (192); pc=$1000C0 ignored"), std::string::npos);
  EXPECT_EQ(err.find("$1000C1"), std::string::npos);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
}

TEST(BridgeBus, DynamicReadCacheAndLoromFastPath) {
  bridge_start("bridge_core");
  interp_bridge_reset_dynamic_cache();
  InterpBridgeEpochs e0 = interp_bridge_epochs();
  bridge_bus_read(&g_cpu, 0x004212);
  bridge_bus_read(&g_cpu, 0x004212);
  InterpBridgeEpochs e1 = interp_bridge_epochs();
  EXPECT_EQ(e1.continuous_read_epoch - e0.continuous_read_epoch, 2u);
  EXPECT_EQ(e1.dynamic_progress_epoch - e0.dynamic_progress_epoch, 1u);

  std::vector<uint8_t> rom = bridge_read_rom("bridge_core");
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x008000), rom[0]);
  EXPECT_EQ(bridge_bus_read(&g_cpu, 0x808041), rom[0x41]);
  InterpBridgeEpochs e2 = interp_bridge_epochs();
  EXPECT_EQ(e2.continuous_read_epoch, e1.continuous_read_epoch);
  EXPECT_EQ(e2.dynamic_progress_epoch, e1.dynamic_progress_epoch);

  // A reset makes the next tracked read count as progress again.
  interp_bridge_reset_dynamic_cache();
  bridge_bus_read(&g_cpu, 0x004212);
  EXPECT_EQ(interp_bridge_epochs().dynamic_progress_epoch, 1u);

  // High-byte-first word writes are declined; writes count.
  EXPECT_EQ(bridge_bus_write_word(&g_cpu, 0x004202, 0x004203, 0x1234, 1), 0);
  EXPECT_EQ(bridge_bus_write_word(&g_cpu, 0x7E0100, 0x7E0101, 0x1234, 0), 0);
  uint64_t w0 = g_interp_bridge_write_epoch;
  bridge_bus_write(&g_cpu, 0x000400, 0x99);
  EXPECT_EQ(g_interp_bridge_write_epoch, w0 + 1);
  EXPECT_EQ(g_ram[0x0400], 0x99);

  // A flush with nothing pending leaves the APU alone; pending time is given.
  interp_bridge_set_apu_pending_master(0);
  double owed = g_snes->apu_owed;
  bridge_apu_flush(&g_cpu);
  EXPECT_EQ(g_snes->apu_owed, owed);
  interp_bridge_set_apu_pending_master(357368);
  bridge_apu_flush(&g_cpu);
  EXPECT_EQ(interp_bridge_epochs().apu_pending_master, 0u);
}

TEST(BridgeBus, NoApuDropsPendingTime) {
  ScopedEnv noapu("VORNAK_INTERP_NOAPU", "1");
  bridge_start("bridge_core");
  interp_bridge_set_apu_pending_master(5000);
  double owed = g_snes->apu_owed;
  bridge_apu_flush(&g_cpu);
  EXPECT_EQ(interp_bridge_epochs().apu_pending_master, 0u);
  EXPECT_EQ(g_snes->apu_owed, owed);
}

TEST(BridgeRecent, DumpPrintsTheLastSteps) {
  bridge_start("bridge_core");
  bridge_push(0x12);
  bridge_push(0x34);
  interp_bridge_run(&g_cpu, kSubRts);
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  interp_bridge_dump_recent_steps(2, f);
  fclose(f);
  std::string out(buf, len);
  free(buf);
  EXPECT_NE(out.find("[interp_recent] last 2 interp steps (of 3 total):"), std::string::npos) << out;
  EXPECT_NE(out.find("$008242 op=8D sp=01FD"), std::string::npos) << out;
  EXPECT_NE(out.find("$008245 op=60 sp=01FD"), std::string::npos) << out;
  EXPECT_EQ(out.find("$008240"), std::string::npos) << out;
}

// ---- Direct pages: inside a run, work RAM and plain ROM are read and work
// RAM written without the bus decode; the answers must be the bus's. ------

namespace {

struct BusAnswer {
  uint8_t value, open_bus;
  uint32_t last_bus;
  bool operator==(const BusAnswer &) const = default;
};

constexpr uint32_t kProbe[] = {0x008000, 0x00FFFF, 0x80C123, 0x3FFFFF, 0x408000, 0x400123,
                               0x7D0FFF, 0xC01234, 0xFFFFFF, 0x7E0000, 0x7E8FFF, 0x7F1000,
                               0x7FFFFF, 0x001FFF, 0x801234, 0x006000, 0x007FFF};
constexpr size_t kProbeCount = sizeof kProbe / sizeof kProbe[0];
BusAnswer s_in_run[kProbeCount];
int s_probe_runs;
BusAnswer s_after_writes;

BusAnswer probe(uint32_t addr) {
  g_cpu.open_bus = 0xA5;
  BusAnswer a{};
  a.value = bridge_bus_read(&g_cpu, addr);
  a.open_bus = g_cpu.open_bus;
  a.last_bus = g_snes->cart->last_bus_address;
  return a;
}

void probe_hook(CpuState *, uint32_t) {
  s_probe_runs++;
  for (size_t k = 0; k < kProbeCount; k++) s_in_run[k] = probe(kProbe[k]);
  // Work-RAM stores through the bridge inside the run.
  bridge_bus_write(&g_cpu, 0x7E0400, 0x11);
  bridge_bus_write(&g_cpu, 0x7FFFFE, 0x22);
  bridge_bus_write(&g_cpu, 0x800401, 0x33);
  s_after_writes = {0, g_cpu.open_bus, g_snes->cart->last_bus_address};
}

void expect_direct_pages_read_as_the_bus(const char *rom, uint32_t pc, bool quiescent) {
  SCOPED_TRACE(rom);
  bridge_start(rom);
  s_probe_runs = 0;
  interp_bridge_set_pre_opcode_hook(pc, probe_hook);
  if (quiescent) {
    run_quiescent_with_deadline(pc, 2000);
  } else {
    bridge_push(0x12);
    bridge_push(0x34);
    interp_bridge_run(&g_cpu, pc);
  }
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  ASSERT_GE(s_probe_runs, 1);
  EXPECT_EQ(g_ram[0x0400], 0x11);
  EXPECT_EQ(g_ram[0x1FFFE], 0x22);
  EXPECT_EQ(g_ram[0x0401], 0x33);
  EXPECT_EQ(s_after_writes.open_bus, 0x33);
  EXPECT_EQ(s_after_writes.last_bus, 0x800401u);
  // Outside a run every access takes the bus.
  for (size_t k = 0; k < kProbeCount; k++) EXPECT_TRUE(probe(kProbe[k]) == s_in_run[k]) << std::hex << kProbe[k];
}

}  // namespace

TEST(BridgeBus, DirectPagesReadAndWriteAsTheBusOnLoromAndHirom) {
  expect_direct_pages_read_as_the_bus("bridge_core", kSubRts, false);
  expect_direct_pages_read_as_the_bus("bridge_idle_hirom", 0xC084B2, true);
}

// Battery-RAM stores of plain LoROM and HiROM cartridges go straight to the
// SRAM inside a run: the byte lands where the bus puts it, with the same
// open-bus byte and last bus address, on every mirror of the window.
namespace {

struct SramStore {
  uint32_t addr;
  uint8_t open_bus;
  uint32_t last_bus;
  bool operator==(const SramStore &) const = default;
};
const uint32_t *s_sram_addrs;
size_t s_sram_count;
std::vector<SramStore> s_sram_in_run;
std::vector<uint8_t> s_sram_after_run_stores;  // taken before the program stores again

std::vector<SramStore> store_each(uint8_t first) {
  std::vector<SramStore> out;
  for (size_t k = 0; k < s_sram_count; k++) {
    bridge_bus_write(&g_cpu, s_sram_addrs[k], (uint8_t)(first + k));
    out.push_back({s_sram_addrs[k], g_cpu.open_bus, g_snes->cart->last_bus_address});
  }
  return out;
}

void sram_hook(CpuState *, uint32_t) {
  if (!s_sram_in_run.empty()) return;
  s_sram_in_run = store_each(1);
  s_sram_after_run_stores.assign(g_sram, g_sram + g_sram_size);
}

}  // namespace

TEST(BridgeBus, BatteryRamStoresInsideARunAreTheBusStores) {
  struct Case {
    const char *rom;
    std::vector<uint32_t> addrs;
  };
  const Case cases[] = {
      {"saves_bound", {0x700000, 0x700FFF, 0x7D7FFF, 0xF01234, 0xFD0001}},
      {"saves_bound_hirom", {0x306000, 0x207123, 0xBF7FFF, 0xA06001}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rom);
    s_sram_addrs = c.addrs.data();
    s_sram_count = c.addrs.size();
    bridge_start(c.rom);
    ASSERT_TRUE(g_sram && g_sram_size >= 0x1000);
    memset(g_sram, 0, g_sram_size);
    s_sram_in_run.clear();
    interp_bridge_set_pre_opcode_hook(0x008000, sram_hook);
    run_quiescent_with_deadline(0x008000, 2000);
    interp_bridge_set_pre_opcode_hook(0, nullptr);
    ASSERT_EQ(s_sram_in_run.size(), c.addrs.size());
    // The same stores outside a run take the bus.
    memset(g_sram, 0, g_sram_size);
    EXPECT_TRUE(store_each(1) == s_sram_in_run);
    EXPECT_TRUE(std::vector<uint8_t>(g_sram, g_sram + g_sram_size) == s_sram_after_run_stores);
    for (size_t k = 0; k < c.addrs.size(); k++)
      EXPECT_EQ(cpu_read8(&g_cpu, (uint8_t)(c.addrs[k] >> 16), (uint16_t)c.addrs[k]), k + 1) << std::hex << c.addrs[k];
  }
}

// An IRQ or NMI pushes P as it stood, every flag included; in emulation
// mode with bit 4 clear (no BRK caused it).
TEST(BridgeInterrupt, EntryPushesThePByteAsItStood) {
  struct Case {
    uint8_t e, p, pushed;
  } cases[] = {
      {0, 0x31, 0x31},  // M X C
      {0, 0xCA, 0xCA},  // N V D Z, C clear
      {1, 0x31, 0x21},
      {1, 0xF2, 0xE2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "e " << int(k.e) << " P $" << std::hex << int(k.p));
    bridge_start("bridge_core");
    g_cpu.e = k.e;
    g_cpu.n = k.p >> 7 & 1;
    g_cpu.v = k.p >> 6 & 1;
    g_cpu.m = k.p >> 5 & 1;
    g_cpu.x = k.p >> 4 & 1;
    g_cpu.d = k.p >> 3 & 1;
    g_cpu.i = k.p >> 2 & 1;
    g_cpu.z = k.p >> 1 & 1;
    g_cpu.c = k.p & 1;
    interp_bridge_enter_interrupt(&g_cpu, kQuiet, kPHandler);
    EXPECT_EQ(int(g_ram[0x0334]), int(k.pushed));
    EXPECT_EQ(g_cpu.S, 0x01FF);
  }
}

// Reads of the pad ports, and on an S-DD1 cartridge of the chip's banks
// $C0-$FF, can change with nothing written: a loop over them is never
// idle, while the same loop over plain ROM is.
TEST(BridgeRun, PadPortAndSdd1BankPollsAreNotQuiescent) {
  struct Case {
    const char *rom;
    uint32_t pc;
    uint8_t m;
    int quiescent;
  } cases[] = {
      {"bridge_pad_poll", 0x8000, 1, 0},       // LDA $4016
      {"bridge_pad_poll", 0x8000, 0, 0},       // the same as a word read
      {"bridge_pad_poll", 0x8010, 1, 0},       // LDA $4017
      {"bridge_pad_poll", 0x8010, 0, 0},
      {"bridge_pad_poll", 0x8030, 0, 0},       // LDA $4015 as a word: its high byte is $4016
      {"bridge_pad_poll", 0x8020, 1, 1},       // LDA $C0:1000, ROM of a LoROM board
      {"bridge_pad_poll_sdd1", 0x8020, 1, 0},  // the same on the S-DD1
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.rom << " $" << std::hex << k.pc << " m " << int(k.m));
    bridge_start(k.rom);
    g_cpu.m = k.m;
    interp_bridge_lle_took_quiescent();
    EXPECT_EQ(run_quiescent_with_deadline(k.pc, 50000), 1u);
    EXPECT_EQ(interp_bridge_lle_took_quiescent(), k.quiescent);
  }
}

// The step cap of a quiescent run counts only steps without progress: a
// loop that writes every iteration runs on past it until the deadline, on
// the lean steps and on the general step (which a pc observer forces).
TEST(BridgeRun, WritingLoopOutlastsTheStepCap) {
  struct Observer {
    static void none(uint32_t, uint8_t, uint8_t) {}
  };
  const InterpBridgePcHook hooks[] = {nullptr, &Observer::none};
  for (InterpBridgePcHook hook : hooks) {
    SCOPED_TRACE(hook ? "general step" : "lean steps");
    bridge_start("bridge_core");
    g_interp_bridge_pc_hook = hook;
    const uint64_t steps0 = g_interp_bridge_steps;
    EXPECT_EQ(run_quiescent_with_deadline(kBusyLoop, 120000000), 1u);
    g_interp_bridge_pc_hook = nullptr;
    EXPECT_GT(g_interp_bridge_steps - steps0, 2000000u);  // the default cap
    EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
  }
}

// A translated callee that asks its caller to drop one more level: the
// interpreted caller goes on after the call while S is still inside the
// frame of the run's owner, and the run ends once S has left it.
TEST(BridgeRun, CalleeDroppingALevelEndsTheRunOnlyOutsideTheOwnersFrame) {
  struct Case {
    int s_offset;  // S the callee leaves, from the owner's exit S
    bool goes_on;
  } cases[] = {{-3, true}, {0, true}, {3, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.s_offset);
    bridge_start("bridge_core");
    cpu_select_program(nullptr, 0, nullptr, 0);
    g_bridge_drop_s = (uint16_t)(g_cpu.S + k.s_offset);
    const uint64_t bounces0 = g_interp_bridge_bounces;
    EXPECT_EQ(interp_bridge_run(&g_cpu, kDropSite), 1u);
    EXPECT_EQ(g_interp_bridge_bounces - bounces0, 1u);
    EXPECT_EQ(int(g_ram[0x0340]), k.goes_on ? 0x55 : 0);
    EXPECT_EQ(interp_bridge_lle_took_stp(), k.goes_on ? 1 : 0);
  }
}
