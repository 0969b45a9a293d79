// The widescreen and presentation replays.
#include "superfx/superfx_harness.h"

namespace {

// Runs small GSU programs through the widened-picture renderer and the presentation replay, and
// checks what each leaves behind. The widescreen tests place the row's ends and colour in RAM at
// these three addresses, start the job with a write to the program counter, sync until it stops,
// then latch and read the picture. The presentation tests count callbacks instead, or replay a
// half-run job into a separate copy. Mode 1 enables the first kind and mode 2 the second, so the
// mode is set before the setup call.
constexpr uint16_t kLeft = 0x8000, kRight = 0x8002, kColour = 0x8004;

// Plots row 1 from the left word to the right word in the colour word.
void row_job(GsuAsm &a) {
  // R1 and R2 are the coordinates PLOT uses, and PLOT advances R1 by itself, so the loop needs no
  // increment.
  a.lm(1, kLeft).lm(3, kRight).ibt(2, 1).lm(0, kColour).color();
  // The compare is R3 - R1 after the advance, and carry stays set while R1 <= R3. The right column
  // is therefore included: 5 to 5 plots one pixel, 0 to 255 plots 256. The NOP fills the branch's
  // delay slot.
  a.label("l").plot().from(3).op(0x60, 1, 3).branch(GsuAsm::BCS, "l").nop();
  a.stop().nop();
}

// Low byte first, the order in which LM reads a word.
void put16(std::vector<uint8_t> &ram, uint32_t at, uint16_t v) {
  ram[at] = (uint8_t)v;
  ram[at + 1] = (uint8_t)(v >> 8);
}

TEST(SuperFxWidescreen, SetterClampsAndExtraZeroAllocatesNothing) {
  Gsu g;
  superfx_set_widescreen(g.s, 64, 0, 0, kLeft, kRight, 100);
  EXPECT_EQ(g.s->extra, 0);  // outside mode 1
  superfx_set_enhancement_mode(g.s, 1);
  superfx_set_widescreen(g.s, 0, 0, 0, kLeft, kRight, 100);
  EXPECT_EQ(g.s->pic_a, nullptr);
  superfx_set_widescreen(g.s, 300, 0, 0, kLeft, kRight, 255);
  // Both limits clamp rather than refuse: 300 becomes 288 here, and 255 rows become 192.
  EXPECT_EQ(g.s->extra, 288);
  EXPECT_EQ(g.s->height, 192);
  EXPECT_NE(g.s->pic_a, nullptr);
  EXPECT_NE(g.s->replay_copy, nullptr);
  superfx_set_enhancement_mode(g.s, 7);  // counts as 0
  EXPECT_EQ(superfx_get_enhancement_mode(g.s), 0u);

  // With 32 KiB of RAM, a right word whose second byte lies past the end does not arm.
  std::vector<uint8_t> ram(32768);
  SuperFx *small = superfx_create(g.rom.data(), (uint32_t)g.rom.size(), ram.data(), (uint32_t)ram.size());
  ASSERT_NE(small, nullptr);
  superfx_set_enhancement_mode(small, 1);
  superfx_set_widescreen(small, 64, 0, 0, 0x10, 0x7FFF, 128);
  // Writing the high byte of R15 starts the GSU, and arming is decided at that moment.
  superfx_cpu_write_io(small, 0x301F, 0);
  EXPECT_EQ(small->armed, 0);
  // Clears Go, so the next write to 0x301F is a new start that decides arming again.
  superfx_cpu_write_io(small, 0x3030, 0);
  // 0x7FFE is the last address that fits: its second byte is 0x7FFF, the end of 32 KiB.
  superfx_set_widescreen(small, 64, 0, 0, 0x10, 0x7FFE, 128);
  superfx_cpu_write_io(small, 0x301F, 0);
  EXPECT_EQ(small->armed, 1);
  superfx_destroy(small);

  // The mode belongs to one instance: setting it on the small one left this one at 0.
  EXPECT_EQ(superfx_get_enhancement_mode(g.s), 0u);
}

TEST(SuperFxWidescreen, ArmingRenderLatchAndGet) {
  Gsu g;
  g.s->scmr = 0x01;  // 4 bpp, 128 rows
  GsuAsm a;
  row_job(a);
  g.load(a);
  superfx_set_enhancement_mode(g.s, 1);
  superfx_set_widescreen(g.s, 64, 0, 0, kLeft, kRight, 128);
  const uint16_t zero[1] = {(uint16_t)(g.ram.size() - 1)};  // past the end of RAM: skipped
  superfx_set_widescreen_replay_zero_words(g.s, zero, 1);

  // Right 700 with extra 64 would be 829 columns: no arming.
  put16(g.ram, kLeft, 0);
  put16(g.ram, kRight, 700);
  g.go(0);
  EXPECT_EQ(g.s->armed, 0);
  superfx_cpu_write_io(g.s, 0x3030, 0);

  // A background pixel drawn before the job: (5, 10) in colour 2.
  g.ram[kColour] = 2;
  put16(g.ram, kLeft, 5);
  put16(g.ram, kRight, 5);
  GsuAsm bg;
  // The closing RPIX flushes the pixel cache; without it the pixel might not yet be in the
  // bit-planes the picture takes its background from.
  bg.iwt(1, 5).ibt(2, 10).ibt(0, 2).color().plot().rpix().stop().nop();
  g.run_program(bg, 0x200);  // away from the trigger address

  // Nothing has been latched yet, so there is no frame; the outputs may all be null.
  EXPECT_EQ(superfx_get_widescreen_frame(g.s, nullptr, nullptr, nullptr, nullptr), 0);
  put16(g.ram, kLeft, 0);
  put16(g.ram, kRight, 255);
  g.ram[kColour] = 3;
  superfx_cpu_write_io(g.s, 0x3034, 0);
  g.go(0);
  EXPECT_EQ(g.s->armed, 1);
  EXPECT_EQ(g.s->width, 255 + 2 * 64 + 1);  // 384
  superfx_sync(g.s, g.s->clock + 4000000);
  ASSERT_FALSE(g.s->sfr & kSfrGo);
  EXPECT_EQ(g.s->render_result, 1);

  superfx_latch_widescreen_frame(g.s);
  const uint8_t *colours = nullptr, *coverage = nullptr;
  uint32_t width = 0, height = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(g.s, &colours, &coverage, &width, &height), 1);
  EXPECT_EQ(width, 384u);
  EXPECT_EQ(height, 128u);
  // The job's row, widened by 64 columns each side, from x = 0 + extra.
  EXPECT_EQ(colours[1 * width + 63], 0);
  // The left end moves to 0 + 64 and the right end to 255 + 128 = 383, the last of the 384
  // columns.
  for (uint32_t x = 64; x <= 255 + 128; x++) ASSERT_EQ(colours[1 * width + x], 3) << x;
  EXPECT_EQ(coverage[1 * width + 100], 1);
  // The background from the live bit-planes at x + extra.
  EXPECT_EQ(colours[10 * width + 5 + 64], 2);
  // Coverage is 1 where the job drew and 0 where the picture shows only background.
  EXPECT_EQ(coverage[10 * width + 6 + 64], 0);
  // A second latch without a new render changes nothing.
  const uint8_t *again = nullptr;
  superfx_latch_widescreen_frame(g.s);
  superfx_get_widescreen_frame(g.s, &again, nullptr, nullptr, nullptr);
  EXPECT_EQ(again, colours);
}

TEST(SuperFxWidescreen, ArmingAcceptsAWidenedWidthOfExactly800Columns) {
  // Width = right + 2 x extra + 1 with extra 64: right 671 gives 800, right
  // 672 gives 801 (more than the picture buffers hold).
  struct Case {
    uint16_t right;
    uint8_t armed;
    // A refused start leaves the width at 0.
    uint16_t width;
  } cases[] = {{671, 1, 800}, {672, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.right);
    Gsu g;
    GsuAsm a;
    row_job(a);
    g.load(a);
    superfx_set_enhancement_mode(g.s, 1);
    superfx_set_widescreen(g.s, 64, 0, 0, kLeft, kRight, 128);
    put16(g.ram, kLeft, 0);
    put16(g.ram, kRight, c.right);
    g.go(0);
    EXPECT_EQ(g.s->armed, c.armed);
    EXPECT_EQ(g.s->width, c.width);
  }
}

struct PresentationLog {
  int begins = 0, completes = 0, nulls = 0;
  uint16_t copy_r4 = 0;
};

// The user value carries the address of the test's log, which must outlive the jobs that report to
// it.
int begin_cb(uint64_t user, SuperFx *, uint8_t *) {
  reinterpret_cast<PresentationLog *>(user)->begins++;
  return 1;
}

void complete_cb(uint64_t user, SuperFxPresentation *record) {
  PresentationLog *log = reinterpret_cast<PresentationLog *>(user);
  // A null record reports a replay that did not finish.
  if (!record) {
    log->nulls++;
    return;
  }
  log->completes++;
  log->copy_r4 = record->copy.r[4];
}

TEST(SuperFxPresentation, BeginCompleteAndTheGuard) {
  Gsu g;
  GsuAsm a;
  // R13 = 6 is the address of the label, just past two 3-byte IWTs. LOOP counts R12 down from 200,
  // so INC R4 runs 200 times.
  a.iwt(12, 200).iwt(13, 6).label("l").op(0xD0, 4).loop().nop().stop().nop();
  g.load(a);
  PresentationLog log;
  // Refused while the mode is still 0.
  EXPECT_EQ(superfx_set_presentation_replay(g.s, 0, 0, begin_cb, complete_cb, (uint64_t)(uintptr_t)&log), 0);
  superfx_set_enhancement_mode(g.s, 2);
  ASSERT_EQ(superfx_set_presentation_replay(g.s, 0, 0, begin_cb, complete_cb, (uint64_t)(uintptr_t)&log), 1);
  g.go(0);
  EXPECT_EQ(log.begins, 1);
  superfx_sync(g.s, g.s->clock + 1000000);
  EXPECT_EQ(log.completes, 1);
  EXPECT_EQ(log.copy_r4, 200);

  // Ten is far below the several hundred instructions of this loop, so the replay is cut off and
  // completes with null. The guard is not tied to an instance, so it goes back to 0 for later
  // tests.
  superfx_set_replay_guard_for_test(10);
  superfx_cpu_write_io(g.s, 0x3034, 0);
  g.go(0);
  superfx_sync(g.s, g.s->clock + 1000000);
  superfx_set_replay_guard_for_test(0);
  EXPECT_EQ(log.begins, 2);
  EXPECT_EQ(log.nulls, 1);
}

void redirect_never(SuperFx *, uint32_t, uint64_t, SuperFxPcHookEntry *) {}

TEST(SuperFxPresentation, ReplaySnapshotLeavesTheLiveRecordAlone) {
  Gsu g;
  GsuAsm a;
  // Each pass also stores to RAM at 0x100, so the replay needs RAM of its own to write to.
  a.iwt(12, 50).iwt(13, 6).label("l").op(0xD0, 4).iwt(5, 0x100).op(0x30, 5).loop().nop().stop().nop();
  g.load(a);
  superfx_set_enhancement_mode(g.s, 2);
  PresentationLog log;
  superfx_set_presentation_replay(g.s, 0, 0, begin_cb, complete_cb, (uint64_t)(uintptr_t)&log);
  // The program never reaches 0x7777; the hook is there so that the live record has hooks for the
  // copy to drop.
  superfx_set_pc_hook(g.s, 0x7777, redirect_never, 0);
  g.go(0);
  // Stops inside the loop, after 20 of roughly 250 instructions.
  for (int i = 0; i < 20; i++) superfx_run_one(g.s);
  std::vector<uint8_t> ram2 = g.ram;
  const std::vector<uint8_t> live_ram = g.ram;
  std::vector<uint8_t> before(sizeof(SuperFx));
  memcpy(before.data(), g.s, sizeof(SuperFx));
  SuperFx out;
  EXPECT_EQ(superfx_replay_snapshot(g.s, g.ram.data(), &out), 0);  // the live RAM is refused
  // The live record is refused as the output too.
  EXPECT_EQ(superfx_replay_snapshot(g.s, ram2.data(), g.s), 0);
  ASSERT_EQ(superfx_replay_snapshot(g.s, ram2.data(), &out), 1);
  EXPECT_FALSE(out.sfr & kSfrGo);
  // The copy ran on to STOP and finished all 50 passes, while the live job is still in its first
  // few.
  EXPECT_EQ(out.r[4], 50);
  EXPECT_EQ(out.hooks, nullptr);
  EXPECT_EQ(out.presentation, nullptr);
  // Compares the whole record byte for byte, pointers included.
  EXPECT_EQ(memcmp(before.data(), g.s, sizeof(SuperFx)), 0);
  EXPECT_TRUE(g.ram == live_ram);
  superfx_release_copy(&out);
}

}  // namespace
