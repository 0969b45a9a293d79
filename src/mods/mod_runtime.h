// Flat entry points of the mod runtime: initialisation with a mods
// directory and a target identity, the commit before play, the hooks the
// emulation calls, the registry that trusted plug-ins compiled into the
// program use, the peer mod-set comparison and the launcher provider.
// Until the runtime has been initialised (and with no plug-in registered)
// the hooks answer as "no mods". Texts are NUL-terminated; every usable
// output buffer is cleared first and receives its text cut to size-1.
#pragma once
#include <cstdint>

#include "mods/launcher_mod_provider.h"

extern "C" {

typedef void (*SnesModPluginEntry)(void);
typedef void (*SnesModResetCallback)(void);
typedef void (*SnesModFrameCallback)(void);
// Non-zero: the write was consumed and does not reach the APU.
typedef int (*SnesModApuWriteCallback)(uint16_t address, uint8_t value);

// One package row of a listing: installed packages (feature list empty) or
// a peer plan (the non-exempt enabled features, comma-separated).
struct SnesModRow {
  char id[96];
  char version[32];
  char display_name[64];
  char features[192];
};
static_assert(sizeof(SnesModRow) == 384, "SnesModRow is 384 bytes");

// ---- Initialisation and commit ----
// root null = "mods"; null identity texts count as empty. 1 on success,
// else 0 with the reason in snes_mod_runtime_last_error_c.
int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256);
int snes_mod_runtime_commit_c(const char *rom_path);
const char *snes_mod_runtime_last_error_c(void);
void snes_mod_runtime_activate_plugins_c(void);

// ---- Plug-in registry ----
int snes_mod_register_activation_plugin(const char *plugin_id, SnesModPluginEntry entry);
int snes_mod_register_presentation_plugin(const char *plugin_id, SnesModPluginEntry entry);
int snes_mod_register_reset_callback(SnesModResetCallback callback);
int snes_mod_register_frame_callback(SnesModFrameCallback callback);
int snes_mod_register_apu_write_callback(SnesModApuWriteCallback callback);
int snes_mod_request_synthetic_sram_c(unsigned size);

// ---- Hooks the emulation calls ----
// Calls every plug-in frame callback in registration order.
void snes_mod_runtime_frame_tick_c(void);
// Offers a CPU write to an APU port to the plug-in filters; 1 when one of
// them swallowed it, else 0.
int snes_mod_runtime_filter_apu_write_c(unsigned address, unsigned value);
// SRAM size (bytes) an activated plug-in asked for, 0 when none did.
unsigned snes_mod_runtime_synthetic_sram_size_c(void);

// ---- Selection ----
// 1 when the runtime is initialised, the package is selected and the
// feature enabled; 0 otherwise (also for null arguments).
int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id);
int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id, const char *option_id,
                                            char *buffer, unsigned buffer_size);
// The buffer is cleared first (when non-null with a non-zero size); 1 with the
// resource's path copied when it is declared, chosen and fits, else 0.
int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id, const char *resource_id,
                                     char *buffer, unsigned buffer_size);
int snes_mod_runtime_begin_temporary_c(void);
void snes_mod_runtime_end_temporary_c(void);

// ---- Packages ----
int snes_mod_runtime_have_package_c(const char *package_id, const char *version, char *buffer, unsigned size);
int snes_mod_runtime_package_root_c(const char *package_id, const char *version, char *buffer, unsigned size);
int snes_mod_runtime_installed_rows_c(SnesModRow *rows, int capacity);
int snes_mod_runtime_package_digest_c(const char *package_id, const char *version, char *buffer,
                                      uint32_t buffer_size);
int snes_mod_runtime_export_package_c(const char *package_id, const char *version, uint8_t **data,
                                      uint32_t *size, char *digest, unsigned digest_size, char *error,
                                      unsigned error_size);
void snes_mod_runtime_free_blob_c(void *blob);
// Installs a received .snesmod image after checking its SHA-256 (hex, either
// case) and selects the installed version; an installed id@version is
// replaced. Buffers may be null or size 0; texts are cut and terminated.
int snes_mod_runtime_install_blob_c(const uint8_t *data, uint32_t size, const char *expected_sha256,
                                    char *id_buffer, uint32_t id_size, char *version_buffer, uint32_t version_size,
                                    char *error_buffer, uint32_t error_size);
// The launcher's table when the runtime is ready, else null.
RecompLauncherCModProvider *snes_mod_runtime_launcher_provider_c(void);

// ---- Peer mod sets ----
void snes_mod_runtime_set_cosmetic_allow_c(const char *allow_list);
int snes_mod_runtime_get_cosmetic_allow_c(char *buffer, unsigned size);
int snes_mod_runtime_unapproved_cosmetics_c(char *buffer, unsigned size);
int snes_mod_runtime_effective_set_c(char *buffer, unsigned size);
int snes_mod_runtime_check_set_c(const char *host_set, char *message, unsigned message_size);
int snes_mod_runtime_adopt_set_c(const char *host_set, char *message, unsigned message_size);
int snes_mod_runtime_plan_rows_c(SnesModRow *rows, int capacity);
int snes_mod_runtime_exempted_packages_c(char *buffer, unsigned size);
}
