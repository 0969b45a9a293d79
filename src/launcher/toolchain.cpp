// Toolchain discovery: where a pack may lie (an explicit directory, beside
// the executable, in the project tree, the per-user caches), the child
// environment that activates it, and the resolution of cmake, python and a C
// compiler with the PATH as fallback. Also the two routines every
// code-generation step shares: running a command and reading a JSON string.
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"
#include "platform/posix_process.h"

// Finds the build tools and runs commands with them. A search over candidate folders yields a pack
// root, from which a child environment is built; cmake, python and a C compiler are then taken
// from the pack or, one by one, from the PATH. The root, that environment and the tool paths are
// shared module state, which resolve_tools fills in this order because the PATH lookups read the
// new environment. Commands started later through run_cmdline_wait use the same environment, while
// the process's own is only read.
extern char **environ;

using namespace codegen;

namespace {

// Size of the path buffers here; a joined path that does not fit is treated as absent, not cut
// short.
constexpr size_t kCacheBaseCapacity = 1400;
const char *const kPackSubdir = "toolchains/cmake-clang-v1";

// Python inside a pack, tried in this order.
const char *const kPythonRels[] = {"python/bin/python3", "python/python", "python/python3"};

// N comes from the array itself and includes the terminator: a char[4] takes "abc" but refuses
// "abcd". On refusal the old content stays untouched.
template <size_t N>
bool copy_fits(char (&out)[N], const std::string &text) {
  if (text.size() + 1 > N) return false;
  memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Makes an unset variable and an empty one look the same; toolchain_env_for asks getenv itself
// where the difference counts.
std::string env_value(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

// The PATH children started with `env` see (ours for an empty one).
std::string child_path(const std::vector<std::string> &env) {
  for (const std::string &e : env)
    if (e.compare(0, 5, "PATH=") == 0) return e.substr(5);
  return env_value("PATH");
}

// Full path of `name` on a ':'-separated list ("" when none).
std::string lookup_on(const std::string &path_list, const std::string &name) {
  size_t start = 0;
  // The comparison includes the end so that a trailing empty element is visited too. "/a:" gives
  // "/a" and then "", and an empty list gives one empty element.
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    std::string dir = path_list.substr(start, end - start);
    // By PATH convention an empty element means the current directory.
    if (dir.empty()) dir.push_back('.');
    std::string cand = dir;
    cand.append("/").append(name);
    // The file test is needed beside X_OK, because a directory with search permission passes
    // access as well.
    if (codegen_is_file(cand.c_str()) && access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return std::string();
}

// Compares whole elements, so "/opt/bin" is not found in "/opt/bin2:/usr/bin".
bool path_has_element(const std::string &path_list, const std::string &dir) {
  size_t start = 0;
  while (start <= path_list.size()) {
    size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    if (path_list.compare(start, end - start, dir) == 0 && dir.size() == end - start) return true;
    start = end + 1;
  }
  return false;
}

// A folder already on the list keeps its place and is not moved forward. Without a previous PATH
// the folder stands alone, since a trailing ':' would add an empty element, meaning the current
// directory.
void put_in_front(std::string &path_list, bool &had_path, const std::string &dir) {
  if (path_has_element(path_list, dir)) return;
  path_list = had_path ? dir + ":" + path_list : dir;
  had_path = true;
}

void set_var(std::vector<std::string> &env, const std::string &name, const std::string &value) {
  // The '=' belongs to the prefix so that setting CC cannot overwrite a variable such as
  // CCACHE_DIR.
  const std::string prefix = name + "=";
  for (std::string &e : env)
    if (e.compare(0, prefix.size(), prefix) == 0) {
      e = prefix + value;
      return;
    }
  env.push_back(prefix + value);
}

// Returns an empty string when the join fails; callers test for that before using the path.
std::string joined(const std::string &base, const char *rel) {
  char buf[kCacheBaseCapacity];
  return codegen_join(buf, sizeof buf, base.c_str(), rel) ? std::string(buf) : std::string();
}

void fail_with(char *message, size_t capacity, const char *text) {
  if (message && capacity) snprintf(message, capacity, "%s", text);
}

// cmake, python and a C compiler without a pack (or python missing from it).
bool find_cmake_on_path() {
  // A CMAKE variable naming an existing file wins over the PATH; any other value is passed over
  // and the search goes on. PYTHON works the same way below.
  std::string named = env_value("CMAKE");
  if (codegen_is_file(named.c_str()) && copy_fits(g_cmake, named)) return true;
  std::string found = lookup_on(child_path(g_toolchain_env), "cmake");
  return !found.empty() && copy_fits(g_cmake, found);
}

bool find_python_on_path() {
  std::string named = env_value("PYTHON");
  if (codegen_is_file(named.c_str()) && copy_fits(g_python, named)) return true;
  for (const char *name : {"python3", "python"}) {
    std::string found = lookup_on(child_path(g_toolchain_env), name);
    if (!found.empty() && copy_fits(g_python, found)) return true;
  }
  return false;
}

// Only answers whether a compiler exists and stores no path. Children get the pack's clang through
// CC, set in toolchain_env_for.
bool find_c_compiler() {
  char clang[kCacheBaseCapacity];
  if (g_toolchain_root[0] && pack_tool(g_toolchain_root, "clang", clang, sizeof clang)) return true;
  for (const char *name : {"cc", "clang", "gcc"})
    if (!lookup_on(child_path(g_toolchain_env), name).empty()) return true;
  return false;
}

}  // namespace

// ---- Shared routines -------------------------------------------------------

std::string system_tool_path(const char *name) { return lookup_on("/usr/bin:/bin:/usr/local/bin", name); }

int run_cmdline_wait(const std::vector<std::string> &argv, unsigned *exit_code) {
  return run_cmdline_wait_in(g_toolchain_env, argv, exit_code);
}

// The return value tells only whether the program started; a command that ran and failed still
// gives 1, so callers need *exit_code too.
int run_cmdline_wait_in(const std::vector<std::string> &env, const std::vector<std::string> &argv,
                        unsigned *exit_code) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::string program = argv[0];
  // A bare name is looked up on the child's PATH, not ours, so that a pack's tools can be found.
  // argv[0] itself is passed on unchanged.
  if (program.find('/') == std::string::npos) program = lookup_on(child_path(env), program);
  if (program.empty()) return 0;
  platform::SpawnOptions options;
  options.env = env.empty() ? nullptr : &env;
  options.stdin_null = true;
  platform::SpawnedProcess child;
  if (!platform::spawn_process_with(program, argv, options, &child, nullptr)) return 0;
  const int status = platform::wait_process(child.pid);
  // A negative wait result becomes exit status 1, so it cannot be taken for success.
  if (exit_code) *exit_code = status < 0 ? 1u : unsigned(status);
  return 1;
}

int json_get_string(const char *text, const char *name, char *out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  out[0] = '\0';
  if (!text || !name) return 0;
  // Plain text search, not a parser: the first match counts at whatever depth it stands.
  std::string key = "\"";
  key.append(name).append("\":\"");
  const char *p = strstr(text, key.c_str());
  if (!p) return 0;
  p += key.size();
  size_t n = 0;
  // Stops one short of the capacity to leave room for the terminator, so a long value is cut and
  // still returns 1.
  while (*p && *p != '"' && n + 1 < capacity) {
    char c = *p++;
    // The escaped character is consumed together with its backslash, so an escaped quote does not
    // end the value.
    if (c == '\\' && *p) {
      char e = *p++;
      switch (e) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
          unsigned code = 0;
          int digits = 0;
          while (digits < 4 && isxdigit(static_cast<unsigned char>(*p))) {
            const char h = *p++;
            code = code * 16 + unsigned(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            // Setting bit 0x20 lowers a letter: 'B' becomes 'b', giving 11.
            digits++;
          }
          c = digits == 4 && code >= 0x20 && code <= 0x7E ? char(code) : '?';
          break;
        }
        default: c = e; break;
      }
    }
    out[n++] = c;
  }
  out[n] = '\0';
  // An empty value returns 0, the same as a missing member.
  return n > 0 ? 1 : 0;
}

// ---- Discovery -------------------------------------------------------------

int pack_tool(const char *dir, const char *tool, char *out, size_t capacity) {
  if (!dir || !tool) return 0;
  const std::string rel = std::string("bin/") + tool;
  return codegen_join(out, capacity, dir, rel.c_str()) && codegen_is_file(out) ? 1 : 0;
}

namespace {

// The pack search under `base`; with `installed_only`, a folder counts only
// when it also holds the installer's marker.
int find_pack_under(const char *base, char *out, size_t capacity, bool installed_only) {
  if (!base || !*base || !codegen_is_dir(base)) return 0;
  char probe[kCacheBaseCapacity];
  // The length check here is what lets take copy into `out` without one of its own, so take must
  // follow a successful holds_pack.
  auto holds_pack = [&](const std::string &dir) {
    if (!pack_tool(dir.c_str(), "cmake", probe, sizeof probe) || dir.size() + 1 > capacity) return false;
    return !installed_only ||
           (codegen_join(probe, sizeof probe, dir.c_str(), kToolchainInstallMarker) && codegen_is_file(probe));
  };
  auto take = [&](const std::string &dir) {
    memcpy(out, dir.c_str(), dir.size() + 1);
    return 1;
  };
  if (holds_pack(base)) return take(base);
  // These two names are tried before the directory listing, which comes in no fixed order; among
  // packs under other names, the first one listed wins.
  for (const char *sub : {"latest", "offline"}) {
    std::string dir = joined(base, sub);
    if (!dir.empty() && holds_pack(dir)) return take(dir);
  }
  DIR *d = opendir(base);
  if (!d) return 0;
  int found = 0;
  while (struct dirent *ent = readdir(d)) {
    // Skips "." and ".." and also hidden folders, which is where an unfinished unpack lies.
    if (ent->d_name[0] == '.') continue;
    std::string dir = joined(base, ent->d_name);
    if (dir.empty() || !codegen_is_dir(dir.c_str()) || !holds_pack(dir)) continue;
    found = take(dir);
    break;
  }
  closedir(d);
  return found;
}

}  // namespace

int resolve_pack_under(const char *base, char *out, size_t capacity) {
  return find_pack_under(base, out, capacity, false);
}

int resolve_installed_pack_under(const char *base, char *out, size_t capacity) {
  return find_pack_under(base, out, capacity, true);
}

std::vector<std::string> collect_cache_bases() {
  std::vector<std::string> bases;
  // This variable names the base itself, so nothing is appended. The others name a parent folder:
  // HOME=/home/u gives /home/u/.local/share/quenth/toolchains/cmake-clang-v1.
  std::string explicit_cache = env_value("QUENTH_TOOLCHAIN_CACHE");
  if (!explicit_cache.empty()) bases.push_back(explicit_cache);
  const struct {
    const char *var;
    std::string rel;
  } under[] = {{"QUENTH_DATA_HOME", kPackSubdir},
               {"LOCALAPPDATA", std::string("quenth/") + kPackSubdir},
               {"XDG_DATA_HOME", std::string("quenth/") + kPackSubdir},
               {"HOME", std::string(".local/share/quenth/") + kPackSubdir}};
  for (const auto &u : under) {
    std::string v = env_value(u.var);
    if (v.empty()) continue;
    std::string dir = joined(v, u.rel.c_str());
    if (!dir.empty()) bases.push_back(dir);
  }
  return bases;
}

bool find_toolchain_root(char *out, size_t capacity) {
  if (!out || !capacity) return false;
  out[0] = '\0';
  // Folders the player placed need only bin/cmake; the caches are the
  // installer's and need its marker.
  std::vector<std::string> placed;
  std::string named = env_value("QUENTH_TOOLCHAIN_DIR");
  if (!named.empty()) placed.push_back(named);
  if (g_exe_dir[0]) placed.push_back(joined(g_exe_dir, "toolchain"));
  if (g_project_root[0]) placed.push_back(joined(g_project_root, "toolchain"));
  // A named folder without a pack does not end the search; the next candidate is tried.
  for (const std::string &c : placed)
    if (!c.empty() && resolve_pack_under(c.c_str(), out, capacity)) return true;
  for (const std::string &c : collect_cache_bases())
    if (!c.empty() && resolve_installed_pack_under(c.c_str(), out, capacity)) return true;
  out[0] = '\0';
  return false;
}

bool resolve_toolchain_root() { return find_toolchain_root(g_toolchain_root, sizeof g_toolchain_root); }

std::vector<std::string> toolchain_env_for(const char *root) {
  std::vector<std::string> env;
  if (!root || !*root) return env;
  for (char **e = environ; e && *e; e++) env.push_back(*e);
  const std::string r = root;
  // Keeps an unset PATH apart from an empty one, which env_value cannot do.
  bool had_path = getenv("PATH") != nullptr;
  std::string path = env_value("PATH");
  // The folder added last ends up first. With root /p, both python folders present and
  // PATH=/usr/bin, the result is /p/python:/p/python/bin:/p/bin:/usr/bin.
  put_in_front(path, had_path, joined(r, "bin"));
  for (const char *sub : {"python/bin", "python"}) {
    std::string dir = joined(r, sub);
    if (codegen_is_dir(dir.c_str())) put_in_front(path, had_path, dir);
  }
  set_var(env, "PATH", path);
  set_var(env, "QUENTH_TOOLCHAIN_DIR", r);
  char tool[kCacheBaseCapacity];
  // CC and CXX change only when the pack has the tool; otherwise an inherited value stays in
  // force.
  if (pack_tool(root, "clang", tool, sizeof tool)) set_var(env, "CC", tool);
  if (pack_tool(root, "clang++", tool, sizeof tool)) set_var(env, "CXX", tool);
  std::string sdl = joined(r, "deps/lib/cmake/SDL3");
  // SDL3_DIR and ZLIB_ROOT point CMake's package search at the pack's own copies.
  if (codegen_is_dir(sdl.c_str())) set_var(env, "SDL3_DIR", sdl);
  std::string zlib_h = joined(r, "deps/include/zlib.h");
  if (codegen_is_file(zlib_h.c_str())) set_var(env, "ZLIB_ROOT", joined(r, "deps"));
  // Keeps Python from loading packages out of the user's site directory.
  set_var(env, "PYTHONNOUSERSITE", "1");
  return env;
}

void activate_toolchain(const char *root) { g_toolchain_env = toolchain_env_for(root); }

bool resolve_tools(char *message, size_t capacity) {
  // Must come first: it replaces the root and the child environment that the lookups below depend
  // on. Without a pack the null root empties the environment, and children inherit ours.
  activate_toolchain(resolve_toolchain_root() ? g_toolchain_root : nullptr);
  // Clears results of an earlier call, since an empty slot is what triggers the PATH fallback
  // below.
  g_cmake[0] = g_python[0] = '\0';
  if (g_toolchain_root[0]) {
    char path[kCacheBaseCapacity];
    if (pack_tool(g_toolchain_root, "cmake", path, sizeof path)) copy_fits(g_cmake, path);
    for (const char *rel : kPythonRels)
      if (codegen_join(path, sizeof path, g_toolchain_root, rel) && codegen_is_file(path) && copy_fits(g_python, path))
        break;
  }
  // Tools fall back separately, so a pack with cmake but no python is completed from the PATH.
  // After a failure, slots already filled stay filled; only the return value tells success.
  if (!g_cmake[0] && !find_cmake_on_path()) {
    fail_with(message, capacity, "cmake was not found (no toolchain pack, none on PATH).");
    return false;
  }
  if (!g_python[0] && !find_python_on_path()) {
    fail_with(message, capacity, "python3 was not found (no toolchain pack, none on PATH).");
    return false;
  }
  if (!find_c_compiler()) {
    fail_with(message, capacity, "No C compiler found (toolchain pack incomplete?).");
    return false;
  }
  return true;
}

// Runs the full resolution, so it rewrites the shared root, environment and tool paths; the reason
// for a failure is dropped.
int host_toolchain_is_ready() {
  char message[256];
  return resolve_tools(message, sizeof message) ? 1 : 0;
}

// Searches into a local buffer and leaves the shared root as it was, unlike the readiness check
// above.
int host_toolchain_pack_found() {
  char root[kCacheBaseCapacity];
  return find_toolchain_root(root, sizeof root) ? 1 : 0;
}

int host_toolchain_dir_text(char *out, size_t capacity) {
  if (!out || !capacity) return 0;
  out[0] = '\0';
  std::string dir = env_value("QUENTH_TOOLCHAIN_DIR");
  if (dir.empty() && g_project_root[0]) dir = joined(g_project_root, "toolchain");
  // Does not look at the disk: the folder may not exist yet. A path that leaves no room for the
  // terminator returns 0 with `out` empty.
  if (dir.empty() || dir.size() >= capacity) return 0;
  memcpy(out, dir.c_str(), dir.size() + 1);
  return 1;
}
