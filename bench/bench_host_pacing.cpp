// bench_host_pacing: runs the desktop host's paced main loop for 600 guest
// frames of a fixture ROM (SDL dummy video, disk audio unless the caller
// chose drivers) and prints the mean frame interval against the target
// 1 / 60.098811862 s. It leaves nothing behind: its temporary directory
// (config, saves, the disk-audio file) is removed at exit, and so are the
// settings files the host writes beside the program when the run created
// them.
//   bench_host_pacing [rom] [frames]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "platform/platform.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"

namespace {
std::vector<double> g_stamps;
void FrameStats(const DesktopFrameStats *s) { g_stamps.push_back(s->seconds_since_start); }

// What the run created, removed at exit (also when the host exits itself).
std::string g_temp_dir;
std::vector<std::string> g_new_files;

void RemoveWhatTheRunCreated() {
  std::error_code ec;
  if (!g_temp_dir.empty()) std::filesystem::remove_all(g_temp_dir, ec);
  for (const auto &f : g_new_files) std::filesystem::remove(f, ec);
}

// Notes the host's settings files beside the program that do not exist yet.
void NoteNewFilesBesideProgram() {
  const std::string exe_dir = platform::executable_dir();
  if (exe_dir.empty()) return;
  for (const char *name : {"keybinds.ini", "rom.cfg"}) {
    std::error_code ec;
    if (!std::filesystem::exists(exe_dir + name, ec) && !ec) g_new_files.push_back(exe_dir + name);
  }
}
}  // namespace

int main(int argc, char **argv) {
  std::string rom = argc > 1 ? argv[1] : std::string(VORNAK_ROM_DIR) + "/hostmain_pad.sfc";
  int frames = argc > 2 ? atoi(argv[2]) : 600;
  if (frames < 10) frames = 10;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "disk", 0);
  char dir[] = "/tmp/bench_host_pacing_XXXXXX";
  if (!mkdtemp(dir)) {
    fprintf(stderr, "bench_host_pacing: no temporary directory\n");
    return 1;
  }
  g_temp_dir = dir;
  NoteNewFilesBesideProgram();
  atexit(RemoveWhatTheRunCreated);
  if (chdir(dir) != 0) {
    fprintf(stderr, "bench_host_pacing: cannot enter %s\n", dir);
    return 1;
  }
  std::string audio = std::string(dir) + "/audio.raw";
  setenv("SDL_DISKAUDIOFILE", audio.c_str(), 0);
  setenv("VORNAK_RUN_FRAMES", std::to_string(frames).c_str(), 1);
  std::string config = std::string(dir) + "/config.ini";
  if (FILE *f = fopen(config.c_str(), "w")) fclose(f);

  static DesktopGameHost host{};
  host.display_name = "Pacing Bench";
  host.game_info = snes_generic_frame_driver_game_info("pacing");
  host.frame_stats = FrameStats;
  g_stamps.reserve((size_t)frames);
  std::vector<char *> args = {argv[0], (char *)"--config", config.data(), rom.data(), nullptr};
  int code = vornak_desktop_main(&host, (int)args.size() - 1, args.data());
  fflush(stderr);
  if (code != 0 || g_stamps.size() < 2) {
    fprintf(stdout, "bench_host_pacing: host exited with %d after %zu frames\n", code,
            g_stamps.size());
    return 1;
  }
  const double target = 1.0 / 60.098811862;
  // Skip the first interval: it includes the clock's first anchor.
  size_t first = 1, last = g_stamps.size() - 1;
  double mean = (g_stamps[last] - g_stamps[first]) / (double)(last - first);
  double worst = target;
  for (size_t i = first + 1; i <= last; ++i) {
    double d = g_stamps[i] - g_stamps[i - 1];
    if (std::fabs(d - target) > std::fabs(worst - target)) worst = d;
  }
  printf("bench_host_pacing: %zu frames, mean interval %.6f ms (target %.6f ms, %+.3f%%), "
         "worst single interval %.3f ms\n",
         g_stamps.size(), mean * 1e3, target * 1e3, (mean / target - 1.0) * 100.0, worst * 1e3);
  return 0;
}
