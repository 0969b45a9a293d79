// The run core's Super FX wait (the CPU polling $3030 while the GSU runs)
// carried out without the interpreter leaves everything as interpreting
// each step: work RAM, registers, clocks, the coprocessor, the APU, the
// progress counters and the recent-steps records.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bridge_fixture.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/saveload_stream.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/superfx.h"

namespace {

struct MachineView {
  std::vector<uint8_t> wram, gsu;
  RegSnapshot regs;
  uint64_t master, cycles, steps, recent_n;
  uint64_t write_epoch, read_epoch, progress_epoch, apu_pending;
  // What the $3030 read leaves on the bus and in the access estimate.
  uint64_t reg_estimate;
  uint32_t cart_bus_address;
  uint8_t open_bus;
  double apu_owed;
  std::vector<SuperFxJob> jobs;
  std::vector<uint8_t> recent;  // the newest 512 recent-step records
  bool operator==(const MachineView &o) const {
    return wram == o.wram && gsu == o.gsu && regs == o.regs && master == o.master &&
           cycles == o.cycles && steps == o.steps && recent_n == o.recent_n &&
           write_epoch == o.write_epoch && read_epoch == o.read_epoch &&
           progress_epoch == o.progress_epoch && apu_pending == o.apu_pending &&
           apu_owed == o.apu_owed && recent == o.recent && reg_estimate == o.reg_estimate &&
           cart_bus_address == o.cart_bus_address && open_bus == o.open_bus &&
           std::equal(jobs.begin(), jobs.end(), o.jobs.begin(), o.jobs.end(),
                      [](const SuperFxJob &x, const SuperFxJob &y) {
                        return x.start == y.start && x.stop == y.stop && x.pc24 == y.pc24;
                      });
  }
};

MachineView view() {
  MachineView v;
  v.wram.assign(g_ram, g_ram + kWramSize);
  v.gsu.resize(kSuperFxSaveBlockBytes);
  SaveLoadMemStream w;
  saveload_mem_init(&w, v.gsu.data(), v.gsu.size(), true);
  superfx_saveload(g_snes->cart->superfx, &w.base);
  v.regs = bridge_regs();
  v.master = g_cpu.master_clock;
  v.cycles = g_cpu.cycles;
  v.steps = g_interp_bridge_steps;
  v.recent_n = g_itrace_recent_n;
  const InterpBridgeEpochs e = interp_bridge_epochs();
  v.write_epoch = e.write_epoch;
  v.read_epoch = e.continuous_read_epoch;
  v.progress_epoch = e.dynamic_progress_epoch;
  v.apu_pending = e.apu_pending_master;
  v.apu_owed = g_snes->apu_owed;
  v.reg_estimate = g_main_cpu_cycles_estimate;
  v.cart_bus_address = g_snes->cart->last_bus_address;
  v.open_bus = g_cpu.open_bus;
  v.jobs.resize(4096);
  v.jobs.resize((size_t)superfx_job_log(v.jobs.data(), 4096));
  for (uint64_t k = 0; k < 512 && k < g_itrace_recent_n; k++) {
    const InterpRecentStep &r = g_itrace_recent[(g_itrace_recent_n - 1 - k) % kInterpRecentSteps];
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&r);
    v.recent.insert(v.recent.end(), p, p + sizeof r);
  }
  return v;
}

// The fixture from reset, in quiescent runs ended by deadlines of varied
// lengths (so that runs end inside waits and inside jobs).
std::vector<MachineView> run_fixture(bool fast_wait) {
  interp_bridge_set_gsu_poll_idle_for_tests(fast_wait);
  bridge_start("superfx_fixture");
  interp_bridge_reset_dynamic_cache();
  superfx_job_log_reset();
  std::vector<MachineView> views;
  bridge_run_deadlined(40, 40000, 7919, [&] { views.push_back(view()); });
  interp_bridge_set_gsu_poll_idle_for_tests(true);
  return views;
}

}  // namespace

TEST(BridgeGsuWait, PollingLoopCarriedOutEqualsSteppingIt) {
  const uint64_t passes_at_start = interp_bridge_gsu_wait_passes();
  const std::vector<MachineView> stepped = run_fixture(false);
  const uint64_t passes_after_stepped = interp_bridge_gsu_wait_passes();
  const std::vector<MachineView> fast = run_fixture(true);
  EXPECT_EQ(passes_after_stepped, passes_at_start) << "the stepped run carried out no pass";
  EXPECT_GT(interp_bridge_gsu_wait_passes(), passes_after_stepped) << "the fast run carried out passes";
  ASSERT_EQ(stepped.size(), fast.size());
  // The process-wide counters started elsewhere: compare what each added.
  for (size_t k = 0; k < stepped.size(); k++) {
    MachineView a = stepped[k], b = fast[k];
    a.steps -= stepped.front().steps;
    b.steps -= fast.front().steps;
    a.recent_n -= stepped.front().recent_n;
    b.recent_n -= fast.front().recent_n;
    a.reg_estimate -= stepped.front().reg_estimate;
    b.reg_estimate -= fast.front().reg_estimate;
    EXPECT_TRUE(a == b) << "after run " << k;
  }
  // The GSU finished jobs meanwhile (its job counter in work RAM moved).
  EXPECT_GT(fast.back().wram[0x104] | (fast.back().wram[0x105] << 8), 2);
}
