// S-DSP known answers: BRR decoding per filter and shift, the gaussian
// table, envelopes on key-on and key-off, GAIN, noise, echo buffer writes,
// and the output ring's drop rule and cursor operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu/apu_harness.h"
#include "runtime/saveload_stream.h"

namespace {

struct DspFixture {
  ApuHolder h;
  Dsp *d = h.apu->dsp;
  uint8_t *ram = h.apu->ram;
  void frames(int n) {
    for (int i = 0; i < n; i++) dsp_cycle(d);
  }
  // Sample directory at $1000: entry 0 starts and loops at $2000, where a
  // looping block of constant samples (nibble 1, shift 12: 2048) sits.
  void constant_sample() {
    dsp_write(d, 0x5D, 0x10);
    ram[0x1000] = 0x00;
    ram[0x1001] = 0x20;
    ram[0x1002] = 0x00;
    ram[0x1003] = 0x20;
    ram[0x2000] = 0xC3;  // shift 12, filter 0, loop + end
    for (int i = 1; i <= 8; i++) ram[0x2000 + i] = 0x11;
  }
};

// Decodes one block through the voice's block decode and returns the 16
// samples.
std::vector<int> decode(uint8_t header, const std::vector<uint8_t> &data, int prev1 = 0, int prev2 = 0) {
  DspFixture f;
  f.ram[0x3000] = header;
  for (size_t i = 0; i < 8; i++) f.ram[0x3001 + i] = data[i];
  DspVoice &v = f.d->voice[0];
  v.brrAddress = 0x3000;
  v.lastFlags = 0;
  v.prev1 = int16_t(prev1);
  v.prev2 = int16_t(prev2);
  v.pitch = 1;
  v.pitchCounter = 0xFFFF;  // wraps on the next frame: a new block
  dsp_cycle(f.d);
  EXPECT_EQ(v.brrAddress, 0x3009);
  std::vector<int> out;
  for (int i = 0; i < 16; i++) out.push_back(v.decodeBuffer[3 + i]);
  return out;
}

}  // namespace

TEST(DspBrr, ShiftsAndRangeLimits) {
  // Filter 0: x = (nibble << shift) >> 1.
  auto s0 = decode(0x00, {0x1F, 0x78, 0x00, 0, 0, 0, 0, 0});
  EXPECT_EQ((std::vector<int>{s0[0], s0[1], s0[2], s0[3]}), (std::vector<int>{0, -1, 3, -4}));
  auto s12 = decode(0xC0, {0x78, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(s12[0], 14336);
  EXPECT_EQ(s12[1], -16384);
  // Shifts 13-15: non-negative nibbles give 0, negative ones -2048.
  for (uint8_t shift : {13, 14, 15}) {
    SCOPED_TRACE(int(shift));
    auto s = decode(uint8_t(shift << 4), {0x7F, 0x80, 0x18, 0, 0, 0, 0, 0});
    EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3], s[4], s[5]}), (std::vector<int>{0, -2048, -2048, 0, 0, -2048}));
  }
}

TEST(DspBrr, FiltersWithHistory) {
  // Zero nibbles isolate the filter terms; prev1 1000, prev2 500.
  const std::vector<uint8_t> zeros(8, 0);
  auto f1 = decode(0x04, zeros, 1000, 500);
  EXPECT_EQ(f1[0], 937);  // 1000 + (-1000 >> 4)
  EXPECT_EQ(f1[1], 878);  // 937 + (-937 >> 4)
  auto f2 = decode(0x08, zeros, 1000, 500);
  EXPECT_EQ(f2[0], 1437);  // 2000 + (-3000 >> 5) - 500 + (500 >> 4)
  auto f3 = decode(0x0C, zeros, 1000, 500);
  EXPECT_EQ(f3[0], 1389);  // 2000 + (-13000 >> 6) - 500 + (1500 >> 4)
  // Overflow: clamped to 16 bits, then wrapped to 15.
  auto clamp = decode(0xC8, {0x70, 0, 0, 0, 0, 0, 0, 0}, 16383, 0);
  EXPECT_EQ(clamp[0], -1);  // 45566 -> 32767 -> 15 bits
  auto wrap = decode(0xC4, {0x70, 0, 0, 0, 0, 0, 0, 0}, 16000, 0);
  EXPECT_EQ(wrap[0], -3432);  // 29336 does not fit 15 bits
}

TEST(DspBrr, EndFlagsCutOrLoopAndSetEndx) {
  DspFixture f;
  f.constant_sample();
  DspVoice &v = f.d->voice[2];
  v.srcn = 0;
  v.pitch = 1;
  v.envelope = 0x400;
  v.envState = kDspEnvSustain;
  dsp_write(f.d, 0x6C, 0x20);  // soft reset off
  dsp_write(f.d, 0x7C, 0x00);
  // End with loop: decode continues at the loop address.
  v.lastFlags = 3;
  v.pitchCounter = 0xFFFF;
  f.frames(1);
  EXPECT_EQ(v.brrAddress, 0x2009);
  EXPECT_EQ(dsp_read(f.d, 0x7C), 0x04);
  EXPECT_EQ(v.envState, kDspEnvSustain);
  // End without loop: the voice is cut to release with envelope 0.
  v.lastFlags = 1;
  v.pitchCounter = 0xFFFF;
  f.frames(1);
  EXPECT_EQ(v.envState, kDspEnvRelease);
  EXPECT_EQ(v.envelope, 0);
  // Any write to ENDX reads back 0; the next block end sets the bit again.
  dsp_write(f.d, 0x7C, 0xFF);
  EXPECT_EQ(dsp_read(f.d, 0x7C), 0x00);
  v.pitchCounter = 0xFFFF;  // lastFlags is 3 from the looping block
  f.frames(1);
  EXPECT_EQ(dsp_read(f.d, 0x7C), 0x04);
}

TEST(DspGauss, TableShapeAndUnityGain) {
  const int16_t *g = dsp_gaussTable();
  EXPECT_LE(g[0], 4);
  EXPECT_GE(g[511], 1200);
  EXPECT_LE(g[511], 1400);
  for (int i = 1; i < 512; i++) ASSERT_GE(g[i], g[i - 1]) << "not monotone at " << i;
  for (int f = 0; f < 256; f++) {
    const int sum = g[f] + g[255 - f] + g[256 + f] + g[511 - f];
    ASSERT_NEAR(sum, 2048, 8) << "fraction " << f;
  }
  // A constant signal passes at its own level at every fraction.
  DspFixture fx;
  for (auto &s : fx.d->voice[1].decodeBuffer) s = 1000;
  for (int f = 0; f < 256; f += 15) EXPECT_NEAR(dsp_getSample(fx.d, 1, 5, f), 1000, 2) << f;
  // At fraction 0 the result follows the second tap's sample.
  for (auto &s : fx.d->voice[1].decodeBuffer) s = 0;
  fx.d->voice[1].decodeBuffer[1] = 4000;
  EXPECT_NEAR(dsp_getSample(fx.d, 1, 0, 0), 4000 * g[511] / 2048, 2);
}

TEST(DspEnvelope, KeyOnAttackDecaySustainThenKeyOffRelease) {
  DspFixture f;
  f.constant_sample();
  dsp_write(f.d, 0x6C, 0x20);  // soft reset and mute off, echo writes off
  dsp_write(f.d, 0x0C, 0x7F);
  dsp_write(f.d, 0x1C, 0x7F);
  dsp_write(f.d, 0x00, 0x40);
  dsp_write(f.d, 0x01, 0x40);
  dsp_write(f.d, 0x03, 0x10);  // pitch $1000: one sample per frame
  dsp_write(f.d, 0x05, 0x8F);  // ADSR, attack 15, decay 0
  dsp_write(f.d, 0x06, 0xE0);  // sustain level 7, sustain rate 0
  dsp_write(f.d, 0x4C, 0x01);
  DspVoice &v = f.d->voice[0];
  f.frames(1);  // phase 0: the key-on waits
  EXPECT_EQ(v.keyOn, 1);
  f.frames(1);  // phase 1: key-on, then 5 more silent frames
  EXPECT_EQ(v.keyOn, 0);
  EXPECT_EQ(v.envelope, 0);
  f.frames(5);
  EXPECT_EQ(v.envelope, 0);
  EXPECT_EQ(v.output, 0);
  f.frames(1);  // the first attack step
  EXPECT_EQ(v.envelope, 1024);
  EXPECT_EQ(dsp_read(f.d, 0x08), 1024 >> 4);
  f.frames(1);
  EXPECT_EQ(v.envelope, 0x7FF);
  EXPECT_EQ(v.envState, kDspEnvDecay);
  f.frames(100);  // one decay step (every 64 frames) falls below level 2048
  EXPECT_EQ(v.envState, kDspEnvSustain);
  EXPECT_EQ(v.envelope, 0x7F7);
  EXPECT_NEAR(v.output, 0x7F7 * 2048 >> 11, 4);
  EXPECT_NEAR(int8_t(dsp_read(f.d, 0x09)), v.output >> 7, 0);
  // The mix: voice volume 64/64, master 127/128.
  int16_t l, r;
  dsp_peek(f.d, dsp_available(f.d) - 1, &l, &r);
  EXPECT_NEAR(l, (v.output * 127) >> 7, 2);
  EXPECT_EQ(l, r);

  dsp_write(f.d, 0x5C, 0x01);  // key-off
  f.frames(2);
  EXPECT_EQ(v.envState, kDspEnvRelease);
  EXPECT_LT(v.envelope, 0x7F7);
  EXPECT_EQ(v.envelope % 8, 0x7F7 % 8);
  f.frames(300);
  EXPECT_EQ(v.envelope, 0);
  EXPECT_EQ(v.output, 0);
  EXPECT_EQ(dsp_read(f.d, 0x08), 0);
}

// After reset every envelope register reads 0, and the voice follows them:
// GAIN mode (ADSR1 bit 7 clear) with a direct GAIN of 0. A voice whose
// program writes only GAIN sounds at that level; one keyed on with nothing
// written stays at 0. FLG reads $E0 (soft reset, mute, echo writes off).
TEST(DspEnvelope, ResetStateIsDirectGainFromTheZeroedRegisters) {
  DspFixture f;
  EXPECT_EQ(dsp_read(f.d, 0x6C), 0xE0);
  EXPECT_EQ(dsp_read(f.d, 0x05), 0x00);
  f.constant_sample();
  dsp_write(f.d, 0x6C, 0x20);
  dsp_write(f.d, 0x0C, 0x7F);
  dsp_write(f.d, 0x1C, 0x7F);
  for (uint8_t base : {0x00, 0x10}) {
    dsp_write(f.d, base + 0x00, 0x40);
    dsp_write(f.d, base + 0x01, 0x40);
    dsp_write(f.d, base + 0x03, 0x10);
  }
  dsp_write(f.d, 0x07, 0x7F);  // voice 0: direct GAIN $7F, ADSR1 never written
  dsp_write(f.d, 0x4C, 0x03);
  f.frames(20);
  EXPECT_EQ(f.d->voice[0].envelope, 0x7F0);
  EXPECT_NEAR(f.d->voice[0].output, 0x7F0 * 2048 >> 11, 4);
  EXPECT_EQ(f.d->voice[1].envelope, 0) << "nothing written: direct GAIN 0";
  int16_t l, r;
  dsp_peek(f.d, dsp_available(f.d) - 1, &l, &r);
  EXPECT_NE(l, 0);
}

// A key-on clears the voice's ENDX bit, holds the voice silent for five
// frames after the one that takes it and then plays from the start of the
// sample, wherever the voice's pitch counter stood before: two voices keyed
// on together, one mid-block, give the same output from the first frame on.
TEST(DspEnvelope, KeyOnPlaysFromTheSampleStartAfterFiveSilentFrames) {
  DspFixture f;
  f.constant_sample();
  dsp_write(f.d, 0x6C, 0x20);
  for (uint8_t base : {0x00, 0x10}) {
    dsp_write(f.d, base + 0x03, 0x10);  // pitch $1000
    dsp_write(f.d, base + 0x07, 0x7F);  // direct GAIN $7F0
  }
  f.d->voice[0].pitchCounter = 0xF000;
  f.d->voice[1].pitchCounter = 0x0800;
  f.d->regs[0x7C] = 0x03;
  dsp_write(f.d, 0x4C, 0x03);
  f.frames(2);
  EXPECT_EQ(dsp_read(f.d, 0x7C), 0x00) << "ENDX";
  for (int frame = 2; frame < 40; frame++) {
    f.frames(1);
    const DspVoice &a = f.d->voice[0], &b = f.d->voice[1];
    ASSERT_EQ(a.output, b.output) << "frame " << frame;
    if (frame < 7) ASSERT_EQ(a.output, 0) << "frame " << frame;
    else ASSERT_NEAR(a.output, 0x7F0 * 2048 >> 11, 4) << "frame " << frame;
  }
}

TEST(DspEnvelope, AttackRateGainModesAndKeyRules) {
  DspFixture f;
  f.constant_sample();
  dsp_write(f.d, 0x6C, 0x20);
  DspVoice &v = f.d->voice[0];
  // Attack 14 (rate 29, every 3 frames): keyed on in frame 1, silent to
  // frame 6, then +32 in the frames the shared counter gives the rate (8,
  // 11, ..., 29).
  dsp_write(f.d, 0x05, 0x8E);
  dsp_write(f.d, 0x4C, 0x01);
  f.frames(1 + 30);
  EXPECT_EQ(v.envelope, 8 * 32);
  // Direct GAIN sets the envelope every frame.
  dsp_write(f.d, 0x05, 0x00);
  dsp_write(f.d, 0x07, 0x40);
  f.frames(1);
  EXPECT_EQ(v.envelope, 0x400);
  // Linear increase at rate 31: +32 per frame, capped at $7FF.
  dsp_write(f.d, 0x07, 0xDF);
  f.frames(4);
  EXPECT_EQ(v.envelope, 0x400 + 4 * 32);
  f.frames(100);
  EXPECT_EQ(v.envelope, 0x7FF);
  // Bent increase: +8 above $5FF. Linear decrease: -32, floor 0.
  v.envelope = 0x600;
  dsp_write(f.d, 0x07, 0xFF);
  f.frames(1);
  EXPECT_EQ(v.envelope, 0x608);
  dsp_write(f.d, 0x07, 0x9F);
  f.frames(2);
  EXPECT_EQ(v.envelope, 0x608 - 64);
  // Exponential decrease: ((env - 1) >> 8) + 1 per step.
  dsp_write(f.d, 0x07, 0xBF);
  f.frames(1);
  EXPECT_EQ(v.envelope, 0x5C8 - 6);

  // KON and KOFF together: release, key-on pending until KOFF clears.
  DspFixture g;
  g.constant_sample();
  dsp_write(g.d, 0x6C, 0x20);
  dsp_write(g.d, 0x15, 0x8F);
  dsp_write(g.d, 0x4C, 0x02);
  dsp_write(g.d, 0x5C, 0x02);
  g.frames(4);
  EXPECT_EQ(g.d->voice[1].envState, kDspEnvRelease);
  EXPECT_EQ(g.d->voice[1].keyOn, 1);
  dsp_write(g.d, 0x5C, 0x00);
  g.frames(2);
  EXPECT_EQ(g.d->voice[1].keyOn, 0);
  g.frames(6);  // past the key-on's delay
  EXPECT_GT(g.d->voice[1].envelope, 0);
  // A KON of 0 before the phase-1 frame cancels the key-on.
  dsp_write(g.d, 0x4C, 0x04);
  dsp_write(g.d, 0x4C, 0x00);
  g.frames(2);
  EXPECT_EQ(g.d->voice[2].keyOn, 0);
  EXPECT_EQ(g.d->voice[2].brrAddress, 0);  // a key-on would load the start address

  // Under soft reset a key-on is consumed without sounding.
  DspFixture s;
  s.constant_sample();
  dsp_write(s.d, 0x05, 0x8F);
  dsp_write(s.d, 0x4C, 0x01);
  s.frames(4);
  EXPECT_EQ(s.d->voice[0].keyOn, 0);
  EXPECT_EQ(s.d->voice[0].envelope, 0);
  EXPECT_EQ(s.d->voice[0].envState, kDspEnvRelease);
}

// Envelope and noise steps come from one counter the S-DSP shares: it is 0
// at reset and counts down one a frame through 30720 values, and a step of
// period P comes where (counter + offset) % P is 0 (offset 0 for rates 28
// and 31, 1040 for rate 29). Two voices keyed on two frames apart step on
// the same frames, and the noise steps on its rate's frames whenever FLG
// was written.
TEST(DspEnvelope, EnvelopesAndNoiseShareOneRateCounter) {
  DspFixture f;
  f.constant_sample();
  dsp_write(f.d, 0x6C, 0x20);
  dsp_write(f.d, 0x07, 0xDC);  // voice 0: GAIN linear increase, rate 28 (every 4 frames)
  dsp_write(f.d, 0x17, 0xDC);  // voice 1: the same
  dsp_write(f.d, 0x4C, 0x01);
  f.frames(2);  // voice 0 keyed on at frame 1
  dsp_write(f.d, 0x4C, 0x02);
  f.frames(7);  // voice 1 keyed on at frame 3, both past their delays
  int frame = 9;
  auto counter_at = [](int fr) { return (30720 - fr % 30720) % 30720; };
  for (; frame < 40; frame++) {
    const uint16_t e0 = f.d->voice[0].envelope, e1 = f.d->voice[1].envelope;
    f.frames(1);
    const bool step = counter_at(frame) % 4 == 0;
    ASSERT_EQ(f.d->voice[0].envelope - e0, step ? 32 : 0) << "frame " << frame;
    ASSERT_EQ(f.d->voice[1].envelope - e1, step ? 32 : 0) << "frame " << frame;
  }
  // Noise at rate 29 (every 3 frames, offset 1040), FLG written mid-count;
  // it reads the counter after that frame's move.
  dsp_write(f.d, 0x6C, 0x3D);
  for (int n = 0; n < 12; n++, frame++) {
    const int16_t before = f.d->noise;
    f.frames(1);
    const bool step = (counter_at(frame + 1) + 1040) % 3 == 0;
    ASSERT_EQ(f.d->noise != before, step) << "frame " << frame;
  }
}

TEST(DspRegisters, PitchNoiseAndModulation) {
  DspFixture f;
  dsp_write(f.d, 0x13, 0xFF);  // P(H): bits 6-7 ignored
  dsp_write(f.d, 0x12, 0x34);
  EXPECT_EQ(f.d->voice[1].pitch, 0x3F34);
  // PMON bit 0 has no effect on voice 0.
  dsp_write(f.d, 0x2D, 0x01);
  f.d->voice[0].pitch = 0x100;
  f.d->voice[0].pitchCounter = 0;
  f.d->voice[7].output = 0x7FFF;
  f.frames(1);
  EXPECT_EQ(f.d->voice[0].pitchCounter, 0x100);
  // Pitch modulation of voice 1 by voice 0's output of this frame.
  dsp_write(f.d, 0x2D, 0x02);
  f.d->voice[1].pitch = 0x1000;
  f.d->voice[1].pitchCounter = 0;
  f.d->voice[0].output = 0;  // stays 0 under soft reset
  f.frames(1);
  EXPECT_EQ(f.d->voice[1].pitchCounter, 0x1000);  // (0 >> 4) + $400 -> x1
  // Noise: constant at rate 0; one shift-register step per frame at rate 31.
  EXPECT_EQ(f.d->noise, -16384);
  f.frames(3);
  EXPECT_EQ(f.d->noise, -16384);
  dsp_write(f.d, 0x6C, 0x1F);
  f.frames(1);
  EXPECT_EQ(f.d->noise, 0x2000);
  f.frames(13);
  EXPECT_EQ(f.d->noise, int16_t(int16_t(0x4001 << 1) >> 1));
}

TEST(DspEcho, BufferWritesWithEdl0And1) {
  // A noise voice at full direct gain into the echo path only.
  auto setup = [](DspFixture &f, uint8_t edl) {
    dsp_write(f.d, 0x6C, 0x00);  // echo writes on, noise rate 0
    dsp_write(f.d, 0x6D, 0x40);  // ESA $4000
    dsp_write(f.d, 0x7D, edl);
    dsp_write(f.d, 0x3D, 0x01);  // NON
    dsp_write(f.d, 0x4D, 0x01);  // EON
    dsp_write(f.d, 0x00, 0x40);
    dsp_write(f.d, 0x01, 0x20);
    dsp_write(f.d, 0x05, 0x00);  // envelope from GAIN
    dsp_write(f.d, 0x07, 0x7F);  // direct gain $7F0
    dsp_write(f.d, 0x4C, 0x01);  // keyed on in the second frame
  };
  // output = ($7F0 * -16384) >> 11 = -16256; left x64/64, right x32/64.
  DspFixture a;
  setup(a, 0);
  a.frames(9);  // keyed on in frame 1, sounding from frame 7
  EXPECT_EQ(a.ram[0x4000] | (a.ram[0x4001] << 8), 0xC080);  // -16256
  EXPECT_EQ(a.ram[0x4002] | (a.ram[0x4003] << 8), 0xE040);  // -8128
  EXPECT_EQ(a.ram[0x4004], 0);
  EXPECT_EQ(a.d->echoIndex, 0);
  // The value written last frame is read back, halved, into the history.
  EXPECT_EQ(a.d->firHistoryL[(a.d->firIndex + 7) & 7], -8128);

  DspFixture b;
  setup(b, 1);
  b.frames(600);
  EXPECT_LT(b.d->echoIndex, 512);
  EXPECT_EQ(b.d->echoLength, 512);
  for (int i = 0; i < 512; i++) {
    ASSERT_EQ(b.ram[0x4000 + 4 * i], 0x80) << i;
    ASSERT_EQ(b.ram[0x4000 + 4 * i + 3], 0xE0) << i;
  }
  EXPECT_EQ(b.ram[0x4800], 0);
  // Feedback: the newest history entry through FIR7 = $40 (x1), then EFB
  // = $C0 (-64) scales it by -64/128: $4000 read back as 8192 -> -4096.
  DspFixture fb;
  dsp_write(fb.d, 0x6C, 0x00);
  dsp_write(fb.d, 0x6D, 0x40);
  dsp_write(fb.d, 0x7F, 0x40);
  dsp_write(fb.d, 0x0D, 0xC0);
  fb.ram[0x4001] = 0x40;
  fb.frames(1);
  EXPECT_EQ(fb.ram[0x4000] | (fb.ram[0x4001] << 8), 0xF000);
  // FLG bit 5 stops the writes.
  DspFixture c;
  setup(c, 0);
  dsp_write(c.d, 0x6C, 0x20);
  c.frames(3);
  EXPECT_EQ(c.ram[0x4000], 0);
}

TEST(DspRing, DropRuleCursorsAndConsumers) {
  DspFixture f;
  f.frames(8192);
  EXPECT_EQ(dsp_available(f.d), 8192u);
  f.frames(1);  // dropped: the ring keeps the older frames
  EXPECT_EQ(f.d->ringWrite, 8192u);
  dsp_advance(f.d, 1);
  f.frames(1);
  EXPECT_EQ(f.d->ringWrite, 8193u);
  EXPECT_EQ(dsp_available(f.d), 8192u);

  // Consumers.
  int16_t out[20];
  EXPECT_EQ(dsp_getSamples(f.d, out, 0), 0);
  EXPECT_EQ(dsp_getSamples(f.d, out, 10), 10);
  EXPECT_EQ(dsp_available(f.d), 8182u);
  EXPECT_EQ(dsp_trimSamples(f.d, 9000), 0u);
  EXPECT_EQ(dsp_trimSamples(f.d, 100), 8082u);
  EXPECT_EQ(dsp_available(f.d), 100u);
  dsp_advance(f.d, 1000);  // consumes only what is there
  EXPECT_EQ(dsp_available(f.d), 0u);

  // Write cursor moves: behind the read cursor empties the ring; more than
  // a ring ahead is clamped to one ring.
  const uint32_t rd = f.d->ringRead;
  dsp_output_ring_set_write(f.d, rd - 5);
  EXPECT_EQ(f.d->ringWrite, rd);
  dsp_output_ring_set_write(f.d, rd + 100000);
  EXPECT_EQ(f.d->ringWrite, rd + kDspRingFrames);
  EXPECT_EQ(f.d->ringRead, rd);
  dsp_output_ring_set_write(nullptr, 5);
  EXPECT_EQ(dsp_output_ring_write(nullptr), 0u);

  // Ring block round trip.
  f.d->ring[17].left = -1234;
  std::vector<uint8_t> block(kDspRingBlockBytes);
  dsp_output_ring_save(f.d, block.data());
  DspFixture g;
  dsp_output_ring_restore(g.d, block.data());
  EXPECT_EQ(g.d->ring[17].left, -1234);
  EXPECT_EQ(g.d->ringWrite, f.d->ringWrite);
  EXPECT_EQ(g.d->ringRead, f.d->ringRead);
}
