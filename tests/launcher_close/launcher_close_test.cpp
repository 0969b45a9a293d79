// Closing the launcher window while a rebuild job runs. The job is a test
// job that ends as soon as the test has seen frames presented after the
// close (or, if none come, after four minutes), so a window that stopped
// drawing shows as a job that ran its full time with no closing frames
// counted. The wait is on the frames, not on a clock: a loaded machine
// that draws slowly only makes the job longer. The
// run must then end as a quit with the job's outcome applied (its status)
// and saved (the media sidecars the finished build writes).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_settings.h"
#include "platform/sdl/sdl3.h"
#include "support/temp_workdir.h"

namespace {

constexpr int kClosingFramesWanted = 20;

struct CloseScript {
  std::mutex lock;
  std::condition_variable seen;
  int frames = 0;          // presented frames in all
  int closing_frames = 0;  // presented after the window was closed
  bool job_started = false, close_sent = false;
  bool job_timed_out = false;
  std::string relaunch;  // the job's result
  char last_status[256] = {};
  bool last_job_running = false;
  // Back to the start, for a case that runs again in the same process.
  void reset() {
    std::lock_guard<std::mutex> g(lock);
    frames = closing_frames = 0;
    job_started = close_sent = job_timed_out = false;
    relaunch.clear();
    last_status[0] = '\0';
    last_job_running = false;
  }
};
CloseScript g_script;

// The rebuild: reports progress, then waits for the test to have counted
// frames presented after the close. The limit only ends a run whose window
// stopped drawing; it is far above what a loaded machine needs and below
// the test's own timeout.
int slow_rebuild(const char *, char *result, size_t result_capacity, char *, size_t, LauncherProgressFn progress,
                 LauncherPrepJob *job) {
  progress(job, 0.25f, "Building game for the close test…");
  std::unique_lock<std::mutex> g(g_script.lock);
  bool enough = g_script.seen.wait_for(g, std::chrono::seconds(240),
                                       [] { return g_script.closing_frames >= kClosingFramesWanted; });
  g_script.job_timed_out = !enough;
  snprintf(result, result_capacity, "%s", g_script.relaunch.c_str());
  return 1;
}

// After every presented frame: start the rebuild on frame 3, close the
// window (a quit event, as the window manager sends) two frames later, and
// count the frames drawn while the launcher waits for the job.
void frame_hook(LauncherPlatform *, LauncherModel *m) {
  std::lock_guard<std::mutex> g(g_script.lock);
  ++g_script.frames;
  if (m->closing) {
    ++g_script.closing_frames;
    g_script.seen.notify_all();
  }
  if (g_script.frames == 3 && !g_script.job_started) {
    launcher_model_start_rebuild(m);
    g_script.job_started = m->job_running;
  }
  if (g_script.frames == 5 && g_script.job_started && !g_script.close_sent)
    g_script.close_sent = sdl3::PushQuitEvent();
  snprintf(g_script.last_status, sizeof g_script.last_status, "%s", m->status_text);
  g_script.last_job_running = m->job_running;
}

std::string first_line(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "";
  char line[1024] = {};
  if (!fgets(line, sizeof line, f)) line[0] = '\0';
  fclose(f);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class LauncherClose : public TempWorkDirTest {
 protected:
  LauncherClose() : TempWorkDirTest("vornak_lclose", "bin") {}
};

TEST_F(LauncherClose, ClosingDuringAJobKeepsDrawingUntilItEndsThenQuitsWithItsOutcomeSaved) {
  g_script.reset();
  write_text(path("game.sfc"), std::string(0x8000, '\x5A'));
  std::filesystem::create_directory(path("build"));
  g_script.relaunch = path("build/run_rebuilt.sh");

  LauncherHostConfig host{};
  host.title = "Close Test";
  host.console_name = "SUPER NINTENDO";
  host.media_noun = "ROM";
  host.config_path = "config.ini";
  host.codegen_offered = 1;
  host.rebuild_job = slow_rebuild;
  host.relaunch_after_rebuild = 1;  // a close still ends the run as a quit
  LauncherSettings settings{};
  settings.volume = 70;
  char rom_out[1024] = "unchanged";

  launcher_backend_set_frame_hook(frame_hook);
  int answer = recomp_launcher_run_window("close test", &settings, &host, ".", path("game.sfc").c_str(), rom_out,
                                          sizeof rom_out);
  launcher_backend_set_frame_hook(nullptr);

  ASSERT_TRUE(g_script.job_started);
  ASSERT_TRUE(g_script.close_sent);
  EXPECT_GE(g_script.closing_frames, kClosingFramesWanted) << "frames kept being presented while the job ran";
  EXPECT_FALSE(g_script.job_timed_out) << "the job waited its full time: the window stopped drawing";
  EXPECT_EQ(answer, kLauncherRunQuit);
  EXPECT_FALSE(g_script.last_job_running);
  EXPECT_STREQ(g_script.last_status, "Build complete.") << "the outcome applied, no restart begun";
  // The finished build saved the media beside the program, in the working
  // directory and beside its relaunch script.
  EXPECT_EQ(first_line(path("rom.cfg")), path("game.sfc"));
  EXPECT_EQ(first_line(path("bin/rom.cfg")), path("game.sfc"));
  EXPECT_EQ(first_line(path("build/rom.cfg")), path("game.sfc"));
}

}  // namespace
