/*
 * Starts child processes, collects their output and finds programs in PATH. The simpler calls
 * build on spawn_process_with, which turns the options into a list of file actions that the child
 * carries out in order before the new program runs. Whoever receives a child's id must wait for
 * it, and must close the pipe end if output was captured.
 */
#include "platform/posix_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace platform {

namespace {

// The result only borrows the strings' memory, so `args` must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the list.
std::vector<char *> make_argv(const std::vector<std::string> &args) {
  std::vector<char *> v;
  v.reserve(args.size() + 1);
  for (const std::string &a : args) v.push_back(const_cast<char *>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

bool spawn_process_with(const std::string &path, const std::vector<std::string> &args,
                        const SpawnOptions &options, SpawnedProcess *out, int *err) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the programs we start. The copy made by dup2 below
  // does not carry the flag, so the child still gets its stdout.
  if (options.capture_stdout && pipe2(fds, O_CLOEXEC) != 0) {
    if (err) *err = errno;
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (options.stdin_null) posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
    if (options.merge_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], STDERR_FILENO);
  } else if (!options.stdio_path.empty()) {
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, options.stdio_path.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // This must follow the open above, since it copies the stdout that the open has just set up.
    if (options.merge_stderr) posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  }
  // As this comes after the log file is opened, a relative stdio_path is resolved against our own
  // directory, not working_dir.
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&fa, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (options.new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<std::string> local = args;
  if (local.empty()) local.push_back(path);
  std::vector<char *> argv = make_argv(local);
  std::vector<char *> envp;
  if (options.env) envp = make_argv(*options.env);
  pid_t child = -1;
  // The error number is the return value here, not errno.
  int rc = posix_spawn(&child, path.c_str(), &fa, &attr, argv.data(),
                       options.env ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  // If our copy of the write end stayed open, a reader would never see the end of the output.
  if (options.capture_stdout) close(fds[1]);
  if (rc != 0) {
    if (options.capture_stdout) close(fds[0]);
    if (err) *err = rc;
    return false;
  }
  if (out) {
    out->pid = child;
    out->stdout_fd = options.capture_stdout ? fds[0] : -1;
  } else if (options.capture_stdout) {
    close(fds[0]);
  }
  return true;
}

bool spawn_process(const std::string &path, const std::vector<std::string> &args, pid_t *pid,
                   int *err) {
  SpawnedProcess child;
  if (!spawn_process_with(path, args, SpawnOptions(), &child, err)) return false;
  if (pid) *pid = child.pid;
  return true;
}

int wait_process(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool run_capture_stdout(const std::string &path, const std::vector<std::string> &args,
                        std::string *out, int *exit_code) {
  SpawnOptions options;
  options.capture_stdout = true;
  SpawnedProcess child;
  if (!spawn_process_with(path, args, options, &child, nullptr)) return false;
  std::string data;
  char buf[4096];
  // The pipe is emptied before waiting. The other way round, a child with more output than the
  // pipe can hold would block on its write while we wait for its exit.
  for (;;) {
    ssize_t n = read(child.stdout_fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(child.stdout_fd);
  int code = wait_process(child.pid);
  if (out) *out = data;
  if (exit_code) *exit_code = code;
  return true;
}

std::string find_in_path(const std::string &name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string::npos)
    return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char *path = getenv("PATH");
  std::string p(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  // The test includes p.size() so that a trailing colon still yields an entry: "/bin:" gives
  // "/bin" and then an empty one, which means the current directory.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir.push_back('.');
    std::string cand = dir + "/" + name;
    struct stat st;
    // Folders can carry the execute permission too, so the regular file test is needed as well.
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
      return cand;
    start = end + 1;
  }
  return std::string();
}

}  // namespace platform
