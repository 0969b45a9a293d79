// A fresh install played on the keyboard in a real window under Xvfb, with
// no gamepad attached: PLAY in the launcher without touching the input
// source stores player 1's source as the gamepad, and the game still reads
// player 1 from the keyboard. The key goes to the game window as an X key
// event; the fixture ROM keeps the latest joypad word at $0016, which the
// input script waits on. On the way, the launcher's UTF-8 title is read
// back as the window manager sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain_child.h"
#include "hostmain_x11.h"

#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/hostmain_pad.sfc";
const char *const kGameTitle = "Hostmain Fixture (Recompiled)";
const char *const kLauncherTitle = "Hostmain Fixture \u2014 Launcher";
// PLAY sits at the bottom right of the default 1100 x 880 window.
const char *const kPressPlay = "DUV_SCRIPT=wait:3;click:970,818;wait:3";

std::vector<std::string> WindowEnv(std::vector<std::string> more) {
  std::vector<std::string> env = hostmain::WindowEnv();
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Starts the game and, once its window is mapped, keeps player 1's A key
// (X) pressed on its latest window until the game exits. The press is sent
// again on every pass: a focus change makes SDL read the key state afresh,
// which would otherwise drop a single press.
hostmain::ChildResult PlayHoldingA(const fs::path &dir, const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env) {
  hostmain::XWatch x;
  if (!x.ok()) {
    ADD_FAILURE() << "no X display";
    return {};
  }
  const int pid = hostmain::StartChild(dir, argv, env);
  int status = 0;
  for (unsigned long game = x.NextMapped(kGameTitle, pid, &status); game && !x.Exited(pid, &status);
       game = x.LatestMapped(kGameTitle, game)) {
    x.Key(game, XK_x, true);
    x.Idle();
  }
  // The watch reaped the game already; finishing it by its pid ends its
  // record, so later runs still wait for the programs it left running.
  hostmain::ChildResult r = hostmain::FinishChild(dir, pid);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

TEST(KeyboardWindow, FreshInstallPlaysPlayerOneOnTheKeyboard) {
  const fs::path d = hostmain::FreshDir("keyboard_window");
  fs::copy_file(HOSTMAIN_RUNNER, d / "game");
  const std::string game = (d / "game").string();

  // PLAY on a fresh install, source untouched. The launcher's title (with
  // its em dash) reaches the window manager as UTF-8.
  int play_pid = 0;
  {
    hostmain::XWatch x;
    ASSERT_TRUE(x.ok()) << "no X display";
    play_pid = hostmain::StartChild(d, {game, "--launcher", kRom}, WindowEnv({kPressPlay, "VORNAK_RUN_FRAMES=1"}));
    int status = 0;
    unsigned long launcher = x.NextMapped(kLauncherTitle, play_pid, &status);
    ASSERT_NE(launcher, 0ul) << hostmain::ReadFile(d / "stderr.txt");
    EXPECT_EQ(x.Utf8Name(launcher), kLauncherTitle);
  }
  hostmain::ChildResult play = hostmain::FinishChild(d, play_pid);
  ASSERT_EQ(play.code, 0) << play.err;
  ASSERT_NE(play.err.find("launcher: action=0"), std::string::npos) << play.err;
  const std::string config = hostmain::ReadFile(d / "config.ini");
  EXPECT_NE(config.find("SourceP1 = 2"), std::string::npos) << config;

  // The game with that configuration and no gamepad: A on the keyboard
  // reaches the guest's joypad register as player 1's A.
  std::ofstream(d / "wait_for_a.txt") << "until 0016 == 80 18000\nquit\n";
  hostmain::ChildResult run = PlayHoldingA(d, {game, "--script", (d / "wait_for_a.txt").string(), kRom},
                                           WindowEnv({}));
  EXPECT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("until 00016 ok"), std::string::npos) << run.out;
}

}  // namespace
