// Finding the game's project tree: the directory named by the project-root
// variable when it looks like one, else the working directory or the
// executable's directory and up to seven of their ancestors. A project root
// holds the generator script and the marker file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/codegen_host_state.h"

namespace {

constexpr size_t kPathCapacity = 1100;
constexpr int kMaxLevels = 8;  // the directory itself and 7 ancestors

const char *project_root_env() {
  return codegen::cfg_text(codegen::g_cfg ? codegen::g_cfg->project_root_env : nullptr, "VORNAK_PROJECT_ROOT");
}

bool set_root(const char *dir) {
  size_t n = strlen(dir);
  if (n + 1 > sizeof codegen::g_project_root) return false;
  memcpy(codegen::g_project_root, dir, n + 1);
  return true;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Trailing separators, then the last component and the separators in front
// of it, go; "." when nothing would be left.
std::string parent_of(const std::string &dir) {
  std::string p = dir;
  while (!p.empty() && is_separator(p.back())) p.pop_back();
  size_t cut = p.find_last_of("/\\");
  if (p.empty() || cut == std::string::npos) return ".";
  p.resize(cut);
  while (!p.empty() && is_separator(p.back())) p.pop_back();
  // The root directory itself: "/x" has "/" as its parent.
  if (p.empty()) return dir[0] == '/' ? "/" : ".";
  return p;
}

bool walk_up_from(const std::string &start) {
  std::string dir = start;
  for (int level = 0; level < kMaxLevels; level++) {
    if (looks_like_project_root(dir.c_str())) return set_root(dir.c_str());
    std::string parent = parent_of(dir);
    if (parent == dir) break;
    dir = parent;
  }
  return false;
}

}  // namespace

bool codegen_join(char *out, size_t capacity, const char *base, const char *rel) {
  if (!out || capacity == 0 || !base || !rel) return false;
  std::string joined = base;
  if (!joined.empty() && !is_separator(joined.back())) joined.push_back('/');
  joined += rel;
  if (joined.empty() || joined.size() + 1 > capacity) return false;
  memcpy(out, joined.c_str(), joined.size() + 1);
  return true;
}

bool codegen_is_file(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool codegen_is_dir(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool looks_like_project_root(const char *dir) {
  if (!dir || !*dir) return false;
  const CodegenHostConfig *cfg = codegen::g_cfg;
  char cli[kPathCapacity], marker[kPathCapacity];
  return codegen_join(cli, sizeof cli, dir, codegen::cfg_text(cfg ? cfg->cli_path : nullptr, "vornak/vornak_cli.py")) &&
         codegen_join(marker, sizeof marker, dir,
                      codegen::cfg_text(cfg ? cfg->project_marker : nullptr, "recomp/bank00.cfg")) &&
         codegen_is_file(cli) && codegen_is_file(marker);
}

bool discover_project_root() {
  codegen::g_project_root[0] = '\0';
  const char *named = getenv(project_root_env());
  if (named && *named && looks_like_project_root(named) && set_root(named)) return true;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) && cwd[0] && walk_up_from(cwd)) return true;
  if (codegen::g_exe_dir[0] && walk_up_from(codegen::g_exe_dir)) return true;
  return false;
}
