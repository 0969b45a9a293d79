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
