// The page router: one frame of the launcher screen, and the panel registry.
#include "launcher/ui/launcher_router.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_modals.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/panel_identity.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_host_dialog.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_modals.h"
#include "launcher/ui/netplay_player_modals.h"
#include "launcher/ui/netplay_signin.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_room.h"

namespace {

// GetColorU32 also multiplies in the current style alpha, so colours made here follow a pushed
// ImGuiStyleVar_Alpha as well as alpha_scale.
ImU32 col(const ImVec4 &c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

// Save kind 2 is offered unconditionally, kind 1 only when the model holds a non-empty SRAM path.
// Any other kind, or no profile, hides the panel.
bool save_offered(const LauncherModel *m) {
  if (!m->profile) return false;
  return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->sram_path && *m->sram_path);
}
bool tpak_offered(const LauncherModel *m) { return launcher_model_pak_ports(m) > 0; }
bool input_offered(const LauncherModel *m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}
bool system_offered(const LauncherModel *m) { return launcher_model_bios_applies(m); }
bool solar_offered(const LauncherModel *m) { return m->solar_offered; }
bool has_credits(const LauncherModel *m) { return m->credits_text && *m->credits_text; }

void draw_background(const LauncherTheme &t) {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImVec2 p = vp->Pos, s = vp->Size;
  ImDrawList *bg = ImGui::GetBackgroundDrawList();
  // Two stacked gradients meet at 42% of the height and share bg_glow along that seam, so no edge
  // shows. A viewport 1000 high has its brightest line at 420.
  float mid = p.y + s.y * 0.42f;
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, mid), col(t.bg), col(t.bg), col(t.bg_glow), col(t.bg_glow));
  bg->AddRectFilledMultiColor(ImVec2(p.x, mid), ImVec2(p.x + s.x, p.y + s.y), col(t.bg_glow), col(t.bg_glow),
                              col(t.bg), col(t.bg));
  // ImGui takes the corners clockwise from the upper left, so the first two colours are the top
  // edge. The accent starts at 10% there and fades to nothing 90 units down.
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, p.y + 90), col(t.accent, 0.10f), col(t.accent, 0.10f),
                              col(t.accent, 0.0f), col(t.accent, 0.0f));
  if (t.scanlines) {
    // The foreground list is drawn after all windows, so the scanlines also cover panels and
    // modals. One line falls on every third unit, 300 of them for a height of 900.
    ImDrawList *fg = ImGui::GetForegroundDrawList();
    for (float y = p.y; y < p.y + s.y; y += 3.0f)
      fg->AddLine(ImVec2(p.x, y), ImVec2(p.x + s.x, y), col(t.scanline_color), 1.0f);
  }
}

struct NavButton {
  const char *label;
  int view;
};

void draw_navigation(LauncherModel *m, float top) {
  // Four entries are enough for the fullest case, the dashboard with mods, assist tools and
  // credits all present. A fifth dashboard button needs a larger array.
  NavButton buttons[4];
  int n = 0;
  if (m->view == kViewDashboard) {
    buttons[n++] = {"Settings", kViewSettings};
    if (m->mod_provider) buttons[n++] = {"Mods", kViewMods};
    if (m->assist_offered) buttons[n++] = {"Assist Tools", kViewAssist};
    if (has_credits(m)) buttons[n++] = {"Credits", kViewCredits};
  } else if (m->view == kViewLobby) {
    // The lobby draws its own header line and leaves here, so none of the button placement or the
    // cursor restore below applies to it.
    draw_lobby_header_line(m, top);
    return;
  } else {
    // The netplay list and the sign-in page go back one level to the mode page; every other page
    // that reaches this branch returns to the dashboard.
    int back = (m->view == kViewNetplay || m->view == kViewSignIn) ? kViewNetplayMode : kViewDashboard;
    buttons[n++] = {"< Back", back};
  }
  float right = ImGui::GetWindowContentRegionMax().x;
  // Buttons are 110 wide with gaps of 6, which gives the step of 116 used below. Four buttons take
  // 4 * 110 + 3 * 6 = 458, measured back from the right edge.
  float width = n * 110.0f + (n - 1) * 6.0f;
  // The buttons are placed by absolute position, so the cursor is saved here and put back at the
  // end; otherwise the divider would start from the last button instead of below the title block.
  ImVec2 keep = ImGui::GetCursorPos();
  bool netplay_page = m->view == kViewNetplay || m->view == kViewNetplayMode;
  if (netplay_page && m->netplay_available) draw_netplay_name_button(m, right - width - 6.0f - 170.0f, top + 6);
  for (int i = 0; i < n; ++i) {
    ImGui::SetCursorPos(ImVec2(right - width + i * 116.0f, top + 6));
    if (ImGui::Button(launcher_i18n_text(buttons[i].label), ImVec2(110, 34))) launcher_model_set_view(m, buttons[i].view);
  }
  ImGui::SetCursorPos(keep);
}

// The brand mark, fitted and centred against the title block, then a gap.
void draw_brand(const LauncherModel *m, float block_height) {
  if (g_brand.id == 0 || g_brand.width <= 0 || g_brand.height <= 0) return;
  bool named = m->profile && m->profile->brand_image;
  // A profile's own brand image is sized for a height of 32 and capped at 130 wide. A 400x100
  // image gets 128x32, while a 600x100 one hits the cap and shrinks to about 130x22. Without such
  // an image the box is 44x33.
  float max_w = named ? std::min(130.0f, 32.0f * g_brand.width / g_brand.height) : 44.0f;
  float max_h = named ? 32.0f : 33.0f;
  float s = std::min(max_w / g_brand.width, max_h / g_brand.height);
  float h = g_brand.height * s;
  float y = ImGui::GetCursorPosY();
  // The offset is clamped at zero so that a mark taller than the title block starts at the
  // header's top instead of above it.
  ImGui::SetCursorPosY(y + std::max(0.0f, (block_height - h) * 0.5f));
  image_fit(g_brand, max_w, max_h);
  ImGui::SameLine(0, 12);
  // Undoes the centring offset, so the title beside the mark starts at the header's top.
  ImGui::SetCursorPosY(y);
}

void draw_header(LauncherModel *m, const LauncherTheme &t) {
  float top = ImGui::GetCursorPosY();
  float line = ImGui::GetTextLineHeight();
  // The block height is worked out before anything is drawn: a title line at 1.55 scale, one
  // normal line and the spacing between them. With a line of 16 and spacing of 4 that is 44.8. The
  // 1.55 must match the font scale set below.
  draw_brand(m, line * 1.55f + line + ImGui::GetStyle().ItemSpacing.y);
  // The group keeps the second line aligned under the title; without it that line would return to
  // the window's left edge, under the brand mark.
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  ImGui::SetWindowFontScale(1.0f);
  const char *console = m->host && m->host->console_name ? m->host->console_name : "";
  // A loaded wordmark replaces the console name. With neither, the group holds the title alone.
  if (g_wordmark.id) {
    ImGui::Dummy(ImVec2(0, 2));
    image_fit(g_wordmark, 240, 20);
  } else if (*console) {
    ImGui::TextColored(t.text_muted, "%s", console);
  }
  ImGui::EndGroup();
  draw_navigation(m, top);
}

void draw_divider(const LauncherTheme &t) {
  ImGui::Dummy(ImVec2(0, 8));
  ImVec2 p = ImGui::GetCursorScreenPos();
  float w = ImGui::GetContentRegionAvail().x;
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec4 a = t.accent_alt;
  // The bar runs from 90% on the left to 15% on the right. Draw-list calls do not move the cursor,
  // so the Dummy after the glow reserves the bar's space.
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), col(a, 0.90f), col(a, 0.15f), col(a, 0.15f),
                              col(a, 0.90f));
  // Percent opacities for three nested rectangles under the left half, grown by 6, 4 and 2 units.
  // They overlap, so the glow builds up toward the bar.
  const float glow[3] = {5.0f / 3.0f, 10.0f / 3.0f, 5.0f};
  for (int i = 0; i < 3; ++i) {
    float g = 2.0f * (3 - i);
    dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(p.x + w * 0.5f + g, p.y + 2 + g), col(a, glow[i] / 100.0f),
                      g);
  }
  ImGui::Dummy(ImVec2(w, 2));
  ImGui::Dummy(ImVec2(0, 12));
}

void draw_credits(const LauncherModel *m, const LauncherTheme &t) {
  ImGui::BeginChild("credits_page", ImVec2(0, 0), true);
  eyebrow_tracked("CREDITS");
  ImGui::PushStyleColor(ImGuiCol_Text, t.text);
  ImGui::TextWrapped("%s", has_credits(m) ? m->credits_text
                                          : launcher_i18n_text("Credits have not been supplied for this title."));
  ImGui::PopStyleColor();
  ImGui::EndChild();
}

void draw_body(LauncherModel *m, const LauncherTheme &t, float width) {
  // Keeps 92 units below the body for the footer, but never makes the body shorter than 80. With
  // 600 units left the body gets 508.
  float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, h), false);
  // BeginChild has already read the colour, so popping it here leaves only the body transparent
  // and lets the panels inside use the normal child background.
  ImGui::PopStyleColor();
  switch (m->view) {
    default:  // a view number the router does not know shows the dashboard
    case kViewDashboard:
      draw_dashboard(m, t, (int)width);
      break;
    case kViewSettings:
      draw_settings(m, t);
      break;
    case kViewCredits:
      draw_credits(m, t);
      break;
    case kViewController:
      // The page stays empty unless the profile lists "controller_config"; a missing profile
      // passes a null list, which find_composed answers with null.
      if (const LauncherPanel *row = find_composed(m->profile ? m->profile->controller_panels : nullptr,
                                                   "controller_config", m))
        row->draw(m, &t);
      break;
    case kViewAssist:
      draw_assist_tools(m, t);
      break;
    case kViewMods:
      draw_mods_view(m, t);
      break;
    case kViewNetplay:
      draw_netplay(m, t);
      break;
    case kViewNetplayMode:
      draw_netplay_mode_page(m, t);
      break;
    case kViewSignIn:
      draw_netplay_signin_page(m, t);
      break;
    case kViewLobby:
      draw_lobby(m, t);
      break;
  }
  ImGui::EndChild();
}

// Runs after the body child has ended, so the modals belong to the host window and do not depend
// on which view was drawn. Some netplay modals are called even when netplay is unavailable, others
// only when it is available.
void draw_modals(LauncherModel *m, const LauncherTheme &t) {
  draw_setup_wizard_modal(m, t);
  draw_bios_switch_modal(m, t);
  draw_bios_play_modal(m, t);
  draw_pgo_modal(m, t);
  draw_fmv_timing_modal(m, t);
  draw_builtin_picker_modal(m, t);
  draw_skip_launcher_modal(m, t);
  draw_netplay_player_modal(m, t);
  if (m->netplay_available) draw_network_settings_modal(m, t, &g_np_network_settings_open);
  draw_netplay_host_modal(m, t);
  if (m->netplay_available) draw_join_lobby_modal(m, t);
  if (m->netplay_available) draw_join_direct_modal(m, t, &g_np_join_direct_open);
  draw_netplay_automatch_modal(m, t);
  if (m->netplay_available) draw_moderation_modal(m, t);
  draw_netplay_report_modal(m, t);
  draw_restore_defaults_modal(m, t);
}

}  // namespace

// Lookups stop at the row with the null id, so it must stay last. The extern declaration in the
// header gives this const array external linkage.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, save_offered, panel_save_draw},
    {"tpak", 0, 1, tpak_offered, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, input_offered, panel_input_draw},
    {"system", 1, 1, system_offered, panel_system_draw},
    {"solar", 1, 1, solar_offered, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const char *launcher_backend_name(void) { return "Dear ImGui"; }

const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id) {
  if (!id) return nullptr;
  for (const LauncherPanel *p = kPanelRegistry; p->id; ++p)
    if (strcmp(p->id, id) == 0) return p;
  return nullptr;
}

// Accepts a null row, so the result of launcher_panel_find can be passed straight in. A row
// without a predicate is available.
bool launcher_panel_available(const LauncherPanel *row, const LauncherModel *m) {
  if (!row) return false;
  return !row->available || row->available(m);
}

const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *m) {
  if (!list || !id) return nullptr;
  for (; *list; ++list) {
    // The first match settles the answer: an id the profile lists but the registry lacks, or whose
    // predicate fails, gives null without looking further.
    if (strcmp(*list, id) != 0) continue;
    const LauncherPanel *row = launcher_panel_find(id);
    return launcher_panel_available(row, m) ? row : nullptr;
  }
  return nullptr;
}

void draw_ui(LauncherModel *m, const LauncherTheme &t, float logical_width) {
  draw_background(t);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // The host window covers the whole viewport, so it must be transparent for the background list
  // drawn behind it to show.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  // Runs before the header and the body, so both read the model as this call leaves it.
  np_follow_lobby(m);
  draw_header(m, t);
  draw_divider(t);
  draw_body(m, t, logical_width);
  draw_footer(m, t);
  draw_modals(m, t);
  ImGui::End();
}
