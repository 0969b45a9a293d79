// Capture files of whole programs, each run as a child process: snes_run on
// the capture fixture (files, schema read back with Python's json module,
// identity digests), failure injection with an explicit manifest, and the
// title executable's --coverage-capture switch on the demo cartridge.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;
using hostmain::ReadFile;
using hostmain::RunChild;

namespace {

const std::string kFixture = std::string(VORNAK_ROM_DIR) + "/capture_gaps.sfc";
const std::string kDemoRom = std::string(VORNAK_ROM_DIR) + "/demo.sfc";

// Files under `dir` (recursively) whose names end in `suffix`.
std::vector<fs::path> files_ending(const fs::path &dir, const std::string &suffix) {
  std::vector<fs::path> out;
  // recursive_directory_iterator throws on a missing path, so a directory that was never created
  // counts as holding no files. The checks for an absence of files rely on this.
  if (!fs::exists(dir)) return out;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    // The length test has to come first: for a name shorter than the suffix the subtraction would
    // wrap and compare would throw. Matching the very end keeps the two kinds apart: "m.jsonl"
    // ends in "jsonl", so it is not found for ".json", and neither is "m.json.tmp".
    if (e.is_regular_file() && n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(e.path());
  }
  return out;
}

// The digest comes from the sha256sum tool, so the manifest is checked against a value the capture
// code did not compute. The tool prints 64 hex digits before the file name, and a failed run gives
// an empty string.
std::string sha256_of(const fs::path &dir, const std::string &file) {
  ChildResult r = RunChild(dir, {"sha256sum", file}, {});
  return r.code == 0 ? r.out.substr(0, 64) : std::string();
}

// ROM and frame count are fixed here, so runs differ only in their directory and environment.
ChildResult snes_run(const fs::path &dir, const std::vector<std::string> &env) {
  return RunChild(dir, {CAPTURE_SNES_RUN, kFixture, "--frames", "3"}, env);
}

}  // namespace

TEST(CaptureFiles, SnesRunWritesJournalAndManifest) {
  const fs::path d = hostmain::FreshDir("snes_run_capture");
  const fs::path cov = d / "cov";
  ChildResult r = snes_run(d, {"VORNAK_TIER2=1", "VORNAK_COVERAGE_DIR=" + cov.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto manifests = files_ending(cov / "snes_run", ".json");
  const auto journals = files_ending(cov / "snes_run", ".jsonl");
  // These two stop the test on a wrong count, because the lines below index element 0 of both
  // lists.
  ASSERT_EQ(manifests.size(), 1u) << r.err;
  ASSERT_EQ(journals.size(), 1u) << r.err;
  EXPECT_TRUE(files_ending(cov, ".tmp").empty());
  // The path is compared as text, so the program must print it with the same spelling as the
  // directory handed over in the environment.
  EXPECT_NE(r.err.find("[coverage] enabled (environment); export: " + manifests[0].string()), std::string::npos)
      << r.err;

  ChildResult check = RunChild(d, {"python3", CAPTURE_CHECK_JSON, manifests[0].string(), journals[0].string()}, {});
  EXPECT_EQ(check.out, "ok\n") << check.err;

  const std::string m = ReadFile(manifests[0]);
  const std::string j = ReadFile(journals[0]);
  // Both kinds of gap must appear in each file, so a row that reaches the journal but not the
  // manifest fails here.
  for (const std::string &text : {m, j}) {
    EXPECT_NE(text.find("\"site_kind\":\"call_gap\""), std::string::npos);
    EXPECT_NE(text.find("\"site_kind\":\"goto_gap\""), std::string::npos);
  }
  EXPECT_NE(m.find("\"entry_pc24\":\"0x7E2000\""), std::string::npos);
  EXPECT_NE(m.find("\"nondeterministic\":true"), std::string::npos);
  EXPECT_NE(m.find("\"rom_sha256\":\"" + sha256_of(d, kFixture) + "\""), std::string::npos);
  EXPECT_NE(m.find("\"build_digest\":\"" + sha256_of(d, CAPTURE_SNES_RUN) + "\""), std::string::npos);
  EXPECT_NE(m.find("\"mapper\":\"lorom\""), std::string::npos);
  EXPECT_NE(m.find("\"rom_title\":\"snes_run\""), std::string::npos);
}

// A coverage directory alone does not turn capture on: the directory must not even be created.
TEST(CaptureFiles, WithoutCaptureNothingIsCreated) {
  const fs::path d = hostmain::FreshDir("snes_run_no_capture");
  const fs::path cov = d / "cov";
  ChildResult r = snes_run(d, {"VORNAK_COVERAGE_DIR=" + cov.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(cov));
  EXPECT_EQ(r.err.find("[coverage]"), std::string::npos) << r.err;
}

// The first run leaves a good manifest to compare with. Each later run meets a different obstacle
// and must still exit with 0.
TEST(CaptureFiles, WriteFailuresKeepThePreviousManifestAndTheGame) {
  const fs::path d = hostmain::FreshDir("capture_failures");
  const fs::path manifest = d / "m.json";
  const std::vector<std::string> env = {"VORNAK_TIER2=1", "VORNAK_TIER2_MANIFEST=" + manifest.string()};
  ChildResult first = snes_run(d, env);
  ASSERT_EQ(first.code, 0) << first.err;
  const std::string before = ReadFile(manifest);
  ASSERT_FALSE(before.empty());
  // With only the manifest path given, the journal lands beside it: m.json gives m.jsonl.
  ASSERT_TRUE(fs::exists(d / "m.jsonl"));

  // A directory in place of the temporary file.
  fs::create_directory(d / "m.json.tmp");
  // A directory cannot be opened for writing as a file, even by root, whom permission bits would
  // not stop.
  ChildResult tmp_blocked = snes_run(d, env);
  EXPECT_EQ(tmp_blocked.code, 0);
  EXPECT_NE(tmp_blocked.err.find("[coverage] cannot write checkpoint: " + manifest.string() + ".tmp"),
            std::string::npos)
      << tmp_blocked.err;
  EXPECT_EQ(ReadFile(manifest), before);
  fs::remove(d / "m.json.tmp");

  // A directory at the manifest path itself.
  const fs::path blocked = d / "blocked.json";
  fs::create_directory(blocked);
  // The temporary path is free this time, so the failure comes later, with another message, and no
  // temporary file may stay behind.
  ChildResult manifest_blocked = snes_run(d, {"VORNAK_TIER2=1", "VORNAK_TIER2_MANIFEST=" + blocked.string()});
  EXPECT_EQ(manifest_blocked.code, 0);
  EXPECT_NE(manifest_blocked.err.find("[coverage] checkpoint failed; previous export retained: " + blocked.string()),
            std::string::npos)
      << manifest_blocked.err;
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_FALSE(fs::exists(d / "blocked.json.tmp"));

  // A directory at the journal path.
  const fs::path journal_dir = d / "journal_dir";
  fs::create_directory(journal_dir);
  // VORNAK_TIER2 is not set here, yet a manifest is expected: the explicit paths are enough to
  // enable capture.
  ChildResult journal_blocked = snes_run(d, {"VORNAK_TIER2_MANIFEST=" + (d / "j.json").string(),
                                             "VORNAK_TIER2_JOURNAL=" + journal_dir.string()});
  EXPECT_EQ(journal_blocked.code, 0);
  EXPECT_NE(journal_blocked.err.find("[coverage] cannot open journal: " + journal_dir.string()), std::string::npos)
      << journal_blocked.err;
  EXPECT_NE(ReadFile(d / "j.json").find("\"journal_write_failures\":"), std::string::npos);
}

TEST(CaptureFiles, TitleExecutableCoverageSwitch) {
  const fs::path d = hostmain::FreshDir("capture_title");
  // copy_file throws if the target exists, so the directory must not already hold a copy.
  fs::copy_file(CAPTURE_BRASSWICK, d / fs::path(CAPTURE_BRASSWICK).filename());
  const std::string exe = (d / fs::path(CAPTURE_BRASSWICK).filename()).string();
  const fs::path on_dir = d / "cov_on";
  // The switch alone enables capture, as VORNAK_TIER2 is not set. SDL's dummy drivers let the
  // program run without a display or sound device.
  ChildResult on = RunChild(d, {exe, "--coverage-capture=on", kDemoRom},
                            {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=5",
                             "VORNAK_COVERAGE_DIR=" + on_dir.string()});
  ASSERT_EQ(on.code, 0) << on.err;
  const auto manifests = files_ending(on_dir, ".json");
  ASSERT_EQ(manifests.size(), 1u) << on.err;
  ChildResult check = RunChild(d, {"python3", CAPTURE_CHECK_JSON, manifests[0].string()}, {});
  EXPECT_EQ(check.out, "ok\n") << check.err;
  EXPECT_NE(ReadFile(manifests[0]).find("\"mapper\":\"lorom\""), std::string::npos);

  const fs::path off_dir = d / "cov_off";
  // The environment asks for capture here, and the switch must win over it.
  ChildResult off = RunChild(d, {exe, "--coverage-capture=off", kDemoRom},
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "VORNAK_RUN_FRAMES=5",
                              "VORNAK_TIER2=1", "VORNAK_COVERAGE_DIR=" + off_dir.string()});
  ASSERT_EQ(off.code, 0) << off.err;
  EXPECT_TRUE(files_ending(off_dir, ".json").empty());
  EXPECT_TRUE(files_ending(off_dir, ".jsonl").empty());
}
