// Flat entry points of the mod runtime that the emulation calls. Until the
// mod runtime has been initialised (and with no plug-in registered) they
// answer as "no mods": no frame callbacks, no APU filters, no synthetic SRAM,
// no enabled features and no resources.
#pragma once
#include <cstdint>

extern "C" {
// Calls every registered plug-in frame callback in registration order.
void snes_mod_runtime_frame_tick_c(void);
// Offers a CPU write to an APU port to the plug-in filters; 1 when one of
// them swallowed it, else 0.
int snes_mod_runtime_filter_apu_write_c(unsigned address, unsigned value);
// SRAM size (bytes) an activated plug-in asked for, 0 when none did.
unsigned snes_mod_runtime_synthetic_sram_size_c(void);
// 1 when the runtime is initialised, the package is selected and the
// feature enabled; 0 otherwise (also for null arguments).
int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
// The buffer is cleared first (when non-null with a non-zero size); 1 with the
// resource's path copied when it is declared, chosen and fits, else 0.
int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, unsigned buffer_size);
}
