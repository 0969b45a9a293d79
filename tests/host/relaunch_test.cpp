/*
 * Checks that a relaunch hands its arguments to the new process byte for byte and returns 0 when
 * it cannot start one. The executable path is overridden with a helper that dumps its arguments to
 * a file named in the environment, and the test polls for that file and compares it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/host_relaunch.h"
#include "host_test_util.h"
#include "platform/platform.h"

namespace {

// Waits (at most a minute, which only a loaded machine comes near) for the
// helper's dump to appear.
std::string wait_for(const std::string &path) {
  // 6000 tries of 10 ms make the minute; on a timeout the empty result fails the caller's
  // comparison.
  for (int i = 0; i < 6000; i++) {
    if (access(path.c_str(), F_OK) == 0) return host_read_file(path);
    platform::sleep_ms(10);
  }
  return std::string();
}

}  // namespace

TEST(Relaunch, ArgumentsArriveUnchanged) {
  std::string dir = host_temp_dir();
  std::string dump = dir + "/argv.txt";
  // The variable must be set before the relaunch, since the helper takes its output path from it.
  ScopedEnv dump_out("HOST_ARGV_DUMP_OUT", dump.c_str());
  vornak_set_exe_path_override(HOST_ARGV_DUMP_EXE);
  const std::vector<std::string> args = {
      "--no-launcher",
      "--config",
      "/path with spaces/config.ini",
      "--resume-state",
      "say \"hi\" 'there'",
      "C:\\Games\\",
      "two\\\\\"quote",
      "",
      "$HOME;|&*",
  };
  std::vector<const char *> argv;
  for (const std::string &a : args) argv.push_back(a.c_str());
  ASSERT_EQ(vornak_host_relaunch(int(argv.size()), argv.data()), 1);
  std::string got = wait_for(dump);
  // The dump starts with the argument count, program path included, then gives each as
  // length:text, such as 13:--no-launcher, so lost or split arguments show.
  std::string want = std::to_string(args.size() + 1) + "\n" +
                     std::to_string(strlen(HOST_ARGV_DUMP_EXE)) + ":" + HOST_ARGV_DUMP_EXE + "\n";
  for (const std::string &a : args) want += std::to_string(a.size()) + ":" + a + "\n";
  EXPECT_EQ(got, want);
}

TEST(Relaunch, Failures) {
  const char *ok[] = {"--no-launcher"};
  vornak_set_exe_path_override("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(vornak_host_relaunch(1, ok), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[relaunch] cannot determine this executable's path\n");
  vornak_set_exe_path_override(HOST_ARGV_DUMP_EXE);
  const char *with_null[] = {"--rom", nullptr};
  EXPECT_EQ(vornak_host_relaunch(2, with_null), 0);
  vornak_set_exe_path_override("/nonexistent/dir/game");
  testing::internal::CaptureStderr();
  EXPECT_EQ(vornak_host_relaunch(1, ok), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Only the beginning is compared, because the reason in the parentheses depends on the system.
  EXPECT_EQ(err.rfind("[relaunch] spawn failed (", 0), 0u) << err;
}
