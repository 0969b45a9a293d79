// Shadow audio mixer and verifier: the switch, silence, a flat window,
// calibration and the degrade path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apu/apu_harness.h"
#include "snes/audio_shadow.h"
#include "snes/dsp_shadow.h"
#include "support/scoped_env.h"

namespace {

// Feeds `frames` frames of constant-magnitude signals to the verifier and
// returns the last verdict that was not "none".
int feed(DspShadow *s, uint32_t frames, float hw, float sh) {
  int last = kShadowNoVerdict;
  for (uint32_t i = 0; i < frames; i++) {
    const int v = shadow_verifier_judge(s, hw, hw, sh, sh);
    if (v != kShadowNoVerdict) last = v;
  }
  return last;
}

// Feeds one window (65536 frames) of a slowly varying hardware level with a
// shadow level `ratio` times it.
int feed_varying(DspShadow *s, float ratio) {
  int last = kShadowNoVerdict;
  for (uint32_t i = 0; i < 65536; i++) {
    const float hw = 0.2f + 0.1f * float((i / 4096) % 2);
    const int v = shadow_verifier_judge(s, hw, hw, hw * ratio, hw * ratio);
    if (v != kShadowNoVerdict) last = v;
  }
  return last;
}

DspShadow *fresh() {
  static DspShadow rec;
  rec.armed = 1;
  shadow_verifier_init(&rec);
  return &rec;
}

}  // namespace

TEST(DspShadow, SwitchZeroMeansOff) {
  ScopedEnv shadow("VORNAK_AUDIO_SHADOW", "0");
  testing::internal::CaptureStderr();
  DspShadow *s = dsp_shadow_create();
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(DspShadow, EmptySwitchArms) {
  ScopedEnv shadow("VORNAK_AUDIO_SHADOW", "");
  testing::internal::CaptureStderr();
  DspShadow *s = dsp_shadow_create();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->armed, 1u);
  EXPECT_FLOAT_EQ(s->gain, 1.0f);
  EXPECT_NE(err.find("shadow mixer ARMED"), std::string::npos);
  dsp_shadow_free(s);
  // An S-DSP created with the switch on owns a mixer; silence never engages it.
  ApuHolder h;
  ASSERT_NE(h.apu->dsp->shadow, nullptr);
  for (int i = 0; i < 70000; i++) dsp_cycle(h.apu->dsp);
  EXPECT_EQ(h.apu->dsp->shadow->engaged, 0);
}

TEST(DspShadow, VerdictsCalibrationAndDegrade) {
  // Silence: no verdict.
  DspShadow *s = fresh();
  EXPECT_EQ(feed(s, 65536 * 2, 0.0f, 0.0f), kShadowNoVerdict);
  EXPECT_EQ(s->engaged, 0);
  // The silence line is a hardware level of 0.002: just below it no window
  // is judged, just above it the same flat window is.
  for (float level : {0.0019f, 0.0021f}) {
    s = fresh();
    for (float &f : s->followers) f = level;
    EXPECT_EQ(feed(s, 65536, level, level), level < 0.002f ? kShadowNoVerdict : kShadowGood) << level;
  }

  // Flat hardware envelope, ratio 1: good with correlation 1; one pass
  // engages a fresh record.
  s = fresh();
  for (float &f : s->followers) f = 0.3f;  // already settled
  EXPECT_EQ(feed(s, 65536, 0.3f, 0.3f), kShadowGood);
  EXPECT_FLOAT_EQ(s->lastCorrelation, 1.0f);
  EXPECT_EQ(s->engaged, 1);

  // Calibration: ratios 0.50, 0.52, 0.51 set the gain and engage nothing.
  s = fresh();
  for (float r : {0.50f, 0.52f, 0.51f}) EXPECT_EQ(feed_varying(s, r), kShadowNoVerdict);
  EXPECT_EQ(s->calibrated, 1);
  EXPECT_NEAR(s->gain, 1.0f / 0.51f, 0.01f);
  EXPECT_EQ(s->engaged, 0);

  // Three bad windows while engaged degrade once; two passes are then needed.
  s = fresh();
  s->calibrated = 1;
  EXPECT_EQ(feed_varying(s, 1.0f), kShadowGood);
  ASSERT_EQ(s->engaged, 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(feed_varying(s, 3.0f), kShadowBad);
  EXPECT_EQ(s->engaged, 0);
  EXPECT_EQ(s->degradeCount, 1u);
  EXPECT_EQ(s->passesNeeded, 2u);
  EXPECT_NE(std::string(s->message).find("level ratio 3.00"), std::string::npos);
  EXPECT_EQ(feed_varying(s, 1.0f), kShadowGood);
  EXPECT_EQ(s->engaged, 0);
  EXPECT_EQ(feed_varying(s, 1.0f), kShadowGood);
  EXPECT_EQ(s->engaged, 1);
}

TEST(DspShadow, MixReplacesHardwareOnlyWhileArmedAndEngaged) {
  // One noise voice at envelope 2048 (x1) and volumes 64/32: the shadow mix
  // is (4096, 2048) at master volume 128; the hardware frame is (100, -100).
  static Dsp dsp;
  dsp.noise = 0x1000;
  dsp.mainVolL = dsp.mainVolR = 127;
  dsp.voice[0].noiseOn = 1;
  dsp.voice[0].envelope = 2048;
  dsp.voice[0].volL = 64;
  dsp.voice[0].volR = 32;
  struct Case {
    uint32_t armed;
    uint8_t engaged;
    int left, right;
  } cases[] = {
      {1, 1, 4096 * 127 / 128, 2048 * 127 / 128},
      {1, 0, 100, -100},
      {0, 1, 100, -100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "armed " << c.armed << " engaged " << int(c.engaged));
    DspShadow *s = fresh();
    s->armed = c.armed;
    s->engaged = c.engaged;
    int l = 0, r = 0;
    dsp_shadow_process(s, &dsp, 100, -100, &l, &r);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
  }
}
