// The Assist Tools page (view 5), the shortcut table of the controller page,
// and the text of gamepad codes both tables and the binding grid show.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binds/binds_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_controller_state.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/sdl/sdl3.h"

// ---- Pad code text ------------------------------------------------------------------

const char *settings_pad_button_label(int button) {
  // Starts from SDL's mapping name and swaps five of them for pad wording, so button 9 reads "l1"
  // and not "leftshoulder". A button without a name gives "button", so the result is never null.
  const char *name = sdl3::GetGamepadStringForButton(button);
  if (!name || !*name) return "button";
  static const struct {
    const char *sdl, *ours;
  } kWords[] = {{"back", "select"},
                {"leftstick", "l3"},
                {"rightstick", "r3"},
                {"leftshoulder", "l1"},
                {"rightshoulder", "r1"}};
  for (const auto &w : kWords)
    if (strcmp(name, w.sdl) == 0) return w.ours;
  return name;
}

// One int holds three kinds of binding: 1 to 99 is button code - 1, 100 to 999 is an axis with a
// direction, and above 1000 the value code - 1000 is a bit mask of buttons. Zero, negative codes
// and exactly 1000 read "(unbound)".
void settings_pad_label(int code, char *buf, size_t size) {
  if (!buf || size == 0) return;
  size = std::min<size_t>(size, 96);
  buf[0] = '\0';
  if (code >= 1 && code <= 99) {
    snprintf(buf, size, "%s", settings_pad_button_label(code - 1));
    return;
  }
  if (code >= 100 && code <= 999) {
    // Each axis takes two codes, even for minus and odd for plus. Code 103 gives 103 / 2 - 50 =
    // axis 1 and '+'.
    const char *axis = sdl3::GetGamepadStringForAxis(code / 2 - 50);
    snprintf(buf, size, "%s%c", axis && *axis ? axis : "axis", (code & 1) ? '+' : '-');
    return;
  }
  uint32_t mask = code >= 1000 ? (uint32_t)code - 1000u : 0;
  if (mask == 0) {
    snprintf(buf, size, "%s", "(unbound)");
    return;
  }
  size_t used = 0;
  // Bit numbers are button numbers. Code 2536 leaves the mask 1536, which is bits 9 and 10, and
  // reads "l1 + r1".
  for (int bit = 0; bit < 32; ++bit) {
    if (!(mask & (1u << bit))) continue;
    int n = snprintf(buf + used, size - used, "%s%s", used ? " + " : "", settings_pad_button_label(bit));
    // snprintf returns the length it wanted to write, so adding it after a cut would put the next
    // write past the end of buf. Stopping here leaves a shortened but terminated label.
    if (n < 0 || (size_t)n >= size - used) break;
    used += (size_t)n;
  }
}

// ---- Shortcut tables ---------------------------------------------------------------------

bool assist_pad_column_available(const LauncherModel *m) {
  // Only the psx profile makes the column depend on Player 1's pad; other profiles, and a missing
  // model or profile, show it.
  if (!m || !m->profile || !ctrl_profile_is(m, "psx")) return true;
  return launcher_player_pad_connected(m, 0);
}

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// True for one button or one axis direction, false for chords and unbound codes.
bool single_input(int code) { return code >= 1 && code <= 999; }

const char *assist_name(const LauncherModel *m, int i) {
  // A missing table or entry gives an empty string that ImGui can draw. The index is not checked
  // here, so callers keep it below assist_count.
  const char *name = m->host && m->host->assist_names ? m->host->assist_names[i] : nullptr;
  return name ? name : "";
}

bool host_wording(const LauncherModel *m) { return m->host && m->host->assist_wording; }

bool assist_names_given(const LauncherModel *m) {
  return m->assist_count > 0 && m->host && m->host->assist_names;
}

void pad_text(const LauncherModel *m, int code, char *buf, size_t size) {
  char label[96];
  settings_pad_label(code, label, sizeof label);
  // On psx a single input is shown with Select in front, so code 10 reads "select + l1". A chord
  // already names all its buttons and gets no prefix.
  bool select = ctrl_profile_is(m, "psx") && single_input(code);
  snprintf(buf, size, "%s%s", select ? "select + " : "", label);
}

bool assist_capturing(const LauncherModel *m, int i, bool pad) {
  // The model has one capture record, so action and device must both match; otherwise the key and
  // pad buttons of a row would show the waiting text together.
  return m->capture.capturing && m->capture.assist && m->capture.index == i && m->capture.pad == pad;
}

// One row per action: its name, its key and, with the column, its pad code.
void assist_rows(LauncherModel *m, bool pad_column, const char *key_wait, const char *pad_wait) {
  // The same limit of eight stands in draw_assist_pad_chord_hint; if they differed, the hint could
  // speak of a row that is not drawn.
  int count = std::min(m->assist_count, 8);
  for (int i = 0; i < count; ++i) {
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(assist_name(m, i));
    ImGui::TableNextColumn();
    char label[128];
    // ImGui takes the ID from "###" onward, so the button stays the same widget while its visible
    // text changes. PushID(i) keeps the identical "###key" of different rows apart.
    if (assist_capturing(m, i, false))
      snprintf(label, sizeof label, "%s###key", tr(key_wait));
    else {
      char key[32];
      binds_key_label(m->settings.assist_keys[i], key, sizeof key);
      snprintf(label, sizeof label, "%s###key", key);
    }
    // A click only starts the capture for this action and device; no binding is written here.
    if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, false);
    if (pad_column) {
      ImGui::TableNextColumn();
      if (assist_capturing(m, i, true)) {
        snprintf(label, sizeof label, "%s###pad", tr(pad_wait));
      } else {
        // Room for the longest pad_text result: 9 characters of prefix, up to 95 of label and the
        // terminator make 105.
        char text[110];
        pad_text(m, m->settings.assist_pads[i], text, sizeof text);
        snprintf(label, sizeof label, "%s###pad", text);
      }
      if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, true);
    }
    ImGui::PopID();
  }
}

void hidden_column_note(const LauncherModel *m, const LauncherTheme &t) {
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  // With source 2 already chosen the missing device is the reason for the hidden column; with any
  // other value it is the setting, so the two cases give different advice.
  if (m->settings.input_source[0] == 2)
    ImGui::TextWrapped("%s", tr("Controller shortcuts hidden: Player 1's gamepad is not connected."));
  else
    ImGui::TextWrapped("%s", tr("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  ImGui::PopStyleColor();
}

void listening_note(const LauncherModel *m, const LauncherTheme &t) {
  // The assist flag tells a shortcut capture from any other that uses the same record.
  if (m->capture.capturing && m->capture.assist)
    ImGui::TextColored(t.warning, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

void draw_assist_pad_chord_hint(const LauncherModel *m, const LauncherTheme &t) {
  if (!ctrl_profile_is(m, "psx")) return;
  int count = std::min(m->assist_count, 8);
  for (int i = 0; i < count; ++i) {
    // The first single input found is enough: the hint is drawn once and the loop ends. With only
    // chords or unbound actions nothing appears.
    if (!single_input(m->settings.assist_pads[i])) continue;
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
    ImGui::TextWrapped("%s", tr("Single-button shortcuts fire with Select held; capture two buttons together for a "
                                "chord without Select."));
    ImGui::PopStyleColor();
    return;
  }
}

void draw_controller_assist_binds(LauncherModel *m, const LauncherTheme &t) {
  // Returning before begin_fit_child keeps the begin and end calls paired and leaves no empty box.
  if (!assist_names_given(m)) return;
  begin_fit_child("cfg_assist_binds", 0, true);
  bool host = host_wording(m);
  ImGui::TextColored(t.accent_alt, "%s", tr(host ? "HOST SHORTCUTS" : "ASSIST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(t.text_muted, "%s", tr(host ? "(keyboard and controller)" : "(global; requires Assist Tools)"));
  // Read once so that the column count, the header and the rows agree; a pad unplugged between two
  // checks would shift cells into the wrong columns.
  bool pad_column = assist_pad_column_available(m);
  if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    assist_rows(m, pad_column, "[ key... ]", "[ button... ]");
    // ImGui allows EndTable only after BeginTable returned true, so it stays inside the if.
    ImGui::EndTable();
  }
  if (pad_column)
    draw_assist_pad_chord_hint(m, t);
  else
    hidden_column_note(m, t);
  listening_note(m, t);
  end_fit_child();
}

void draw_assist_tools(LauncherModel *m, const LauncherTheme &t) {
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), true);
  eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
  // The checkbox works on a bool copy of the int setting: any nonzero value shows as ticked, and a
  // click stores exactly 1 or 0.
  bool enabled = m->settings.assist_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) m->settings.assist_enabled = enabled ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  const char *description = m->host ? m->host->assist_description : nullptr;
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  // A null or empty host description falls back to the translated default; the host's own text is
  // shown untranslated.
  ImGui::TextWrapped("%s", description && *description
                               ? description
                               : tr("This optional host mode enables game-specific convenience features. The game "
                                    "window should disclose when it is active."));
  ImGui::PopStyleColor();
  // A range with a single value or none leaves nothing to choose, so the whole section is left
  // out.
  if (m->ff_speed_min < m->ff_speed_max) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(t.accent_alt, "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(t.text_muted, "%s", tr("Target emulation speed while Fast-forward is held or latched."));
    int speed = m->settings.ff_speed;
    ImGui::SetNextItemWidth(360);
    // Ctrl+click lets the user type a number into an ImGui slider, and AlwaysClamp holds that
    // number to the range as well.
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->ff_speed_min, m->ff_speed_max, "%dx",
                         ImGuiSliderFlags_AlwaysClamp))
      m->settings.ff_speed = speed;
  }
  if (m->assist_offered) {
    ImGui::Dummy(ImVec2(0, 8));
    bool host = host_wording(m);
    bool pad_column = assist_pad_column_available(m);
    // Names decide only whether the table is drawn; the notes and the reset button below appear
    // whenever shortcuts are offered.
    if (assist_names_given(m)) {
      ImGui::TextColored(t.accent_alt, "%s", tr(host ? "HOST SHORTCUTS" : "ASSIST CONTROLS"));
      ImGui::TextColored(t.text_muted, "%s",
                         tr(host ? "Press a controller button or chord."
                                 : "Global controls; they only operate while Assist Tools is enabled."));
      if (ImGui::BeginTable("assist_binds", pad_column ? 3 : 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        assist_rows(m, pad_column, "[ press a key... ]", "[ press a button... ]");
        ImGui::EndTable();
      }
    }
    if (pad_column)
      draw_assist_pad_chord_hint(m, t);
    else
      hidden_column_note(m, t);
    if (ImGui::Button(tr(host ? "Reset Host Shortcuts" : "Reset Assist Controls")))
      launcher_model_reset_assist_bindings(m);
    listening_note(m, t);
  }
  // Unlike EndTable, EndChild has to be called whatever BeginChild returned, so no early return
  // may be added above it.
  ImGui::EndChild();
}
