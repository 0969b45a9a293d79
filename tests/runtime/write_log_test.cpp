// Every case sets the environment before the first bus write configures
// the logs, and starts with both logs closed and unconfigured.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "runtime/write_log.h"
#include "runtime_fixture.h"
#include "support/reset_each_case.h"
#include "support/scoped_env.h"

namespace {

// Drives both write logs with real bus writes and compares the text they leave in a file. A
// typical case puts the path and limits into the environment, resets the CPU, writes, then reads
// the whole file back, so an extra line fails it as surely as a wrong one. One log selects by
// address range, the other by the function on the recomp stack, so there the pushes and pops
// matter as much as the writes.
const bool kFreshWriteLogs = reset_before_each_case(&wlog_reset);

std::string temp_path(const char *tag) {
  return std::string(::testing::TempDir()) + "rt_wlog_" + tag + "_" + std::to_string(getpid()) + ".txt";
}

// A file that cannot be opened gives an empty string, so a log that was never created shows up as
// a text mismatch.
std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AddressWriteLog, LogsTheConfiguredRangeInEveryBank) {
  std::string path = temp_path("range");
  ScopedEnv env("VORNAK_WLOG_ADDR", ("100:1FF:" + path).c_str());
  env.set("VORNAK_WLOG_ADDR_CAP", "0x4");
  rt_reset_cpu();
  RecompStackPush("bank_00_8388_M1X1");
  cpu_write8(&g_cpu, 0x7F, 0x0150, 0xAB);    // logged although the bank is $7F
  cpu_write8(&g_cpu, 0x7E, 0x0200, 0x01);    // outside the range
  // Starts on the last address of the range, so it is logged as one w2 line although its high byte
  // lands outside, at 0200.
  cpu_write16(&g_cpu, 0x00, 0x01FF, 0x1234);  // low mirror, 16-bit
  RecompStackPop();
  // These take an offset into g_ram, not a bus address: 0x10100 prints as 7F:0100 and 0x00101 as
  // 7E:0101. The stack is empty by now, so the function shows as a question mark.
  wlog_addr_note_direct(0x10100, 0x5A, "dma");
  wlog_addr_note_direct(0x00101, 0x5B, nullptr);
  cpu_write8(&g_cpu, 0x7E, 0x0102, 0x01);  // fifth in range: over the cap
  EXPECT_EQ(g_ram[0x10150], 0xAB);         // the store itself is untouched
  EXPECT_EQ(slurp(path),
            "f1      7F:0150=AB w1 bank_00_8388_M1X1\n"
            "f1      00:01FF=1234 w2 bank_00_8388_M1X1\n"
            "f1      7F:0100=5A w1 ? via=dma\n"
            "f1      7E:0101=5B w1 ?\n");
  remove(path.c_str());
}

TEST(AddressWriteLog, StateDumpAppendsRegistersAndDirectPage) {
  std::string path = temp_path("state");
  ScopedEnv env("VORNAK_WLOG_ADDR", ("0:FFFF:" + path).c_str());
  env.set("VORNAK_WLOG_STATE", "");
  rt_reset_cpu();
  g_cpu.D = 0x0300;
  // The p fields are read relative to D: with D at 0300, p34 takes 0334 to 0336, low byte first,
  // so 34 12 7B prints as 7B1234.
  g_ram[0x0336] = 0x7B;
  g_ram[0x0334] = 0x34;
  g_ram[0x0335] = 0x12;
  g_ram[0x0357] = 0xEE;
  g_cpu.A = 0x1111;
  cpu_write8(&g_cpu, 0x7E, 0x0010, 0x22);
  std::string line = slurp(path);
  EXPECT_EQ(line,
            "f1      7E:0010=22 w1 ? A=1111 X=0000 Y=0000 S=01FF D=0300 DB=00 M=1 Xf=1 IPC=000000 "
            "p34=7B1234 p38=0000 p3C=0000 p3E=0000 p42=00 p46=00 p4A=00 p4E=00 p52=00 p53=00 "
            "p54=0000 p56=00 p57=EE\n");
  remove(path.c_str());
}

TEST(AddressWriteLog, UnparsableOrUnopenableConfigurationLeavesTheLogOff) {
  ScopedEnv env("VORNAK_WLOG_ADDR", "100:1FF:");
  rt_reset_cpu();
  cpu_write8(&g_cpu, 0x7E, 0x0150, 1);
  EXPECT_EQ(g_wlog_addr_enabled, 0);
}

void recent_dump(int n, FILE *f) { fprintf(f, "recent-steps %d\n", n); }

TEST(AddressWriteLogDeathTest, HaltExitsWith42WhenTheByteReachesTheMinimum) {
  std::string path = temp_path("halt");
  ScopedEnv env("VORNAK_WLOG_ADDR", ("F00:10FF:" + path).c_str());
  // Address and minimum, both hex. The word 1234 at 0FFF stores 34 there and 12 at 1000, so the
  // second byte of the write meets the minimum exactly.
  env.set("VORNAK_WLOG_ADDR_HALT", "1000:12");
  rt_reset_cpu();
  g_interp_recent_dump_hook = recent_dump;
  // The statement runs in a child process, so neither the exit nor the pushed level reaches the
  // process that runs the other tests.
  EXPECT_EXIT(
      {
        RecompStackPush("bank_0D_8006_M1X1");
        cpu_write16(&g_cpu, 0x00, 0x0FFF, 0x1234);
      },
      ::testing::ExitedWithCode(42),
      "\\[wlog_addr\\] HALT: write of 12 to g_ram\\[1000\\] at frame=1 func=bank_0D_8006_M1X1 "
      "IPC=000000 -- exiting for post-mortem\nrecent-steps 512\n");
  remove(path.c_str());
}

TEST(AddressWriteLog, NoHaltBelowTheMinimum) {
  std::string path = temp_path("nohalt");
  ScopedEnv env("VORNAK_WLOG_ADDR", ("F00:10FF:" + path).c_str());
  env.set("VORNAK_WLOG_ADDR_HALT", "1000:13");
  rt_reset_cpu();
  cpu_write16(&g_cpu, 0x00, 0x0FFF, 0x1234);
  cpu_write8(&g_cpu, 0x40, 0x1000, 0xFF);  // not WRAM: no halt either
  EXPECT_EQ(slurp(path), "f1      00:0FFF=1234 w2 ?\nf1      40:1000=FF w1 ?\n");
  remove(path.c_str());
}

TEST(ScopedWriteLog, RecordsWritesOfTheChosenFunctionOnly) {
  std::string path = temp_path("scope");
  ScopedEnv env("VORNAK_WLOG", path.c_str());
  env.set("VORNAK_WLOG_MAXCALLS", "2");
  rt_reset_cpu();
  g_cpu.A = 0x00AA;
  RecompStackPush("other_fn");
  cpu_write8(&g_cpu, 0x7E, 0x0001, 1);  // no scope: not logged
  // A scope that writes nothing leaves no trace and does not count.
  RecompStackPush("vram_payload_handler_M1X1");
  RecompStackPop();
  EXPECT_EQ(g_wlog_calls, 0);
  RecompStackPush("vram_payload_handler_M1X1");
  RecompStackPush("nested_fn");  // writes of callees belong to the scope
  cpu_write8(&g_cpu, 0x7E, 0x0002, 0x22);
  RecompStackPop();
  cpu_write16(&g_cpu, 0x00, 0x2116, 0x4000);
  // Changed inside the scope so that the EXIT line, with BB, differs from the CALL line, with AA.
  g_cpu.A = 0x00BB;
  RecompStackPop();
  cpu_write8(&g_cpu, 0x7E, 0x0003, 3);  // after the scope
  EXPECT_EQ(g_wlog_calls, 1);
  // The M0X0 form of the function opens a scope too. Its CALL line still says M=1 Xf=1, because
  // those come from the CPU flags and not from the name.
  RecompStackPush("vram_payload_handler_M0X0");
  cpu_write8(&g_cpu, 0x7E, 0x0004, 4);
  RecompStackPop();
  // The maximum is reached: no further scope opens.
  RecompStackPush("vram_payload_handler_M1X1");
  EXPECT_EQ(wlog_scope_available(), 0);
  cpu_write8(&g_cpu, 0x7E, 0x0005, 5);
  RecompStackPop();
  RecompStackPop();
  EXPECT_EQ(slurp(path),
            "# CALL 0 vram_payload_handler_M1X1 A=00AA X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0002=22 w1\n"
            "00:2116=4000 w2\n"
            "# EXIT 0 A=00BB X=0000 Y=0000 M=1 Xf=1 DB=00\n"
            "# CALL 1 vram_payload_handler_M0X0 A=00BB X=0000 Y=0000 M=1 Xf=1 DB=00 PB=00\n"
            "7E:0004=04 w1\n"
            "# EXIT 1 A=00BB X=0000 Y=0000 M=1 Xf=1 DB=00\n");
  remove(path.c_str());
}

}  // namespace
