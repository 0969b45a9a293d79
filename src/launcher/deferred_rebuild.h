// The deferred rebuild: the running executable is not replaced while it
// runs, so the rebuild job only writes "recomp_deferred_rebuild.sh" into the
// build directory. After the launcher closes, the relaunch starts that
// script in a session of its own and the process exits; the script waits for
// the old process to go, configures the build directory when it has no
// CMakeCache.txt, builds the target with Ninja in Release and starts the new
// executable with --launcher from the project root.
#pragma once
#include <cstddef>
#include <string>

#include "launcher/launcher_host_config.h"

// The launcher's status while the process hands over.
extern const char *const kRebuildDoneText;

// The values the script is written with.
struct DeferredRebuildValues {
  long parent_pid;
  std::string cmake, build_dir, exe, root, target, display, pack;
};

// `text` as one single-quoted shell word ("'" becomes "'\''").
std::string shell_single_quote(const std::string &text);
// The whole script. It takes the host's --config file (or nothing) as its
// argument.
std::string deferred_rebuild_script(const DeferredRebuildValues &values);

// The rebuild_job slot: writes the script; `result` receives its path.
int host_rebuild_game(const char *input, char *result, size_t result_capacity, char *message,
                      size_t message_capacity, LauncherProgressFn progress, LauncherPrepJob *job);
