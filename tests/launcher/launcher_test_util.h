// Shared helpers of the launcher tests: a temporary working directory that
// also stands in for the executable's directory, whole-file reads and writes,
// and a host configuration shaped like the desktop host's.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "host/host_paths.h"
#include "launcher/launcher_host_config.h"

// Each test runs in a fresh directory: the working directory, with "bin/"
// below it as the executable's directory.
class LauncherDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornak_launcher_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    std::filesystem::create_directory(dir_ + "/bin");
    std::string exe = dir_ + "/bin/vornak";
    vornak_set_exe_path_override(exe.c_str());
  }
  void TearDown() override {
    vornak_set_exe_path_override(nullptr);
    if (!old_cwd_.empty()) (void)!chdir(old_cwd_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  std::string dir_, old_cwd_;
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

// What this title's host offers: the console name, frame blend, vsync, the
// renderer choice and run-ahead; everything else off.
inline LauncherHostConfig snes_host() {
  LauncherHostConfig h{};
  h.title = "Test Title";
  h.console_name = "SUPER NINTENDO";
  h.media_noun = "ROM";
  h.config_path = "config.ini";
  h.players = 2;
  h.widescreen_offered = 1;
  h.frame_blend_offered = 1;
  h.vsync_offered = 1;
  h.renderer_offered = 1;
  h.run_ahead_offered = 1;
  return h;
}
