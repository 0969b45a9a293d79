// The audio lock: nesting, exclusion between threads, the producer throttle
// at the outermost unlock and the stall after 0.25 s.
//
// Shared test state is touched only under the APU lock (or before a thread
// starts / after it is joined), so the two-thread tests are clean under
// valgrind --tool=helgrind as well.
#include <gtest/gtest.h>

#include <thread>

#include "host/apu_lock.h"
#include "platform/platform.h"

namespace {

// The S-DSP ring stand-in: buffered frames and how often the lock asked.
uint32_t g_frames;
uint32_t g_queries;
uint32_t QueryFrames() {
  g_queries++;
  return g_frames;
}

void SetFrames(uint32_t n) {
  RtlApuLock();
  g_frames = n;
  RtlApuUnlock();
}
uint32_t Queries() {
  RtlApuLock();
  uint32_t q = g_queries;
  RtlApuUnlock();
  return q;
}

class ApuLock : public testing::Test {
 protected:
  void SetUp() override {
    g_frames = 0;
    g_queries = 0;
    apu_lock_set_buffered_frames_query(QueryFrames);
    apu_lock_set_audio_device_open(1);
  }
  void TearDown() override {
    apu_lock_set_producer(0);
    apu_lock_set_audio_device_open(0);
    apu_lock_set_buffered_frames_query(nullptr);
  }
};

TEST_F(ApuLock, NestsOnOneThread) {
  EXPECT_EQ(apu_lock_depth(), 0u);
  RtlApuLock();
  RtlApuLock();
  RtlApuLock();
  EXPECT_EQ(apu_lock_depth(), 3u);
  RtlApuUnlock();
  RtlApuUnlock();
  EXPECT_EQ(apu_lock_depth(), 1u);
  RtlApuUnlock();
  EXPECT_EQ(apu_lock_depth(), 0u);
  RtlApuUnlock();  // unbalanced: ignored
  EXPECT_EQ(apu_lock_depth(), 0u);
  // After full release another thread can take it.
  bool taken = false;
  std::thread t([&] {
    RtlApuLock();
    taken = true;
    RtlApuUnlock();
  });
  t.join();
  EXPECT_TRUE(taken);
}

TEST_F(ApuLock, ExcludesOtherThreads) {
  // Each thread does read-modify-write steps with a pause in between; any
  // overlap would lose increments or see the other thread inside.
  uint64_t counter = 0;
  int inside = 0;
  int overlaps = 0;
  auto worker = [&] {
    for (int i = 0; i < 2000; i++) {
      RtlApuLock();
      RtlApuLock();  // nested inside, as the APU paths do
      if (inside++) overlaps++;
      uint64_t v = counter;
      if (i % 256 == 0) std::this_thread::yield();
      counter = v + 1;
      inside--;
      RtlApuUnlock();
      RtlApuUnlock();
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_EQ(counter, 4000u);
  EXPECT_EQ(overlaps, 0);
}

TEST_F(ApuLock, ThrottlesOnlyAtTheOutermostUnlockOfTheProducer) {
  struct Case {
    const char *what;
    int producer, device_open;
    uint32_t frames;
    uint32_t expected_queries;
  } cases[] = {
      {"not the producer", 0, 1, 9000, 0},
      {"device closed", 1, 0, 9000, 0},
      {"exactly 4096 buffered", 1, 1, 4096, 1},
      {"few buffered", 1, 1, 100, 1},
  };
  for (const auto &c : cases) {
    apu_lock_set_producer(c.producer);
    apu_lock_set_audio_device_open(c.device_open);
    g_frames = c.frames;
    g_queries = 0;
    RtlApuLock();
    RtlApuLock();
    RtlApuUnlock();
    EXPECT_EQ(g_queries, 0u) << c.what << ": inner unlock";
    RtlApuUnlock();
    EXPECT_EQ(g_queries, c.expected_queries) << c.what;
  }
}

TEST_F(ApuLock, ProducerWaitsWithTheLockReleasedUntilTheConsumerDrains) {
  apu_lock_set_producer(1);
  g_frames = 4097;
  bool consumer_ran = false;
  std::thread consumer([&] {
    // Wait until the producer is looping in its throttle, then drain.
    while (Queries() < 5) platform::sleep_ms(1);
    RtlApuLock();  // only possible because the producer sleeps unlocked
    apu_lock_note_audio_callback();
    g_frames = 4096;
    consumer_ran = true;
    RtlApuUnlock();
  });
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();  // inner: returns at once, still holding the lock
  EXPECT_EQ(apu_lock_depth(), 1u);
  RtlApuUnlock();  // outermost: waits for the consumer
  consumer.join();
  EXPECT_TRUE(consumer_ran);
  EXPECT_EQ(g_frames, 4096u);
  EXPECT_GE(g_queries, 6u);
  EXPECT_EQ(apu_lock_is_producer(), 1);
  EXPECT_EQ(apu_lock_consumer_stalled(), 0);
  // The consumer thread itself never throttles.
  g_frames = 9000;
  g_queries = 0;
  std::thread other([] {
    RtlApuLock();
    RtlApuUnlock();
  });
  other.join();
  EXPECT_EQ(g_queries, 0u);
}

TEST_F(ApuLock, StallAfterQuarterSecondThenNoThrottleUntilCallbackAndRemark) {
  apu_lock_set_producer(1);
  g_frames = 5000;  // nobody drains
  uint64_t t0 = platform::now_ns();
  RtlApuLock();
  RtlApuUnlock();
  uint64_t waited = platform::now_ns() - t0;
  EXPECT_GE(waited, 250000000ull);
  EXPECT_EQ(apu_lock_is_producer(), 0);  // mark dropped
  EXPECT_EQ(apu_lock_consumer_stalled(), 1);

  // Unmarked: no throttling at all.
  g_queries = 0;
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_queries, 0u);
  // Marked again, but no callback since the stall: still no throttling.
  apu_lock_set_producer(1);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(g_queries, 0u);
  EXPECT_EQ(apu_lock_is_producer(), 1);

  // A callback runs on the audio thread: throttling resumes.
  std::thread cb([] { apu_lock_note_audio_callback(); });
  cb.join();
  EXPECT_EQ(apu_lock_consumer_stalled(), 0);
  std::thread consumer([&] {
    while (Queries() < 3) platform::sleep_ms(1);
    SetFrames(10);
  });
  RtlApuLock();
  RtlApuUnlock();
  consumer.join();
  EXPECT_GE(g_queries, 4u);
  EXPECT_EQ(apu_lock_is_producer(), 1);
}

TEST_F(ApuLock, NoQueryInstalledMeansNoThrottle) {
  apu_lock_set_buffered_frames_query(nullptr);
  apu_lock_set_producer(1);
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_EQ(apu_lock_is_producer(), 1);
  EXPECT_EQ(apu_lock_consumer_stalled(), 0);
}

}  // namespace
