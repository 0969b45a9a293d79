// Coprocessor speed: a CX4 running an HG51B loop that never halts (ALU,
// shift, multiply and data-RAM words, then a jump back) and a DSP-1 running a
// firmware loop that never waits on the host (ALU and multiplier words, then
// a jump back), each caught up in one-scanline steps of the master clock.
// Prints, per chip, emulated seconds per wall-clock second.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "../tests/cx4/hg51b_encoder.h"
#include "../tests/dsp1/upd77c25_encoder.h"
#include "platform/platform.h"
#include "snes/cx4.h"
#include "snes/dsp1.h"

namespace {

constexpr uint64_t kMasterHz = 21477272;
constexpr uint64_t kLineMaster = 1364;  // catch-up step: one scanline
constexpr int kSeconds = 20;

double report(const char *name, uint64_t t0, uint64_t t1) {
  const double wall = double(t1 - t0) / 1e9;
  const double speed = wall > 0 ? kSeconds / wall : 0;
  printf("%s: %.2f emulated seconds per wall-clock second, %.1f x real time\n", name, speed, speed);
  return speed;
}

void bench_cx4() {
  using namespace hg;
  std::vector<uint16_t> prog;
  for (int k = 0; k < 50; k++) {
    prog.push_back(add(3));
    prog.push_back(shr(1));
    prog.push_back(mul_reg(kR0));
    prog.push_back(rdram(0));
    prog.push_back(cmp(7, 1));
  }
  prog.push_back(jmp(0));
  std::vector<uint8_t> rom = rom_with(prog);
  Cx4 *c = cx4_create(rom.data(), (uint32_t)rom.size(), nullptr, 0);
  cx4_synthesize_data_rom(c);
  cx4_write(c, 0x7F4A, 0x80);  // cache base $008000
  cx4_write(c, 0x7F4F, 0);     // start
  const uint64_t t0 = platform::now_ns();
  for (uint64_t t = 0; t < kSeconds * kMasterHz; t += kLineMaster) cx4_sync(c, t + kLineMaster);
  const uint64_t t1 = platform::now_ns();
  report("cx4 (HG51B loop that never halts)", t0, t1);
  cx4_destroy(c);
}

void bench_dsp1() {
  using namespace upd;
  std::vector<uint32_t> prog = {kFirstWord, ld(0x1234, kDstK), ld(0x4321, kDstL)};
  for (int k = 0; k < 40; k++) {
    prog.push_back(op(Op{.alu = kAdd, .psel = kPM, .src = kA, .dst = kDstTr}));
    prog.push_back(op(Op{.alu = kShl1, .acc_b = 1, .dpl = 1, .src = kMem, .dst = kDstK}));
    prog.push_back(op(Op{.alu = kXor, .psel = kPBus, .src = kTr, .dst = kDstMem}));
  }
  prog.push_back(jp(kJmp, 1));
  Dsp1 *d = dsp1_create();
  for (size_t k = 0; k < prog.size(); k++) d->program_rom[k] = prog[k];
  d->firmware_loaded = 1;
  const uint64_t t0 = platform::now_ns();
  for (uint64_t t = 0; t < kSeconds * kMasterHz; t += kLineMaster) dsp1_sync(d, t + kLineMaster);
  const uint64_t t1 = platform::now_ns();
  report("dsp1 (uPD77C25 firmware loop that never waits)", t0, t1);
  dsp1_destroy(d);
}

}  // namespace

int main() {
  bench_cx4();
  bench_dsp1();
  return 0;
}
