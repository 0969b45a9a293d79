// The linked program tables of a build without translated code: an empty
// dispatch table and no RAM-routine guards, so every guest instruction runs
// in the interpreter. Tools, benchmarks and tests that run guest code
// without the title's game module link this library last; a program that
// links the game module (or its own tables) never pulls this file in.
#include "runtime/program_module.h"

extern "C" {
const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamGuard g_ram_routine_guards[1] = {};
const uint32_t g_ram_routine_guard_count = 0;
}
