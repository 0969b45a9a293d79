// The translation plug-in: at activation it finds the committed feature that
// claims it, reads "translation.toml" from that feature's package folder
// into the text translation engine, applies the table once (so the ROM's
// text is replaced before the first frame runs) and then once per frame.
#include "mods/snes_text_plugin.h"

#include <cstdio>
#include <string>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_xlate.h"
#include "mods/snes_text_xlate_internal.h"

namespace {

// The feature's "language" option when its package declares one.
std::string FeatureLanguage(const Vornak::ResolvedPlugin &claim) {
  char language[64];
  if (!snes_mod_runtime_feature_option_value_c(claim.package_id.c_str(), claim.feature_id.c_str(), "language",
                                               language, sizeof language))
    return std::string();
  return language;
}

bool LoadTable(const Vornak::ResolvedPlugin &claim) {
  Vornak::Runtime &rt = Vornak::state();
  const Vornak::Package *package = Vornak::selected_package(rt, claim.package_id);
  if (!package) return false;
  const std::string table = (package->path / kSnesTextPluginTable).string();
  const std::string language = FeatureLanguage(claim);
  if (!snes_text_xlate_init_c(table.c_str(), language.empty() ? nullptr : language.c_str())) {
    fprintf(stderr, "mods: %s/%s: %s\n", claim.package_id.c_str(), claim.feature_id.c_str(),
            snes_text_xlate_last_error_c());
    return false;
  }
  if (language.empty()) snes_text_xlate_set_language_c(Vornak::xlate::state().default_language.c_str());
  char shown[64];
  snes_text_xlate_identity_c(shown, sizeof shown);
  fprintf(stderr, "mods: %s/%s: translation table %s, language %s\n", claim.package_id.c_str(),
          claim.feature_id.c_str(), table.c_str(), shown);
  return true;
}

}  // namespace

extern "C" void snes_text_plugin_activate(void) {
  for (const Vornak::ResolvedPlugin &claim : Vornak::state().committed_plugins) {
    if (claim.id != kSnesTextPluginId) continue;
    if (!LoadTable(claim)) return;
    snes_mod_register_frame_callback(snes_text_xlate_on_frame_c);
    snes_text_xlate_on_frame_c();
    return;
  }
}

extern "C" void snes_text_plugin_reset(void) { snes_text_xlate_shutdown_c(); }

extern "C" void snes_text_plugin_register(void) {
  snes_mod_register_activation_plugin(kSnesTextPluginId, snes_text_plugin_activate);
  snes_mod_register_reset_callback(snes_text_plugin_reset);
}
