// bench_host_pacing: runs the desktop host's paced main loop for 600 guest
// frames of a fixture ROM (SDL dummy video, disk audio unless the caller
// chose drivers) and prints the mean frame interval against the target
// 1 / 60.098811862 s.
//   bench_host_pacing [rom] [frames]
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/program_module.h"

namespace {
std::vector<double> g_stamps;
void FrameStats(const DesktopFrameStats *s) { g_stamps.push_back(s->seconds_since_start); }
}  // namespace

int main(int argc, char **argv) {
  std::string rom = argc > 1 ? argv[1] : std::string(VORNAK_ROM_DIR) + "/hostmain_pad.sfc";
  int frames = argc > 2 ? atoi(argv[2]) : 600;
  if (frames < 10) frames = 10;
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "disk", 0);
  char dir[] = "/tmp/bench_host_pacing_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) {
    fprintf(stderr, "bench_host_pacing: no temporary directory\n");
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
