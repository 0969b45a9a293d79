// The emulation thread produces S-DSP frames under the audio lock while the
// audio thread renders output blocks from the same ring: the way the host
// runs them. Run under helgrind by the apu_audio_threads_helgrind ctest.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "apu/apu_harness.h"
#include "host/apu_lock.h"
#include "runtime/audio_render.h"
#include "snes/snes.h"

namespace {
constexpr int kApuCyclesPerFrame = 17088;  // 534 S-DSP frames

uint32_t buffered_frames() { return dsp_available(g_snes->apu->dsp); }
}  // namespace

TEST(AudioThreads, ProducerAndAudioCallbackShareTheRingUnderTheLock) {
  ApuHolder h;
  Snes snes{};
  snes.apu = h.apu;
  Snes *saved = g_snes;
  g_snes = &snes;
  RtlApuLock();
  rtl_audio_render_reset();
  RtlApuUnlock();
  RtlSetAudioOutputRate(48000);
  apu_lock_set_buffered_frames_query(buffered_frames);
  apu_lock_set_audio_device_open(1);

  constexpr int kFrames = 40;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> blocks{0};
  std::thread audio([&] {
    std::vector<int16_t> buf(2 * 800);
    while (!done.load()) {
      RtlRenderAudio(buf.data(), 800, 2);
      apu_lock_note_audio_callback();
      blocks++;
      std::this_thread::yield();
    }
  });

  apu_lock_set_producer(1);
  uint32_t produced = 0;
  for (int f = 0; f < kFrames; f++) {
    RtlApuLock();
    const uint32_t before = dsp_output_ring_write(h.apu->dsp);
    for (int c = 0; c < kApuCyclesPerFrame; c++) apu_cycle(h.apu);
    produced += dsp_output_ring_write(h.apu->dsp) - before;
    RtlApuUnlock();  // the outermost unlock may throttle the producer
  }
  apu_lock_set_producer(0);
  done = true;
  audio.join();

  apu_lock_set_audio_device_open(0);
  apu_lock_set_buffered_frames_query(nullptr);
  g_snes = saved;
  EXPECT_EQ(produced, uint32_t(kFrames * 534));
  EXPECT_GT(blocks.load(), 0u);
  EXPECT_EQ(apu_lock_depth(), 0u);
}
