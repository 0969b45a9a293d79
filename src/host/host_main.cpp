// The desktop host's entry: start-up, the main loop and shutdown as named
// steps over one host state record. Each step lives in the file that says
// what it holds (host_startup, host_audio_output, host_hotkeys,
// host_main_loop, host_shutdown).
#include "host/host_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "gen/host_contract.h"
#include "host/config_text.h"
#include "host/host_audio_output.h"
#include "host/host_gamepad.h"
#include "host/host_hotkeys.h"
#include "host/host_main_loop.h"
#include "host/host_shutdown.h"
#include "host/host_startup.h"
#include "host/host_state.h"
#include "host/renderer.h"

char g_window_title[128];
char g_launcher_title[160];
const char *g_program_path;
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32;
int32_t g_rom_identity_ok;
char g_rom_path[1024];
uint64_t g_win_flags;
uint8_t g_current_window_scale = 2;
uint64_t g_state_generation;

double HostSeconds(void) {
  return (double)sdl3::GetPerformanceCounter() / (double)sdl3::GetPerformanceFrequency();
}

double HostPresentationRate(double display_hz) {
  if (g_game->presentation_hz) {
    double r = g_game->presentation_hz(display_hz);
    if (r > 0) return r;
  }
  return g_simulation_hz;
}

double HostDisplayRate(void) {
  float hz = sdl3::GetWindowDisplayRefreshRate(g_window);
  return hz > 0 ? hz : 60.0;
}

bool HostFileReadable(const char *path) {
  TextFileStatus status;
  std::string why;
  int fd = OpenRegularFile(path, (size_t)-1, &status, &why);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  // Something there that is no regular file (a FIFO, a device, a folder) is
  // never opened here, so start-up does not wait on it; it counts as there,
  // and the reader that takes it next refuses it with its reason.
  struct stat st;
  return path && stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

namespace {

// Everything up to the main loop; false with the exit code in s when
// start-up ends early.
bool StartUp(HostState &s, const DesktopGameHost *game) {
  if (!host_check_descriptor(s, game)) return false;
  host_derive_titles_and_rate();
  host_install_crash_hooks();
  host_start_report();
  if (!host_parse_command_line(s)) return false;
  host_read_configuration(s);
  host_configure_capture(s);
  host_migrate_configuration();
  host_configure_pad_gestures();
  host_start_mods(s);
  host_find_default_rom(s);
  if (!host_load_script(s) || !host_decide_launcher(s) || !host_resolve_rom(s) || !host_commit_mods(s))
    return false;
  host_check_debug_port();
  host_apply_setting_clamps();
  if (!host_init_sdl(s)) return false;
  host_compute_window_size(s);
  host_choose_renderer();
  host_load_rom_and_machine();
  host_activate_mods();
  if (!host_open_window(s) || !host_init_renderer(s)) return false;
  host_connect_audio_lock();
  host_start_spc_player();
  if (!host_start_audio(s)) return false;
  host_read_sram();
  host_open_gamepads();
  host_install_command_hooks();
  host_restore_saved_state(s);
  host_start_frame_dump(s);
  host_read_diagnostic_switches(s);
  host_start_clock(s);
  return true;
}

}  // namespace

extern "C" int vornak_desktop_main(const DesktopGameHost *game, int argc, char **argv) {
  HostState s;
  s.argc = argc;
  s.argv = argv;
  if (!StartUp(s, game)) return s.exit_code;
  host_run_main_loop(s);
  return host_shut_down(s);
}
