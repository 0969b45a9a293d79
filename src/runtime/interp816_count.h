// The interpreter's process-wide counters, shared by the generic step in
// interp816.cpp and the bridge's own step (which compiles the instruction
// set over its bus): both count an instruction the same way.
#pragma once
#include <cstdint>

// Base cycle counts per opcode (cyclesPerOpcode's values; row = high
// nibble, column = low nibble), visible here so that a step compiled for
// one opcode starts from a constant.
#define VK_OPCODE_BASE_CYCLES \
  7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  /* 0x */ \
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  /* 1x */ \
  6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  /* 2x */ \
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  /* 3x */ \
  6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  /* 4x */ \
  2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  /* 5x */ \
  6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  /* 6x */ \
  2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  /* 7x */ \
  3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  /* 8x */ \
  2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  /* 9x */ \
  2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  /* Ax */ \
  2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  /* Bx */ \
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  /* Cx */ \
  2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  /* Dx */ \
  2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  /* Ex */ \
  2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  /* Fx */

namespace interp816_count {

inline constexpr uint8_t kOpcodeBaseCycles[256] = {VK_OPCODE_BASE_CYCLES};

// Per code page: instructions and cycles side by side (one index computation).
// The process totals are the sums over the pages, worked out when asked for
// (only benchmarks and tests ask), so a step updates one entry.
struct PageCount {
  uint64_t insns, cycles;
};
extern PageCount s_interp_page[65536];
// 1 while either diagnostic switch (PC sampler, opcode histogram) is unread
// or on: the step then takes the slower path that serves them.
extern uint8_t s_diag_active;

// Counts one executed instruction of `cyc` cycles at `pc24`.
// (Two scalar adds: left to itself the compiler packs the pair into vector
// registers, which takes twice the instructions.)
__attribute__((always_inline)) inline int countInsn(uint32_t pc24, uint8_t cyc) {
  PageCount *page = &s_interp_page[pc24 >> 8];
  page->insns++;
  asm("" : "+r"(page));
  page->cycles += cyc;
  return cyc;
}

}  // namespace interp816_count
