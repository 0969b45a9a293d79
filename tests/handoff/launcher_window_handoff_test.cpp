// The title executable's launcher step in a real window (run under Xvfb):
// the launcher's debug script quits or presses PLAY, and the host acts on
// the answer and writes the launcher's settings back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/demo.sfc";

struct LauncherRun {
  fs::path dir;
  hostmain::ChildResult result;
};

LauncherRun RunWithScript(const std::string &name, const std::string &script, const std::string &config) {
  LauncherRun run;
  run.dir = hostmain::FreshDir("handoff_" + name);
  fs::copy_file(HANDOFF_TITLE_EXE, run.dir / "brasswick");
  std::ofstream(run.dir / "config.ini") << config;
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  run.result = hostmain::RunChild(run.dir, {(run.dir / "brasswick").string(), "--launcher", kRom},
                                  {std::string("DISPLAY=") + (display ? display : ""),
                                   std::string("XAUTHORITY=") + (xauthority ? xauthority : ""),
                                   "DUV_SCRIPT=" + script, "DUV_FORCE_SCALE=1", "SDL_AUDIODRIVER=dummy",
                                   "VORNAK_RUN_FRAMES=30"});
  return run;
}

TEST(LauncherHandoff, QuitEndsTheProgramAndTheSettingsComeBack) {
  LauncherRun run = RunWithScript("quit", "quit", "[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("launcher: opening GUI"), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find("exit: player quit from the launcher"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("entering main loop"), std::string::npos);
  const std::string config = hostmain::ReadFile(run.dir / "config.ini");
  EXPECT_NE(config.find("EnableAudio = 1"), std::string::npos) << config;
}

TEST(LauncherHandoff, PlayStartsTheGameWithTheLaunchersRom) {
  // PLAY sits at the bottom right of the default 1100 x 880 window.
  LauncherRun run = RunWithScript("play", "wait:2;click:970,818;wait:2", "");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find(std::string("launcher: action=0 rom=") + kRom), std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos)
      << run.result.err;
  EXPECT_EQ(hostmain::ReadFile(run.dir / "rom.cfg"), std::string(kRom) + "\n");
}

}  // namespace
