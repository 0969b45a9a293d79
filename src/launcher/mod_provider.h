// The launcher's view of the mod operations: the table and records are the
// mod runtime's (one definition, shared), plus the launcher's rules for
// which mod features and packages its lists show.
#pragma once
#include "mods/launcher_mod_provider.h"

// Which mod features and packages the launcher's lists show: hidden features
// are concealed while the provider asks for it, else listed while enabled.
extern "C" {
int launcher_mod_feature_concealed(const RecompLauncherCModProvider *provider,
                                   const RecompLauncherCModFeature *feature);
int launcher_mod_feature_listed(const RecompLauncherCModProvider *provider, const RecompLauncherCModFeature *feature);
int launcher_mod_package_listed(const RecompLauncherCModProvider *provider, const RecompLauncherCModPackage *package);
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider *provider);
}

// Why the mods keep PLAY from starting, in words that name the feature: the
// first listed feature that needs attention, its package and its first
// diagnostic (else its status), and how many more need attention; the
// commit's own message when no feature needs attention. The text goes to
// out (cut to size); the feature's package and id to package_id and
// feature_id (96 bytes each, empty when no feature was named).
void launcher_mod_play_refusal(const RecompLauncherCModProvider *provider, const char *commit_error, char *out,
                               int size, char *package_id, char *feature_id);
// Whether the named feature is still listed and needs attention.
bool launcher_mod_feature_needs_attention(const RecompLauncherCModProvider *provider, const char *package_id,
                                          const char *feature_id);
