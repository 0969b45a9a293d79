// The title executable's launcher step in a real window (run under Xvfb):
// the launcher's debug script quits or presses PLAY, and the host acts on
// the answer and writes the launcher's settings back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/demo.sfc";

struct LauncherRun {
  fs::path dir;
  hostmain::ChildResult result;
};

// Runs `exe` (copied into a fresh directory as "game") with `args` after the
// program name, the launcher's debug script and the display passed on.
LauncherRun RunWithScript(const std::string &name, const char *exe, const std::vector<std::string> &args,
                          const std::string &script, const std::string &config,
                          std::vector<std::string> env = {}) {
  LauncherRun run;
  run.dir = hostmain::FreshDir("handoff_" + name);
  fs::copy_file(exe, run.dir / "game");
  std::ofstream(run.dir / "config.ini") << config;
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  std::vector<std::string> argv = {(run.dir / "game").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  env.insert(env.end(), {std::string("DISPLAY=") + (display ? display : ""),
                         std::string("XAUTHORITY=") + (xauthority ? xauthority : ""), "DUV_SCRIPT=" + script,
                         "DUV_FORCE_SCALE=1", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=30"});
  run.result = hostmain::RunChild(run.dir, argv, env);
  return run;
}

LauncherRun RunTitle(const std::string &name, const std::string &script, const std::string &config) {
  return RunWithScript(name, HANDOFF_TITLE_EXE, {"--launcher", kRom}, script, config);
}

// The fixture host with the in-game launcher, opened at frame 10.
LauncherRun RunInGame(const std::string &name, const std::string &script, const std::string &config) {
  return RunWithScript(name, HANDOFF_RUNNER, {kRom}, script, config,
                       {"HOSTMAIN_INGAME_LAUNCHER=1", "VORNAK_INGAME_LAUNCHER_SELFTEST=10"});
}

// RESUME (in game) and PLAY sit at the bottom right of the default
// 1100 x 880 window.
const char *const kPressPlay = "wait:2;click:970,818;wait:2";

TEST(LauncherHandoff, QuitEndsTheProgramAndTheSettingsComeBack) {
  LauncherRun run = RunTitle("quit", "quit", "[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("launcher: opening GUI"), std::string::npos) << run.result.err;
  EXPECT_NE(run.result.err.find("exit: player quit from the launcher"), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("entering main loop"), std::string::npos);
  const std::string config = hostmain::ReadFile(run.dir / "config.ini");
  EXPECT_NE(config.find("EnableAudio = 1"), std::string::npos) << config;
}

TEST(LauncherHandoff, PlayStartsTheGameWithTheLaunchersRom) {
  LauncherRun run = RunTitle("play", kPressPlay, "");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find(std::string("launcher: action=0 rom=") + kRom), std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos)
      << run.result.err;
  EXPECT_EQ(hostmain::ReadFile(run.dir / "rom.cfg"), std::string(kRom) + "\n");
}

TEST(InGameLauncher, QuitEndsThePlay) {
  LauncherRun run = RunInGame("ingame_quit", "quit", "");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("[ingame_launcher_selftest] opening the launcher at frame 10\n"), std::string::npos);
  EXPECT_NE(run.result.err.find("in-game launcher OPEN - guest frozen until RESUME"), std::string::npos);
  EXPECT_NE(run.result.err.find("exit: player quit from the in-game launcher after 10 frames"), std::string::npos)
      << run.result.err;
}

TEST(InGameLauncher, ResumeWithNothingToRestartAppliesLive) {
  LauncherRun run = RunInGame("ingame_resume", kPressPlay, "[Sound]\nEnableAudio = 1\n");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  // The launcher answers with the ROM it was given: the same file, no restart.
  EXPECT_NE(run.result.err.find(std::string("in-game launcher: action=0 rom=") + kRom), std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("in-game launcher CLOSED - settings applied, guest resuming"), std::string::npos);
  EXPECT_NE(run.result.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << run.result.err;
}

TEST(InGameLauncher, AudioTurnedOnRestartsFromASavedState) {
  // The launcher always turns audio on: with it off, RESUME must restart.
  LauncherRun run = RunInGame("ingame_restart", kPressPlay, "[Sound]\nEnableAudio = 0\n");
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  EXPECT_NE(run.result.err.find("in-game launcher: audio output changed, which a running game cannot take; "
                                "restarting from this moment"),
            std::string::npos)
      << run.result.err;
  EXPECT_NE(run.result.err.find("exit: in-game launcher: restarting to apply a setting"), std::string::npos);
  EXPECT_NE(run.result.err.find("in-game launcher: restarted"), std::string::npos) << run.result.err;
  // The next instance (waited for by RunChild) started from the saved state
  // and used it up.
  const std::string resumed = "resume state " + (run.dir / "saves" / "resume.sav").string() + ": loaded";
  EXPECT_NE(run.result.err.find(resumed), std::string::npos) << run.result.err;
}

}  // namespace
