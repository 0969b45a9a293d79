// Audio output rendering: priming at 2136 frames, the rate-control step and
// its clamp, fade-in, underrun fade-out, fast-forward trim with crossfade,
// and a long run of a 32093 Hz producer against a 48000 Hz consumer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "apu/apu_harness.h"
#include "runtime/audio_render.h"
#include "snes/snes.h"
#include "support/reset_each_case.h"

// The machine pointer the renderer reads; the machine's own definition wins
// wherever the machine is linked.
extern "C" {
__attribute__((weak)) Snes *g_snes = nullptr;
}

namespace {

// The underrun count runs from start-up; each case starts from it at zero.
const bool kRenderReset = reset_before_each_case(&rtl_audio_render_reset_to_start);

// A machine record that only carries the APU, so the renderer finds the
// S-DSP ring through g_snes.
struct RingSource {
  ApuHolder h;
  Snes snes{};
  Dsp *d = h.apu->dsp;
  RingSource() {
    snes.apu = h.apu;
    g_snes = &snes;
    rtl_audio_render_reset();
  }
  ~RingSource() { g_snes = nullptr; }
  void push(uint32_t n, int16_t l, int16_t r) {
    for (uint32_t i = 0; i < n; i++) {
      d->ring[d->ringWrite & (kDspRingFrames - 1)] = DspFrame{l, r};
      d->ringWrite++;
    }
  }
};

RtlAudioRenderState state() {
  RtlAudioRenderState s;
  rtl_audio_render_get_state(&s);
  return s;
}

}  // namespace

TEST(AudioRender, PrimingStartsAt2136WithFadeIn) {
  RingSource src;
  RtlSetAudioOutputRate(32040);
  std::vector<int16_t> buf(2 * 534, 7);
  // The reset's fade-out from a zero held frame and silence.
  RtlRenderAudio(buf.data(), 534, 2);
  src.push(2135, 6400, -6400);
  RtlRenderAudio(buf.data(), 534, 2);
  for (int16_t v : buf) ASSERT_EQ(v, 0);
  EXPECT_EQ(dsp_available(src.d), 2135u);
  EXPECT_TRUE(state().priming);

  src.push(1, 6400, -6400);
  RtlRenderAudio(buf.data(), 534, 2);
  EXPECT_FALSE(state().priming);
  // 64 frames of fade-in from 0/64, then the signal itself.
  for (int i = 0; i < 64; i++) {
    ASSERT_EQ(buf[2 * i], 6400 * i / 64) << i;
    ASSERT_EQ(buf[2 * i + 1], -6400 * i / 64) << i;
  }
  EXPECT_EQ(buf[2 * 64], 6400);
  EXPECT_FALSE(state().starved);
  // Fill 2136 at the source rate: ratio 1, one source frame per output frame.
  EXPECT_EQ(dsp_available(src.d), 2136u - 534u);
  EXPECT_DOUBLE_EQ(state().phase, 0.0);
}

TEST(AudioRender, RateStepAndClamp) {
  RingSource src;
  // At 48000 Hz and fill 2136 the step is 0.6675 source frames.
  RtlSetAudioOutputRate(48000);
  RtlSetAudioOutputRate(7999);  // ignored
  RtlSetAudioOutputRate(192001);
  EXPECT_DOUBLE_EQ(RtlAudioOutputRate(), 48000.0);
  std::vector<int16_t> buf(2 * 1000);
  RtlRenderAudio(buf.data(), 100, 2);  // finish the reset fade-out
  src.push(2136, 100, 100);
  RtlRenderAudio(buf.data(), 1000, 2);
  EXPECT_EQ(dsp_available(src.d), 2136u - 667u);  // trunc(1000 * 0.6675)
  EXPECT_NEAR(state().phase, 0.5, 1e-9);

  // Twice the target fill asks for ratio 1.05; the clamp gives 1.005.
  RingSource big;
  RtlSetAudioOutputRate(32040);
  RtlRenderAudio(buf.data(), 100, 2);
  big.push(4272, 100, 100);
  RtlRenderAudio(buf.data(), 1000, 2);
  EXPECT_NEAR(double(4272u - dsp_available(big.d)), 1005.0, 1.0);
  // A fill held well below the target pulls the other way, clamped at 0.995.
  RingSource small;
  RtlRenderAudio(buf.data(), 100, 2);
  small.push(2136, 100, 100);
  RtlRenderAudio(buf.data(), 10, 2);
  for (int i = 0; i < 200; i++) {
    small.push(20, 100, 100);
    small.d->ringRead = small.d->ringWrite - 1200;
    RtlRenderAudio(buf.data(), 10, 2);
  }
  EXPECT_NEAR(state().occ_ema, 1200.0, 5.0);
  small.d->ringRead = small.d->ringWrite - 1200;
  RtlRenderAudio(buf.data(), 1000, 2);
  EXPECT_NEAR(double(1200u - dsp_available(small.d)), 995.0, 1.0);
  EXPECT_EQ(state().underruns, 0u);
}

TEST(AudioRender, UnderrunFadesOutThenPrimesAgain) {
  RingSource src;
  RtlSetAudioOutputRate(32040);
  std::vector<int16_t> buf(2 * 2000);
  RtlRenderAudio(buf.data(), 100, 2);
  src.push(2136, 1000, -1000);
  RtlRenderAudio(buf.data(), 2000, 2);  // leaves 136 frames
  ASSERT_EQ(dsp_available(src.d), 136u);
  RtlRenderAudio(buf.data(), 534, 2);
  // 135 frames can be made (the last needs a frame after it).
  const int n = 135;
  EXPECT_EQ(buf[2 * (n - 1)], 1000);
  for (int j = 1; j <= 64; j++) {
    ASSERT_EQ(buf[2 * (n + j - 1)], 1000 * (64 - j) / 64) << j;
    ASSERT_EQ(buf[2 * (n + j - 1) + 1], -1000 * (64 - j) / 64) << j;
  }
  for (int i = n + 64; i < 534; i++) ASSERT_EQ(buf[2 * i], 0) << i;
  RtlAudioRenderState s = state();
  EXPECT_TRUE(s.priming);
  EXPECT_TRUE(s.starved);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.hold_l, 0);
  // Still priming with a short ring: silence, nothing consumed.
  const uint32_t left = dsp_available(src.d);
  RtlRenderAudio(buf.data(), 534, 2);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(dsp_available(src.d), left);
}

TEST(AudioRender, FastForwardTrimAndCrossfade) {
  RingSource src;
  RtlSetAudioOutputRate(32040);
  std::vector<int16_t> buf(2 * 600);
  RtlRenderAudio(buf.data(), 100, 2);
  src.push(2136, 2000, 2000);
  RtlRenderAudio(buf.data(), 534, 2);  // last output 2000
  ASSERT_EQ(g_audio_last_output_l, 2000);
  RtlAudioSetFastForward(true);
  EXPECT_TRUE(g_audio_fast_forward);
  src.push(5000, -2000, -2000);  // fast-forward produced a lot
  RtlAudioSetFastForward(false);
  EXPECT_FALSE(g_audio_fast_forward);
  EXPECT_EQ(dsp_available(src.d), 2136u);
  EXPECT_EQ(g_audio_recovery_frames, 30u);
  EXPECT_EQ(g_audio_recovery_remaining, 128u);
  RtlRenderAudio(buf.data(), 534, 2);
  // The crossfade starts almost all at the anchor and ends on the new sound.
  EXPECT_EQ(buf[0], (2000 * 127 + -2000 * 1) / 128);
  EXPECT_EQ(buf[2 * 127], -2000);
  EXPECT_EQ(g_audio_recovery_remaining, 0u);
  // Calls without anything to trim count the recovery down.
  RtlAudioSetFastForward(false);
  EXPECT_EQ(g_audio_recovery_frames, 29u);
}

TEST(AudioRender, ProducerAt32093AgainstConsumerAt48000HasNoUnderrunAfterPriming) {
  RingSource src;
  RtlSetAudioOutputRate(48000);
  const int block = 800;  // frames per callback at 48000 Hz
  std::vector<int16_t> buf(2 * block);
  const double frame_period = 1.0 / 60.098811862;  // 534 source frames each
  const double block_period = double(block) / 48000.0;
  double t_prod = 0, t_cons = 0;
  uint64_t produced = 0;
  bool primed = false;
  uint64_t underruns_after_priming = 0;
  uint32_t max_fill = 0;
  while (t_prod < 60.0 || t_cons < 60.0) {
    if (t_prod <= t_cons) {
      for (int i = 0; i < 534; i++) {
        const int16_t v = int16_t(8000 * std::sin(double(produced + i) * 0.05));
        src.push(1, v, v);
      }
      produced += 534;
      t_prod += frame_period;
    } else {
      const uint64_t before = state().underruns;
      RtlRenderAudio(buf.data(), block, 2);
      if (!state().priming) primed = true;
      if (primed && state().underruns != before) underruns_after_priming++;
      if (dsp_available(src.d) > max_fill) max_fill = dsp_available(src.d);
      t_cons += block_period;
    }
  }
  EXPECT_TRUE(primed);
  EXPECT_EQ(underruns_after_priming, 0u);
  // The fill settles near the target instead of drifting.
  EXPECT_LT(max_fill, 4096u);
  EXPECT_NEAR(state().occ_ema, 2136.0, 200.0);
}
