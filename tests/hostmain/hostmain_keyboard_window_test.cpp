// A fresh install played on the keyboard in a real window under Xvfb, with
// no gamepad attached: PLAY in the launcher without touching the input
// source stores player 1's source as the gamepad, and the game still reads
// player 1 from the keyboard. The key goes to the game window as an X key
// event; the fixture ROM keeps the latest joypad word at $0016, which the
// input script waits on.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain_child.h"

// Xlib last: its macros (None, Bool, Status) would rename gtest's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/hostmain_pad.sfc";
const char *const kGameTitle = "Hostmain Fixture (Recompiled)";
// PLAY sits at the bottom right of the default 1100 x 880 window.
const char *const kPressPlay = "DUV_SCRIPT=wait:3;click:970,818;wait:3";

std::vector<std::string> WindowEnv(std::vector<std::string> more) {
  std::vector<std::string> env = hostmain::WindowEnv();
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// The game window may be unmapped again between an event and a request
// (SDL recreates it for its renderer): such requests fail harmlessly.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

bool HasTitle(Display *x, Window w, const char *title) {
  char *name = nullptr;
  bool same = XFetchName(x, w, &name) && name && strcmp(name, title) == 0;
  if (name) XFree(name);
  return same;
}

// Starts the game and, once its window is mapped, focuses it and keeps
// player 1's A key (X) pressed on it until the game exits.
hostmain::ChildResult PlayHoldingA(const fs::path &dir, const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env) {
  Display *x = XOpenDisplay(nullptr);
  if (!x) {
    ADD_FAILURE() << "no X display";
    return {};
  }
  XSetErrorHandler(IgnoreXError);
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, False);
  const int pid = hostmain::StartChild(dir, argv, env);
  const KeyCode key = XKeysymToKeycode(x, XK_x);
  Window game = 0;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      XCloseDisplay(x);
      hostmain::ChildResult r = hostmain::FinishChild(dir, -1);
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return r;
    }
    while (XPending(x)) {
      XEvent e;
      XNextEvent(x, &e);
      if (e.type == MapNotify && HasTitle(x, e.xmap.window, kGameTitle)) game = e.xmap.window;
    }
    if (game) {
      // Focus and press again on every pass: a focus change makes SDL read
      // the key state afresh, which would otherwise drop a single press.
      XSetInputFocus(x, game, RevertToParent, CurrentTime);
      XKeyEvent k{};
      k.type = KeyPress;
      k.display = x;
      k.window = game;
      k.root = DefaultRootWindow(x);
      k.time = CurrentTime;
      k.same_screen = True;
      k.keycode = key;
      XSendEvent(x, game, True, KeyPressMask, reinterpret_cast<XEvent *>(&k));
      XFlush(x);
    }
    // Wake on X events, or every 100 ms to look at the child again.
    pollfd fd{ConnectionNumber(x), POLLIN, 0};
    poll(&fd, 1, 100);
  }
}

TEST(KeyboardWindow, FreshInstallPlaysPlayerOneOnTheKeyboard) {
  const fs::path d = hostmain::FreshDir("keyboard_window");
  fs::copy_file(HOSTMAIN_RUNNER, d / "game");
  const std::string game = (d / "game").string();

  // PLAY on a fresh install, source untouched.
  hostmain::ChildResult play =
      hostmain::RunChild(d, {game, "--launcher", kRom}, WindowEnv({kPressPlay, "VORNAK_RUN_FRAMES=1"}));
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
