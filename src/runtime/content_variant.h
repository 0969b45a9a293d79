// Content variants: the editions of the game one executable can run. A
// builtin variant is the title's own ROM; a declared variant comes from a mod
// package and is built from a source ROM, optionally patched, and run by a
// program module of this build. The registry holds at most 32, checks which
// declared ones can be built, prepares the chosen one (program module, frame
// driver, GameInfo, its own save folder) and remembers the last selection.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/generic_frame_driver.h"

struct GameInfo;
struct ProgramModule;

constexpr uint32_t kContentVariantMax = 32;

struct ContentVariant {
  // The declaration: copied whole from the mod system or filled by the title.
  char id[64];
  char display_name[64];  // defaults to the id
  char module_id[64];     // builtin default "main"
  char save_key[64];      // folder under "variants"; defaults to the id
  char group[64];         // selector group; defaults to "default"
  int32_t order;          // position in the selector group (ascending)
  int32_t selector_gate;  // nonzero: the selector may appear
  uint32_t gate_address;  // work-RAM offset of the byte that must hold gate_value
  uint8_t gate_value;
  char package_id[64];
  char feature_id[64];
  char source_rom_resource[64];  // empty: the launched ROM
  uint8_t source_digest[32];
  bool source_digest_present;
  char patch_file[1024];  // IPS/BPS patch; empty: none
  uint8_t patched_digest[32];
  bool patched_digest_present;
  GenericBootPolicy boot_policy;
  // Kept by the registry.
  int32_t builtin;
  int32_t available;
  char status[160];  // why the variant cannot be used, for the user
  const ProgramModule *module;
};

extern "C" {

ContentVariant *snes_variant_register_builtin(const char *id, const char *display_name, const char *module_id,
                                              const char *group, int order, int selector_gate, uint32_t gate_address,
                                              uint8_t gate_value);
// Adds or replaces a declared variant; its id, or null when refused.
const char *snes_variant_register_declared(const ContentVariant *declaration);
void snes_variant_clear_declared(void);
// Empties the registry, its bindings and the base save folder it took on
// first use, as at process start (tests).
void snes_variant_reset_registry(void);
uint32_t snes_variant_count(void);
ContentVariant *snes_variant_at(uint32_t index);
ContentVariant *snes_variant_find(const char *id);
ContentVariant *snes_variant_active(void);
int snes_variant_active_profile(void);
void snes_variant_bind_game_info(const char *module_id, const GameInfo *info);
const GameInfo *snes_variant_game_info_for(const ContentVariant *variant);
void snes_variant_refresh(const uint8_t *launched_rom, size_t size);
// Formats the save root of a variant and profile; the length written.
int snes_variant_save_root(const ContentVariant *variant, int profile, const char *base_root, char *buffer,
                           size_t size);
int snes_variant_load_last_selection(const char *base_root, char *id, size_t id_size, int *profile);
int snes_variant_store_last_selection(const char *base_root, const ContentVariant *variant, int profile);
// Activates a variant. 1 with the image to run (image_is_new: a malloc'd
// buffer the caller frees), or 0 with the reason in `error`.
int snes_variant_prepare(const char *id, int profile, const uint8_t *launched_rom, size_t launched_size,
                         uint8_t **out_image, size_t *out_size, int *out_image_is_new, char *error,
                         size_t error_size);

}  // extern "C"
