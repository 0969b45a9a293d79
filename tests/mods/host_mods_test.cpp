// The desktop host with a mods directory beside the executable: a selection
// that cannot be played ends start-up with exit code 1, a playable one runs
// and writes state.toml, a package for another dump copied in by hand is
// left out with one line, a full mods folder costs only the saved choices,
// and the title executable starts its mods on the ROM it was generated
// from.
#include <sys/mount.h>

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

// A package for another ROM dump copied into the mods folder by hand, its
// feature on by default and claiming a plug-in this program lacks, beside a
// playable package on by default: the game starts with the playable one,
// and the reason is said once.
TEST(HostMods, HandCopiedPackageForAnotherDumpDoesNotStopPlay) {
  const std::string sha = HexOf(test_read_file(kRom));
  fs::path d = RunnerWithMods("mods_other_dump", false, sha);
  WriteText(d / "mods/preloaded/packages/o/1.0/manifest.toml",
            "format_version = 1\nid = \"o\"\nversion = \"1.0\"\nname = \"Other\"\n[[target]]\n"
            "game_id = \"mods-fixture\"\nrom_sha256 = \"" + std::string(64, 'e') + "\"\n" +
                FeatureLines("f", "default_enabled = true\n") + "[[plugin]]\nfeature = \"f\"\nid = \"missing.plugin\"\n");
  WriteText(d / "mods/preloaded/packages/g/1.0/manifest.toml",
            "format_version = 1\nid = \"g\"\nversion = \"1.0\"\nname = \"Good\"\n[[target]]\n"
            "game_id = \"mods-fixture\"\nrom_sha256 = \"" + sha + "\"\n" + FeatureLines("f", "default_enabled = true\n"));
  std::vector<std::string> env = kHeadless;
  env.push_back("MODS_HOST_SHA256=" + sha);
  hostmain::ChildResult r = hostmain::RunChild(d, {(d / "mods_host_runner").string(), kRom}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("RUN_FRAMES reached after 3 frames"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("plan rejected"), std::string::npos) << r.err;
  // The commit went through with the playable feature on.
  const std::string state = ReadText(d / "mods/preloaded/state.toml");
  EXPECT_NE(state.find("package_id = \"g\"\nid = \"f\"\nenabled = true\n"), std::string::npos) << state;
  const std::string reason = "mods: Other 1.0 is made for another game or ROM dump (mods-fixture, ROM SHA-256 "
                             "eeeeeeeeeeee...); this game is mods-fixture, ROM SHA-256 " + sha.substr(0, 12) +
                             ".... Its features are off for this run; the game starts without them.\n";
  const size_t at = r.err.find(reason);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Other 1.0", at + reason.size()), std::string::npos) << "said twice\n" << r.err;
}

// Starts the runner with its mods folder on a 64 KiB tmpfs filled to the
// last byte. The shell mounts it over mods/ (this process may mount as
// root; otherwise the shell runs in a user and mount namespace of its own),
// copies the prepared folder in, fills it, runs the program and lists the
// folder before the mount goes. tmpfs.ok tells that the mount was made.
const char kFullTmpfsScript[] =
    "mount -t tmpfs -o size=64k tmpfs mods 2>/dev/null || exit 97\n"
    "trap 'umount mods' EXIT\n"
    ": > tmpfs.ok\n"
    "cp -R mods.prepared/. mods/ || exit 96\n"
    "cat /dev/zero > mods/fill 2>/dev/null\n"
    "./mods_host_runner \"$1\"; rc=$?\n"
    "ls -A mods/preloaded > listing.txt\n"
    "exit $rc\n";

struct FullModsFolder : testing::Test {
  fs::path dir;
  void TearDown() override {
    if (!dir.empty()) umount2((dir / "mods").c_str(), MNT_DETACH);  // left only if the shell was killed
  }
};

// A mods folder that cannot take state.toml does not stop the game: the
// commit goes through with the selection in memory and says so once, and
// no state.toml.tmp is left on the full file system.
TEST_F(FullModsFolder, GameStartsAndRuns) {
  const std::string sha = HexOf(test_read_file(kRom));
  dir = RunnerWithMods("mods_full", false, sha);
  fs::rename(dir / "mods", dir / "mods.prepared");
  fs::create_directory(dir / "mods");
  std::vector<std::string> env = kHeadless;
  env.push_back("MODS_HOST_SHA256=" + sha);
  hostmain::ChildResult r = hostmain::RunChild(dir, {"/bin/sh", "-c", kFullTmpfsScript, "sh", kRom}, env);
  if (!fs::exists(dir / "tmpfs.ok"))
    r = hostmain::RunChild(dir, {"unshare", "-rm", "/bin/sh", "-c", kFullTmpfsScript, "sh", kRom}, env);
  if (!fs::exists(dir / "tmpfs.ok"))
    GTEST_SKIP() << "cannot mount a tmpfs: mount needs root and unshare -rm is not available here: " << r.err;
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("RUN_FRAMES reached after 3 frames"), std::string::npos) << r.err;
  const std::string line = "mods: cannot finish writing mod state (" +
                           (fs::canonical(dir) / "mods/preloaded/state.toml").string() +
                           ": No space left on device); the mod selection applies to this run only\n";
  const size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("plan rejected"), std::string::npos) << r.err;
  EXPECT_EQ(hostmain::ReadFile(dir / "listing.txt"), "packages\n") << "no state.toml, no state.toml.tmp";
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
