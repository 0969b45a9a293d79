// The capture switch with its sources, the capture id and file names, and
// the archive of an explicit manifest when a second identity arrives. Each
// precedence row runs in a child process of its own, because the switch
// reads the environment and keeps its state for the process.
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "capture/capture_case_reset.h"
#include "runtime/tier2_capture.h"
#include "runtime/tier2_coverage.h"

namespace fs = std::filesystem;

namespace {

// The text a child wrote, by stream. Both strings stay empty when the pipes could not be made, so
// a row that expects output on stdout then fails its comparison.
struct ChildOut {
  std::string out, err;
};

// Reads both pipes until each reaches its end, whichever the child fills
// first, so a child that writes much to one never blocks while the other is
// read.
void drain_both(int out_fd, int err_fd, std::string *out, std::string *err) {
  // An entry whose fd is set to -1 is skipped by poll, which is how a finished pipe drops out
  // while the other is still being read.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string *into[2] = {out, err};
  int open_fds = 2;
  while (open_fds > 0) {
    // The wait has no time limit. A signal that interrupts it only restarts the loop, and any
    // other failure ends the reading with what has arrived so far.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      // Any event counts here, not just POLLIN, because a closed write end may be reported as
      // POLLHUP alone. The read then returns 0 and retires that pipe; a test for POLLIN would
      // leave the loop spinning.
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, (size_t)n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      close(fds[i].fd);
      fds[i].fd = -1;
      open_fds--;
    }
  }
  // After a normal end both entries are already -1. Only a failed poll leaves descriptors for this
  // loop to close.
  for (const pollfd &p : fds)
    if (p.fd >= 0) close(p.fd);
}

// Runs fn in a forked child with stdout and stderr captured.
template <typename Fn>
ChildOut in_child(Fn fn) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  // Stdio buffers are emptied before the fork. Otherwise the child would inherit a copy of pending
  // test output, and its own flush would send that text into the captured pipe.
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    fn();
    fflush(nullptr);
    // _exit skips the exit handlers and the stdio flush, hence the explicit fflush before it. It
    // also keeps the child from returning into the test runner and running the remaining tests a
    // second time.
    _exit(0);
  }
  // The parent gives up its copies of the write ends. While it held them, read would not report
  // the end of the pipe after the child exits, and drain_both would wait for ever.
  close(out[1]);
  close(err[1]);
  ChildOut r;
  drain_both(out[0], err[0], &r.out, &r.err);
  int status = 0;
  // The child is reaped only after its output has been read. Waiting first could hang, since a
  // child that fills a pipe blocks until somebody reads it.
  waitpid(pid, &status, 0);
  return r;
}

// The folder is removed before it is made, so files left by an earlier run can neither satisfy nor
// spoil a check.
fs::path fresh_dir(const std::string &name) {
  fs::path d = fs::current_path() / ("capture_" + name);
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

using CaptureSettings = CaptureCaseTest;

// A null environment pointer leaves that variable unset, which is a different case from an empty
// string. For config and launch, -1 means no setting, 0 means off and 1 means on.
struct PrecedenceRow {
  const char *what;
  const char *capture_env;  // VORNAK_TIER2_CAPTURE
  const char *tier2_env;    // VORNAK_TIER2
  const char *journal_env;  // VORNAK_TIER2_JOURNAL
  bool selection;
  int config;
  int launch;
  const char *expect;  // "<active> <source>"
  const char *stderr_expect;
};

}  // namespace

// Taken together the rows fix the order launch, VORNAK_TIER2_CAPTURE, VORNAK_TIER2, config, mod
// selection, default. A journal path turns capture on when nothing else is set, and yields to a
// recognised word.
TEST_F(CaptureSettings, PrecedenceTable) {
  const fs::path dir = fresh_dir("precedence");
  const std::string journal = (dir / "j.jsonl").string();
  const PrecedenceRow rows[] = {
      {"nothing set", nullptr, nullptr, nullptr, false, -1, -1, "0 default", ""},
      {"mod selection", nullptr, nullptr, nullptr, true, -1, -1, "1 mod", ""},
      {"config beats mod", nullptr, nullptr, nullptr, true, 0, -1, "0 config", ""},
      {"Yes in any case", nullptr, "Yes", nullptr, false, 0, -1, "1 environment", ""},
      {"CAPTURE before TIER2", "off", "on", nullptr, false, 1, -1, "0 environment", ""},
      {"empty CAPTURE falls to TIER2", "", "TRUE", nullptr, false, -1, -1, "1 environment", ""},
      {"launch 0 beats CAPTURE=1", "1", nullptr, nullptr, false, -1, 0, "0 launch", ""},
      {"8-character word ignored", nullptr, "enabled1", nullptr, false, 1, -1, "1 config", ""},
      {"maybe is refused", nullptr, "maybe", nullptr, false, 1, -1, "1 config",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {"journal variable", nullptr, nullptr, journal.c_str(), false, -1, -1, "1 journal environment", ""},
      {"journal 0 is no journal", nullptr, nullptr, "0", false, -1, -1, "0 default", ""},
      {"recognised word beats journal", nullptr, "no", journal.c_str(), false, -1, -1, "0 environment", ""},
  };
  for (const PrecedenceRow &row : rows) {
    ChildOut r = in_child([&] {
      // The child inherits the environment of the test process, so the variables are cleared
      // before the row's own are set.
      unsetenv("VORNAK_TIER2_CAPTURE");
      unsetenv("VORNAK_TIER2");
      unsetenv("VORNAK_TIER2_JOURNAL");
      if (row.capture_env) setenv("VORNAK_TIER2_CAPTURE", row.capture_env, 1);
      if (row.tier2_env) setenv("VORNAK_TIER2", row.tier2_env, 1);
      if (row.journal_env) setenv("VORNAK_TIER2_JOURNAL", row.journal_env, 1);
      if (row.selection) tier2_capture_set_selection(true);
      tier2_capture_configure(1, row.config, row.launch);
      // The state lives in the child's memory and vanishes with it, so the result has to travel
      // back to the parent as text.
      printf("%d %s", tier2_capture_enabled(), tier2_capture_setting_source());
    });
    EXPECT_EQ(r.out, row.expect) << row.what;
    // The comparison is exact, so an unexpected warning fails a row too. It also separates
    // "enabled1", which is ignored silently, from "maybe", which is ignored with a message.
    EXPECT_EQ(r.err, row.stderr_expect) << row.what;
  }
}

// Each space, colon and exclamation mark becomes one underscore, so the ": " in the title gives
// two of them and the final "!" gives the last one.
TEST_F(CaptureSettings, CaptureIdSanitisesTheTitle) {
  const fs::path dir = fresh_dir("title");
  setenv("VORNAK_COVERAGE_DIR", dir.c_str(), 1);
  setenv("VORNAK_TIER2", "1", 1);
  tier2_capture_set_identity("ab", "main", "", "lorom");
  const std::string manifest = tier2_capture_manifest_path("My Game: Part 2!");
  const std::regex want(dir.string() + "/My_Game__Part_2_/My_Game__Part_2__[0-9]+_p" +
                        std::to_string(getpid()) + "_s1\\.json");
  EXPECT_TRUE(std::regex_match(manifest, want)) << manifest;
  // No manifest has been written at this point, so the folder must already exist from asking for
  // the path.
  EXPECT_TRUE(fs::is_directory(dir / "My_Game__Part_2_"));
  // The other title has no effect, because the first request has fixed the capture id. The journal
  // is the manifest name with an "l" added, .json becoming .jsonl.
  EXPECT_EQ(std::string(tier2_capture_journal_path("ignored")), manifest + "l");

  // A second identity gives a new capture id with the run counter one higher.
  tier2_capture_set_identity("cd", "main", "", "lorom");
  const std::string second = tier2_capture_manifest_path("My Game: Part 2!");
  EXPECT_NE(second.find("_s2.json"), std::string::npos) << second;
}

TEST_F(CaptureSettings, JournalNameFollowsAnExplicitManifest) {
  const fs::path dir = fresh_dir("names");
  struct Case {
    const char *manifest, *journal;
  } cases[] = {{"x.json", "x.jsonl"}, {"y", "y.jsonl"}, {"z.json.bak", "z.json.bak.jsonl"}};
  for (const Case &c : cases) {
    ChildOut r = in_child([&] {
      setenv("VORNAK_TIER2", "1", 1);
      setenv("VORNAK_TIER2_MANIFEST", (dir / c.manifest).c_str(), 1);
      tier2_capture_set_identity("ab", "main", "", "lorom");
      printf("%s", tier2_capture_journal_path("t"));
    });
    EXPECT_EQ(r.out, (dir / c.journal).string());
  }
}

TEST_F(CaptureSettings, SecondIdentityArchivesTheExplicitManifest) {
  const fs::path dir = fresh_dir("archive");
  const fs::path manifest = dir / "m.json";
  setenv("VORNAK_TIER2", "1", 1);
  setenv("VORNAK_TIER2_MANIFEST", manifest.c_str(), 1);
  tier2_capture_set_identity("aa", "main", "", "lorom");
  // The first identity needs a manifest on disk, or the second would have nothing to archive.
  ASSERT_EQ(Tier2CoverageWriteManifest(tier2_capture_manifest_path("t"), "t"), 1);
  ASSERT_TRUE(fs::exists(manifest));
  tier2_capture_set_identity("bb", "main", "", "lorom");
  // The file is moved by the identity change itself, before the second identity has written
  // anything.
  EXPECT_FALSE(fs::exists(manifest));
  int archived = 0;
  for (const auto &e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The suffix ".previous.json" has 14 characters. The size is unsigned, so it is tested first
    // to keep size() - 14 from wrapping round on a short name.
    if (name.rfind("m.json.t_", 0) == 0 && name.size() > 14 &&
        name.compare(name.size() - 14, 14, ".previous.json") == 0)
      archived++;
  }
  EXPECT_EQ(archived, 1);
  EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), manifest.string());
}

TEST_F(CaptureSettings, SwitchingOffRunsTheCheckpointHook) {
  // The hook lambda captures nothing, so it can only reach variables with static storage.
  static int calls;
  static int active_in_hook;
  calls = active_in_hook = 0;  // counted afresh when the case runs again in one process
  tier2_capture_set_checkpoint_hook([] {
    calls++;
    active_in_hook = g_tier2_capture_active;
  });
  tier2_capture_configure(0, 1, -1);
  EXPECT_EQ(calls, 0);
  // Launch 0 beats the config value 1, so this call turns capture off. The hook still sees the
  // flag as 1, which shows that it runs before the flag is cleared.
  tier2_capture_configure(0, 1, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(active_in_hook, 1);
  EXPECT_EQ(g_tier2_capture_active, 0);
}

// Four samples end in three slots. The first two share address, mode and emulation flag and add up
// to 2 instructions and 2 + 3 = 5 cycles, while the emulation sample and the one for the other
// processor stay apart.
TEST_F(CaptureSettings, CostSlotsKeepEmulationAndProcessorApart) {
  tier2_capture_configure(0, 1, -1);
  tier2_capture_instruction(0x008000, 3, 0, 2);
  tier2_capture_instruction(0x008000, 3, 0, 3);
  tier2_capture_instruction(0x008000, 3, 1, 2);
  tier2_capture_cpu_instruction(1, 0x008000, 3, 0, 4);
  char *text = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&text, &len);
  tier2_capture_write_costs(f);
  // The buffer and its length are only dependable after a flush or close, so the stream is closed
  // before the string is built. The buffer then belongs to the caller, who frees it.
  fclose(f);
  const std::string s(text, len);
  free(text);
  EXPECT_NE(s.find("\"processor\":\"snes_cpu\",\"target_pc24\":\"0x008000\",\"entry_mx\":\"M1X1\",\"emulation\":0,"
                   "\"interpreted_instructions\":2,\"guest_cycles\":5}"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("\"emulation\":1,\"interpreted_instructions\":1,\"guest_cycles\":2}"), std::string::npos) << s;
  EXPECT_NE(s.find("\"processor\":\"sa1\""), std::string::npos) << s;
  EXPECT_EQ(s.rfind("\"dropped_cost_samples\":0,\"costs\":[", 0), 0u) << s;
  // The output is a fragment for a larger JSON object, which is why it ends in a comma.
  EXPECT_EQ(s.substr(s.size() - 2), "],");
}
