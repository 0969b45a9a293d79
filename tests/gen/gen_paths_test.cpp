// Every path through the ten translated raster routines, run from one
// machine state twice: through the linked dispatch table and entirely in
// the interpreter. Both runs must leave the same registers, work RAM, PPU
// registers and memories and PPU register writes; only the linked run may
// enter translated code. Also the routines' static cycle counts end to end.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "gen/game_rtl.h"
#include "gen_fixture.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"

extern "C" uint32_t I_IRQ_M1X1(CpuState *cpu);

namespace {

struct Poke {
  uint32_t addr;  // $7E/$7F address or a bank-0 low-mirror address
  uint8_t value;
};

struct PathRow {
  const char *name;
  uint8_t split;   // byte at $7F:FF00
  bool timeup;     // TIMEUP bit 7 when the handler runs
  std::vector<Poke> pokes;
};

uint8_t &wram(uint32_t addr) {
  const uint32_t bank = (addr >> 16) & 0xFF;
  return g_ram[bank == 0x7F ? 0x10000 + (addr & 0xFFFF) : (addr & 0xFFFF)];
}

// Scroll sources with distinct values, so every write shows.
const std::vector<Poke> kSources = {
    {0x0214, 0x12}, {0x0215, 0x01}, {0x0EFD, 0x34}, {0x0EFE, 0x01}, {0x0EEE, 0x56},
    {0x0EEF, 0x00}, {0x00F3, 0x78}, {0x024F, 0x01}, {0x0202, 0x9A}, {0x0203, 0x00},
    {0x0210, 0x35}, {0x0211, 0x01}, {0x020E, 0x01}, {0x020F, 0x07}, {0x0208, 0x03},
    {0x0209, 0x04}, {0x0016, 0x0F}, {0x021C, 0x40}, {0x1000, 0x11}, {0x1001, 0x22},
    {0x1002, 0x33}, {0x1003, 0x01}, {0x1004, 0x00}, {0x1005, 0x01}, {0x0357, 0x44},
    {0x0358, 0x01}, {0x0359, 0x55}, {0x035A, 0x00}, {0x035B, 0x66}, {0x035C, 0x01},
    {0x035D, 0x77}, {0x035E, 0x03},
};

const PathRow kRows[] = {
    {"s8388_timeup_clear", 0, false, {}},
    {"s8388_split", 0, true, {}},
    {"b03_timeup_clear", 2, false, {{0x0EDE, 1}, {0x0ED1, 1}}},
    {"b03_disabled", 2, true, {{0x0EDE, 0}, {0x0ED1, 1}}},
    {"b03_bg2", 2, true, {{0x0EDE, 1}, {0x0ED1, 1}}},
    {"b03_bg3", 2, true, {{0x0EDE, 1}, {0x0ED1, 0}}},
    {"b0d_timeup_clear", 4, false, {{0x0EDE, 1}, {0x0ED1, 1}}},
    {"b0d_disabled", 4, true, {{0x0EDE, 0}, {0x0ED1, 0}}},
    {"b0d_bg2", 4, true, {{0x0EDE, 1}, {0x0ED1, 1}}},
    {"b0d_bg3", 4, true, {{0x0EDE, 1}, {0x0ED1, 0}}},
    {"b11_timeup_clear", 6, false, {{0x024B, 0xBE}}},
    {"b11_off", 6, true, {{0x024B, 0x00}}},
    {"b11_bg1", 6, true, {{0x024B, 0xBE}}},
    {"b11_bg2_switch_off", 6, true, {{0x024B, 0xFF}}},
    {"b11_bg2", 6, true, {{0x024B, 0x40}}},
    {"b20_timeup_clear", 8, false, {{0x0101, 0x40}, {0x037C, 0}}},
    {"b20_80", 8, true, {{0x0101, 0x80}}},
    {"b20_20", 8, true, {{0x0101, 0x20}}},
    {"b20_40_first_tm_ts", 8, true, {{0x0101, 0x40}, {0x037C, 0}, {0x0727, 7}, {0x7E3977, 0}}},
    {"b20_40_first_0727", 8, true, {{0x0101, 0x40}, {0x037C, 0}, {0x0727, 0}, {0x7E3977, 0}}},
    {"b20_40_first_3977", 8, true, {{0x0101, 0x40}, {0x037C, 0}, {0x0727, 7}, {0x7E3977, 1}}},
    {"b20_40_restore", 8, true, {{0x0101, 0x40}, {0x037C, 1}}},
    {"b20_60_table", 8, true, {{0x0101, 0x60}, {0x037C, 1}}},
    {"b20_60_restore", 8, true, {{0x0101, 0x60}, {0x037C, 3}}},
    {"b20_a0_first", 8, true, {{0x0101, 0xA0}, {0x037C, 0}}},
    {"b20_a0_restore", 8, true, {{0x0101, 0xA0}, {0x037C, 1}}},
    {"b20_55_first", 8, true, {{0x0101, 0x55}, {0x037C, 0}}},
    {"b20_55_restore", 8, true, {{0x0101, 0x55}, {0x037C, 1}}},
    {"b20_75_first", 8, true, {{0x0101, 0x75}, {0x037C, 0}}},
    {"b20_75_restore", 8, true, {{0x0101, 0x75}, {0x037C, 2}}},
    {"b20_95_band", 8, true, {{0x0101, 0x95}, {0x037C, 6}}},
    {"b20_95_restore", 8, true, {{0x0101, 0x95}, {0x037C, 8}}},
    {"b20_other_wait_first", 8, true, {{0x0101, 0x33}, {0x0425, 1}}},
    {"b20_other_no_wait", 8, true, {{0x0101, 0x33}, {0x0425, 0}}},
};

void PrintTo(const PathRow &row, std::ostream *os) { *os << row.name; }

void push8(uint8_t v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = (uint16_t)(g_cpu.S - 1);
}

// The interrupted program's registers and the variables of the row; the
// IRQ frame on the stack returns to $00:8000.
void prepare(const PathRow &row) {
  CpuState &c = g_cpu;
  c.e = 0;
  c.m = 1;
  c.x = 1;
  c.i = 1;
  c.d = 0;
  c.A = 0x1234;
  c.X = 0x56;
  c.Y = 0x78;
  c.D = 0x0000;
  c.DB = 0x00;
  c.PB = 0x00;
  c.S = 0x1EF0;
  c.host_return_valid = 0;
  for (const Poke &p : kSources) wram(p.addr) = p.value;
  for (const Poke &p : row.pokes) wram(p.addr) = p.value;
  wram(0x7FFF00) = row.split;
  g_snes->irq_flag = row.timeup;
  g_snes->virq_enabled = true;
  g_snes->nmi_enabled = true;
  c.P = (uint8_t)(0x30 | 0x04);
  push8(0x00);
  push8(0x80);
  push8(0x00);
  push8(c.P);
}

struct RunResult {
  GenMachineState state;
  std::vector<std::pair<uint16_t, uint8_t>> writes;  // PPU register, value
  uint64_t dispatch_hits;
};

RunResult run_irq(const PathRow &row) {
  GenWlogTail tail;
  tail.begin();
  prepare(row);
  uint64_t h0 = 0, m0 = 0;
  cpu_dispatch_found_totals(&h0, &m0);
  interp_bridge_run_interrupt(&g_cpu, 0x008369);
  uint64_t h1 = 0, m1 = 0;
  cpu_dispatch_found_totals(&h1, &m1);
  RunResult r;
  r.state = gen_capture_state();
  r.dispatch_hits = h1 - h0;
  r.writes = tail.end();
  return r;
}

class GenPaths : public ::testing::TestWithParam<PathRow> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gen_boot_demo());
    gen_run_frames(40);
    snapshot_.resize(RtlRollbackSnapshotBound());
    size_t n = RtlRollbackSaveToMemory(snapshot_.data(), snapshot_.size());
    ASSERT_GT(n, 0u);
    snapshot_.resize(n);
  }
  void Restore() { ASSERT_TRUE(RtlRollbackLoadFromMemory(snapshot_.data(), snapshot_.size())); }
  std::vector<uint8_t> snapshot_;
};

TEST_P(GenPaths, LinkedAndInterpretedRunsAgree) {
  const PathRow &row = GetParam();
  const RunResult linked = run_irq(row);
  Restore();
  cpu_select_interpreted_program();
  const RunResult interp = run_irq(row);
  cpu_select_program(nullptr, 0, nullptr, 0);

  EXPECT_GT(linked.dispatch_hits, 0u) << "the linked run entered no translated code";
  EXPECT_EQ(interp.dispatch_hits, 0u) << "the interpreted run entered translated code";
  EXPECT_EQ(gen_state_diff(linked.state, interp.state), "");
  EXPECT_EQ(linked.writes, interp.writes);
  // The handler returned to the interrupted program with its registers.
  EXPECT_EQ(linked.state.S, 0x1EF0);
  EXPECT_EQ(linked.state.A, 0x1234);
  EXPECT_EQ(linked.state.X, 0x56);
  if (!row.timeup) {
    EXPECT_TRUE(linked.writes.empty()) << "a split with TIMEUP clear wrote a PPU register";
  } else if (row.split <= 6) {
    // Split routines that are switched on write at least one scroll register.
    const bool disabled = row.split != 0 && row.pokes[0].value == 0;
    EXPECT_EQ(linked.writes.empty(), disabled);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, GenPaths, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PathRow> &info) {
                           return std::string(info.param.name);
                         });

class GenRoutines : public GenPaths {};

// The effects the routines' description names, checked on the linked run.
TEST_F(GenRoutines, KnownEffectsOfTheLinkedRun) {
  const PathRow *row = nullptr;
  auto find = [&](const char *name) {
    for (const PathRow &r : kRows)
      if (strcmp(r.name, name) == 0) return &r;
    return static_cast<const PathRow *>(nullptr);
  };
  row = find("s8388_split");
  RunResult r = run_irq(*row);
  std::vector<std::pair<uint16_t, uint8_t>> want = {{0x210D, 0x12}, {0x210D, 0x01}};
  EXPECT_EQ(r.writes, want);

  Restore();
  r = run_irq(*find("b11_bg2_switch_off"));
  EXPECT_EQ(wram(0x024B), 0);
  EXPECT_FALSE(g_snes->virq_enabled);
  EXPECT_TRUE(g_snes->nmi_enabled);
  want = {{0x210F, 0x9A}, {0x210F, 0x00}, {0x2110, 0x00}, {0x2110, 0x00}};
  EXPECT_EQ(r.writes, want);

  Restore();
  r = run_irq(*find("b20_95_band"));
  EXPECT_EQ(wram(0x037C), 8);
  ASSERT_GE(r.writes.size(), 2u);
  EXPECT_EQ(r.writes[0], (std::pair<uint16_t, uint8_t>(0x2111, 0x77)));
  EXPECT_EQ(r.writes[1], (std::pair<uint16_t, uint8_t>(0x2111, 0x01)));
  EXPECT_EQ(g_snes->vtime, snes_read(g_snes, 0x21CF82));
  // The next IRQ of the scene takes the restore path and clears the step.
  PathRow again = *find("b20_95_restore");
  again.pokes.pop_back();
  r = run_irq(again);
  EXPECT_EQ(wram(0x037C), 0);
}

// An IRQ with TIMEUP clear, entered as the interrupt replay enters it:
// handler entry and exit, the table call, the split routine's TIMEUP test.
TEST_F(GenRoutines, CycleCountsWithTimeupClear) {
  struct {
    uint8_t split;
    uint64_t cycles;
  } cases[] = {{0, 99}, {2, 130}};
  for (auto &k : cases) {
    Restore();
    PathRow row{"cycles", k.split, false, {}};
    prepare(row);
    const uint64_t c0 = g_cpu.cycles;
    EXPECT_EQ(I_IRQ_M1X1(&g_cpu), 0u);
    EXPECT_EQ(g_cpu.cycles - c0, k.cycles) << "split " << (int)k.split;
    EXPECT_EQ(g_cpu.S, 0x1EF0);
  }
}

}  // namespace
