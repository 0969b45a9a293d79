// What a package is checked for before it is installed or a feature of it
// is enabled, so that a package that could never work says why at once
// instead of failing at PLAY or doing nothing in the game: a target that is
// another game or ROM dump, and a translation table its plug-in could not
// use (a table that does not read, or a source_hex that is no hex text and
// would leave its patch unapplied).
#include <algorithm>

#include "mods/mod_runtime_internal.h"
#include "mods/snes_text_plugin.h"
#include "mods/snes_text_xlate_internal.h"

namespace Vornak {

namespace {

std::string short_digest(const std::string &hex) { return hex.size() > 12 ? hex.substr(0, 12) + "..." : hex; }

bool claims(const Feature &feature, const char *plugin_id) {
  return std::find(feature.plugins.begin(), feature.plugins.end(), plugin_id) != feature.plugins.end();
}

}  // namespace

std::string other_target_reason(const Runtime &rt, const Package &package) {
  const Target &t = package.targets.front();
  return package.name + " " + package.version + " is made for another game or ROM dump (" + t.game_id +
         ", ROM SHA-256 " + short_digest(t.rom_sha256) + "); this game is " + rt.game_id + ", ROM SHA-256 " +
         short_digest(rt.rom_sha256) + ".";
}

bool check_package_target(const Runtime &rt, const Package &package, std::string &error, const char *outcome) {
  if (package.builtin || targets_running_game(rt, package)) return true;
  error = other_target_reason(rt, package) + " " + outcome;
  return false;
}

bool check_feature_files(const Package &package, const Feature &feature, std::string &error,
                         const std::string &shown_dir) {
  if (package.builtin || !claims(feature, kSnesTextPluginId)) return true;
  const fs::path table = package.path / kSnesTextPluginTable;
  const std::string shown = shown_dir.empty() ? table.string() : (fs::path(shown_dir) / kSnesTextPluginTable).string();
  std::string why;
  if (xlate::check_table(table.string(), shown, &why)) return true;
  error = feature.name + ": " + why;
  return false;
}

bool check_package_files(const Package &package, std::string &error, const std::string &shown_dir) {
  for (const Feature &f : package.features)
    if (!check_feature_files(package, f, error, shown_dir)) return false;
  return true;
}

}  // namespace Vornak
