// Views and settings operations: the cycles behind the click-to-cycle buttons,
// the host offers that gate them, and the labels the buttons show.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_operations.h"

namespace {

// The low bound is tested first, then the high one, and both ends are allowed results: limit(9, 0,
// 4) is 4 and limit(-3, 0, 4) is 0.
int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Next value of a fixed cycle; `other` for a value not in it.
int next_in(int v, std::initializer_list<int> cycle, int other) {
  const int *b = cycle.begin(), *e = cycle.end();
  const int *at = std::find(b, e, v);
  if (at == e) return other;
  // Steps past the match before testing for the end, so the last entry wraps to the first: a
  // window size of 1920 goes to 960.
  return ++at == e ? *b : *at;
}

bool listed(int v, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// A nonzero value counts as on, so a stored 5 becomes 0, and the result is always 0 or 1.
void flip(int *v) { *v = *v ? 0 : 1; }

// Tests the pointer alone. The list may still be empty, so code that divides by renderer_count or
// reads an entry has to check the count itself; has_labels covers both.
bool has_ids(const LauncherModel *m) { return m->renderer_ids != nullptr; }
bool has_labels(const LauncherModel *m) { return m->renderer_labels && m->renderer_count >= 1; }

// The index must already be inside the id list. A null entry is stored as an empty id, and
// safe_copy cuts an id that is longer than the buffer.
void copy_renderer_id(LauncherModel *m, int index) {
  const char *id = m->renderer_ids[index];
  safe_copy(m->settings.renderer_id, sizeof m->settings.renderer_id, id ? id : "");
}

// A label list from the host takes precedence over aspect_mask wherever both are consulted.
bool aspect_list(const LauncherModel *m) { return m->aspect_labels && m->aspect_count >= 1; }
// The saved flag counts only while the host offers the adaptive view, so a flag left over in the
// settings has no effect on a host without it.
bool adaptive_on(const LauncherModel *m) { return m->adaptive_view_offered && m->settings.adaptive_view; }

}  // namespace

// Replaces values outside the two cycles with 50 and 15, the same values the rewind labels show
// for them. Both lists are repeated in the cycle and label functions below and must stay equal.
void launcher_snap_rewind(LauncherSettings *s) {
  if (!listed(s->rewind_depth, {50, 100, 150, 200})) s->rewind_depth = 50;
  if (!listed(s->rewind_interval, {1, 4, 8, 12, 15, 30})) s->rewind_interval = 15;
}

// ---- Views and flow ----

void launcher_model_set_view(LauncherModel *m, int view) {
  // An unknown view is dropped before any state changes, so neither presence nor the lobby flag
  // moves.
  if (view < 0 || view > 9) return;
  bool netplay_view = view == kViewNetplay || view == kViewLobby || view == kViewNetplayMode || view == kViewSignIn;
  // The flag makes the callback fire once per netplay visit: going from one netplay view to
  // another does not report again. It is set even when there is no callback.
  if (netplay_view && m->netplay_available && !m->netplay_presence_reported) {
    m->netplay_presence_reported = true;
    if (m->netplay_presence) m->netplay_presence(1);
  }
  // Presence ends on reaching the dashboard, not on leaving the netplay views, so a detour through
  // another view keeps it reported.
  if (view == kViewDashboard && m->netplay_presence_reported) {
    m->netplay_presence_reported = false;
    if (m->netplay_presence) m->netplay_presence(0);
  }
  // Has to run before m->view is overwritten, since it compares the old view with the new one.
  // Setting the netplay view again keeps the flag.
  if (m->view == kViewNetplay && view != kViewNetplay) m->lobby_open_on_start = false;
  m->view = view;
}

// Writes the view directly, without the presence and lobby handling of launcher_model_set_view.
// The player is clamped to 0..7, so 9 selects 7.
void launcher_model_open_config(LauncherModel *m, int player) {
  m->view = kViewController;
  m->selected_player = limit(player, 0, 7);
}

bool launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->defaults_available; }

// First of two steps: this raises the confirm flag and changes no setting.
// launcher_model_restore_defaults then does the work, or the cancel function lowers the flag.
void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (m->defaults_available) m->restore_defaults_confirm = true;
}

void launcher_model_restore_defaults(LauncherModel *m) {
  if (!m->defaults_available) return;
  // Copies the whole structure, so paths and ids such as bios_path, shader_preset and renderer_id
  // are replaced along with the switches.
  m->settings = m->defaults;
  // The defaults are brought into range after the copy, because the copy would overwrite anything
  // corrected earlier.
  launcher_snap_rewind(&m->settings);
  m->settings.run_ahead = limit(m->settings.run_ahead, 0, 4);
  m->restore_defaults_confirm = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel *m) { m->restore_defaults_confirm = false; }

// ---- Display ----

void launcher_model_cycle_scale(LauncherModel *m) {
  // Adds first and then checks: 6 becomes 7 and wraps to 1, while a stored value below 1 also ends
  // at 1.
  int v = m->settings.window_scale + 1;
  m->settings.window_scale = v > 6 || v < 1 ? 1 : v;
}

void launcher_model_set_scale(LauncherModel *m, int v) {
  if (m) m->settings.window_scale = limit(v, 1, 6);
}

// The text lives in a static buffer that the next call overwrites, so a caller that keeps it must
// copy it. The other labels here that format numbers work the same way, each with its own buffer.
const char *launcher_model_scale_label(const LauncherModel *m) {
  static char buf[16];
  snprintf(buf, sizeof buf, "%dx", std::max(m->settings.window_scale, 1));
  return buf;
}

void launcher_model_toggle_filter(LauncherModel *m) {
  flip(&m->settings.linear_filtering);
  // Linear and sharp scaling exclude each other; turning linear on drops sharp where the host
  // offers it.
  if (m->settings.linear_filtering && m->sharp_scaling_offered) m->settings.sharp_scaling = 0;
}

// Goes Nearest, Linear, Sharp fractional and back to Nearest, with two flags standing for three
// states.
void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m->sharp_scaling_offered) return;
  LauncherSettings &s = m->settings;
  // Sharp is tested first, as in the label, so settings with both flags set read as sharp and move
  // on to Nearest with both cleared.
  if (s.sharp_scaling) s.sharp_scaling = s.linear_filtering = 0;
  else if (s.linear_filtering) s.linear_filtering = 0, s.sharp_scaling = 1;
  else s.linear_filtering = 1;
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (!m) return "Nearest";
  if (m->settings.sharp_scaling) return "Sharp fractional";
  return m->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m->affine_filter_offered) flip(&m->settings.affine_filter);
}
void launcher_model_toggle_frame_blend(LauncherModel *m) {
  if (m->frame_blend_offered) flip(&m->settings.frame_blend);
}
void launcher_model_set_run_ahead(LauncherModel *m, int v) {
  if (m->run_ahead_offered) m->settings.run_ahead = limit(v, 0, 4);
}
void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m->widescreen_offered) flip(&m->settings.widescreen);
}
void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m->adaptive_view_offered) flip(&m->settings.adaptive_view);
}

// One button walks the aspects and then the adaptive view. When the host gives neither an aspect
// list nor a mask, it walks native, widescreen and adaptive instead.
void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m) return;
  LauncherSettings &s = m->settings;
  if (aspect_list(m) || m->aspect_mask) {
    // Adaptive is the last stop of the cycle, so leaving it starts again at aspect 0.
    if (adaptive_on(m)) {
      s.adaptive_view = 0;
      s.display_aspect = 0;
      return;
    }
    int next = s.display_aspect + 1;
    // Without a label list, aspects missing from the mask are skipped. With mask 4, aspect 0 gives
    // next 1, which is skipped to 2; with mask 2, aspect 1 gives next 2, which is skipped to 3,
    // the end.
    if (!aspect_list(m)) {
      if (next == 1 && !(m->aspect_mask & 2)) next++;
      if (next == 2 && !(m->aspect_mask & 4)) next++;
    }
    int end = aspect_list(m) ? m->aspect_count : 3;
    if (next < end) s.display_aspect = next;
    else if (m->adaptive_view_offered && !s.adaptive_view) s.adaptive_view = 1;
    else s.display_aspect = 0;
    return;
  }
  // With both modes offered, the flags run from native to widescreen, then adaptive with
  // widescreen cleared, then native. If adaptive is set but not offered, the button just switches
  // widescreen and leaves the adaptive flag alone.
  if (s.adaptive_view) {
    if (m->adaptive_view_offered) s.adaptive_view = 0, s.widescreen = 0;
    else s.widescreen = m->widescreen_offered && !s.widescreen ? 1 : 0;
  } else if (m->widescreen_offered && !s.widescreen) {
    s.widescreen = 1;
  } else if (m->adaptive_view_offered) {
    s.widescreen = 0, s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  static const char *const kMasked[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
  if (!m) return "Native";
  // Adaptive comes before the aspects because display_aspect keeps its old value while the
  // adaptive view is on.
  if (adaptive_on(m)) return "Adaptive";
  if (aspect_list(m)) return m->aspect_labels[limit(m->settings.display_aspect, 0, m->aspect_count - 1)];
  if (!m->aspect_mask) return m->settings.widescreen ? "16:9 fixed" : "Native";
  return kMasked[limit(m->settings.display_aspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
  if (!m->layout_labels || m->layout_count < 1) return;
  int v = m->settings.display_layout;
  // Clamps before stepping, so an out-of-range value moves on from the entry its label shows. With
  // 3 layouts, 7 counts as 2 and wraps to 0; a negative value counts as 0 and goes to 1, or stays
  // at 0 when there is one layout.
  m->settings.display_layout = v < 0 ? 1 % m->layout_count : (std::min(v, m->layout_count - 1) + 1) % m->layout_count;
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m->layout_labels || m->layout_count < 1) return "Default";
  return m->layout_labels[limit(m->settings.display_layout, 0, m->layout_count - 1)];
}

void launcher_model_ws_cells_delta(LauncherModel *m, int d) {
  if (!m->profile || !m->profile->widescreen_cells_offered) return;
  // Zero stands for the default of 8, so one step up from 0 gives 9. The lower limit of 1 keeps
  // stepping from ever returning to 0.
  int v = m->settings.widescreen_cells == 0 ? 8 : m->settings.widescreen_cells;
  m->settings.widescreen_cells = limit(v + d, 1, 16);
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char buf[16];
  int v = m->settings.widescreen_cells == 0 ? 8 : limit(m->settings.widescreen_cells, 1, 16);
  snprintf(buf, sizeof buf, "%d cells", v);
  return buf;
}

// Bit i of aspect_mask offers aspect i, except that aspect 0 is available whatever the mask says.
bool launcher_model_aspect_offered(const LauncherModel *m, int i) {
  if (i == 0) return true;
  if (i == 1) return (m->aspect_mask & 2) != 0;
  if (i == 2) return (m->aspect_mask & 4) != 0;
  return false;
}

void launcher_model_cycle_aspect(LauncherModel *m) {
  // While the adaptive view is on, the aspect stays as it is; launcher_model_cycle_view_mode is
  // the way out of it.
  if (adaptive_on(m)) return;
  int &a = m->settings.display_aspect;
  if (aspect_list(m)) {
    a = a < 0 ? 1 % m->aspect_count : (std::min(a, m->aspect_count - 1) + 1) % m->aspect_count;
  } else if (m->aspect_mask) {
    // With mask 4, aspect 0 gives n = 1, which is not offered, so 2 is taken. With mask 2, aspect
    // 1 gives n = 2, also not offered, so it returns to 0.
    int n = (limit(a, 0, 2) + 1) % 3;
    if (n == 1 && (m->aspect_mask & 2)) a = 1;
    else if (n != 0) a = (m->aspect_mask & 4) ? 2 : 0;
    else a = 0;
  }
}

// Names the stored aspect even while the adaptive view is on, unlike
// launcher_model_view_mode_label.
const char *launcher_model_aspect_label(const LauncherModel *m) {
  static const char *const kBuiltin[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
  if (aspect_list(m)) return m->aspect_labels[limit(m->settings.display_aspect, 0, m->aspect_count - 1)];
  return kBuiltin[limit(m->settings.display_aspect, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel *m) {
  m->settings.window_size = next_in(m->settings.window_size, {960, 1280, 1600, 1920}, 1280);
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char buf[32];
  int w = m->settings.window_size < 1 ? 960 : m->settings.window_size;
  int a = m->settings.display_aspect;
  // Multiplies before dividing so that only the final result is cut to a whole number: a width of
  // 1280 gives 960, 720 or 548 for aspects 0, 1 and 2. Higher aspects share the 21:9 formula.
  int h = a == 1 ? w * 9 / 16 : a >= 2 ? w * 9 / 21 : w * 3 / 4;
  snprintf(buf, sizeof buf, "%d \xC3\x97 %d", w, h);
  return buf;
}

void launcher_model_cycle_fullscreen(LauncherModel *m) {
  m->settings.fullscreen = (limit(m->settings.fullscreen, 0, 2) + 1) % 3;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  static const char *const kNames[] = {"Off", "Borderless", "Exclusive"};
  return kNames[limit(m->settings.fullscreen, 0, 2)];
}

void launcher_model_set_fullscreen(LauncherModel *m, int v) {
  if (m) m->settings.fullscreen = limit(v, 0, 2);
}

// Exclusive also turns off here, and turning on always picks Borderless. Reaching Exclusive takes
// the cycle or launcher_model_set_fullscreen.
void launcher_model_toggle_fullscreen(LauncherModel *m) {
  m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

// ---- Audio and general ----

void launcher_model_cycle_freq(LauncherModel *m) {
  m->settings.audio_freq = next_in(m->settings.audio_freq, {32040, 32000, 44100, 48000}, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *m) {
  static char buf[24];
  snprintf(buf, sizeof buf, "%d Hz", m->settings.audio_freq);
  return buf;
}

void launcher_model_volume_delta(LauncherModel *m, int d) {
  m->settings.volume = limit(m->settings.volume + d, 0, 100);
}
void launcher_model_toggle_spu_hq(LauncherModel *m) { flip(&m->settings.spu_hq); }
void launcher_model_toggle_skip_fmv(LauncherModel *m) { flip(&m->settings.skip_fmv); }
void launcher_model_toggle_turbo_loads(LauncherModel *m) { flip(&m->settings.turbo_loads); }

void launcher_model_cycle_language(LauncherModel *m) {
  // The count check also keeps the remainder from dividing by zero.
  if (m->language_count >= 1) m->settings.language = (m->settings.language + 1) % m->language_count;
}

const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m->language_labels || m->language_count < 1) return "";
  const char *l = m->language_labels[limit(m->settings.language, 0, m->language_count - 1)];
  return l ? l : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  // Rounds down to a multiple of 5 before stepping: 12 becomes 10 and then 15, and 50 becomes 55,
  // which wraps to 0. Entry 0 decides, and entry 1 is overwritten to match it.
  int v = limit(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
  if (v > 50) v = 0;
  m->settings.deadzone[0] = m->settings.deadzone[1] = v;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char buf[16];
  snprintf(buf, sizeof buf, "%d%%", limit(m->settings.deadzone[0], 0, 50));
  return buf;
}

// ---- Rewind and vsync ----

void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m->rewind_offered) flip(&m->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  // An unlisted depth goes to 100 because its label shows 50, so the button appears to move one
  // step. The interval cycle does the same, showing 15 and going to 30.
  if (m->rewind_offered) m->settings.rewind_depth = next_in(m->settings.rewind_depth, {50, 100, 150, 200}, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static char buf[16];
  int v = m->settings.rewind_depth;
  snprintf(buf, sizeof buf, "%d", listed(v, {50, 100, 150, 200}) ? v : 50);
  return buf;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  if (m->rewind_offered)
    m->settings.rewind_interval = next_in(m->settings.rewind_interval, {1, 4, 8, 12, 15, 30}, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static char buf[16];
  int v = m->settings.rewind_interval;
  snprintf(buf, sizeof buf, "%d", listed(v, {1, 4, 8, 12, 15, 30}) ? v : 15);
  return buf;
}

void launcher_model_set_vsync(LauncherModel *m, int v) {
  // Values outside 1..3 are ignored here, not clamped.
  if (m->vsync_offered && v >= 1 && v <= 3) m->settings.vsync = v;
}

void launcher_model_cycle_vsync(LauncherModel *m) {
  // An unlisted value is labelled On, so its next step is 2, which is Off.
  if (m->vsync_offered) m->settings.vsync = next_in(m->settings.vsync, {1, 2, 3}, 2);
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
  if (!m) return "On";
  return m->settings.vsync == 2 ? "Off" : m->settings.vsync == 3 ? "Adaptive" : "On";
}

void launcher_model_toggle_vsync(LauncherModel *m) {
  // Adaptive (3) goes to Off and the next press gives On, so this switch does not return to
  // Adaptive.
  if (m->vsync_offered) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

// ---- Renderer ----

void launcher_model_apply_renderer_settings(LauncherModel *m) {
  if (!m || !m->renderer_offered) return;
  LauncherSettings &s = m->settings;
  // With an id list the saved id decides and the index is derived from it. An empty or unknown id
  // selects entry 0, and the id is then rewritten so that both name the same renderer.
  if (has_ids(m)) {
    int index = 0;
    for (int i = 0; s.renderer_id[0] && i < m->renderer_count; i++)
      if (m->renderer_ids[i] && strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
        index = i;
        break;
      }
    s.renderer_index = index;
    if (m->renderer_count >= 1) copy_renderer_id(m, index);
    else s.renderer_id[0] = '\0';
  } else if (has_labels(m)) {
    // With labels alone, a valid index is kept. Otherwise the first label containing "OpenGL" is
    // chosen, or entry 0 if there is none.
    if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
      s.renderer_index = 0;
      for (int i = 0; i < m->renderer_count; i++)
        if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
    }
  } else {
    s.renderer_index = s.renderer_index ? 1 : 0;
  }
}

void launcher_model_toggle_renderer(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  if (has_ids(m) && m->renderer_count >= 1) {
    s.renderer_index = (s.renderer_index + 1) % m->renderer_count;
    // The id has to follow the index, because launcher_model_apply_renderer_settings trusts the id
    // and would otherwise undo the change.
    copy_renderer_id(m, s.renderer_index);
  } else if (has_labels(m)) {
    s.renderer_index = (s.renderer_index + 1) % m->renderer_count;
  } else {
    s.renderer_index = s.renderer_index ? 0 : 1;
  }
}

// An id list reports its real count, even 0. Without ids, a missing or empty label list means the
// two built-in choices.
int launcher_model_renderer_count(const LauncherModel *m) {
  if (!m) return 0;
  if (has_ids(m)) return std::max(m->renderer_count, 0);
  if (m->renderer_labels) return m->renderer_count < 1 ? 2 : m->renderer_count;
  return 2;
}

bool launcher_model_renderer_offered(const LauncherModel *m) {
  return m->renderer_offered && has_ids(m) && m->renderer_count >= 1;
}

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer_id : ""; }

void launcher_model_set_renderer_id(LauncherModel *m, const char *id) {
  // An empty or unknown id leaves the current selection untouched.
  if (!m->renderer_offered || !has_ids(m) || !id || !*id) return;
  for (int i = 0; i < m->renderer_count; i++)
    if (m->renderer_ids[i] && strcmp(m->renderer_ids[i], id) == 0) {
      m->settings.renderer_index = std::min(i, m->renderer_count - 1);
      copy_renderer_id(m, m->settings.renderer_index);
      return;
    }
}

const char *launcher_model_renderer_note(const LauncherModel *m) {
  return m && m->host ? m->host->renderer_note : nullptr;
}

const char *launcher_model_renderer_label_at(const LauncherModel *m, int i) {
  if (has_ids(m)) {
    if (i < 0 || i >= m->renderer_count) return "";
    // A missing or empty label falls back to the id, so the entry still has a name.
    if (m->renderer_labels && m->renderer_labels[i] && *m->renderer_labels[i]) return m->renderer_labels[i];
    return m->renderer_ids[i] ? m->renderer_ids[i] : "";
  }
  if (has_labels(m)) return i >= 0 && i < m->renderer_count && m->renderer_labels[i] ? m->renderer_labels[i] : "";
  // These fallbacks have two names, and an index other than 0 takes the second.
  if (m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[i == 0 ? 0 : 1];
  return i == 0 ? "Software" : "OpenGL";
}

void launcher_model_set_renderer(LauncherModel *m, int i) {
  if (!m->renderer_offered) return;
  LauncherSettings &s = m->settings;
  if (has_ids(m)) {
    if (m->renderer_count < 1) return;
    s.renderer_index = limit(i, 0, m->renderer_count - 1);
    copy_renderer_id(m, s.renderer_index);
    return;
  }
  s.renderer_index = has_labels(m) ? limit(i, 0, m->renderer_count - 1) : limit(i, 0, 1);
  // Without an id list the index alone holds the choice, so an older id is cleared.
  s.renderer_id[0] = '\0';
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
  int i = m->settings.renderer_index;
  // Only the plain label list needs the clamp. With ids, an index outside the list yields an empty
  // label.
  if (!has_ids(m) && has_labels(m)) i = limit(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}

// ---- Resolution, filters and effects ----

void launcher_model_cycle_supersampling(LauncherModel *m) {
  int v = m->settings.supersampling;
  // Runs 1, 2, 3, 4 and back to 1. Zero or less counts as 1, as in the label, and so steps to 2.
  m->settings.supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char buf[8];
  int v = m->settings.supersampling;
  if (v < 2) return "1x";
  snprintf(buf, sizeof buf, "%dx", std::min(v, 4));
  return buf;
}

// The internal-resolution combo exists when the host offers it with both
// lists and at least one entry.
bool launcher_model_internal_resolution_offered(const LauncherModel *m) {
  return m && m->internal_resolution_offered && m->internal_resolution_labels && m->internal_resolution_values &&
         m->internal_resolution_count >= 1;
}

int launcher_model_internal_resolution_count(const LauncherModel *m) {
  // Returning 0 when the list is not offered makes the range checks in the functions below fail
  // before they touch the arrays.
  return launcher_model_internal_resolution_offered(m) ? m->internal_resolution_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  const char *label = m->internal_resolution_labels[i];
  return label ? label : "";
}

// Finds the entry by its stored value; with duplicates the first wins. The result is -1 when
// nothing matches, which the label lookup turns into an empty string.
int launcher_model_internal_resolution_index(const LauncherModel *m) {
  int n = launcher_model_internal_resolution_count(m);
  for (int i = 0; i < n; ++i)
    if (m->internal_resolution_values[i] == m->settings.internal_resolution) return i;
  return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int i) {
  if (i >= 0 && i < launcher_model_internal_resolution_count(m))
    m->settings.internal_resolution = m->internal_resolution_values[i];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m) {
  if (!launcher_model_internal_resolution_offered(m) || !m->host) return nullptr;
  return m->host->internal_resolution_note;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m) {
  // A value that is not in the list becomes the first entry; a listed one is kept.
  if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_resolution = m->internal_resolution_values[0];
}

void launcher_model_toggle_geometry_correction(LauncherModel *m) {
  if (m) m->settings.geometry_correction = m->settings.geometry_correction ? 0 : 1;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *m) {
  if (m) m->settings.perspective_correct = m->settings.perspective_correct ? 0 : 1;
}

// True when the correction is on but the picture is at 1x. An offered internal-resolution list
// decides this; supersampling counts only without one.
bool launcher_model_geometry_correction_inert(const LauncherModel *m) {
  if (!m || !m->settings.geometry_correction) return false;
  if (launcher_model_internal_resolution_offered(m)) return m->settings.internal_resolution == 1;
  return m->settings.supersampling < 2;
}

void launcher_model_cycle_aa(LauncherModel *m) {
  m->settings.antialiasing = next_in(m->settings.antialiasing, {0, 2, 4, 8}, 0);
}

const char *launcher_model_aa_label(const LauncherModel *m) {
  switch (m->settings.antialiasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    default: return "On";
  }
}

void launcher_model_toggle_texture_filter(LauncherModel *m) { flip(&m->settings.texture_filter); }
const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  // Values outside the cycle are labelled Bicubic, the last entry, so they step to 1 like 4 does.
  if (m->fmv_filter_offered) m->settings.fmv_filter = next_in(m->settings.fmv_filter, {1, 2, 3, 4}, 1);
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  if (!m) return "Bicubic";
  switch (m->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m->shader_offered) return;
  LauncherSettings &s = m->settings;
  safe_copy(s.shader_preset, sizeof s.shader_preset, path ? path : "");
  // Checks the copied text, so a null and an empty path both end here, leaving the output method
  // and renderer unchanged.
  if (!s.shader_preset[0]) return;
  s.output_method = 2;
  s.renderer_index = 1;
  // Keeps the id in step with the forced index 1, which needs at least two entries. Clearing the
  // shader later does not bring back the earlier renderer.
  if (m->renderer_ids && m->renderer_count >= 2 && m->renderer_ids[1]) copy_renderer_id(m, 1);
  else s.renderer_id[0] = '\0';
}

void launcher_model_clear_shader_path(LauncherModel *m) {
  if (m->shader_offered) m->settings.shader_preset[0] = '\0';
}

void launcher_model_toggle_scanlines(LauncherModel *m) {
  if (!m->scanlines_offered) return;
  flip(&m->settings.scanlines);
  // A strength of 0 becomes 50 on switching on; another stored strength is kept.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int v) {
  if (m->scanlines_offered) m->settings.scanline_strength = limit(v, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m) {
  if (!m) return 50;
  int v = m->settings.scanline_strength;
  return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_frame_interp(LauncherModel *m) { flip(&m->settings.frame_interpolation); }

void launcher_model_cycle_interp_fps(LauncherModel *m) {
  // Zero follows the display refresh, so 240 wraps to it, and an unlisted rate goes to 90.
  m->settings.interpolation_rate = next_in(m->settings.interpolation_rate, {0, 90, 120, 144, 165, 240}, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char buf[16];
  if (m->settings.interpolation_rate == 0) return "Display refresh";
  snprintf(buf, sizeof buf, "%d fps", m->settings.interpolation_rate);
  return buf;
}

namespace {
// Tests the same condition as screen_kind_names, so the count always belongs to the list it is
// used with. Change the two together.
int screen_kind_count(const LauncherModel *m) {
  return m->profile && m->profile->screen_kinds ? m->profile->screen_kind_count : 4;
}
const char *const *screen_kind_names(const LauncherModel *m) {
  return m->profile && m->profile->screen_kinds ? m->profile->screen_kinds : kBuiltinScreenKinds;
}
}  // namespace

void launcher_model_cycle_screen_kind(LauncherModel *m) {
  int n = screen_kind_count(m), v = m->settings.screen_kind;
  // Clamps before stepping, like the display layout. With the 4 built-in kinds, 9 counts as 3 and
  // wraps to 0; the count must be at least 1.
  m->settings.screen_kind = v < 0 ? 1 % n : (std::min(v, n - 1) + 1) % n;
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  return screen_kind_names(m)[limit(m->settings.screen_kind, 0, screen_kind_count(m) - 1)];
}
