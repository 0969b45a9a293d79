// The one place that decides whether a mod feature or package is listed.
#include <cstring>
#include <memory>

#include "launcher/mod_provider.h"

namespace {

// Applies one rule to single features, to packages and to the total. A visible feature is always
// listed; a hidden one is listed only when it is enabled and the provider does not conceal hidden
// features. The two walks reuse one record and zero it before each fetch, so nothing carries over
// from the feature before.
bool conceals(const RecompLauncherCModProvider *p) { return p && p->conceal_hidden_features != 0; }
bool can_walk(const RecompLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }

}  // namespace

extern "C" {

int launcher_mod_feature_concealed(const RecompLauncherCModProvider *provider,
                                   const RecompLauncherCModFeature *feature) {
  // This is not the opposite of being listed: a hidden, disabled feature is neither concealed nor
  // listed when the provider does not ask for concealment.
  return feature && feature->hidden && conceals(provider) ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModProvider *provider,
                                const RecompLauncherCModFeature *feature) {
  if (!feature) return 0;
  if (!feature->hidden) return 1;
  if (conceals(provider)) return 0;
  return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModProvider *provider,
                                const RecompLauncherCModPackage *package) {
  // A package can only drop out through concealment, so without it, or without a way to walk the
  // features, the answer is yes.
  if (!can_walk(provider) || !package || !conceals(provider)) return 1;
  int n = provider->feature_count(provider->user_data);
  if (n <= 0) return 1;
  auto feature = std::make_unique<RecompLauncherCModFeature>();
  bool hidden_seen = false;
  for (int i = 0; i < n; i++) {
    memset(feature.get(), 0, sizeof *feature);
    if (!provider->feature_get(provider->user_data, i, feature.get())) continue;
    feature->package_id[sizeof feature->package_id - 1] = '\0';
    if (strcmp(feature->package_id, package->id) != 0) continue;
    // One visible feature is enough to list the package, so the walk can stop.
    if (!feature->hidden) return 1;
    hidden_seen = true;
  }
  // A package for which no feature was found stays listed; only one whose features are all hidden
  // goes.
  return hidden_seen ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider *provider) {
  if (!can_walk(provider)) return 0;
  int n = provider->feature_count(provider->user_data), listed = 0;
  auto feature = std::make_unique<RecompLauncherCModFeature>();
  for (int i = 0; i < n; i++) {
    memset(feature.get(), 0, sizeof *feature);
    if (provider->feature_get(provider->user_data, i, feature.get()))
      listed += launcher_mod_feature_listed(provider, feature.get());
  }
  return listed;
}
}
