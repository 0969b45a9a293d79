// Where start-up and the main loop meet the gamepads: the gestures from the
// configuration, opening the devices, the keyboard's precedence over the
// sticks, the frame's pad bits and presence bits, and the gesture requests.
#include "gen/host_contract.h"
#include "host/host_gamepad.h"
#include "host/host_modals.h"
#include "host/snes_savestate_menu.h"
#include "host/host_state.h"
#include "host/qir_config.h"
#include "host/renderer.h"

namespace {
constexpr uint32_t kP1Directions = 0xF0, kP2Directions = 0xF0u << 12;
uint32_t (*g_guest_input_filter)(uint32_t pad);
}  // namespace

void host_configure_pad_gestures(void) {
  PadGestureConfigure(&g_rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  if (g_game && g_game->ingame_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher",
                        "LauncherGesture");
}

void host_open_gamepads(void) {
  // The browser and rewind screens read the pads through these hooks, and
  // buttons the browser used stay away from the game until released.
  static const HostModalHooks hooks = {HandleDeviceEvent, host_gamepad_pad_bits, OverlaySelftestPadTick};
  host_modals_set_hooks(&hooks);
  host_set_guest_input_filter(snes_savestate_menu_filter_guest_input);
  OverlaySelftestPadSetCloser(host_close_open_modal);
  OverlaySelftestPadStart();
  OpenAllGamepads();
}

void host_keyboard_overrides_sticks(void) {
  if (g_input_state & kP1Directions) g_gamepad[0].stick_bits = 0;
  if (g_input_state & kP2Directions) g_gamepad[1].stick_bits = 0;
}

void host_set_guest_input_filter(uint32_t (*filter)(uint32_t pad)) { g_guest_input_filter = filter; }

uint32_t host_gamepad_pad_bits(void) { return g_pad_buttons | g_gamepad[0].stick_bits; }

void host_read_pads(HostState &s) {
  uint32_t pad = g_input_state | host_gamepad_pad_bits();
  if (g_guest_input_filter) pad = g_guest_input_filter(pad);
  g_overlay_release_mask &= pad;
  s.pad_bits = pad & ~g_overlay_release_mask;
}

void host_poll_pad_gestures(void) {
  const uint32_t pad = g_input_state | host_gamepad_pad_bits();
  if (PadGestureTick(&g_launcher_gesture, pad)) g_open_launcher_hotkey = true;
  if (PadGestureTick(&g_rewind_gesture, pad)) g_rewind_hotkey = true;
}

bool host_keyboard_drives_player(int player) {
  if (player == 1) return g_config.SourceP1 == 1 || (g_config.SourceP1 == 2 && g_gamepad[0].instance_id == -1);
  return player == 2 && g_config.SourceP2 == 1;
}

uint32_t host_pad_frame_word(uint32_t pad_bits) {
  const uint32_t presence = (host_keyboard_drives_player(1) || g_gamepad[0].instance_id != -1 ? 1u : 0u) |
                            (host_keyboard_drives_player(2) || g_gamepad[1].instance_id != -1 ? 2u : 0u);
  return pad_bits | (uint32_t)g_gamepad[1].stick_bits << 12 | presence << 30;
}
