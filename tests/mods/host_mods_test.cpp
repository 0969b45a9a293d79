// The desktop host with a mods directory beside the executable: a selection
// that cannot be played ends start-up with exit code 1, a playable one runs
// and writes state.toml, and the title executable starts its mods on the
// ROM it was generated from.
#include "hostmain/hostmain_child.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

const std::string kRom = std::string(VORNAK_ROM_DIR) + "/mods_apu_nosram.sfc";
const std::vector<std::string> kHeadless = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=3"};

// The runner in a fresh directory with mods/preloaded holding a package
// whose feature claims a plug-in this program does not have.
fs::path RunnerWithMods(const std::string &name, bool enabled, const std::string &sha) {
  fs::path d = hostmain::FreshDir(name);
  fs::copy_file(MODS_HOST_RUNNER, d / "mods_host_runner");
  WriteText(d / "mods" / "preloaded" / "packages" / "p" / "1.0" / "manifest.toml",
            "format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"P\"\n[[target]]\ngame_id = \"mods-fixture\"\n"
            "rom_sha256 = \"" + sha + "\"\n" +
                FeatureLines("f", enabled ? "default_enabled = true\n" : "") +
                "[[plugin]]\nfeature = \"f\"\nid = \"missing.plugin\"\n");
  return d;
}

}  // namespace

TEST(HostMods, UnplayableSelectionEndsStartUp) {
  const std::string sha = HexOf(test_read_file(kRom));
  fs::path d = RunnerWithMods("mods_rejected", true, sha);
  std::vector<std::string> env = kHeadless;
  env.push_back("MODS_HOST_SHA256=" + sha);
  hostmain::ChildResult r = hostmain::RunChild(d, {(d / "mods_host_runner").string(), kRom}, env);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("mods: plan rejected: Resolve the highlighted mod conflicts before Play.\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(d / "mods" / "preloaded" / "state.toml"));
}

TEST(HostMods, PlayableSelectionRunsAndWritesState) {
  const std::string sha = HexOf(test_read_file(kRom));
  fs::path d = RunnerWithMods("mods_playable", false, sha);
  std::vector<std::string> env = kHeadless;
  env.push_back("MODS_HOST_SHA256=" + sha);
  hostmain::ChildResult r = hostmain::RunChild(d, {(d / "mods_host_runner").string(), kRom}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("mods:"), std::string::npos) << r.err;
  const std::string state = ReadText(d / "mods" / "preloaded" / "state.toml");
  EXPECT_NE(state.find("[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = false\n"), std::string::npos) << state;
}

// The title expects the ROM its code was generated from: on the demo
// cartridge the mod runtime starts on mods/preloaded beside the program and
// the commit writes its state there.
TEST(HostMods, TitleStartsItsModsOnTheGeneratedRom) {
  fs::path d = hostmain::FreshDir("mods_title");
  fs::copy_file(MODS_BRASSWICK, d / "brasswick");
  hostmain::ChildResult r =
      hostmain::RunChild(d, {(d / "brasswick").string(), std::string(VORNAK_ROM_DIR) + "/demo.sfc"}, kHeadless);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("mods: unavailable"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("mismatch"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(d / "mods" / "preloaded" / "state.toml"));
}
