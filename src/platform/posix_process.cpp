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

std::vector<char *> make_argv(const std::vector<std::string> &args) {
  std::vector<char *> v;
  v.reserve(args.size() + 1);
  for (const std::string &a : args) v.push_back(const_cast<char *>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

}  // namespace

bool spawn_process(const std::string &path, const std::vector<std::string> &args, pid_t *pid,
                   int *err) {
  std::vector<std::string> local = args;
  if (local.empty()) local.push_back(path);
  std::vector<char *> argv = make_argv(local);
  pid_t child = -1;
  int rc = posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (err) *err = rc;
    return false;
  }
  if (pid) *pid = child;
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
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  std::vector<std::string> local = args;
  if (local.empty()) local.push_back(path);
  std::vector<char *> argv = make_argv(local);
  pid_t child = -1;
  int rc = posix_spawn(&child, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      data.append(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int code = wait_process(child);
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
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir.push_back('.');
    std::string cand = dir + "/" + name;
    struct stat st;
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(cand.c_str(), X_OK) == 0)
      return cand;
    start = end + 1;
  }
  return std::string();
}

}  // namespace platform
