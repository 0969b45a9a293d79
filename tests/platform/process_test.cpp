// Child processes started through the process layer: argument vectors reach
// the child untouched, and environment, working directory and streams are
// set per child without changing ours.
#include "platform/posix_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "support/temp_workdir.h"

namespace {

// Reads until end of file, which a pipe reports only once every write end is closed, so a copy
// left open in this process would make the loop hang.
std::string read_all(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  return s;
}

// Runs a script under sh with the given options plus a captured stdout, and returns what it
// printed. The script must exit with 0.
std::string run_sh(const std::string &script, const platform::SpawnOptions &base) {
  platform::SpawnOptions o = base;
  o.capture_stdout = true;
  platform::SpawnedProcess child;
  EXPECT_TRUE(platform::spawn_process_with("/bin/sh", {"sh", "-c", script}, o, &child, nullptr));
  // Drained before the wait: a child that fills the pipe blocks until someone reads, so waiting
  // first could hang.
  std::string out = read_all(child.stdout_fd);
  close(child.stdout_fd);
  EXPECT_EQ(platform::wait_process(child.pid), 0);
  return out;
}

class ProcessTest : public TempWorkDirTest {
 protected:
  ProcessTest() : TempWorkDirTest("vornak_process", "") {}
};

TEST_F(ProcessTest, EnvironmentWorkingDirectoryAndStreamsArePerChild) {
  // Set in our own environment so that "unset" in the child shows its list replaces ours instead
  // of adding to it.
  setenv("VORNAK_PROCESS_TEST_OURS", "kept", 1);
  std::vector<std::string> env = {"ONLY=this one", "PATH=/usr/bin:/bin"};
  platform::SpawnOptions o;
  o.env = &env;
  EXPECT_EQ(run_sh("echo \"$ONLY|${VORNAK_PROCESS_TEST_OURS:-unset}\"", o), "this one|unset\n");
  EXPECT_STREQ(getenv("VORNAK_PROCESS_TEST_OURS"), "kept");

  platform::SpawnOptions d;
  d.working_dir = "/tmp";
  EXPECT_EQ(run_sh("pwd", d), "/tmp\n");

  platform::SpawnOptions n;
  n.stdin_null = true;
  n.merge_stderr = true;
  // With a null stdin cat ends at once, and "err" arrives through the stdout pipe because stderr
  // is merged into it.
  EXPECT_EQ(run_sh("cat; echo err >&2", n), "err\n");

  platform::SpawnOptions s;
  s.new_session = true;
  // Prints the shell's session id, then its pid, one per line; tr drops the padding ps adds.
  std::string ids = run_sh("ps -o sid= -p $$ | tr -d ' '; echo $$", s);
  size_t nl = ids.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(ids.substr(0, nl) + "\n", ids.substr(nl + 1));  // session leader: sid == pid
}

TEST_F(ProcessTest, ArgumentsArriveAsOneEachAndLogFileAppends) {
  // If a shell parsed this text again, the quotes would split it and the substitution would create
  // the file "pwned".
  const std::string tricky = "a b \"c\" $(touch pwned) ';";
  platform::SpawnOptions o;
  o.stdio_path = "child.log";
  o.merge_stderr = true;
  platform::SpawnedProcess child;
  // The second "sh" becomes $0, which makes the tricky text $1.
  ASSERT_TRUE(platform::spawn_process_with("/bin/sh", {"sh", "-c", "printf '%s\\n' \"$1\"; echo e >&2",
                                                        "sh", tricky},
                                           o, &child, nullptr));
  EXPECT_EQ(platform::wait_process(child.pid), 0);
  EXPECT_EQ(read_text("child.log"), tricky + "\ne\n");
  EXPECT_EQ(access("pwned", F_OK), -1);
}

int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

TEST_F(ProcessTest, FailuresReportTheErrorAndLeaveNothingOpen) {
  const int before = open_descriptors();
  int err = 0;
  platform::SpawnOptions o;
  o.capture_stdout = true;
  platform::SpawnedProcess child;
  EXPECT_FALSE(platform::spawn_process_with("/nonexistent/tool", {}, o, &child, &err));
  EXPECT_NE(err, 0);
  o.working_dir = "/nonexistent-dir";
  // Cleared so that the second failure has to set the error itself.
  err = 0;
  EXPECT_FALSE(platform::spawn_process_with("/bin/true", {}, o, &child, &err));
  EXPECT_NE(err, 0);
  EXPECT_EQ(open_descriptors(), before);  // no pipe end left behind
}

}  // namespace
