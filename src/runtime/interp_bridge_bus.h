// The interpreter bridge's byte accesses as inline functions: a short path
// for the pages of the direct table (and work-RAM stores) and an out-of-line
// rest, so the common access pays for no register saves. Shared by the
// exported bus functions, the interpreter's callbacks and the bridge's own
// step, which compiles them into every instruction.
#pragma once
#include <cstdint>

#include "runtime/cpu_state.h"
#include "runtime/interp_bridge_internal.h"
#include "runtime/write_log.h"

extern "C" {
// The game module's work-RAM store hooks (weak: absent in unit tests).
void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val) __attribute__((weak));
}

namespace bridge {

uint8_t bus_read_rest(CpuState *cpu, uint32_t addr24);
void bus_write_rest(CpuState *cpu, uint32_t addr24, uint8_t value);

static inline __attribute__((always_inline)) uint8_t bus_read(CpuState *cpu, uint32_t addr24) {
  addr24 &= 0xFFFFFF;
  if (s_direct.on) {
    // Work RAM and plain ROM: what cpu_read8 would do, without the decode.
    const uint32_t page = addr24 >> 12;
    if (const uint8_t *p = s_direct.read[page]) {
      if (s_interp_bus_timing_active) {
        s_interp_bus_cycles++;
        s_interp_bus_master += direct_page_speed(page);
      }
      *s_direct.last_bus_address = addr24;
      const uint8_t v = p[addr24 & 0xFFF];
      cpu->open_bus = v;
      return v;
    }
  }
  return bus_read_rest(cpu, addr24);
}

static inline __attribute__((always_inline)) void bus_write(CpuState *cpu, uint32_t addr24,
                                                           uint8_t value) {
  addr24 &= 0xFFFFFF;
  const uint8_t bank = (uint8_t)(addr24 >> 16);
  const uint16_t a = (uint16_t)addr24;
  if (s_direct.on && ((bank & 0xFE) == 0x7E || (!(bank & 0x40) && a < 0x2000)) &&
      !g_wlog_active && g_wlog_addr_enabled == 0 && !g_stage_window_store_hook) {
    // A work-RAM store as cpu_write8 makes it, without the decode (no write
    // log armed, no store-window hook installed). Work RAM is an 8-cycle
    // region in every bank that reaches it.
    if (s_interp_bus_timing_active) {
      s_interp_bus_cycles++;
      s_interp_bus_master += 8;
    }
    g_interp_bridge_write_epoch++;
    *s_direct.last_bus_address = addr24;
    cpu->open_bus = value;
    const uint32_t off = bank == 0x7F ? 0x10000u + a : a;
    const uint8_t prev = g_ram[off];
    g_ram[off] = value;
    if (debug_on_wram_write_byte) debug_on_wram_write_byte(off, prev, value);
    return;
  }
  bus_write_rest(cpu, addr24, value);
}

}  // namespace bridge
