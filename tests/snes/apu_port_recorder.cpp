// Records the writes that reach the APU ports ($2140-$217F) through the
// register router, so the DMA tests can see the order of B-bus registers a
// transfer touches. The recorder is a port write observer of the real
// router: it sees every write and consumes none.
#include "runtime/program_module.h"
#include "runtime/register_router.h"
#include "snes_test_support.h"

std::vector<std::pair<uint16_t, uint8_t>> g_test_apu_writes;

namespace {
int record_apu_write(uint16_t addr, uint8_t value) {
  g_test_apu_writes.emplace_back(addr, value);
  return 0;
}
const bool s_recorder_installed = RtlAddApuPortObserver(record_apu_write) != 0;
}  // namespace
