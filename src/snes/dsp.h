// The S-DSP: eight BRR sample voices with gaussian interpolation, ADSR and
// GAIN envelopes, pitch modulation, noise, an echo with an 8-tap FIR filter
// and the master mix. It works per output frame: every 32 APU cycles
// dsp_cycle makes one stereo frame of signed 16-bit samples and appends it
// to the 8192-frame output ring, which the audio thread drains under the
// audio lock (dsp_available / dsp_peek / dsp_advance).
#pragma once
#include <cstddef>
#include <cstdint>

struct DspShadow;
struct SaveLoadStream;

constexpr size_t kDspSnapshotBytes = 33664;
constexpr uint32_t kDspRingFrames = 8192;
constexpr size_t kDspRingBlockBytes = 32776;  // ring + write + read cursors

enum DspEnvState : uint8_t {
  kDspEnvAttack = 0,
  kDspEnvDecay = 1,
  kDspEnvSustain = 2,
  kDspEnvRelease = 4,
};

struct DspVoice {
  uint16_t pitch;         // 14 bits
  uint16_t pitchCounter;  // bits 12-15 sample index, 4-11 fraction
  uint8_t pitchMod;       // PMON bit (ignored for voice 0)
  uint8_t reserved5;
  int16_t decodeBuffer[19];  // 3 samples of the previous block + 16
  uint8_t srcn;
  uint8_t reserved45;
  uint16_t brrAddress;  // next BRR byte to decode
  uint8_t lastFlags;    // end/loop bits of the block decoded last
  uint8_t reserved49;
  int16_t prev1, prev2;  // filter history
  uint8_t noiseOn;
  uint8_t reserved55;
  uint16_t attackRate, decayRate, sustainRate, gainRate;  // frames (0: never)
  uint16_t reserved64;
  uint8_t envState;  // DspEnvState
  uint8_t konDelay;  // silent frames left after a key-on (5 to 0)
  uint16_t sustainLevel;  // (SL + 1) * 256
  uint8_t useGain;
  uint8_t gainMode;
  uint8_t directGain;
  uint8_t reserved73;
  uint16_t gainValue;
  uint16_t envelope;  // 0-$7FF
  uint8_t keyOn, keyOff;
  int16_t output;  // sample after the envelope
  int8_t volL, volR;
  uint8_t echoOn;
  uint8_t reserved85;
};

struct DspFrame {
  int16_t left, right;
};

struct Dsp {
  uint8_t *ram;  // the APU's audio RAM (not owned)
  DspShadow *shadow;
  uint8_t regs[128];
  DspVoice voice[8];
  uint16_t dirBase;
  uint8_t phase;  // key-on/off handled on frames with phase 1
  uint8_t mute;
  uint8_t softReset;
  int8_t mainVolL, mainVolR;
  uint8_t reserved823;
  int16_t noise;  // 15-bit value held sign-extended
  uint16_t noiseRate;
  // The one rate counter every envelope and the noise share: it counts
  // down through 30720 values, one a frame, and a step of period P comes on
  // the frames where (counter + the offset of P's rate) % P is 0.
  uint16_t rateCounter;
  uint8_t echoWrite;
  int8_t echoVolL, echoVolR;
  int8_t echoFeedback;
  uint16_t echoBase;
  uint16_t echoLength;  // frames of 4 bytes
  uint16_t echoRemaining;
  uint16_t echoIndex;
  uint8_t firIndex;  // newest FIR history entry, 0-7
  int8_t fir[8];
  uint8_t reserved851;
  int16_t firHistoryL[8], firHistoryR[8];
  DspFrame ring[kDspRingFrames];
  uint32_t ringWrite;  // frames ever written
  uint32_t ringRead;   // frames ever consumed
  uint8_t reserved33660[4];
  // Set by a frame that found all eight voices parked (pitch 0, released to
  // envelope 0, no key-on) and silenced them; the frames after it have
  // nothing to do for the voices until a register write, a reset or a
  // loaded snapshot clears it; code that sets voice fields directly must
  // clear it as well. Not in snapshots.
  uint8_t voicesParked;
};

extern "C" {

// Published S-DSP tables: 512 gaussian weights and 32 rate periods in frames.
const int16_t *dsp_gaussTable(void);
const uint16_t *dsp_rateTable(void);

Dsp *dsp_init(uint8_t *ram);
void dsp_free(Dsp *dsp);
void dsp_reset(Dsp *dsp);
uint8_t dsp_read(Dsp *dsp, uint8_t adr);
void dsp_write(Dsp *dsp, uint8_t adr, uint8_t val);
// One output frame.
void dsp_cycle(Dsp *dsp);
// Tests: switch off (and on again) the shortcuts for an echo FIR whose eight
// coefficients are all 0 and for a silent voice at pitch 0.
void dsp_set_shortcuts_for_tests(bool on);
// Gaussian-interpolated sample of a voice at block index 0-15, fraction 0-255.
int16_t dsp_getSample(Dsp *dsp, int voice, int index, int fraction);
void dsp_saveload(Dsp *dsp, SaveLoadStream *ss);

// Output ring (consumers hold the audio lock).
uint32_t dsp_available(const Dsp *dsp);
void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right);
void dsp_advance(Dsp *dsp, uint32_t count);
// Copies up to `count` frames as interleaved pairs and consumes them.
int dsp_getSamples(Dsp *dsp, int16_t *out, int count);
// Drops the oldest frames so that at most `keep` remain; returns the count.
uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep);
void dsp_output_ring_save(const Dsp *dsp, uint8_t *buffer);
void dsp_output_ring_restore(Dsp *dsp, const uint8_t *buffer);
uint32_t dsp_output_ring_write(const Dsp *dsp);
// Moves the write cursor back (never behind the read cursor, never more
// than a ring ahead of it).
void dsp_output_ring_set_write(Dsp *dsp, uint32_t position);

}  // extern "C"
