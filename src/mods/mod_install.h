// Installing .snesmod archives (mod_install.cpp).
#pragma once
#include <string>

#include "mods/mod_runtime_internal.h"

namespace Vornak {

// Checks, stages and publishes the archive at path as
// <root>/packages/<id>/<version>; the catalog is not rescanned. With replace
// false an installed id@version is refused.
bool install_archive(Runtime &rt, const std::string &path, std::string &id, std::string &version,
                     std::string &error, bool replace);
// The launcher's install operation: installs, rescans and selects the
// installed version.
int provider_install(void *user, const char *archive_path);

}  // namespace Vornak
