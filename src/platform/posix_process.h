// Starting child processes from an argument vector (posix_spawn). No shell
// is ever involved, so arguments reach the child exactly as given.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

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
