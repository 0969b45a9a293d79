// The DSP-1 with a firmware image: the image search and its byte orders,
// the host port in 8- and 16-bit modes against small synthetic programs,
// ALU and stack corner cases and the exact clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dsp1/upd77c25_encoder.h"
#include "snes/dsp1.h"
#include "snes/upd77c25.h"

using namespace upd;

namespace {

// A scratch directory for image files, removed afterwards.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/vornak_dsp1_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    for (const char *name : {"a.rom", "b.rom", "long.rom", "dsp1b.rom"}) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
  std::string file(const char *name) const { return path + "/" + name; }
};

// Loads `program` straight into a fresh record.
struct FwChip {
  Dsp1 *d = dsp1_create();
  uint64_t clock = 0;
  explicit FwChip(const std::vector<uint32_t> &program) {
    for (size_t i = 0; i < program.size(); i++) d->program_rom[i] = program[i];
    d->firmware_loaded = 1;
  }
  ~FwChip() { dsp1_destroy(d); }
  void advance(uint64_t master) {
    clock += master;
    dsp1_sync(d, clock);
  }
  bool rqm() { return dsp1_read(d, 1) & 0x80; }
  void wait_rqm() {
    for (int k = 0; k < 100 && !rqm(); k++) advance(50);
  }
  // Runs exactly n instructions.
  void step(int n) {
    for (int k = 0; k < n; k++) upd77c25_execute(d);
  }
};

// The timing trace is off in every case unless the case turns it on; the
// switch is read again after each change, as a fresh process would.
class Dsp1Firmware : public testing::Test {
 protected:
  void SetUp() override { TraceOff(); }
  void TearDown() override { TraceOff(); }
  static void TraceOff() {
    unsetenv("VORNAK_DSP1_TIMING_TRACE");
    upd77c25_reread_environment();
  }
};

}  // namespace

TEST_F(Dsp1Firmware, ByteOrdersSizesAndTheEnvironmentPath) {
  TempDir dir;
  const std::vector<uint32_t> prog = {kFirstWord, ld(0x1234, kDstA)};
  ASSERT_TRUE(write_file(dir.file("a.rom"), image(prog, {0xBEEF}, true)));
  ASSERT_TRUE(write_file(dir.file("b.rom"), image(prog, {0xBEEF}, false)));
  std::vector<uint8_t> long_image = image(prog, {}, true);
  long_image.push_back(0);
  ASSERT_TRUE(write_file(dir.file("long.rom"), long_image));

  for (bool ares : {true, false}) {
    Dsp1 *d = dsp1_create();
    const std::string path = dir.file(ares ? "a.rom" : "b.rom");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp1_load_firmware_file(d, path.c_str()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[dsp1] loaded " + path + (ares ? " (ares firmware byte order)\n" : " (reversed firmware byte order)\n"));
    EXPECT_EQ(d->program_rom[0], kFirstWord);
    EXPECT_EQ(d->program_rom[1], ld(0x1234, kDstA));
    EXPECT_EQ(d->data_rom[0], 0xBEEF);
    dsp1_destroy(d);
  }

  Dsp1 *d = dsp1_create();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware_file(d, dir.file("long.rom").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[dsp1] " + dir.file("long.rom") + " is 8193 bytes, expected 8192 - ignoring\n");
  EXPECT_EQ(dsp1_load_firmware_file(d, dir.file("missing.rom").c_str()), 0);  // silently skipped

  // The search takes VORNAK_DSP1_ROM first; a refused file lets it go on to
  // the firmware-free mode.
  setenv("VORNAK_DSP1_ROM", dir.file("b.rom").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, nullptr), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dsp1_firmware_loaded(d));
  EXPECT_FALSE(dsp1_hle_active(d));
  setenv("VORNAK_DSP1_ROM", dir.file("long.rom").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, nullptr), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("8193"), std::string::npos);
  EXPECT_NE(err.find("[dsp1] no firmware found; using firmware-free HLE."), std::string::npos);
  EXPECT_TRUE(dsp1_hle_active(d));
  EXPECT_FALSE(dsp1_firmware_loaded(d));

  // The ROM's own directory is searched last.
  ASSERT_TRUE(write_file(dir.file("dsp1b.rom"), image(prog, {}, true)));
  unsetenv("VORNAK_DSP1_ROM");
  testing::internal::CaptureStderr();
  EXPECT_EQ(dsp1_load_firmware(d, dir.file("game.sfc").c_str()), 1);
  testing::internal::GetCapturedStderr();
  dsp1_destroy(d);
}

TEST_F(Dsp1Firmware, EchoAndIncrementInBothPortModes) {
  for (bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit ? "8-bit" : "16-bit");
    FwChip c({
        kFirstWord,                                   // 0
        ld(eight_bit ? 0x0400 : 0x0000, kDstSr),      // 1: port mode
        move(kDr, kNon),                              // 2: request input
        jp(kJrqm, 3),                                 // 3
        move(kDrNf, kDstA),                           // 4
        op(Op{.alu = kInc}),                          // 5: A += 1
        move(kA, kDstDr),                             // 6: output
        jp(kJrqm, 7),                                 // 7
        jp(kJmp, 2),                                  // 8
    });
    for (uint16_t v : {0x0041, 0x12FF, 0xFFFF}) {
      c.wait_rqm();
      ASSERT_TRUE(c.rqm());
      dsp1_write(c.d, 0, (uint8_t)v);
      if (!eight_bit) dsp1_write(c.d, 0, (uint8_t)(v >> 8));
      EXPECT_FALSE(c.rqm());
      c.advance(100);  // the chip takes the input and answers
      c.wait_rqm();
      const uint16_t want = eight_bit ? (uint8_t)(v + 1) : (uint16_t)(v + 1);
      uint16_t got = dsp1_read(c.d, 0);
      if (!eight_bit) {
        EXPECT_TRUE(c.rqm());  // low byte read: RQM stays until the high byte
        got |= (uint16_t)(dsp1_read(c.d, 0) << 8);
      }
      EXPECT_FALSE(c.rqm());
      EXPECT_EQ(got, want);
    }
    EXPECT_EQ(dsp1_command_count(c.d, 0x41), eight_bit ? 1u : 0u);  // 8-bit writes with RQM are commands
  }
}

TEST_F(Dsp1Firmware, AluFlagsAndTheStack) {
  // ADC with q = 0, p = 0xFFFF and a carry in of 1: r = 0, C = 1, Z = 1.
  FwChip adc({
      ld(0xFFFF, kDstB), op(Op{.alu = kInc, .acc_b = 1}),  // C(B) = 1
      ld(0xFFFF, kDstTr), op(Op{.alu = kAdc, .psel = kPBus, .src = kTr}),
  });
  adc.step(4);
  EXPECT_EQ(adc.d->fb.c, 1);
  EXPECT_EQ(adc.d->a, 0);
  EXPECT_EQ(adc.d->fa.c, 1);
  EXPECT_EQ(adc.d->fa.z, 1);

  // SHL1 on B shifts in C of A.
  FwChip shl({ld(0xFFFF, kDstA), op(Op{.alu = kInc}), ld(0x0001, kDstB), op(Op{.alu = kShl1, .acc_b = 1})});
  shl.step(4);
  EXPECT_EQ(shl.d->fa.c, 1);
  EXPECT_EQ(shl.d->b, 0x0003);

  // A CALL with SP = 15 wraps SP to 0; RT comes back.
  FwChip call({jp(kCall, 5), 0, 0, 0, 0, op(Op{}, true)});
  call.d->sp = 15;
  call.step(1);
  EXPECT_EQ(call.d->sp, 0);
  EXPECT_EQ(call.d->stack[15], 1);
  EXPECT_EQ(call.d->pc, 5);
  call.step(1);
  EXPECT_EQ(call.d->sp, 15);
  EXPECT_EQ(call.d->pc, 1);

  // The multiplier runs after every word: M = (K x L) >> 15, N = (K x L) << 1.
  FwChip mul({ld(0x4000, kDstK), ld(0xC000, kDstL)});
  mul.step(2);
  EXPECT_EQ(mul.d->m, 0xE000);
  EXPECT_EQ(mul.d->n, 0x0000);
}

TEST_F(Dsp1Firmware, OneMasterSecondIsExactly7600000Instructions) {
  FwChip c({kFirstWord, jp(kJmp, 1)});
  c.advance(21477272);
  EXPECT_EQ(dsp1_instructions_executed(c.d), 7600000u);
  EXPECT_EQ(c.d->remainder, 0u);
  c.advance(1);
  EXPECT_EQ(dsp1_instructions_executed(c.d), 7600000u);
  EXPECT_EQ(c.d->remainder, 7600000u);
  // A huge jump (a snapshot of a long run) converts exactly in 128 bits.
  const uint64_t before = dsp1_instructions_executed(c.d);
  c.d->budget = -(int64_t)((unsigned __int128)1000000000000ull * 7600000 / 21477272);
  c.d->remainder = 0;
  c.advance(1000000000000ull);
  EXPECT_EQ(c.d->budget, 0);
  EXPECT_EQ(c.d->remainder, (uint32_t)((unsigned __int128)1000000000000ull * 7600000 % 21477272));
  EXPECT_EQ(dsp1_instructions_executed(c.d), before);
}

TEST_F(Dsp1Firmware, DataRamIsReachableByteWise) {
  FwChip c({kFirstWord});
  dsp1_write_data_ram(c.d, 0x1FF, 0xAB);
  dsp1_write_data_ram(c.d, 0x1FE, 0xCD);
  EXPECT_EQ(c.d->data_ram[0xFF], 0xABCD);
  EXPECT_EQ(dsp1_read_data_ram(c.d, 0x3FF), 0xAB);  // address wraps to 8 bits of words
}

TEST_F(Dsp1Firmware, MultiplyFirmwareAndItsTimingTrace) {
  setenv("VORNAK_DSP1_TIMING_TRACE", "1", 1);
  FwChip c(multiply_program());
  testing::internal::CaptureStderr();
  auto put = [&](uint8_t v) {
    c.wait_rqm();
    dsp1_write(c.d, 0, v);
  };
  put(0x00);
  for (uint16_t w : {0x3000, 0x5000}) {
    put((uint8_t)w);
    put((uint8_t)(w >> 8));
  }
  c.wait_rqm();
  uint16_t out = dsp1_read(c.d, 0);
  out |= (uint16_t)(dsp1_read(c.d, 0) << 8);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, (0x3000 * 0x5000) >> 15);
  EXPECT_EQ(dsp1_command_count(c.d, 0x00), 1u);
  EXPECT_NE(err.find("[dsp1-timing] command=00 stage=1 dsp_cycles="), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1-compute] command=00 input=3000,5000 dsp_cycles="), std::string::npos) << err;
}

TEST_F(Dsp1Firmware, SignOneHoldsTheSignOfTheFirstOverflowForSaturation) {
  // 0x7000 + 0x7000 overflows to 0xE000: S1 takes that S0 (1) and SGN reads
  // 0x7FFF, the positive limit. A further 0x3000 gives 0x1000 (S0 = 0)
  // while OV1 is still set: S1 keeps 1 and SGN still reads 0x7FFF.
  FwChip c({
      ld(0x7000, kDstA),
      ld(0x7000, kDstTr),
      op(Op{.alu = kAdd, .psel = kPBus, .src = kTr}),
      move(kSgn, kDstB),
      ld(0x3000, kDstTr),
      op(Op{.alu = kAdd, .psel = kPBus, .src = kTr}),
      move(kSgn, kDstB),
  });
  c.step(4);
  ASSERT_EQ(c.d->a, 0xE000);
  ASSERT_EQ(c.d->fa.ov1, 1);
  EXPECT_EQ(c.d->b, 0x7FFF);
  c.step(3);
  ASSERT_EQ(c.d->a, 0x1000);
  ASSERT_EQ(c.d->fa.ov1, 1);
  EXPECT_EQ(c.d->b, 0x7FFF);
}
