// Shared helpers of the launcher tests: a temporary working directory that
// also stands in for the executable's directory, whole-file reads and writes,
// and a host configuration shaped like the desktop host's.
#pragma once
#include "launcher/launcher_host_config.h"
#include "support/temp_workdir.h"

// Each test runs in a fresh directory: the working directory, with "bin/"
// below it as the executable's directory.
class LauncherDirTest : public TempWorkDirTest {
 protected:
  LauncherDirTest() : TempWorkDirTest("vornak_launcher", "bin") {}
};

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
