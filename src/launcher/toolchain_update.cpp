// Whether a newer toolchain pack is published: the installed pack's
// quenth-toolchain.json "version" against the release query's "tag_name",
// compared number by number. Any failure only means that no update is
// offered.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPathCapacity = 1400;

// Up to `limit` bytes of a file; false when it cannot be opened.
bool read_head(const std::string &path, size_t limit, std::string &out) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.assign(limit, '\0');
  out.resize(fread(out.data(), 1, limit, f));
  fclose(f);
  return true;
}

// A decimal number at text[pos] (0 when there are no digits), saturating.
unsigned long long read_number(const char *text, size_t &pos) {
  unsigned long long v = 0;
  while (isdigit(static_cast<unsigned char>(text[pos]))) {
    const unsigned digit = unsigned(text[pos++] - '0');
    v = v > (~0ull - digit) / 10 ? ~0ull : v * 10 + digit;
  }
  return v;
}

template <size_t N>
void copy_out(char *out, size_t capacity, const char (&text)[N]) {
  if (out && capacity) snprintf(out, capacity, "%s", text);
}

}  // namespace

int toolchain_version_newer(const char *installed, const char *latest) {
  if (!installed || !latest) return 0;
  size_t i = (*installed == 'v' || *installed == 'V') ? 1 : 0;
  size_t l = (*latest == 'v' || *latest == 'V') ? 1 : 0;
  if (!installed[i] && !latest[l]) return 0;
  for (;;) {
    const size_t i0 = i, l0 = l;
    const unsigned long long a = read_number(installed, i), b = read_number(latest, l);
    if (a != b) return a < b ? 1 : 0;
    if (installed[i] == '.') i++;
    if (latest[l] == '.') l++;
    if (!installed[i]) return latest[l] ? 1 : 0;
    if (!latest[l]) return 0;
    // Parts that are not numbers end the comparison: no update.
    if (i == i0 && l == l0) return 0;
  }
}

int host_toolchain_update_available(char *installed, size_t installed_capacity, char *latest,
                                    size_t latest_capacity) {
  if (installed && installed_capacity) installed[0] = '\0';
  if (latest && latest_capacity) latest[0] = '\0';
  // This runs on the launcher's helper thread while a job may be using the
  // module's toolchain root and environment: it finds the pack for itself
  // and leaves them alone. The query goes through the system's curl with
  // our own environment, never through the pack.
  char root[sizeof codegen::g_toolchain_root];
  if (!find_toolchain_root(root, sizeof root)) return 0;
  char version[4096], tag[4096];
  std::string text;
  char path[kPathCapacity];
  if (!codegen_join(path, sizeof path, root, "quenth-toolchain.json") ||
      !read_head(path, 4095, text) || !json_get_string(text.c_str(), "version", version, sizeof version))
    return 0;
  copy_out(installed, installed_capacity, version);
  // An update that could not be downloaded is not offered.
  if (!toolchain_download_offered()) return 0;
  const std::string query = toolchain_release_query_url();
  const std::vector<std::string> bases = collect_cache_bases();
  if (query.empty() || bases.empty()) return 0;
  std::error_code ec;
  char answer[kPathCapacity];
  if (!codegen_join(answer, sizeof answer, bases[0].c_str(), "dl/latest.json")) return 0;
  fs::create_directories(fs::path(answer).parent_path(), ec);
  if (!codegen_is_dir(bases[0].c_str())) return 0;
  unsigned code = 1;
  if (!run_cmdline_wait_in({}, {system_tool_path("curl"), "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-o",
                                answer, query},
                           &code) ||
      code != 0)
    return 0;
  const bool read = read_head(answer, 8191, text);
  fs::remove(answer, ec);
  if (!read || !json_get_string(text.c_str(), "tag_name", tag, sizeof tag)) return 0;
  copy_out(latest, latest_capacity, tag);
  return toolchain_version_newer(version, tag);
}
