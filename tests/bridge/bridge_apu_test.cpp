// The run core's APU flushes that keep the APU's cycles back while nothing
// can observe the APU leave it exactly as flushing every cycle at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bridge_fixture.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/saveload_stream.h"
#include "snes/apu.h"
#include "snes/snes.h"

namespace {

// What the CPU and anybody after the run can see of the APU.
struct ApuView {
  std::vector<uint8_t> snapshot;
  double owed;
  uint64_t catchup_calls, catchup_cycles;
  uint8_t port_read, reads;
  uint64_t master;
  bool operator==(const ApuView &) const = default;
};

ApuView apu_view() {
  ApuView v;
  SaveLoadMemStream count;
  saveload_mem_init(&count, nullptr, 0, true);
  apu_saveload(g_snes->apu, &count.base);
  v.snapshot.resize(count.position);
  SaveLoadMemStream w;
  saveload_mem_init(&w, v.snapshot.data(), v.snapshot.size(), true);
  apu_saveload(g_snes->apu, &w.base);
  v.owed = g_snes->apu_owed;
  snes_catchup_stats(&v.catchup_calls, &v.catchup_cycles);
  v.port_read = g_ram[0x11];
  v.reads = g_ram[0x12];
  v.master = g_cpu.master_clock;
  return v;
}

// Quiescent runs of the fixture, each ended by a deadline, with the APU as
// seen after each run (deadlines of different lengths end runs at different
// phases of the APU's fractional cycle).
std::vector<ApuView> run_fixture(bool quiet) {
  interp_bridge_set_apu_quiet_flush_for_tests(quiet);
  std::vector<ApuView> views = bridge_views_of_deadlined_runs("bridge_apu_quiet", apu_view);
  interp_bridge_set_apu_quiet_flush_for_tests(true);
  return views;
}

}  // namespace

TEST(BridgeApu, QuietFlushesLeaveTheApuAsFlushingEveryStep) {
  const std::vector<ApuView> every = run_fixture(false);
  const std::vector<ApuView> quiet = run_fixture(true);
  ASSERT_EQ(every.size(), quiet.size());
  // The statistics are process-wide: compare what each sequence added.
  for (size_t k = 0; k < every.size(); k++) {
    ApuView a = every[k], b = quiet[k];
    a.catchup_calls -= every.front().catchup_calls;
    b.catchup_calls -= quiet.front().catchup_calls;
    a.catchup_cycles -= every.front().catchup_cycles;
    b.catchup_cycles -= quiet.front().catchup_cycles;
    EXPECT_TRUE(a == b) << "after run " << k;
  }
  // The guest read the port while the APU ran (the loop's reads happened).
  EXPECT_GT(quiet.back().reads, 20);
}

// The lean steps' booking of a small flush is the general booking without
// its clamps: the same owed time (bit for bit), cycles and counts, over the
// owed times a booking leaves and the edges of its range.
TEST(BridgeApu, SmallLedgerBookingsMatchTheGeneralOne) {
  std::mt19937_64 rng(61);
  const double edges[] = {0.0, std::nextafter(1.0, 0.0), 0.5, 1e-300};
  double chained = 0.0;
  for (int k = 0; k < 200000; k++) {
    double owed;
    if (k < 4) owed = edges[k];
    else if (k % 3 == 0) owed = (double)(rng() >> 11) * 0x1p-53;
    else owed = chained;
    uint64_t pending = k % 7 == 0 ? bridge::kApuLedgerSmallFlush - 1 - rng() % 8 : 1 + rng() % 400;
    bridge::QuietApuLedger general{true, false, owed, 5, 9, 0, 0}, small = general;
    bridge::apu_ledger_book(general, pending, 2, 1000 + (uint64_t)k);
    bridge::apu_ledger_book_small(small, pending, 2, 1000 + (uint64_t)k);
    ASSERT_EQ(std::memcmp(&general.owed, &small.owed, sizeof(double)), 0) << "owed " << owed << " pending " << pending;
    ASSERT_EQ(general.cycles, small.cycles) << "owed " << owed << " pending " << pending;
    ASSERT_EQ(general.calls, small.calls);
    ASSERT_EQ(general.last_sync_master, small.last_sync_master);
    ASSERT_TRUE(bridge::apu_ledger_small_owed(small)) << small.owed;
    chained = small.owed;
  }
}

TEST(SnesApu, DeferredCatchUpsThenSettleRunTheSameCycles) {
  // Two machines' APUs: one caught up at every step, one deferred and
  // settled at the end; fractional owed amounts and the 10000 cap included.
  const double owed[] = {0.7, 1.3, 2.45, 0.2, 12000.5, 3.9, 0.99, 7.01};
  bridge_start("bridge_apu_quiet");
  Apu *apu = g_snes->apu;
  std::vector<uint8_t> after_each;
  {
    // Reference: a catch-up per amount.
    SaveLoadMemStream count;
    saveload_mem_init(&count, nullptr, 0, true);
    apu_saveload(apu, &count.base);
    after_each.resize(count.position);
  }
  std::vector<uint8_t> start(after_each.size());
  SaveLoadMemStream w;
  saveload_mem_init(&w, start.data(), start.size(), true);
  apu_saveload(apu, &w.base);
  const double owed0 = g_snes->apu_owed;

  std::vector<double> owed_ref;
  for (double o : owed) {
    g_snes->apu_owed += o;
    snes_catchupApu(g_snes);
    owed_ref.push_back(g_snes->apu_owed);
  }
  SaveLoadMemStream r1;
  saveload_mem_init(&r1, after_each.data(), after_each.size(), true);
  apu_saveload(apu, &r1.base);

  // Back to the start, then deferred.
  SaveLoadMemStream l;
  saveload_mem_init(&l, start.data(), start.size(), false);
  apu_saveload(apu, &l.base);
  g_snes->apu_owed = owed0;
  size_t k = 0;
  for (double o : owed) {
    g_snes->apu_owed += o;
    snes_catchupApuDeferred(g_snes);
    EXPECT_EQ(g_snes->apu_owed, owed_ref[k++]);
  }
  EXPECT_EQ(snes_apuDeferredCycles(), 2u + 2 + 0 + 10000 + 3 + 1 + 7);
  snes_settleApu(g_snes);
  EXPECT_EQ(snes_apuDeferredCycles(), 0u);
  std::vector<uint8_t> settled(after_each.size());
  SaveLoadMemStream r2;
  saveload_mem_init(&r2, settled.data(), settled.size(), true);
  apu_saveload(apu, &r2.base);
  EXPECT_EQ(settled, after_each);
}
