// While the SA-1 stands in a loop carried out in closed form, the run core
// leaves its catch-ups for later. A main-CPU write to the chip may change
// what it does next (here an IRQ through $2200): the catch-ups after it must
// run at once, so the IRQ the SA-1 sends back through $2209 reaches the main
// CPU at the same step as with every catch-up run at once.
#include <gtest/gtest.h>

#include <vector>

#include "sa1_test_util.h"

namespace {

// At $00:8000: native mode, I-RAM writes on (for the stack), the IRQ from
// the main CPU enabled, then BRA to itself. The IRQ handler follows: it
// clears its request and raises the main CPU's IRQ. *handler gets its
// address.
std::vector<uint8_t> program(uint16_t *handler) {
  std::vector<uint8_t> c = {
      0x18, 0xFB,                    // CLC / XCE
      0xE2, 0x30,                    // SEP #$30
      0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // LDA #$FF / STA $222A
      0xA9, 0x80, 0x8D, 0x0A, 0x22,  // LDA #$80 / STA $220A
      0x58,                          // CLI
      0x80, 0xFE,                    // BRA *
  };
  *handler = (uint16_t)(0x8000 + c.size());
  c.insert(c.end(), {
                        0x08, 0xE2, 0x20,              // PHP / SEP #$20
                        0xA9, 0x80, 0x8D, 0x0B, 0x22,  // LDA #$80 / STA $220B
                        0xA9, 0x80, 0x8D, 0x09, 0x22,  // LDA #$80 / STA $2209
                        0x28, 0x40,                    // PLP / RTI
                    });
  return c;
}

constexpr int kWriteAt = 400;  // the step before which the main CPU writes $2200
constexpr int kSteps = 800;
constexpr uint64_t kStepMaster = 40;  // master cycles of one main-CPU step

struct Outcome {
  int line_step;      // the first step after which the main CPU's IRQ line is up, or -1
  uint64_t sa1_clock;  // the chip's clock then
  uint64_t sa1_instructions;
  uint32_t deferred_before_write;  // catch-ups left for later before the write
};

Outcome run(bool defer) {
  sa1_set_catch_up_deferral_for_tests(defer);
  Sa1Rig rig(1u << 20, 0x8000);
  uint16_t handler = 0;
  const std::vector<uint8_t> code = program(&handler);
  rig.main_write(0x2207, uint8_t(handler));
  rig.main_write(0x2208, uint8_t(handler >> 8));
  rig.main_write(0x2201, 0x80);  // the SA-1's IRQ reaches the main CPU
  rig.start(code);
  Sa1 *s = rig.sa1;
  Outcome o{-1, 0, 0, 0};
  uint64_t now = 0;
  for (int n = 0; n < kSteps && o.line_step < 0; n++) {
    if (n == kWriteAt) rig.main_write(0x2200, 0x80);  // IRQ to the SA-1
    now += kStepMaster;
    sa1_catch_up_step(s, 0x7E0000, now);  // the main CPU off the ROM bus
    if (n < kWriteAt && s->deferTarget) o.deferred_before_write++;
    if (sa1_cpu_irq_line(s)) {
      o.line_step = n;
      o.sa1_clock = sa1_master_clock(s);
      o.sa1_instructions = sa1_instructions_executed(s);
    }
  }
  sa1_set_catch_up_deferral_for_tests(true);
  return o;
}

TEST(Sa1DeferredCatchUps, MainCpuWriteEndsTheDeferralAtOnce) {
  const Outcome deferred = run(true), immediate = run(false);
  EXPECT_GT(deferred.deferred_before_write, 300u) << "the chip never stood parked";
  EXPECT_EQ(immediate.deferred_before_write, 0u);
  ASSERT_GE(immediate.line_step, kWriteAt);
  EXPECT_EQ(deferred.line_step, immediate.line_step);
  EXPECT_EQ(deferred.sa1_clock, immediate.sa1_clock);
  EXPECT_EQ(deferred.sa1_instructions, immediate.sa1_instructions);
}

}  // namespace
