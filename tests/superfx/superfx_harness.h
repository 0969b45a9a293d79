// A GSU bound to test-owned ROM and RAM, with helpers that start a job at a
// ROM address and run it to STOP.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/superfx.h"
#include "snes/superfx_internal.h"
#include "superfx/gsu_asm.h"

struct Gsu {
  std::vector<uint8_t> rom = std::vector<uint8_t>(1u << 16);
  std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 17);
  SuperFx *s = nullptr;

  Gsu() { s = superfx_create(rom.data(), (uint32_t)rom.size(), ram.data(), (uint32_t)ram.size()); }
  ~Gsu() { superfx_destroy(s); }
  Gsu(const Gsu &) = delete;
  Gsu &operator=(const Gsu &) = delete;

  // Places a program in ROM; bank 0 address a reads ROM[a & 0x7FFF].
  void load(GsuAsm &a, uint16_t at = 0) {
    const std::vector<uint8_t> p = a.finish();
    memcpy(rom.data() + (at & 0x7FFF), p.data(), p.size());
  }
  // Starts a job the way the main CPU does: R15 through $301E/$301F.
  void go(uint16_t pc = 0) {
    superfx_cpu_write_io(s, 0x301E, (uint8_t)pc);
    superfx_cpu_write_io(s, 0x301F, (uint8_t)(pc >> 8));
  }
  // Runs until STOP (or the step limit); returns the steps taken.
  int run(int limit = 1000000) {
    int n = 0;
    while ((s->sfr & kSfrGo) && n < limit) {
      superfx_run_one(s);
      n++;
    }
    superfx_run_one(s);  // a stopped step lets a pending RAM write land
    return n;
  }
  // Clock units one step costs.
  int64_t step_cost() {
    const int64_t before = s->budget;
    superfx_run_one(s);
    return before - s->budget;
  }
  void run_program(GsuAsm &a, uint16_t at = 0) {
    load(a, at);
    superfx_cpu_write_io(s, 0x3034, 0);  // PBR 0; drops cache lines of an earlier program
    go(at);
    run();
    ASSERT_FALSE(s->sfr & kSfrGo) << "job did not stop";
  }
  bool flag(uint16_t bit) const { return (s->sfr & bit) != 0; }
};
