// The audio trace driven through its hooks, and its statistics lines on a
// paced run of the demo cartridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio_trace.h"
#include "hostmain/hostmain_child.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// Feeds the audio trace samples, register writes and consume calls through its hooks and checks
// the WAV file, event list and counters that come out, then runs the demo cartridge in a child
// process and reads its statistics lines. The trace is shared by the whole process, so the fixture
// resets it around each case. The WAV case derives its samples from their index, which lets it
// recompute what each position in the file must hold.
int16_t Left(uint64_t i) { return (int16_t)(i * 7); }
// Differs from the left channel so that swapped channels show: sample 1 is 7 on the left and -4 on
// the right.
int16_t Right(uint64_t i) { return (int16_t)~(i * 3); }

// Each byte goes through uint8_t so that a negative char does not spread its sign over the higher
// bytes, and the top byte is widened to unsigned before its shift by 24.
uint32_t Le32(const std::string &s, size_t at) {
  return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}
uint16_t Le16(const std::string &s, size_t at) { return (uint16_t)((uint8_t)s[at] | (uint8_t)s[at + 1] << 8); }

// Each case starts with an empty trace and the statistics switch unread.
class AudioTrace : public ::testing::Test {
 protected:
  void SetUp() override { audio_trace_reset(); }
  void TearDown() override { audio_trace_reset(); }
};

TEST_F(AudioTrace, WavHoldsTheLast65536Samples) {
  // More samples than the ring holds: 70000 - 65536 = 4464 is the oldest one left.
  for (uint64_t i = 0; i < 70000; ++i) audio_trace_on_sample(Left(i), Right(i), 0, 100);
  fs::path p = hostmain::FreshDir("audio_wav") / "last.wav";
  uint64_t first = 1, count = 1;
  ASSERT_EQ(audio_trace_dump_wav(p.c_str(), 0, 0, &first, &count), 0);
  EXPECT_EQ(first, 4464u);
  EXPECT_EQ(count, 65536u);
  std::string w = hostmain::ReadFile(p);
  ASSERT_EQ(w.size(), 44u + 65536u * 4);
  EXPECT_EQ(w.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus 4
  // bytes per stereo sample.
  EXPECT_EQ(Le32(w, 4), 36u + 65536u * 4);
  EXPECT_EQ(w.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le32(w, 16), 16u);
  EXPECT_EQ(Le16(w, 20), 1);
  EXPECT_EQ(Le16(w, 22), 2);
  EXPECT_EQ(Le32(w, 24), 32040u);
  // 32040 samples a second times 4 bytes each.
  EXPECT_EQ(Le32(w, 28), 128160u);
  EXPECT_EQ(Le16(w, 32), 4);
  EXPECT_EQ(Le16(w, 34), 16);
  EXPECT_EQ(w.substr(36, 4), "data");
  EXPECT_EQ(Le32(w, 40), 65536u * 4);
  for (uint64_t k = 0; k < 65536; ++k) {
    uint64_t i = 4464 + k;
    ASSERT_EQ((int16_t)Le16(w, 44 + k * 4), Left(i)) << k;
    ASSERT_EQ((int16_t)Le16(w, 46 + k * 4), Right(i)) << k;
  }
  // A window inside the ring, and the failures.
  ASSERT_EQ(audio_trace_dump_wav(p.c_str(), 69990, 100, &first, &count), 0);
  // The request was for 100 samples, but only 69990 to 69999 exist, so the count is cut to 10.
  EXPECT_EQ(first, 69990u);
  EXPECT_EQ(count, 10u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(audio_trace_dump_wav("", 0, 0, &first, &count), -1);
  EXPECT_EQ(audio_trace_dump_wav((p.parent_path() / "missing" / "x.wav").c_str(), 0, 0, &first, &count), -1);
  // Both still held the previous window, 69990 and 10, so this shows that a failed dump clears
  // them.
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("audio_trace_dump_wav: cannot open"), std::string::npos);
}

TEST_F(AudioTrace, DropRunsEndOnKeptSampleRegisterWriteOrConsume) {
  auto drop = [](int n, int16_t v) {
    for (int i = 0; i < n; ++i) audio_trace_on_sample(v, 0, 1, 4096);
  };
  // The first run is loud and the later ones have a left value of 10; only these 5 may count as
  // audible.
  drop(5, 1000);
  audio_trace_on_sample(0, 0, 0, 4096);
  drop(3, 10);
  audio_trace_on_reg_write(0x4C, 1);
  drop(2, 10);
  audio_trace_on_consume(0, 534, 3000);
  // Nothing follows this run to end it, yet it must still appear in the copied events.
  drop(4, 10);
  std::vector<AudioTraceEvent> ev(64);
  uint64_t oldest = 99;
  uint32_t n = audio_trace_copy_events(0, 64, ev.data(), &oldest);
  EXPECT_EQ(oldest, 0u);
  std::vector<std::pair<int, uint32_t>> got;
  for (uint32_t i = 0; i < n; ++i) got.push_back({ev[i].kind, ev[i].value});
  std::vector<std::pair<int, uint32_t>> want = {
      {kAtEvDropRun, 5}, {kAtEvDropRun, 3}, {kAtEvRegWrite, 0}, {kAtEvDropRun, 2},
      {kAtEvConsume, 3000}, {kAtEvDropRun, 4}};
  EXPECT_EQ(got, want);
  uint64_t st[kAudioTraceStatCount];
  audio_trace_get_stats(st);
  // 5 + 3 + 2 + 4 dropped samples; the one kept sample brings the produced count to 15.
  EXPECT_EQ(st[kAtDropped], 14u);
  EXPECT_EQ(st[kAtDropRuns], 4u);
  EXPECT_EQ(st[kAtDroppedAudible], 5u);
  EXPECT_EQ(st[kAtProduced], 15u);
  EXPECT_EQ(st[kAtKeyOns], 1u);
  EXPECT_EQ(st[kAtConsumed], 534u);
  EXPECT_EQ(audio_trace_consume_quantum(), 534u);
}

TEST_F(AudioTrace, StatsFileInMissingDirectoryLeavesStatisticsOff) {
  fs::path d = hostmain::FreshDir("audio_stats_missing");
  std::string path = (d / "no" / "stats.txt").string();
  ScopedEnv stats("VORNAK_AUDIO_STATS", path.c_str());
  testing::internal::CaptureStderr();
  // The switch is read once samples arrive, so the environment must be set before this loop.
  for (int i = 0; i < 10; ++i) audio_trace_on_sample(0, 0, 0, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[audio_trace] cannot open VORNAK_AUDIO_STATS file " + path), std::string::npos) << err;
  // A file that cannot be opened must not send the statistics to stderr instead.
  EXPECT_EQ(err.find("# ms produced"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(d / "no"));
}

// A paced four-second run of the demo cartridge prints the header and one
// line a second.
TEST_F(AudioTrace, StatisticsLinesFollowTheSampleRate) {
  fs::path d = hostmain::FreshDir("audio_stats_run");
  fs::copy_file(HOSTMAIN_BRASSWICK, d / "brasswick");
  hostmain::ChildResult r =
      hostmain::RunChild(d, {(d / "brasswick").string(), std::string(VORNAK_ROM_DIR) + "/demo.sfc"},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_AUDIO_STATS=1",
                          "VORNAK_RUN_FRAMES=241"});
  ASSERT_EQ(r.code, 0) << r.err;
  size_t at = r.err.find("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
                         "occupancy hiwater prod_cpu prod_audio missing_frames priming\n");
  ASSERT_NE(at, std::string::npos) << r.err;
  std::vector<std::pair<double, double>> rows;  // ms, produced
  std::istringstream in(r.err.substr(at));
  std::string line;
  // Skips the header, at which the substring begins.
  std::getline(in, line);
  while (std::getline(in, line)) {
    unsigned long long v[14];
    // The child logs other text to stderr too; only lines that start with 14 numbers count as
    // rows.
    if (sscanf(line.c_str(), "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0],
               &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12],
               &v[13]) == 14)
      rows.push_back({(double)v[0], (double)v[1]});
  }
  ASSERT_GE(rows.size(), 3u) << r.err;
  // One line per second of wall time, the sample clock always advancing.
  // (How closely production follows 32040 Hz depends on the pacing the
  // machine can hold; it is read from these lines, not asserted here.)
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_GE(rows[i].first - rows[i - 1].first, 1000.0) << "line " << i;
    EXPECT_GT(rows[i].second, rows[i - 1].second) << "line " << i;
  }
}

}  // namespace
