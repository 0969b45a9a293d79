// 600 frames of the demo cartridge (its whole scene script and more),
// interpreted versus linked: the same work RAM, PPU register writes and
// picture on every frame. And the split is visible at its line.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "gen/game_rtl.h"
#include "gen_fixture.h"
#include "host/crc32.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"

namespace {

// The whole scene script (24 scenes of 30 frames) after the boot.
constexpr int kFrames = 750;

struct FrameRecord {
  uint32_t wram_crc;
  uint32_t wlog_crc;  // register, value and source of every write
  uint32_t wlog_count;
  uint32_t picture_crc;
};

uint32_t wlog_crc(int32_t frame, uint32_t *count) {
  std::vector<PpuWlogEntry> log = gen_wlog_of_frame(frame);
  uint32_t crc = 0;
  for (const PpuWlogEntry &e : log) {
    const uint8_t b[4] = {(uint8_t)e.reg, (uint8_t)(e.reg >> 8), e.value, e.source};
    crc = crc32_update(crc, b, sizeof b);
  }
  *count = (uint32_t)log.size();
  return crc;
}

std::vector<FrameRecord> run_demo(bool interpreted, uint64_t *hits) {
  std::vector<FrameRecord> out;
  if (!gen_boot_demo()) return out;
  if (interpreted) cpu_select_interpreted_program();
  uint64_t h0 = 0, m0 = 0;
  cpu_dispatch_found_totals(&h0, &m0);
  for (int f = 0; f < kFrames; f++) {
    gen_run_frames(1);
    FrameRecord r{};
    r.wram_crc = crc32_compute(g_ram, kWramSize);
    r.wlog_crc = wlog_crc(snes_frame_counter - 1, &r.wlog_count);
    r.picture_crc = crc32_compute(gen_pixels(), 256 * 224 * 4);
    out.push_back(r);
  }
  uint64_t h1 = 0, m1 = 0;
  cpu_dispatch_found_totals(&h1, &m1);
  *hits = h1 - h0;
  return out;
}

TEST(GenFrames, InterpretedAndLinkedRunsAgreeForSixHundredFrames) {
  // The interpreted run in a child process, so both start from power-on.
  char path[] = "/tmp/gen_frames_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uint64_t hits = 0;
    std::vector<FrameRecord> recs = run_demo(true, &hits);
    FILE *f = fopen(path, "wb");
    if (!f) _exit(2);
    fwrite(&hits, sizeof hits, 1, f);
    if (!recs.empty()) fwrite(recs.data(), sizeof(FrameRecord), recs.size(), f);
    fclose(f);
    _exit(recs.size() == (size_t)kFrames ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "interpreted run failed";
  std::vector<FrameRecord> interp(kFrames);
  uint64_t interp_hits = 1;
  FILE *f = fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(&interp_hits, sizeof interp_hits, 1, f), 1u);
  ASSERT_EQ(fread(interp.data(), sizeof(FrameRecord), kFrames, f), (size_t)kFrames);
  fclose(f);
  unlink(path);

  uint64_t linked_hits = 0;
  std::vector<FrameRecord> linked = run_demo(false, &linked_hits);
  ASSERT_EQ(linked.size(), (size_t)kFrames);
  EXPECT_EQ(interp_hits, 0u);
  EXPECT_GT(linked_hits, (uint64_t)kFrames) << "the splits should run translated";
  int bad = 0;
  for (int k = 0; k < kFrames && bad < 5; k++) {
    const FrameRecord &a = linked[k], &b = interp[k];
    if (a.wram_crc != b.wram_crc || a.wlog_crc != b.wlog_crc || a.wlog_count != b.wlog_count ||
        a.picture_crc != b.picture_crc) {
      ADD_FAILURE() << "frame " << k << ": wram " << std::hex << a.wram_crc << "/" << b.wram_crc
                    << " wlog " << a.wlog_crc << "/" << b.wlog_crc << std::dec << " (" << a.wlog_count
                    << "/" << b.wlog_count << " writes) picture " << std::hex << a.picture_crc << "/"
                    << b.picture_crc;
      bad++;
    }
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
    while ((g_ram[0x26] != k.scene || g_ram[0x24] > 20) && frames < 1000) {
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

}  // namespace
