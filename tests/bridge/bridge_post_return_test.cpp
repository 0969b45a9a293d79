// A callee the interpreter runs for translated code that returns past its
// own frame (it drops its return address and returns one frame up): when a
// native level above returns to exactly that S, the entry points report how
// many native levels to skip; otherwise a call reports 1 and a balanced
// dispatch reports 0.
#include <gtest/gtest.h>

#include "bridge_fixture.h"
#include "runtime/common_rtl.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"

namespace {

// Native levels as translated code leaves them: entered at `s` with a
// two- or three-byte return frame. The outer level's return (S after it
// returned) is $01F2 with a two-byte frame, which the callee below reaches.
void push_native_levels(uint8_t outer_frame) {
  WatchdogFrameStart();
  const struct {
    const char *name;
    uint16_t s;
    uint8_t frame;
  } levels[] = {{"outer", 0x01F0, outer_frame}, {"middle", 0x01E0, 2}, {"inner", 0x01D0, 2}};
  for (const auto &l : levels) {
    g_cpu.S = l.s;
    g_cpu.host_return_valid = l.frame;
    RecompStackPush(l.name);
  }
}

// The stack the callee runs on: its return address under its caller's, so
// that dropping one and returning leaves S = $01F2.
uint16_t push_two_return_addresses() {
  g_cpu.S = 0x01F2;
  for (uint8_t b : {0x12, 0x34, 0x56, 0x78}) bridge_push(b);
  return g_cpu.S;
}

enum class Entry { kCall, kBalanced };

uint32_t run_entry(Entry entry, uint16_t exit_s) {
  if (entry == Entry::kCall) return interp_tier_run_call(&g_cpu, kSubDrop, 0x009000);
  return interp_tier_dispatch_balanced(&g_cpu, kSubDrop, 0x009000, exit_s, 2, 0);
}

TEST(BridgePostReturn, CalleeReturningPastItsFrameReportsTheNativeSkip) {
  const struct {
    const char *what;
    Entry entry;
    uint8_t outer_frame;
    uint32_t want;
  } cases[] = {
      // The outer level's return matches: skip it and the inner level.
      {"call, matching level", Entry::kCall, 2, 2},
      {"balanced, matching level", Entry::kBalanced, 2, 2},
      // A three-byte outer frame returns to $01F3: nothing matches.
      {"call, no matching level", Entry::kCall, 3, 1},
      {"balanced, no matching level", Entry::kBalanced, 3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bridge_start("bridge_core");
    push_native_levels(c.outer_frame);
    const uint16_t exit_s = push_two_return_addresses();
    EXPECT_EQ(run_entry(c.entry, exit_s), c.want);
    EXPECT_EQ(g_cpu.S, 0x01F2);  // the callee's own return, past its frame
    WatchdogFrameStart();
  }
}

}  // namespace
