// A fresh temporary working directory for each test, with the executable's
// path pointed into it (the program keeps its settings beside the
// executable), and whole-file text reads and writes.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/host_paths.h"

class TempWorkDirTest : public ::testing::Test {
 protected:
  // `exe_subdir` empty: the executable lies in the directory itself;
  // otherwise in that folder below it.
  TempWorkDirTest(std::string prefix, std::string exe_subdir)
      : prefix_(std::move(prefix)), exe_subdir_(std::move(exe_subdir)) {}

  void SetUp() override {
    std::string tmpl = testing::TempDir() + prefix_ + "_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::string exe_dir = dir_;
    if (!exe_subdir_.empty()) {
      exe_dir += "/" + exe_subdir_;
      std::filesystem::create_directory(exe_dir);
    }
    vornak_set_exe_path_override((exe_dir + "/vornak").c_str());
  }
  void TearDown() override {
    vornak_set_exe_path_override(nullptr);
    if (!old_cwd_.empty()) (void)!chdir(old_cwd_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  std::string dir_, old_cwd_;

 private:
  std::string prefix_, exe_subdir_;
};

inline std::string read_text(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

inline void write_text(const std::string &path, const std::string &data) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}
