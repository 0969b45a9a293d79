// Shared helpers of the binding tests: a fresh temporary working directory
// (which also stands in for the executable's directory, so the host's
// keybinds.ini and the launcher's are one file), whole-file reads and
// writes, and a zeroed model with a console profile.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "host/host_paths.h"
#include "launcher/launcher_model.h"
#include "launcher/system_profiles.h"

class BindsDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vornak_binds_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    vornak_set_exe_path_override((dir_ + "/vornak").c_str());
  }
  void TearDown() override {
    vornak_set_exe_path_override(nullptr);
    if (!old_cwd_.empty()) (void)!chdir(old_cwd_.c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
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

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// A zeroed model showing the given console's profile, with `players` players.
inline std::unique_ptr<LauncherModel> make_model(const char *profile_id, int players = 2) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = launcher_profile_by_id(profile_id);
  m->players = players;
  return m;
}
