// The title executable's launcher in a real window under Xvfb, with a mod
// package whose default-on feature claims a plug-in this program does not
// have: a click on PLAY does not start the game, and the reason appears
// beside PLAY in the warning colour. The captures before and after the
// click are kept as PNGs in the test's folder (refused.png is the one to
// look at).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gen/rom_identity.h"
#include "handoff/window_shots.h"
#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

// PLAY at scale 1 in the 1100 x 880 launcher window.
const char *const kClickPlay = "click:970,818";
constexpr int kPlayX = 970, kPlayY = 818;

// Text in the warning colour (an amber): its anti-aliased edges included.
bool Amber(shots::Rgb c) { return c.r > 150 && c.r > c.g + 30 && c.g > c.b + 40; }

// Amber pixels in the footer's row left of the buttons.
long AmberBesidePlay(const shots::Png &png, const shots::Box &play) {
  long n = 0;
  for (int y = play.y0 - 8; y <= play.y1 + 8; ++y)
    for (int x = 0; x < play.x0 - 8; ++x) n += Amber(png.at(x, y));
  return n;
}

}  // namespace

TEST(PlayRefusalWindow, PlayWithAFeatureNeedingAttentionShowsWhy) {
  const fs::path d = hostmain::FreshDir("play_refusal_window");
  const fs::path exe = fs::path(MODS_BRASSWICK);
  fs::copy_file(exe, d / "brasswick");
  fs::copy(exe.parent_path() / "assets", d / "assets", fs::copy_options::recursive);
  const fs::path package = d / "mods/preloaded/packages/wide/1.0";
  fs::create_directories(package);
  std::ofstream(package / "manifest.toml") <<
                     "format_version = 1\nid = \"wide\"\nversion = \"1.0\"\nname = \"Wide Pack\"\n"
                     "[[target]]\ngame_id = \"brasswick-jpn\"\nrom_sha256 = \"" VORNAK_GENERATED_ROM_SHA256 "\"\n"
                     "[[feature]]\nid = \"wide\"\nname = \"Widescreen\"\ndefault_enabled = true\n"
                     "[[plugin]]\nfeature = \"wide\"\nid = \"not.in.this.program\"\n";
  std::vector<std::string> env = hostmain::WindowEnv();
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("DUV_SCRIPT=wait:3;shot:" + (d / "before.png").string() + ";" + kClickPlay + ";wait:3;shot:" +
                (d / "refused.png").string() + ";quit");
  const hostmain::ChildResult r =
      hostmain::RunChild(d, {(d / "brasswick").string(), "--launcher", std::string(VORNAK_ROM_DIR) + "/demo.sfc"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("RUN_FRAMES reached"), std::string::npos) << "the game started\n" << r.err;
  EXPECT_NE(r.err.find("launcher: action=1 "), std::string::npos) << "the launcher did not end with quit\n" << r.err;

  shots::Png before, after;
  ASSERT_TRUE(shots::LoadPng(d / "before.png", &before)) << r.err;
  ASSERT_TRUE(shots::LoadPng(d / "refused.png", &after)) << r.err;
  const shots::Box play = shots::FindPlayButton(before);
  ASSERT_FALSE(play.empty());
  EXPECT_TRUE(play.contains(kPlayX, kPlayY, 0)) << "PLAY moved: " << play.x0 << "," << play.y0;
  EXPECT_LT(AmberBesidePlay(before, play), 20);
  EXPECT_GT(AmberBesidePlay(after, play), 400) << "no warning text beside PLAY; see " << (d / "refused.png");
}
