// The launcher run flow: picker self-test, netplay hand-off, then the window
// run as named steps over one state record on the stack: open the window,
// build the model, bindings and theme, run the UI, remember the window
// size, close, save the changed settings and answer.
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_operations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_window_size.h"
#include "launcher/netplay_handoff.h"
#include "launcher/ui/launcher_theme.h"

namespace {

constexpr size_t kRelaunchExeSize = 512;
char g_last_relaunch_exe[kRelaunchExeSize];

struct LauncherRun {
  const LauncherHostConfig *host;
  LauncherSettings *host_settings;
  const char *rom_path;
  char size_path[1024];
  bool has_size_path;
  LauncherPlatform platform;
  LauncherModel model;
  LauncherSettings snapshot;
  LauncherTheme theme;
  int action;
};

// Step 3: a launch record in the environment is handed over without a
// window. The variable is cleared so a relaunched child does not repeat it.
bool netplay_launch_requested(char *record_path, size_t size) {
  const char *v = getenv("RECOMP_NETPLAY_LAUNCH");
  if (!v || !*v) return false;
  snprintf(record_path, size, "%s", v);
  setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
  return true;
}

bool open_window(LauncherRun &r, const char *title) {
  int w = kLauncherDefaultWidth, h = kLauncherDefaultHeight;
  r.has_size_path = launcher_window_size_path(r.host, r.size_path, sizeof r.size_path);
  if (r.has_size_path) launcher_window_size_read(r.size_path, &w, &h);
  return launcher_platform_open(&r.platform, title ? title : "Launcher", w, h);
}

void build_model(LauncherRun &r) {
  const LauncherHostConfig *host = r.host;
  if (host) {
    launcher_platform_set_icon(&r.platform, host->window_icon);
    if (!host->launched_in_game) launcher_settings_load(r.host_settings, host);
  }
  launcher_model_init(&r.model, r.host_settings, host, r.rom_path);
  r.model.snes_console = host && host->console_name && strcasecmp(host->console_name, "SUPER NINTENDO") == 0;
  launcher_binds_load(&r.model, host ? host->config_path : nullptr, host ? host->keybinds_path : nullptr);
  // The reference that decides which keys changed: taken after every load.
  r.snapshot = r.model.settings;
  launcher_boot_timing_mark("lth:model+binds_ready");
}

void remember_window_size(LauncherRun &r) {
  launcher_platform_refresh_metrics(&r.platform);
  if (r.has_size_path)
    launcher_window_size_write(r.size_path, r.platform.logical_width, r.platform.logical_height);
}

void save_settings(LauncherRun &r) {
  launcher_model_commit(&r.model, r.host_settings);
  launcher_settings_save(&r.model.settings, &r.snapshot, r.host);
}

int answer(LauncherRun &r, char *rom_out, size_t rom_out_size) {
  if (r.action == kActionPlay || r.action == kActionRelaunch) {
    if (rom_out && rom_out_size) {
      const char *effective = launcher_model_effective_rom_path(&r.model);
      const char *chosen = effective && *effective ? effective : r.rom_path ? r.rom_path : "";
      snprintf(rom_out, rom_out_size, "%s", chosen);
    }
    if (r.action == kActionPlay) return kLauncherRunPlay;
    if (r.model.relaunch_path[0])
      snprintf(g_last_relaunch_exe, sizeof g_last_relaunch_exe, "%s", r.model.relaunch_path);
    return kLauncherRunRelaunch;
  }
  // A quit never resumes a stale netplay match.
  memset(r.host_settings->netplay_session, 0, sizeof r.host_settings->netplay_session);
  return kLauncherRunQuit;
}

}  // namespace

int recomp_launcher_run_window(const char *title, LauncherSettings *settings, const LauncherHostConfig *host,
                               const char * /*unused*/, const char *rom_path, char *rom_out,
                               size_t rom_out_size) {
  g_last_relaunch_exe[0] = '\0';
  if (launcher_file_picker_selftest()) return kLauncherRunNoWindow;
  char record_path[1024];
  if (netplay_launch_requested(record_path, sizeof record_path))
    return launcher_netplay_handoff(record_path, settings, host, rom_path, rom_out, rom_out_size);
  if (!settings) return kLauncherRunNoWindow;
  launcher_boot_timing_mark("lth:run_window:enter");
  // The model is a large flat record: the run's state lives on the heap,
  // zeroed, for this run only.
  std::unique_ptr<LauncherRun> r(new (std::nothrow) LauncherRun());
  if (!r) return kLauncherRunNoWindow;
  r->host = host;
  r->host_settings = settings;
  r->rom_path = rom_path;
  int result = kLauncherRunNoWindow;
  if (open_window(*r, title)) {
    build_model(*r);
    launcher_theme_by_name(&r->theme, host ? host->system_id : nullptr);
    r->action = launcher_backend_run(&r->platform, &r->model, &r->theme);
    // The UI loop kept drawing until the job and the update check ended;
    // their threads are joined before the model goes away.
    launcher_jobs_end_run();
    launcher_update_check_join();
    remember_window_size(*r);
    launcher_platform_close(&r->platform);
    launcher_boot_timing_mark("lth:platform_closed");
    save_settings(*r);
    result = answer(*r, rom_out, rom_out_size);
  }
  return result;
}

void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(!preserve); }

int recomp_launcher_relaunch_exe(char *buffer, size_t size) {
  if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
  size_t n = strlen(g_last_relaunch_exe);
  if (n + 1 > size) return 0;
  memcpy(buffer, g_last_relaunch_exe, n + 1);
  return 1;
}
