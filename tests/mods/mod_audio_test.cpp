// Mod audio voices: exact mixer output, voice taking and handles, loop
// bounds, the clip budget, and mixing on another thread while clips change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "host/apu_lock.h"
#include "mods/mod_audio.h"
#include "runtime/audio_render.h"

namespace {

class ModAudio : public testing::Test {
 protected:
  void SetUp() override { snes_mod_audio_stop_all(); }
  void TearDown() override {
    snes_mod_audio_stop_all();
    for (int id : clips_) snes_mod_audio_unregister(id);
  }

  int Register(const std::vector<int16_t> &s, unsigned rate, unsigned channels = 1) {
    const int id = snes_mod_audio_register_pcm_s16(s.data(), unsigned(s.size() / channels), rate, channels);
    EXPECT_GT(id, 0);
    clips_.push_back(id);
    return id;
  }

  // Mixes `frames` frames into a zero block (or the given start block).
  static std::vector<int16_t> Mix(int frames, unsigned rate, unsigned channels,
                                  std::vector<int16_t> block = {}) {
    if (block.empty()) block.assign(size_t(frames) * channels, 0);
    RtlApuLock();
    snes_mod_audio_mix(block.data(), frames, rate, channels);
    RtlApuUnlock();
    return block;
  }

  static std::vector<int16_t> Ramp(int n, int step) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) s[size_t(i)] = int16_t(i * step);
    return s;
  }

  std::vector<int> clips_;
};

TEST_F(ModAudio, SameRateAdvancesOneFramePerPitchUnit) {
  const int clip = Register({10, 20, 30, 40, 50, 60, 70, 80}, 44100);
  struct Case {
    int pitch;
    std::vector<int16_t> out;
  } cases[] = {
      {1024, {10, 20, 30, 40, 50, 60, 70, 80, 0, 0}},
      {2048, {10, 30, 50, 70, 0, 0, 0, 0, 0, 0}},
      {512, {10, 15, 20, 25, 30, 35, 40, 45, 50, 55}},
  };
  for (const auto &c : cases) {
    const int h = snes_mod_audio_play_voice(clip, 100);
    ASSERT_EQ(snes_mod_audio_set_voice_pitch(h, c.pitch), 1);
    EXPECT_EQ(Mix(10, 44100, 1), c.out) << c.pitch;
    snes_mod_audio_stop_voice(h);
  }
  // A voice that ran out of frames frees itself.
  const int h = snes_mod_audio_play_voice(clip, 100);
  Mix(7, 44100, 1);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
  EXPECT_EQ(Mix(1, 44100, 1), std::vector<int16_t>{80});
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
}

TEST_F(ModAudio, HalfRateClipGivesTruncatedMidpoints) {
  // 101 -> -2 is a negative odd difference: -51.5 truncates to -51, not -52.
  const int clip = Register({0, 101, -2, 5}, 22050);
  ASSERT_EQ(snes_mod_audio_play(clip, 100), 1);
  EXPECT_EQ(Mix(10, 44100, 1), (std::vector<int16_t>{0, 50, 101, 50, -2, 1, 5, 5, 0, 0}));
}

TEST_F(ModAudio, OneFrameClipPlaysItsSampleOnce) {
  const int clip = Register({1234}, 22050);
  const int h = snes_mod_audio_play_voice(clip, 100);
  // At half rate the position sits inside the only frame twice; no successor.
  EXPECT_EQ(Mix(4, 44100, 1), (std::vector<int16_t>{1234, 1234, 0, 0}));
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
}

TEST_F(ModAudio, ChannelConversionAndGain) {
  // Stereo into mono: the channel average, truncated toward zero.
  const int stereo = Register({-3, 0, 7, -8, -5, -6}, 44100, 2);
  snes_mod_audio_play(stereo, 100);
  EXPECT_EQ(Mix(3, 44100, 1), (std::vector<int16_t>{-1, 0, -5}));
  // Stereo into stereo keeps the channels.
  snes_mod_audio_play(stereo, 100);
  EXPECT_EQ(Mix(3, 44100, 2), (std::vector<int16_t>{-3, 0, 7, -8, -5, -6}));
  // Mono into stereo: the same value on both sides.
  const int mono = Register({-7, 9}, 44100);
  snes_mod_audio_play(mono, 100);
  EXPECT_EQ(Mix(2, 44100, 2), (std::vector<int16_t>{-7, -7, 9, 9}));
  // Gain: 250 is stored as 200; 50 truncates toward zero; 0 adds nothing but
  // the voice keeps advancing.
  struct Case {
    int gain;
    std::vector<int16_t> out;
  } cases[] = {{250, {-14, 18}}, {50, {-3, 4}}, {-5, {0, 0}}};
  for (const auto &c : cases) {
    const int h = snes_mod_audio_play_voice(mono, c.gain);
    EXPECT_EQ(Mix(1, 44100, 1), std::vector<int16_t>{c.out[0]}) << c.gain;
    EXPECT_EQ(snes_mod_audio_voice_active(h), 1);
    EXPECT_EQ(Mix(1, 44100, 1), std::vector<int16_t>{c.out[1]}) << c.gain;
    EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  }
  // Set gain on a playing voice.
  const int h = snes_mod_audio_play_voice(mono, 100);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(h, 1000), 1);
  EXPECT_EQ(Mix(2, 44100, 1), (std::vector<int16_t>{-14, 18}));
}

TEST_F(ModAudio, SumsSaturateAndAddToTheBlock) {
  const int clip = Register({1000, -1000, 30000, -30000}, 44100, 2);
  snes_mod_audio_play(clip, 100);
  snes_mod_audio_play(clip, 100);
  EXPECT_EQ(Mix(2, 44100, 2, {32000, -32000, 100, -100}),
            (std::vector<int16_t>{32767, -32768, 32767, -32768}));
  snes_mod_audio_play(clip, 100);
  EXPECT_EQ(Mix(2, 44100, 2, {5, 6, -7, 8}), (std::vector<int16_t>{1005, -994, 29993, -29992}));
}

TEST_F(ModAudio, StealingTakesNonLoopingVoicesFromTheCursor) {
  const int clip = Register(Ramp(100, 1), 44100);
  auto voice = [](int h) { return h & 0xF; };
  // All one-shot: the ninth start takes voice 1; the old handle dies.
  std::vector<int> h;
  for (int i = 0; i < 8; i++) h.push_back(snes_mod_audio_play_voice(clip, 100));
  for (int i = 0; i < 8; i++) EXPECT_EQ(voice(h[size_t(i)]), i + 1);
  const int ninth = snes_mod_audio_play_voice(clip, 100);
  EXPECT_EQ(voice(ninth), 1);
  EXPECT_NE(ninth, h[0]);
  EXPECT_EQ(snes_mod_audio_voice_active(h[0]), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_gain(h[0], 50), 0);
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(h[0], 2048), 0);
  snes_mod_audio_stop_voice(h[0]);
  EXPECT_EQ(snes_mod_audio_voice_active(ninth), 1);
  EXPECT_EQ(voice(snes_mod_audio_play_voice(clip, 100)), 2);  // cursor moved past voice 1
  // Invalid handles: zero, negative, voice numbers 0 and 9..15.
  for (int bad : {0, -1, ninth & ~0xF, (ninth & ~0xF) | 9, ninth | 0xF, ninth + 16})
    EXPECT_EQ(snes_mod_audio_voice_active(bad), 0) << bad;

  // Voices 1 and 2 loop: the first non-looping one from the cursor is 3.
  snes_mod_audio_stop_all();
  snes_mod_audio_play_loop(clip, 100, 0, 0);
  snes_mod_audio_play_loop(clip, 100, 0, 0);
  for (int i = 0; i < 6; i++) snes_mod_audio_play(clip, 100);
  EXPECT_EQ(voice(snes_mod_audio_play_voice(clip, 100)), 3);
  EXPECT_EQ(voice(snes_mod_audio_play_voice(clip, 100)), 4);

  // All loop: the voice at the cursor, then the next.
  snes_mod_audio_stop_all();
  for (int i = 0; i < 8; i++) snes_mod_audio_play_loop(clip, 100, 0, 0);
  EXPECT_EQ(voice(snes_mod_audio_play_loop(clip, 100, 0, 0)), 1);
  EXPECT_EQ(voice(snes_mod_audio_play_voice(clip, 100)), 2);
  // Voice 2 is one-shot now and the cursor is at it: it is taken again (as a
  // loop), and with all looping once more the voice at the cursor follows.
  EXPECT_EQ(voice(snes_mod_audio_play_loop(clip, 100, 0, 0)), 2);
  EXPECT_EQ(voice(snes_mod_audio_play_loop(clip, 100, 0, 0)), 3);

  // Stop-all frees every voice, bumps the generation and resets the cursor.
  const uint32_t g = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), g + 1);
  EXPECT_EQ(voice(snes_mod_audio_play_voice(clip, 100)), 1);
}

TEST_F(ModAudio, LoopBounds) {
  const int clip = Register(Ramp(50, 100), 44100);
  // Start beyond the end: the whole clip loops.
  ASSERT_GT(snes_mod_audio_play_loop(clip, 100, 100, 0), 0);
  std::vector<int16_t> want;
  for (int i = 0; i < 120; i++) want.push_back(int16_t((i % 50) * 100));
  EXPECT_EQ(Mix(120, 44100, 1), want);
  snes_mod_audio_stop_all();
  // One-frame loops and unknown clips fail.
  EXPECT_EQ(snes_mod_audio_play_loop(clip, 100, 49, 50), 0);
  EXPECT_EQ(snes_mod_audio_play_loop(clip, 100, 5, 1), 0);
  EXPECT_EQ(snes_mod_audio_play_loop(clip, 100, 0, 1), 0);
  EXPECT_GT(snes_mod_audio_play_loop(clip, 100, 48, 50), 0);
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_play_loop(0, 100, 0, 0), 0);
  EXPECT_EQ(snes_mod_audio_play_loop(65, 100, 0, 0), 0);
  EXPECT_EQ(snes_mod_audio_play(clip + 1, 100), 0);

  // Loop 10..20 at 1.5 frames per output frame: the wrap keeps the fraction.
  int h = snes_mod_audio_play_loop(clip, 100, 10, 20);
  snes_mod_audio_set_voice_pitch(h, 1536);
  EXPECT_EQ(Mix(16, 44100, 1), (std::vector<int16_t>{0, 150, 300, 450, 600, 750, 900, 1050, 1200, 1350, 1500,
                                                      1650, 1800, 1950, 1100, 1250}));
  snes_mod_audio_stop_voice(h);
  // Loop 10..12 at 4 frames per output frame: a wrap that lands outside the
  // loop restarts at its first frame.
  h = snes_mod_audio_play_loop(clip, 100, 10, 12);
  snes_mod_audio_set_voice_pitch(h, 4096);
  EXPECT_EQ(Mix(6, 44100, 1), (std::vector<int16_t>{0, 400, 800, 1000, 1000, 1000}));
  // Pitch clamps to 256..4096.
  EXPECT_EQ(snes_mod_audio_set_voice_pitch(h, 1), 1);
  EXPECT_EQ(Mix(5, 44100, 1), (std::vector<int16_t>{1000, 1025, 1050, 1075, 1100}));
}

TEST_F(ModAudio, ClipBudgetSlotsAndArguments) {
  const std::vector<int16_t> one = {1, 2};
  struct Bad {
    const int16_t *s;
    unsigned frames, rate, channels;
  } bad[] = {{nullptr, 1, 44100, 1},  {one.data(), 0, 44100, 1}, {one.data(), 1, 7999, 1},
             {one.data(), 1, 192001, 1}, {one.data(), 1, 44100, 0}, {one.data(), 1, 44100, 3},
             // Above 16 MiB on its own: refused before the samples are read.
             {one.data(), 8388609, 44100, 1}, {one.data(), 4194305, 44100, 2}};
  for (const auto &b : bad) EXPECT_EQ(snes_mod_audio_register_pcm_s16(b.s, b.frames, b.rate, b.channels), 0);
  EXPECT_GT(snes_mod_audio_register_pcm_s16(one.data(), 1, 8000, 2), 0);
  snes_mod_audio_unregister(1);

  // Exactly 16 MiB fits; then even one more frame does not, until it is freed.
  std::vector<int16_t> big(8u << 20, 3);
  const int full = snes_mod_audio_register_pcm_s16(big.data(), 4u << 20, 192000, 2);
  ASSERT_GT(full, 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(one.data(), 1, 44100, 1), 0);
  snes_mod_audio_unregister(full);
  snes_mod_audio_unregister(full);  // twice: nothing
  snes_mod_audio_unregister(0);
  snes_mod_audio_unregister(65);

  // 64 slots, lowest free first.
  std::vector<int> ids;
  for (int i = 0; i < 64; i++) ids.push_back(snes_mod_audio_register_pcm_s16(one.data(), 1, 44100, 1));
  for (int i = 0; i < 64; i++) EXPECT_EQ(ids[size_t(i)], i + 1);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(one.data(), 1, 44100, 1), 0);
  snes_mod_audio_unregister(7);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(one.data(), 1, 44100, 1), 7);
  for (int id : ids) snes_mod_audio_unregister(id);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(big.data(), 4u << 20, 44100, 2), 1);
  snes_mod_audio_unregister(1);
}

TEST_F(ModAudio, UnregisterSilencesItsVoicesAndSamplesAreCopied) {
  std::vector<int16_t> s = {500, 600, 700};
  const int clip = Register(s, 44100);
  s.assign(3, 0);  // the caller's buffer may be reused at once
  const int other = Register({1, 1, 1}, 44100);
  const int h = snes_mod_audio_play_voice(clip, 100);
  const int k = snes_mod_audio_play_voice(other, 100);
  EXPECT_EQ(Mix(1, 44100, 1), std::vector<int16_t>{501});
  snes_mod_audio_unregister(clip);
  EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
  EXPECT_EQ(snes_mod_audio_voice_active(k), 1);
  EXPECT_EQ(Mix(2, 44100, 1), (std::vector<int16_t>{1, 1}));
}

// The audio renderer over an empty S-DSP ring outputs silence, and the voices
// mixed on top of it at the output rate.
TEST_F(ModAudio, RenderAudioOverASilentRingOutputsTheClip) {
  RtlSetAudioOutputRate(48000);
  rtl_audio_render_reset();
  std::vector<int16_t> block(2 * 256, 77);
  RtlRenderAudio(block.data(), 256, 2);  // the reset's fade-out runs out
  const std::vector<int16_t> s = {100, -200, 300, -400, 500};
  snes_mod_audio_play(Register(s, 48000), 100);
  block.assign(2 * 8, 77);
  RtlRenderAudio(block.data(), 8, 2);
  EXPECT_EQ(block, (std::vector<int16_t>{100, 100, -200, -200, 300, 300, -400, -400, 500, 500, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(apu_lock_depth(), 0u);
}

// The mixer runs under the APU lock on one thread while another registers,
// plays, controls and unregisters clips; every block stays in range and the
// operations never see a half-changed voice table.
TEST_F(ModAudio, MixingWhileAnotherThreadChangesClips) {
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0};
  std::thread mixer([&] {
    std::vector<int16_t> block(2 * 800);
    while (!stop.load()) {
      std::fill(block.begin(), block.end(), int16_t(0));
      RtlApuLock();
      snes_mod_audio_mix(block.data(), 800, 48000, 2);
      RtlApuUnlock();
      blocks++;
    }
  });
  const std::vector<int16_t> mono = Ramp(4000, 7);
  const std::vector<int16_t> stereo = Ramp(3000, -9);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  long rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    const int a = snes_mod_audio_register_pcm_s16(mono.data(), 4000, 44100, 1);
    const int b = snes_mod_audio_register_pcm_s16(stereo.data(), 1500, 22050, 2);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const int h = snes_mod_audio_play_loop(a, 150, 10, 3000);
    snes_mod_audio_set_voice_pitch(h, 700 + int(rounds % 3000));
    for (int i = 0; i < 9; i++) snes_mod_audio_play(i % 2 ? a : b, 100);
    snes_mod_audio_set_voice_gain(h, 50);
    std::this_thread::yield();
    if (rounds % 5 == 0) snes_mod_audio_stop_all();
    snes_mod_audio_unregister(a);
    snes_mod_audio_unregister(b);
    EXPECT_EQ(snes_mod_audio_voice_active(h), 0);
    rounds++;
  }
  stop = true;
  mixer.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(snes_mod_audio_register_pcm_s16(mono.data(), 4000, 44100, 1), 1);  // everything was freed
  snes_mod_audio_unregister(1);
}

}  // namespace
