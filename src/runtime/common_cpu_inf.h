// Dispatch from a computed 24-bit guest target to a generated function of
// the live M/X variant, or to the interpreter: exact entry, FastROM mirror,
// RAM-routine guards, reason texts for the tier-2 capture and the dispatch
// counters.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/program_module.h"

struct CpuState;

extern "C" {

extern uint64_t g_dispatch_found1;  // compiled calls made
extern uint64_t g_dispatch_found0;  // lookups that went elsewhere

void cpu_select_program(const DispatchEntry *table, uint32_t count, const RamGuard *guards,
                        uint32_t guard_count);
void cpu_select_interpreted_program(void);
// Stands in for the game module's linked table while no program is
// selected: the rows start-up kept after checking them against the loaded
// ROM. Null returns to the linked table as it is.
void cpu_restrict_linked_program(const DispatchEntry *rows, uint32_t count);

RecompFunc _cpu_dispatch_lookup(CpuState *cpu, uint32_t target);
int dispatch_has_rom_mirror(uint32_t target);
int cpu_dispatch_has_entry(CpuState *cpu, uint32_t target);
uint32_t cpu_dispatch_pc_from(CpuState *cpu, uint32_t target, uint16_t stack_value, uint32_t site);
uint32_t cpu_dispatch_pc(CpuState *cpu, uint32_t target, uint16_t stack_value);
uint32_t cpu_dispatch_call_pc(CpuState *cpu, uint32_t target, uint32_t jsr_pc);
uint32_t cpu_dispatch_call_pc_pushed(CpuState *cpu, uint32_t target, uint32_t return_pc,
                                     uint8_t frame_size, uint32_t *final_return_pc);
uint32_t cpu_dispatch_pc_paired(CpuState *cpu, uint32_t target, uint8_t frame_size);
uint8_t cpu_dispatch_inline_arg_bytes(uint32_t target);
const char *cpu_dispatch_entry_reason(uint32_t target, int variant_index);
int cpu_aot_rom_mapping_matches(uint32_t target, uint32_t image_offset, int n);
void cpu_dispatch_found_totals(uint64_t *hits, uint64_t *misses);
// Forgets how often each RAM guard refused (its messages print at the 1st,
// 2nd, 4th... refusal per process), as at process start (tests).
void cpu_ram_guard_reports_reset(void);
int cpu_dispatch_log_count(void);
const void *cpu_dispatch_log_at(int index);
void CpuDispatchLogDumpJson(FILE *f);

}  // extern "C"
