// The verifier of the shadow audio mixer: follows the level of the
// hardware mix and of the shadow mix, and every 65536 frames judges whether
// the shadow mix follows the hardware one in level and in shape. It also
// calibrates a constant level difference once.
#pragma once
#include <cstdint>

struct DspShadow;

enum ShadowVerdict : int {
  kShadowNoVerdict = 0,
  kShadowGood = 1,
  kShadowBad = 2,
};

extern "C" {

// Every field but `armed` to zero; gain 1.0; one pass needed to engage.
void shadow_verifier_init(DspShadow *shadow);
// Inputs scaled to -1..1. Returns a ShadowVerdict.
int shadow_verifier_judge(DspShadow *shadow, float hwL, float hwR, float shL, float shR);

}  // extern "C"
