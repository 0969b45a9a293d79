// snes_mod_runtime_initialize_c on its own: a program that can start the
// mod runtime also gets the content-variant registry the runtime declares
// variants to. This file uses no standard-library templates, so only a real
// call of the entry point links it (and the registry with it).
#include "mods/mod_runtime_internal.h"
#include "runtime/content_variant.h"

namespace {
// Keeps the registry linked beside the entry point.
void (*volatile const s_registry_anchor)(void) = snes_variant_clear_declared;
}  // namespace

extern "C" int snes_mod_runtime_initialize_c(const char *root, const char *game_id, const char *rom_sha256) {
  (void)s_registry_anchor;
  return Vornak::initialize_from_c(root, game_id, rom_sha256);
}
