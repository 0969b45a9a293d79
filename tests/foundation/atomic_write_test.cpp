#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/util.h"

namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path fresh_dir(const char *name) {
  fs::path d = fs::path(VORNAK_BINARY_DIR) / "atomic_write_tmp" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}
}  // namespace

TEST(WriteFileAtomic, ReplacesTheTargetAndLeavesNoTemporary) {
  fs::path d = fresh_dir("replace");
  fs::path target = d / "config.ini";
  ASSERT_TRUE(WriteFileAtomic(target.c_str(), "old\n", 4, false));
  ASSERT_TRUE(WriteFileAtomic(target.c_str(), "new text\n", 9, true));
  EXPECT_EQ(slurp(target), "new text\n");
  EXPECT_FALSE(fs::exists(d / "config.ini.tmp"));
  ASSERT_TRUE(WriteFileAtomic(target.c_str(), "", 0, false));
  EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(WriteFileAtomic, FailuresKeepThePreviousFile) {
  fs::path d = fresh_dir("fail");
  fs::path target = d / "save.srm";
  ASSERT_TRUE(WriteFileAtomic(target.c_str(), "keep", 4, false));
  // A folder that does not exist: no temporary file can be made there.
  fs::path nowhere = d / "absent" / "save.srm";
  EXPECT_FALSE(WriteFileAtomic(nowhere.c_str(), "lost", 4, false));
  EXPECT_FALSE(fs::exists(d / "absent"));
  // A stray fixed-name temporary (a folder, even) is not in the way.
  fs::create_directory(d / "save.srm.tmp");
  EXPECT_TRUE(WriteFileAtomic(target.c_str(), "kept", 4, false));
  EXPECT_EQ(slurp(target), "kept");
  EXPECT_TRUE(fs::is_directory(d / "save.srm.tmp"));
  // A directory where the target is: the rename fails and the temporary goes.
  fs::path dir_target = d / "taken";
  fs::create_directory(dir_target);
  fs::create_directory(dir_target / "inside");
  EXPECT_FALSE(WriteFileAtomic(dir_target.c_str(), "x", 1, false));
  EXPECT_TRUE(fs::is_directory(dir_target));
  EXPECT_FALSE(fs::exists(d / "taken.tmp"));
  EXPECT_FALSE(WriteFileAtomic(nullptr, "x", 1, false));
  EXPECT_FALSE(WriteFileAtomic("", "x", 1, false));
}

// Two processes (two instances of the program on one install) rewrite one
// file 1,000 times each while this one reads it: every read sees one whole
// version, every write succeeds, and no temporary file is left.
TEST(WriteFileAtomic, TwoWritersNeverTearTheFile) {
  fs::path d = fresh_dir("two_writers");
  fs::path target = d / "config.ini";
  const std::string versions[2] = {std::string(48 * 1024, 'a') + "\n", std::string(32 * 1024, 'b') + "\n"};
  ASSERT_TRUE(WriteFileAtomic(target.c_str(), versions[0].data(), versions[0].size(), false));
  pid_t writers[2];
  for (int w = 0; w < 2; w++) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      int failed = 0;
      for (int i = 0; i < 1000; i++)
        failed += !WriteFileAtomic(target.c_str(), versions[w].data(), versions[w].size(), false);
      _exit(failed > 100 ? 100 : failed);
    }
  }
  int running = 2, torn = 0, reads = 0;
  int status[2] = {0, 0};
  while (running > 0) {
    std::string text = slurp(target);
    reads++;
    torn += text != versions[0] && text != versions[1];
    for (int w = 0; w < 2; w++)
      if (writers[w] > 0 && waitpid(writers[w], &status[w], WNOHANG) == writers[w]) {
        writers[w] = 0;
        running--;
      }
  }
  for (int w = 0; w < 2; w++) {
    ASSERT_TRUE(WIFEXITED(status[w])) << w;
    EXPECT_EQ(WEXITSTATUS(status[w]), 0) << "failed writes of writer " << w;
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  for (const auto &e : fs::directory_iterator(d)) EXPECT_EQ(e.path().filename(), "config.ini") << e.path();
}
