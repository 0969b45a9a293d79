// Runs a program with an argument vector (no shell) and collects its
// standard output; standard error passes through. Used to drive snes_run.
#pragma once
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starts a program with its stdout on a pipe, reads until the pipe closes, then waits for the exit
// status.
extern char **environ;

struct ChildResult {
  // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
  int status = -1;
  std::string out;
};

inline ChildResult run_child(const std::vector<std::string> &args) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the write end, or read() would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, (size_t)n);
  close(fds[0]);
  int st = 0;
  // Waiting comes after the reading, since a child blocked on a full pipe would never exit.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline std::string snes_run_path() { return std::string(VORNAK_BINARY_DIR) + "/tools/snes_run/snes_run"; }
