// The run-ahead driver over a small interpreted title: the frame count and
// its messages, the frame sequence of one call, that the real frames stay
// those of a straight run (with the host's extended APU frame timing), and
// the ways it falls back to plain frames or switches itself off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/snes_runahead.h"
#include "host/apu_lock.h"
#include "runtime/audio_render.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_savestate.h"
#include "saves/saves_title.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

namespace {

// What the capture callback saw, one letter per call: 'h' hidden, 'V'
// visible, with the frame counter at that moment.
struct CaptureLog {
  std::string calls;
  std::vector<int32_t> counters;
};
CaptureLog g_log;

void RecordCapture(void *context, bool visible) {
  auto *log = static_cast<CaptureLog *>(context);
  log->calls += visible ? 'V' : 'h';
  log->counters.push_back(snes_frame_counter);
}

// The guest memories after a frame (the output ring is left out: run-ahead
// drops the speculative samples only by rewinding the producer, which the
// hashes of a straight run do not see).
struct Memories {
  uint64_t wram, vram, aram;
  bool operator==(const Memories &o) const { return wram == o.wram && vram == o.vram && aram == o.aram; }
};
Memories HashNow() {
  const FrameHash h = saves_hash();
  return {h.wram, h.vram, h.aram};
}

class Runahead : public testing::Test {
 protected:
  void SetUp() override {
    snes_runahead_reset_for_testing();
    g_log = {};
  }
  void TearDown() override { snes_runahead_reset_for_testing(); }
};

std::string SetFramesOutput(int n) {
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(n);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST_F(Runahead, FrameCountIsClampedAndReportedOnChange) {
  const struct {
    int requested, count;
    const char *message;
  } cases[] = {
      {7, 4, "[runahead] 4 frame(s)\n"},
      {7, 4, ""},  // the same value again
      {4, 4, ""},
      {-1, 0, "[runahead] 0 frame(s) (off)\n"},
      {-1, 0, ""},
      {2, 2, "[runahead] 2 frame(s)\n"},
      {0, 0, "[runahead] 0 frame(s) (off)\n"},
      {1, 1, "[runahead] 1 frame(s)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(SetFramesOutput(c.requested), c.message);
    EXPECT_EQ(snes_runahead_frames(), c.count);
  }
}

TEST_F(Runahead, EnvironmentReplacesTheConfiguredCount) {
  snes_runahead_set_frames(1);
  const struct {
    const char *value;
    int count;
    const char *message;
  } cases[] = {
      {"3", 3, "[runahead] 3 frame(s)\n"},
      {"9", 4, "[runahead] 4 frame(s)\n"},
      {"4", 4, ""},
      {"", 4, ""},  // empty counts as unset
      {"two", 4, "[runahead] VORNAK_RUNAHEAD='two' is not a whole number; ignored\n"},
      {"-2", 0, "[runahead] 0 frame(s) (off)\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    setenv("VORNAK_RUNAHEAD", c.value, 1);
    testing::internal::CaptureStderr();
    snes_runahead_configure();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(snes_runahead_frames(), c.count);
  }
  unsetenv("VORNAK_RUNAHEAD");
}

// With count 2 one call runs the real frame, draws it unseen, runs two
// speculative frames and shows the second, then rolls back: the frame
// counter advances by one per call and every real frame is that of a
// straight run, with the host's extended frame timing on.
TEST_F(Runahead, RealFramesMatchAStraightRun) {
  constexpr int kFrames = 120;
  ASSERT_TRUE(saves_boot("saves_workload.sfc", saves_title_cpu_only));
  RtlEnableExtendedFrameTiming();
  std::vector<uint8_t> start(RtlRollbackSnapshotBound());
  const size_t start_size = RtlRollbackSaveToMemory(start.data(), start.size());
  ASSERT_GT(start_size, 0u);
  std::vector<Memories> straight;
  std::vector<uint64_t> targets;
  for (int i = 0; i < kFrames; i++) {
    RtlRunFrame(0x080);  // A held
    straight.push_back(HashNow());
    targets.push_back(g_apu_frame_clock.target);
  }

  ASSERT_TRUE(RtlRollbackLoadFromMemory(start.data(), start_size));
  EXPECT_EQ(snes_runahead_active(), 0);
  snes_runahead_set_capture(RecordCapture, &g_log);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(2);
  EXPECT_EQ(snes_runahead_active(), 1);
  for (int i = 0; i < kFrames; i++) {
    SCOPED_TRACE(i);
    g_log = {};
    const uint32_t ring_before = RtlAudioProducerCursor();
    ASSERT_EQ(snes_runahead_run_frame(0x080), 1);
    EXPECT_EQ(g_log.calls, "hV");
    EXPECT_EQ(g_log.counters, (std::vector<int32_t>{i + 1, i + 3}));
    EXPECT_EQ(snes_frame_counter, i + 1);
    EXPECT_FALSE(RtlSpeculativeFrame());
    EXPECT_EQ(g_snes->turbo, 0);
    ASSERT_TRUE(HashNow() == straight[i]);
    EXPECT_EQ(g_apu_frame_clock.target, targets[i]);
    // Only the real frame's samples remain.
    EXPECT_LT(RtlAudioProducerCursor() - ring_before, 1000u);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[runahead] snapshot buffer is " + std::to_string(RtlRollbackSnapshotBound()) + " bytes\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(snes_runahead_buffer_capacity(), RtlRollbackSnapshotBound());
  snes_runahead_shutdown();
  EXPECT_EQ(snes_runahead_buffer_capacity(), 0u);
}

// A rollback image taken before frames that advanced the APU frame target
// still continues as the straight run did: the image carries the target.
TEST_F(Runahead, RollbackCarriesTheApuFrameTarget) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  RtlEnableExtendedFrameTiming();
  for (int i = 0; i < 5; i++) RtlRunFrame(0);
  std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, RtlRollbackSnapshotBound());
  std::vector<Memories> straight;
  for (int i = 0; i < 20; i++) {
    RtlRunFrame(0);
    straight.push_back(HashNow());
  }
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), n));
  for (int i = 0; i < 20; i++) {
    RtlRunFrame(0);
    ASSERT_TRUE(HashNow() == straight[i]) << "frame " << i;
  }
}

TEST_F(Runahead, WithoutACaptureItSwitchesItselfOffOnce) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc"));
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(3);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  snes_runahead_set_frames(3);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "[runahead] host provided no frame capture; disabling run-ahead\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << "printed more than once: " << err;
  EXPECT_EQ(snes_frame_counter, 0);  // the caller runs the frames
}

namespace {
size_t g_rollback_bytes = 64;
size_t TitleBound() { return g_rollback_bytes; }
uint8_t g_title_byte = 0;
size_t TitleSave(uint8_t *buf, size_t cap) {
  if (cap < 1) return 0;
  buf[0] = g_title_byte;
  return 1;
}
bool g_title_load_ok = true;
bool TitleLoad(const uint8_t *data, size_t size) {
  if (!g_title_load_ok || size != 1) return false;
  g_title_byte = data[0];
  return true;
}
void TitleWithRollbackHooks(GameInfo *gi) {
  gi->rollback_extra_bound = TitleBound;
  gi->rollback_save = TitleSave;
  gi->rollback_load = TitleLoad;
}
}  // namespace

// A title whose rollback-size entry answers 0 cannot roll that frame back:
// the frame is shown plainly. 119 such frames in a row followed by a
// rewindable one keep run-ahead; 120 switch it off with the message.
TEST_F(Runahead, UnrewindableFramesSwitchItOffAfter120) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", TitleWithRollbackHooks));
  snes_runahead_set_capture(RecordCapture, &g_log);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(1);
  g_rollback_bytes = 0;
  for (int i = 0; i < 119; i++) ASSERT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(g_log.calls, std::string(119, 'V'));
  EXPECT_EQ(snes_runahead_frames(), 1);
  g_rollback_bytes = 64;
  g_log = {};
  ASSERT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(g_log.calls, "hV");  // a run-ahead frame
  g_rollback_bytes = 0;
  for (int i = 0; i < 119; i++) ASSERT_EQ(snes_runahead_run_frame(0), 1);
  EXPECT_EQ(snes_runahead_frames(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string off = "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n";
  EXPECT_EQ(err.find(off), std::string::npos) << err;
  testing::internal::CaptureStderr();
  ASSERT_EQ(snes_runahead_run_frame(0), 1);  // the 120th: shown, then off
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, off);
  EXPECT_EQ(snes_frame_counter, 240);  // one real frame per call
}

// The title refuses its rollback bytes: the rollback fails, run-ahead says
// how far the guest advanced and switches itself off.
TEST_F(Runahead, FailedRollbackSwitchesItOff) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", TitleWithRollbackHooks));
  g_rollback_bytes = 64;
  snes_runahead_set_capture(RecordCapture, &g_log);
  testing::internal::CaptureStderr();
  snes_runahead_set_frames(3);
  ASSERT_EQ(snes_runahead_run_frame(0), 1);
  g_title_load_ok = false;
  ASSERT_EQ(snes_runahead_run_frame(0), 1);
  g_title_load_ok = true;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced 3 extra frame(s))\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(snes_runahead_frames(), 0);
  EXPECT_EQ(snes_frame_counter, 2);
  EXPECT_EQ(snes_runahead_run_frame(0), 0);
}

// The buffer grows when the bound grows, with the message, and never
// shrinks.
TEST_F(Runahead, BufferOnlyGrows) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", TitleWithRollbackHooks));
  snes_runahead_set_capture(RecordCapture, &g_log);
  snes_runahead_set_frames(1);
  testing::internal::CaptureStderr();
  g_rollback_bytes = 64;
  snes_runahead_run_frame(0);
  const size_t first = snes_runahead_buffer_capacity();
  EXPECT_EQ(first, kRtlRollbackBaseBound + 64);
  g_rollback_bytes = 4096;
  snes_runahead_run_frame(0);
  g_rollback_bytes = 128;
  snes_runahead_run_frame(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(snes_runahead_buffer_capacity(), kRtlRollbackBaseBound + 4096);
  EXPECT_EQ(err, "[runahead] snapshot buffer is " + std::to_string(kRtlRollbackBaseBound + 64) +
                     " bytes\n[runahead] snapshot buffer is " + std::to_string(kRtlRollbackBaseBound + 4096) +
                     " bytes\n");
}

// A rollback is not a new state for the sound: the output stream is not
// restarted (no priming silence after every run-ahead frame), and what the
// audio thread consumed while the load had the lock released (around the
// title's after-load hook) is not handed out again.
namespace {
void ConsumeDuringLoad(int) {
  Dsp *dsp = g_snes->apu->dsp;
  RtlApuLock();
  dsp_advance(dsp, 300);
  RtlApuUnlock();
}
}  // namespace

TEST_F(Runahead, RollbackKeepsTheSoundGoing) {
  ASSERT_TRUE(saves_boot("saves_workload.sfc", saves_title_cpu_only));
  RtlEnableExtendedFrameTiming();
  RtlSetAudioOutputRate(32000);
  for (int i = 0; i < 8; i++) RtlRunFrame(0);
  std::vector<int16_t> out(2 * 533);
  RtlRenderAudio(out.data(), 533, 2);  // primed: more than 2135 frames buffered
  RtlAudioRenderState before{};
  rtl_audio_render_get_state(&before);
  ASSERT_FALSE(before.priming);

  std::vector<uint8_t> blob(RtlRollbackSnapshotBound());
  const size_t n = RtlRollbackSaveToMemory(blob.data(), blob.size());
  ASSERT_GT(n, 0u);
  RtlRunFrame(0);
  Dsp *dsp = g_snes->apu->dsp;
  const uint32_t read_before = dsp->ringRead, write_before = dsp->ringWrite;
  saves_game_info()->after_load = ConsumeDuringLoad;
  ASSERT_TRUE(RtlRollbackLoadFromMemory(blob.data(), n));
  saves_game_info()->after_load = nullptr;
  EXPECT_EQ(dsp->ringRead, read_before + 300);
  EXPECT_EQ(dsp->ringWrite, write_before);
  RtlAudioRenderState after{};
  rtl_audio_render_get_state(&after);
  EXPECT_FALSE(after.priming);
  EXPECT_FALSE(after.starved);
  EXPECT_EQ(after.occ_ema, before.occ_ema);
}
