#include <gtest/gtest.h>

#include <sys/stat.h>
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
  // A directory where the temporary file must go.
  fs::create_directory(d / "save.srm.tmp");
  EXPECT_FALSE(WriteFileAtomic(target.c_str(), "lost", 4, false));
  EXPECT_EQ(slurp(target), "keep");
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
