// The footer bar: the top line, the per-view extras on the left and the
// decisive buttons on the right (QUIT GAME or NETPLAY, PLAY or RESUME).
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/mod_provider.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_room.h"
#include "platform/sdl/imgui_sdl_glue.h"

namespace {

// Draws the launcher's bottom bar and turns its clicks into a view change or an action stored in
// the model. A gradient line comes first, then a single row: most views get an optional control on
// the left and the large buttons on the right, while the netplay browser and the lobby draw their
// own controls. Everything is placed at fixed offsets from the right edge, so the widths used in
// the row must agree with each other. A PLAY click passes through the BIOS check, the ROM patch
// and the mods' commit before the action is set, and a refusal is kept in the model and shown
// beside the button.
constexpr float kRowOffset = 1.5f + 22.25f;
constexpr float kRowHeight = 46.0f;

ImU32 col(const ImVec4 &c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

const char *media_noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// PLAY's click: BIOS prompt, else the patched ROM and the mods' commit.
void play_clicked(LauncherModel *m) {
  if (m->codegen_offered) m->play_attempted = true;
  // A BIOS that blocks play does not disable the button: the click opens the prompt instead and
  // nothing is launched.
  if (launcher_model_bios_blocks_play(m)) {
    launcher_model_bios_play_prompt(m);
    return;
  }
  // The patch has to be prepared before the commit, which is handed the effective ROM path.
  if (launcher_model_prepare_rom_patch(m)) {
    const RecompLauncherCModProvider *p = m->mod_provider;
    if (p && p->commit) {
      // Cleared before each attempt, so an old refusal does not stay on screen after a commit that
      // succeeds.
      m->play_refusal[0] = '\0';
      if (p->commit(p->user_data, launcher_model_effective_rom_path(m))) {
        m->action = kActionPlay;
      } else {
        // Both the error callback and its text may be missing, in which case the status line shows
        // a general message. No action is set on this path, so the launcher stays open.
        const char *err = p->error ? p->error(p->user_data) : nullptr;
        snprintf(m->status_text, sizeof m->status_text, "%s",
                 err && *err ? err : "The mod operation failed.");
        launcher_mod_play_refusal(p, err, m->play_refusal, sizeof m->play_refusal, m->play_refusal_package,
                                  m->play_refusal_feature);
      }
      return;
    }
    m->action = kActionPlay;
    return;
  }
  // Reached only when preparing the patch failed. With the patch switched on, the player is taken
  // to the Mods view.
  if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, kViewMods);
}

// Gamepad right face button, Start or Backspace moves the focus to the next
// button drawn, while nothing is being edited.
void focus_next_on_request() {
  ImGuiContext &g = *GImGui;
  // Backspace also edits text, so it must not move the focus while an item is active or a popup is
  // open.
  if (g.ActiveId != 0 || ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
  // SDL gamepad buttons: B (the right face button) 1, Start 6.
  bool pressed = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
                 imgui_glue::PadButtonPressed(1) || imgui_glue::PadButtonPressed(6);
  // Applies to the next widget submitted, so this function has to be called directly before a
  // button.
  if (pressed) ImGui::SetKeyboardFocusHere();
}

void left_extras(LauncherModel *m, float row_top) {
  ImVec2 start = ImGui::GetCursorPos();
  if (m->view == kViewDashboard) {
    ImGui::SetCursorPosY(row_top + (kRowHeight - ImGui::GetFrameHeight()) * 0.5f);
    bool skip = m->settings.skip_launcher != 0;
    // The checkbox changes only the local copy. The model receives a request, and the box is drawn
    // from the setting again in the next frame.
    if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  } else if (m->view == kViewSettings && launcher_model_can_restore_defaults(m)) {
    // Centres the 34 high button in the 46 high row: (46 - 34) / 2 = 6.
    ImGui::SetCursorPosY(row_top + 6);
    if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150, 34)))
      launcher_model_request_restore_defaults(m);
  }
  // Puts the cursor back, so the left controls do not shift what is drawn after them.
  ImGui::SetCursorPos(start);
}

// A refusal that named a feature goes once that feature is fine again (the
// player fixed it on the Mods page); any other stays until the next PLAY.
void forget_settled_refusal(LauncherModel *m) {
  if (!m->play_refusal[0] || !m->play_refusal_feature[0]) return;
  if (!launcher_mod_feature_needs_attention(m->mod_provider, m->play_refusal_package, m->play_refusal_feature))
    m->play_refusal[0] = '\0';
}

// Why PLAY did not start, beside it on the left: wrapped in the warning
// colour into the room between the left extras and the buttons.
void draw_play_refusal(const LauncherModel *m, float left, float buttons_left, float row_top) {
  if (!m->play_refusal[0]) return;
  // With left at 250 and the buttons starting at 608, the text gets 608 - 16 - 250 = 342. It never
  // grows past 460, and below 120 it is left out because it would wrap too tightly to read.
  const float width = std::min(460.0f, buttons_left - 16.0f - left);
  if (width < 120.0f) return;
  ImGui::SetCursorPos(ImVec2(buttons_left - 16.0f - width, row_top));
  ImGui::PushTextWrapPos(buttons_left - 16.0f);
  ImGui::TextColored(g_th.warning, "%s", m->play_refusal);
  ImGui::PopTextWrapPos();
}

void right_buttons(LauncherModel *m, float left, float right, float row_top) {
  bool quit_or_netplay = m->launched_in_game || (m->netplay_available && m->view <= kViewController);
  // Asks for focus only when a button follows; otherwise the request would land on some later
  // widget.
  if (quit_or_netplay || m->view != kViewNetplayMode) focus_next_on_request();
  if (quit_or_netplay) {
    // PLAY is 210 wide, this button 170 and the gap 12. With the right edge at 1000 they start at
    // 790 and 608. The 182 used for the refusal text below is this button plus the gap.
    ImGui::SetCursorPos(ImVec2(right - 210 - 170 - 12, row_top));
    if (m->launched_in_game) {
      if (ImGui::Button(launcher_i18n_text("QUIT GAME"), ImVec2(170, kRowHeight))) m->action = kActionQuit;
    } else if (ImGui::Button(launcher_i18n_text("NETPLAY"), ImVec2(170, kRowHeight))) {
      launcher_model_set_view(m, kViewNetplayMode);
    }
  }
  if (m->view == kViewNetplayMode) return;
  forget_settled_refusal(m);
  // Room for the skip-launcher switch on the dashboard.
  const float extras = m->view == kViewDashboard ? 250.0f : 0.0f;
  draw_play_refusal(m, left + extras, right - 210 - (quit_or_netplay ? 182 : 0), row_top);
  ImGui::SetCursorPos(ImVec2(right - 210, row_top));
  // Stays enabled when only the BIOS is in the way, because the click then leads to the BIOS
  // prompt.
  bool enabled = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
  const char *label = play_button_label(m);
  if (neon_cta("##play", label, 210, kRowHeight, enabled, true)) play_clicked(m);
  // Refers to the last item submitted, so it must stay directly after the button, as must the
  // tooltip below.
  ImGui::SetItemDefaultFocus();
  if (!enabled) {
    char reason[160];
    item_tooltip(play_disabled_reason(m, reason, sizeof reason), true);
  }
}

}  // namespace

const char *play_button_label(const LauncherModel *m) {
  return launcher_i18n_text(m->launched_in_game ? "RESUME" : "PLAY");
}

// The first matching case wins, so a BIOS or media problem is reported before a running job. The
// text is written into the caller's buffer, cut to its size, and that same buffer is returned.
const char *play_disabled_reason(const LauncherModel *m, char *buf, int size) {
  const char *noun = media_noun(m);
  if (m->bios_name && launcher_model_bios_missing(m)) {
    snprintf(buf, size, launcher_i18n_text("Select the %s first"), m->bios_name);
  } else if (m->bios_supported && launcher_model_bios_applies(m) && !m->bios_usable) {
    snprintf(buf, size, "%s",
             launcher_i18n_text("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
  } else if (!m->media_chosen || !m->media_path[0] || strcmp(m->size_label, "--") == 0) {
    snprintf(buf, size, launcher_i18n_text("Select a valid %s first"), noun);
  } else if (m->profile && m->profile->disc_media &&
             (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3)) {
    snprintf(buf, size, launcher_i18n_text("Select a verified %s first"), noun);
  } else if (m->job_running) {
    snprintf(buf, size, "%s", launcher_i18n_text("Wait for the current setup job to finish"));
  } else {
    snprintf(buf, size, launcher_i18n_text("Select a valid %s first"), noun);
  }
  return buf;
}

bool neon_cta(const char *id, const char *label, float w, float h, bool enabled, bool play_marker) {
  const LauncherTheme &t = g_th;
  ImGui::BeginDisabled(!enabled);
  ImVec2 p = ImGui::GetCursorScreenPos();
  // The invisible button supplies the layout, input and focus. Everything visible is painted over
  // its rectangle through the draw list, which adds no further items.
  bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  bool hovered = enabled && ImGui::IsItemHovered();
  bool focused = ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + w, p.y + h);
  float g = hovered ? 0.16f : 0.10f;
  // The glow is six rectangles, from 12 pixels outside the button down to 2. Without hover their
  // opacity rises from about 0.017 to 0.10, and because they overlap the glow gets stronger
  // towards the edge.
  for (int n = 6; n >= 1; --n) {
    float grow = 2.0f * n;
    dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(q.x + grow, q.y + grow),
                      col(t.accent, (7 - n) * g / 6.0f), t.radius_sm + grow);
  }
  dl->AddRectFilled(p, q, col(t.accent_deep), t.radius_sm);
  dl->PushClipRect(p, q, true);
  dl->AddRectFilledMultiColor(p, q, col(t.accent), col(t.accent), col(t.accent_deep), col(t.accent_deep));
  dl->PopClipRect();
  dl->AddRect(p, q, col(t.accent, hovered ? 0.9f : 0.5f), t.radius_sm, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), col(t.info), t.radius_sm + 2, 0, t.focus_width);
  // Leaves out a "##" id suffix, so it is neither measured nor drawn.
  const char *shown_end = ImGui::FindRenderedTextEnd(label);
  ImVec2 ts = ImGui::CalcTextSize(label, shown_end);
  // The play marker is 11 wide with a gap of 10. In a 210 wide button a 39 wide text makes a block
  // of 60, so the marker starts at 75 and the text at 96.
  float block = play_marker ? ts.x + 21.0f : ts.x;
  float x = p.x + (w - block) * 0.5f, cy = p.y + h * 0.5f;
  if (play_marker) {
    dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), col(t.on_accent));
    x += 21.0f;
  }
  dl->AddText(ImVec2(x, cy - ts.y * 0.5f), col(t.on_accent), label, shown_end);
  ImGui::EndDisabled();
  return clicked && enabled;
}

void draw_footer(LauncherModel *m, const LauncherTheme &t) {
  ImVec2 start = ImGui::GetCursorPos();
  ImVec2 screen = ImGui::GetCursorScreenPos();
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(
      screen, ImVec2(screen.x + avail, screen.y + 1.5f), col(t.border, 0.2f), col(t.accent_alt, 0.7f),
      col(t.accent_alt, 0.7f), col(t.border, 0.2f));
  // The row begins 23.75 below the start: the 1.5 high line plus a gap of 22.25.
  float row_top = start.y + kRowOffset;
  float right = start.x + avail;
  if (m->view != kViewNetplay && m->view != kViewLobby) {
    left_extras(m, row_top);
    right_buttons(m, start.x, right, row_top);
  }
  if (m->view == kViewNetplay && m->netplay_available) draw_netplay_footer_actions(m, t, start.x, right, row_top);
  if (m->view == kViewLobby) draw_lobby_room_controls(m, t, start.x, right, row_top);
  ImGui::SetCursorPos(ImVec2(start.x, row_top + kRowHeight));
  // Moving the cursor alone does not extend an ImGui window. The empty item makes the full row
  // height count towards the content size.
  ImGui::Dummy(ImVec2(0, 0));
}
