// The game module's linked tables, which the runtime behind the PPU's frame
// counter refers to: this test program has no generated code.
#include "runtime/program_module.h"

extern "C" {
const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamGuard g_ram_routine_guards[1] = {};
const uint32_t g_ram_routine_guard_count = 0;
}
