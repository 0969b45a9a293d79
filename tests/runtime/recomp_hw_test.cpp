#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "runtime_fixture.h"

namespace {

class RecompStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_reset_cpu();
    WatchdogFrameStart();  // empties the stack and the interrupt depth
  }
  // Pushes a level entered at S = s with the given return frame.
  static void push(const char *name, uint16_t s, uint8_t hrv = 0, bool tail = false) {
    g_cpu.S = s;
    g_cpu.host_return_valid = hrv;
    RecompStackPush(name);
    if (tail) g_cpu_entry_tailcall[g_recomp_stack_top - 1] = true;
  }
};

TEST_F(RecompStackTest, AncestorAndPostReturnSkips) {
  struct Case {
    bool level2_tail;
    uint16_t s;
    int ancestor;
  } cases[] = {
      {false, 0x01F0, 2}, {true, 0x01F0, 1}, {false, 0x01E0, 1}, {false, 0x0100, -1},
      {false, 0x01D0, -1},  // the innermost level itself is not an ancestor
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.s << " tail " << c.level2_tail);
    WatchdogFrameStart();
    push("f0", 0x01F0, 3);
    push("f1", 0x01E0, 2);
    push("f2", 0x01D0, 0, c.level2_tail);
    EXPECT_EQ(cpu_resolve_ancestor_skip(c.s), c.ancestor);
  }
  // Post-return: entry S + return frame is the S after that level returned.
  WatchdogFrameStart();
  push("f0", 0x01F0, 3);
  push("f1", 0x01E0, 2);
  push("f2", 0x01D0, 2);
  push("f3", 0x01C0, 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F3), 3);  // level 0: 1 + levels 2 and 3
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01E2), 2);  // level 1: 1 + level 3
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01D2), 1);  // level 2: i + 2 reaches the depth
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01C2), -1);
  g_cpu_entry_s_valid[0] = false;
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F3), -1);
  // Fewer than two levels: nothing to resolve.
  WatchdogFrameStart();
  push("f0", 0x01F0);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), -1);
  // Interpreter levels never match.
  g_cpu.S = 0x01E0;
  RecompStackPushInterpreter("interp");
  push("f2", 0x01D0);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E0), -1);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 2);
}

TEST_F(RecompStackTest, PushesPastTheCapAreCountedAndPoppedFirst) {
  static const char *names[65];
  static char buf[65][16];
  for (int i = 0; i < 65; i++) {
    snprintf(buf[i], sizeof buf[i], "fn%d", i);
    names[i] = buf[i];
    push(names[i], (uint16_t)(0x01FF - 2 * i), 2);
    EXPECT_STREQ(g_last_recomp_func, names[i]);
  }
  EXPECT_EQ(g_recomp_stack_top, 64);
  EXPECT_EQ(g_recomp_stack_overflow, 1u);
  // The dropped push's function takes a tail-call context: both forms leave
  // level 63, which belongs to fn63, unmarked.
  uint16_t s = 0;
  uint8_t size = 0;
  cpu_tailcall_inherit_return_context(0x0180, 3);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &size), 1);
  EXPECT_EQ(s, 0x0180);
  cpu_tailcall_inherit_return_context(0x0180, 3);
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, &size), 1);
  EXPECT_FALSE(g_cpu_entry_tailcall[63]);
  EXPECT_TRUE(g_cpu_entry_s_valid[63]);
  // The first pop takes back the dropped push: level 63 stays.
  EXPECT_STREQ(RecompStackPop(), "fn63");
  EXPECT_EQ(g_recomp_stack_top, 64);
  for (int depth = 64; depth >= 1; depth--) {
    ASSERT_EQ(g_recomp_stack_top, depth);
    int level = depth - 1;
    EXPECT_STREQ(g_recomp_stack[level], names[level]);
    EXPECT_EQ(g_cpu_entry_s[level], (uint16_t)(0x01FF - 2 * level));
    EXPECT_EQ(g_cpu_entry_return_frame[level], 2);
    const char *now = RecompStackPopYield();
    EXPECT_STREQ(now, level ? names[level - 1] : "(none)");
    EXPECT_STREQ(g_last_recomp_func, now);
  }
  EXPECT_EQ(g_recomp_stack_top, 0);
  EXPECT_STREQ(RecompStackPop(), "(none)");
  EXPECT_EQ(g_recomp_stack_top, 0);
}

TEST_F(RecompStackTest, PushRecordsTheEntryFrame) {
  push("a", 0x01F0, 3);
  push("b", 0x01E0, 1);  // legacy marker: recorded as 0
  g_cpu.S = 0x01D0;
  RecompStackPushInterpreter("c");
  EXPECT_EQ(g_cpu_entry_return_frame[0], 3);
  EXPECT_EQ(g_cpu_entry_return_frame[1], 0);
  EXPECT_TRUE(g_cpu_entry_s_valid[1]);
  EXPECT_FALSE(g_cpu_entry_s_valid[2]);
  EXPECT_EQ(g_cpu_entry_s[2], 0x01D0);

  testing::internal::CaptureStderr();
  RecompStackDump();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Recomp call stack (3 deep):\n  [0] c\n  [1] b\n  [2] a\n");
  g_cpu_entry_tailcall[1] = true;
  FILE *f = tmpfile();
  recomp_dump_frame_array(f, 0x01E0);
  rewind(f);
  char text[512] = {};
  (void)!fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_STREQ(text,
               "    [ 2] entry_s=$01D0 hrv=0 c   <- innermost\n"
               "    [ 1] entry_s=$01E0 hrv=0 b (tail)   <== MATCH\n"
               "    [ 0] entry_s=$01F0 hrv=3 a\n");
  EXPECT_EQ(recomp_snap_lookup(), 0);
}

TEST_F(RecompStackTest, TailCallContextAndInterruptDepth) {
  uint16_t s = 0;
  uint8_t size = 0;
  push("caller", 0x01F0);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &size), 0);
  cpu_tailcall_inherit_return_context(0x01F4, 3);
  CpuTailcallContext saved{};
  cpu_tailcall_context_save(&saved);
  EXPECT_TRUE(saved.pending);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &size), 1);
  EXPECT_EQ(s, 0x01F4);
  EXPECT_EQ(size, 3);
  EXPECT_TRUE(g_cpu_entry_tailcall[0]);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &size), 0);
  // Without an S pointer the innermost entry S is invalidated first.
  cpu_tailcall_context_restore(&saved);
  size = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, &size), 1);
  EXPECT_EQ(size, 3);
  EXPECT_FALSE(g_cpu_entry_s_valid[0]);
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, nullptr), 0);
  cpu_tailcall_context_restore(nullptr);
  cpu_tailcall_context_save(nullptr);
  // A new frame drops a pending context.
  cpu_tailcall_inherit_return_context(0x0100, 2);
  WatchdogFrameStart();
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &size), 0);

  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  EXPECT_EQ(cpu_interrupt_context_active(), 0);
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  EXPECT_EQ(cpu_interrupt_context_active(), 1);
  EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
}

TEST(RecompRefresh, ChargesFortyCyclesPerLine) {
  struct Case {
    uint64_t phase, upto, master;
    uint64_t want_master, want_phase;
  } cases[] = {
      {0, 1000, 1000 + 2728, 1000 + 2728 + 80, 0},
      {0, 1000, 1000 + 1363, 1000 + 1363, 1363},
      {1, 1000, 1000 + 1363, 1000 + 1363 + 40, 0},
      {100, 1000, 1000 + 3000, 1000 + 3000 + 80, 372},
      {0, 1000, 1000 + 6000000, 1000 + 6000000, 0},  // a jump, not elapsed time
      {5, 1000, 1000 + 5588302, 1000 + 5588302 + 40 * 4096, 1363},  // 4096 lines + 1363
      {5, 0, 777, 777, 5},       // nothing charged yet: start from here
      {5, 2000, 1000, 1000, 5},  // clock went back
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.phase << " " << c.upto << " " << c.master);
    snes_refresh_state_set(c.phase, c.upto);
    g_cpu.master_clock = c.master;
    snes_refresh_charge();
    uint64_t phase, upto;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(g_cpu.master_clock, c.want_master);
    EXPECT_EQ(phase, c.want_phase);
    EXPECT_EQ(upto, c.want_master);
  }
  snes_refresh_state_set(0, 100);
  g_cpu.master_clock = 100000;
  snes_refresh_exempt();
  snes_refresh_charge();
  EXPECT_EQ(g_cpu.master_clock, 100000u);
  snes_refresh_state_get(nullptr, nullptr);
}

// Below the quiet bound the refresh only moves its phase, so one call at the
// end does what a call after every step would; the bound is the first clock
// at which a charge falls due.
TEST(RecompRefresh, QuietBoundCallsAddUp) {
  struct Case {
    uint64_t phase, upto, want_bound;
  } cases[] = {{0, 1000, 1000 + 1364}, {1363, 1000, 1001}, {400, 5000, 5000 + 964}, {7, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.phase << " " << c.upto);
    snes_refresh_state_set(c.phase, c.upto);
    g_cpu.master_clock = c.upto;
    EXPECT_EQ(snes_refresh_quiet_until(), c.want_bound);
    if (!c.want_bound) continue;
    // Steps of 7 up to just below the bound, a call after each ...
    uint64_t stepped_phase, stepped_upto;
    for (uint64_t m = c.upto + 7; m < c.want_bound; m += 7) {
      g_cpu.master_clock = m;
      snes_refresh_charge();
      EXPECT_EQ(g_cpu.master_clock, m);  // nothing charged
    }
    const uint64_t last = g_cpu.master_clock;
    snes_refresh_state_get(&stepped_phase, &stepped_upto);
    // ... leave the same state as one call at the last clock.
    snes_refresh_state_set(c.phase, c.upto);
    g_cpu.master_clock = last;
    snes_refresh_charge();
    uint64_t phase, upto;
    snes_refresh_state_get(&phase, &upto);
    EXPECT_EQ(phase, stepped_phase);
    EXPECT_EQ(upto, stepped_upto);
    // At the bound the charge falls due.
    snes_refresh_state_set(c.phase, c.upto);
    g_cpu.master_clock = c.want_bound;
    snes_refresh_charge();
    EXPECT_EQ(g_cpu.master_clock, c.want_bound + 40);
  }
  g_cpu.master_clock = 500;
  snes_refresh_state_set(0, 600);  // clock went back: the next call restarts
  EXPECT_EQ(snes_refresh_quiet_until(), 0u);
}

TEST(RecompAbandon, SitesOverflowAndJson) {
  rt_reset_cpu();
  testing::internal::CaptureStderr();
  g_cpu.S = 0x0100;
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x00C123, 0x01E0, 3), 0);
  EXPECT_EQ(g_cpu.S, 0x01E3);
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x00C123, 0x01E0, 1), 0);  // legacy marker
  EXPECT_EQ(g_cpu.S, 0x01E0);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x00C123, 0x01E0, 1);
  for (uint32_t k = 1; k < 256; k++) cpu_unresolved_abandon_balanced(&g_cpu, 0x010000 + k, 0x01F0, 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[unresolved-abandon] first hit site=$00C123 frame=1 entry_s=$01E0 hrv=3 (handler "
                     "side effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n"),
            0u);
  size_t legacy = err.find("[abandon_balanced] LEGACY hrv==1 seen at $00C123 (S=$01E3 entry_s=$01E0)");
  EXPECT_NE(legacy, std::string::npos);
  EXPECT_EQ(err.find("LEGACY", legacy + 30), std::string::npos);  // once only
  EXPECT_EQ(cpu_unresolved_site_count(), 256);
  // The 257th distinct site only counts as overflowed, but S is still set.
  testing::internal::CaptureStderr();
  g_cpu.S = 0;
  cpu_unresolved_abandon_balanced(&g_cpu, 0x7E0000, 0x01F0, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_cpu.S, 0x01F2);
  EXPECT_EQ(cpu_unresolved_site_count(), 256);
  uint64_t total, over;
  cpu_unresolved_totals(&total, &over);
  EXPECT_EQ(total, 3u + 255u + 1u);
  EXPECT_EQ(over, 1u);
  const CpuUnresolvedSite *s0 = cpu_unresolved_site_at(0);
  ASSERT_NE(s0, nullptr);
  EXPECT_EQ(s0->hits, 3u);
  EXPECT_EQ(s0->last_return_frame, 0);
  EXPECT_EQ(cpu_unresolved_site_at(256), nullptr);

  FILE *f = tmpfile();
  CpuUnresolvedAbandonDumpJson(f);
  long n = ftell(f);
  rewind(f);
  std::string json(n, '\0');
  (void)!fread(json.data(), 1, n, f);
  fclose(f);
  EXPECT_TRUE(json.starts_with("  \"unresolved_abandons\": {\n    \"total_hits\": 259,\n    \"distinct_sites\": "
                       "256,\n    \"overflowed_hits\": 1,\n    \"sites\": [\n      {\"site\": "
                       "\"0x00C123\", \"hits\": 3, \"first_frame\": 1, \"last_frame\": 1, "
                       "\"last_hrv\": 0},\n      {\"site\": \"0x010001\""));
  EXPECT_TRUE(json.ends_with("}\n    ]\n  },\n"));
}

// --- Watchdog -----------------------------------------------------------

clock_t g_fake_clock;
clock_t fake_clock() { return g_fake_clock; }

// A runaway generated function: a wait loop whose block head calls the
// watchdog, as generated code does.
uint32_t bank_00_9000_M1X1(CpuState *cpu) {
  RecompStackPush("bank_00_9000_M1X1");
  for (;;) {
    WatchdogCheck();
    cpu->cycles += 5;
    if (cpu_read8(cpu, 0, 0x0200) == 0x80) break;  // never true
  }
  RecompStackPop();
  return 0;
}

uint32_t bank_00_9100_M1X1(CpuState *) {
  RecompStackPush("bank_00_9100_M1X1");
  for (int i = 0; i < 30000; i++) WatchdogCheck();
  RecompStackPop();
  return 0;
}

// What the frame runner does around the title's frame function.
bool run_frame_guarded(uint32_t (*frame_fn)(CpuState *)) {
  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) == 0) {
    frame_fn(&g_cpu);
    return true;
  }
  return false;  // abandoned by the watchdog
}

TEST(Watchdog, InjectedClockCutsOffTheFrameOnThe10000thCall) {
  rt_reset_cpu();
  recomp_watchdog_set_clock(fake_clock);
  g_ram[0x0100] = 7;  // game mode
  g_fake_clock = 1000;
  WatchdogFrameStart();
  g_fake_clock += 6 * CLOCKS_PER_SEC;
  volatile int calls = 0;
  testing::internal::CaptureStderr();
  if (setjmp(g_watchdog_jmp) == 0) {
    RecompStackPush("outer_fn");
    RecompStackPush("inner_fn");
    for (;;) {
      WatchdogCheck();
      calls = calls + 1;
    }
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 9999);
  EXPECT_TRUE(g_watchdog_tripped);
  EXPECT_EQ(err,
            "\n=== WATCHDOG: Frame 1 exceeded 6.0s ===\nGame mode: 7 | WatchdogCheck calls: 10000\n"
            "Call stack (most recent first):\n  [0] inner_fn\n  [1] outer_fn\n\n"
            "=== stack-balance auditor: disabled ===\n");
  // Disarmed for the rest of the frame.
  WatchdogCheck();
  for (int i = 0; i < 20000; i++) WatchdogCheck();

  // The next frame runs to its end; under 5 s nothing fires.
  g_fake_clock = 50000;
  EXPECT_TRUE(run_frame_guarded(bank_00_9100_M1X1));
  EXPECT_FALSE(g_watchdog_tripped);
  EXPECT_EQ(g_recomp_stack_top, 0);

  // An empty stack names the last function.
  WatchdogFrameStart();
  g_last_recomp_func = "bank_00_8388_M1X1";
  g_fake_clock += 10 * CLOCKS_PER_SEC;
  testing::internal::CaptureStderr();
  if (setjmp(g_watchdog_jmp) == 0) {
    for (;;) WatchdogCheck();
  }
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Call stack (most recent first):\n  (empty \xE2\x80\x94 last was bank_00_8388_M1X1)\n\n"),
            std::string::npos);
  recomp_watchdog_set_clock(nullptr);
}

TEST(Watchdog, ChecksAfterTheFrameEndedNeverJump) {
  rt_reset_cpu();
  recomp_watchdog_set_clock(fake_clock);
  g_fake_clock = 0;
  EXPECT_TRUE(run_frame_guarded(bank_00_9100_M1X1));
  WatchdogFrameEnd();
  // The draw pass may run guest code long after the frame's jump point died.
  g_fake_clock = 100 * CLOCKS_PER_SEC;
  for (int i = 0; i < 30000; i++) WatchdogCheck();
  EXPECT_FALSE(g_watchdog_tripped);
  recomp_watchdog_set_clock(nullptr);
}

TEST(Watchdog, FrameZeroIsNeverCutOff) {
  rt_reset_cpu();
  snes_frame_counter = 0;
  recomp_watchdog_set_clock(fake_clock);
  g_fake_clock = 0;
  WatchdogFrameStart();
  g_fake_clock = 100 * CLOCKS_PER_SEC;
  for (int i = 0; i < 30000; i++) WatchdogCheck();
  EXPECT_FALSE(g_watchdog_tripped);
  snes_frame_counter = 1;
  recomp_watchdog_set_clock(nullptr);
}

// Real processor time: a runaway frame is cut off after about 5 s and the
// next frame runs. (Slow: burns 5 s of CPU.)
TEST(WatchdogSlow, RealClockCutsOffARunawayFrame) {
  rt_reset_cpu();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run_frame_guarded(bank_00_9000_M1X1));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_watchdog_tripped);
  double secs = 0;
  ASSERT_EQ(sscanf(err.c_str(), "\n=== WATCHDOG: Frame 1 exceeded %lfs ===", &secs), 1) << err;
  EXPECT_GE(secs, 5.0);  // printed with one decimal
  EXPECT_NE(err.find("  [0] bank_00_9000_M1X1\n"), std::string::npos);
  EXPECT_TRUE(run_frame_guarded(bank_00_9100_M1X1));
  EXPECT_FALSE(g_watchdog_tripped);
}

}  // namespace
