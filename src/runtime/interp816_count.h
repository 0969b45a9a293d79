// The interpreter's process-wide counters, shared by the generic step in
// interp816.cpp and the bridge's own step (which compiles the instruction
// set over its bus): both count an instruction the same way.
#pragma once
#include <cstdint>

namespace interp816_count {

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
