/*
 * Serialises audio state behind one recursive mutex and holds the sample producer back to the pace
 * of playback. RtlApuLock and RtlApuUnlock keep a per-thread depth beside the mutex, and the
 * unlock that brings it to zero may enter Throttle before letting go. Throttle polls the installed
 * query; on giving up it saves the callback count, and a later change in that count shows that
 * playback runs again.
 */
#include "host/apu_lock.h"

#include <atomic>
#include <mutex>

#include "platform/platform.h"

namespace {

constexpr uint32_t kThrottleAbove = 4096;          // frames buffered
constexpr uint64_t kStallAfterNs = 250000000ull;   // 0.25 s

std::recursive_mutex g_audio_mutex;
std::atomic<ApuBufferedFramesFn> g_buffered_query{nullptr};
std::atomic<int> g_audio_device_open{0};
uint64_t g_audio_callback_count;  // guarded by g_audio_mutex

thread_local uint32_t g_apu_lock_depth;
thread_local bool g_audio_producer_active;
thread_local bool g_audio_consumer_stalled;
thread_local uint64_t g_audio_stalled_callback;

uint32_t BufferedFrames() {
  // Throttle calls this with the thread's depth already 0, so a query that took RtlApuLock could
  // enter Throttle again from its own unlock.
  ApuBufferedFramesFn fn = g_buffered_query.load(std::memory_order_acquire);
  return fn ? fn() : 0;
}

// Called with the mutex held once (the outermost level) on the producer
// thread; returns with it held once.
void Throttle() {
  if (g_audio_consumer_stalled) {
    if (g_audio_callback_count == g_audio_stalled_callback) return;  // device still stalled
    g_audio_consumer_stalled = false;
  }
  if (BufferedFrames() <= kThrottleAbove) return;
  uint64_t start = platform::now_ns();
  while (BufferedFrames() > kThrottleAbove) {
    // One unlock frees the mutex only because a single level is left; the consumer needs this gap
    // to take frames.
    g_audio_mutex.unlock();
    platform::sleep_ms(1);
    g_audio_mutex.lock();
    if (platform::now_ns() - start >= kStallAfterNs) {
      g_audio_consumer_stalled = true;
      g_audio_stalled_callback = g_audio_callback_count;
      g_audio_producer_active = false;
      break;
    }
  }
}

}  // namespace

extern "C" void RtlApuLock(void) {
  g_audio_mutex.lock();
  g_apu_lock_depth++;
}

extern "C" void RtlApuUnlock(void) {
  if (g_apu_lock_depth == 0) return;  // unbalanced unlock: not held by this thread
  g_apu_lock_depth--;
  if (g_apu_lock_depth == 0 && g_audio_producer_active && g_audio_device_open.load(std::memory_order_relaxed))
    Throttle();
  g_audio_mutex.unlock();
}

extern "C" void apu_lock_set_buffered_frames_query(ApuBufferedFramesFn fn) {
  g_buffered_query.store(fn, std::memory_order_release);
}

extern "C" void apu_lock_set_audio_device_open(int open) {
  g_audio_device_open.store(open ? 1 : 0, std::memory_order_relaxed);
}

extern "C" void apu_lock_set_producer(int on) { g_audio_producer_active = on != 0; }
extern "C" int apu_lock_is_producer(void) { return g_audio_producer_active ? 1 : 0; }

extern "C" void apu_lock_note_audio_callback(void) {
  // Locks the mutex directly and leaves the depth count alone, so this release cannot throttle.
  std::lock_guard<std::recursive_mutex> lock(g_audio_mutex);
  g_audio_callback_count++;
}

extern "C" int apu_lock_consumer_stalled(void) {
  if (!g_audio_consumer_stalled) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_audio_mutex);
  return g_audio_callback_count == g_audio_stalled_callback ? 1 : 0;
}

extern "C" uint32_t apu_lock_depth(void) { return g_apu_lock_depth; }
