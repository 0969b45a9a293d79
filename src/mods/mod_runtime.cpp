#include "mods/mod_runtime.h"

// The mod runtime is not started in this build stage: no catalog is loaded
// and no plug-in can register, so every hook answers as "no mods".

extern "C" void snes_mod_runtime_frame_tick_c(void) {}

extern "C" int snes_mod_runtime_filter_apu_write_c(unsigned address, unsigned value) {
  (void)address;
  (void)value;
  return 0;
}

extern "C" unsigned snes_mod_runtime_synthetic_sram_size_c(void) { return 0; }

extern "C" int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  (void)package_id;
  (void)feature_id;
  return 0;
}

extern "C" int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id,
                                                const char *resource_id, char *buffer, unsigned buffer_size) {
  (void)package_id;
  (void)feature_id;
  (void)resource_id;
  if (buffer && buffer_size) buffer[0] = 0;
  return 0;
}
