// The hotkey commands' effects outside the key map: slot saves and loads,
// console reset, fullscreen, window scale, volume and screenshots, and the
// live-settings hooks (vsync, frame blend). HandleCommand decides which
// command runs; these hooks carry it out on the window and machine.
#include "host/host_hotkeys.h"

#include <cstdio>

#include "gen/host_contract.h"
#include "host/host_audio_output.h"
#include "host/host_gamepad.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/snes_osd.h"
#include "host/snes_runahead.h"
#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_savestate.h"

namespace {

void HookLoadSlot(int slot) { RtlSaveLoad(2, slot); }
void HookSaveSlot(int slot) { RtlSaveLoad(1, slot); }

void HookReset(void) {
  host_report_breadcrumb("console reset");
  RtlReset(1);
}

// Fullscreen on or off; the cursor shows only in a window.
void SetFullscreen(bool on) {
  sdl3::SetWindowFullscreen(g_window, on);
  sdl3::ShowCursor(!on);
}
// The window's size is not the scale's to change: fullscreen, minimised or
// maximised.
bool WindowSizeLocked(void) {
  return (sdl3::GetWindowFlags(g_window) &
          (sdl3::kWindowFullscreen | sdl3::kWindowMinimized | sdl3::kWindowMaximized)) != 0;
}

int HookToggleFullscreen(void) {
  bool full = (sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen) != 0;
  SetFullscreen(!full);
  return full ? 0 : 1;
}

// Bit 0 of the render flags picks the line renderer; the next frame is
// drawn by the other one (widescreen always uses the line renderer).
void HookToggleRenderer(void) {
  g_ppu_render_flags ^= 1;
  printf("New renderer = %x\n", (unsigned)(g_ppu_render_flags & 1));
  g_new_ppu = (g_ppu_render_flags & 1) != 0 || g_ws_active;
}

void HookDimPicture(void) { PresentDimmedFrozen(); }

void HookToggleFps(void) { snes_osd_toggle_fps(); }

void HookVolumeChanged(int volume) {
  g_sdl_audio_mixer_volume.store(HostMixerVolume(volume), std::memory_order_relaxed);
  snes_osd_note_volume(volume);
}

void HookChangeWindowScale(int delta) { ChangeWindowScale(delta); }

// Live settings: the vsync choice reaches the OpenGL backend's setter and
// the active backend; a FrameBlend change creates or resets the blend.
bool LiveDecoupledPresentation(void) { return g_game->presentation_hz && g_game->presentation_hz(0.0) > 0; }
void LiveSetVsync(int vsync) {
  vornak_opengl_set_vsync(vsync);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure(vsync);
}

// Live window settings: fullscreen as the launcher left it (cursor hidden
// there), and the scale it chose applied through the scale guard.
void LiveSetFullscreen(int fullscreen) {
  if (!g_window) return;
  SetFullscreen(fullscreen == 1 || fullscreen == 2);
}
bool LiveWindowFullscreenOrResized(void) { return !g_window || WindowSizeLocked(); }
void LiveApplyWindowScale(int scale) {
  if (scale > 0) g_current_window_scale = (uint8_t)scale;
  ChangeWindowScale(0);
}

// New [Rewind] settings: the ring starts over with them.
void LiveRewindChanged(void) {
  snes_rewind_set_defaults(g_config.rewind_enabled ? 1 : 0, g_config.rewind_depth, g_config.rewind_interval);
  snes_rewind_shutdown();
  snes_rewind_configure();
}

}  // namespace

void ChangeWindowScale(int direction) {
  if (!g_window) return;
  if (WindowSizeLocked()) return;
  HostWindowMetrics m{};
  sdl3::Rect usable{};
  m.have_bounds = sdl3::GetDisplayUsableBounds(sdl3::GetDisplayForWindow(g_window), &usable);
  m.usable_x = usable.x, m.usable_y = usable.y, m.usable_w = usable.w, m.usable_h = usable.h;
  m.have_borders = sdl3::GetWindowBordersSize(g_window, &m.border_top, &m.border_left, &m.border_bottom,
                                              &m.border_right);
  m.width_step = g_game->window_width ? g_game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
  m.height_step = g_game->window_height ? g_game->window_height() : 240;
  m.height_slack = m.height_step / 4;
  float mx = 0, my = 0;
  sdl3::GetGlobalMouseState(&mx, &my);
  m.mouse_x = (int)mx, m.mouse_y = (int)my;
  const HostWindowPlacement p = ComputeWindowScale(m, g_current_window_scale, direction);
  g_current_window_scale = (uint8_t)p.scale;
  sdl3::SetWindowSize(g_window, p.width, p.height);
  if (p.centre_on_display)
    sdl3::SetWindowPosition(g_window, sdl3::kWindowPosCentered, sdl3::kWindowPosCentered);
  else
    sdl3::SetWindowPosition(g_window, p.x, p.y);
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
  hooks.toggle_renderer = HookToggleRenderer;
  hooks.dim_picture = HookDimPicture;
  hooks.toggle_fps = HookToggleFps;
  hooks.screenshot = OpenGLRenderer_RequestScreenshot;
  hooks.ingame_launcher = g_game->ingame_launcher != 0;
  HostSetCommandHooks(&hooks);
  HostLiveSettingsHooks live{};
  live.set_fullscreen = LiveSetFullscreen;
  live.window_fullscreen_or_resized = LiveWindowFullscreenOrResized;
  live.apply_window_scale = LiveApplyWindowScale;
  live.decoupled_presentation = LiveDecoupledPresentation;
  live.set_vsync = LiveSetVsync;
  live.frame_blend_changed = FrameBlendConfigure;
  live.reopen_gamepads = ReopenGamepads;
  live.set_runahead = snes_runahead_set_frames;
  live.offer_rewind = g_game->offer_rewind != 0;
  live.rewind_changed = LiveRewindChanged;
  HostSetLiveSettingsHooks(&live);
}
