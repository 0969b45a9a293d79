// The video panel of the Settings page: a compact layout for hosts that
// offer only the basic rows, a full one for the others. Every row is drawn
// only when the host offered it, and changes the model only through its
// operations.
#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// One entry of a fixed choice list: the number kept in the settings, and the English label that is
// passed through launcher_i18n_text when listed.
struct Choice {
  int value;
  const char *label;
};
// Must stay consecutive from 1, because row_window_scale finds the label by position, at scale
// minus one.
constexpr Choice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Choice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Choice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// Off is stored as 2, not 0, so testing the setting for non-zero doesn't tell on from off. The
// order here is only the order on screen.
constexpr Choice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};

constexpr float kCombo = 150.0f, kWide = 180.0f, kButtonH = 30.0f;

// Finds the label by value, so the table may be in any order. A value outside the table gives an
// empty string, which shows a blank combo instead of a wrong choice.
const char *choice_label(const Choice *c, int n, int value) {
  for (int i = 0; i < n; ++i)
    if (c[i].value == value) return c[i].label;
  return "";
}

// A 150-wide combo over a choice table; answers the (possibly new) value.
template <int N>
int choice_combo(const char *id, const Choice (&c)[N], int value, const char *preview) {
  // Applies to the next item only, so it has to come right before BeginCombo.
  ImGui::SetNextItemWidth(kCombo);
  if (ImGui::BeginCombo(id, preview)) {
    for (const Choice &ch : c)
      if (ImGui::Selectable(launcher_i18n_text(ch.label), ch.value == value)) value = ch.value;
    ImGui::EndCombo();
  }
  // With the list closed, or open without a click, this is the value passed in; callers can
  // compare the two or store the result without asking whether anything was picked.
  return value;
}

// The checkbox flips only the local copy of value and reports true on the frame of the click. The
// caller then toggles the model, and the next frame draws whatever the model holds, so the box
// can't drift from the setting.
bool check_row(const char *label, const char *id, bool value) {
  row_label(label, ImGui::GetFrameHeight());
  return ImGui::Checkbox(id, &value);
}

// The button's text is the row's current value, and ImGui builds a button's identity from its
// text. Without the scope, two rows that both read "Off" would share one identity. Width is passed
// to row_label too, so the label and the control agree on the space needed.
bool button_row(const char *label, const char *scope, const char *text, float width) {
  row_label(label, width);
  ImGui::PushID(scope);
  bool clicked = ImGui::Button(launcher_i18n_text(text), ImVec2(width, kButtonH));
  ImGui::PopID();
  return clicked;
}

const char *kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";

void row_frame_blend(LauncherModel *m) {
  if (!m->frame_blend_offered) return;
  if (check_row("Frame blending", "##frame_blend", m->settings.frame_blend != 0))
    launcher_model_toggle_frame_blend(m);
  item_tooltip(launcher_i18n_text(kFrameBlendTip));
}

void row_affine(LauncherModel *m) {
  // The offer has to be tested first: check_row draws as a side effect of being evaluated, so
  // swapping the operands would show the row on hosts that don't offer it. The other one-line rows
  // rely on the same short circuit.
  if (m->affine_filter_offered &&
      check_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(m);
}

void row_integer_scale(LauncherModel *m) {
  if (m->integer_scale_offered && check_row("Integer scaling", "##intscale", m->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(m);
}

// Has no offer test of its own. Both layouts use it as the fallback when no other scaling or
// texture filter was offered.
void row_linear_filter(LauncherModel *m) {
  if (check_row("Linear filtering", "##filter", m->settings.linear_filtering != 0)) launcher_model_toggle_filter(m);
}

void row_screen_layout(LauncherModel *m) {
  if (m->layout_count > 0 &&
      button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), kWide))
    launcher_model_cycle_display_layout(m);
}

// Puts the checkbox, the shortened folder and a Browse button on a single line. The full layout's
// version has no button and shows only the folder's last part.
void hdpack_compact(LauncherModel *m, const LauncherTheme &t) {
  if (!m->hdpack_offered) return;
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  char shown[512];
  // What remains for the path after the 78 wide Browse button and a gap: with 400 available and a
  // space_sm of 8, that is 314. The floor of 50 keeps the width positive in a narrow panel.
  float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.space_sm);
  elide_left(m->settings.hdpack_dir[0] ? m->settings.hdpack_dir : "(not set)", w, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  // The path is passed as an argument, not as the format, so a percent sign in a folder name is
  // printed as it is.
  ImGui::TextColored(t.text_muted, "%s", shown);
  ImGui::SameLine();
  // Moves the cursor so that the button ends at the right edge of the panel. When less than 78 is
  // left, the clamp leaves the cursor where it is.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
  // The callback captures the bare model pointer, so the model has to outlive the picker. A null
  // path leaves the chosen folder as it was.
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, kButtonH)))
    ui_pick_folder(m, "Select HD pack folder (contains hires.txt)", [m](const char *path) {
      if (path) launcher_model_set_hdpack_dir(m, path);
    });
}

void hdpack_full(LauncherModel *m, const LauncherTheme &t) {
  if (!m->hdpack_offered) return;
  bool on = m->settings.hdpack_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("HD textures"), &on)) launcher_model_toggle_hdpack(m);
  ImGui::SameLine(0, 14);
  const char *dir = m->settings.hdpack_dir;
  const char *last = dir;
  size_t n = strlen(dir);
  // Both kinds of slash count as separators, and the last character is skipped so that a trailing
  // slash doesn't leave an empty name: "C:/packs/hd/" gives "hd/". Writing the bound as i + 1 < n
  // also copes with an empty folder, where n - 1 would wrap around in size_t.
  for (size_t i = 0; i + 1 < n; ++i)
    if (dir[i] == '/' || dir[i] == '\\') last = dir + i + 1;
  char shown[512];
  elide_left(*dir ? last : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::TextColored(t.text_muted, "%s", shown);
  // Since the line shows only the last part, hovering gives the whole path; "(none selected)" gets
  // no tooltip.
  if (*dir && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

// The layout for hosts that offer none of the rows listed in video_full_layout. Window scale and
// fullscreen are drawn unconditionally, and the filter row takes one of two forms.
void draw_compact(LauncherModel *m, const LauncherTheme &t) {
  row_window_scale(m, t);
  row_fullscreen(m, t);
  if (m->widescreen_offered && check_row("Widescreen", "##widescreen", m->settings.widescreen != 0))
    launcher_model_toggle_widescreen(m);
  row_screen_layout(m);
  draw_aspect_row(m, t);
  row_integer_scale(m);
  if (m->sharp_scaling_offered) {
    if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), kWide))
      launcher_model_cycle_scaling_filter(m);
  } else {
    row_linear_filter(m);
  }
  row_affine(m);
  row_frame_blend(m);
  if (m->run_ahead_offered) row_run_ahead(m, t);
  if (m->vsync_offered) {
    // Adaptive, stored as 3, also counts as on here, because only 2 means off. The compact layout
    // has no way to pick adaptive; that takes the combo in draw_full.
    if (check_row("VSync", "##vsync", m->settings.vsync != 2)) launcher_model_toggle_vsync(m);
    item_tooltip(launcher_i18n_text(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
        "display latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so "
        "Off does not run the game fast."));
  }
  draw_shader_row(m, t);
  hdpack_compact(m, t);
}

void row_renderer(LauncherModel *m, const LauncherTheme &t) {
  if (!launcher_model_renderer_offered(m)) return;
  row_label("Renderer", kCombo);
  ImGui::SetNextItemWidth(kCombo);
  if (ImGui::BeginCombo("##renderer", launcher_model_renderer_label(m))) {
    for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
      const char *label = launcher_model_renderer_label_at(m, i);
      // Renderers without a name are left out of the list, but i still counts them, so a click
      // passes on the model's own index and not the position on screen.
      if (!label || !*label) continue;
      if (ImGui::Selectable(label, i == m->settings.renderer_index)) launcher_model_set_renderer(m, i);
    }
    ImGui::EndCombo();
  }
  // Refers to the closed combo box, the last item drawn. The box is only 150 wide, so a long
  // renderer name may be readable only in this tooltip.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", launcher_model_renderer_label(m));
  const char *note = launcher_model_renderer_note(m);
  if (note && *note) ImGui::TextColored(t.text_muted, "%s", note);
}

// The host's resolution list as a combo; a host that offers the row
// without lists gets the supersampling button instead.
void row_internal_resolution(LauncherModel *m, const LauncherTheme &t) {
  if (!m->internal_resolution_offered) return;
  // The field tested above says whether the row exists at all, while this call says whether there
  // is a list to choose from. The early return keeps the two forms from both being drawn.
  if (!launcher_model_internal_resolution_offered(m)) {
    if (button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m), kCombo))
      launcher_model_cycle_supersampling(m);
    item_tooltip(launcher_i18n_text(
        "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via "
        "GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."));
    return;
  }
  row_label("Internal resolution", kCombo);
  ImGui::SetNextItemWidth(kCombo);
  int current = launcher_model_internal_resolution_index(m);
  if (ImGui::BeginCombo("##internal_resolution", launcher_model_internal_resolution_label(m))) {
    for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
      // Scoped by index so that two resolutions with the same label remain separate entries.
      ImGui::PushID(i);
      if (ImGui::Selectable(launcher_model_internal_resolution_label_at(m, i), i == current))
        launcher_model_set_internal_resolution(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  item_tooltip(launcher_i18n_text(
      "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display "
      "uses your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; other players "
      "are unaffected."));
  const char *note = launcher_model_internal_resolution_note(m);
  if (note && *note) {
    // TextWrapped takes no colour, so the muted one is pushed around it; the pop has to stay
    // paired with the push.
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
  }
}

void row_perspective(LauncherModel *m) {
  if (!m->perspective_offered) return;
  if (check_row("Perspective textures", "##persptex", m->settings.perspective_correct != 0))
    launcher_model_toggle_perspective_texturing(m);
  item_tooltip(launcher_i18n_text(
                   "Interpolates textures with perspective, which stops large floors and walls from warping as the "
                   "camera moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so "
                   "2D art and menus are left alone."),
               false, true);
}

void row_rewind(LauncherModel *m) {
  if (!m->rewind_offered) return;
  if (check_row("Rewind", "##rewind_enabled", m->settings.rewind_enabled != 0))
    launcher_model_toggle_rewind_enabled(m);
  item_tooltip(launcher_i18n_text(
      "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots "
      "in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that "
      "immediately."));
  // Reads the setting again after the checkbox, so a toggle made on this frame already counts.
  // Depth and interval stay visible but greyed while rewind is off. BeginDisabled opens a scope
  // even when passed false, which is why EndDisabled below runs unconditionally.
  ImGui::BeginDisabled(!m->settings.rewind_enabled);
  if (button_row("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), kCombo))
    launcher_model_cycle_rewind_depth(m);
  item_tooltip(launcher_i18n_text("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a "
                                  "few MB of machine state.\nTakes effect on the next launch."));
  if (button_row("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m), kCombo))
    launcher_model_cycle_rewind_interval(m);
  item_tooltip(launcher_i18n_text("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies "
                                  "toward 4 when this is sparser.\nTakes effect on the next launch."));
  ImGui::EndDisabled();
}

void row_scanlines(LauncherModel *m, const LauncherTheme &t) {
  if (!m->scanlines_offered) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Scanlines"));
  ImGui::SameLine(0, t.space_md);
  bool on = m->settings.scanlines != 0;
  if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
  item_tooltip(launcher_i18n_text(
      "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
      "cleanest when the\nwindow is at least twice the console's line count tall."));
  // Looks at the model and not at the local copy, so the strength row follows what the toggle
  // really did. It is hidden while scanlines are off, unlike the rewind rows, which are only
  // greyed.
  if (!m->settings.scanlines) return;
  row_label("Scanline strength", kCombo);
  ImGui::PushID("scanline_strength");
  // The slider edits a local percentage and the model is told only on frames where it changed. The
  // doubled percent sign in the format prints one, as in "40%".
  int v = launcher_model_scanline_strength_pct(m);
  ImGui::SetNextItemWidth(kCombo);
  if (ImGui::SliderInt("##scanline_strength", &v, 1, 100, "%d%%")) launcher_model_set_scanline_strength_pct(m, v);
  ImGui::PopID();
}

// Draws the rows in a fixed order, each guarded by its own offer. A row that only this layout
// draws needs its flag in video_full_layout as well; a host offering nothing else would otherwise
// get the compact layout and not see it.
void draw_full(LauncherModel *m, const LauncherTheme &t) {
  // The two are alternatives: a host that offers window sizes gets no scale row.
  if (m->window_size_offered) {
    if (button_row("Window size", "window_size", launcher_model_window_size_label(m), kCombo))
      launcher_model_cycle_window_size(m);
  } else {
    row_window_scale(m, t);
  }
  row_integer_scale(m);
  row_renderer(m, t);
  row_internal_resolution(m, t);
  row_fullscreen(m, t);
  row_screen_layout(m);
  draw_aspect_row(m, t);
  // One filter row at most is drawn, in order of preference: sharp scaling, then the texture
  // filter, then plain linear filtering. A host that offers the first two sees only the scaling
  // filter.
  if (m->sharp_scaling_offered) {
    if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), kCombo))
      launcher_model_cycle_scaling_filter(m);
  } else if (m->texture_filter_offered) {
    if (button_row("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m), kCombo))
      launcher_model_toggle_texture_filter(m);
  } else {
    row_linear_filter(m);
  }
  row_frame_blend(m);
  if (m->antialiasing_offered && button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), kCombo))
    launcher_model_cycle_aa(m);
  if (m->fmv_filter_offered) {
    // The choice is live unless antialiasing is both offered and off. A host without an
    // antialiasing row therefore keeps the button, while one whose antialiasing is switched off
    // gets the fixed "Nearest" below.
    if (!m->antialiasing_offered || m->settings.antialiasing) {
      if (button_row("FMV filtering", "fmv_filter", launcher_model_fmv_filter_label(m), kCombo))
        launcher_model_cycle_fmv_filter(m);
    } else {
      row_label("FMV filtering", kCombo);
      // Uses the same scope name that button_row is given above, which keeps this "Nearest" apart
      // from any other button with that text.
      ImGui::PushID("fmv_filter");
      ImGui::BeginDisabled();
      ImGui::Button(launcher_i18n_text("Nearest"), ImVec2(kCombo, kButtonH));
      ImGui::EndDisabled();
      item_tooltip(launcher_i18n_text("Antialiasing is off, so video is presented with hard pixels."), true);
      ImGui::PopID();
    }
  }
  row_affine(m);
  draw_shader_row(m, t);
  row_perspective(m);
  if (m->screen_kind_offered &&
      button_row("Screen model", "screen_kind", launcher_model_screen_kind_label(m), 220.0f))
    launcher_model_cycle_screen_kind(m);
  row_scanlines(m, t);
  // The offer alone isn't enough: the row is also hidden while the renderer at index 0 is
  // selected. The stored setting isn't changed by that and shows again when another renderer is
  // picked.
  if (m->interp_offered && m->settings.renderer_index != 0) {
    if (check_row("Frame interpolation", "##fi", m->settings.frame_interpolation != 0))
      launcher_model_toggle_frame_interp(m);
    // Tested after the toggle above, so the target row appears or goes away according to the
    // setting as the toggle left it.
    if (m->settings.frame_interpolation &&
        button_row("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), kCombo))
      launcher_model_cycle_interp_fps(m);
  }
  if (m->vsync_offered) {
    row_label("VSync", kCombo);
    int v = choice_combo("##vsync_mode", kVsync, m->settings.vsync, launcher_model_vsync_label(m));
    // The setter is called only when another entry was picked, unlike in the window scale,
    // fullscreen and run-ahead rows, which pass their value on every frame.
    if (v != m->settings.vsync) launcher_model_set_vsync(m, v);
    item_tooltip(launcher_i18n_text(
        "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest "
        "display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the "
        "refresh rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
        "run the game fast."));
  }
  if (m->skip_fmv_offered && check_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv != 0))
    launcher_model_toggle_skip_fmv(m);
  row_rewind(m);
  if (m->run_ahead_offered) row_run_ahead(m, t);
  hdpack_full(m, t);
}

}  // namespace

// True as soon as the host offers one row that draw_compact can't show. Offers that both layouts
// can draw, such as widescreen's neighbours integer scale and vsync, are left out because they
// don't call for the full layout.
bool video_full_layout(const LauncherModel *m) {
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
         m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
         m->fmv_filter_offered || m->interp_offered || m->skip_fmv_offered || m->perspective_offered ||
         m->rewind_offered;
}

// Tells whether the panel has more than its basic rows, by adding the remaining offers to those of
// video_full_layout. The aspect test repeats the one in draw_aspect_row, so the two should change
// together. Only panel_video_draw uses the answer here, to choose how the panel is sized.
bool video_rich(const LauncherModel *m) {
  bool aspect = (m->aspect_labels && m->aspect_count > 0) || m->aspect_mask != 0;
  return video_full_layout(m) || m->widescreen_offered || aspect || m->layout_count > 0 ||
         m->integer_scale_offered || m->hdpack_offered || m->sharp_scaling_offered || m->affine_filter_offered ||
         m->frame_blend_offered || m->run_ahead_offered || m->vsync_offered || m->shader_offered;
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *theme) {
  // Kept in a local because it decides both how the child is opened and how it is closed; the two
  // must match even if the globals or the model change while the controls are drawn.
  bool fits = video_rich(m) || !g_settings_two_col;
  if (fits) {
    begin_fit_child("disp", 0, true);
  } else {
    // A sparse panel in the two-column page takes the space that is left, which is what a zero
    // size means to ImGui, and doesn't scroll.
    ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  }
  draw_display_controls(m, *theme);
  if (fits)
    end_fit_child();
  else
    ImGui::EndChild();
}

// Chooses the layout anew on each call, from the offers alone. It opens no child window itself, so
// it can be drawn inside whatever window is current.
void draw_display_controls(LauncherModel *m, const LauncherTheme &theme) {
  eyebrow_tracked("DISPLAY");
  if (video_full_layout(m))
    draw_full(m, theme);
  else
    draw_compact(m, theme);
}

void row_window_scale(LauncherModel *m, const LauncherTheme &) {
  row_label("Window scale", kCombo);
  int s = m->settings.window_scale;
  // Scales below 2 read "1x", 2 to 6 come from the table, so 3 takes entry 2, "3x", and larger
  // ones leave the preview blank. The range is checked before the table is indexed.
  const char *preview = s < 2 ? "1x" : s <= 6 ? kScaleChoices[s - 1].label : "";
  // Zero and negative scales enter the combo as 1, so 1 is what the setter gets even without a
  // click. A scale above 6 matches no entry and is handed back unchanged.
  int value = choice_combo("##window_scale", kScaleChoices, s <= 0 ? 1 : s, preview);
  launcher_model_set_scale(m, value);
}

void row_fullscreen(LauncherModel *m, const LauncherTheme &) {
  row_label("Fullscreen", kCombo);
  int v = m->settings.fullscreen;
  // The 3 is the number of entries in the table and has to grow with it, or the preview of an
  // added mode would be blank.
  int value = choice_combo("##fullscreen", kFullscreenChoices, v, choice_label(kFullscreenChoices, 3, v));
  // Called on every frame, mostly with the value just read, so the setter has to tolerate being
  // given the current mode again.
  launcher_model_set_fullscreen(m, value);
}

void row_run_ahead(LauncherModel *m, const LauncherTheme &) {
  row_label("Run-ahead", kCombo);
  int v = m->settings.run_ahead;
  // As with fullscreen, the 5 must match the table's length. A stored depth outside 0 to 4 shows a
  // blank preview and is kept until an entry is picked.
  int value = choice_combo("##run_ahead", kRunAheadChoices, v, choice_label(kRunAheadChoices, 5, v));
  item_tooltip(launcher_i18n_text(
      "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
      "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
      "netplay,\nwhere a peer's input cannot be predicted."));
  launcher_model_set_run_ahead(m, value);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme &t) {
  bool labels = m->aspect_labels && m->aspect_count > 0;
  // The host can describe its aspects by a list of labels or by a mask, and either one is enough
  // to show the row.
  if (!labels && m->aspect_mask == 0) return;
  bool experimental = m->host && m->host->aspect_experimental;
  // Reserves room for the 180 wide button and, when the tag is shown, for its text plus the 8
  // pixel gap that SameLine uses below.
  float width = kWide + (experimental ? ImGui::CalcTextSize("EXPERIMENTAL").x + 8 : 0);
  // A host may supply its own title; a missing host, a null title and an empty one all fall back
  // to "Aspect ratio".
  const char *title = m->host && m->host->aspect_title && *m->host->aspect_title ? m->host->aspect_title
                                                                               : "Aspect ratio";
  row_label(title, width);
  // The button is labelled with the current aspect, so the scope keeps it from sharing an identity
  // with another button of the same text.
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(kWide, kButtonH))) launcher_model_cycle_aspect(m);
  const char *help = m->host ? m->host->aspect_help : nullptr;
  if (help && *help) item_tooltip(help);
  if (experimental) {
    ImGui::SameLine(0, 8);
    ImGui::TextColored(t.warning, "EXPERIMENTAL");
  }
  ImGui::PopID();
}
