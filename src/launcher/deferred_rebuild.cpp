// The rebuild job and the hand-over after the launcher: the job writes the
// bash script that waits for this process, builds and restarts the game; the
// relaunch starts it (or the recorded executable directly) and ends the
// process at once.
#include "launcher/deferred_rebuild.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/host_paths.h"
#include "host/present.h"
#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"
#include "platform/posix_process.h"
#include "runtime/util.h"

using namespace codegen;

const char *const kRebuildDoneText = "Exiting to rebuild — a helper will finish the build…";

namespace {

constexpr size_t kRelaunchPathCapacity = 512;
const char *const kScriptName = "recomp_deferred_rebuild.sh";
const char *const kHelperLogName = "recomp_deferred_rebuild.log";

int (*g_relaunch_source)(char *, size_t);

int fail(char *message, size_t capacity, const std::string &text) {
  if (message && capacity) snprintf(message, capacity, "%s", text.c_str());
  return 0;
}

void report(LauncherProgressFn progress, LauncherPrepJob *job, float fraction, const char *text) {
  if (progress) progress(job, fraction, text);
}

// The steps after the variables: wait, environment, configure, build, start.
const char *const kScriptBody = R"(LOG="$BUILD_DIR/vornak_rebuild.log"
set -o pipefail
# Messages go to this helper's own log (its standard output) and to the
# rebuild log the generator writes too.
say() {
  printf '%s\n' "$*"
  printf '%s\n' "$*" >> "$LOG"
}
say "$DISPLAY_NAME - rebuilding"
say "Waiting for $DISPLAY_NAME to exit..."
while kill -0 "$PARENT_PID" 2>/dev/null; do
  sleep 1
done
if [ -n "$PACK" ] && [ -f "$PACK/env.sh" ]; then
  . "$PACK/env.sh"
fi
cd "$ROOT" || { say "Cannot enter $ROOT."; exit 1; }
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # Files dated in the future (a zip made in another time zone) would keep
  # Ninja rebuilding forever: give them the current time.
  find . -name build -prune -o -type f -newermt now -exec touch -c {} +
  say "Configuring..."
  if ! "$CMAKE" -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release; then
    say ""
    say "Configure failed. Fix the errors above, then retry."
    exit 1
  fi
fi
say "Building..."
if ! "$CMAKE" --build "$BUILD_DIR" --parallel --target "$TARGET" 2>&1 | tee -a "$LOG"; then
  say ""
  say "Build failed. Fix the errors above, then rebuild manually."
  exit 1
fi
say "Starting $DISPLAY_NAME..."
if [ -n "$CONFIG" ]; then
  exec "$EXE" --launcher --config "$CONFIG"
fi
exec "$EXE" --launcher
)";

std::string active_config_path() {
  if (!g_active_config_file || !*g_active_config_file) return std::string();
  char absolute[1024];
  return vornak_abspath(g_active_config_file, absolute, sizeof absolute) ? std::string(absolute)
                                                                         : std::string(g_active_config_file);
}

// The script runs from the project root: a path relative to our working
// directory is written in its absolute form.
std::string absolute(const char *path) {
  char out[1100];
  return vornak_abspath(path, out, sizeof out) ? std::string(out) : std::string(path);
}

DeferredRebuildValues current_values() {
  DeferredRebuildValues v;
  v.parent_pid = long(getpid());
  v.cmake = g_cmake;
  v.build_dir = absolute(g_build_dir);
  v.exe = absolute(g_exe_path);
  v.root = g_project_root;
  v.target = g_cmake_target;
  v.display = g_display;
  v.pack = g_toolchain_root;
  v.config = active_config_path();
  return v;
}

// The parts of the relaunch.
[[noreturn]] void exit_failed(const std::string &line) {
  fprintf(stderr, "vornak-codegen: %s\n", line.c_str());
  exit(1);
}

void remember_rom(const char *rom) {
  if (!rom || !*rom) return;
  const std::string line = std::string(rom) + "\n";
  if (!WriteFileAtomic("rom.cfg", line.data(), line.size(), false))
    fprintf(stderr, "vornak-codegen: could not write rom.cfg\n");
}

bool start_helper(const std::string &script, int *err) {
  fprintf(stderr, "vornak-codegen: starting deferred rebuild helper\n");
  const std::string bash = platform::find_in_path("bash");
  if (bash.empty()) {
    *err = ENOENT;
    return false;
  }
  platform::SpawnOptions o;
  o.env = g_toolchain_env.empty() ? nullptr : &g_toolchain_env;
  o.working_dir = g_project_root;
  o.stdin_null = true;
  o.new_session = true;
  o.stdio_path = std::filesystem::path(script).parent_path() / kHelperLogName;
  o.merge_stderr = true;
  return platform::spawn_process_with(bash, {"bash", script}, o, nullptr, err);
}

bool start_executable(const std::string &exe, int *err) {
  fprintf(stderr, "vornak-codegen: relaunching %s\n", exe.c_str());
  std::vector<std::string> args = {exe, "--launcher"};
  const std::string config = active_config_path();
  if (!config.empty()) {
    args.push_back("--config");
    args.push_back(config);
  }
  platform::SpawnOptions o;
  o.env = g_toolchain_env.empty() ? nullptr : &g_toolchain_env;
  o.working_dir = g_project_root;
  return platform::spawn_process_with(exe, args, o, nullptr, err);
}

}  // namespace

std::string shell_single_quote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string deferred_rebuild_script(const DeferredRebuildValues &v) {
  std::string s = "#!/bin/bash\n";
  const std::pair<const char *, std::string> vars[] = {
      {"PARENT_PID", std::to_string(v.parent_pid)},
      {"CMAKE", v.cmake},
      {"BUILD_DIR", v.build_dir},
      {"EXE", v.exe},
      {"ROOT", v.root},
      {"TARGET", v.target},
      {"DISPLAY_NAME", v.display},
      {"PACK", v.pack},
      {"CONFIG", v.config},
  };
  for (const auto &var : vars) s += std::string(var.first) + "=" + shell_single_quote(var.second) + "\n";
  return s + kScriptBody;
}

int host_rebuild_game(const char *, char *result, size_t result_capacity, char *message, size_t message_capacity,
                      LauncherProgressFn progress, LauncherPrepJob *job) {
  g_relaunch_is_helper = false;
  if (!g_ready || !g_build_dir[0]) return fail(message, message_capacity, "Project tree is not available.");
  // Tools are never downloaded here: a missing toolchain fails the job.
  char why[256] = "";
  if (!resolve_tools(why, sizeof why))
    return fail(message, message_capacity,
                std::string("No portable toolchain found. Install the build tools (pick a cmake-clang-v1 zip, or set "
                            "QUENTH_TOOLCHAIN_DIR), then rebuild. (") +
                    why + ")");
  if (!g_cmake[0]) return fail(message, message_capacity, "CMake build environment is not available.");
  report(progress, job, 0.4f, "Scheduling rebuild after exit…");
  const std::string build_dir = absolute(g_build_dir);
  if (!codegen_join(g_helper_path, sizeof g_helper_path, build_dir.c_str(), kScriptName) ||
      strlen(g_helper_path) + 1 > result_capacity || strlen(g_helper_path) + 1 > kRelaunchPathCapacity) {
    g_helper_path[0] = '\0';
    return fail(message, message_capacity, "Failed to form helper path.");
  }
  std::error_code ec;
  std::filesystem::create_directories(build_dir, ec);
  const std::string script = deferred_rebuild_script(current_values());
  if (!WriteFileAtomic(g_helper_path, script.data(), script.size(), false))
    return fail(message, message_capacity, std::string("Failed to write rebuild helper: ") + g_helper_path);
  g_relaunch_is_helper = true;
  snprintf(result, result_capacity, "%s", g_helper_path);
  report(progress, job, 1.0f, "Exiting so the rebuild can run safely…");
  return 1;
}

void vornak_codegen_host_set_relaunch_source(int (*relaunch_exe)(char *, size_t)) { g_relaunch_source = relaunch_exe; }

extern "C" void vornak_codegen_host_relaunch_or_exit(const char *rom) {
  char path[kRelaunchPathCapacity] = "";
  if (!g_relaunch_source || !g_relaunch_source(path, sizeof path) || !path[0])
    exit_failed("relaunch requested but no path");
  remember_rom(rom);
  int err = 0;
  const bool started = g_relaunch_is_helper ? start_helper(path, &err) : start_executable(path, &err);
  if (!started) exit_failed(std::string("could not start ") + path + ": " + strerror(err));
  fflush(nullptr);
  _exit(0);
}
