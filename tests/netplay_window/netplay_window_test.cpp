// The netplay screens in a real window (run under Xvfb): the harness with
// the fake provider walks the mode page, the lobby browser, Host Lobby and
// the room, where the second client has taken the other seat, and the host
// starts the match; the shots show the player's name with a colour emoji in
// the header and in the room's seat table and country flags in the lobby
// list and the seats. Beside it, the title executable reports its colour
// emoji backend.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/demo.sfc";

std::vector<std::string> display_env(const std::string &script) {
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  return {std::string("DISPLAY=") + (display ? display : ""),
          std::string("XAUTHORITY=") + (xauthority ? xauthority : ""), "DUV_SCRIPT=" + script,
          "DUV_FORCE_SCALE=1", "SDL_AUDIODRIVER=dummy"};
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool load(const fs::path &p) {
    int n = 0;
    uint8_t *px = stbi_load(p.string().c_str(), &width, &height, &n, 3);
    if (!px) return false;
    rgb.assign(px, px + static_cast<size_t>(width) * height * 3);
    stbi_image_free(px);
    return true;
  }
  // Pixels in the box whose colour passes the test.
  template <typename Test>
  int count(int x0, int y0, int x1, int y1, Test test) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        n += test(p[0], p[1], p[2]) ? 1 : 0;
      }
    return n;
  }
};

// The emoji's yellow face; the Swedish flag's blue and yellow.
bool yellow(int r, int g, int b) { return r > 200 && g > 150 && b < 90; }
bool flag_blue(int r, int g, int b) { return b > 120 && r < 60 && g > 60 && g < 140; }

// The default window is 1100 x 880; the footer row's centre is at y 818,
// Host Lobby its leftmost button and, in the room, PLAY its rightmost one;
// Host Lobby's "Create Lobby" sits at (545, 648). The trailing quit only
// runs should PLAY not end the run.
const char *const kWalk =
    "wait:3;view:netplay_mode;wait:4;shot:mode.png;view:netplay;wait:8;shot:browser.png;"
    "click:100,818;wait:6;shot:host.png;click:545,648;wait:8;shot:room.png;click:970,818;wait:10;quit";

TEST(NetplayWindow, WalksModePageBrowserHostLobbyAndRoomToPlay) {
  fs::path dir = hostmain::FreshDir("netplay_walk");
  hostmain::ChildResult r = hostmain::RunChild(dir, {NETPLAY_HARNESS, kRom}, display_env(kWalk));
  ASSERT_EQ(r.code, 0) << r.err;
  // PLAY ends the run as a play (run result 0), with the provider's session
  // record handed over in the settings block.
  EXPECT_NE(r.out.find("[harness] result=0 session_ready=1"), std::string::npos) << r.out << r.err;
  for (const char *name : {"mode.png", "browser.png", "host.png", "room.png"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;

  Shot browser;
  ASSERT_TRUE(browser.load(dir / "browser.png"));
  // The header's name button (170 x 34 left of Back) carries "Ann 😀".
  EXPECT_GT(browser.count(790, 0, 990, 70, yellow), 20) << "colour emoji in the name button";
  // The lobby list's first row: the flag of Sweden before "Bo's 🎮 Lobby".
  EXPECT_GT(browser.count(0, 100, 500, 400, flag_blue), 20) << "flag in the lobby list";

  Shot mode, host;
  ASSERT_TRUE(mode.load(dir / "mode.png"));
  ASSERT_TRUE(host.load(dir / "host.png"));
  EXPECT_NE(mode.rgb, browser.rgb);
  EXPECT_NE(host.rgb, browser.rgb) << "Host Lobby opened over the browser";

  // The room's seat table: P1 "Ann 😀" (the face right of the name), P2
  // "Bo 🇸🇪" (the flag right of the name); rows centred at y 210 and 256.
  Shot room;
  ASSERT_TRUE(room.load(dir / "room.png"));
  EXPECT_GT(room.count(160, 198, 200, 222, yellow), 20) << "colour emoji in the host's seat";
  EXPECT_GT(room.count(150, 244, 190, 268, flag_blue), 20) << "flag in the guest's seat";
  EXPECT_EQ(room.count(150, 290, 680, 700, yellow), 0) << "two seats only";
}

TEST(NetplayWindow, TitleExecutableReportsTheColourEmojiBackend) {
  fs::path dir = hostmain::FreshDir("netplay_title_emoji");
  fs::copy_file(TITLE_EXE, dir / "game");
  hostmain::ChildResult r =
      hostmain::RunChild(dir, {(dir / "game").string(), "--launcher", kRom}, display_env("quit"));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("[lth] color emoji backend: freetype; flags: provider\n"), std::string::npos) << r.err;
}

}  // namespace
