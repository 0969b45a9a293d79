// The shadow audio mixer: an optional enhancement that recomputes the dry
// mix of every S-DSP frame in floating point (cubic interpolation, no
// per-voice clamping). A verifier (snes/audio_shadow.h) compares it with
// the hardware mix; only while the verifier is satisfied does the shadow
// mix replace the dry mix. Switched on by VORNAK_AUDIO_SHADOW (unset or
// exactly "0": off).
#pragma once
#include <cstdint>

struct Dsp;

struct DspShadowFrame {
  float left, right;
};

struct DspShadow {
  float followers[4];  // hardware L, R, shadow L, R
  DspShadowFrame hwHistory[1024];
  DspShadowFrame shadowHistory[1024];
  uint32_t historyCount;
  uint32_t decimation;
  uint32_t strikes;
  float gain;
  uint8_t calibrated;
  float calibration[3];
  uint32_t calibrationCount;
  uint8_t engaged;
  uint32_t passesNeeded;
  uint32_t passes;
  uint64_t degradeCount;
  char message[160];
  float lastCorrelation, lastRatio;
  uint8_t lastLowCorrelation;
  uint32_t armed;
};

extern "C" {

// New armed record, or null when switched off (or out of memory).
DspShadow *dsp_shadow_create(void);
void dsp_shadow_free(DspShadow *shadow);
// Called for every frame after the master volume; *outL/*outR start as the
// hardware values and become the shadow mix while it is engaged.
void dsp_shadow_process(DspShadow *shadow, const Dsp *dsp, int hwL, int hwR, int *outL, int *outR);
void dsp_shadow_verify_brr(void);
void dsp_shadow_verify_echo(void);

}  // extern "C"
