#include "bridge_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge.h"
#include "runtime/program_module.h"
#include "runtime/recomp_hw.h"
#include "snes/snes.h"
#include "support/reset_each_case.h"
#include "support/test_files.h"

namespace {
// Each case reads the bridge's and the interpreter's switches afresh,
// starts with nothing said once yet and with no run outcome an earlier case
// left untaken, as a new process would.
void fresh_bridge() {
  interp_bridge_reset_switches();
  interp816_reset_diag_switches();
  interp_bridge_lle_took_quiescent();
  interp_bridge_lle_took_wai();
  interp_bridge_lle_took_stp();
  interp_bridge_lle_took_budget();
}
const bool kFreshBridge = reset_before_each_case(&fresh_bridge);
}  // namespace

int g_bridge_sub_add_calls;
int g_bridge_wait_iterations;
uint16_t g_bridge_drop_s;

std::vector<uint8_t> bridge_read_rom(const std::string &name) { return test_read_rom(name); }

void bridge_start(const std::string &name) {
  std::vector<uint8_t> rom = bridge_read_rom(name);
  ASSERT_FALSE(rom.empty()) << name;
  memset(g_ram, 0, kWramSize);
  if (g_snes) {  // a test that starts twice replaces its machine
    snes_free(g_snes);
    g_snes = nullptr;
  }
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  g_cpu.e = 0;
  g_cpu.m = 1;
  g_cpu.x = 1;
  g_cpu.S = 0x01FF;
  g_cpu.D = 0;
  g_cpu.DB = 0;
  g_cpu.PB = 0;
}

void bridge_run_deadlined(int runs, uint64_t base, uint64_t step, const std::function<void()> &after_run) {
  uint32_t pc = (uint32_t)cpu_read8(&g_cpu, 0, 0xFFFC) | (cpu_read8(&g_cpu, 0, 0xFFFD) << 8);
  for (int run = 0; run < runs; run++) {
    interp_bridge_set_master_deadline(g_cpu.master_clock + base + step * (uint64_t)run);
    EXPECT_EQ(interp_bridge_run_until_quiescent(&g_cpu, pc), 1u);
    interp_bridge_set_master_deadline(0);
    pc = interp_bridge_lle_resume_pc();
    after_run();
  }
}

RegSnapshot bridge_regs() {
  const CpuState &c = g_cpu;
  return {c.A, c.X, c.Y, c.S, c.D, c.DB, c.PB, c.m, c.x, c.e, c.n, c.v, c.z, c.c, c.i, c.d};
}

void bridge_push(uint8_t v) {
  cpu_write8(&g_cpu, 0, g_cpu.S, v);
  g_cpu.S = (uint16_t)(g_cpu.S - 1);
}

// ---- Hand-written translated functions in the generated form --------------

namespace {

inline uint8_t mirrors_to_p(CpuState *cpu) {
  uint8_t p = (uint8_t)((cpu->c ? 0x01 : 0) | (cpu->z ? 0x02 : 0) | (cpu->i ? 0x04 : 0) |
                        (cpu->d ? 0x08 : 0) | (cpu->x ? 0x10 : 0) | (cpu->m ? 0x20 : 0) |
                        (cpu->v ? 0x40 : 0) | (cpu->n ? 0x80 : 0));
  cpu->P = p;
  return p;
}

inline void p_to_mirrors(CpuState *cpu) {
  uint8_t p = cpu->P;
  cpu->m = (p >> 5) & 1;
  cpu->x = (p >> 4) & 1;
  cpu->i = (p >> 2) & 1;
  cpu->d = (p >> 3) & 1;
  cpu->n = (p >> 7) & 1;
  cpu->v = (p >> 6) & 1;
  cpu->z = (p >> 1) & 1;
  cpu->c = p & 1;
  if (cpu->x) {
    cpu->X &= 0xFF;
    cpu->Y &= 0xFF;
  }
}

inline void write_a_m(CpuState *cpu, uint16_t v) {
  cpu->A = cpu->m ? (uint16_t)((cpu->A & 0xFF00) | (v & 0xFF)) : v;
}

inline uint32_t rate(CpuState *cpu) { return (g_memsel && cpu->PB >= 0x80) ? 6u : 8u; }

inline void charge(CpuState *cpu, uint32_t n) {
  cpu->cycles += n;
  cpu->bus_time = cpu->master_clock;
  cpu->master_clock += (uint64_t)n * rate(cpu);
}

// Entry frame of a variant: returns the expected return address (-1 none).
int64_t entry_frame(CpuState *cpu, uint16_t *entry_s, uint8_t *entry_kind) {
  *entry_s = cpu->S;
  *entry_kind = cpu->host_return_valid;
  if (cpu_take_tailcall_return_context(entry_s, entry_kind)) cpu->host_return_valid = *entry_kind;
  int64_t expected = -1;
  if (*entry_kind == 2 || *entry_kind == 3) {
    uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(*entry_s + 1));
    uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(*entry_s + 2));
    uint8_t bank = *entry_kind == 3 ? cpu_read8(cpu, 0, (uint16_t)(*entry_s + 3)) : cpu->PB;
    expected = ((((hi << 8) | lo) + 1) & 0xFFFF) | ((uint32_t)bank << 16);
  }
  if (g_recomp_stack_top > 0) g_cpu_entry_s[g_recomp_stack_top - 1] = *entry_s;
  return expected;
}

// RTL at the entry S (the only return these functions make).
uint32_t rtl_balanced(CpuState *cpu, uint16_t entry_s, uint8_t entry_kind, int64_t expected,
                      uint32_t site) {
  uint8_t lo = cpu_read8(cpu, 0, (uint16_t)(cpu->S + 1));
  uint8_t hi = cpu_read8(cpu, 0, (uint16_t)(cpu->S + 2));
  uint8_t bank = cpu_read8(cpu, 0, (uint16_t)(cpu->S + 3));
  cpu->S = (uint16_t)(cpu->S + 3);
  uint32_t t = ((((hi << 8) | lo) + 1) & 0xFFFF) | ((uint32_t)bank << 16);
  if (entry_kind == 3 && (int64_t)t == expected) {
    RecompStackPop();
    return 0;
  }
  RecompStackPop();
  if (entry_kind == 3 && !cpu_dispatch_has_entry(cpu, t))
    return interp_tier_dispatch_rewritten_return(cpu, t, site);
  return cpu_dispatch_pc_from(cpu, t, (uint16_t)(entry_s + 3), site);
}

}  // namespace

extern "C" {

// $00:8100: REP #$20; LDA #$1234; STA $0320; SEP #$20; INC $0310; LDY #$09; RTL
uint32_t bank_00_8100_M1X1(CpuState *cpu) {
  static const char kName[] = "bank_00_8100_M1X1";
  g_last_recomp_func = kName;
  RecompStackPush(kName);
  cpu_dbg_funcname(kName);
  g_bridge_sub_add_calls++;
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    RecompStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x8100u);
  }
  uint16_t entry_s;
  uint8_t entry_kind;
  int64_t expected = entry_frame(cpu, &entry_s, &entry_kind);
  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    RecompStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x8100u);
  }
  charge(cpu, 28);
  mirrors_to_p(cpu);
  cpu->P &= (uint8_t)~0x20;
  p_to_mirrors(cpu);
  write_a_m(cpu, 0x1234);
  cpu->n = (cpu->A & 0x8000) ? 1 : 0;
  cpu->z = cpu->A == 0;
  cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
  cpu_write16(cpu, cpu->DB, 0x0320, cpu->A);
  mirrors_to_p(cpu);
  cpu->P |= 0x20;
  p_to_mirrors(cpu);
  uint8_t v = (uint8_t)(cpu_read8(cpu, cpu->DB, 0x0310) + 1);
  cpu_write8(cpu, cpu->DB, 0x0310, v);
  cpu->n = (v & 0x80) ? 1 : 0;
  cpu->z = v == 0;
  cpu->Y = 0x09;
  cpu->n = 0;
  cpu->z = 0;
  cpu->P = (uint8_t)(cpu->P & 0x7D);
  return rtl_balanced(cpu, entry_s, entry_kind, expected, 0x008112);
}

// $00:8200: LDA $0400; BEQ $8200; RTL
uint32_t bank_00_8200_M1X1(CpuState *cpu) {
  static const char kName[] = "bank_00_8200_M1X1";
  g_last_recomp_func = kName;
  RecompStackPush(kName);
  cpu_dbg_funcname(kName);
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    RecompStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x8200u);
  }
  uint16_t entry_s;
  uint8_t entry_kind;
  int64_t expected = entry_frame(cpu, &entry_s, &entry_kind);
  for (;;) {
    WatchdogCheck();
    if (interp_bridge_lle_master_deadline_reached(cpu)) {
      RecompStackPopYield();
      return interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x8200u);
    }
    charge(cpu, 6);
    g_bridge_wait_iterations++;
    uint8_t v = cpu_read8(cpu, cpu->DB, 0x0400);
    write_a_m(cpu, v);
    cpu->n = (v & 0x80) ? 1 : 0;
    cpu->z = v == 0;
    cpu->P = (uint8_t)((cpu->P & 0x7D) | (cpu->n ? 0x80 : 0) | (cpu->z ? 0x02 : 0));
    if (!cpu->z) break;
    cpu->cycles += 1;
    cpu->master_clock += rate(cpu);
  }
  WatchdogCheck();
  if (interp_bridge_lle_master_deadline_reached(cpu)) {
    RecompStackPopYield();
    return interp_bridge_lle_yield_unwind(cpu, ((uint32_t)cpu->PB << 16) | 0x8205u);
  }
  charge(cpu, 6);
  return rtl_balanced(cpu, entry_s, entry_kind, expected, 0x008205);
}

// $00:8380: a callee that leaves its caller's frame: S becomes
// g_bridge_drop_s and it asks its caller to drop one more level.
uint32_t bank_00_8380_M1X1(CpuState *cpu) {
  static const char kName[] = "bank_00_8380_M1X1";
  g_last_recomp_func = kName;
  RecompStackPush(kName);
  cpu->S = g_bridge_drop_s;
  RecompStackPop();
  return 1;
}

// The linked dispatch table of this test program.
extern const DispatchEntry g_dispatch_table[] = {
    {0x008100, {nullptr, nullptr, nullptr, bank_00_8100_M1X1}, 0},
    {0x008200, {nullptr, nullptr, nullptr, bank_00_8200_M1X1}, 0},
    {0x008380, {nullptr, nullptr, nullptr, bank_00_8380_M1X1}, 0},
};
extern const uint32_t g_dispatch_table_count = 3;
extern const RamGuard g_ram_routine_guards[] = {{0, 0, 0}};
extern const uint32_t g_ram_routine_guard_count = 0;

}  // extern "C"
