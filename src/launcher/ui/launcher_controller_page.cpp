// The controller configuration page (view 2) of the selected player: one
// bordered section per concern, from the input source with its profile
// buttons and rename dialogs down to the shortcut tables. The binding
// section lives in launcher_controller_binds.cpp, the shortcut tables in
// launcher_assist.cpp. Every change goes through the model's operations and
// the binding facade.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_controller_state.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_events.h"
#include "launcher/ui/launcher_widgets.h"

// Draws one player's controller settings in immediate mode: draw_controller_config_view picks the
// player, runs the section functions from top to bottom and then the rename dialogs. Sections read
// the model again on each frame, and widgets edit local copies that are handed to a
// launcher_model_* or launcher_binds_* call only when the widget reports a change. What must
// outlive a frame sits in g_ctrl_page and in three rename records. A Rename button just fills its
// record and marks it open; the popup itself is drawn later in the same frame, after the sections
// have closed.
ControllerPageState g_ctrl_page;

// ---- Shared helpers -----------------------------------------------------------

bool ctrl_profile_is(const LauncherModel *m, const char *id) {
  return m && m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// The clamp keeps an out-of-range selection usable as an array index: -1 gives player 0 and 9
// gives player 7. The page counts players from 0 throughout, while the launcher_binds_* gamepad
// calls take p + 1.
int ctrl_player(const LauncherModel *m) { return std::clamp(m->selected_player, 0, 7); }

// This reads saved settings only, so true does not mean that the pad is connected; ctrl_player_pad
// answers that from the polled list.
bool ctrl_gamepad_player(const LauncherModel *m, int p) {
  return m->settings.input_source[p] == 2 && m->settings.controller_guid[p][0] != '\0';
}

const LauncherGamepadInfo *ctrl_player_pad(const LauncherModel *m, int p) {
  // The slot stores the instance id plus one, so that 0 can mean no chosen instance: slot 4 looks
  // for instance_id 3. When that instance is not in g_pads, the search goes on by GUID below.
  if (m->settings.gamepad_slot[p] > 0) {
    uint32_t instance = (uint32_t)(m->settings.gamepad_slot[p] - 1);
    for (int i = 0; i < g_pad_count; ++i)
      if (g_pads[i].instance_id == instance) return &g_pads[i];
  }
  const char *guid = m->settings.controller_guid[p];
  if (!guid[0]) return nullptr;
  // If several pads report the same GUID, the first one in g_pads wins. The result points into
  // that array and is not a copy.
  for (int i = 0; i < g_pad_count; ++i)
    if (strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// The argument is a point in ImGui time, not a duration: a save at 10.0 s shows the note until
// 12.5 s. The initial value 0 keeps it hidden.
void ctrl_saved_note(double until, const LauncherTheme &t) {
  if (ImGui::GetTime() >= until) return;
  ImGui::TextColored(t.accent_alt, "%s", launcher_i18n_text("Input Profile Saved!"));
}

void ctrl_same_line_right(float w) {
  ImGui::SameLine();
  // After SameLine this is the width left beside the previous item. With 300 left and a button of
  // 130, the cursor moves 170 to the right, so the button ends at the right edge.
  float room = ImGui::GetContentRegionAvail().x;
  if (room >= w)
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - w);
  else
    ImGui::NewLine();  // no room left on the row: the button starts the next line
}

namespace {

const char *tr(const char *text) { return launcher_i18n_text(text); }

// ---- Rename dialogs -------------------------------------------------------------

struct RenameDialog {
  // The title goes to both open_popup_once and BeginPopupModal, so it identifies the popup as well
  // as captioning it.
  const char *title, *prompt, *input_id;
  // The player passed here counts from 1.
  void (*apply)(LauncherModel *m, int player, const char *name);
  // The edit buffer lives across frames while the user types. It holds at most 63 bytes of text
  // plus the terminator.
  char name[64];
  bool open;
};

RenameDialog s_rename_snes{"Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                           launcher_binds_rename_snes_gamepad, {}, false};
RenameDialog s_rename_n64{"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                          launcher_binds_rename_n64_gamepad, {}, false};
RenameDialog s_rename_psx{"Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                          launcher_binds_rename_psx_gamepad, {}, false};

// The dialog starts from the current name but edits a copy, so Cancel leaves the model untouched.
void open_rename(RenameDialog &d, const LauncherModel *m, int p) {
  snprintf(d.name, sizeof d.name, "%s", m->gamepad_name[p]);
  d.open = true;
}

void draw_rename(RenameDialog &d, LauncherModel *m, int p) {
  if (!d.open) return;
  open_popup_once(d.title);
  if (!ImGui::BeginPopupModal(d.title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The popup is no longer showing, so the flag is cleared to keep it from coming back on the
    // next frame. EndPopup must be skipped here, since ImGui wants it only after a Begin that
    // returned true.
    d.open = false;
    return;
  }
  ImGui::TextUnformatted(tr(d.prompt));
  ImGui::SetNextItemWidth(320);
  // The flag asks for true when Enter is pressed, not on each edit; d.name receives the typed
  // text.
  bool enter = emoji_text_input(d.input_id, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) close = true;
  ImGui::SameLine();
  ImGui::BeginDisabled(d.name[0] == '\0');
  bool ok = ImGui::Button(tr("OK"), ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter does not pass through the disabled OK button, so the empty name has to be tested again.
  // With an empty field, Enter leaves the dialog open.
  if ((ok || enter) && d.name[0]) {
    d.apply(m, p + 1, d.name);
    close = true;
  }
  // Both states must end together: ImGui's popup, which can only be closed between Begin and End,
  // and the open flag, which would otherwise reopen it on the next frame.
  if (close) {
    d.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- Input source, profile buttons and dead zone ---------------------------------

// The delete buttons are 130 wide, wider only when the font's label needs it.
float delete_width(const char *label) {
  // The width is worked out before the button is drawn because right alignment needs it. With a
  // padding of 8, a label of 150 gives 166, while one of 100 would give 116 and gets 130.
  return std::max(130.0f, ImGui::CalcTextSize(label).x + ImGui::GetStyle().FramePadding.x * 2);
}

void profile_buttons_snes(LauncherModel *m, int p, bool gamepad) {
  // Continues the row of the source combo, which section_source has just drawn.
  ImGui::SameLine();
  // Without a gamepad the buttons are greyed out, not left out, so the row keeps its layout.
  ImGui::BeginDisabled(!gamepad);
  if (ImGui::Button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, p + 1);
  item_tooltip(tr("Store this controller's mapping, name and deadzone so it comes back next time it is selected"),
               true);
  ImGui::SameLine();
  if (ImGui::Button(tr("Rename"))) open_rename(s_rename_snes, m, p);
  float del_w = delete_width(tr("Delete Profile"));
  // The same width must go to the alignment and to the button, or the right edges no longer meet.
  ctrl_same_line_right(del_w);
  if (ImGui::Button(tr("Delete Profile"), ImVec2(del_w, 0))) launcher_binds_delete_snes_gamepad(m, p + 1);
  item_tooltip(tr("Forget this controller's saved profile. The mapping in use is not changed."), true);
  ImGui::EndDisabled();
}

void profile_buttons_n64(LauncherModel *m, const LauncherTheme &t, int p, bool gamepad) {
  ImGui::SameLine();
  ImGui::BeginDisabled(!gamepad);
  if (ImGui::Button(tr("Save Profile"))) {
    launcher_binds_save_n64_gamepad(m, p + 1);
    // The deadline is set before ctrl_saved_note runs below, so the note appears in the frame of
    // the click.
    g_ctrl_page.pad_saved_until = ImGui::GetTime() + kProfileSavedSeconds;
  }
  item_tooltip(tr("Store this controller's mapping, name and deadzone so it comes back next time it is selected"),
               true);
  ImGui::SameLine();
  if (ImGui::Button(tr("Rename Gamepad"))) open_rename(s_rename_n64, m, p);
  float del_w = delete_width(tr("Delete Gamepad"));
  ctrl_same_line_right(del_w);
  if (ImGui::Button(tr("Delete Gamepad"), ImVec2(del_w, 0))) launcher_binds_delete_n64_gamepad(m, p + 1);
  item_tooltip(tr("Forget this controller's saved mapping, name and deadzone."), true);
  ImGui::EndDisabled();
  // Drawn after EndDisabled so that the note is not dimmed, even if the source changes while the
  // timer still runs.
  ctrl_saved_note(g_ctrl_page.pad_saved_until, t);
}

// This row has no Save button, so Rename comes directly after the source combo.
void profile_buttons_psx(LauncherModel *m, int p, bool gamepad) {
  ImGui::SameLine();
  ImGui::BeginDisabled(!gamepad);
  if (ImGui::Button(tr("Rename Gamepad"))) open_rename(s_rename_psx, m, p);
  float del_w = delete_width(tr("Delete Gamepad"));
  ctrl_same_line_right(del_w);
  if (ImGui::Button(tr("Delete Gamepad"), ImVec2(del_w, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
  ImGui::EndDisabled();
}

// The slider runs to 50, or to 100 once the value is above 50.
void deadzone_row(LauncherModel *m, const LauncherTheme &t, int p) {
  ImGui::TextColored(t.text_muted, "%s", tr("Deadzone"));
  int v = m->settings.deadzone[p];
  ImGui::SetNextItemWidth(240);
  // The range follows the value from before this frame's drag: at 60 the slider spans 0 to 100,
  // and once the value has dropped to 50 the next frame shows 0 to 50. AlwaysClamp holds typed
  // values to the range as well.
  if (ImGui::SliderInt("##dz", &v, 0, v > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, p, v);
}

void section_source(LauncherModel *m, const LauncherTheme &t, int p) {
  begin_fit_child("cfg_src", 0, true);
  ImGui::TextColored(t.accent_alt, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  ImGui::TextColored(t.text_muted, "%s", tr("Input source"));
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  // Evaluated after the combo, so a source picked in this frame already decides whether the
  // buttons are enabled.
  bool gamepad = ctrl_gamepad_player(m, p);
  if (ctrl_profile_is(m, "snes"))
    profile_buttons_snes(m, p, gamepad);
  else if (ctrl_profile_is(m, "n64"))
    profile_buttons_n64(m, t, p, gamepad);
  else if (ctrl_profile_is(m, "psx"))
    profile_buttons_psx(m, p, gamepad);
  deadzone_row(m, t, p);
  end_fit_child();
}

// ---- Accessory pak and mouse -------------------------------------------------------

void section_pak(LauncherModel *m, const LauncherTheme &t, int p) {
  // The port count is compared with an index from 0: with two ports, players 0 and 1 get the
  // section, and with none nobody does.
  if (p >= launcher_model_pak_ports(m)) return;
  begin_fit_child("cfg_pak", 0, true);
  eyebrow_tracked(tr("CONTROLLER PAK"));
  pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
  if (launcher_model_tpak_enabled(m, p)) {
    ImGui::Dummy(ImVec2(0, 8));
    pak_body_transfer(m, t, p);
  }
  end_fit_child();
}

// Returns null for -1, which stands for no binding, and for an index beyond the current profile's
// buttons. The caller shows both as None.
const char *profile_button_name(const LauncherModel *m, int index) {
  if (!m->profile || index < 0 || index >= m->profile->button_count) return nullptr;
  return m->profile->buttons[index].name;
}

void section_mouse(LauncherModel *m, const LauncherTheme &t, int p) {
  if (!m->mouse_offered || m->settings.input_source[p] != 1) return;
  begin_fit_child("cfg_mouse", 0, true);
  eyebrow_tracked(tr("MOUSE"));
  ImGui::TextColored(t.text_muted, "%s", tr("Sensitivity"));
  // Sensitivity, inversion and click bindings are single values in the settings, not one per
  // player, so a change here holds for whichever player is selected.
  float sens = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  bool inv_x = m->settings.mouse_invert_x != 0, inv_y = m->settings.mouse_invert_y != 0;
  // The checkbox flips only the local copy; the model is told to toggle, and the copy is loaded
  // again on the next frame.
  if (ImGui::Checkbox(tr("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  if (ImGui::Checkbox(tr("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  const char *clicks[3] = {"Left click", "Right click", "Middle click"};
  int count = m->profile ? m->profile->button_count : 0;
  for (int i = 0; i < 3; ++i) {
    // The three combos share the label ##mbtn, so the loop index is what keeps their ImGui IDs
    // apart.
    ImGui::PushID(i);
    ImGui::TextColored(t.text_muted, "%s", tr(clicks[i]));
    const char *bound = profile_button_name(m, m->settings.mouse_buttons[i]);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", bound ? bound : tr("None"))) {
      if (ImGui::Selectable(tr("None"), !bound)) launcher_model_set_mouse_bind(m, i, -1);
      for (int b = 0; b < count; ++b) {
        // Keeps the entries distinct even if two buttons of a profile have the same name.
        ImGui::PushID(b);
        if (ImGui::Selectable(m->profile->buttons[b].name, m->settings.mouse_buttons[i] == b))
          launcher_model_set_mouse_bind(m, i, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  end_fit_child();
}

// ---- Motion ---------------------------------------------------------------------------

constexpr float kGyroFullScale = 1536.0f;

ImU32 u32(const ImVec4 &c) { return ImGui::GetColorU32(c); }

void gyro_meter(const LauncherTheme &t, float output, bool has_gyro) {
  float w = std::min(360.0f, ImGui::GetContentRegionAvail().x);
  ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the layout space that the draw list then paints over. ImGui rejects a zero-sized
  // invisible button, hence the minimum width of 1.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(1.0f, w), 26));
  ImVec2 b(a.x + w, a.y + 26);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, u32(t.control), t.radius_sm);
  dl->AddRect(a, b, u32(t.border), t.radius_sm, 0, 1.0f);
  float cx = a.x + w * 0.5f, half = w * 0.5f;
  // The ticks are fractions of the full width measured from the centre. The scale covers half the
  // width on each side, so 0.2 marks an output of 614.4 and 0.4 marks 1228.8.
  for (float f : {-0.4f, -0.2f, 0.0f, 0.2f, 0.4f}) {
    float x = cx + f * w;
    bool centre = f == 0.0f;
    dl->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), u32(centre ? t.text_muted : t.border), centre ? 2.0f : 1.0f);
  }
  // An output of 768 lies halfway between centre and right edge, which is 90 pixels on a meter 360
  // wide. Negative output falls left of the centre, so the bar below orders its ends with min and
  // max.
  float x = cx + output / kGyroFullScale * half;
  if (output != 0.0f)
    dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9), ImVec2(std::max(cx, x), b.y - 9), u32(t.accent), 3.0f);
  dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3), u32(has_gyro ? t.success : t.warning), 3.0f);
}

void section_motion(LauncherModel *m, const LauncherTheme &t, int p) {
  if (!m->gyro_offered || p != 0) return;
  begin_fit_child("cfg_motion", 0, true);
  eyebrow_tracked(tr("MOTION"));
  ImGui::TextColored(t.text_muted, "%s", tr("Gyro sensitivity"));
  float sens = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
  const LauncherGamepadInfo *pad = ctrl_player_pad(m, 0);
  // Implies a non-null pad, which the later reads of gyro_rate rely on.
  bool has_gyro = pad && pad->gyro_valid;
  if (!pad)
    ImGui::TextUnformatted(tr("No gyro controller detected"));
  else if (!has_gyro)
    ImGui::TextUnformatted(tr("Selected controller has no gyro sensor"));
  else
    ImGui::TextUnformatted(pad->name);
  float rate = has_gyro ? pad->gyro_rate : 0.0f;
  // The sign is reversed, so a positive rate moves the meter left. At sensitivity 1, a rate of 2
  // rad/s gives -256 and 12 rad/s reaches the limit of -1536; at sensitivity 4, 3 rad/s is enough.
  float output = std::clamp(-128.0f * rate * m->settings.gyro_sensitivity, -kGyroFullScale, kGyroFullScale);
  gyro_meter(t, output, has_gyro);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                              "available as a fallback."));
  ImGui::PopStyleColor();
  end_fit_child();
}

// ---- 3D camera --------------------------------------------------------------------------

bool camera_feature_enabled(const LauncherModel *m) {
  const RecompLauncherCModProvider *pr = m->mod_provider;
  // A provider may be absent or lack either callback; the camera section then stays hidden.
  if (!pr || !pr->feature_count || !pr->feature_get) return false;
  int n = pr->feature_count(pr->user_data);
  for (int i = 0; i < n; ++i) {
    // A fresh zeroed record for each index keeps the flags of one feature from carrying over to
    // the next.
    RecompLauncherCModFeature f{};
    if (pr->feature_get(pr->user_data, i, &f) && f.enabled && f.camera_controls) return true;
  }
  return false;
}

void section_camera(LauncherModel *m, const LauncherTheme &t) {
  if (!camera_feature_enabled(m)) return;
  // Must run before the table, whose rows print m->camera_labels.
  launcher_binds_refresh_camera(m);
  begin_fit_child("cfg_camera", 0, true);
  eyebrow_tracked(tr("3D CAMERA"));
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  ImGui::TextWrapped("%s", tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                              "default; keyboard actions use the numpad."));
  ImGui::PopStyleColor();
  // The position in this list is the action index used for camera_labels, capture.camera_index and
  // the capture call, so reordering the names would attach them to other bindings. The first four
  // also pair with kPadDefaults.
  static const char *const kActions[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                           "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                           "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
  static const char *const kPadDefaults[4] = {"Right stick up", "Right stick down", "Right stick left",
                                              "Right stick right"};
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; ++row) {
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(tr(kActions[row]));
      ImGui::TableNextColumn();
      // Taken once per row, so the colour push and pop stay balanced even when the button between
      // them starts a capture.
      bool captured = m->capture.camera && m->capture.camera_index == row;
      if (captured) ImGui::PushStyleColor(ImGuiCol_Button, t.accent);
      const char *label = captured ? tr("[ press a key... ]") : m->camera_labels[row];
      char text[96];
      // ImGui builds the ID from the part starting at ###, so the button keeps its identity while
      // the text switches between key name and prompt. PushID(row) separates the rows.
      snprintf(text, sizeof text, "%s###cam", label);
      if (ImGui::Button(text, ImVec2(-1, 0))) launcher_model_begin_camera_capture(m, row);
      if (captured) ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      ImGui::TextColored(t.text_muted, "%s", row < 4 ? tr(kPadDefaults[row]) : "-");
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->capture.camera) ImGui::TextColored(t.warning, "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  end_fit_child();
}

// ---- Light gun ------------------------------------------------------------------------------

void section_zapper(LauncherModel *m, const LauncherTheme &t) {
  if (!m->light_gun_offered) return;
  begin_fit_child("cfg_zapper", 0, true);
  ImGui::TextColored(t.accent, "%s", tr("ZAPPER (LIGHT GUN)"));
  ImGui::TextColored(t.text_muted, "%s", tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  bool mouse = m->light_gun_mouse, crosshair = m->light_gun_crosshair;
  if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
    launcher_model_toggle_zapper_crosshair(m);
  end_fit_child();
}

}  // namespace

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t) {
  int p = ctrl_player(m);
  // Runs ahead of the sections because open_rename copies gamepad_name into its edit buffer.
  if (ctrl_profile_is(m, "psx") && ctrl_gamepad_player(m, p) && !m->gamepad_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  section_source(m, t, p);
  section_pak(m, t, p);
  section_mouse(m, t, p);
  section_motion(m, t, p);
  section_camera(m, t);
  // Hiding the bindings also removes the light gun and assist sections, but not the camera section
  // above.
  if (!m->bindings_hidden) {
    draw_controller_bindings(m, t, p);
    section_zapper(m, t);
    draw_controller_assist_binds(m, t);
  }
  // The dialogs are drawn at page level, outside the section child windows. A closed one returns
  // at once, so all three can be called whatever the profile.
  draw_rename(s_rename_snes, m, p);
  draw_rename(s_rename_n64, m, p);
  draw_rename(s_rename_psx, m, p);
}

// Adapts the view to the pointer signature used for panel draw functions; the theme must not be
// null.
void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *theme) {
  draw_controller_config_view(m, *theme);
}
