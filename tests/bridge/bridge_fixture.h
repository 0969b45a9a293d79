// Shared set-up of the bridge tests: a machine started from a fixture ROM,
// the CPU in native mode with 8-bit registers, and two hand-written
// translated functions registered in the linked dispatch table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/cpu_state.h"

// Fixture ROM routines (bridge_core.s).
constexpr uint32_t kQuiet = 0x008000;
constexpr uint32_t kPoll = 0x008020;
constexpr uint32_t kStraight = 0x008040;
constexpr uint32_t kStraightEnd = 0x008049;
constexpr uint32_t kMainJsl = 0x008060;
constexpr uint32_t kSubAdd = 0x008100;
constexpr uint32_t kMainWait = 0x008140;
constexpr uint32_t kWaitLoop = 0x008200;
constexpr uint32_t kSubRts = 0x008240;
constexpr uint32_t kSubRtl = 0x008260;
constexpr uint32_t kSpin = 0x008280;
constexpr uint32_t kSubDrop = 0x0082A0;
constexpr uint32_t kHandler = 0x0082C0;
constexpr uint32_t kWaiMain = 0x0082E0;
constexpr uint32_t kPHandler = 0x008300;   // stores the pushed P at $0334, RTI
constexpr uint32_t kDropSite = 0x008320;   // JSL to the translated $8380, then $55 to $0340, STP
constexpr uint32_t kBusyLoop = 0x008340;   // INC $0350 forever
constexpr uint32_t kWindowLoop = 0x008360;  // INC $1E72 (a store-window address) forever
constexpr uint32_t kDropCallee = 0x008380;
constexpr uint32_t kDiag = 0xC2FC40;  // XCE twice, COP, JSL $000400, RTS

std::vector<uint8_t> bridge_read_rom(const std::string &name);
// SnesInit over the named fixture ROM, then native mode, M = X = 1, S = $01FF.
void bridge_start(const std::string &name);
// `runs` quiescent runs from the reset vector, run k ended by a deadline
// `base + k * step` master cycles after its start (so that runs end at
// different phases of what the program does); `after_run` after each.
void bridge_run_deadlined(int runs, uint64_t base, uint64_t step, const std::function<void()> &after_run);
// bridge_start(rom), then `view()` after each of 24 such runs with deadlines
// from 30000 master cycles in steps of 977.
template <class View>
std::vector<View> bridge_views_of_deadlined_runs(const std::string &rom, View (*view)()) {
  bridge_start(rom);
  std::vector<View> views;
  bridge_run_deadlined(24, 30000, 977, [&] { views.push_back(view()); });
  return views;
}
// Registers and flags that must match between two runs.
struct RegSnapshot {
  uint16_t a, x, y, s, d;
  uint8_t db, pb, m, xf, e, n, v, z, c, i, dflag;
  bool operator==(const RegSnapshot &) const = default;
};
RegSnapshot bridge_regs();
// Pushes bytes on the guest stack (bank 0) as a caller would.
void bridge_push(uint8_t v);

// Calls of the hand-written translated functions.
extern int g_bridge_sub_add_calls;
extern int g_bridge_wait_iterations;
// The translated $8380 returns 1 (drop one more level) with S set to this.
extern uint16_t g_bridge_drop_s;
