// A trusted plug-in built as its own shared object: its constructor
// registers "test.plugin" with the executable that loads it. Activated, it
// asks for 8 KiB of synthetic SRAM, counts frames and swallows every APU
// port write, keeping the count of each where the test can read it.
#include <cstdint>

#include "mods/mod_runtime.h"

namespace {

int g_frames, g_apu_writes, g_activations;

void on_frame(void) { ++g_frames; }

int on_apu_write(uint16_t, uint8_t) {
  ++g_apu_writes;
  return 1;
}

void activate(void) {
  ++g_activations;
  snes_mod_request_synthetic_sram_c(8192);
  snes_mod_register_frame_callback(on_frame);
  snes_mod_register_apu_write_callback(on_apu_write);
}

__attribute__((constructor)) void register_plugin(void) { snes_mod_register_activation_plugin("test.plugin", activate); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int mods_test_plugin_frames(void) { return g_frames; }
extern "C" __attribute__((visibility("default"))) int mods_test_plugin_apu_writes(void) { return g_apu_writes; }
extern "C" __attribute__((visibility("default"))) int mods_test_plugin_activations(void) { return g_activations; }
// Back to no counts, for a case that loads the plug-in again in the same
// process (the loaded object stays in memory between cases).
extern "C" __attribute__((visibility("default"))) void mods_test_plugin_reset_counts(void) {
  g_frames = g_apu_writes = g_activations = 0;
}
