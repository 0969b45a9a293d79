// The demo cartridge interpreted versus linked: the same work RAM, PPU
// register writes and picture on every frame, also on a copy whose bank $03
// routine differs from the translated one. And the split is visible at its
// line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gen/game_rtl.h"
#include "gen_fixture.h"
#include "host/crc32.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"
#include "support/decimal_irq_fixture.h"
#include "support/test_files.h"
#include "support/virq_line198_fixture.h"

extern "C" uint8_t g_dispatch_live[];

namespace {

// The whole scene script (24 scenes of 30 frames) after the boot.
constexpr int kFrames = 750;

struct FrameRecord {
  uint32_t wram_crc;     // work RAM after the frame and its draw pass
  uint32_t writes_crc;   // register, value and source of the frame's PPU writes
  uint32_t writes;
  uint32_t picture_crc;
  uint32_t resume_pc;
  uint64_t hits;         // calls into translated code
};

FrameRecord run_one_frame() {
  FrameRecord r{};
  GenWlogTail tail;
  tail.begin();
  uint64_t h0 = 0, m0 = 0, h1 = 0, m1 = 0;
  cpu_dispatch_found_totals(&h0, &m0);
  RtlRunFrame(0);
  GameDrawPpuFrame();
  cpu_dispatch_found_totals(&h1, &m1);
  r.hits = h1 - h0;
  r.wram_crc = crc32_compute(g_ram, kWramSize);
  for (const auto &w : tail.end()) {
    const uint8_t b[3] = {(uint8_t)w.first, (uint8_t)(w.first >> 8), w.second};
    r.writes_crc = crc32_update(r.writes_crc, b, sizeof b);
    r.writes++;
  }
  r.picture_crc = crc32_compute(gen_pixels(), 256 * 224 * 4);
  r.resume_pc = GameResumePc();
  return r;
}

struct TierComparison {
  uint64_t linked_hits = 0, interp_hits = 0;
  int bad = 0;
};

// Every frame is run twice from the same machine state: with the linked
// tables and entirely interpreted. The game then goes on from the linked
// run's state. (Two independent runs drift apart in time: translated blocks
// charge the master clock at their flat block rate and the interpreter per
// access region, and the beam follows the executed cycles, so sooner or
// later it crosses the V-IRQ line inside a CPU frame in one run only.)
TierComparison compare_tiers_frame_by_frame(int frames) {
  TierComparison t;
  std::vector<uint8_t> start(RtlRollbackSnapshotBound()), after(RtlRollbackSnapshotBound());
  for (int k = 0; k < frames && t.bad < 5; k++) {
    const size_t n0 = RtlRollbackSaveToMemory(start.data(), start.size());
    EXPECT_GT(n0, 0u);
    const uint32_t resume = GameResumePc();
    const FrameRecord a = run_one_frame();
    const size_t n1 = RtlRollbackSaveToMemory(after.data(), after.size());
    EXPECT_GT(n1, 0u);
    EXPECT_TRUE(RtlRollbackLoadFromMemory(start.data(), n0));
    GameSetResumePc(resume);
    cpu_select_interpreted_program();
    const FrameRecord b = run_one_frame();
    cpu_select_program(nullptr, 0, nullptr, 0);
    EXPECT_TRUE(RtlRollbackLoadFromMemory(after.data(), n1));
    GameSetResumePc(a.resume_pc);
    t.linked_hits += a.hits;
    t.interp_hits += b.hits;
    if (a.wram_crc != b.wram_crc || a.writes_crc != b.writes_crc || a.writes != b.writes ||
        a.picture_crc != b.picture_crc || a.resume_pc != b.resume_pc) {
      ADD_FAILURE() << "frame " << k << std::hex << ": wram " << a.wram_crc << "/" << b.wram_crc
                    << std::dec << " writes " << a.writes << "/" << b.writes << std::hex << " crc "
                    << a.writes_crc << "/" << b.writes_crc << " picture " << a.picture_crc << "/"
                    << b.picture_crc << " resume " << a.resume_pc << "/" << b.resume_pc;
      t.bad++;
    }
  }
  return t;
}

TEST(GenFrames, InterpretedAndLinkedRunsAgreeFrameByFrame) {
  ASSERT_TRUE(gen_boot_demo());
  const TierComparison t = compare_tiers_frame_by_frame(kFrames);
  EXPECT_EQ(t.interp_hits, 0u);
  EXPECT_GT(t.linked_hits, 600u) << "the splits should run translated";
}

// Interpreted steps inside bank $03's split ($03:8508-$03:853F).
uint64_t s_bank03_steps;
void count_bank03_steps(uint32_t pc24, uint8_t, uint8_t) {
  if (pc24 >= 0x038508 && pc24 < 0x038540) s_bank03_steps++;
}

// A copy of the demo with one byte changed inside bank $03's split (its
// BG2HOFS store now goes to BG1HOFS): start-up says so in one line, that
// routine runs interpreted and gives what the interpreted tier gives, the
// other nine stay translated.
TEST(GenFrames, ChangedRoutineRunsInterpretedOthersStayTranslated) {
  std::vector<uint8_t> rom = test_read_rom("demo");
  ASSERT_FALSE(rom.empty());
  constexpr size_t kStoreOperand = (0x03 << 15) | (0x8523 & 0x7FFF);  // STA $210F at $03:8522
  ASSERT_EQ(rom[kStoreOperand], 0x0F);
  rom[kStoreOperand] = 0x0D;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(gen_boot_rom(rom));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "[program-module] 1 of 10 translated routines were made from other ROM bytes and run "
            "in the interpreter; to translate them from this ROM run vornak/vornak_cli.py generate "
            "--rom <this ROM> and rebuild (see README)\n");
  g_cpu.m = g_cpu.x = 1;
  for (uint32_t k = 0; k < g_dispatch_table_count; k++) {
    const uint32_t pc = g_dispatch_table[k].pc;
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, pc), pc == 0x038006 ? 0 : 1) << std::hex << pc;
    EXPECT_EQ(g_dispatch_live[k], pc == 0x038006 ? 0 : 1) << std::hex << pc;
  }
  g_interp_bridge_pc_hook = count_bank03_steps;
  const TierComparison t = compare_tiers_frame_by_frame(300);
  g_interp_bridge_pc_hook = nullptr;
  EXPECT_EQ(t.bad, 0);
  EXPECT_GT(t.linked_hits, 200u) << "the other routines should run translated";
  // Both the linked and the interpreted run of the bank $03 scenes step
  // through its split in the interpreter.
  EXPECT_GT(s_bank03_steps, 100u);
}

// The demo itself: no line, every routine dispatches.
TEST(GenFrames, DemoRomKeepsEveryRoutineTranslated) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(gen_boot_demo());
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[program-module]"), std::string::npos);
  g_cpu.m = g_cpu.x = 1;
  for (uint32_t k = 0; k < g_dispatch_table_count; k++) {
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, g_dispatch_table[k].pc), 1);
    EXPECT_EQ(g_dispatch_live[k], 1);
  }
}

// Renders the current frame twice from one state: as the game draws it and
// with the V-IRQ replay switched off; returns the first row that differs.
int first_split_row(std::vector<uint32_t> *with_split = nullptr) {
  std::vector<uint8_t> snap(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(snap.data(), snap.size());
  if (n == 0) return -2;
  GameDrawPpuFrame();
  std::vector<uint32_t> split(gen_pixels(), gen_pixels() + 256 * 224);
  if (!RtlRollbackLoadFromMemory(snap.data(), n)) return -2;
  g_snes->virq_enabled = false;
  GameDrawPpuFrame();
  if (!RtlRollbackLoadFromMemory(snap.data(), n)) return -2;
  if (with_split) *with_split = split;
  for (int row = 0; row < 224; row++)
    if (memcmp(&split[row * 256], gen_pixels() + row * 256, 256 * 4) != 0) return row;
  return -1;
}

TEST(GenFrames, SplitShowsAtItsLine) {
  ASSERT_TRUE(gen_boot_demo());
  // Scene numbers of the demo's script (work RAM $0026) and their V-IRQ
  // lines: BG1 split, bank $0D BG3 split, bank $11 BG1 split.
  struct {
    uint8_t scene;
    int line;
    const char *what;
  } cases[] = {{0x00, 0x60, "BG1 split"}, {0x05, 0x70, "bank $0D BG3 split"},
               {0x07, 0x80, "bank $11 BG1 split"}};
  int frames = 0;
  for (auto &k : cases) {
    while ((g_ram[0x26] != k.scene || g_ram[0x24] > 20 || g_snes->vtime != k.line) && frames < 1000) {
      gen_run_frames(1);
      frames++;
    }
    RtlRunFrame(0);
    ASSERT_EQ((int)g_snes->vtime, k.line) << k.what;
    // The handler runs right after line `line` is drawn, so the row of the
    // next line (row index = line) is the first that changes.
    EXPECT_EQ(first_split_row(), k.line) << k.what;
    GameDrawPpuFrame();
  }
}

uint64_t dispatch_hits() {
  uint64_t h = 0, m = 0;
  cpu_dispatch_found_totals(&h, &m);
  return h;
}

// Runs frames until the demo's first scene (BG1 split at line $60) is on.
void reach_first_scene() {
  for (int f = 0; f < 400 && !(g_ram[0x26] == 0 && g_snes->virq_enabled && g_snes->vtime == 0x60); f++)
    gen_run_frames(1);
}

TEST(GenDriver, FirstFrameStartsAtTheResetVector) {
  ASSERT_TRUE(gen_boot_demo());
  g_snes->nmi_enabled = true;
  EXPECT_EQ(GameResumePc(), 0u);
  const uint64_t h0 = dispatch_hits();
  RtlRunFrame(0);
  EXPECT_NE(GameResumePc(), 0u);
  EXPECT_EQ(dispatch_hits(), h0);
}

// An IRQ pending after the CPU frame's pass runs there; its guest-side
// effects stay, its PPU register writes are undone for the draw pass.
TEST(GenDriver, IrqInsideTheCpuFrameKeepsThePpuRegisters) {
  ASSERT_TRUE(gen_boot_demo());
  reach_first_scene();
  ASSERT_EQ(g_snes->vtime, 0x60);
  g_snes->irq_flag = true;
  GenWlogTail tail;
  tail.begin();
  const uint64_t h0 = dispatch_hits();
  RtlRunFrame(0);
  EXPECT_GT(dispatch_hits(), h0) << "the IRQ did not run translated";
  EXPECT_FALSE(g_snes->irq_flag) << "the handler reads TIMEUP";
  EXPECT_EQ(g_ppu->bgHofs[0], 0) << "the split's BG1HOFS must wait for the draw pass";
  int split_writes = 0;
  for (const auto &w : tail.end())
    if (w.first == 0x210D && w.second == g_ram[0x0214]) split_writes++;
  EXPECT_GE(split_writes, 1);
}

// With the V-IRQ off, or its line below the picture, the draw pass runs
// no handler.
TEST(GenDriver, DrawPassWithoutAnIrqLine) {
  ASSERT_TRUE(gen_boot_demo());
  reach_first_scene();
  RtlRunFrame(0);
  uint64_t h0 = dispatch_hits();
  GameDrawPpuFrame();
  EXPECT_EQ(dispatch_hits(), h0 + 1) << "one handler run at line $60";
  RtlRunFrame(0);
  g_snes->virq_enabled = false;
  h0 = dispatch_hits();
  GameDrawPpuFrame();
  EXPECT_EQ(dispatch_hits(), h0);
  RtlRunFrame(0);
  g_snes->virq_enabled = true;
  g_snes->vtime = 225;
  h0 = dispatch_hits();
  GameDrawPpuFrame();
  EXPECT_EQ(dispatch_hits(), h0);
}

}  // namespace

// The title's driver enters its NMI and IRQ replays as the console does:
// with the main program in decimal mode, each handler sees I set and D
// clear and adds in binary, and the main program adds in decimal again
// after every return (the fixture counts what went wrong).
TEST(GenDriver, InterruptsSetIAndClearDecimalMode) {
  ASSERT_TRUE(gen_boot_rom(test_read_rom("machine_irq_decimal")));
  g_snes->nmi_enabled = true;
  gen_run_frames(120);
  expect_interrupts_clear_decimal(g_ram, 100);
}

// The title's driver: a V-IRQ at line 100 enabled at line 198 of the boot
// frame comes first in the next frame, after that frame's NMI, so the IRQ
// count stored at each NMI runs 0, 1, 2, ...
TEST(GenDriver, VirqEnabledAtLine198OfTheBootFrameCountsFromZero) {
  ASSERT_TRUE(gen_boot_rom(test_read_rom("machine_virq_enable_line198")));
  gen_run_frames(12);
  expect_virq_counts_from_zero(g_ram, 11);
}

// The same when the beam has moved on into the next frame before the draw
// pass (a CPU frame that ran to its deadline): the frame of the enable
// still draws no IRQ replay.
TEST(GenDriver, VirqEnabledPastItsLineHasNoReplayOnceTheBeamMovesOn) {
  ASSERT_TRUE(gen_boot_rom(test_read_rom("machine_virq_enable_line198")));
  RtlRunFrame(0);
  ASSERT_TRUE(g_snes->virq_enabled);
  snes_advance_master_cycles(g_snes, snes_master_clocks_until_line(g_snes, 0));
  ASSERT_EQ(g_snes->vpos, 0);
  GameDrawPpuFrame();
  EXPECT_EQ(g_ram[0x20], 0) << "IRQs";
  gen_run_frames(1);
  EXPECT_EQ(g_ram[0x20], 1) << "the next frame's";
}
