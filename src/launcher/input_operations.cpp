// Input sources, pad modes, tuning, and the binding-capture state machine
// that a "press a key" button starts and the frame loop completes. Only one
// capture kind (button, hotkey, camera) is active at a time.
#include <algorithm>
#include <cstring>

#include "launcher/launcher_operations.h"

// Maps a map-all step to a button index, holding each of 0 to 23 once. Step 4, for example, asks
// for button 16.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Buttons that a capture may be started for: 12 without a profile, otherwise the profile's count
// capped at 24.
int button_count(const LauncherModel *m) { return m->profile ? std::min(m->profile->button_count, 24) : 12; }

// True when the profile supplies no usable mode list; the fixed modes 1 and 2 then apply.
bool no_mode_list(const LauncherModel *m) {
  return !m->profile || !m->profile->pad_modes || m->profile->pad_mode_count < 1;
}

// Run after a source change: keyboard forces mode 2 and gamepad mode 1, while source 0 keeps its
// mode. Profiles with their own mode list are left alone.
void pad_mode_follow_up(LauncherModel *m, int p) {
  if (!m->pad_modes_offered || !m->pad_mode_selectable || !no_mode_list(m)) return;
  if (m->settings.input_source[p] == 1) m->settings.pad_mode[p] = 2;
  if (m->settings.input_source[p] == 2) m->settings.pad_mode[p] = 1;
}

void clear_gamepad(LauncherModel *m, int p) {
  m->gamepad_instance[p] = 0;
  m->settings.gamepad_slot[p] = 0;
  m->gamepad_name[p][0] = '\0';
  m->settings.controller_guid[p][0] = '\0';
}

// Requires a stored GUID as well as the gamepad source. Map-all uses this to choose between
// listening for the pad and for the keyboard.
bool gamepad_player(const LauncherModel *m) {
  int p = limit(m->selected_player, 0, 7);
  return m->settings.input_source[p] == 2 && m->settings.controller_guid[p][0];
}

// Resets the pad flag and the other capture kinds, so a caller that wants a pad capture must set
// pad afterwards. map_all is left as it is, which lets a map-all run continue from button to
// button.
void start_button_capture(LauncherModel *m, int index, int slot) {
  auto &c = m->capture;
  c.capturing = true;
  c.index = index;
  c.key_slot = slot;
  c.pad = false;
  c.mouse_capturable = true;
  c.camera = c.assist = c.hotkey = false;
}

}  // namespace

// ---- Sources and pad modes ----

void launcher_model_set_source(LauncherModel *m, int player, int source, int instance, const char *name,
                               const char *guid) {
  int p = limit(player, 0, 7);
  source = limit(source, 0, 2);
  m->settings.input_source[p] = source;
  if (source == 2) {
    m->gamepad_instance[p] = instance;
    // Stored one higher than the instance, because clear_gamepad uses 0 for no slot: instance 0
    // becomes slot 1.
    m->settings.gamepad_slot[p] = instance + 1;
    safe_copy(m->gamepad_name[p], sizeof m->gamepad_name[p], name ? name : "Gamepad");
    safe_copy(m->settings.controller_guid[p], sizeof m->settings.controller_guid[p], guid ? guid : "");
  } else {
    clear_gamepad(m, p);
  }
  // Must follow the assignment of input_source, which decides the mode.
  pad_mode_follow_up(m, p);
}

// Steps through none, keyboard, gamepad and back to none (0, 1, 2, 0). Only the source and
// possibly the pad mode change; the stored gamepad name and GUID are kept.
void launcher_model_cycle_player_src(LauncherModel *m, int player) {
  int p = limit(player, 0, 7);
  m->settings.input_source[p] = (m->settings.input_source[p] + 1) % 3;
  pad_mode_follow_up(m, p);
}

// Applies to player 0 alone and moves that player to the keyboard source, with or without the
// mouse.
void launcher_model_set_mouse_source(LauncherModel *m, bool with_mouse) {
  if (!m->mouse_offered) return;
  m->settings.input_source[0] = 1;
  clear_gamepad(m, 0);
  pad_mode_follow_up(m, 0);
  m->settings.mouse_enabled = with_mouse ? 1 : 0;
}

// Every player keeps a pad-mode entry of their own.
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode) {
  if (!m->pad_modes_offered || !m->pad_mode_selectable) return;
  int p = limit(player, 0, 7);
  // With a mode list, only an id found in it is stored; an unknown id leaves the current mode
  // unchanged.
  if (!no_mode_list(m)) {
    for (int i = 0; i < m->profile->pad_mode_count; i++)
      if (m->profile->pad_modes[i].id == mode) m->settings.pad_mode[p] = mode;
    return;
  }
  // A keyboard player can only have mode 2 here, and other requests are ignored.
  if (m->settings.input_source[p] == 1) {
    if (mode == 2) m->settings.pad_mode[p] = 2;
    return;
  }
  // Negative values and 0 end up as 1, and anything above 2 as 2.
  m->settings.pad_mode[p] = mode < 0 ? 1 : limit(mode, 1, 2);
}

// Starts from the profile's count and takes active_buttons from the entry matching the player's
// pad mode. The capture setters use the result to drop bindings for buttons that the mode doesn't
// have.
int launcher_model_active_button_count(const LauncherModel *m, int player) {
  if (!m->profile) return 12;
  int n = m->profile->button_count;
  int p = limit(player, 0, 7);
  for (int i = 0; m->profile->pad_modes && i < m->profile->pad_mode_count; i++)
    if (m->profile->pad_modes[i].id == m->settings.pad_mode[p]) n = m->profile->pad_modes[i].active_buttons;
  return limit(n, 0, 24);
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player) {
  int p = limit(player, 0, 7);
  int src = m->settings.input_source[p];
  if (src <= 0) return "None";
  if (src == 1) return m->mouse_offered && p == 0 && m->settings.mouse_enabled ? "Keyboard + Mouse" : "Keyboard";
  // "Gamepad" is the placeholder that launcher_model_set_source stores for a missing name, so the
  // GUID is preferred over it as the more specific label.
  if (m->gamepad_name[p][0] && strcmp(m->gamepad_name[p], "Gamepad") != 0) return m->gamepad_name[p];
  return m->settings.controller_guid[p][0] ? m->settings.controller_guid[p] : "Gamepad";
}

// ---- Tuning ----

void launcher_model_set_deadzone(LauncherModel *m, int player, int v) {
  m->settings.deadzone[limit(player, 0, 7)] = limit(v, 0, 100);
}

void launcher_model_deadzone_delta(LauncherModel *m, int player, int d) {
  int p = limit(player, 0, 7);
  // The sum is limited, not the step: 95 with a delta of 10 gives 100.
  m->settings.deadzone[p] = limit(m->settings.deadzone[p] + d, 0, 100);
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float v) {
  m->settings.mouse_sensitivity = std::clamp(v, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m) { m->settings.mouse_invert_x ^= 1; }
void launcher_model_toggle_mouse_invert_y(LauncherModel *m) { m->settings.mouse_invert_y ^= 1; }

void launcher_model_set_mouse_bind(LauncherModel *m, int mouse_button, int button) {
  if (mouse_button < 0 || mouse_button >= 3) return;
  // Every negative button is stored as -1.
  m->settings.mouse_buttons[mouse_button] = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float v) {
  if (m && m->gyro_offered) m->settings.gyro_sensitivity = std::clamp(v, 0.25f, 4.0f);
}

// Switching the skip off takes effect at once. Switching it on only raises the confirm flag; the
// setting changes when launcher_model_skip_confirm is called, and launcher_model_skip_cancel just
// lowers the flag.
void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
  else m->skip_launcher_confirm = true;
}

void launcher_model_skip_confirm(LauncherModel *m) {
  m->settings.skip_launcher = 1;
  m->skip_launcher_confirm = false;
}

void launcher_model_skip_cancel(LauncherModel *m) { m->skip_launcher_confirm = false; }

// ---- Capture ----

void launcher_model_begin_capture(LauncherModel *m, int index) {
  if (index >= 0 && index < button_count(m)) start_button_capture(m, index, 0);
}

void launcher_model_begin_capture_slot(LauncherModel *m, int index, int slot) {
  if (index >= 0 && index < button_count(m)) start_button_capture(m, index, slot == 1 ? 1 : 0);
}

// A valid index starts a new pad capture. An index out of range instead turns a capture already
// running into a pad capture, keeping its index.
void launcher_model_begin_pad_capture(LauncherModel *m, int index) {
  if (index >= 0 && index < button_count(m)) {
    start_button_capture(m, index, 0);
    m->capture.pad = true;
  } else if (m->capture.capturing) {
    m->capture.pad = true;
  }
}

void launcher_model_begin_assist_capture(LauncherModel *m, int index, bool pad) {
  if (!m->assist_offered || index < 0 || index >= m->assist_count) return;
  auto &c = m->capture;
  // With assist set, index counts assist bindings rather than buttons, and the two capture setters
  // write to the assist arrays.
  c.capturing = c.assist = true;
  c.hotkey = false;
  c.pad = pad;
  c.index = index;
  c.key_slot = 0;
}

// Available for the "psx" profile only. It starts at button 0, the first entry of
// kPsxGamepadBindOrder; later buttons come from launcher_model_map_all_advance.
void launcher_model_begin_map_all(LauncherModel *m) {
  if (!m->profile || strcmp(m->profile->id, "psx") != 0) return;
  auto &c = m->capture;
  c.map_all = true;
  c.wait_release = false;
  c.map_all_step = 0;
  if (m->profile->button_count < 1) return;
  start_button_capture(m, 0, 0);
  // Set after start_button_capture, which clears it.
  c.pad = gamepad_player(m);
}

void launcher_model_map_all_advance(LauncherModel *m) {
  auto &c = m->capture;
  if (!c.map_all) return;
  // The step is raised before the test, so step 23 is the last one used and the next call ends the
  // run.
  if (++c.map_all_step > 23) {
    c.map_all = false;
    c.map_all_step = 0;
    c.capturing = c.pad = c.wait_release = false;
    return;
  }
  int button = kPsxGamepadBindOrder[c.map_all_step];
  bool in_range = button < button_count(m);
  // The device is looked up again at each step. The gamepad path raises wait_release and listens
  // for the pad; the keyboard path clears wait_release and listens for a key.
  if (gamepad_player(m)) {
    c.wait_release = true;
    if (in_range) {
      start_button_capture(m, button, 0);
      c.pad = true;
    }
  } else {
    c.wait_release = false;
    if (in_range) start_button_capture(m, button, 0);
  }
}

// Stores the key but doesn't end the capture or advance a map-all run. Keys are ignored while a
// pad capture is active.
void launcher_model_set_captured_key(LauncherModel *m, int code) {
  auto &c = m->capture;
  if (!c.capturing || c.pad) return;
  if (c.assist) {
    if (c.index < m->assist_count) m->settings.assist_keys[c.index] = code;
    return;
  }
  int p = limit(m->selected_player, 0, 7);
  // The pad mode can have fewer buttons than the profile. With 24 in the profile and 16 active, a
  // capture for index 18 can start, but its key isn't stored.
  if (c.index < launcher_model_active_button_count(m, p)) m->settings.key_bindings[p][c.index] = code;
}

// Counterpart of launcher_model_set_captured_key: it accepts input only while pad is set, so one
// press can't be stored by both.
void launcher_model_set_captured_pad(LauncherModel *m, int code) {
  auto &c = m->capture;
  if (!c.capturing || !c.pad) return;
  if (c.assist) {
    if (c.index < m->assist_count) m->settings.assist_pads[c.index] = code;
    return;
  }
  int p = limit(m->selected_player, 0, 7);
  if (c.index < launcher_model_active_button_count(m, p)) m->settings.pad_bindings[p][c.index] = code;
}

// Also abandons a map-all run. Hotkey and camera captures have their own cancel functions.
void launcher_model_cancel_capture(LauncherModel *m) {
  auto &c = m->capture;
  c.capturing = c.assist = c.pad = c.map_all = c.wait_release = false;
  c.map_all_step = 0;
}

// Ends a button or camera capture first, as only one kind may be active. An invalid index changes
// nothing.
void launcher_model_begin_hk_capture(LauncherModel *m, int index) {
  if (index < 0 || index >= kLauncherHotkeyCount) return;
  m->capture.capturing = m->capture.camera = false;
  m->capture.hotkey = true;
  m->capture.hotkey_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel *m) { m->capture.hotkey = false; }

void launcher_model_begin_camera_capture(LauncherModel *m, int index) {
  if (!m || index < 0 || index >= 12) return;
  m->capture.capturing = m->capture.pad = m->capture.hotkey = false;
  m->capture.camera = true;
  m->capture.camera_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel *m) { m->capture.camera = false; }

// Copies one player's key and pad rows from the defaults; the other players keep theirs. Nothing
// happens unless defaults are available and assist is offered.
void launcher_model_reset_player_bindings(LauncherModel *m, int player) {
  if (!m->assist_offered || !m->defaults_available) return;
  int p = limit(player, 0, 7);
  memcpy(m->settings.key_bindings[p], m->defaults.key_bindings[p], sizeof m->settings.key_bindings[p]);
  memcpy(m->settings.pad_bindings[p], m->defaults.pad_bindings[p], sizeof m->settings.pad_bindings[p]);
}

// Works from the separate assist default arrays, so it doesn't depend on defaults_available.
void launcher_model_reset_assist_bindings(LauncherModel *m) {
  if (!m->assist_offered) return;
  memcpy(m->settings.assist_keys, m->assist_default_keys, sizeof m->settings.assist_keys);
  memcpy(m->settings.assist_pads, m->assist_default_pads, sizeof m->settings.assist_pads);
}
