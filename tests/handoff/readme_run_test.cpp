// The README's run command, `tools/run_demo.sh build`, from a project tree:
// with a display (Xvfb) it opens the launcher on the demo cartridge with the
// code-generation host active and nothing before PLAY; PLAY, found in a
// first capture, hands off to the game, whose picture at frame 120 is the
// headless run's frame 120.
//
// The tree is a copy of this build's layout in a scratch directory (the
// executable and its assets copied, the sources linked), so the runs write
// their settings and saves there and not into the build directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"
#include "window_shots.h"

namespace fs = std::filesystem;
using shots::Box;
using shots::Png;

namespace {

constexpr int kFrame = 120;

// A project tree with a build in it: the generator script, the bank
// configuration and the generated sources of the source tree, and
// build/src/gen/brasswick with its assets and build/roms/demo.sfc.
fs::path MakeProjectTree() {
  const fs::path source = VORNAK_SOURCE_DIR;
  const fs::path exe = HANDOFF_TITLE_EXE;
  fs::path tree = hostmain::FreshDir("readme_run");
  for (const char *linked : {"vornak", "recomp", "src"}) fs::create_directory_symlink(source / linked, tree / linked);
  fs::create_directories(tree / "tools");
  fs::copy_file(source / "tools" / "run_demo.sh", tree / "tools" / "run_demo.sh");
  const fs::path gen = tree / "build" / "src" / "gen";
  fs::create_directories(gen);
  fs::copy_file(exe, gen / exe.filename());
  fs::copy(exe.parent_path() / "assets", gen / "assets", fs::copy_options::recursive);
  fs::create_directories(tree / "build" / "roms");
  fs::copy_file(fs::path(VORNAK_ROM_DIR) / "demo.sfc", tree / "build" / "roms" / "demo.sfc");
  return tree;
}

// The README's command in the tree, with the display passed on or not.
hostmain::ChildResult RunDemo(const fs::path &tree, bool with_display, std::vector<std::string> env) {
  if (with_display)
    for (const std::string &v : hostmain::WindowEnv()) env.push_back(v);
  env.push_back("SDL_AUDIODRIVER=dummy");
  return hostmain::RunChild(tree, {"tools/run_demo.sh", "build"}, env);
}

TEST(ReadmeRun, OpensTheLauncherOnTheDemoCartridgeAndPlayMatchesTheHeadlessRun) {
  const fs::path tree = MakeProjectTree();
  const std::string rom = (tree / "build" / "roms" / "demo.sfc").string();

  // First look: the dashboard, with the code-generation host active.
  const std::string dash = (tree / "dash.png").string();
  hostmain::ChildResult look = RunDemo(tree, true, {"DUV_SCRIPT=wait:3;shot:" + dash + ";quit"});
  ASSERT_EQ(look.code, 0) << look.err;
  EXPECT_NE(look.err.find("vornak-codegen: project root " + tree.string()), std::string::npos) << look.err;
  EXPECT_NE(look.err.find("launcher: opening GUI"), std::string::npos) << look.err;
  EXPECT_NE(look.err.find("exit: player quit from the launcher"), std::string::npos) << look.err;
  Png png;
  ASSERT_TRUE(shots::LoadPng(dash, &png)) << look.err;
  Box play = shots::FindPlayButton(png);
  ASSERT_FALSE(play.empty()) << "PLAY is drawn";
  EXPECT_NEAR(play.width(), 210, 3);
  EXPECT_NEAR(play.height(), 46, 3);
  // Enabled (the ROM is verified and no setup stands before it): drawn at
  // full strength, its top in the theme's accent.
  EXPECT_GE(play.brightest_blue, 240);

  // Second run: a click on PLAY hands off to the game.
  const std::string window_ppm = (tree / "window.ppm").string();
  char script[96];
  snprintf(script, sizeof script, "DUV_SCRIPT=wait:3;click:%d,%d;wait:5", play.cx(), play.cy());
  hostmain::ChildResult played =
      RunDemo(tree, true,
              {script, "VORNAK_RUN_FRAMES=" + std::to_string(kFrame), "VORNAK_SCREENSHOT=" + window_ppm,
               "VORNAK_SCREENSHOT_FRAME=" + std::to_string(kFrame)});
  ASSERT_EQ(played.code, 0) << played.err;
  EXPECT_NE(played.err.find("launcher: action=0 rom=" + rom), std::string::npos) << played.err;
  EXPECT_NE(played.err.find("exit: RUN_FRAMES reached after " + std::to_string(kFrame) + " frames"),
            std::string::npos)
      << played.err;

  // Without a display the same command runs the game directly.
  const std::string headless_ppm = (tree / "headless.ppm").string();
  hostmain::ChildResult headless = RunDemo(
      tree, false, {"VORNAK_RUN_FRAMES=" + std::to_string(kFrame), "VORNAK_SCREENSHOT=" + headless_ppm});
  ASSERT_EQ(headless.code, 0) << headless.err;
  EXPECT_NE(headless.out.find("run_demo: no display; running 120 frames headless"), std::string::npos)
      << headless.out;
  EXPECT_EQ(headless.err.find("launcher: opening GUI"), std::string::npos) << headless.err;

  hostmain::Ppm from_window, from_headless;
  ASSERT_TRUE(hostmain::ReadPpm(window_ppm, &from_window)) << played.err;
  ASSERT_TRUE(hostmain::ReadPpm(headless_ppm, &from_headless)) << headless.err;
  EXPECT_EQ(from_window.width, from_headless.width);
  EXPECT_EQ(from_window.height, from_headless.height);
  EXPECT_TRUE(from_window.rgb == from_headless.rgb) << "frame " << kFrame << " differs";
}

}  // namespace
