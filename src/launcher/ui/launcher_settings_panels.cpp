// The Settings page's right-hand and full-width panels: audio, system
// (BIOS), input, hotkeys and the solar sensor; and the BIOS file request.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

constexpr float kButtonH = 30.0f;

// A model without a profile, or a profile without an id, matches no console, so callers fall
// through to their general case.
bool profile_is(const LauncherModel *m, const char *id) {
  return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// The panel's bordered frame: fitted to its contents, or the page's fixed
// 240-unit region without scrolling.
void begin_panel(const char *id, bool fits) {
  if (fits)
    begin_fit_child(id, 0, true);
  else
    ImGui::BeginChild(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

// Must get the same value as begin_panel, since the two kinds of child are closed by different
// calls. The fixed kind has size zero and so fills the region the page opened around it.
void end_panel(bool fits) {
  if (fits)
    end_fit_child();
  else
    ImGui::EndChild();
}

// Pushes the next item right until an item of this width ends at the edge: with 300 left and a
// width of 78 the cursor moves by 222. When less room is left than the item needs, the shift is
// zero, so the cursor does not move back over what was just drawn.
void flush_right(float width) {
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - width));
}

void folder_line(LauncherModel *m, const LauncherTheme &t, const char *dir, const char *title,
                 void (*store)(LauncherModel *, const char *)) {
  char shown[512];
  // The path gets what the 78-wide button and one gap leave over, but at least 50. With 400
  // available and a gap of 8 that is 314.
  float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.space_sm);
  elide_left(dir && *dir ? dir : "(not set)", w, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", shown);
  flush_right(78);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, kButtonH)))
    ui_pick_folder(m, title, [m, store](const char *path) {
      // A null path stores nothing and keeps the folder already set. The callback holds copies of
      // the model pointer and the store function, so it does not depend on this function's locals.
      if (path) store(m, path);
    });
}

// The number is centred in a slot 74 wide between the two buttons, so the plus button stays put
// when the text goes from "5%" to "100%". Text 30 wide starts 22 into the slot.
void volume_row(LauncherModel *m) {
  row_label("Volume", 150);
  ImGui::BeginGroup();
  bool minus = ImGui::Button("-", ImVec2(32, kButtonH));
  ImGui::SameLine(0, 6);
  char text[16];
  snprintf(text, sizeof text, "%d%s", m->settings.volume, "%");
  ImVec2 p = ImGui::GetCursorPos();
  float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPos(ImVec2(p.x + (74 - tw) * 0.5f, p.y + ImGui::GetStyle().FramePadding.y));
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  // The text was lowered by the frame padding to line up with the button labels, so both
  // coordinates are set again from the saved corner: past the slot and a gap of 6, and back at the
  // buttons' height.
  ImGui::SetCursorPos(ImVec2(p.x + 74 + 6, p.y));
  bool plus = ImGui::Button("+", ImVec2(32, kButtonH));
  ImGui::EndGroup();
  // The row passes on a relative change of 5 and applies no limit of its own.
  if (plus)
    launcher_model_volume_delta(m, +5);
  else if (minus)
    launcher_model_volume_delta(m, -5);
}

// Draws one of two states, chosen by the caller's editing flag: the stored text with an Edit
// button, or an input field with Save and Cancel. The buffer is only scratch space; the setting
// changes through the store call alone. Cancel can leave the buffer as it is because Edit fills it
// again from the stored text.
void solar_edit_row(const char *label, const char *field_id, char *buf, size_t size, bool *editing,
                    const char *stored, const char *placeholder, float min_width, const char *suffix,
                    LauncherModel *m, void (*store)(LauncherModel *, const char *), const LauncherTheme &t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text(label));
  ImGui::SameLine();
  // The suffix keeps the buttons of two rows apart. ImGui hides what follows "##" but counts it in
  // the ID, so "Save" and "Save##cc" look the same and still work separately.
  char save_id[32], cancel_id[32], edit_id[32];
  snprintf(save_id, sizeof save_id, "Save%s", suffix);
  snprintf(cancel_id, sizeof cancel_id, "Cancel%s", suffix);
  snprintf(edit_id, sizeof edit_id, "Edit%s", suffix);
  if (*editing) {
    // Two 78-wide buttons make up the 156, and each has a gap before it. With 400 available and
    // gaps of 8 the field is 228 wide.
    float w = std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * t.space_sm);
    ImGui::SetNextItemWidth(w);
    if (ImGui::InputText(field_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue)) {
      store(m, buf);
      *editing = false;
      return;  // Save is not drawn in the frame Enter confirmed
    }
    ImGui::SameLine(0, t.space_sm);
    if (ImGui::Button(save_id, ImVec2(78, kButtonH))) {
      store(m, buf);
      *editing = false;
    }
    ImGui::SameLine(0, t.space_sm);
    if (ImGui::Button(cancel_id, ImVec2(78, kButtonH))) *editing = false;
    return;
  }
  if (stored && *stored)
    ImGui::TextColored(t.text, "%s", stored);
  else
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text(placeholder));
  flush_right(78);
  if (ImGui::Button(edit_id, ImVec2(78, kButtonH))) {
    // Starts the edit from the stored text, or from an empty field when there is none. Text longer
    // than the buffer is cut: the country buffer of 8 holds seven characters and the terminator.
    snprintf(buf, size, "%s", stored ? stored : "");
    *editing = true;
  }
}

// "(?)" after the MSU-1 box when the host explains the row.
void msu1_help_mark(const LauncherModel *m, const LauncherTheme &t) {
  const char *help = m->host ? m->host->msu1_help : nullptr;
  if (!help || !*help) return;
  ImGui::SameLine(0, 6);
  ImGui::TextColored(t.accent, "%s", "(?)");
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360.0f);
  ImGui::TextUnformatted(launcher_i18n_text(help));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The BIOS row's label and path (elided from the left to fit beside a
// button_w wide button), muted when no file is chosen; the cursor is left
// where the button goes.
void draw_bios_path_line(const LauncherTheme &t, const char *text, bool chosen, float button_w) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("BIOS"));
  ImGui::SameLine(0, t.space_md);
  char shown[512];
  float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - button_w - t.space_sm);
  elide_left(text, w, shown, sizeof shown);
  ImGui::TextColored(chosen ? t.text : t.text_muted, "%s", shown);
  flush_right(button_w);
}

// The BIOS the host names: its path (or how it is found), a picker, its
// status line and a Clear button while a file is chosen.
void draw_named_bios(LauncherModel *m, const LauncherTheme &t, const char *bios) {
  const char *path = m->settings.bios_path;
  // With no chosen path the BIOS can still be usable, which means it was found without the user's
  // help; only when neither holds does the line say that nothing is selected.
  const char *text = *path ? path : m->bios_usable ? "Found automatically" : "Not selected";
  draw_bios_path_line(t, launcher_i18n_text(text), *path != 0, 120);
  if (ImGui::Button(launcher_i18n_text("Select BIOS..."), ImVec2(120, 34))) {
    char title[160];
    // The translated text is itself the format, so every translation has to keep its single %s for
    // the BIOS name.
    snprintf(title, sizeof title, launcher_i18n_text("Select %s"), bios);
    request_bios_picker(m, title, false);
  }
  char status[256];
  // A message from the model takes the place of the plain "OK" or "required" line. The colour is
  // decided separately, so a usable BIOS with a notice still shows as a warning.
  if (m->bios_message[0])
    snprintf(status, sizeof status, "%s", m->bios_message);
  else
    snprintf(status, sizeof status, "%s %s", bios, launcher_i18n_text(m->bios_usable ? "OK" : "required"));
  ImGui::PushStyleColor(ImGuiCol_Text, !m->bios_usable || m->bios_notice ? t.warning : t.success);
  ImGui::TextWrapped("%s", status);
  ImGui::PopStyleColor();
  if (!*path) return;
  // An empty path is how the chosen file is dropped. It goes through the same request as a newly
  // picked file.
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
  char tip[256];
  snprintf(tip, sizeof tip,
           launcher_i18n_text("Forget this file and look for %s automatically (beside the game, then in bios/)."),
           bios);
  item_tooltip(tip);
}

// PlayStation: train the intro FMV and rebuild with profile-guided
// optimisation, when the host offers the job.
void draw_fmv_optimize_block(LauncherModel *m, const LauncherTheme &t) {
  if (!m->pgo_job) return;
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  ImGui::TextWrapped("%s", launcher_i18n_text("Train this PC on the intro FMV, then rebuild with profile-guided "
                                              "optimization. Safe for rollback netplay \xE2\x80\x94 each peer may "
                                              "optimize independently."));
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  // A chosen file also counts as missing when its path is empty or its size label is "--", which
  // the setup wizard treats as a file that cannot be read.
  bool no_media = !m->media_chosen || !m->media_path[0] || strcmp(m->size_label, "--") == 0;
  bool disabled = !launcher_model_rom_verified(m) || no_media || m->job_running;
  ImGui::BeginDisabled(disabled);
  if (ImGui::Button(launcher_i18n_text("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(m);
  ImGui::EndDisabled();
  // A running job is named before a missing disc, so when both hold the user reads about the job.
  const char *tip = !disabled ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
                                "existing generated C (no setup wizard)."
                    : m->job_running ? "A build job is already running."
                                     : "Select a disc image first.";
  item_tooltip(launcher_i18n_text(tip), true);
}

// ImGui redraws the fields from scratch each frame, so the text being typed and the open or closed
// state of both solar rows live here. An edit left open is still open when the panel is drawn
// again.
char s_zip_buf[16];
bool s_zip_editing;
char s_cc_buf[8];
bool s_cc_editing;

}  // namespace

// ---- Audio -----------------------------------------------------------------
void panel_audio_draw(LauncherModel *m, const LauncherTheme *theme) {
  // The exact opposite of the page's choice of a fixed region: the frame is fixed only in two
  // columns with none of the three optional rows. The one-column layout always fits the frame to
  // its contents.
  bool fits = m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0 || !g_settings_two_col;
  begin_panel("audio", fits);
  draw_audio_controls(m, *theme);
  end_panel(fits);
}

void draw_audio_controls(LauncherModel *m, const LauncherTheme &t) {
  eyebrow_tracked("AUDIO");
  bool hide_rate = profile_is(m, "nes") || profile_is(m, "nds");
  if (!hide_rate) {
    row_label("Sample rate", 150);
    if (ImGui::Button(launcher_model_freq_label(m), ImVec2(150, kButtonH))) launcher_model_cycle_freq(m);
  }
  volume_row(m);
  if (m->audio_device_count > 0 && m->audio_devices) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Output device"));
    ImGui::SameLine(0, t.space_md);
    // A tiny negative width makes ImGui stretch the combo to the right edge.
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m))) {
      // The system default is the empty device name: it shows as selected when the setting is
      // empty, and choosing it passes null to the model.
      if (ImGui::Selectable(launcher_i18n_text("(system default)"), m->settings.audio_device[0] == '\0'))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char *name = m->audio_devices[i];
        // Nameless devices are left out; an empty name already stands for the system default, and
        // ImGui needs a label to build the entry's ID.
        if (!name || !*name) continue;
        if (ImGui::Selectable(name, strcmp(name, m->settings.audio_device) == 0))
          launcher_model_set_audio_device(m, name);
      }
      ImGui::EndCombo();
    }
  }
  if (m->spu_hq_offered) {
    row_label("High-quality SPU", ImGui::GetFrameHeight());
    // The checkbox flips this copy only. The setting itself changes through the toggle call, and
    // the next frame reads it back.
    bool hq = m->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &hq)) launcher_model_toggle_spu_hq(m);
  }
  if (m->msu1_offered) {
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
    msu1_help_mark(m, t);
    ImGui::SameLine(0, 14);
    folder_line(m, t, m->settings.msu1_dir, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
  }
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked("LOCALIZATION");
    row_label("Language", 150);
    if (ImGui::Button(launcher_model_language_label(m), ImVec2(150, kButtonH))) launcher_model_cycle_language(m);
  }
}

// ---- System ----------------------------------------------------------------
void request_bios_picker(LauncherModel *m, const char *title, bool embedded) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = title && *title ? title : "Select BIOS file";
  r.patterns = {"*.bin", "*.rom"};
  r.filter_label = "BIOS image (.bin .rom)";
  // When a file is already chosen its path is handed over as the starting point. The answer goes
  // to the same model request that the Clear and OpenBIOS buttons use, and a null path changes
  // nothing.
  if (m->settings.bios_path[0]) r.initial_path = m->settings.bios_path;
  r.embedded = embedded;
  r.on_done = [m](const char *path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(r));
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *theme) {
  begin_fit_child("system", 0, true);
  // Pushed and popped inside the child, so the larger buttons are confined to this panel.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  draw_system_controls(m, *theme);
  ImGui::PopStyleVar();
  end_fit_child();
}

void draw_system_controls(LauncherModel *m, const LauncherTheme &t) {
  // A host that names its BIOS gets the full block with status line, and the console-specific rows
  // below are skipped.
  if (m->bios_name) return draw_named_bios(m, t, m->bios_name);
  bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
  const char *path = m->settings.bios_path;
  draw_bios_path_line(t, *path ? path : gba ? "Retail GBA BIOS required" : "OpenBIOS", *path != 0, 96);
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(96, 34)))
    request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
  // Only psx keeps its second row without a chosen file, because its button is then shown
  // disabled. The others have nothing to clear and stop here.
  if (!psx && !*path) return;
  // Indents the second row by the "BIOS" label and its gap, the same distance draw_bios_path_line
  // uses, so the button starts under the path.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize("BIOS").x + t.space_md);
  if (psx) {
    ImGui::BeginDisabled(!*path);
    if (ImGui::Button(launcher_i18n_text("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    item_tooltip(launcher_i18n_text(*path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."),
                 true);
    draw_fmv_optimize_block(m, t);
    return;
  }
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
  item_tooltip(launcher_i18n_text(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                      : "Stop using this BIOS and go back to the one included with this build."));
}

// ---- Input -----------------------------------------------------------------
void panel_input_draw(LauncherModel *m, const LauncherTheme *theme) {
  (void)theme;
  begin_fit_child("input", 0, true);
  eyebrow_tracked("INPUT");
  bool first = true;
  // Adds the gap before each box except the first one shown, so a box that is not available leaves
  // no empty space.
  auto spacer = [&] {
    if (!first) ImGui::Dummy(ImVec2(0, g_th.space_sm));
    first = false;
  };
  if (launcher_model_multitap_available(m)) {
    spacer();
    bool on = launcher_model_multitap_enabled(m);
    // The model call flips the state instead of setting it, so it runs only when the box's new
    // value differs from what the model reports. The two boxes below follow the same pattern.
    if (ImGui::Checkbox(launcher_i18n_text("Multitap"), &on) && on != launcher_model_multitap_enabled(m))
      launcher_model_toggle_multitap(m);
    item_tooltip(launcher_i18n_text("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two "
                                    "native controller ports. Netplay lobbies with 3 or more players always use "
                                    "multitap."));
  }
  if (launcher_model_multitap_analog_available(m)) {
    spacer();
    bool on = launcher_model_multitap_analog_enabled(m);
    if (ImGui::Checkbox(launcher_i18n_text("Multitap analog (hack)"), &on) &&
        on != launcher_model_multitap_analog_enabled(m))
      launcher_model_toggle_multitap_analog(m);
    item_tooltip(launcher_i18n_text("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many "
                                    "titles expect digital taps). Saved to game.toml / settings. Netplay hosts can "
                                    "enforce this for the lobby."));
  }
  if (launcher_model_virtual_stylus_available(m)) {
    spacer();
    bool on = launcher_model_virtual_stylus_enabled(m);
    if (ImGui::Checkbox(launcher_i18n_text("Virtual Stylus"), &on) && on != launcher_model_virtual_stylus_enabled(m))
      launcher_model_toggle_virtual_stylus(m);
  }
  end_fit_child();
}

// ---- Hotkeys ---------------------------------------------------------------
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *theme) {
  const LauncherTheme &t = *theme;
  begin_fit_child("hotkeys", 0, true);
  eyebrow_tracked("HOTKEYS");
  // One bit for each hotkey index. Without a profile, 0x7FF shows indices 0 to 10; the solar
  // sensor adds 11 to 13 and the in-game launcher adds 16, on top of what the profile asks for.
  uint32_t mask = m->profile ? m->profile->hotkey_mask : 0x7FFu;
  if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  if (m->in_game_launcher_offered) mask |= 1u << 16;
  float name_w = 0;
  for (int i = 0; i < kLauncherHotkeyCount; ++i)
    if (mask & (1u << i)) name_w = std::max(name_w, ImGui::CalcTextSize(launcher_hotkey_name(i)).x);
  // One column for each full 280 units, held between 1 and 3: a width of 700 gives two, 1200 still
  // gives three, and 200 gives one where the division alone would give zero.
  int columns = std::clamp((int)(ImGui::GetContentRegionAvail().x / 280.0f), 1, 3);
  if (ImGui::BeginTable("hk", columns)) {
    for (int i = 0; i < kLauncherHotkeyCount; ++i) {
      if (!(mask & (1u << i))) continue;
      ImGui::TableNextColumn();
      // Several buttons can carry the same label, such as "(unbound)", so the index has to be part
      // of their ID.
      ImGui::PushID(i);
      const char *name = launcher_hotkey_name(i);
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text(name));
      ImGui::SameLine(0, name_w + 16 - ImGui::CalcTextSize(name).x);
      // Read once before the button, because the click may start a capture. Testing the model
      // again afterwards could pop a colour that was not pushed.
      bool capturing = m->capture.hotkey && m->capture.hotkey_index == i;
      const char *label = capturing ? "[ press... ]" : m->hotkey_labels[i][0] ? m->hotkey_labels[i] : "(unbound)";
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
      if (ImGui::Button(label, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
      if (capturing) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  end_fit_child();
}

// ---- Solar sensor ----------------------------------------------------------
void panel_solar_draw(LauncherModel *m, const LauncherTheme *theme) {
  const LauncherTheme &t = *theme;
  begin_fit_child("solar", 0, true);
  eyebrow_tracked("SOLAR SENSOR");
  // Fixed for the whole frame, so a click on the other source switches the rows below from the
  // next frame on.
  bool live = m->settings.solar_source == 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Light source"));
  flush_right(96 * 2 + t.space_sm);
  if (ImGui::Button(live ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
  item_tooltip(launcher_i18n_text("Read the current sunlight where you are."));
  ImGui::SameLine(0, t.space_sm);
  if (ImGui::Button(!live ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
  item_tooltip(launcher_i18n_text("Hold a chosen level. Makes no network request."));
  ImGui::Dummy(ImVec2(0, 4));
  if (!live) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Level"));
    flush_right(200);
    int level = m->settings.solar_manual_step;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
  } else {
    solar_edit_row("Postal code", "##solarzip", s_zip_buf, sizeof s_zip_buf, &s_zip_editing, m->settings.solar_zip,
                   "(not set \xE2\x80\x94 sensor stays dark)", 80, "", m, launcher_model_set_solar_zip, t);
    ImGui::Dummy(ImVec2(0, 4));
    solar_edit_row("Country", "##solarcc", s_cc_buf, sizeof s_cc_buf, &s_cc_editing, m->settings.solar_country,
                   "us", 60, "##cc", m, launcher_model_set_solar_country, t);
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Full sun"));
    flush_right(200);
    // A stored value of zero or less shows as 900. Nothing is written until the slider is moved,
    // and the slider keeps new values between 300 and 1200.
    int sun = m->settings.solar_full_sun > 0 ? m->settings.solar_full_sun : 900;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, sun);
    item_tooltip(launcher_i18n_text("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
  }
  end_fit_child();
}
