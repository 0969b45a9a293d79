// The toolchain's download settings: two addresses and the pack's pinned
// SHA-256, fixed when the program is built (CMake cache values of the same
// names) and overridable by same-named environment variables. Without an
// address and a digest nothing is downloaded; only a zip the player picks
// can install a pack. The setup wizard's texts take the toolchain
// repository's name and pages, the disc-dumping tool's address and the
// expected GBA BIOS digest from settings of the same kind.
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
#ifndef VORNAK_TOOLCHAIN_REPO_NAME
#define VORNAK_TOOLCHAIN_REPO_NAME "quenth-toolchains"
#endif
#ifndef VORNAK_TOOLCHAIN_REPO_URL
#define VORNAK_TOOLCHAIN_REPO_URL ""
#endif
#ifndef VORNAK_TOOLCHAIN_RELEASES_URL
#define VORNAK_TOOLCHAIN_RELEASES_URL ""
#endif
#ifndef VORNAK_DISC_DUMP_TOOL_URL
#define VORNAK_DISC_DUMP_TOOL_URL "https://github.com/superg/redumper"
#endif
#ifndef VORNAK_GBA_BIOS_SHA1
#define VORNAK_GBA_BIOS_SHA1 "300c20df6731a33952ded8c436f7f186d25d3492"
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

std::string toolchain_repo_name() { return setting("VORNAK_TOOLCHAIN_REPO_NAME", VORNAK_TOOLCHAIN_REPO_NAME); }

std::string toolchain_repo_url() { return setting("VORNAK_TOOLCHAIN_REPO_URL", VORNAK_TOOLCHAIN_REPO_URL); }

std::string toolchain_releases_url() {
  return setting("VORNAK_TOOLCHAIN_RELEASES_URL", VORNAK_TOOLCHAIN_RELEASES_URL);
}

std::string disc_dump_tool_url() { return setting("VORNAK_DISC_DUMP_TOOL_URL", VORNAK_DISC_DUMP_TOOL_URL); }

std::string gba_bios_sha1() { return setting("VORNAK_GBA_BIOS_SHA1", VORNAK_GBA_BIOS_SHA1); }
