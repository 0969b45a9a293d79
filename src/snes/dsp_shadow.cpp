/*
 * Builds a floating-point dry mix from the current state of the eight voices, hands it and the
 * hardware pair to the verifier, and then chooses which pair the caller receives. The outputs
 * start as the hardware pair, so a missing or disarmed record changes nothing. The record carries
 * the verifier's state from frame to frame; the mixing code itself only reads its gain, armed and
 * engaged fields.
 */
#include "snes/dsp_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/audio_shadow.h"
#include "snes/dsp.h"

DspShadow *dsp_shadow_create(void) {
  const char *sw = getenv("VORNAK_AUDIO_SHADOW");
  if (!sw || strcmp(sw, "0") == 0) return nullptr;
  DspShadow *s = static_cast<DspShadow *>(calloc(1, sizeof(DspShadow)));
  if (!s) return nullptr;
  shadow_verifier_init(s);
  s->armed = 1;
  fprintf(stderr, "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  return s;
}

void dsp_shadow_free(DspShadow *shadow) { free(shadow); }

void dsp_shadow_verify_brr(void) {}
void dsp_shadow_verify_echo(void) {}

void dsp_shadow_process(DspShadow *sh, const Dsp *dsp, int hwL, int hwR, int *outL, int *outR) {
  *outL = hwL;
  *outR = hwR;
  if (!sh || !sh->armed) return;
  float sumL = 0.f, sumR = 0.f;
  for (int v = 0; v < 8; v++) {
    const DspVoice &V = dsp->voice[v];
    float d;
    if (V.noiseOn) {
      d = float(dsp->noise);
    } else {
      // Catmull-Rom through p0, p1, p2 with p2 repeated as the fourth
      // point, halved to the 15-bit sample scale.
      const int k = V.pitchCounter >> 12;
      // Bits 12 and up pick the sample, bits 4 to 11 the place between two: 0x1800 gives k = 1 and
      // t = 0.5, midway on the curve from decodeBuffer[3] to decodeBuffer[4].
      const float t = float((V.pitchCounter >> 4) & 255) / 256.f;
      const float p0 = V.decodeBuffer[k + 1], p1 = V.decodeBuffer[k + 2], p2 = V.decodeBuffer[k + 3];
      d = 0.25f * (2.f * p1 + (p2 - p0) * t + (2.f * p0 - 5.f * p1 + 3.f * p2) * t * t +
                   (3.f * p1 - p0 - 2.f * p2) * t * t * t);
    }
    const float e = d * float(V.envelope) / 2048.f;
    sumL += e * float(V.volL) / 64.f;
    sumR += e * float(V.volR) / 64.f;
  }
  const float L = sumL * float(dsp->mainVolL) / 128.f * sh->gain;
  const float R = sumR * float(dsp->mainVolR) / 128.f * sh->gain;
  // Runs before engaged is tested, so a change the verifier makes to that flag already counts for
  // this frame.
  shadow_verifier_judge(sh, float(hwL) / 32768.f, float(hwR) / 32768.f, L / 32768.f, R / 32768.f);
  if (sh->message[0]) {
    fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", sh->message);
    sh->message[0] = 0;
  }
  if (sh->armed && sh->engaged) {
    auto conv = [](float x) {
      // Negated because NaN fails every comparison; it must not reach int(x), where its conversion
      // is undefined.
      if (!(x > -32768.f)) return -32768;  // also NaN
      if (x > 32767.f) return 32767;
      return int(x);  // truncation toward zero
    };
    *outL = conv(L);
    *outR = conv(R);
  }
}
