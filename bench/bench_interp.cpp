// Interpreter throughput: a guest loop with mixed register widths, memory
// traffic (absolute indexed, direct page, immediate), a taken branch per
// iteration, a subroutine call and a read-modify-write, on a flat 16 MiB
// bus with both word hooks installed (as the main CPU's owner does).
// Prints millions of guest instructions per second.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "runtime/interp816.h"

namespace {

std::vector<uint8_t> g_ram(1u << 24);

uint8_t rd(void *, uint32_t a) { return g_ram[a & 0xFFFFFF]; }
void wr(void *, uint32_t a, uint8_t v) { g_ram[a & 0xFFFFFF] = v; }
bool rdw(void *, uint32_t lo, uint32_t hi, uint16_t *out) {
  *out = uint16_t(g_ram[lo & 0xFFFFFF] | (g_ram[hi & 0xFFFFFF] << 8));
  return true;
}
bool wrw(void *, uint32_t lo, uint32_t hi, uint16_t v, bool) {
  g_ram[lo & 0xFFFFFF] = uint8_t(v);
  g_ram[hi & 0xFFFFFF] = uint8_t(v >> 8);
  return true;
}

const uint8_t kProgram[] = {
    0x18,              // 8000 CLC
    0xFB,              // 8001 XCE
    0xC2, 0x30,        // 8002 REP #$30
    // outer:
    0xA2, 0x00, 0x00,  // 8004 LDX #$0000
    0xA0, 0x40, 0x00,  // 8007 LDY #$0040
    // loop:
    0xBD, 0x00, 0x20,  // 800A LDA $2000,X   (16-bit)
    0x18,              // 800D CLC
    0x65, 0x10,        // 800E ADC $10
    0x9D, 0x00, 0x30,  // 8010 STA $3000,X
    0xE2, 0x20,        // 8013 SEP #$20
    0xB9, 0x00, 0x40,  // 8015 LDA $4000,Y   (8-bit)
    0x29, 0x0F,        // 8018 AND #$0F
    0x85, 0x12,        // 801A STA $12
    0xC2, 0x20,        // 801C REP #$20
    0xE8,              // 801E INX
    0xE8,              // 801F INX
    0x88,              // 8020 DEY
    0xD0, 0xE7,        // 8021 BNE loop
    0xA5, 0x14,        // 8023 LDA $14
    0x1A,              // 8025 INC A
    0x85, 0x14,        // 8026 STA $14
    0x20, 0x30, 0x80,  // 8028 JSR $8030
    0x80, 0xD7,        // 802B BRA outer
    0xEA, 0xEA, 0xEA,  // 802D
    0xE6, 0x16,        // 8030 INC $16
    0x60,              // 8032 RTS
};

}  // namespace

int main() {
  std::memcpy(&g_ram[0x8000], kProgram, sizeof kProgram);
  g_ram[0xFFFC] = 0x00;
  g_ram[0xFFFD] = 0x80;
  for (uint32_t i = 0; i < 0x1000; i++) g_ram[0x2000 + i] = uint8_t(i * 7);

  Interp816 *cpu = interp816_init(nullptr, rd, wr);
  if (!cpu) return 1;
  cpu->readWord = rdw;
  cpu->writeWord = wrw;
  interp816_reset(cpu);

  const uint64_t kWarm = 2000000, kSteps = 200000000;
  for (uint64_t i = 0; i < kWarm; i++) interp816_runOpcode(cpu);
  uint64_t insns0 = interp816_insns_total();
  uint64_t cycles = 0;
  uint64_t t0 = platform::now_ns();
  for (uint64_t i = 0; i < kSteps; i++) cycles += uint64_t(interp816_runOpcode(cpu));
  uint64_t t1 = platform::now_ns();
  uint64_t insns = interp816_insns_total() - insns0;
  double secs = double(t1 - t0) / 1e9;
  std::printf("bench_interp: %llu instructions, %llu cycles in %.3f s\n", (unsigned long long)insns,
              (unsigned long long)cycles, secs);
  std::printf("bench_interp: %.1f M guest instructions/s (budget >= 60, target >= 150)\n", double(insns) / secs / 1e6);
  interp816_free(cpu);
  return 0;
}
