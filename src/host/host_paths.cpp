/*
 * Finds the running executable, builds paths from its directory and can move the working directory
 * there. Everything based on the executable goes through exe_path_string, so one override
 * redirects it all. The path-returning functions build their result in a local string and copy it
 * out only when it fits, so a return of 0 leaves the caller's buffer untouched. The override is a
 * plain global without a lock, so set it while no other thread is using these functions. Relative
 * input to vornak_abspath follows the working directory, so its result can change once
 * vornak_anchor_to_exe_dir has succeeded.
 */
#include "host/host_paths.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace {

std::string g_exe_override;
// Kept apart from the string so that an empty override means "path unknown" instead of falling
// back to the real path.
bool g_has_override = false;

std::string exe_path_string() {
  if (g_has_override) return g_exe_override;
  return platform::executable_path();
}

// The executable directory with its trailing separator, or "./" when the
// executable's path is unknown or has no separator.
std::string exe_dir_string() {
  std::string p = exe_path_string();
  size_t slash = p.find_last_of("/\\");
  if (p.empty() || slash == std::string::npos) return "./";
  // The separator stays on, so callers append a name directly: "/opt/g/run" gives "/opt/g/".
  return p.substr(0, slash + 1);
}

bool is_dot_dir(const std::string &d) {
  return d == "." || d == "./" || d == ".\\";
}

}  // namespace

void vornak_set_exe_path_override(const char *path) {
  g_has_override = path != nullptr;
  g_exe_override = path ? path : "";
}

int vornak_abspath(const char *path, char *out, size_t size) {
  if (!path || !*path || !out || size == 0) return 0;
  std::string result;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    result.append(cwd);
    result.push_back('/');
  }
  result.append(path);
  // Fold "." and ".." segments and repeated separators, as the full-path
  // conversion does; the file itself need not exist.
  std::string folded;
  // Works on the text alone, so symbolic links are not resolved. "/a/./b//../c" grows to "/a",
  // then "/a/b", drops back to "/a" and ends as "/a/c".
  size_t i = 0;
  while (i < result.size()) {
    while (i < result.size() && result[i] == '/') i++;
    size_t j = result.find('/', i);
    if (j == std::string::npos) j = result.size();
    std::string seg = result.substr(i, j - i);
    i = j;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Every kept segment was added with its leading slash, so cutting at the last slash removes
      // exactly one. At the root there is none to find and the string stays empty.
      size_t s = folded.rfind('/');
      folded.erase(s == std::string::npos ? 0 : s);
      continue;
    }
    folded += '/';
    folded += seg;
  }
  if (folded.empty()) folded.push_back('/');
  if (folded.size() >= 1024 || folded.size() + 1 > size) return 0;
  memcpy(out, folded.c_str(), folded.size() + 1);
  return 1;
}

int vornak_exe_path(char *out, size_t size) {
  if (!out || size == 0) return 0;
  std::string p = exe_path_string();
  if (p.empty() || p.size() >= size) return 0;
  memcpy(out, p.c_str(), p.size() + 1);
  return 1;
}

int vornak_exe_basename(char *out, size_t size) {
  if (!out || size == 0) return 0;
  std::string p = exe_path_string();
  // The limit applies to the whole path, so a long directory fails the call even when the name
  // alone would fit.
  if (p.empty() || p.size() >= 1024) return 0;
  size_t slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
    name.resize(name.size() - 4);
  if (name.size() + 1 > size) return 0;
  memcpy(out, name.c_str(), name.size() + 1);
  return 1;
}

int vornak_exe_dir_path(const char *name, char *out, size_t size) {
  if (!out || size == 0) return 0;
  std::string dir = exe_dir_string();
  if (is_dot_dir(dir)) return 0;
  std::string full = dir + (name ? name : "");
  if (full.size() + 1 > size) return 0;
  memcpy(out, full.c_str(), full.size() + 1);
  return 1;
}

int vornak_anchor_to_exe_dir(void) {
  std::string dir = exe_dir_string();
  if (is_dot_dir(dir)) return 0;
  // Writability is tested by creating a file, and before chdir, so a refusal leaves the working
  // directory as it was. A probe path of 1024 bytes or more counts as not writable.
  std::string probe = dir + ".vornak_write_probe";
  FILE *f = probe.size() < 1024 ? fopen(probe.c_str(), "wb") : nullptr;
  if (!f) {
    fprintf(stderr,
            "[Launcher] Executable directory '%s' is not writable; config and saves stay in "
            "the current directory.\n",
            dir.c_str());
    return 0;
  }
  fclose(f);
  remove(probe.c_str());
  if (chdir(dir.c_str()) != 0) {
    fprintf(stderr, "[Launcher] Could not change directory to '%s'.\n", dir.c_str());
    return 0;
  }
  fprintf(stderr, "[Launcher] Config/saves anchored to '%s'.\n", dir.c_str());
  return 1;
}
