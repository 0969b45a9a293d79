// Run interface: step ordering (stopped, NMI before IRQ, IRQ with I set
// only ending WAI), counters and the diagnostics switches.
#include <gtest/gtest.h>

#include <cstdlib>

#include "interp_test_bus.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"

namespace {
// Each case reads the diagnostic switches afresh, as a new process would.
const bool kFreshSwitches = reset_before_each_case(&interp816_reset_diag_switches);
}  // namespace

using namespace interp_test;

namespace {
void vectors(Rig &r) {
  r.bus.load(0xFFEA, {0x00, 0xA0});  // NMI -> $A000
  r.bus.load(0xFFEE, {0x00, 0xB0});  // IRQ -> $B000
}
}  // namespace

TEST(Interp816Run, StoppedDoesNothing) {
  Rig r;
  vectors(r);
  r.cpu->stopped = 1;
  r.cpu->nmiWanted = 1;
  r.cpu->irqWanted = 1;
  r.cpu->i = 0;
  uint64_t insns = interp816_insns_total();
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(r.step({0xE8}), 1);
    EXPECT_EQ(r.cpu->cycles, 0);
  }
  EXPECT_EQ(r.cpu->pc, 0x8000);
  EXPECT_EQ(r.cpu->nmiWanted, 1);
  EXPECT_EQ(r.cpu->irqWanted, 1);
  EXPECT_EQ(interp816_insns_total(), insns);
}

TEST(Interp816Run, StpAndWaiEnterTheirStates) {
  Rig r;
  r.bus.load(0x8000, {0xCB, 0xE8, 0xDB});  // WAI; INX; STP
  EXPECT_EQ(interp816_runOpcode(r.cpu), 3);
  EXPECT_EQ(r.cpu->waiting, 1);
  EXPECT_EQ(interp816_runOpcode(r.cpu), 1);  // waiting
  EXPECT_EQ(r.cpu->cycles, 0);
  EXPECT_EQ(r.cpu->pc, 0x8001);
  r.cpu->waiting = 0;
  interp816_runOpcode(r.cpu);
  interp816_runOpcode(r.cpu);
  EXPECT_EQ(r.cpu->stopped, 1);
  EXPECT_EQ(interp816_runOpcode(r.cpu), 1);
}

TEST(Interp816Run, IrqWithISetEndsWaiAndRunsTheNextInstruction) {
  Rig r;
  vectors(r);
  r.bus.load(0x8000, {0xCB, 0xE8});  // WAI; INX
  r.cpu->i = 1;
  interp816_runOpcode(r.cpu);
  ASSERT_EQ(r.cpu->waiting, 1);
  r.cpu->irqWanted = 1;
  EXPECT_EQ(interp816_runOpcode(r.cpu), 2);  // INX ran in the same call
  EXPECT_EQ(r.cpu->x, 1);
  EXPECT_EQ(r.cpu->waiting, 0);
  EXPECT_EQ(r.cpu->irqWanted, 1);  // still pending
  EXPECT_EQ(r.cpu->pc, 0x8002);
}

TEST(Interp816Run, NmiWakesWaitAndEntersThroughItsVector) {
  Rig r;
  vectors(r);
  r.bus.load(0x8000, {0xCB});
  r.cpu->pb = 0;
  interp816_runOpcode(r.cpu);
  uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
  r.cpu->nmiWanted = 1;
  r.cpu->i = 1;  // I does not matter for NMI
  EXPECT_EQ(interp816_runOpcode(r.cpu), 8);
  EXPECT_EQ(r.cpu->nmiWanted, 0);
  EXPECT_EQ(r.cpu->waiting, 0);
  EXPECT_EQ(r.cpu->pc, 0xA000);
  EXPECT_EQ(r.cpu->sp, 0x01FB);               // PB, PC, P pushed
  EXPECT_EQ(r.bus.word(0x01FD), 0x8001);      // return address
  EXPECT_EQ(interp816_insns_total(), insns);  // entries are not counted
  EXPECT_EQ(interp816_cycles_total(), cycles);
}

TEST(Interp816Run, NmiBeforeIrqThenIrqAndRtiReturns) {
  Rig r;
  vectors(r);
  r.bus.load(0x00A000, {0x40});  // NMI handler: RTI
  r.bus.load(0x00B000, {0x40});  // IRQ handler: RTI
  r.cpu->pb = 0x01;
  r.cpu->pc = 0x8000;
  r.cpu->i = 0;
  r.cpu->nmiWanted = 1;
  r.cpu->irqWanted = 1;
  EXPECT_EQ(interp816_runOpcode(r.cpu), 8);
  EXPECT_EQ(r.cpu->pc, 0xA000);
  EXPECT_EQ(r.cpu->pb, 0);
  EXPECT_EQ(r.cpu->irqWanted, 1);
  EXPECT_EQ(r.cpu->i, 1);
  EXPECT_EQ(interp816_runOpcode(r.cpu), 7);  // RTI restores I = 0
  EXPECT_EQ(r.cpu->pc, 0x8000);
  EXPECT_EQ(r.cpu->pb, 0x01);
  EXPECT_EQ(interp816_runOpcode(r.cpu), 8);  // now the IRQ
  EXPECT_EQ(r.cpu->pc, 0xB000);
  EXPECT_EQ(r.cpu->irqWanted, 0);
}

// Emulation mode: NMI and IRQ push PC and P (B clear), BRK and COP PC and
// P (B set), three bytes each through the emulation vectors, one cycle less
// than native; RTI pulls the three and returns to the interrupted program.
TEST(Interp816Run, EmulationModeEntriesPushThreeBytesAndReturn) {
  struct Entry {
    const char *name;
    uint16_t vector;
    bool nmi, irq;
    std::vector<uint8_t> code;  // at $8000
    uint16_t resume;            // where RTI returns
    int cycles;
    uint8_t b_flag;
  };
  const Entry entries[] = {
      {"NMI", 0xFFFA, true, false, {0xEA}, 0x8000, 7, 0x00},
      {"IRQ", 0xFFFE, false, true, {0xEA}, 0x8000, 7, 0x00},
      {"BRK", 0xFFFE, false, false, {0x00, 0x55}, 0x8002, 7, 0x10},
      {"COP", 0xFFF4, false, false, {0x02, 0x55}, 0x8002, 7, 0x10},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    Rig r(true);
    vectors(r);  // native vectors at $A000/$B000 must not be taken
    r.bus.load(e.vector, {0x00, 0xC0});
    r.bus.load(0x00C000, {0x40});  // RTI
    r.bus.load(0x008000, e.code);
    interp816_set_brk_hook_enabled(r.cpu, false);
    r.cpu->sp = 0x01FF;
    r.cpu->pc = 0x8000;
    r.cpu->i = 0;
    r.cpu->d = 1;
    r.cpu->nmiWanted = e.nmi;
    r.cpu->irqWanted = e.irq;
    EXPECT_EQ(interp816_runOpcode(r.cpu), e.cycles);
    EXPECT_EQ(r.cpu->sp, 0x01FC);
    EXPECT_EQ(r.cpu->pc, 0xC000);
    EXPECT_EQ(r.cpu->i, 1);
    EXPECT_EQ(r.cpu->d, 0);
    EXPECT_EQ(r.bus.word(0x01FE), e.resume);                 // PC high at $01FF
    EXPECT_EQ(r.bus.ram[0x01FD] & 0x18, 0x08 | e.b_flag);  // D as it was, B
    EXPECT_EQ(interp816_runOpcode(r.cpu), 6);                 // RTI pulls three
    EXPECT_EQ(r.cpu->sp, 0x01FF);
    EXPECT_EQ(r.cpu->pc, e.resume);
    EXPECT_EQ(r.cpu->d, 1);
  }
}

TEST(Interp816Run, CountersAndCodePages) {
  Rig r;
  r.cpu->pb = 0x12;
  r.cpu->pc = 0x34F0;
  r.bus.load(0x1234F0, {0xE8, 0xE8, 0xAD, 0x00, 0x20});  // INX; INX; LDA $2000
  uint32_t page = 0x1234;
  uint64_t insns = interp816_insns_total(), cycles = interp816_cycles_total();
  uint64_t pi = interp816_page_insns(page), pcyc = interp816_page_cycles(page);
  int total = 0;
  for (int k = 0; k < 3; k++) total += interp816_runOpcode(r.cpu);
  EXPECT_EQ(total, 2 + 2 + 4);
  EXPECT_EQ(g_interp816_cur_pc, 0x1234F2u);
  EXPECT_EQ(interp816_insns_total() - insns, 3u);
  EXPECT_EQ(interp816_cycles_total() - cycles, 8u);
  EXPECT_EQ(interp816_page_insns(page) - pi, 3u);
  EXPECT_EQ(interp816_page_cycles(page) - pcyc, 8u);
  EXPECT_EQ(interp816_page_cycles(65536), 0u);
  EXPECT_EQ(interp816_page_insns(0xFFFFFFFFu), 0u);
  EXPECT_EQ(interp816_page_count(), 65536u);
}

TEST(Interp816Run, PerfDumpWithoutSamplesPrintsHeadingOnly) {
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

TEST(Interp816Run, PcSamplerTakesEveryEighthCall) {
  ScopedEnv on("VORNAK_PHASE_MS", "");  // set, even empty: on
  Rig r;
  std::vector<uint8_t> nops(64, 0xEA);
  r.bus.load(0x8000, nops);
  for (int k = 0; k < 64; k++) interp816_runOpcode(r.cpu);
  testing::internal::CaptureStderr();
  interp816_perf_dump();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("(sampled 8):"), std::string::npos) << out;
  EXPECT_NE(out.find("  $00"), std::string::npos) << out;
  testing::internal::CaptureStderr();
  interp816_perf_dump();  // cleared
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[phase] top interp PCs (sampled 0):\n");
}

namespace {
uint32_t histSamplesAfter(int steps) {
  Rig r;
  std::vector<uint8_t> nops(256, 0xEA);
  r.bus.load(0x8000, nops);
  for (int k = 0; k < steps; k++) interp816_runOpcode(r.cpu);
  testing::internal::CaptureStderr();
  interp816_opcode_hist_dump();
  std::string out = testing::internal::GetCapturedStderr();
  unsigned samples = 0;
  std::sscanf(out.c_str(), "[opcode_hist] samples=%u", &samples);
  return samples;
}
}  // namespace

TEST(Interp816Run, OpcodeHistogramOnTimesEverySixtyFourth) {
  ScopedEnv hist("VORNAK_INTERP_OPCODE_HIST", "1");
  EXPECT_EQ(histSamplesAfter(130), 3u);  // instructions 0, 64 and 128
}

TEST(Interp816Run, OpcodeHistogramOffForEmptyValue) {
  ScopedEnv hist("VORNAK_INTERP_OPCODE_HIST", "");
  EXPECT_EQ(histSamplesAfter(130), 0u);
}

TEST(Interp816Run, OpcodeHistogramOffForLeadingZero) {
  ScopedEnv hist("VORNAK_INTERP_OPCODE_HIST", "0yes");
  EXPECT_EQ(histSamplesAfter(130), 0u);
}
