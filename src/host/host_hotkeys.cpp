// The hotkey commands' effects outside the key map: slot saves and loads,
// console reset, fullscreen, window scale and volume. HandleCommand decides
// which command runs; these hooks carry it out on the window and machine.
#include "host/host_hotkeys.h"

#include "gen/host_contract.h"
#include "host/host_audio_output.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_savestate.h"

namespace {

void HookLoadSlot(int slot) { RtlSaveLoad(2, slot); }
void HookSaveSlot(int slot) { RtlSaveLoad(1, slot); }

void HookReset(void) {
  host_report_breadcrumb("console reset");
  RtlReset(1);
}

int HookToggleFullscreen(void) {
  bool full = (sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen) != 0;
  sdl3::SetWindowFullscreen(g_window, !full);
  sdl3::ShowCursor(full);
  return full ? 0 : 1;
}

void HookVolumeChanged(int volume) { g_sdl_audio_mixer_volume = HostMixerVolume(volume); }
void HookChangeWindowScale(int delta) { ChangeWindowScale(delta); }

}  // namespace

void ChangeWindowScale(int direction) {
  if (!g_window || direction == 0) return;
  uint64_t flags = sdl3::GetWindowFlags(g_window);
  if (flags & (sdl3::kWindowFullscreen | sdl3::kWindowMinimized | sdl3::kWindowMaximized)) return;
  int scale = g_current_window_scale + direction;
  if (scale < 1) scale = 1;
  if (scale > 10) scale = 10;
  if (scale == g_current_window_scale) return;
  g_current_window_scale = (uint8_t)scale;
  int uw = g_game->window_width ? g_game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
  int uh = g_game->window_height ? g_game->window_height() : 240;
  sdl3::SetWindowSize(g_window, uw * scale, uh * scale);
}

void host_install_command_hooks(void) {
  HostCommandHooks hooks{};
  hooks.load_slot = HookLoadSlot;
  hooks.save_slot = HookSaveSlot;
  hooks.toggle_fullscreen = HookToggleFullscreen;
  hooks.reset = HookReset;
  hooks.after_restore = HostAfterRestore;
  hooks.change_window_scale = HookChangeWindowScale;
  hooks.volume_changed = HookVolumeChanged;
  hooks.ingame_launcher = g_game->ingame_launcher != 0;
  HostSetCommandHooks(&hooks);
}
