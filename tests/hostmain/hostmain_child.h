// Child processes for the host tests: a program started in a directory with
// a cleaned environment, its exit code and both output streams.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace hostmain {

struct ChildResult {
  int code = -1;  // exit code, or 128 + signal
  std::string out, err;
};

std::string ReadFile(const std::filesystem::path &p);

// A new empty directory under the test temp directory.
std::filesystem::path FreshDir(const std::string &name);

// Runs argv (argv[0] a path, or a name looked up on PATH) with `dir` as the
// working directory; stdout and stderr go to files in `dir`. The parent's
// environment is passed on without DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and
// every VORNAK_* and SDL_* variable; `env_extra` ("NAME=value") is added,
// replacing an inherited variable of the same name. Programs the child
// leaves running (a restart's next instance) are waited for as well, so
// nothing writes into `dir` after the call.
ChildResult RunChild(const std::filesystem::path &dir, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env_extra);
// RunChild in two halves: StartChild returns the running child's process id
// (-1 when it could not start); FinishChild waits for it and reads what it
// wrote into `dir`.
int StartChild(const std::filesystem::path &dir, const std::vector<std::string> &argv,
               const std::vector<std::string> &env_extra);
ChildResult FinishChild(const std::filesystem::path &dir, int pid);

// One child for RunChildren: RunChild's three arguments.
struct ChildRun {
  std::filesystem::path dir;
  std::vector<std::string> argv, env_extra;
};
// Starts every child (each in its own directory) before waiting for any,
// so independent runs overlap; one result per run, in the same order. The
// children are forked from the calling thread alone.
std::vector<ChildResult> RunChildren(const std::vector<ChildRun> &runs);

// What a child needs to open a window on the test's display: DISPLAY and
// XAUTHORITY passed on (RunChild drops them otherwise) and a fixed scale.
std::vector<std::string> WindowEnv();

// The full path of a program on PATH; empty when it is not there.
std::string FindOnPath(const std::string &name);

// A binary PPM (P6, maxval 255): width, height and the RGB bytes.
struct Ppm {
  int width = 0, height = 0;
  std::string rgb;
};
bool ReadPpm(const std::filesystem::path &p, Ppm *out);

// "present,frame,alpha,crc32,luma" rows: frame -> crc32 column.
std::vector<std::pair<unsigned, unsigned>> ReadPresentLog(const std::filesystem::path &p);

}  // namespace hostmain
