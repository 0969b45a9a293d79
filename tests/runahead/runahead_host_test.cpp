// Run-ahead in the title executable, started as a child process under SDL's
// dummy drivers with frame pacing off: the real frames of the demo are
// those of a run without run-ahead, and a pad press shows up N frames
// sooner in the presented pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"
#include "host/qir_config.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;
using hostmain::ReadFile;
using hostmain::RunChild;

namespace {

const std::string kDemoRom = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
const std::string kBackdropRom = std::string(VORNAK_ROM_DIR) + "/runahead_backdrop.sfc";

// A working directory with settings that turn frame pacing off; with
// --config the host keeps its files in the working directory, so the
// executable runs from the build.
fs::path PrepareDir(const std::string &name) {
  fs::path d = hostmain::FreshDir(name);
  std::string text = ConfigDefaultText(nullptr, false);
  const char *from = "DisableFrameDelay = 0";
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) text.replace(at, strlen(from), "DisableFrameDelay = 1");
  std::ofstream(d / "fast.ini") << text;
  return d;
}

hostmain::ChildRun TitleRun(const fs::path &d, int frames_ahead, const std::vector<std::string> &args,
                           std::vector<std::string> env) {
  std::vector<std::string> argv = {HOSTMAIN_BRASSWICK, "--config", (d / "fast.ini").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("VORNAK_RUNAHEAD=" + std::to_string(frames_ahead));
  return {d, argv, env};
}

ChildResult RunTitle(const fs::path &d, int frames_ahead, const std::vector<std::string> &args,
                     std::vector<std::string> env) {
  const hostmain::ChildRun run = TitleRun(d, frames_ahead, args, std::move(env));
  return RunChild(run.dir, run.argv, run.env_extra);
}

}  // namespace

// The five runs are independent (a directory each), so they run at once.
TEST(RunaheadHost, DemoStateTraceEqualsARunWithoutRunahead) {
  std::vector<hostmain::ChildRun> runs;
  for (int n = 0; n <= 4; ++n) {
    fs::path d = PrepareDir("runahead_demo_" + std::to_string(n));
    runs.push_back(
        TitleRun(d, n, {kDemoRom}, {"VORNAK_RUN_FRAMES=600", "VORNAK_STATE_TRACE=" + (d / "trace.csv").string()}));
  }
  const std::vector<ChildResult> results = hostmain::RunChildren(runs);
  std::string reference;
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    const fs::path &d = runs[n].dir;
    const ChildResult &r = results[n];
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("exit: RUN_FRAMES reached after 600 frames"), std::string::npos) << r.err;
    const std::string trace = ReadFile(d / "trace.csv");
    fs::remove_all(d);
    if (n == 0) {
      EXPECT_EQ(r.err.find("[runahead]"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 600);
      reference = trace;
      continue;
    }
    EXPECT_NE(r.err.find("[runahead] " + std::to_string(n) + " frame(s)\n"), std::string::npos) << r.err;
    EXPECT_TRUE(trace == reference) << "the state trace differs from the run without run-ahead";
  }
}

// The fixture paints the backdrop red four frames after a button is held,
// as a game with input lag does. The script holds A for 20 frames; with N
// frames of run-ahead the red pictures are presented N frames sooner, and
// end N frames sooner.
TEST(RunaheadHost, ScriptedPressIsShownNFramesSooner) {
  int first_red0 = 0, last_red0 = 0;
  for (int n = 0; n <= 4; ++n) {
    SCOPED_TRACE(n);
    fs::path d = PrepareDir("runahead_pad_" + std::to_string(n));
    std::ofstream(d / "run.txt") << "wait 30\npress a 20\nwait 30\nquit\n";
    ChildResult r = RunTitle(d, n, {"--script", (d / "run.txt").string(), kBackdropRom},
                             {"VORNAK_PRESENT_LOG=" + (d / "present.csv").string()});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto log = hostmain::ReadPresentLog(d / "present.csv");
    ASSERT_GE(log.size(), 80u);
    fs::remove_all(d);
    const unsigned black = log[9].second;  // frame 10: booted, nothing held
    int first_red = 0, last_red = 0, red_frames = 0;
    for (const auto &[frame, crc] : log) {
      if (frame <= 10 || crc == black) continue;
      if (!first_red) first_red = (int)frame;
      last_red = (int)frame;
      ++red_frames;
    }
    EXPECT_EQ(red_frames, 20);
    EXPECT_EQ(last_red - first_red, 19) << "the red pictures are not one run";
    if (n == 0) {
      first_red0 = first_red;
      last_red0 = last_red;
      EXPECT_GT(first_red0, 30);
      continue;
    }
    EXPECT_EQ(first_red, first_red0 - n);
    EXPECT_EQ(last_red, last_red0 - n);
  }
}
