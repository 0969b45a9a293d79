// Shared helpers of the binding tests: a fresh temporary working directory
// (which also stands in for the executable's directory, so the host's
// keybinds.ini and the launcher's are one file), whole-file reads and
// writes, and a zeroed model with a console profile. Every case starts with
// each binding store at its defaults and no file path remembered, whatever
// an earlier case in the same process loaded.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "host/qir_config.h"
#include "launcher/binds/gb_prefs.h"
#include "launcher/binds/genesis_input.h"
#include "launcher/binds/lanthorn_keybinds.h"
#include "launcher/binds/n64_input_cfg.h"
#include "launcher/binds/nes_keybinds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_keybinds.h"
#include "launcher/launcher_model.h"
#include "launcher/system_profiles.h"
#include "support/temp_workdir.h"

class BindsDirTest : public TempWorkDirTest {
 protected:
  BindsDirTest() : TempWorkDirTest("vornak_binds", "") {}
  void SetUp() override {
    TempWorkDirTest::SetUp();
    lanthorn_keybinds_reset_for_testing();
    lth_pad_binds_reset_for_testing();
    lth_psx_binds_reset_for_testing();
    lth_n64_binds_reset_for_testing();
    lth_nes_binds_reset_for_testing();
    lth_genesis_binds_reset_for_testing();
    lth_gb_binds_reset_for_testing();
    ConfigResetForTesting();
  }
};

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// A zeroed model showing the given console's profile, with `players` players.
inline std::unique_ptr<LauncherModel> make_model(const char *profile_id, int players = 2) {
  auto m = std::make_unique<LauncherModel>();
  m->profile = launcher_profile_by_id(profile_id);
  m->players = players;
  return m;
}
