// Execution policy: whether hand-made optimised replacements may run beside
// the faithful code (the "floor") and whose results count. Resolved once per
// process from the build default, VORNAK_EXECUTION_MODE and
// VORNAK_FORCE_FLOOR.
#pragma once
#include <cstdint>

// Modes: 0 off, 1 on, 2 force, 3 verify, 4 auto. Any other value counts as
// off: it resolves to 0 and the predicates answer as for 0.
extern "C" {
uint32_t vornak_execution_mode(uint32_t build_default);
const char *vornak_execution_mode_name(uint32_t mode);
int vornak_execution_optimized_allowed(uint32_t mode);
int vornak_execution_publishes_floor(uint32_t mode);
int vornak_execution_fallback_is_failure(uint32_t mode);
// Null or empty names are ignored; the first 32 names are kept (not copied).
void vornak_execution_register_optimization(const char *name);
uint32_t vornak_execution_optimization_count(void);
// Counts one fallback to the floor and returns the new total.
uint32_t vornak_execution_note_fallback(const char *floor_name);
uint32_t vornak_execution_fallback_count(void);
// Forgets the resolved mode, the registrations and the fallback count, so
// the next vornak_execution_mode call resolves again (for tests that run
// several policies in one process).
void vornak_execution_reset(void);
}
