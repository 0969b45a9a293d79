// Host report breadcrumbs, fatal message and the fatal exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host_die.h"
#include "host/host_report.h"

namespace {

// Takes the running event number and wraps it to a slot, so with 160 slots event 200 is read from
// slot 40.
std::string Slot(uint32_t i) { return g_bc_ring[i % HOST_REPORT_RING_SIZE].msg; }

// Each case starts from an empty ring, the report's initial names, no
// fatal message and the default output directory, whatever an earlier case
// set.
class HostReport : public testing::Test {
 protected:
  // The index is cleared together with the ring, so that the first event of a case lands in slot 0
  // and the slot numbers in the cases can be worked out.
  void SetUp() override {
    memset(g_bc_ring, 0, sizeof g_bc_ring);
    g_bc_write_idx = 0;
    g_fatal_msg[0] = '\0';
    g_has_fatal = 0;
    snprintf(g_game_name, sizeof g_game_name, "unknown");
    snprintf(g_build_version, sizeof g_build_version, "dev");
    snprintf(g_output_directory, sizeof g_output_directory, ".");
  }
};

TEST_F(HostReport, RingKeepsTheNewest160) {
  testing::internal::CaptureStderr();
  // Events 160 to 199 overwrite slots 0 to 39, where events 0 to 39 were. The write index is a
  // running total and is not wrapped, hence 200 below.
  for (int i = 0; i < 200; i++) host_report_breadcrumb("event %d", i);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_bc_write_idx, 200u);
  // Oldest kept is event 40, in slot 40 % 160; newest is 199.
  for (uint32_t k = 0; k < 160; k++) EXPECT_EQ(Slot(40 + k), "event " + std::to_string(40 + k));
  // Times never run backwards within the ring.
  for (uint32_t k = 41; k < 200; k++)
    EXPECT_LE(g_bc_ring[(k - 1) % 160].ms, g_bc_ring[k % 160].ms);
}

TEST_F(HostReport, LineFormatAndCut) {
  std::string longmsg(300, 'x');
  uint32_t first_idx = g_bc_write_idx;
  testing::internal::CaptureStderr();
  host_report_breadcrumb("%s", longmsg.c_str());
  host_report_breadcrumb("short %d", 5);
  std::string err = testing::internal::GetCapturedStderr();
  // The 300 characters are cut to 191 in the ring, and the printed line carries the same cut text.
  EXPECT_EQ(Slot(first_idx), std::string(191, 'x'));
  EXPECT_EQ(Slot(first_idx + 1), "short 5");
  // "[host +S.mmms] msg"
  size_t nl = err.find('\n');
  ASSERT_NE(nl, std::string::npos);
  std::string first = err.substr(0, nl);
  ASSERT_EQ(first.rfind("[host +", 0), 0u);
  size_t close = first.find("s] ");
  ASSERT_NE(close, std::string::npos);
  // The prefix "[host +" is 7 characters long. In "[host +0.012s] x" the "s] " is found at 12, so
  // the stamp is the 5 characters "0.012", with 3 after the dot, and the message begins at 12 + 3.
  std::string stamp = first.substr(7, close - 7);
  size_t dot = stamp.find('.');
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(stamp.size() - dot - 1, 3u) << stamp;
  EXPECT_EQ(first.substr(close + 3), std::string(191, 'x'));
  EXPECT_NE(err.find("] short 5\n"), std::string::npos);
}

TEST_F(HostReport, FatalInitAndOutputDirectory) {
  // A null message is stored as "(null)". An empty one still sets the fatal flag, so the flag and
  // not the text tells whether a fatal error happened.
  struct Case {
    const char *given;
    const char *stored;
  } cases[] = {{nullptr, "(null)"}, {"boom", "boom"}, {"", ""}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(host_report_has_fatal(), 0);
  for (const auto &c : cases) {
    host_report_fatal(c.given);
    EXPECT_STREQ(g_fatal_msg, c.stored);
    EXPECT_EQ(host_report_has_fatal(), 1);
    // The index points at the next free slot, so the newest entry is one before it.
    EXPECT_EQ(Slot(g_bc_write_idx - 1), std::string("FATAL: ") + c.stored);
  }
  std::string longmsg(600, 'f');
  host_report_fatal(longmsg.c_str());
  EXPECT_EQ(strlen(g_fatal_msg), 511u);

  EXPECT_STREQ(g_game_name, "unknown");
  EXPECT_STREQ(g_build_version, "dev");
  // A null argument keeps the stored value: first the version stays "dev", then the name stays
  // "Brasswick" while the version changes.
  host_report_init("Brasswick", nullptr);
  EXPECT_STREQ(g_game_name, "Brasswick");
  EXPECT_STREQ(g_build_version, "dev");
  EXPECT_EQ(Slot(g_bc_write_idx - 1), "host_report: Brasswick dev");
  host_report_init(nullptr, "1.2");
  EXPECT_EQ(Slot(g_bc_write_idx - 1), "host_report: Brasswick 1.2");
  testing::internal::GetCapturedStderr();

  EXPECT_STREQ(g_output_directory, ".");
  host_report_set_output_directory("");
  EXPECT_STREQ(g_output_directory, ".");
  host_report_set_output_directory("/tmp/reports");
  EXPECT_STREQ(g_output_directory, "/tmp/reports");
  host_report_set_output_directory("");  // no later report goes to a folder shared by every run
}

TEST_F(HostReport, BreadcrumbsFromManyThreads) {
  uint32_t before = g_bc_write_idx;
  testing::internal::CaptureStderr();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([t] {
      for (int i = 0; i < 250; i++) host_report_breadcrumb("t%d %d", t, i);
    });
  for (auto &t : ts) t.join();
  testing::internal::GetCapturedStderr();
  // Four threads times 250 events: two threads taking the same index would leave the total below
  // 1000.
  EXPECT_EQ(g_bc_write_idx - before, 1000u);
  // Threads interleave freely, so only the first letter of each slot is predictable.
  for (uint32_t k = 0; k < 160; k++) EXPECT_EQ(Slot(k)[0], 't');
}

// Prints to stderr because the exit tests match their pattern against the child's stderr; a call
// to the hook is visible only there.
void ShowBox(const char *m) { fprintf(stderr, "box<%s>\n", m); }

TEST(HostDie, RecordsPrintsAndExitsWithOne) {
  // EXPECT_EXIT runs Die in a child process, so the exit does not end the suite. The middle of the
  // pattern accepts any lines between the breadcrumb and the final message.
  EXPECT_EXIT(Die("unable to load rom"), testing::ExitedWithCode(1),
              "FATAL: unable to load rom\n(.|\n)*Error: unable to load rom\n");
  // Installed in the parent, so the children of both later checks have it; the box text comes
  // before the "Error:" line.
  host_die_set_message_box_hook(ShowBox);
  EXPECT_EXIT(Die("No mutex"), testing::ExitedWithCode(1), "box<No mutex>\nError: No mutex\n");
  EXPECT_EXIT(Die(nullptr), testing::ExitedWithCode(1), "Error: \\(null\\)\n");
}

TEST(HostDie, MkDirCreatesOneLevel) {
  // Named for this process: a run of the suite beside another never shares it.
  std::string base = testing::TempDir() + "/mkdir_case_" + std::to_string(getpid());
  // Leftovers go first, the inner folder before its parent since rmdir needs an empty directory;
  // an existing base would make the first MkDir return -1.
  rmdir((base + "/a").c_str());
  rmdir(base.c_str());
  EXPECT_EQ(MkDir(base.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(base.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(MkDir(base.c_str()), -1);                    // exists
  EXPECT_EQ(MkDir((base + "/x/y").c_str()), -1);         // parent missing: one level only
  EXPECT_EQ(MkDir(""), -1);
  EXPECT_EQ(MkDir(nullptr), -1);
  rmdir(base.c_str());
}

}  // namespace
