// Starting child processes from an argument vector (posix_spawn). No shell
// is ever involved, so arguments reach the child exactly as given.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// How a child is started. The defaults inherit this process's environment,
// working directory and standard streams.
struct SpawnOptions {
  // The child's whole environment as "NAME=value" entries; null inherits
  // ours. Building it per child keeps this process's environment untouched.
  const std::vector<std::string> *env = nullptr;
  std::string working_dir;      // "" keeps ours
  bool capture_stdout = false;  // the child's stdout into a pipe (SpawnedProcess::stdout_fd)
  bool merge_stderr = false;    // with capture_stdout or stdio_path: stderr goes there too
  bool stdin_null = false;      // stdin from /dev/null
  bool new_session = false;     // setsid: the child outlives our session and terminal
  std::string stdio_path;       // stdout (and stderr with merge_stderr) appended to this file
};

struct SpawnedProcess {
  pid_t pid = -1;
  int stdout_fd = -1;  // read end of the captured stdout, close-on-exec; -1 when not captured
};

// Starts `path` with argv = args (args[0] is the child's program name; empty
// args gives argv = {path}). Returns false with the error number in *err
// (when given) when the child could not be started or its working
// directory or log file could not be set up; nothing is left open then.
bool spawn_process_with(const std::string &path, const std::vector<std::string> &args,
                        const SpawnOptions &options, SpawnedProcess *out, int *err);

// Starts `path` with argv = args (args[0] is the child's program name) and
// the current environment and working directory; does not wait. On success
// returns true and stores the child's id in *pid when pid is not null; on
// failure stores the error number in *err when err is not null.
bool spawn_process(const std::string &path, const std::vector<std::string> &args, pid_t *pid,
                   int *err);

// Runs `path` with `args`, collects its standard output and waits for it.
// Returns true when the child could be started; *exit_code is its exit
// status (or -1 when it did not exit normally).
bool run_capture_stdout(const std::string &path, const std::vector<std::string> &args,
                        std::string *out, int *exit_code);

// Waits for a child started by spawn_process; returns its exit status, or -1.
int wait_process(pid_t pid);

// Full path of an executable named `name` found in PATH ("" when none).
std::string find_in_path(const std::string &name);

}  // namespace platform
