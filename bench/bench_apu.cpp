// Sound-unit speed: one emulated minute of an SPC700 program that plays
// eight voices (one of them noise) with echo and an 8-tap FIR, re-keying
// notes and sweeping pitches on a timer like a music driver. Runs frame by
// frame through the port queue the way the machine does, drains the output
// ring like the audio callback, and prints the time per emulated second and
// a CRC-32 of every output frame (little-endian left, right), so a change
// that should keep the sound can be checked to keep it bit for bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/apu/spc_asm.h"
#include "host/crc32.h"
#include "platform/platform.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/spc.h"

namespace {

constexpr uint16_t kDir = 0x0400;     // sample directory
constexpr uint16_t kSample = 0x0500;  // BRR data
constexpr uint16_t kProgram = 0x0800;
constexpr uint8_t kEsa = 0x80;  // echo buffer at $8000
constexpr uint8_t kEdl = 4;     // 4 x 2 KiB

// A looping 64-sample wave in four BRR blocks (filter 1, shift 11).
void put_sample(uint8_t *ram) {
  const int8_t nibbles[64] = {1, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6,
                              -7, -8, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 3, 2, 1, 0, -1, -2, -3,
                              -4, -3, -2, -1, 0, 2, 4, 6, 4, 2, 0, -2, -4, -6, -4, -2, 0, 1, 0, -1};
  uint16_t a = kSample;
  for (int block = 0; block < 4; block++) {
    ram[a++] = uint8_t((11 << 4) | (1 << 2) | (block == 3 ? 3 : 0));
    for (int i = 0; i < 16; i += 2) {
      const int n0 = nibbles[block * 16 + i] & 15, n1 = nibbles[block * 16 + i + 1] & 15;
      ram[a++] = uint8_t((n0 << 4) | n1);
    }
  }
  ram[kDir + 0] = uint8_t(kSample);
  ram[kDir + 1] = uint8_t(kSample >> 8);
  ram[kDir + 2] = uint8_t(kSample);
  ram[kDir + 3] = uint8_t(kSample >> 8);
}

std::vector<uint8_t> driver_program() {
  SpcAsm a(kProgram);
  a.dsp_write(0x6C, 0x20);  // soft reset off, echo writes off while setting up
  a.dsp_write(0x5D, kDir >> 8);
  a.dsp_write(0x0C, 0x60);
  a.dsp_write(0x1C, 0x60);
  a.dsp_write(0x2C, 0x30);
  a.dsp_write(0x3C, 0x30);
  a.dsp_write(0x0D, 0x40);  // feedback
  a.dsp_write(0x6D, kEsa);
  a.dsp_write(0x7D, kEdl);
  const uint8_t fir[8] = {0x7F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int i = 0; i < 8; i++) a.dsp_write(uint8_t((i << 4) | 0x0F), fir[i] ^ uint8_t(i * 3));
  for (int v = 0; v < 8; v++) {
    const uint8_t base = uint8_t(v << 4);
    a.dsp_write(base | 0x00, uint8_t(0x20 + v * 4));
    a.dsp_write(base | 0x01, uint8_t(0x40 - v * 4));
    a.dsp_write(base | 0x02, uint8_t(0x40 * v));
    a.dsp_write(base | 0x03, uint8_t(0x08 + v * 2));
    a.dsp_write(base | 0x04, 0x00);
    a.dsp_write(base | 0x05, 0xFA);  // ADSR: attack 10, decay 7
    a.dsp_write(base | 0x06, 0x6B);
  }
  a.dsp_write(0x3D, 0x80);  // voice 7 plays noise
  a.dsp_write(0x4D, 0xFF);  // all voices feed the echo
  a.dsp_write(0x6C, 0x1A);  // echo writes on, noise rate 26
  a.dsp_write(0x4C, 0xFF);  // key on
  // Timer 0: 125 Hz ticks (8 kHz / 64).
  a.mov_dp_imm(0xFA, 64);
  a.mov_dp_imm(0xF1, 0x01);
  a.mov_x_imm(0);
  a.label("wait");
  a.mov_a_dp(0xFD);  // poll the timer like a driver
  a.beq("wait");
  // Tick: bump voice X's pitch, re-key one voice every 16 ticks.
  a.inc_dp(0x10);
  a.mov_a_dp(0x10);
  a.op_imm(0x28, 0x0F);  // AND A,#$0F
  a.bne("sweep");
  a.mov_a_dp(0x11);
  a.inc_dp(0x11);
  a.op_imm(0x28, 0x07);
  a.op(0x5D);            // MOV X,A
  a.mov_a_imm(0x01);
  a.label("shift");      // A = 1 << X
  a.cmp_x_imm(0);
  a.beq("keyed");
  a.op(0x1C);            // ASL A
  a.dec_x();
  a.bra("shift");
  a.label("keyed");
  a.mov_dp_imm(0xF2, 0x4C);
  a.mov_dp_a(0xF3);
  a.label("sweep");
  a.mov_a_dp(0x10);
  a.op_imm(0x28, 0x70);  // voice number in the high nibble
  a.op_imm(0x08, 0x02);  // OR A,#$02: its P(L)
  a.mov_dp_a(0xF2);
  a.mov_a_dp(0xF3);
  a.adc_a_imm(0x13);
  a.mov_dp_a(0xF3);
  a.bra("wait");
  return a.finish();
}

}  // namespace

int main(int argc, char **argv) {
  Apu *apu = apu_init();
  apu_reset(apu);
  put_sample(apu->ram);
  std::vector<uint8_t> prog = driver_program();
  memcpy(&apu->ram[kProgram], prog.data(), prog.size());
  apu->spc->pc = kProgram;
  apu->spc->sp = 0xEF;

  // Emulated seconds (default one minute).
  const int kSeconds = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 60;
  constexpr double kFramesPerSecond = 60.098811862;
  const int frames = int(kSeconds * kFramesPerSecond + 0.5);
  uint64_t guest = 0;
  uint64_t consumed = 0;
  uint32_t hash = 0xFFFFFFFFu;
  std::vector<uint8_t> bytes(4 * kDspRingFrames);
  const uint64_t t0 = platform::now_ns();
  for (int f = 0; f < frames; f++) {
    // One port write per frame keeps the queue anchored, as the CPU does.
    while (!apu_schedulePortWrite(apu, 0, uint8_t(f), guest)) apu_cycle(apu);
    guest += kApuCyclesPerGuestFrame;
    if (!apu_runToGuestCycle(apu, guest, 0x100000)) {
      fprintf(stderr, "bench_apu: APU did not reach frame %d\n", f);
      return 1;
    }
    const uint32_t avail = dsp_available(apu->dsp);
    consumed += avail;
    for (uint32_t i = 0; i < avail; i++) {
      int16_t l, r;
      dsp_peek(apu->dsp, i, &l, &r);
      uint8_t *b = &bytes[4 * i];
      b[0] = uint8_t(l), b[1] = uint8_t(uint16_t(l) >> 8), b[2] = uint8_t(r), b[3] = uint8_t(uint16_t(r) >> 8);
    }
    hash = crc32_update(hash, bytes.data(), 4 * avail);
    dsp_advance(apu->dsp, avail);
  }
  const uint64_t t1 = platform::now_ns();
  const double ms = double(t1 - t0) / 1e6;
  const double emulated = double(frames) / kFramesPerSecond;
  int peak = 0;
  for (uint32_t i = 0; i < kDspRingFrames; i++) {
    const int l = apu->dsp->ring[i].left < 0 ? -apu->dsp->ring[i].left : apu->dsp->ring[i].left;
    if (l > peak) peak = l;
  }
  printf("bench_apu: %d guest frames (%.2f emulated s), %llu APU cycles, %llu output frames, peak %d\n", frames,
         emulated, (unsigned long long)apu->apuCycles, (unsigned long long)consumed, peak);
  printf("bench_apu: %.1f ms total, %.2f ms per emulated second (budget 20 ms)\n", ms, ms / emulated);
  printf("bench_apu: output CRC-32 %08x\n", hash ^ 0xFFFFFFFFu);
  apu_free(apu);

  // For comparison: a machine whose SPC700 waits in the boot ROM with every
  // voice silent (a game before its sound driver is uploaded).
  Apu *idle = apu_init();
  apu_reset(idle);
  guest = 0;
  const uint64_t i0 = platform::now_ns();
  for (int f = 0; f < frames; f++) {
    while (!apu_schedulePortWrite(idle, 1, 0, guest)) apu_cycle(idle);
    guest += kApuCyclesPerGuestFrame;
    apu_runToGuestCycle(idle, guest, 0x100000);
    dsp_advance(idle->dsp, dsp_available(idle->dsp));
  }
  const double idle_ms = double(platform::now_ns() - i0) / 1e6;
  printf("bench_apu: idle boot ROM, silent voices: %.2f ms per emulated second\n", idle_ms / emulated);
  apu_free(idle);
  return 0;
}
