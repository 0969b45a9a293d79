// The words beside PLAY when the mods refuse to start: which feature needs
// attention and why, read from the provider's feature records and
// diagnostics, so the player knows what to change on the Mods page.
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_i18n.h"
#include "launcher/mod_provider.h"

namespace {

// Writes a general message first, then walks the provider's features and replaces it when a listed
// one needs attention. The first such feature supplies the name, the reason and the ids; later
// ones only raise the count. The ids can afterwards be handed back to ask whether that feature
// still needs attention. Both entry points need feature_count and feature_get; without them no
// feature is named.
constexpr size_t kIdSize = sizeof(RecompLauncherCModFeature::id);

bool can_walk(const RecompLauncherCModProvider *p) { return p && p->feature_count && p->feature_get; }

// The index-th feature record, terminated; false when it cannot be fetched.
bool fetch(const RecompLauncherCModProvider *p, int index, RecompLauncherCModFeature *f) {
  memset(f, 0, sizeof *f);
  if (!p->feature_get(p->user_data, index, f)) return false;
  f->id[sizeof f->id - 1] = f->package_id[sizeof f->package_id - 1] = '\0';
  f->name[sizeof f->name - 1] = f->package_name[sizeof f->package_name - 1] = '\0';
  f->status[sizeof f->status - 1] = '\0';
  return true;
}

bool attention(const RecompLauncherCModProvider *p, const RecompLauncherCModFeature &f) {
  // A feature that the lists do not show is left out, since the player could not find it there.
  return f.needs_attention && launcher_mod_feature_listed(p, &f);
}

// The feature's first diagnostic message, else its status text.
void reason_of(const RecompLauncherCModProvider *p, const RecompLauncherCModFeature &f, char *out, size_t size) {
  // The status goes in first, so each early return below still leaves a reason; only a diagnostic
  // with text replaces it.
  snprintf(out, size, "%s", f.status);
  if (!p->diagnostic_count || !p->diagnostic_get) return;
  if (p->diagnostic_count(p->user_data, f.package_id, f.id) <= 0) return;
  RecompLauncherCModDiagnostic d{};
  if (!p->diagnostic_get(p->user_data, f.package_id, f.id, 0, &d)) return;
  d.message[sizeof d.message - 1] = '\0';
  if (d.message[0]) snprintf(out, size, "%s", d.message);
}

}  // namespace

void launcher_mod_play_refusal(const RecompLauncherCModProvider *provider, const char *commit_error, char *out,
                               int size, char *package_id, char *feature_id) {
  // Emptied before anything can return, so empty ids tell the caller that no feature was named.
  package_id[0] = feature_id[0] = '\0';
  snprintf(out, size_t(size), "%s", commit_error && *commit_error ? commit_error : "The mod operation failed.");
  if (!can_walk(provider)) return;
  auto f = std::make_unique<RecompLauncherCModFeature>();
  auto first = std::make_unique<RecompLauncherCModFeature>();
  int found = 0;
  const int n = provider->feature_count(provider->user_data);
  for (int i = 0; i < n; ++i) {
    // A record that cannot be fetched is skipped and the walk goes on.
    if (!fetch(provider, i, f.get()) || !attention(provider, *f)) continue;
    if (found++ == 0) *first = *f;
  }
  if (!found) return;
  char reason[512];
  reason_of(provider, *first, reason, sizeof reason);
  const char *package = first->package_name[0] ? first->package_name : first->package_id;
  int used = snprintf(out, size_t(size), launcher_i18n_text("Cannot play: %s (%s) needs attention: %s"), first->name,
                      package, reason);
  // snprintf returns the length it wanted, so a value of size or more means the text was already
  // cut and has no room for a suffix. With 3 features found, the suffix says 2.
  if (found > 1 && used >= 0 && used < size)
    snprintf(out + used, size_t(size - used), launcher_i18n_text(" (%d more features need attention)"), found - 1);
  // Both caller buffers must hold kIdSize bytes, since their size is not passed in.
  snprintf(package_id, kIdSize, "%s", first->package_id);
  snprintf(feature_id, kIdSize, "%s", first->id);
}

bool launcher_mod_feature_needs_attention(const RecompLauncherCModProvider *provider, const char *package_id,
                                          const char *feature_id) {
  if (!can_walk(provider) || !package_id || !feature_id) return false;
  auto f = std::make_unique<RecompLauncherCModFeature>();
  const int n = provider->feature_count(provider->user_data);
  // The first record that matches both ids decides. A feature that is no longer reported counts as
  // needing no attention.
  for (int i = 0; i < n; ++i)
    if (fetch(provider, i, f.get()) && strcmp(f->package_id, package_id) == 0 && strcmp(f->id, feature_id) == 0)
      return attention(provider, *f);
  return false;
}
