// The live selection: whether a feature is enabled (the built-in coverage
// feature through the tier-2 capture), option values, chosen resource paths
// (per feature or shared by key), disabling the rivals of a feature that
// claims the same plug-in, and temporary sets that let the game run with a
// peer's choices without overwriting the player's own.
#include <new>

#include "mods/mod_runtime_internal.h"
#include "runtime/tier2_capture.h"

namespace Vornak {

namespace {

// Makes `into`'s feature entries take over the resource paths of every
// feature entry of `from`, creating missing entries.
void carry_resource_paths(const Selection &from, Selection &into) {
  // Each feature's whole path map is replaced, so a path that only `into` held for that feature is
  // dropped. Enabled flags, options and versions in `into` stay as they were; a package entry
  // created here has an empty version, which package_entry pins on its next use.
  for (const auto &pkg : from)
    for (const auto &feat : pkg.second.features) into[pkg.first].features[feat.first].resource_paths = feat.second.resource_paths;
}

}  // namespace

PackageSelection &package_entry(Runtime &rt, const Package &package) {
  PackageSelection &entry = rt.selection[package.id];
  // An entry already pinned keeps its version, even when the package passed in is another version
  // of the same id.
  if (entry.version.empty()) entry.version = package.version;
  return entry;
}

FeatureSelection &feature_entry(Runtime &rt, const Package &package, const std::string &feature_id) {
  return package_entry(rt, package).features[feature_id];
}

// Until explicit_ is set, the feature follows its manifest default, which is copied into enabled
// on each call. This query therefore writes to the selection and may create entries in it.
bool feature_chosen(Runtime &rt, const Package &package, const Feature &feature) {
  FeatureSelection &entry = feature_entry(rt, package, feature.id);
  bool on = entry.explicit_ ? entry.enabled : feature.default_enabled;
  if (!entry.explicit_) entry.enabled = feature.default_enabled;
  if (!package.builtin) return on;
  // For the built-in package the choice is handed to the capture first, and the capture's own
  // state is the answer, not `on`.
  tier2_capture_set_selection(on);
  return tier2_capture_enabled() != 0;
}

bool feature_enabled(Runtime &rt, const Package &package, const Feature &feature) {
  // feature_chosen runs first, so its writes happen even when the target test then says no.
  return feature_chosen(rt, package, feature) && (package.builtin || targets_running_game(rt, package));
}

// Without a shared key the path is the feature's own. With one, shared_resources answers first;
// otherwise the first non-empty path among the selected packages' resources with that key wins. An
// empty result means no path was chosen.
std::string resource_path(Runtime &rt, const Package &package, const Feature &feature, const Resource &resource) {
  if (resource.shared_key.empty()) {
    FeatureSelection &entry = feature_entry(rt, package, feature.id);
    auto it = entry.resource_paths.find(resource.id);
    return it != entry.resource_paths.end() ? it->second : std::string();
  }
  auto shared = rt.shared_resources.find(resource.shared_key);
  if (shared != rt.shared_resources.end()) return shared->second;
  for (const Package *p : selected_packages(rt)) {
    for (const Resource &r : p->resources) {
      if (r.shared_key != resource.shared_key) continue;
      FeatureSelection &entry = feature_entry(rt, *p, r.feature);
      auto it = entry.resource_paths.find(r.id);
      if (it != entry.resource_paths.end() && !it->second.empty()) {
        // Later lookups of this key stop at this stored path and no longer read the feature
        // entries.
        rt.shared_resources[resource.shared_key] = it->second;
        return it->second;
      }
    }
  }
  return std::string();
}

std::vector<PluginRival> deselect_plugin_rivals(Runtime &rt, const Package &package, const Feature &feature) {
  std::vector<PluginRival> turned_off;
  for (const Package *p : selected_packages(rt)) {
    for (const Feature &g : p->features) {
      // Other features of the same package can still be rivals; just the feature being enabled is
      // passed over.
      if (p->id == package.id && g.id == feature.id) continue;
      const std::string *shared = nullptr;
      // A rival listing {y, x} against a feature listing {x, y} is reported with y, the first
      // match in the rival's own order.
      for (const std::string &id : g.plugins) {
        for (const std::string &mine : feature.plugins)
          if (id == mine) shared = &id;
        if (shared) break;
      }
      if (!shared || !feature_enabled(rt, *p, g)) continue;
      FeatureSelection &entry = feature_entry(rt, *p, g.id);
      entry.enabled = false;
      // Without this flag the next feature_chosen call would put default_enabled back and could
      // turn the rival on again.
      entry.explicit_ = true;
      if (p->builtin) tier2_capture_set_selection(false);
      turned_off.push_back({p, &g, *shared});
    }
  }
  return turned_off;
}

}  // namespace Vornak

using namespace Vornak;

extern "C" int snes_mod_runtime_feature_enabled_c(const char *package_id, const char *feature_id) {
  try {
    Runtime &rt = state();
    if (!package_id || !feature_id || !rt.ready) return 0;
    const Package *p = selected_package(rt, package_id);
    const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
    return f && feature_enabled(rt, *p, *f) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_runtime_feature_option_value_c(const char *package_id, const char *feature_id,
                                                       const char *option_id, char *buffer, unsigned buffer_size) {
  try {
    Runtime &rt = state();
    if (!package_id || !feature_id || !option_id || !buffer || buffer_size == 0 || !rt.ready) return 0;
    const Package *p = selected_package(rt, package_id);
    const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
    const Option *o = f ? find_option(*p, feature_id, option_id) : nullptr;
    if (!o) return 0;
    FeatureSelection &entry = feature_entry(rt, *p, f->id);
    auto it = entry.options.find(o->id);
    // A text too long for the buffer still counts as success: "false" in a 4-byte buffer arrives
    // as "fal" with result 1.
    copy_text(buffer, buffer_size, it != entry.options.end() ? it->second : o->default_value);
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_runtime_resource_path_c(const char *package_id, const char *feature_id,
                                                const char *resource_id, char *buffer, unsigned buffer_size) {
  // Clearing before the checks leaves an empty text on each failing return, including the
  // out-of-memory one.
  if (buffer && buffer_size) buffer[0] = 0;
  try {
    Runtime &rt = state();
    if (!package_id || !feature_id || !resource_id || !buffer || buffer_size == 0 || !rt.ready) return 0;
    const Package *p = selected_package(rt, package_id);
    const Feature *f = p ? find_feature(*p, feature_id) : nullptr;
    const Resource *r = f ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!r) return 0;
    const std::string path = resource_path(rt, *p, *f, *r);
    // A cut path would name a different file, so it is refused: 10 characters need a buffer of at
    // least 11 bytes.
    if (path.empty() || path.size() >= buffer_size) return 0;
    copy_text(buffer, buffer_size, path);
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int snes_mod_runtime_begin_temporary_c(void) {
  try {
    Runtime &rt = state();
    if (!rt.ready) return 0;
    // A repeated begin keeps the first snapshot, since a second copy would replace the player's
    // choices with the temporary ones. Begins are not counted, so one end closes them all.
    if (!rt.temporary_active) {
      rt.saved_selection = rt.selection;
      // Set after the copy, so running out of memory there leaves no temporary set marked active.
      rt.temporary_active = true;
    }
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" void snes_mod_runtime_end_temporary_c(void) {
  try {
    Runtime &rt = state();
    if (!rt.temporary_active) return;
    // Must precede the move below, which discards the temporary selection: resource paths picked
    // while it was active are kept for the player.
    carry_resource_paths(rt.selection, rt.saved_selection);
    rt.selection = std::move(rt.saved_selection);
    rt.saved_selection.clear();
    rt.temporary_active = false;
    // The commit results may belong to the temporary set, so they return to their initial state.
    rt.committed_valid = true;
    rt.committed_diagnostics.clear();
    rt.committed_plugins.clear();
    rt.cosmetic_allow.clear();
    // Runs last, once the player's selection is back in place to be validated.
    refresh_validation();
  } catch (const std::bad_alloc &) {
  }
}
