/*
 * Replaces the register router with functions that log accesses to s_log and answer reads through
 * s_reader, so tests can script register values and inspect the order of accesses. The definitions
 * are weak and give way to real ones. Clearing the log leaves the reader in place; passing null to
 * the setter restores the default.
 */
#include "standins/standins.h"

#include "runtime/cpu_state.h"
#include "runtime/register_router.h"

namespace {
std::vector<StandinRegAccess> s_log;
uint8_t default_reader(uint16_t addr, uint8_t) { return (uint8_t)(addr ^ 0xA5); }
StandinRegReader s_reader = default_reader;
}  // namespace

std::vector<StandinRegAccess> &standin_reg_log() { return s_log; }
void standin_reg_clear() { s_log.clear(); }
void standin_reg_set_reader(StandinRegReader reader) { s_reader = reader ? reader : default_reader; }

extern "C" {

__attribute__((weak)) uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus) {
  uint8_t v = s_reader(addr, open_bus);
  s_log.push_back({StandinRegAccess::kRead8, addr, v, open_bus});
  return v;
}

__attribute__((weak)) void WriteReg(uint16_t addr, uint8_t value) {
  s_log.push_back({StandinRegAccess::kWrite8, addr, value, 0});
}

// The router services the machine's CPU-side ports call.
__attribute__((weak)) int g_interp_apu_driving = 0;
__attribute__((weak)) void rtl_sync_apu_to_cpu_locked(void) {}
__attribute__((weak)) uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
__attribute__((weak)) void RtlApuWrite(uint16_t addr, uint8_t value) {
  s_log.push_back({StandinRegAccess::kWrite8, addr, value, 0});
}

// Asks the reader twice, low byte first, but logs one entry. The low byte is the open-bus value
// for the second read, and the high byte stays in g_cpu.open_bus. By default $4210 gives $B5 and
// $B4, so $B4B5.
__attribute__((weak)) uint16_t ReadRegWord(uint16_t addr) {
  uint8_t lo = s_reader(addr, g_cpu.open_bus);
  uint8_t hi = s_reader((uint16_t)(addr + 1), lo);
  uint16_t v = (uint16_t)(lo | (hi << 8));
  s_log.push_back({StandinRegAccess::kRead16, addr, v, 0});
  g_cpu.open_bus = hi;
  return v;
}

__attribute__((weak)) void WriteRegWord(uint16_t addr, uint16_t value) {
  s_log.push_back({StandinRegAccess::kWrite16, addr, value, 0});
}

}  // extern "C"
