// The rebuild job: writes the bash script that waits for this process,
// builds the game and starts it again (the relaunch in codegen_relaunch.cpp
// starts the script).
#include "launcher/deferred_rebuild.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/host_paths.h"
#include "launcher/codegen_host_state.h"
#include "launcher/toolchain.h"
#include "runtime/util.h"

using namespace codegen;

const char *const kRebuildDoneText = "Exiting to rebuild — a helper will finish the build…";

namespace {

// Equal to the buffer into which vornak_codegen_host_relaunch_or_exit reads the recorded path, so
// a script path may have at most 511 characters. Change both together.
constexpr size_t kRelaunchPathCapacity = 512;
const char *const kScriptName = "recomp_deferred_rebuild.sh";

// Returns the job's failure value, so a caller can set the message and leave in one statement. A
// null or zero-sized message buffer is skipped.
int fail(char *message, size_t capacity, const std::string &text) {
  if (message && capacity) snprintf(message, capacity, "%s", text.c_str());
  return 0;
}

void report(LauncherProgressFn progress, LauncherPrepJob *job, float fraction, const char *text) {
  if (progress) progress(job, fraction, text);
}

// The steps after the variables: wait, environment, configure, build, start.
const char *const kScriptBody = R"(# The host's --config file, when it had one, arrives as the first argument.
CONFIG="${1:-}"
LOG="$BUILD_DIR/vornak_rebuild.log"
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


// The script runs from the project root: a path relative to our working
// directory is written in its absolute form ("" when that does not fit).
std::string absolute(const char *path) {
  char out[1024];
  return vornak_abspath(path, out, sizeof out) ? std::string(out) : std::string();
}

// Taken when the job runs, after the tools are resolved, so that the script gets the current cmake
// and pack paths.
DeferredRebuildValues current_values() {
  DeferredRebuildValues v;
  // The script polls this process id with kill -0 and starts building only once the process is
  // gone, so the value must come from the launcher itself and holds for this run alone.
  v.parent_pid = long(getpid());
  v.cmake = g_cmake;
  v.build_dir = absolute(g_build_dir);
  v.exe = absolute(g_exe_path);
  v.root = g_project_root;
  v.target = g_cmake_target;
  v.display = g_display;
  // May be empty; the script then skips env.sh.
  v.pack = g_toolchain_root;
  return v;
}

}  // namespace

// Bash expands nothing between single quotes, so spaces, $ and backticks in a path stay literal.
// Only the quote itself needs work: it closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'. An empty text gives '', still a valid assignment.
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

// The assignments must precede the body, which reads them from its first lines on, for example to
// form LOG from BUILD_DIR. Values enter the script only through quoted assignments, so the body
// stays a fixed text. The config path is not among them; the relaunch passes it as the first
// argument.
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
  };
  for (const auto &var : vars) s += std::string(var.first) + "=" + shell_single_quote(var.second) + "\n";
  return s + kScriptBody;
}

// Only prepares the rebuild: it writes the script and returns its path in result, and the relaunch
// starts it later. The ROM argument is unused because the sources have already been generated.
int host_rebuild_game(const char *, char *result, size_t result_capacity, char *message, size_t message_capacity,
                      LauncherProgressFn progress, LauncherPrepJob *job) {
  // Cleared before the first check, so that a failed job does not leave the flag of an earlier
  // success and make the relaunch run its path under bash.
  g_relaunch_is_helper = false;
  // An empty build directory is the generate-only case set up by apply.
  if (!g_ready || !g_build_dir[0]) return fail(message, message_capacity, "Project tree is not available.");
  // Tools are never downloaded here: a missing toolchain fails the job.
  char why[256] = "";
  // Looked up again because apply carries on without tools, and they may have been installed
  // since.
  if (!resolve_tools(why, sizeof why))
    return fail(message, message_capacity,
                std::string("No portable toolchain found. Install the build tools (pick a cmake-clang-v1 zip, or set "
                            "QUENTH_TOOLCHAIN_DIR), then rebuild. (") +
                    why + ")");
  if (!g_cmake[0]) return fail(message, message_capacity, "CMake build environment is not available.");
  report(progress, job, 0.4f, "Scheduling rebuild after exit…");
  const DeferredRebuildValues values = current_values();
  // All paths are checked before anything is written. The helper path has to fit three places: its
  // own buffer, the caller's result and the relaunch buffer. A cut path would name a different
  // file, so the job fails instead.
  if (values.build_dir.empty() || values.exe.empty() ||
      !codegen_join(g_helper_path, sizeof g_helper_path, values.build_dir.c_str(), kScriptName) ||
      strlen(g_helper_path) + 1 > result_capacity || strlen(g_helper_path) + 1 > kRelaunchPathCapacity) {
    g_helper_path[0] = '\0';
    return fail(message, message_capacity, "Failed to form helper path.");
  }
  std::error_code ec;
  // The error code is not examined here; if the directory could not be made, writing the script
  // fails and that is reported.
  std::filesystem::create_directories(values.build_dir, ec);
  const std::string script = deferred_rebuild_script(values);
  // Written anew on each run, since the script carries this process's id and the current paths.
  if (!WriteFileAtomic(g_helper_path, script.data(), script.size(), false))
    return fail(message, message_capacity, std::string("Failed to write rebuild helper: ") + g_helper_path);
  // Set only once the script is on disk, since the relaunch chooses between bash and the
  // executable by this flag.
  g_relaunch_is_helper = true;
  // Cannot be cut: the length was compared with result_capacity above.
  snprintf(result, result_capacity, "%s", g_helper_path);
  report(progress, job, 1.0f, "Exiting so the rebuild can run safely…");
  return 1;
}
