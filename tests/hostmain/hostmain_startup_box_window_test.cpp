// Start-up failures in a real window session under Xvfb: a wrong ROM with a
// mod feature switched on meets the "Wrong ROM" warning box first; once the
// player answers it, the mod plan is rejected and the reason is shown in
// the program's error box before it exits with 1. Each box is waited for
// by its title, shot (PNG, kept in VORNAK_TEST_SHOT_DIR when that is set)
// and answered with Return.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain_child.h"
#include "hostmain_demo_package.h"
#include "hostmain_x11.h"

#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

// A package for the demo ROM with one feature, installed and switched on.
void InstallEnabledPackage(const fs::path &dir) {
  const fs::path mods = dir / "mods" / "preloaded";
  const fs::path package = mods / "packages" / "demo-text" / "1.0.0";
  fs::create_directories(package);
  std::ofstream(package / "manifest.toml") << hostmain::DemoPackageManifest(false);
  std::ofstream(mods / "state.toml") << "[[feature]]\npackage_id = \"demo-text\"\nid = \"english\"\nenabled = true\n";
}

void KeepShot(const fs::path &shot) {
  const char *keep = getenv("VORNAK_TEST_SHOT_DIR");
  if (keep && keep[0])
    fs::copy_file(shot, fs::path(keep) / shot.filename(), fs::copy_options::overwrite_existing);
}

TEST(StartUpBoxWindow, WrongRomWithAModShowsThePlanReasonInABox) {
  const fs::path d = hostmain::FreshDir("startup_box");
  fs::copy_file(HOSTMAIN_BRASSWICK, d / "brasswick");
  InstallEnabledPackage(d);
  hostmain::XWatch x;
  ASSERT_TRUE(x.ok()) << "no X display";
  std::vector<std::string> env = hostmain::WindowEnv();
  env.push_back("SDL_AUDIODRIVER=dummy");
  const int pid = hostmain::StartChild(d, {(d / "brasswick").string(), VORNAK_ROM_DIR "/hostmain_scroll.sfc"}, env);
  int status = 0;
  for (const char *box : {"Wrong ROM", "Brasswick"}) {
    unsigned long w = x.NextMapped(box, pid, &status);
    ASSERT_NE(w, 0ul) << "no \"" << box << "\" box\n" << hostmain::ReadFile(d / "stderr.txt");
    const fs::path shot = d / (std::string(box == std::string("Wrong ROM") ? "wrong_rom" : "plan_rejected") + "_box.png");
    EXPECT_TRUE(x.ShootWhenDrawn(w, shot));
    KeepShot(shot);
    x.Key(w, XK_Return, true);
    x.Key(w, XK_Return, false);
  }
  hostmain::ChildResult r = hostmain::FinishChild(d, pid);
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string reason = "The selected ROM does not match this mod catalog target.";
  EXPECT_NE(r.err.find("mods: plan rejected: " + reason), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("start-up failed: The mods chosen for this game cannot be used: " + reason), std::string::npos)
      << r.err;
}

}  // namespace
