// Discovery rows, their journal lines and the manifest, in process: an
// entry-point run of the capture fixture, the row table's limits, and whole
// frames of the fixture whose cost samples must add up to the interpreter's
// executed steps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture_case_reset.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/interp_bridge.h"
#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/test_files.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string &name) {
  fs::path d = fs::current_path() / ("capture_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// A file that cannot be opened gives an empty string, so a missing file shows up in the checks on
// its text.
std::string slurp(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int count_lines(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Capture on, files under a fresh directory, the fixture loaded.
class CaptureRun : public CaptureCaseTest {
 protected:
  void SetUp() override {
    CaptureCaseTest::SetUp();
    // Naming the folder after the running test keeps the files of one test out of another's
    // checks.
    dir_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    setenv("VORNAK_TIER2", "1", 1);
    setenv("VORNAK_COVERAGE_DIR", dir_.c_str(), 1);
    rom_ = test_read_rom("capture_gaps");
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with an empty
    // or unbooted fixture.
    ASSERT_FALSE(rom_.empty());
    ASSERT_NE(boot_generic_driver("capture", rom_), nullptr);
  }

  // pc24 of the first occurrence of `bytes` in the 32 KiB LoROM bank.
  uint32_t find_code(const std::vector<uint8_t> &bytes) const {
    auto it = std::search(rom_.begin(), rom_.end(), bytes.begin(), bytes.end());
    EXPECT_NE(it, rom_.end());
    // File offset 0 is mapped at 0x8000 in bank 0, so a match at offset 0x123 gives 0x008123.
    return 0x008000 + (uint32_t)(it - rom_.begin());
  }

  std::string journal() {
    // The flush comes first so that the file holds what has been recorded up to this call.
    tier2_capture_flush();
    return slurp(tier2_capture_journal_path(rtl_game_title()));
  }

  fs::path dir_;
  std::vector<uint8_t> rom_;
};

using CaptureOff = CaptureCaseTest;

}  // namespace

TEST_F(CaptureRun, EntryRunJournalsPendingThenCompletedOnce) {
  const uint32_t far_routine = find_code({0xA9, 0x5A, 0x8D, 0x12, 0x00, 0x6B});
  // Each run starts from the same flags and stack pointer. The processor mode is part of what
  // identifies a row, so a changed flag could open a second row instead of counting on the first.
  auto run = [&] {
    g_cpu.e = 0;
    g_cpu.m = 1;
    g_cpu.x = 0;
    g_cpu.S = 0x1FF;
    interp_tier_run_call(&g_cpu, far_routine, 0x00C123);
  };
  run();
  const std::string first = journal();
  ASSERT_EQ(count_lines(first), 2) << first;
  // The count above guarantees a newline here. Positions before second_line belong to the pending
  // entry, and searches that start from it see only the completed one.
  const size_t second_line = first.find('\n') + 1;
  EXPECT_NE(first.find("\"pending_hits\":1,\"bail_hits\":0"), std::string::npos) << first;
  EXPECT_LT(first.find("\"pending_hits\":1"), second_line);
  EXPECT_NE(first.find("\"completed_hits\":1,\"yielded_hits\":0,\"pending_hits\":0", second_line), std::string::npos)
      << first;
  EXPECT_NE(first.find("\"site_kind\":\"indirect_dispatch\""), std::string::npos);

  run();
  // A repeated discovery adds no journal line. Its count rises only in the row in memory, where
  // completed_hits goes from 1 to 2.
  EXPECT_EQ(journal(), first);
  ASSERT_EQ(g_tier2_cov_count, 1);
  EXPECT_EQ(g_tier2_cov[0].completed_hits, 2u);
  EXPECT_EQ(g_tier2_cov[0].pending_hits, 0u);
  EXPECT_EQ(interp_tier_hit_count(), 2u);
}

TEST_F(CaptureRun, RowsPerModeAndTheRowLimit) {
  // The same pair of addresses in mode 0 and mode 2 gives rows 0 and 1, and asking for mode 0
  // again returns the existing row 0.
  EXPECT_EQ(tier2_discover(0x008000, 0x009000, 0, kTier2CallGap, 0), 0);
  EXPECT_EQ(tier2_discover(0x008000, 0x009000, 2, kTier2CallGap, 0), 1);
  EXPECT_EQ(tier2_discover(0x008000, 0x009000, 0, kTier2CallGap, 0), 0);
  // The values 2 to 65535 add 65534 rows to the two above, which fills the table at exactly 65536.
  for (uint32_t k = 2; k < 65536; k++) ASSERT_GE(tier2_discover(k, 0x123456, 1, kTier2GotoGap, 0), 0);
  EXPECT_EQ(g_tier2_cov_count, 65536);
  // A new tuple is refused with -1 and counted as overflow. The full table can still be written
  // out, and the manifest reports both numbers.
  EXPECT_EQ(tier2_discover(0x7FFFFF, 0x123456, 1, kTier2GotoGap, 0), -1);
  EXPECT_EQ(g_tier2_cov_overflow, 1u);
  const fs::path m = dir_ / "full.json";
  ASSERT_EQ(Tier2CoverageWriteManifest(m.c_str(), "capture"), 1);
  EXPECT_NE(slurp(m).find("\"distinct_sites\":65536,\"overflowed_tuples\":1,"), std::string::npos);
}

TEST_F(CaptureRun, EmptyCaptureWritesEmptyDiscoveries) {
  const fs::path m = dir_ / "empty.json";
  ASSERT_EQ(Tier2CoverageWriteManifest(m.c_str(), "capture"), 1);
  const std::string s = slurp(m);
  EXPECT_NE(s.find("\"discoveries\":[],\"ram_routines_overflow\":0,\"ram_routines\":[],"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 28), "\"checkpoint_complete\":true}\n");
  // The temporary name must be gone after a successful write.
  EXPECT_FALSE(fs::exists(dir_ / "empty.json.tmp"));
}

TEST_F(CaptureRun, FramesRecordGapsRamRoutinesAndCosts) {
  // The step counter is not reset here, so only the difference over the three frames is compared.
  const uint64_t steps_before = g_interp_bridge_steps;
  for (int f = 0; f < 3; f++) RtlRunFrame(0);
  const uint64_t steps = g_interp_bridge_steps - steps_before;
  // Without this check, a run that executed nothing would pass the comparison of sums as 0 equal
  // to 0.
  ASSERT_GT(steps, 100u);

  const std::string path = tier2_capture_manifest_path(rtl_game_title());
  ASSERT_EQ(Tier2CoverageWriteManifest(path.c_str(), rtl_game_title()), 1);
  const std::string s = slurp(path);

  uint64_t sum = 0;
  // [^}]* cannot cross the end of an object, so the processor name and the count that it selects
  // come from the same cost slot.
  const std::regex cost("\"processor\":\"snes_cpu\"[^}]*\"interpreted_instructions\":([0-9]+)");
  for (auto it = std::sregex_iterator(s.begin(), s.end(), cost); it != std::sregex_iterator(); ++it)
    sum += std::stoull((*it)[1]);
  EXPECT_EQ(sum, steps);
  EXPECT_NE(s.find("\"dropped_cost_samples\":0,"), std::string::npos);

  const uint32_t far_routine = find_code({0xA9, 0x5A, 0x8D, 0x12, 0x00, 0x6B});
  char want[96];
  snprintf(want, sizeof want, "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"M1X0\",\"emulation\":0,\"site_kind\":\"call_gap\"",
           far_routine);
  EXPECT_NE(s.find(want), std::string::npos) << want;
  EXPECT_NE(s.find("\"site_kind\":\"goto_gap\""), std::string::npos);
  EXPECT_NE(s.find("\"target_pc24\":\"0x7E2000\""), std::string::npos);
  // Three frames give three hits on a single row, not a row for each frame.
  ASSERT_EQ(g_ram_routine_count, 1);
  const Tier2RamRoutine *r = tier2_ram_routine_at(0);
  EXPECT_EQ(r->entry, 0x7E2000u);
  EXPECT_EQ(r->hits, 3u);
  EXPECT_EQ(r->nondeterministic, 1);
  EXPECT_NE(s.find("\"entry_pc24\":\"0x7E2000\",\"likely_len\":512,\"terminated\":false"), std::string::npos);
}

// This uses the plain fixture because CaptureRun switches capture on. The coverage folder is set
// all the same, so a file written there in spite of the switch would be noticed.
TEST_F(CaptureOff, NothingIsRecordedOrCreated) {
  const fs::path dir = fresh_dir("off");
  setenv("VORNAK_COVERAGE_DIR", dir.c_str(), 1);
  std::vector<uint8_t> rom = test_read_rom("capture_gaps");
  ASSERT_NE(boot_generic_driver("capture", rom), nullptr);
  for (int f = 0; f < 2; f++) RtlRunFrame(0);
  EXPECT_EQ(tier2_discover(1, 2, 0, 0, -1), -1);
  // The table is not even allocated, although two frames have run and a discovery has been
  // offered.
  EXPECT_EQ(g_tier2_cov, nullptr);
  EXPECT_EQ(Tier2CoverageWriteDefaultManifest("capture"), 0);
  EXPECT_TRUE(fs::is_empty(dir));
}
