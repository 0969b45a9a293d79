#include "hostmain_child.h"
#include "support/scratch_dirs.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

extern char **environ;

namespace fs = std::filesystem;

namespace hostmain {

std::string ReadFile(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

fs::path FreshDir(const std::string &name) {
  fs::path d = fs::path(testing::TempDir()) / ("hostmain_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  remove_scratch_dir_at_exit(d);
  return d;
}

std::string FindOnPath(const std::string &name) {
  const char *path = getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  return "";
}

std::vector<std::string> WindowEnv() {
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  return {std::string("DISPLAY=") + (display ? display : ""),
          std::string("XAUTHORITY=") + (xauthority ? xauthority : ""), "DUV_FORCE_SCALE=1"};
}

namespace {

// Children started and not yet waited for.
std::set<int> g_running;

// A program a child starts and leaves running (a restart spawns the next
// instance and exits) is adopted by this process rather than by init, so
// the test can wait for it before its directory is removed.
void AdoptOrphans() {
  static const bool adopted = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)adopted;
}

// Waits for every adopted process once no started child is left to wait
// for (until then an exit could be a sibling's, which FinishChild reaps).
void WaitForAdopted() {
  if (!g_running.empty()) return;
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

}  // namespace

// Forks and executes the child with its output going to files in `dir`;
// the child's pid, or -1 when it could not be forked.
int StartChild(const fs::path &dir, const std::vector<std::string> &argv_in,
               const std::vector<std::string> &env_extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        s.rfind("XAUTHORITY=", 0) == 0 || s.rfind("VORNAK_", 0) == 0 || s.rfind("SDL_", 0) == 0)
      continue;
    // A variable the caller sets replaces the inherited one.
    bool replaced = false;
    for (const auto &e : env_extra) {
      size_t eq = e.find('=');
      if (eq != std::string::npos && s.compare(0, eq + 1, e, 0, eq + 1) == 0) replaced = true;
    }
    if (replaced) continue;
    env.push_back(s);
  }
  for (const auto &e : env_extra) env.push_back(e);
  std::vector<std::string> argv_s = argv_in;
  if (!argv_s.empty() && argv_s[0].find('/') == std::string::npos) {
    std::string found = FindOnPath(argv_s[0]);
    if (!found.empty()) argv_s[0] = found;
  }
  std::vector<char *> argv, envp;
  for (auto &a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  AdoptOrphans();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) g_running.insert(pid);
  return pid;
}

namespace {

// The child's exit code (128 + signal), -1 when there was none to wait for.
int WaitForChild(int pid) {
  int status = 0, code = -1;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_running.erase(pid);
  return code;
}

ChildResult ReadResult(const fs::path &dir, int code) {
  ChildResult r;
  r.code = code;
  r.out = ReadFile(dir / "stdout.txt");
  r.err = ReadFile(dir / "stderr.txt");
  return r;
}

}  // namespace

// Waits for the child started in `dir` (none when pid is -1) and reads what
// it wrote; the code stays -1 when there was no child to wait for.
ChildResult FinishChild(const fs::path &dir, int pid) { return ReadResult(dir, WaitForChild(pid)); }

ChildResult RunChild(const fs::path &dir, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env_extra) {
  int code = WaitForChild(StartChild(dir, argv, env_extra));
  WaitForAdopted();
  return ReadResult(dir, code);
}

std::vector<ChildResult> RunChildren(const std::vector<ChildRun> &runs) {
  std::vector<int> pids;
  for (const ChildRun &run : runs) pids.push_back(StartChild(run.dir, run.argv, run.env_extra));
  std::vector<ChildResult> results;
  std::vector<int> codes;
  for (int pid : pids) codes.push_back(WaitForChild(pid));
  WaitForAdopted();
  for (size_t i = 0; i < runs.size(); ++i) results.push_back(ReadResult(runs[i].dir, codes[i]));
  return results;
}

bool ReadPpm(const fs::path &p, Ppm *out) {
  std::string s = ReadFile(p);
  int w = 0, h = 0, maxval = 0, used = 0;
  if (sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255 || w <= 0 ||
      h <= 0)
    return false;
  size_t start = (size_t)used + 1;  // one whitespace byte after maxval
  if (s.size() != start + (size_t)w * h * 3) return false;
  out->width = w;
  out->height = h;
  out->rgb = s.substr(start);
  return true;
}

std::vector<std::pair<unsigned, unsigned>> ReadPresentLog(const fs::path &p) {
  std::vector<std::pair<unsigned, unsigned>> rows;
  std::stringstream ss(ReadFile(p));
  std::string line;
  std::getline(ss, line);  // header
  while (std::getline(ss, line)) {
    unsigned present = 0, frame = 0, crc = 0;
    double alpha = 0;
    if (sscanf(line.c_str(), "%u,%u,%lf,%x", &present, &frame, &alpha, &crc) == 4)
      rows.emplace_back(frame, crc);
  }
  return rows;
}

}  // namespace hostmain
