// S-DSP pitch modulation range and the echo FIR output's low bit, seen from
// the registers: the modulated step of a voice is limited to $3FFF (the
// range of a plain pitch), and the FIR sum always has bit 0 cleared before
// it is scaled by EVOL into the output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "apu/apu_harness.h"
#include "runtime/saveload_stream.h"

namespace {

struct Dsp2 {
  ApuHolder h;
  Dsp *d = h.apu->dsp;
  uint8_t *ram = h.apu->ram;
  // The newest output frame of the ring.
  DspFrame last() const { return d->ring[(d->ringWrite - 1) & (kDspRingFrames - 1)]; }
};

}  // namespace

TEST(DspPitchMod, ModulatedStepIsLimitedToPlainPitchRange) {
  // Voice 0, keyed on, plays the held noise value at direct GAIN $7F0: its
  // output is ($7F0 x noise) >> 11. Voice 1 is modulated by it:
  //   step = ((output >> 4) + $400) x pitch >> 10, at most $3FFF.
  struct Case {
    int16_t noise;
    uint16_t pitch;
    uint16_t step;
  } cases[] = {
      {0x2000, 0x1000, 0x17F0},   // output 8128: x1532/1024, under the limit
      {0x2000, 0x3FFF, 0x3FFF},   // x1532/1024 would be $5FBF
      {-0x4000, 0x3FFF, 0x007F},  // output -16256: x8/1024
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pitch);
    SCOPED_TRACE(c.noise);
    Dsp2 f;
    dsp_write(f.d, 0x6C, 0x20);  // soft reset and mute off, no echo writes, noise rate 0
    f.d->noise = c.noise;
    dsp_write(f.d, 0x3D, 0x01);  // NON: voice 0
    dsp_write(f.d, 0x05, 0x00);  // voice 0: envelope from GAIN,
    dsp_write(f.d, 0x07, 0x7F);  // direct $7F0
    dsp_write(f.d, 0x2D, 0x02);  // PMON: voice 1
    dsp_write(f.d, 0x12, uint8_t(c.pitch));
    dsp_write(f.d, 0x13, uint8_t(c.pitch >> 8));
    dsp_write(f.d, 0x4C, 0x01);  // KON: voice 0, taken in the second frame,
    for (int k = 0; k < 7; k++) dsp_cycle(f.d);  // sounding from the eighth
    f.d->voice[1].pitchCounter = 0;
    dsp_cycle(f.d);
    ASSERT_EQ(f.d->voice[0].output, int16_t((0x7F0 * c.noise) >> 11));
    EXPECT_EQ(f.d->voice[1].pitchCounter, c.step);
  }
}

TEST(DspEcho, FirOutputHasBitZeroCleared) {
  // FIR7 = $40 passes the newest echo entry unchanged and EVOL = -128
  // negates it, so each side's output is minus its FIR output. Echo words
  // are read halved: $0006 -> 3, $0008 -> 4, $FFFA -> -3. The right word is
  // the left one plus 2 (one more after halving).
  struct Case {
    uint16_t word;
    int16_t left, right;
  } cases[] = {{0x0006, -2, -4}, {0x0008, -4, -4}, {0xFFFA, 4, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    Dsp2 f;
    dsp_write(f.d, 0x6C, 0x20);  // no echo writes: the buffer keeps the word
    dsp_write(f.d, 0x6D, 0x40);  // ESA $4000, EDL 0: one frame
    dsp_write(f.d, 0x7F, 0x40);  // FIR7
    dsp_write(f.d, 0x2C, 0x80);  // EVOL(L) -128
    dsp_write(f.d, 0x3C, 0x80);  // EVOL(R) -128
    const uint16_t right = uint16_t(c.word + 2);
    f.ram[0x4000] = uint8_t(c.word);
    f.ram[0x4001] = uint8_t(c.word >> 8);
    f.ram[0x4002] = uint8_t(right);
    f.ram[0x4003] = uint8_t(right >> 8);
    dsp_cycle(f.d);
    EXPECT_EQ(f.last().left, c.left);
    EXPECT_EQ(f.last().right, c.right);
  }
}

TEST(DspShortcuts, SilentFirAndParkedVoicesMatchTheFullFrame) {
  // An echo loop with a noise voice and feedback, FIR taps switched between
  // all zero and non-zero as it runs, and voices that are keyed on and off
  // at pitch 0 or change pitch while silent (one under pitch modulation):
  // the frames, voices, registers, echo buffer and history come out the
  // same with the shortcuts on and off.
  auto run = [](bool shortcut) {
    dsp_set_shortcuts_for_tests(shortcut);
    auto f = std::make_unique<Dsp2>();
    dsp_write(f->d, 0x6C, 0x05);  // echo writes on, noise rate 5
    dsp_write(f->d, 0x6D, 0x40);  // ESA $4000
    dsp_write(f->d, 0x7D, 0x01);  // EDL 1
    dsp_write(f->d, 0x0D, 0x50);  // EFB
    dsp_write(f->d, 0x2C, 0x60);  // EVOL left
    dsp_write(f->d, 0x3C, 0xA0);  // EVOL right
    dsp_write(f->d, 0x0C, 0x40);
    dsp_write(f->d, 0x1C, 0x40);
    dsp_write(f->d, 0x3D, 0x01);  // NON
    dsp_write(f->d, 0x4D, 0x01);  // EON
    dsp_write(f->d, 0x00, 0x50);
    dsp_write(f->d, 0x01, 0x30);
    dsp_write(f->d, 0x05, 0x00);
    dsp_write(f->d, 0x07, 0x7F);
    std::vector<uint8_t> trace;
    for (int frame = 0; frame < 3000; frame++) {
      if (frame % 500 == 0)
        for (int k = 0; k < 8; k++)
          dsp_write(f->d, uint8_t(0x0F + 16 * k), (frame / 500) % 2 ? uint8_t(0x10 * k - 0x30) : 0);
      if (frame == 1700) dsp_write(f->d, 0x4C, 0x01);  // KON: the envelope starts from 0
      switch (frame) {
        case 300: dsp_write(f->d, 0x4C, 0x04); break;  // KON voice 2 at pitch 0
        case 301: dsp_write(f->d, 0x4C, 0x00); break;
        case 900: dsp_write(f->d, 0x5C, 0x04); break;  // KOFF: released to 0
        case 1200:
          dsp_write(f->d, 0x5C, 0x00);
          dsp_write(f->d, 0x33, 0x10);  // voice 3 pitch $1000, while silent
          dsp_write(f->d, 0x2D, 0x10);  // PMON voice 4 (pitch 0)
          break;
        case 1300: dsp_write(f->d, 0x4C, 0x18); break;  // KON voices 3 and 4
        case 1301: dsp_write(f->d, 0x4C, 0x00); break;
        case 1500: dsp_write(f->d, 0x5C, 0x18); break;
        case 2200: dsp_write(f->d, 0x33, 0x00); break;  // back to pitch 0
        default: break;
      }
      dsp_cycle(f->d);
      const DspFrame out = f->last();
      trace.insert(trace.end(), {uint8_t(out.left), uint8_t(out.left >> 8), uint8_t(out.right), uint8_t(out.right >> 8)});
    }
    trace.insert(trace.end(), f->ram + 0x4000, f->ram + 0x4800);
    const uint8_t *hist = reinterpret_cast<const uint8_t *>(f->d->firHistoryL);
    trace.insert(trace.end(), hist, hist + sizeof(f->d->firHistoryL));
    const uint8_t *voices = reinterpret_cast<const uint8_t *>(f->d->voice);
    trace.insert(trace.end(), voices, voices + sizeof(f->d->voice));
    trace.insert(trace.end(), f->d->regs, f->d->regs + sizeof(f->d->regs));
    dsp_set_shortcuts_for_tests(true);
    return trace;
  };
  const std::vector<uint8_t> fast = run(true), full = run(false);
  ASSERT_EQ(fast.size(), full.size());
  EXPECT_TRUE(fast == full);
  // Not vacuous: the echo returns to the output.
  bool loud = false;
  for (size_t i = 0; i < 4 * 3000; i += 2) loud |= (fast[i] | fast[i + 1]) != 0;
  EXPECT_TRUE(loud);
}

TEST(DspShortcuts, SnapshotLoadedIntoASilentDspSoundsAsItsSource) {
  // The target runs silent frames (all voices parked) before it loads a
  // snapshot of a voice that sounds; from there both run the same frames.
  auto sounding = std::make_unique<Dsp2>();
  Dsp *src = sounding->d;
  dsp_write(src, 0x6C, 0x20);  // soft reset and mute off
  dsp_write(src, 0x0C, 0x7F);  // MVOL left
  dsp_write(src, 0x00, 0x40);  // voice 0 volume left
  dsp_write(src, 0x3D, 0x01);  // NON: voice 0 plays the noise
  dsp_write(src, 0x05, 0x00);
  dsp_write(src, 0x07, 0x7F);  // direct GAIN $7F0
  dsp_write(src, 0x4C, 0x01);  // KON
  for (int k = 0; k < 20; k++) dsp_cycle(src);
  std::vector<uint8_t> block(kDspSnapshotBytes);
  SaveLoadMemStream out;
  saveload_mem_init(&out, block.data(), block.size(), true);
  dsp_saveload(src, &out.base);

  auto silent = std::make_unique<Dsp2>();
  dsp_write(silent->d, 0x6C, 0x20);
  for (int k = 0; k < 4; k++) dsp_cycle(silent->d);
  SaveLoadMemStream in;
  saveload_mem_init(&in, block.data(), block.size(), false);
  dsp_saveload(silent->d, &in.base);
  for (int k = 0; k < 8; k++) {
    dsp_cycle(src);
    dsp_cycle(silent->d);
    ASSERT_EQ(sounding->last().left, silent->last().left) << k;
    ASSERT_NE(silent->last().left, 0) << k;
  }
  EXPECT_EQ(silent->d->voice[0].output, src->voice[0].output);
}
