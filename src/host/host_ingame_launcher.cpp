// The in-game launcher: the guest freezes, the game window hides while the
// launcher window runs, and on RESUME the settings the running game can
// take are applied live; a different ROM, audio output, renderer, audio rate
// or mods restart the program (from a state saved this moment, unless the
// ROM changed).
#include "host/host_ingame_launcher.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gen/host_contract.h"
#include "host/host_audio_output.h"
#include "host/host_launcher_settings.h"
#include "host/host_main.h"
#include "host/host_relaunch.h"
#include "host/host_report.h"
#include "host/host_state.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_settings.h"
#include "platform/sdl/sdl3.h"
#include "runtime/rtl_savestate.h"
#include "runtime/util.h"

namespace {

// host_answer_launcher_request takes the request flag and runs RunInGameLauncher, which blocks
// until the launcher window returns. HideGame copies g_config and the ROM bytes beforehand, and
// Resume compares them with what is there afterwards to choose between live settings and a
// restart. A restart is only recorded in HostState, with running cleared;
// host_restart_after_launcher later builds the new command line from those fields. The self-test
// enters by the same request flag.
constexpr uint32_t kEventQuit = 0x100;
enum { kResume = 0, kQuit = 1 };

struct InGameRun {
  LauncherSettings settings;
  LauncherHostConfig host;
  HostConfig before;
  std::vector<uint8_t> rom;  // the ROM file as it was when the launcher opened
  bool rom_read = false;
  char chosen[1024] = "";
};

// False for a null or empty path and for a file that cannot be read; out is then left as it was.
// The buffer from ReadWholeFile is owned here and freed after the copy.
bool ReadFileBytes(const char *path, std::vector<uint8_t> *out) {
  size_t n = 0;
  uint8_t *data = path && path[0] ? ReadWholeFile(path, &n) : nullptr;
  if (!data) return false;
  out->assign(data, data + n);
  free(data);
  return true;
}

// Freezes the game: audio paused, window hidden, SDL kept for the game.
void HideGame(InGameRun &r) {
  host_report_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  g_turbo = false;
  // Must be copied before ApplyLauncherSettings runs, or there is no old configuration left to
  // compare with.
  r.before = g_config;
  r.rom_read = ReadFileBytes(g_rom_path, &r.rom);
  if (g_audio_device) sdl3::PauseAudioDevice(g_audio_device);
  sdl3::HideWindow(g_window);
}

int RunLauncherWindow(InGameRun &r) {
  recomp_launcher_set_preserve_sdl(1);
  BuildLauncherConfig(&r.settings, &r.host, g_active_config_file, 1);
  const int action = recomp_launcher_run_window(g_launcher_title, &r.settings, &r.host, ".",
                                                g_rom_path[0] ? g_rom_path : nullptr, r.chosen,
                                                sizeof r.chosen);
  recomp_launcher_set_preserve_sdl(0);
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action, r.chosen[0] ? r.chosen : "(unchanged)");
  return action;
}

void ShowGame(void) {
  sdl3::ShowWindow(g_window);
  sdl3::RaiseWindow(g_window);
  // Drops quit events queued while the launcher was open, so that closing its window does not also
  // end the game.
  sdl3::FlushEvent(kEventQuit);
  // The host hides the cursor only in fullscreen.
  sdl3::ShowCursor((sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen) == 0);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure(g_config.VSync);
  // A game that was already paused keeps its audio paused.
  if (g_audio_device && !g_paused) sdl3::ResumeAudioDevice(g_audio_device);
}

// What changed that a running game cannot take; null when nothing did.
constexpr const char *kDifferentRom = "a different ROM";

// Needs g_config to hold the launcher's choices already. The first difference found is the one
// reported, and the ROM is tested first because Resume saves no state for it.
const char *ChangeNeedingRestart(const InGameRun &r) {
  // Another path alone is not another ROM: a copy with the same bytes passes, while a file that
  // cannot be read counts as different.
  if (r.chosen[0] && strcmp(r.chosen, g_rom_path) != 0) {
    std::vector<uint8_t> chosen;
    if (!ReadFileBytes(r.chosen, &chosen) || !r.rom_read || chosen != r.rom) return kDifferentRom;
  }
  if (g_config.EnableAudio != r.before.EnableAudio) return "audio output";
  if (g_config.OutputMethod != r.before.OutputMethod || strcmp(g_config.Renderer, r.before.Renderer) != 0)
    return "the renderer";
  if (g_config.AudioFreq != r.before.AudioFreq) return "the audio rate";
  std::vector<uint8_t> now;
  // The file at the old path is read again, so a ROM rewritten in place while the launcher was
  // open shows up here.
  if (r.rom_read && (!ReadFileBytes(g_rom_path, &now) || now != r.rom)) return "the mods";
  return nullptr;
}

// INGAME_LAUNCHER_SELFTEST_RESTART: the self-test's launcher run restarts
// the program even when nothing changed.
bool s_selftest_restart;

// The self-test's switches under both prefixes, so that the restarted
// program does not open the launcher again.
void ClearSelftestSwitches(void) {
  // With the prefix "ABC" this removes VORNAK_INGAME_LAUNCHER_SELFTEST and
  // ABC_INGAME_LAUNCHER_SELFTEST, then the same pair for the RESTART switch.
  for (const char *name : {"INGAME_LAUNCHER_SELFTEST", "INGAME_LAUNCHER_SELFTEST_RESTART"}) {
    char full[160];
    snprintf(full, sizeof full, "VORNAK_%s", name);
    unsetenv(full);
    if (g_game && g_game->env_prefix && g_game->env_prefix[0]) {
      snprintf(full, sizeof full, "%s_%s", g_game->env_prefix, name);
      unsetenv(full);
    }
  }
}

// Answers once: the flag is cleared on the first call, and later resumes are judged by real
// changes alone.
const char *SelftestRestartReason(void) {
  if (!s_selftest_restart) return nullptr;
  s_selftest_restart = false;
  ClearSelftestSwitches();
  return "the self-test";
}

void Resume(HostState &s, const InGameRun &r) {
  const char *reason = ChangeNeedingRestart(r);
  if (!reason) reason = SelftestRestartReason();
  if (!reason) {
    ApplyLiveSettings(r.before);
    host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
    return;
  }
  snprintf(s.restart_rom, sizeof s.restart_rom, "%s", r.chosen[0] ? r.chosen : g_rom_path);
  s.restart_state[0] = '\0';
  // Compares pointers, not text, so ChangeNeedingRestart has to return this very constant for a
  // changed ROM.
  const bool new_rom = reason == kDifferentRom;
  if (!new_rom) {
    char path[PATH_MAX];
    // The steps run in order and stop at the first failure: the saves directory must resolve to an
    // absolute path, the full name must fit without being cut, and the snapshot must succeed.
    if (!realpath("saves", path) ||
        snprintf(s.restart_state, sizeof s.restart_state, "%s/resume.sav", path) >= (int)sizeof s.restart_state ||
        !RtlSaveSnapshot(s.restart_state)) {
      s.restart_state[0] = '\0';
      host_report_breadcrumb("in-game launcher: %s changed but the game could not be saved to restart; it applies "
                             "next time the game starts",
                             reason);
      // Without a saved state a restart would lose the player's position, so the game goes on with
      // the settings that can be applied live.
      ApplyLiveSettings(r.before);
      return;
    }
  }
  host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                         new_rom ? "" : " from this moment");
  s.restart = true;
  s.exit_reason = "in-game launcher: restarting to apply a setting";
  s.running = false;
}

// The self-test asks for a screenshot once the launcher closed with its
// settings applied (OpenGL output only, at most every half second).
bool s_selftest_open;
// Negative until the first shot, so that one is never held back. After a shot at 10.0 s, a request
// at 10.3 s is dropped.
double s_last_selftest_shot = -1.0;

void SelftestScreenshot(void) {
  if (!s_selftest_open) return;
  s_selftest_open = false;
  if (g_config.OutputMethod != 2 /* OpenGL */) {
    printf("Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    return;
  }
  const double now = (double)sdl3::GetTicks() / 1000.0;
  if (s_last_selftest_shot >= 0 && now - s_last_selftest_shot < 0.5) return;
  s_last_selftest_shot = now;
  OpenGLRenderer_RequestScreenshot();
}

void RunInGameLauncher(HostState &s) {
  std::unique_ptr<InGameRun> r(new InGameRun());
  HideGame(*r);
  const int action = RunLauncherWindow(*r);
  // Action 2 leaves the settings unapplied and neither quits nor resumes through Resume; the game
  // is simply shown again. Quitting still applies the settings.
  if (action != 2) {
    ApplyLauncherSettings(&r->settings, g_active_config_file);
    SelftestScreenshot();
  }
  ShowGame();
  if (action == kQuit) {
    s.exit_reason = "player quit from the in-game launcher";
    s.running = false;
  } else if (action == kResume) {
    Resume(s, *r);
  }
  // Set on every path, since the main loop stood still for as long as the launcher was open.
  g_reset_clock = true;
}

}  // namespace

void host_answer_launcher_request(HostState &s) {
  const bool asked = g_open_launcher_hotkey;
  // Cleared before the checks, so a request refused because rewind or the save-state browser is
  // open does not come back once that screen closes.
  g_open_launcher_hotkey = false;
  if (!asked || !g_game || !g_game->ingame_launcher) return;
  if (snes_rewind_is_open() || snes_savestate_menu_is_open()) return;
  RunInGameLauncher(s);
}

void host_ingame_launcher_selftest_tick(const HostState &s) {
  // -2 means the variable has not been read yet, and -1 means the test is off or has already
  // fired.
  static long frame = -2;
  if (frame == -2) {
    const char *v = HostGetenv("INGAME_LAUNCHER_SELFTEST");
    frame = v && v[0] ? strtol(v, nullptr, 10) : -1;
  }
  if (frame < 0 || (long)s.frames != frame) return;
  printf("[ingame_launcher_selftest] opening the launcher at frame %ld\n", frame);
  fflush(stdout);
  frame = -1;
  s_selftest_open = true;
  s_selftest_restart = HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART") != nullptr;
  g_open_launcher_hotkey = true;
}

// args only borrows its strings from s and the configuration path, so both must stay alive until
// the relaunch call returns. An empty restart_state, as after a ROM change, leaves out
// --resume-state and the new program starts the ROM afresh.
bool host_restart_after_launcher(const HostState &s) {
  std::vector<const char *> args = {"--no-launcher"};
  if (g_active_config_file) {
    args.push_back("--config");
    args.push_back(g_active_config_file);
  }
  if (s.restart_state[0]) {
    args.push_back("--resume-state");
    args.push_back(s.restart_state);
  }
  args.push_back("--rom");
  args.push_back(s.restart_rom);
  if (!vornak_host_relaunch((int)args.size(), args.data())) {
    host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
    return false;
  }
  host_report_breadcrumb("in-game launcher: restarted");
  return true;
}
