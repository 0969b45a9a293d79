// Start-up's launcher step: the host's settings and title go to the
// launcher, the launcher's settings come back into config.ini, and its
// answer decides whether the game starts, the program ends or the game is
// rebuilt.
#include "host/host_launcher_run.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/host_launcher_settings.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/host_state.h"
#include "host/launcher_cache.h"
#include "host/present.h"
#include "launcher/codegen_host.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_settings.h"

namespace {

enum LauncherAnswer { kPlay = 0, kQuit = 1, kNoWindow = 2, kRebuild = 3 };

struct LauncherRecords {
  LauncherSettings settings;
  LauncherHostConfig host;
};

// The code-generation host's jobs and relaunch reach the launcher's run flow
// and the host's configuration through these hand-overs.
void WireCodegenHost(void) {
  vornak_codegen_host_set_prepare_job(host_prepare_generate);
  vornak_codegen_host_set_relaunch_source(recomp_launcher_relaunch_exe);
  vornak_codegen_host_set_active_config(&g_active_config_file);
}

// The named ROM, else the title's default ROM, else rom.cfg's, else none.
const char *InitialRom(const HostState &s, char *cached, size_t size) {
  if (s.args.rom && s.args.rom[0]) return s.args.rom;
  if (s.default_rom[0]) return s.default_rom;
  if (vornak_rom_cache_read(cached, size) && cached[0]) return cached;
  return nullptr;
}

void NotifyNetplay(const LauncherRecords &r, int action) {
  if (!r.host.netplay_presence) return;
  uint32_t ready = 0;
  memcpy(&ready, r.settings.netplay_session, sizeof ready);
  if (action == kPlay && ready) return;
  r.host.netplay_presence(0);
}

}  // namespace

bool host_run_launcher(HostState &s) {
  host_report_breadcrumb("launcher: opening GUI");
  WireCodegenHost();
  std::unique_ptr<LauncherRecords> r(new LauncherRecords());
  const char *config_path = g_active_config_file ? g_active_config_file : "config.ini";
  BuildLauncherConfig(&r->settings, &r->host, config_path, 0);
  char cached[1024] = "";
  const char *initial = InitialRom(s, cached, sizeof cached);
  char chosen[1024] = "";
  const int action = recomp_launcher_run_window(g_launcher_title, &r->settings, &r->host, ".", initial,
                                                chosen, sizeof chosen);
  host_report_breadcrumb("launcher: action=%d rom=%s", action, chosen[0] ? chosen : "(none)");
  NotifyNetplay(*r, action);
  if (action == kNoWindow) return true;
  ApplyLauncherSettings(&r->settings, config_path);
  if (action == kQuit) {
    host_report_breadcrumb("exit: player quit from the launcher");
    s.exit_code = 0;
    return false;
  }
  if (action == kRebuild) vornak_codegen_host_relaunch_or_exit(chosen[0] ? chosen : nullptr);
  // rom.cfg remembers the chosen ROM once it has loaded, as on every path.
  if (action == kPlay && chosen[0]) {
    snprintf(g_rom_path, sizeof g_rom_path, "%s", chosen);
    s.rom_accepted = true;
  }
  return true;
}
