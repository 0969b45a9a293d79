// Test-side encoder of HG51B opcodes, field by field (high byte = group and
// shift or byte selector, low byte = immediate or register selector), and a
// ROM image holding a program where the CX4's cache can fetch it.
#pragma once
#include <cstdint>
#include <vector>

namespace hg {

// Register selectors.
enum Reg : uint16_t { kMulHi = 0x01, kMulLo = 0x02, kMdr = 0x03, kRom = 0x08, kRam = 0x0C, kMar = 0x13, kDpr = 0x1C,
                      kPc = 0x20, kP = 0x28, kK800000 = 0x56, kKFFFFFF = 0x51, kR0 = 0x60 };
// Flags of SKIP, in the order of the opcode's low two high-byte bits.
enum SkipFlag : uint16_t { kSkipV = 0, kSkipC = 1, kSkipZ = 2, kSkipN = 3 };

constexpr uint16_t word(uint16_t high, uint16_t low) { return (uint16_t)((high << 8) | (low & 0xFF)); }
// The reg / imm instruction groups take a shift (0, 1, 8, 16 as n = 0-3).
constexpr uint16_t alu(uint16_t group, bool imm, uint16_t n, uint16_t operand) {
  return word((uint16_t)(group | (imm ? 4 : 0) | (n & 3)), operand);
}
constexpr uint16_t nop() { return 0x0000; }
constexpr uint16_t jmp(uint8_t target, bool far = false) { return word(far ? 0x0A : 0x08, target); }
constexpr uint16_t jsr(uint8_t target) { return word(0x28, target); }
constexpr uint16_t rts() { return 0x3C00; }
constexpr uint16_t skip(SkipFlag f, bool value) { return word((uint16_t)(0x24 | f), value ? 1 : 0); }
constexpr uint16_t ld_a(uint8_t imm) { return word(0x64, imm); }
constexpr uint16_t ld_a_reg(uint16_t r) { return word(0x60, r); }
constexpr uint16_t st_a(uint16_t r) { return word(0xE0, r); }
constexpr uint16_t cmp(uint8_t imm, uint16_t n = 0) { return alu(0x50, true, n, imm); }
constexpr uint16_t add(uint8_t imm, uint16_t n = 0) { return alu(0x80, true, n, imm); }
constexpr uint16_t sub(uint8_t imm, uint16_t n = 0) { return alu(0x90, true, n, imm); }
constexpr uint16_t mul_reg(uint16_t r) { return alu(0x98, false, 0, r); }
constexpr uint16_t mul_imm(uint8_t imm) { return alu(0x98, true, 0, imm); }
constexpr uint16_t shr(uint8_t k) { return alu(0xC0, true, 0, k); }
constexpr uint16_t asr(uint8_t k) { return alu(0xC8, true, 0, k); }
constexpr uint16_t shl(uint8_t k) { return alu(0xD8, true, 0, k); }
constexpr uint16_t rdram(uint16_t byte) { return word((uint16_t)(0x68 | byte), 0); }
constexpr uint16_t rdrom(uint16_t index) { return (uint16_t)(0x7400 | (index & 0x3FF)); }
constexpr uint16_t halt() { return 0xFC00; }

// A 32 KiB LoROM image with `program` at $00:8000 (ROM offset 0).
inline std::vector<uint8_t> rom_with(const std::vector<uint16_t> &program) {
  std::vector<uint8_t> rom(0x8000, 0);
  for (size_t k = 0; k < program.size(); k++) {
    rom[2 * k] = (uint8_t)program[k];
    rom[2 * k + 1] = (uint8_t)(program[k] >> 8);
  }
  return rom;
}

}  // namespace hg
