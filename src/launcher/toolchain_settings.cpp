// The toolchain's download settings: two addresses and the pack's pinned
// SHA-256, fixed when the program is built (CMake cache values of the same
// names) and overridable by same-named environment variables. Without an
// address and a digest nothing is downloaded; only a zip the player picks
// can install a pack.
#include <cctype>
#include <cstdlib>
#include <string>

#include "launcher/toolchain.h"

#ifndef VORNAK_TOOLCHAIN_DOWNLOAD_URL
#define VORNAK_TOOLCHAIN_DOWNLOAD_URL ""
#endif
#ifndef VORNAK_TOOLCHAIN_RELEASE_QUERY_URL
#define VORNAK_TOOLCHAIN_RELEASE_QUERY_URL ""
#endif
#ifndef VORNAK_TOOLCHAIN_SHA256
#define VORNAK_TOOLCHAIN_SHA256 ""
#endif

namespace {

std::string setting(const char *name, const char *built_in) {
  const char *v = getenv(name);
  return v ? std::string(v) : std::string(built_in);
}

}  // namespace

std::string toolchain_download_url() {
  return setting("VORNAK_TOOLCHAIN_DOWNLOAD_URL", VORNAK_TOOLCHAIN_DOWNLOAD_URL);
}

std::string toolchain_release_query_url() {
  return setting("VORNAK_TOOLCHAIN_RELEASE_QUERY_URL", VORNAK_TOOLCHAIN_RELEASE_QUERY_URL);
}

std::string toolchain_pinned_sha256() { return setting("VORNAK_TOOLCHAIN_SHA256", VORNAK_TOOLCHAIN_SHA256); }

bool toolchain_download_offered() {
  const std::string digest = toolchain_pinned_sha256();
  if (toolchain_download_url().empty() || digest.size() != 64) return false;
  for (char c : digest)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
