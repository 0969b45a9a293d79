// The lean steps and the clock they leave behind against the general step
// that brings the beam and the refresh to the clock after every instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "host/crc32.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp816_count.h"
#include "runtime/interp_bridge.h"
#include "runtime/recomp_hw.h"
#include "runtime/rtl_savestate.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/test_files.h"

namespace {

// The machine as the CPU and anybody after a run can see it.
struct MachineView {
  uint64_t master, cycles, beam_master, refresh_phase, refresh_upto;
  uint16_t hpos, vpos;
  bool irq_flag, nmi_flag;
  uint8_t counter, timeup, reads, sram;
  double apu_owed;
  RegSnapshot regs;
  bool operator==(const MachineView &) const = default;
};

MachineView machine_view() {
  MachineView v{};
  const Snes *s = g_snes;
  v.master = g_cpu.master_clock;
  v.cycles = g_cpu.cycles;
  v.beam_master = s->master_clock;
  snes_refresh_state_get(&v.refresh_phase, &v.refresh_upto);
  v.hpos = s->hpos;
  v.vpos = s->vpos;
  v.irq_flag = s->irq_flag;
  v.nmi_flag = s->nmi_flag;
  v.counter = g_ram[0x10];
  v.timeup = g_ram[0x11];
  v.reads = g_ram[0x12];
  v.sram = g_sram ? g_sram[0] : 0;
  v.apu_owed = s->apu_owed;
  v.regs = bridge_regs();
  return v;
}

std::vector<MachineView> run_fixture(const char *rom, bool lean) {
  interp_bridge_set_lazy_clock_for_tests(lean);
  std::vector<MachineView> views = bridge_views_of_deadlined_runs(rom, machine_view);
  interp_bridge_set_lazy_clock_for_tests(true);
  return views;
}

}  // namespace

// Battery-RAM stores leave the clock behind; work-RAM stores, TIMEUP reads
// and the APU-port reads settle it; the V-IRQ point ends the quiet stretch.
TEST(BridgeLean, LeanStepsLeaveTheMachineAsGeneralSteps) {
  for (const char *rom : {"bridge_sram_irq", "bridge_apu_quiet", "saves_bound"}) {
    SCOPED_TRACE(rom);
    const std::vector<MachineView> general = run_fixture(rom, false);
    const std::vector<MachineView> lean = run_fixture(rom, true);
    ASSERT_EQ(general.size(), lean.size());
    for (size_t k = 0; k < general.size(); k++) EXPECT_TRUE(general[k] == lean[k]) << "after run " << k;
    EXPECT_GT(lean.back().master, lean.front().master);
  }
  // The IRQ fixture's loop saw the V-IRQ flag through TIMEUP.
  const std::vector<MachineView> irq = run_fixture("bridge_sram_irq", true);
  EXPECT_TRUE(std::any_of(irq.begin(), irq.end(), [](const MachineView &v) { return (v.timeup & 0x80) != 0; }));
}

namespace {

// The store-window hook registers a pre-opcode hook at the loop's BRA from
// inside the tenth INC's store (late enough for the run to take lean steps).
int s_window_stores;
uint64_t s_steps_at_registration;
int s_bra_hook_calls;
uint64_t s_steps_at_first_bra_hook;

void count_bra_hook(CpuState *, uint32_t) {
  if (s_bra_hook_calls++ == 0) s_steps_at_first_bra_hook = g_interp_bridge_steps;
}

void register_on_tenth_store(uint16_t, uint32_t) {
  if (++s_window_stores != 10) return;
  s_steps_at_registration = g_interp_bridge_steps;
  interp_bridge_set_pre_opcode_hook(kWindowLoop + 3, count_bra_hook);
}

}  // namespace

// A hook that code reached from an instruction's access registers is asked
// from the very next instruction on, in the middle of a run of lean steps.
TEST(BridgeLean, HookRegisteredDuringAnAccessIsAskedAtTheNextInstruction) {
  bridge_start("bridge_core");
  s_window_stores = s_bra_hook_calls = 0;
  cpu_set_stage_window_store_hook(register_on_tenth_store);
  interp_bridge_set_master_deadline(g_cpu.master_clock + 200000);
  EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, kWindowLoop), 1u);
  interp_bridge_set_master_deadline(0);
  cpu_set_stage_window_store_hook(nullptr);
  interp_bridge_set_pre_opcode_hook(0, nullptr);
  ASSERT_GT(s_window_stores, 20);
  // The INC whose store registered it is counted, then the BRA asks.
  ASSERT_GT(s_bra_hook_calls, 0);
  EXPECT_EQ(s_steps_at_first_bra_hook, s_steps_at_registration + 1);
  EXPECT_GE(s_bra_hook_calls, s_window_stores - 10);
}

namespace {

// `frames` frames of the fixture through the generic frame driver, each
// described by its machine snapshot, the CPU's clock and the bus's last
// access.
std::vector<std::string> frame_lines(const char *rom_name, int frames) {
  const std::vector<uint8_t> rom = test_read_rom(rom_name);
  EXPECT_FALSE(rom.empty());
  EXPECT_NE(boot_generic_driver(rom_name, rom), nullptr);
  // (Process-wide, and part of the snapshot.)
  interp_bridge_reset_dynamic_cache();
  std::vector<std::string> lines;
  for (int f = 0; f < frames && g_snes; f++) {
    RtlRunFrame(0);
    std::vector<uint8_t> snap(RtlSaveSnapshotToMemory(nullptr, 0));
    EXPECT_EQ(RtlSaveSnapshotToMemory(snap.data(), snap.size()), snap.size());
    char line[160];
    snprintf(line, sizeof line, "snapshot %08X clock %llu cycles %llu open bus %02X last %06X",
             crc32_compute(snap.data(), snap.size()), (unsigned long long)g_cpu.master_clock,
             (unsigned long long)g_cpu.cycles, g_cpu.open_bus, g_snes->cart->last_bus_address);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The compiled step fetches an instruction's address, offset and other
// fetched operand bytes straight from the opcode's page (immediates are
// read as data, through the step's bus read): operands across a page's end
// and across a bank's end (the program counter wraps inside the bank, so
// the byte after $FFFF is the bank's $0000, not the next bank's in memory),
// immediates, FastROM code, code in bank $7E and in the low work-RAM mirror
// run frame by frame as the generic step over the bus callbacks runs them
// (the diagnostic path, every byte through the bus).
TEST(BridgeCompiledStep, ProgramBytesFromEveryPageAsTheGenericStep) {
  constexpr int kFrames = 6;
  const std::vector<std::string> compiled = frame_lines("bridge_code_pages", kFrames);
  ASSERT_EQ(compiled.size(), size_t(kFrames));
  EXPECT_NE(g_ram[0x10], 0) << "the loop ran";
  // Both bank-end loads took their operand's high byte from $0000 of their
  // own bank: LDA $0120.
  EXPECT_EQ(g_ram[0x16], 0x5A) << "operand across $7E:FFFF";
  EXPECT_EQ(g_ram[0x17], 0x5A) << "operand across $00:FFFF";
  ASSERT_EQ(interp816_count::s_diag_active, 0) << "the diagnostic switches are read by now and off";
  interp816_count::s_diag_active = 1;
  const std::vector<std::string> generic = frame_lines("bridge_code_pages", kFrames);
  interp816_count::s_diag_active = 0;
  EXPECT_EQ(compiled, generic);
}

// An instruction whose accesses leave the short paths and come back to them
// (a pointer read from registers, then data in bank $7E, a store there or
// pushes on the stack) is timed as a whole: the accesses after the last one
// out of line count with those before, frame by frame as the generic step
// counts them. The loop's long jumps and COP move it between bank $00 and
// its FastROM mirror: the steps after each fetch from the bank it left for.
TEST(BridgeCompiledStep, AccessesBackOnTheShortPathsAsTheGenericStep) {
  constexpr int kFrames = 4;
  const std::vector<std::string> compiled = frame_lines("bridge_mixed_access", kFrames);
  ASSERT_EQ(compiled.size(), size_t(kFrames));
  EXPECT_NE(g_ram[0x10], 0) << "the loop ran";
  EXPECT_NE(g_ram[0x12], 0) << "the COP ran";
  interp816_count::s_diag_active = 1;
  const std::vector<std::string> generic = frame_lines("bridge_mixed_access", kFrames);
  interp816_count::s_diag_active = 0;
  EXPECT_EQ(compiled, generic);
}
