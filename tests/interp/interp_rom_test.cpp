// Self-checking 65C816 programs (tests/interp/roms/interp_*.s): each runs
// from the reset vector on a flat bus, writes one result word per sub-test
// and stops. Every sub-test must report "passed".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "interp_test_bus.h"

using namespace interp_test;

namespace {

// Runs prebuilt 32 KiB images on the interpreter and reads their verdicts back from RAM. Each TEST
// hands runProgram an image name and its sub-test count; runProgram loads the image, steps the
// processor until it stops or a limit is hit, then checks the done mark, the count and the
// results. Result n is at $7F0000 + 2n, so the words before the count at $7F0200 leave room for
// 256 sub-tests.
constexpr uint32_t kResBase = 0x7F0000, kResCount = 0x7F0200, kResDone = 0x7F0201;

struct Program {
  const char *name;
  int subtests;
};

void runProgram(const Program &p) {
  std::string path = std::string(VORNAK_ROM_DIR) + "/" + p.name + ".sfc";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing fixture " << path;
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 0x8000u) << path;

  FlatBus bus;
  bus.load(0x008000, image);  // one LoROM bank at $00:8000-$FFFF
  bus.mailboxes = true;
  Interp816 *cpu = interp816_init(&bus, busRead, busWrite);
  ASSERT_NE(cpu, nullptr);
  // busWrite ignores the mailbox addresses while bus.cpu is null, so this must be set before the
  // first step.
  bus.cpu = cpu;
  interp816_set_brk_hook_enabled(cpu, false);  // programs test BRK in full
  interp816_reset(cpu);
  int steps = 0;
  // The limit turns a program that hangs, or waits in WAI with nothing armed, into a failed check
  // below.
  for (; steps < 2000000 && !cpu->stopped; steps++) {
    if (cpu->waiting && bus.nmiOnWait) {
      cpu->nmiWanted = 1;
      // Clearing the flag makes one mailbox write wake one WAI; the next WAI needs a new write.
      bus.nmiOnWait = false;
    }
    if (cpu->waiting && bus.irqOnWait) {
      cpu->irqWanted = 1;
      bus.irqOnWait = false;
    }
    interp816_runOpcode(cpu);
  }
  EXPECT_TRUE(cpu->stopped) << p.name << " did not finish; PC $" << std::hex << int(cpu->pb) << ":" << cpu->pc;
  EXPECT_EQ(bus.ram[kResDone], 0xA5) << p.name;
  EXPECT_EQ(bus.ram[kResCount], p.subtests) << p.name;
  for (int n = 0; n < p.subtests; n++) {
    // Only the low byte is read: 1 is a pass, 2 a failure, and the bus's initial 0 means nothing
    // was written.
    uint8_t r = bus.ram[kResBase + 2 * n];
    EXPECT_EQ(r, 1) << p.name << " sub-test " << n << (r == 2 ? " failed" : " did not report");
  }
  interp816_free(cpu);
}

}  // namespace

TEST(Interp816Programs, AddressingModesAndWraps) { runProgram({"interp_addr", 18}); }
TEST(Interp816Programs, RegisterWidths) { runProgram({"interp_widths", 23}); }
TEST(Interp816Programs, EmulationModeStack) { runProgram({"interp_emustack", 26}); }
TEST(Interp816Programs, BlockMoves) { runProgram({"interp_move", 17}); }
TEST(Interp816Programs, BrkCopWdm) { runProgram({"interp_brk", 19}); }
TEST(Interp816Programs, InterruptsAndWai) { runProgram({"interp_irq", 16}); }
TEST(Interp816Programs, DecimalMode) { runProgram({"interp_decimal", 24}); }
