// A mod package from install to play in the title executable's launcher, in
// a real window under Xvfb: a .snesmod made here is installed with the Mods
// page's Install button through the built-in file browser, its feature is
// switched on, PLAY commits it, and the game's picture shows the package's
// translation table at work. The choice is in mods/preloaded/state.toml
// afterwards and holds for a start without the launcher.
//
// The launcher is driven by its debug script at scale 1, whose layout (a
// 1100 x 880 window) the click positions below are read from; every step is
// checked by what it leaves on disk, so a moved control fails at that step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain_child.h"
#include "hostmain_demo_package.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;
using hostmain::ReadFile;
using hostmain::RunChild;

namespace {

constexpr int kFrame = 120;
// The demo's palette: 128 BGR555 words at the start of bank $01 (file offset
// $8000); the table turns its first eight colours white.
constexpr size_t kPaletteOffset = 0x8000;
constexpr size_t kPatchedBytes = 16;

// Clicks at scale 1: the dashboard's "Mods" header button, the Features
// page's "Install .snesmod", the browser's "Use selected file", the first
// feature's check box and PLAY.
const char *const kClickMods = "click:1020,47";
const char *const kClickInstall = "click:92,190";
const char *const kClickUseFile = "click:303,708";
const char *const kClickFirstFeature = "click:64,332";
const char *const kClickPlay = "click:970,818";

std::string Hex(const std::string &bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) snprintf(b, sizeof b, "%02x", c), out += b;
  return out;
}

// A package for this title and ROM whose one feature claims the title's
// translation plug-in, zipped into <dir>/demo-text.snesmod by the zip tool.
fs::path MakePackage(const fs::path &dir, const std::string &rom) {
  const fs::path tree = dir / "package";
  fs::create_directories(tree);
  std::ofstream(tree / "manifest.toml") << hostmain::DemoPackageManifest(true);
  std::string white;
  for (size_t i = 0; i < kPatchedBytes / 2; ++i) white += "ff7f";
  std::ofstream(tree / "translation.toml") << "default_lang = \"en\"\n"
                                              "[[rom_patch]]\n"
                                              "address = 0x8000\n"
                                              "source_hex = \"" << Hex(rom.substr(kPaletteOffset, kPatchedBytes))
                                           << "\"\nen_hex = \"" << white << "\"\n";
  const fs::path archive = dir / "demo-text.snesmod";
  ChildResult zip = RunChild(tree, {"zip", "-q", "-r", archive.string(), "."}, {});
  EXPECT_EQ(zip.code, 0) << zip.err;
  return archive;
}

// White pixels of a 256 x 224 screenshot.
long WhitePixels(const fs::path &ppm) {
  hostmain::Ppm shot;
  if (!hostmain::ReadPpm(ppm, &shot)) return -1;
  long n = 0;
  for (size_t i = 0; i + 3 <= shot.rgb.size(); i += 3)
    n += (unsigned char)shot.rgb[i] >= 0xF0 && (unsigned char)shot.rgb[i + 1] >= 0xF0 &&
         (unsigned char)shot.rgb[i + 2] >= 0xF0;
  return n;
}

std::vector<std::string> DisplayEnv(std::vector<std::string> env) {
  for (const std::string &v : hostmain::WindowEnv()) env.push_back(v);
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

std::vector<std::string> ShotAt(const fs::path &ppm) {
  return {"VORNAK_RUN_FRAMES=" + std::to_string(kFrame), "VORNAK_SCREENSHOT=" + ppm.string(),
          "VORNAK_SCREENSHOT_FRAME=" + std::to_string(kFrame)};
}

TEST(ModsWindow, PackageInstalledInTheLauncherIsPlayedAndKept) {
  const fs::path d = hostmain::FreshDir("mods_window");
  const fs::path exe = fs::path(HOSTMAIN_BRASSWICK);
  fs::copy_file(exe, d / "brasswick");
  fs::copy(exe.parent_path() / "assets", d / "assets", fs::copy_options::recursive);
  const fs::path rom = d / "demo.sfc";
  fs::copy_file(fs::path(VORNAK_ROM_DIR) / "demo.sfc", rom);
  const fs::path archive = MakePackage(d, ReadFile(rom));
  const fs::path mods = d / "mods" / "preloaded";

  // The unmodded picture, headless, for comparison.
  const fs::path plain = d / "plain.ppm";
  std::vector<std::string> headless = ShotAt(plain);
  headless.push_back("SDL_VIDEODRIVER=dummy");
  headless.push_back("SDL_AUDIODRIVER=dummy");
  ChildResult before = RunChild(d, {(d / "brasswick").string(), rom.string()}, headless);
  ASSERT_EQ(before.code, 0) << before.err;
  EXPECT_EQ(before.err.find("mods: unavailable"), std::string::npos) << before.err;
  EXPECT_EQ(WhitePixels(plain), 0);

  // Mods page, Install, the archive's path typed into the browser's file
  // field (it is selected on open, so typing replaces it), the feature
  // switched on, PLAY.
  const fs::path played = d / "played.ppm";
  std::string script = std::string("DUV_SCRIPT=wait:3;") + kClickMods + ";wait:3;" + kClickInstall +
                       ";wait:3;text:" + archive.string() + ";wait:2;" + kClickUseFile + ";wait:5;" +
                       kClickFirstFeature + ";wait:3;" + kClickPlay + ";wait:5";
  std::vector<std::string> env = DisplayEnv(ShotAt(played));
  env.push_back(script);
  ChildResult run = RunChild(d, {(d / "brasswick").string(), "--launcher", rom.string()}, env);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_regular_file(mods / "packages" / "demo-text" / "1.0.0" / "manifest.toml"))
      << "the package is not installed\n" << run.err;
  EXPECT_NE(run.err.find("launcher: action=0 rom=" + rom.string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("mods: demo-text/english: translation table"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("exit: RUN_FRAMES reached after " + std::to_string(kFrame) + " frames"), std::string::npos)
      << run.err;
  const std::string state = ReadFile(mods / "state.toml");
  EXPECT_NE(state.find("[[feature]]\npackage_id = \"demo-text\"\nid = \"english\"\nenabled = true\n"),
            std::string::npos)
      << state;
  EXPECT_GT(WhitePixels(played), 1000) << "the translated colours do not show";

  // The choice holds for a start straight into the game.
  const fs::path again = d / "again.ppm";
  headless = ShotAt(again);
  headless.push_back("SDL_VIDEODRIVER=dummy");
  headless.push_back("SDL_AUDIODRIVER=dummy");
  ChildResult next = RunChild(d, {(d / "brasswick").string(), rom.string()}, headless);
  ASSERT_EQ(next.code, 0) << next.err;
  hostmain::Ppm a, b;
  ASSERT_TRUE(hostmain::ReadPpm(played, &a));
  ASSERT_TRUE(hostmain::ReadPpm(again, &b));
  EXPECT_TRUE(a.rgb == b.rgb) << "the kept choice draws a different picture";
}

}  // namespace
