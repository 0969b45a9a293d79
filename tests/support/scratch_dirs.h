// Scratch directories a test process makes under the temp directory. They
// are removed when the process ends with every test passed, and kept for a
// look when one failed; runs that copy programs into them would otherwise
// fill the disk over many runs.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

inline void remove_scratch_dir_at_exit(const std::filesystem::path &dir) {
  struct Cleaner {
    std::vector<std::filesystem::path> dirs;
    ~Cleaner() {
      if (!::testing::UnitTest::GetInstance()->Passed()) return;
      std::error_code ec;
      for (const auto &d : dirs) std::filesystem::remove_all(d, ec);
    }
  };
  static Cleaner cleaner;
  cleaner.dirs.push_back(dir);
}
