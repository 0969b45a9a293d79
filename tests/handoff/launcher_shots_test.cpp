// The title executable's launcher in a real window (run under Xvfb), looked
// at through its own captures: the dashboard and the settings page at the
// window's pixel size, a click on "Settings" found in the first capture,
// the themed background down to the bottom edge, and a smoke run of three
// frames with the boot marks in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"
#include "window_shots.h"

namespace fs = std::filesystem;
using shots::Box;
using shots::Png;

namespace {

const char *const kRom = VORNAK_ROM_DIR "/demo.sfc";

struct LauncherRun {
  fs::path dir;
  hostmain::ChildResult result;
  fs::path at(const char *name) const { return dir / name; }
};

// The title executable, copied into a fresh directory, with `--launcher` and
// the demo ROM, the debug script and the display passed on, at scale 1.
LauncherRun RunLauncher(const std::string &name, const std::string &script, std::vector<std::string> env = {}) {
  LauncherRun run;
  run.dir = hostmain::FreshDir("shots_" + name);
  fs::copy_file(HANDOFF_TITLE_EXE, run.dir / "game");
  fs::copy(fs::path(HANDOFF_TITLE_EXE).parent_path() / "assets", run.dir / "assets", fs::copy_options::recursive);
  const char *display = getenv("DISPLAY");
  const char *xauthority = getenv("XAUTHORITY");
  env.insert(env.end(), {std::string("DISPLAY=") + (display ? display : ""),
                         std::string("XAUTHORITY=") + (xauthority ? xauthority : ""), "DUV_SCRIPT=" + script,
                         "DUV_FORCE_SCALE=1", "SDL_AUDIODRIVER=dummy"});
  run.result = hostmain::RunChild(run.dir, {(run.dir / "game").string(), "--launcher", kRom}, env);
  return run;
}

// The logical size the launcher kept in launcher-window.ini.
bool KeptSize(const LauncherRun &run, int *w, int *h) {
  std::ifstream f(run.at("launcher-window.ini"));
  std::string line;
  *w = *h = 0;
  while (std::getline(f, line)) {
    sscanf(line.c_str(), "logical_width=%d", w);
    sscanf(line.c_str(), "logical_height=%d", h);
  }
  return *w > 0 && *h > 0;
}

Png Load(const LauncherRun &run, const char *name) {
  Png png;
  EXPECT_TRUE(shots::LoadPng(run.at(name), &png)) << name << "\n" << run.result.err;
  return png;
}

TEST(LauncherShots, DashboardAndSettingsAtPixelSizeAndAClickOnSettings) {
  LauncherRun views = RunLauncher("views", "wait:3;shot:dash.png;view:settings;wait:3;shot:settings.png;quit");
  ASSERT_EQ(views.result.code, 0) << views.result.err;
  Png dash = Load(views, "dash.png"), settings = Load(views, "settings.png");
  ASSERT_GT(dash.w, 0);
  // Scale 1: the captures have the window's pixel size, which is its kept
  // logical size.
  int w = 0, h = 0;
  ASSERT_TRUE(KeptSize(views, &w, &h));
  EXPECT_EQ(dash.w, w);
  EXPECT_EQ(dash.h, h);
  EXPECT_EQ(settings.w, w);
  EXPECT_EQ(settings.h, h);
  char logged[96];
  snprintf(logged, sizeof logged, "[dbg] shot -> dash.png (%dx%d)", w, h);
  EXPECT_NE(views.result.err.find(logged), std::string::npos) << views.result.err;

  // The themed background reaches the bottom edge: the rows above it (the
  // edge row is the window's border) are bg, every third one under a
  // scanline; nowhere black or uncleared.
  for (const Png *png : {&dash, &settings})
    for (int y = png->h - 8; y < png->h - 1; ++y)
      for (int x = 25; x < png->w - 25; x += 25)
        ASSERT_TRUE(shots::Painted(png->at(x, y), shots::kBg, 1))
            << "(" << x << "," << y << ") = " << png->at(x, y).r << "," << png->at(x, y).g << ","
            << png->at(x, y).b;
  int plain_rows = 0;
  for (int y = dash.h - 8; y < dash.h - 1; ++y) plain_rows += shots::Near(dash.at(dash.w / 2, y), shots::kBg, 0);
  EXPECT_GE(plain_rows, 4) << "rows away from the scanlines show bg (10, 13, 22) exactly";

  // "Settings" is found in the dashboard capture and clicked in a second run.
  Box button = shots::FindHeaderButton(dash);
  ASSERT_FALSE(button.empty());
  EXPECT_NEAR(button.width(), 108, 3) << "a 110 x 34 button inside its border";
  EXPECT_NEAR(button.height(), 32, 3);
  EXPECT_GT(button.cx(), dash.w * 3 / 4) << "right-aligned";
  char script[128];
  snprintf(script, sizeof script, "wait:3;click:%d,%d;wait:3;shot:clicked.png;quit", button.cx(), button.cy());
  LauncherRun clicked = RunLauncher("click", script);
  ASSERT_EQ(clicked.result.code, 0) << clicked.result.err;
  Png after = Load(clicked, "clicked.png");
  // The click gives the body "view:settings" shows: the rows between the
  // header button and PLAY (found the same way) are the same. The header
  // button itself ("< Back" now, under the pointer) and PLAY's focus ring
  // (shown until the mouse is used) may differ.
  Box play = shots::FindPlayButton(settings);
  ASSERT_FALSE(play.empty());
  const int body_top = button.y1 + 6, body_bottom = play.y0 - 10;
  ASSERT_GT(body_bottom - body_top, dash.h / 2);
  EXPECT_EQ(shots::DifferingPixels(after, settings, body_top, body_bottom), 0);
  EXPECT_GT(shots::DifferingPixels(dash, settings, body_top, body_bottom), 10000) << "the two pages differ";
}

TEST(LauncherShots, SmokeFramesQuitAfterThreePresentsWithTheMarksInOrder) {
  LauncherRun run = RunLauncher("smoke", "shot:f1.png;shot:f2.png;shot:f3.png;shot:f4.png",
                        {"DUV_SMOKE_FRAMES=3", "DUV_BOOT_TIMING=1"});
  ASSERT_EQ(run.result.code, 0) << run.result.err;
  // One capture per presented frame: three, not a fourth.
  for (const char *f : {"f1.png", "f2.png", "f3.png"}) EXPECT_TRUE(fs::exists(run.at(f))) << f;
  EXPECT_FALSE(fs::exists(run.at("f4.png")));
  EXPECT_NE(run.result.err.find("exit: player quit from the launcher"), std::string::npos) << run.result.err;
  const char *marks[] = {"lth:run_window:enter",  "lth:platform_open:begin", "lth:platform_open:window+gl_ready",
                         "lth:model+binds_ready", "lth:backend_run:begin",   "lth:imgui_gl_ready",
                         "lth:textures_loaded",   "lth:fonts_built",         "lth:first_swap",
                         "lth:action_requested",  "lth:input_closed",        "lth:backend_closed",
                         "lth:platform_closed"};
  const std::string &err = run.result.err;
  size_t last = 0;
  for (const char *mark : marks) {
    const std::string line = std::string("ms  ") + mark + "\n";
    size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << mark << "\n" << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << mark << " once";
    EXPECT_GT(at, last) << mark << " out of order";
    last = at;
  }
}

}  // namespace
