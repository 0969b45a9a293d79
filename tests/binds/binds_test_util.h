// Shared helpers of the binding tests: a fresh temporary working directory
// (which also stands in for the executable's directory, so the host's
// keybinds.ini and the launcher's are one file), whole-file reads and
// writes, and a zeroed model with a console profile.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/system_profiles.h"
#include "support/temp_workdir.h"

class BindsDirTest : public TempWorkDirTest {
 protected:
  BindsDirTest() : TempWorkDirTest("vornak_binds", "") {}
};

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// A zeroed model showing the given console's profile, with `players` players.
inline std::unique_ptr<LauncherModel> make_model(const char *profile_id, int players = 2) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = launcher_profile_by_id(profile_id);
  m->players = players;
  return m;
}
