// Event routing of the launcher's UI loop (see launcher_events.h).
#include "launcher/ui/launcher_events.h"

#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/emoji_display.h"

// Holds the pads of the last poll and sends each window event to one of two places. With no
// capture running, an event goes to ImGui, after typed emoji have been converted. While a binding
// is being captured, ImGui gets nothing: Escape cancels, and other events go to the hotkey,
// camera, pad or key handler, which stores the binding and then ends the capture or moves map-all
// on. The shared state is the model's capture record, which the handlers and the per-frame pad
// poll both read and change. The poll covers what events cannot show, such as a direction that is
// already held down.
LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;

bool launcher_player_pad_connected(const LauncherModel *m, int player) {
  if (!m || player < 0 || player >= 8 || m->settings.input_source[player] != 2) return false;
  const uint32_t instance = (uint32_t)m->gamepad_instance[player];
  const char *guid = m->settings.controller_guid[player];
  // With neither an instance nor a GUID stored, pads are matched by count: player index 1 needs at
  // least two connected pads.
  if (instance == 0 && !guid[0]) return g_pad_count > player;
  for (int i = 0; i < g_pad_count; ++i) {
    if (instance != 0 && g_pads[i].instance_id == instance) return true;
    // The GUID is tried even when an instance is stored, because SDL gives a pad a new instance id
    // when it is plugged in again.
    if (guid[0] && strcmp(g_pads[i].guid, guid) == 0) return true;
  }
  return false;
}
bool s_pad_nav_armed = false;
unsigned g_capture_escapes = 0;
const int kExpect[4] = {11, 12, 13, 14};

namespace {

using imgui_glue::Event;

// Compared strictly, so 20000 counts as a push and 19999 does not. That is about 61% of SDL's axis
// range of 32767, which keeps stick drift from being bound.
constexpr int kAxisThreshold = 19999;
constexpr int kSelectButton = 4;  // SDL's back button: the pad's Select

// Clamps the selection to 0..7, the range of the per-player settings arrays. Callers that store a
// binding add 1, since those operations are given player numbers from 1.
int player_index(const LauncherModel *m) {
  int p = m->selected_player;
  return p < 0 ? 0 : p > 7 ? 7 : p;
}

bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

bool multi_slot(const LauncherModel *m) { return m->profile && m->profile->key_slots >= 2; }

// Relies on SDL numbering the eight modifier keys consecutively, from left Ctrl to right GUI.
bool is_modifier(int scancode) {
  return scancode >= imgui_glue::kScanLCtrl && scancode <= imgui_glue::kScanRGui;
}

bool is_escape(const Event &e) {
  return e.kind == imgui_glue::kKeyDown &&
         (e.scancode == imgui_glue::kScanEscape || e.key == imgui_glue::kKeyEscape);
}

// Matches by position or by key code, so a remapped layout works too. Repeats are excluded, so a
// held Backspace clears one binding and not a whole map-all run.
bool is_backspace(const Event &e) {
  return e.kind == imgui_glue::kKeyDown && !e.repeat &&
         (e.scancode == imgui_glue::kScanBackspace || e.key == imgui_glue::kKeyBackspace);
}

void scale_coordinates(Event &e, float ratio) {
  // A ratio of zero or less would give useless coordinates, so the event is then left as it is.
  // With a ratio of 2, x = 800 becomes 400.
  if (ratio == 1.0f || ratio <= 0.0f) return;
  switch (e.kind) {
    case imgui_glue::kMouseMotion:
      e.xrel /= ratio;
      e.yrel /= ratio;
      [[fallthrough]];
    case imgui_glue::kMouseButtonDown:
    case imgui_glue::kMouseButtonUp:
    case imgui_glue::kMouseWheel:
      e.x /= ratio;
      e.y /= ratio;
      break;
    default:
      break;
  }
}

// After a binding was stored: the next button of map-all, or the end.
void after_bound(LauncherModel *m) {
  if (m->capture.map_all)
    launcher_model_map_all_advance(m);
  else
    launcher_model_cancel_capture(m);
}

void route_hotkey(LauncherModel *m, const Event &e) {
  if (e.kind != imgui_glue::kKeyDown) return;
  int index = m->capture.hotkey_index;
  if (is_backspace(e)) {
    launcher_binds_set_hotkey(m, index, 0, 0);
    launcher_model_cancel_hk_capture(m);
    return;
  }
  // A modifier alone does not end the capture: it waits for the main key, whose event carries the
  // modifiers in e.mod. A repeating Backspace is dropped here, so it is not stored as the hotkey.
  if (e.scancode == imgui_glue::kScanBackspace || is_modifier(e.scancode)) return;
  launcher_binds_set_hotkey(m, index, e.key, e.mod);
  launcher_model_cancel_hk_capture(m);
}

void route_camera(LauncherModel *m, const Event &e) {
  if (e.kind != imgui_glue::kKeyDown) return;
  if (is_backspace(e))
    launcher_binds_set_camera(m, m->capture.camera_index, 0);
  else if (e.scancode != imgui_glue::kScanBackspace)
    launcher_binds_set_camera(m, m->capture.camera_index, e.scancode);
  else
    return;
  launcher_model_cancel_camera_capture(m);
}

void route_key_capture(LauncherModel *m, const Event &e) {
  auto &c = m->capture;
  int player = player_index(m) + 1;
  if (is_backspace(e)) {
    if (c.assist)
      launcher_model_set_captured_key(m, 0);
    else if (multi_slot(m) && profile_is(m, "psx"))
      launcher_binds_set_button_slot(m, player, c.index, c.key_slot, 0);
    else if (multi_slot(m))
      launcher_binds_set_field(m, player, c.index, c.key_slot, 0, -1);
    else
      launcher_binds_set_button(m, player, c.index, 0);
    after_bound(m);
    return;
  }
  if (e.kind == imgui_glue::kKeyDown) {
    // During map-all a key that is still held would otherwise fill the following buttons as well.
    // A single capture accepts the repeat.
    if (e.repeat && c.map_all) return;
    if (e.scancode == imgui_glue::kScanBackspace) return;  // a held Backspace clears once
    if (c.assist)
      launcher_model_set_captured_key(m, e.scancode);
    else if (multi_slot(m) && profile_is(m, "n64"))
      launcher_binds_set_field(m, player, c.index, c.key_slot, 1, e.scancode);
    else if (multi_slot(m))
      launcher_binds_set_button_slot(m, player, c.index, c.key_slot, e.scancode);
    else
      launcher_binds_set_button(m, player, c.index, e.scancode);
    after_bound(m);
    return;
  }
  if (e.kind == imgui_glue::kMouseButtonDown && e.button >= 1 && e.button <= 5 && multi_slot(m) &&
      c.mouse_capturable && !c.assist) {
    // Mouse buttons share the number space of the keys: button 1 is stored as 513 and button 5 as
    // 517, above SDL's scan codes, which stay below 512.
    launcher_binds_set_button_slot(m, player, c.index, c.key_slot, 512 + e.button);
    after_bound(m);
  }
}

// The gamepad instance that drives this player's capture; false when none
// is known.
bool player_pad(const LauncherModel *m, uint32_t *instance) {
  int p = player_index(m);
  // The slot setting holds the instance id plus one, so 0 means none and 1 means instance 0. It
  // takes precedence over the GUID and is not checked against the connected pads.
  if (m->settings.gamepad_slot[p] > 0) {
    *instance = (uint32_t)(m->settings.gamepad_slot[p] - 1);
    return true;
  }
  const char *guid = m->settings.controller_guid[p];
  if (m->settings.input_source[p] == 2 && guid[0]) {
    for (int i = 0; i < g_pad_count; ++i)
      if (strcmp(g_pads[i].guid, guid) == 0) {
        *instance = g_pads[i].instance_id;
        return true;
      }
  }
  return false;
}

void assist_pad(LauncherModel *m, const Event &e) {
  if (e.kind == imgui_glue::kPadButtonDown) {
    uint32_t held = launcher_input_gamepad_button_mask(e.instance_id) | (1u << e.button);
    // Clearing the lowest set bit leaves something only when two or more buttons are down. Buttons
    // 4 and 0 give a mask of 17, stored as 1017.
    if (held & (held - 1)) {
      launcher_model_set_captured_pad(m, 1000 + (int)held);
    } else {
      // Select alone is ignored so that it can be held to start a combination. Any other single
      // button is stored at once as its number plus one, leaving 0 to mean no binding.
      if (e.button == kSelectButton) return;
      launcher_model_set_captured_pad(m, e.button + 1);
    }
    launcher_model_cancel_capture(m);
    return;
  }
  if (e.kind == imgui_glue::kPadAxis && (e.axis_value > kAxisThreshold || e.axis_value < -kAxisThreshold)) {
    // Each axis takes two codes, negative first: axis 0 gives 100 or 101, and axis 4 pushed
    // positive gives 109.
    launcher_model_set_captured_pad(m, 100 + (e.axis_value > 0 ? e.axis * 2 + 1 : e.axis * 2));
    launcher_model_cancel_capture(m);
  }
}

void route_pad_capture(LauncherModel *m, const Event &e) {
  auto &c = m->capture;
  int player = player_index(m) + 1;
  if (e.kind == imgui_glue::kKeyDown) {
    if (!is_backspace(e)) return;
    if (c.assist)
      launcher_model_set_captured_pad(m, 0);
    else
      launcher_binds_set_pad_button(m, player, c.index, 0, 0, 0);
    after_bound(m);
    return;
  }
  if (e.kind != imgui_glue::kPadButtonDown && e.kind != imgui_glue::kPadAxis) return;
  uint32_t pad = 0;
  bool known = player_pad(m, &pad);
  if (known && e.instance_id != pad) return;
  // Without a known pad, these two profiles ignore pad input, while the others accept it from any
  // pad.
  if (!known && (profile_is(m, "psx") || profile_is(m, "n64"))) return;
  if (c.wait_release) {
    if (launcher_input_gamepad_at_rest(e.instance_id)) c.wait_release = false;
    // The event is dropped even when it ends the wait, so a button still held from before the
    // capture is not bound by its own release.
    return;
  }
  if (c.assist) {
    assist_pad(m, e);
    return;
  }
  bool psx = profile_is(m, "psx");
  if (e.kind == imgui_glue::kPadButtonDown) {
    bool dpad = e.button >= 11 && e.button <= 14;
    // The first four bindings accept only their own d-pad button, and the next line keeps the
    // d-pad away from the rest.
    if (psx && c.index >= 0 && c.index < 4 && e.button != kExpect[c.index]) return;
    if (psx && c.index >= 4 && dpad) return;
    launcher_binds_set_pad_button(m, player, c.index, 1, e.button, 0);
    after_bound(m);
    return;
  }
  if (e.axis_value <= kAxisThreshold && e.axis_value >= -kAxisThreshold) return;
  // Axes 0 to 3 are SDL's two sticks and are accepted only for indices 16 to 23. The triggers,
  // axes 4 and 5, pass for any index.
  if (psx && e.axis <= 3 && (c.index < 16 || c.index > 23)) return;
  launcher_binds_set_pad_button(m, player, c.index, 2, e.axis, e.axis_value > 0 ? 1 : -1);
  after_bound(m);
}

// ImGui's input queue holds 16-bit characters, so an emoji typed or pasted
// would arrive as U+FFFD: its clusters become sprite code points before
// ImGui sees the text (the field's filter and its owner restore them). The
// text only shrinks (a cluster of 4 or more bytes becomes 3).
void sprites_for_typed_emoji(Event &e) {
  // The conversion writes back into e.text, so it reads from a separate copy, whose last byte is
  // forced to zero in case the text fills the array.
  char typed[sizeof e.text];
  memcpy(typed, e.text, sizeof typed);
  typed[sizeof typed - 1] = '\0';
  emoji_input_text(typed, e.text, sizeof e.text);
}

}  // namespace

bool launcher_capture_active(const LauncherModel *m) {
  return m->capture.capturing || m->capture.hotkey || m->capture.camera;
}

void launcher_route_event(LauncherModel *m, Event e, float pixel_ratio, bool *quit_requested) {
  scale_coordinates(e, pixel_ratio);
  if ((e.kind == imgui_glue::kQuit || e.kind == imgui_glue::kWindowClose) && quit_requested) *quit_requested = true;
  if (!launcher_capture_active(m)) {
    if (e.kind == imgui_glue::kTextInput) {
      sprites_for_typed_emoji(e);
      // A true result means the text was taken over by the queue, so ImGui must not receive it a
      // second time.
      if (emoji_queue_typed_text(e.text)) return;
    }
    imgui_glue::ProcessEvent(e);
    if (e.kind == imgui_glue::kPadButtonDown || e.kind == imgui_glue::kJoyButtonDown) s_pad_nav_armed = true;
    return;
  }
  // Checked before the handlers, so Escape can never be stored as a binding. All three kinds of
  // capture are cancelled without asking which one is running.
  if (is_escape(e)) {
    ++g_capture_escapes;
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  if (m->capture.hotkey) {
    route_hotkey(m, e);
  } else if (m->capture.camera) {
    route_camera(m, e);
  } else if (m->capture.pad) {
    route_pad_capture(m, e);
  } else {
    route_key_capture(m, e);
  }
}

void launcher_pad_capture_poll(LauncherModel *m) {
  auto &c = m->capture;
  if (!c.capturing || !c.pad) return;
  uint32_t pad = 0;
  bool known = player_pad(m, &pad);
  // The event route looks for rest only when an event arrives. Checking here as well ends the wait
  // when the pad has gone quiet.
  if (c.wait_release && known && launcher_input_gamepad_at_rest(pad)) c.wait_release = false;
  if (!c.capturing || c.wait_release || !known || !profile_is(m, "psx") || c.index < 0 || c.index > 3) return;
  // A direction that is already down sends no new press, so the button mask is read instead: index
  // 2 expects button 13, which is bit 8192. The index check above keeps the lookup inside the
  // table.
  if (launcher_input_gamepad_button_mask(pad) & (1u << kExpect[c.index])) {
    launcher_binds_set_pad_button(m, player_index(m) + 1, c.index, 1, kExpect[c.index], 0);
    after_bound(m);
  }
}
