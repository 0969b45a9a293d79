// Start-up with a mods/preloaded/state.toml that is no readable file (a
// FIFO, a folder): the game starts at once with the default mod choices,
// the reason is one line, and the commit leaves the file as it was.
#include <sys/stat.h>

#include "hostmain/hostmain_child.h"
#include "mods_test_util.h"

using namespace modtest;

namespace {

// Each case runs the real host program in a fresh directory as a child process and judges it by
// its exit code, its stderr text and what is left on disk. A case brings two functions: make puts
// the obstacle at the state path before the run, and kept checks afterwards that it is still
// there.
const std::string kRom = std::string(VORNAK_ROM_DIR) + "/mods_apu_nosram.sfc";

// Matches do not overlap, as the search resumes behind the last one: "aa" in "aaaa" counts 2. The
// needle must not be empty, or the position would never advance.
int Count(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
  return n;
}

}  // namespace

TEST(HostModsState, UnreadableStateTomlCostsOnlyItself) {
  struct Case {
    const char *name;
    // Returns void because ASSERT_EQ needs that; a failed assertion leaves just this function, not
    // the test.
    void (*make)(const fs::path &state);
    const char *why;
    bool (*kept)(const fs::path &state);
  } cases[] = {
      {"fifo", [](const fs::path &s) { ASSERT_EQ(mkfifo(s.c_str(), 0600), 0); }, "not a regular file",
       [](const fs::path &s) { return fs::is_fifo(s); }},
      {"folder", [](const fs::path &s) { WriteText(s / "kept.txt", "x"); }, "a folder, not a file",
       [](const fs::path &s) { return ReadText(s / "kept.txt") == "x"; }},
  };
  const std::string sha = HexOf(test_read_file(kRom));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path d = hostmain::FreshDir(std::string("mods_state_") + c.name);
    fs::copy_file(MODS_HOST_RUNNER, d / "mods_host_runner");
    const fs::path mods = d / "mods" / "preloaded";
    WriteText(mods / "packages/p/1.0/manifest.toml",
              "format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"P\"\n[[target]]\ngame_id = "
              "\"mods-fixture\"\nrom_sha256 = \"" + sha + "\"\n" + FeatureLines("f"));
    // Comes after the manifest is written, since mkfifo creates no parent folders and needs
    // mods/preloaded to exist.
    c.make(mods / "state.toml");
    hostmain::ChildResult r =
        hostmain::RunChild(d, {(d / "mods_host_runner").string(), kRom},
                           {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=3",
                            "MODS_HOST_SHA256=" + sha});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("RUN_FRAMES reached after 3 frames"), std::string::npos) << r.err;
    // The message is compared as whole text, so the path is resolved first; otherwise a symlink in
    // the test directory's path would break the match.
    const fs::path state = fs::canonical(d) / "mods/preloaded/state.toml";
    EXPECT_EQ(Count(r.err, "mods: cannot read mod state " + state.string() + ": " + c.why +
                               "; starting with the default mod choices and leaving the file as it is\n"),
              1)
        << r.err;
    EXPECT_EQ(Count(r.err, "so it is not written over"), 1) << r.err;
    EXPECT_EQ(r.err.find("mods: unavailable"), std::string::npos) << r.err;
    EXPECT_TRUE(c.kept(mods / "state.toml"));
  }
}
