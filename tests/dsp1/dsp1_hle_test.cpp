// The DSP-1 without firmware: fixed-point known answers, the command set,
// the data-port protocol with its busy delays, the stop report and the
// snapshot of a command in flight.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/saveload_stream.h"
#include "snes/dsp1.h"

namespace {

// A DSP-1 in firmware-free mode, driven through its ports with a master
// clock the test moves by hand.
struct HleChip {
  Dsp1 *d = dsp1_create();
  uint64_t clock = 1000;
  HleChip() {
    testing::internal::CaptureStderr();
    setenv("VORNAK_DSP1_ROM", "", 1);
    dsp1_load_firmware(d, nullptr);
    testing::internal::GetCapturedStderr();
  }
  ~HleChip() { dsp1_destroy(d); }
  void advance(uint64_t master) {
    clock += master;
    dsp1_sync(d, clock);
  }
  bool rqm() { return dsp1_read(d, 1) & 0x80; }
  // Waits (in steps of 100 master cycles) for RQM, then writes.
  void put(uint8_t v) {
    for (int k = 0; k < 1000 && !rqm(); k++) advance(100);
    dsp1_write(d, 0, v);
  }
  void put_word(int16_t w) {
    put((uint8_t)w);
    put((uint8_t)((uint16_t)w >> 8));
  }
  uint8_t get() {
    for (int k = 0; k < 1000 && !rqm(); k++) advance(100);
    return dsp1_read(d, 0);
  }
  int16_t get_word() {
    const uint8_t lo = get();
    return (int16_t)(lo | (get() << 8));
  }
  std::vector<int16_t> command(uint8_t cmd, const std::vector<int16_t> &in, int outputs) {
    put(cmd);
    for (int16_t w : in) put_word(w);
    std::vector<int16_t> out;
    for (int k = 0; k < outputs; k++) out.push_back(get_word());
    return out;
  }
};

std::vector<int16_t> execute(uint8_t cmd, std::vector<int16_t> in, Dsp1Projection *st = nullptr) {
  int16_t out[4] = {};
  uint8_t n = 0;
  const bool ok = dsp1_hle_execute_state(st, cmd, in.data(), (uint8_t)in.size(), out, 4, &n);
  if (!ok) return {};
  return std::vector<int16_t>(out, out + n);
}

}  // namespace

TEST(Dsp1Math, SineCosineAndInverseKnownAnswers) {
  struct Trig {
    uint16_t angle;
    int16_t sin, cos;
  };
  for (const Trig &t : {Trig{0x0000, 0, 32767}, Trig{0x2000, 23170, 23170}, Trig{0x4000, 32767, 0},
                        Trig{0x8000, 0, -32768}, Trig{0xC000, -32767, 0}}) {
    EXPECT_EQ(dsp1_sin((int16_t)t.angle), t.sin) << std::hex << t.angle;
    EXPECT_EQ(dsp1_cos((int16_t)t.angle), t.cos) << std::hex << t.angle;
  }
  struct Inv {
    int16_t c, e, m, x;
  };
  for (const Inv &v : {Inv{0x4000, 0, 0x7FFF, 1}, Inv{0x6000, 0, 0x5556, 1}, Inv{0x2000, 0, 0x7FFF, 2},
                       Inv{-0x4000, 0, -0x4000, 2}, Inv{-0x8000, 0, -0x4000, 1}, Inv{0, 0, 0x7FFF, 0x2F},
                       Inv{0, -9, 0x7FFF, 0x2F}}) {
    int16_t m = 0, x = 0;
    dsp1_inverse(v.c, v.e, &m, &x);
    EXPECT_EQ(m, v.m) << v.c;
    EXPECT_EQ(x, v.x) << v.c;
  }
}

TEST(Dsp1Commands, KnownAnswersAndFailures) {
  EXPECT_EQ(execute(0x20, {0, 0}), std::vector<int16_t>({1}));
  EXPECT_EQ(execute(0x00, {0x4000, 0x2000}), std::vector<int16_t>({0x1000}));
  EXPECT_EQ(execute(0x08, {0x4000, 0x4000, 0x4000}), std::vector<int16_t>({0, 0x6000}));
  EXPECT_EQ(execute(0x10, {0x6000, 0}), std::vector<int16_t>({0x5556, 1}));
  EXPECT_EQ(execute(0x28, {0x4000, 0, 0}), std::vector<int16_t>({16383}));
  EXPECT_EQ(execute(0x28, {0x7FFF, 0, 0}), std::vector<int16_t>({32508}));
  EXPECT_EQ(execute(0x28, {0, 0, 0}), std::vector<int16_t>({0}));
  EXPECT_TRUE(execute(0x28, {0x7FFF, 0x7FFF, 0}).empty());  // squared length beyond 2^30 stops
  EXPECT_TRUE(execute(0x01, {}).empty());                    // unsupported

  // Shape checks: wrong counts, small capacity, missing buffers.
  int16_t in[2] = {1, 2}, out[4];
  uint8_t n = 9;
  EXPECT_FALSE(dsp1_hle_execute(0x00, in, 1, out, 4, &n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(dsp1_hle_execute(0x10, in, 2, out, 1, &n));
  EXPECT_FALSE(dsp1_hle_execute(0x00, nullptr, 2, out, 4, &n));
  EXPECT_TRUE(dsp1_hle_execute(0x80, nullptr, 0, nullptr, 0, &n));

  // The projection commands need a successful 0x02 first; 0x02 bounds i6.
  Dsp1Projection st{};
  EXPECT_TRUE(execute(0x06, {1, 2, 3}, &st).empty());
  EXPECT_TRUE(execute(0x0A, {1}, &st).empty());
  EXPECT_TRUE(execute(0x02, {0, 0, 0, 0, 0, 0, 0}).empty());  // no state given
  std::vector<int16_t> view = execute(0x02, {0x800, 0, 0x100, 0x1000, 0x200, 0, 0x3800}, &st);
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(view[0], 0);
  EXPECT_EQ(st.valid, 1);
  EXPECT_EQ(execute(0x06, {0x100, 0x200, 0x300}, &st).size(), 3u);
  EXPECT_EQ(execute(0x0A, {5}, &st).size(), 4u);
  EXPECT_TRUE(execute(0x02, {0x800, 0, 0x100, 0x1000, 0x200, 0, 0x3801}, &st).empty());
  EXPECT_EQ(st.valid, 0);  // a failed set-up leaves the projection invalid
  EXPECT_TRUE(execute(0x06, {1, 2, 3}, &st).empty());
}

TEST(Dsp1Port, SameTimeRuleCoversShortDelays) {
  // Command 0x00 (delay 4): a read at the same master clock finds it covered.
  HleChip c;
  c.put(0x00);
  c.put_word(0x4000);
  c.put((uint8_t)0x00);
  dsp1_write(c.d, 0, 0x20);  // last input byte: i1 = 0x2000
  EXPECT_FALSE(c.rqm());
  EXPECT_EQ(dsp1_read(c.d, 0), 0x00);  // same clock: 4 <= 6, RQM rises, low byte of 0x1000
  EXPECT_EQ(dsp1_read(c.d, 0), 0x10);
  EXPECT_EQ(c.d->hle.phase, kDsp1PhaseIdle);

  // A read after fewer than 4 DSP cycles (the clock moved) finds it busy.
  HleChip m;
  m.put(0x00);
  m.put_word(0x4000);
  m.put(0x00);
  dsp1_write(m.d, 0, 0x20);
  m.advance(5);  // one DSP cycle
  EXPECT_EQ(dsp1_read(m.d, 0), 0);
  EXPECT_FALSE(m.rqm());
}

TEST(Dsp1Port, SameTimeReadsCountDownTheInverseDelay) {
  HleChip c;
  c.put(0x10);
  c.put_word(0x6000);
  c.put(0x00);
  dsp1_write(c.d, 0, 0x00);
  for (uint32_t left : {34u, 28u, 22u, 16u, 10u, 4u}) {
    EXPECT_EQ(dsp1_read(c.d, 0), 0);
    EXPECT_EQ(c.d->hle.busy, left);
  }
  EXPECT_EQ(dsp1_read(c.d, 0), 0x56);  // seventh read: o0 = 0x5556
  EXPECT_EQ(dsp1_read(c.d, 0), 0x55);
}

TEST(Dsp1Port, RasterCommandRepeatsUntilAWrite) {
  HleChip c;
  Dsp1Projection st{};
  const std::vector<int16_t> view = {0x800, 0, 0x100, 0x1000, 0x200, 0x40, 0x200};
  execute(0x02, view, &st);
  c.command(0x02, view, 4);
  std::vector<int16_t> first = c.command(0x0A, {7}, 4);
  EXPECT_EQ(first, execute(0x0A, {7}, &st));
  EXPECT_EQ(c.d->hle.busy, 121u);  // the next line follows after its delay
  std::vector<int16_t> second;
  for (int k = 0; k < 4; k++) second.push_back(c.get_word());
  EXPECT_EQ(second, execute(0x0A, {8}, &st));
  // A write during the output phase ends the repetition after this line.
  c.get();
  dsp1_write(c.d, 0, 0);
  while (c.d->hle.phase == kDsp1PhaseOutput) c.get();
  EXPECT_EQ(c.d->hle.phase, kDsp1PhaseIdle);
  EXPECT_EQ(c.d->drc, 1);
}

TEST(Dsp1Port, CommandWithoutDataRaisesRqmTwoCyclesLater) {
  HleChip c;
  c.put(0x80);
  EXPECT_FALSE(c.rqm());
  EXPECT_EQ(c.d->hle.phase, kDsp1PhaseIdle);
  c.advance(6);  // two DSP cycles
  EXPECT_TRUE(c.rqm());
  EXPECT_EQ(dsp1_command_count(c.d, 0x80), 1u);
}

TEST(Dsp1Port, UnsupportedCommandStopsWithTheTraceDump) {
  HleChip c;
  c.put(0x00);
  c.put_word(0x1234);
  testing::internal::CaptureStderr();
  Dsp1 *d = c.d;
  // Finish 0x00, then send 0x01.
  c.put_word(0x0100);
  c.get_word();
  c.put(0x01);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dsp1-host] master="), std::string::npos) << err;
  EXPECT_NE(err.find("W=01"), std::string::npos) << err;
  EXPECT_NE(err.find("[dsp1] HLE stopped on unsupported or invalid command 01; provide DSP-1 firmware to continue\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(dsp1_hle_failed(d));
  EXPECT_EQ(dsp1_hle_failed_command(d), 0x01);
  dsp1_write(d, 0, 0x00);  // ignored after the stop
  EXPECT_EQ(dsp1_read(d, 0), 0);
  EXPECT_TRUE(dsp1_hle_failed(d));
  dsp1_reset(d);
  EXPECT_FALSE(dsp1_hle_failed(d));
  EXPECT_TRUE(c.rqm());
}

TEST(Dsp1Snapshot, OutputPhaseRoundTripsExactly) {
  HleChip a;
  a.command(0x02, {0x800, 0, 0x100, 0x1000, 0x200, 0x40, 0x200}, 4);
  a.put(0x06);
  a.put_word(0x100);
  a.put_word(0x200);
  a.put_word(0x300);
  a.get();  // one output byte delivered; busy, indexes and outputs in flight
  std::vector<uint8_t> blob(kDsp1SaveloadBytes + 1);
  SaveLoadMemStream out;
  saveload_mem_init(&out, blob.data(), blob.size(), true);
  dsp1_saveload(a.d, &out.base);
  ASSERT_EQ(out.position, kDsp1SaveloadBytes);

  HleChip b;
  SaveLoadMemStream in;
  saveload_mem_init(&in, blob.data(), kDsp1SaveloadBytes, false);
  dsp1_saveload(b.d, &in.base);
  ASSERT_FALSE(saveload_has_error(&in.base));
  EXPECT_EQ(b.d->hle.phase, kDsp1PhaseOutput);
  EXPECT_EQ(b.d->hle.out_index, a.d->hle.out_index);
  EXPECT_EQ(b.d->hle.busy, a.d->hle.busy);
  EXPECT_EQ(memcmp(&a.d->hle, &b.d->hle, sizeof(Dsp1Hle)), 0);
  b.clock = a.clock;
  b.d->last_clock = a.d->last_clock;
  std::vector<int16_t> rest_a, rest_b;
  for (int k = 0; k < 5; k++) {
    rest_a.push_back(a.get());
    rest_b.push_back(b.get());
  }
  EXPECT_EQ(rest_a, rest_b);

  // A block no engine state can reach restarts idle.
  blob[612 + 60] = 2;   // output phase
  blob[612 + 61] = 0x01;  // of an unsupported command
  saveload_mem_init(&in, blob.data(), kDsp1SaveloadBytes, false);
  testing::internal::CaptureStderr();
  dsp1_saveload(b.d, &in.base);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dsp1]"), std::string::npos);
  EXPECT_EQ(b.d->hle.phase, kDsp1PhaseIdle);
  EXPECT_EQ(b.d->rqm, 1);
}

TEST(Dsp1Port, ViewSetupBusyTimeFollowsItsInputs) {
  // The busy time after the last input word of command 0x02 depends on the
  // eye's X (i0) and, for X = 0x0EE0, on the azimuth (i5).
  struct Case {
    uint16_t i0, i5;
    uint32_t busy;
  } cases[] = {
      {0x0880, 0x0000, 529}, {0x0800, 0x0000, 483}, {0x0EE0, 0x8000, 505},
      {0x0EE0, 0x00C0, 517}, {0x0EE0, 0x0000, 521}, {0x0100, 0x8000, 503},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.i0 << " " << k.i5);
    HleChip c;
    c.command(0x02, {(int16_t)k.i0, 0, 0x100, 0x1000, 0x200, (int16_t)k.i5, 0}, 0);
    EXPECT_FALSE(c.rqm());
    EXPECT_EQ(c.d->hle.busy, k.busy);
  }
}
