// Installing the toolchain pack into the first per-user cache base: from a
// zip the player picked (base/offline) or, when this build pins the pack's
// SHA-256, downloaded by the system's curl (base/latest). A download whose
// digest does not match is deleted before anything is unpacked.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/toolchain.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPathCapacity = 1400;
const char *const kDownloadName = "dl/cmake-clang-v1-linux-x64.zip";

struct Reporter {
  LauncherProgressFn progress;
  LauncherPrepJob *job;
  void operator()(float fraction, const char *text) const {
    if (progress) progress(job, fraction, text);
  }
};

int fail(char *message, size_t capacity, const std::string &text) {
  if (message && capacity) snprintf(message, capacity, "%s", text.c_str());
  return 0;
}

std::string join_or_empty(const std::string &base, const char *rel) {
  char buf[kPathCapacity];
  return codegen_join(buf, sizeof buf, base.c_str(), rel) ? std::string(buf) : std::string();
}

// An install cut short in an earlier run is put right before anything looks
// for a pack: only the first cache base is ever installed into.
void recover_interrupted_installs() {
  const std::vector<std::string> bases = collect_cache_bases();
  if (bases.empty()) return;
  for (const char *leaf : {"latest", "offline"}) {
    const std::string dest = join_or_empty(bases[0], leaf);
    if (!dest.empty()) recover_pack_folder(dest.c_str());
  }
}

// Step 2: the first cache base, created.
bool writable_cache_base(std::string &base) {
  const std::vector<std::string> bases = collect_cache_bases();
  if (bases.empty()) return false;
  base = bases[0];
  if (!base.empty() && base.size() < kPathCapacity) {
    std::error_code ec;
    fs::create_directories(base, ec);
  }
  return codegen_is_dir(base.c_str());
}

bool same_digest(const std::string &a, const std::string &b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Step 5: the pinned pack into base/latest.
int download_and_install(const std::string &base, int mode, const char *resolve_message, char *message, size_t capacity,
                         const Reporter &report) {
  if (!toolchain_download_offered())
    return fail(message, capacity,
                std::string("This build has no toolchain download address. Install cmake, python3 and a C++ "
                            "compiler (see the README), or untick the download and pick a cmake-clang-v1 zip. (") +
                    resolve_message + ")");
  const std::string zip = join_or_empty(base, kDownloadName);
  if (zip.empty()) return 0;
  report(0.05f, mode == 2 ? "Downloading toolchain update…"
                          : "Downloading portable cmake/clang (this is large; one time per machine)…");
  std::error_code ec;
  fs::create_directories(fs::path(zip).parent_path(), ec);
  fs::remove(zip, ec);
  // The system's curl with our own environment: never a curl that an
  // installed (and so far unchecked) pack puts on the children's PATH.
  unsigned code = 1;
  if (!run_cmdline_wait_in({}, {system_tool_path("curl"), "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", zip,
                                toolchain_download_url()},
                           &code) ||
      code != 0)
    return fail(message, capacity,
                "Toolchain download failed (curl exit " + std::to_string(code == 0 ? 1 : code) +
                    "). Check your network, or pick a cmake-clang-v1 zip you downloaded.");
  if (!codegen_is_file(zip.c_str())) return 0;
  if (!same_digest(toolchain_file_sha256(zip), toolchain_pinned_sha256())) {
    fs::remove(zip, ec);
    fprintf(stderr, "vornak-codegen: downloaded toolchain %s does not match its pinned SHA-256; deleted\n",
            zip.c_str());
    return fail(message, capacity,
                "The downloaded toolchain does not match its pinned SHA-256 and was deleted. Nothing was installed.");
  }
  report(0.7f, "Unpacking toolchain…");
  const std::string dest = join_or_empty(base, "latest");
  const int ok = !dest.empty() && extract_zip(zip.c_str(), dest.c_str(), message, capacity);
  fs::remove(zip, ec);
  return ok;
}

}  // namespace

int host_ensure_toolchain_with_progress(int mode, const char *zip, char *message, size_t capacity,
                                        LauncherProgressFn progress, LauncherPrepJob *job) {
  const Reporter report{progress, job};
  recover_interrupted_installs();
  char resolve_message[256] = "";
  if (mode != 2 && resolve_tools(resolve_message, sizeof resolve_message)) return 1;
  std::string base;
  if (!writable_cache_base(base))
    return fail(message, capacity, "No writable toolchain cache (set QUENTH_TOOLCHAIN_CACHE).");
  if (zip && *zip) {
    report(0.05f, "Installing toolchain from zip…");
    const std::string dest = join_or_empty(base, "offline");
    if (dest.empty()) return 0;
    if (!extract_zip(zip, dest.c_str(), message, capacity)) return 0;
  } else if (mode == 0) {
    return fail(message, capacity,
                std::string("No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
                            "QUENTH_TOOLCHAIN_DIR. (") +
                    resolve_message + ")");
  } else if (!download_and_install(base, mode, resolve_message, message, capacity, report)) {
    return 0;
  }
  report(0.95f, "Checking toolchain…");
  char why[256] = "";
  if (!resolve_tools(why, sizeof why))
    return fail(message, capacity, std::string("Toolchain installed but unusable: ") + why);
  report(1.0f, "Toolchain ready");
  return 1;
}
