// Diagnostic logs of guest writes. The scoped log records every write made
// while one chosen generated function (or interpreter run) is active; the
// address log records writes to a range of work-RAM addresses and can stop
// the process when a chosen byte receives a suspicious value. Neither
// changes any store.
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

extern "C" {

extern FILE *g_wlog_fp;
extern int g_wlog_calls;
extern bool g_wlog_active;
// The interpreter bridge's recent-steps dump (n steps, stream), installed
// before main; the address log's halt calls it with 512.
extern void (*g_interp_recent_dump_hook)(int n, FILE *f);

// 1 when the scoped log's file is open and fewer than the maximum number of
// scopes have completed (configures the log on first use).
int wlog_scope_available(void);
void wlog_scope_enter(const char *name);
void wlog_scope_exit(void);
// Configures the address log from the environment (once).
void wlog_addr_lazy(void);
// The machine's WRAM write hook: 17-bit offset, byte, source tag (or null).
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char *tag);
// Closes both logs and forgets their VORNAK_WLOG* settings (read once per
// process, at the first write), as at process start (tests).
void wlog_reset(void);

}  // extern "C"

// --- Used by the bus and the call stack of the runtime ---

// RecompStack level that opened the current scope, -1 when none.
extern int g_wlog_scope_level;
// -1 not yet configured, 0 off, 1 armed.
extern int g_wlog_addr_enabled;
// -1 not yet tested, 0 off, 1 configured.
extern int g_wlog_scoped_state;

// Called by RecompStackPush for a new level (slow path of the scoped log).
void wlog_on_stack_push(const char *name, int level);
// Slow path of a bus write (width 1 or 2).
void wlog_bus_write_slow(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value, int width);

// Called first by every cpu_write8 / cpu_write16; one branch when both logs
// are idle.
inline void wlog_bus_write(CpuState *cpu, uint8_t bank, uint16_t addr, uint16_t value, int width) {
  if (__builtin_expect(g_wlog_active || g_wlog_addr_enabled != 0, 0))
    wlog_bus_write_slow(cpu, bank, addr, value, width);
}
