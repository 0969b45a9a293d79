// Test-side stand-ins for runtime services the machine calls but that are
// not linked into these tests. Weak, so a real definition wins wherever one
// is linked. RtlApuWrite records the B-bus writes to $2140-$217F so that the
// DMA tests can see the order of B-bus registers a transfer touches.
#include "snes_test_support.h"

std::vector<std::pair<uint16_t, uint8_t>> g_test_apu_writes;

extern "C" {
__attribute__((weak)) int g_interp_apu_driving = 0;
__attribute__((weak)) void rtl_sync_apu_to_cpu_locked(void) {}
__attribute__((weak)) uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t val) { return val; }
__attribute__((weak)) void RtlApuWrite(uint16_t adr, uint8_t val) { g_test_apu_writes.emplace_back(adr, val); }
}
