// Records the writes that reach the APU ports ($2140-$217F) through the
// register router, so the DMA tests can see the order of B-bus registers a
// transfer touches. The recorder is a port write observer of the real
// router: it sees every write and consumes none.
#include "runtime/program_module.h"
#include "runtime/register_router.h"
#include "snes_test_support.h"

// The game module's linked tables, which the runtime behind the router
// refers to: this test program has no generated code.
extern "C" {
const DispatchEntry g_dispatch_table[1] = {};
const uint32_t g_dispatch_table_count = 0;
const RamGuard g_ram_routine_guards[1] = {};
const uint32_t g_ram_routine_guard_count = 0;
}

std::vector<std::pair<uint16_t, uint8_t>> g_test_apu_writes;

namespace {
int record_apu_write(uint16_t addr, uint8_t value) {
  g_test_apu_writes.emplace_back(addr, value);
  return 0;
}
const bool s_recorder_installed = RtlAddApuPortObserver(record_apu_write) != 0;
}  // namespace
