// The Settings page: two columns when the window is wide enough (video on
// the left, audio and the other right-hand panels stacked on the right),
// one column otherwise, and the hotkeys across the full width below.
#include "launcher/ui/launcher_settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_widgets.h"

// panel_audio_draw reads this too, to pick its frame, so it has to be settled before
// draw_in_region runs.
bool g_settings_two_col = false;

namespace {

constexpr float kFixedPanelHeight = 240.0f;

// panel_audio_draw repeats these three tests to choose its frame. Keep both in step, or a fitted
// frame could end up inside a region of fixed height.
bool audio_rich(const LauncherModel *m) {
  return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

bool is_psx(const LauncherModel *m) { return m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0; }

// A transparent child region that positions and sizes one panel.
void begin_region(const char *id, float width, bool fixed) {
  // The colour covers only the start of the region and is popped before the panel draws, so frames
  // inside it keep the theme's own child background.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (fixed)
    ImGui::BeginChild(id, ImVec2(width, kFixedPanelHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  else
    begin_fit_child(id, width, false);
  ImGui::PopStyleColor();
}

void end_region(bool fixed) {
  if (fixed)
    ImGui::EndChild();
  else
    end_fit_child();
}

// The bottom edge is read once the region has ended, because that makes the region the last item;
// the caller places the next panel from it. A panel without a draw function still takes up its
// region.
float draw_in_region(const char *id, float width, bool fixed, const LauncherPanel *panel, LauncherModel *m,
                     const LauncherTheme &t) {
  begin_region(id, width, fixed);
  if (panel->draw) panel->draw(m, &t);
  end_region(fixed);
  return ImGui::GetItemRectMax().y;
}

}  // namespace

void draw_settings(LauncherModel *m, const LauncherTheme &t) {
  if (m->snes_console) {
    ImGui::TextDisabled("%s", launcher_i18n_text("Changes are saved when you press Play or close the launcher."));
    ImGui::Spacing();
  }
  float gap = t.space_md;
  float avail = ImGui::GetContentRegionAvail().x;
  float half = (avail - gap) * 0.5f;
  // Room for the long label, a 150-wide control and three gaps. With a gap of 12 and a label 190
  // wide that is 376: an available width of 800 gives halves of 394 and two columns, 700 gives 344
  // and one.
  float need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
  g_settings_two_col = half >= need;
  float width = g_settings_two_col ? half : avail;

  const char *const *list = m->profile ? m->profile->settings_panels : nullptr;
  const LauncherPanel *video = find_composed(list, "video", m);
  const LauncherPanel *audio = find_composed(list, "audio", m);
  const LauncherPanel *hotkeys = find_composed(list, "hotkeys", m);
  ImVec2 origin = ImGui::GetCursorScreenPos();

  float video_bottom = origin.y;
  if (video) {
    bool fixed = g_settings_two_col && !video_rich(m);
    video_bottom = draw_in_region("set_l", width, fixed, video, m, t);
  }
  float right_bottom = video_bottom;
  ImVec2 right_origin = origin;
  if (audio) {
    if (video && g_settings_two_col)
      ImGui::SameLine(0, gap);
    else if (video)
      ImGui::SetCursorScreenPos(ImVec2(origin.x, video_bottom + gap));
    else
      ImGui::SetCursorScreenPos(origin);
    right_origin = ImGui::GetCursorScreenPos();
    bool fixed = g_settings_two_col && !audio_rich(m);
    right_bottom = draw_in_region("set_r", width, fixed, audio, m, t);
  }

  bool stacked = false;
  bool hotkeys_drawn = false;
  for (const char *const *id = list; id && *id; ++id) {
    if (!**id || !strcmp(*id, "video") || !strcmp(*id, "audio")) continue;
    bool psx_hotkeys = !strcmp(*id, "hotkeys") && is_psx(m);
    if (!strcmp(*id, "hotkeys") && !psx_hotkeys) continue;
    const LauncherPanel *row = find_composed(list, *id, m);
    // Rows need slot 1, except the psx hotkeys, which join the right column whatever their slot.
    if (!row || (row->slot != 1 && !psx_hotkeys)) continue;
    if (psx_hotkeys) hotkeys_drawn = true;
    if (audio) {
      char name[48];
      snprintf(name, sizeof name, "set_r_%s", *id);
      ImGui::SetCursorScreenPos(ImVec2(right_origin.x, right_bottom + gap));
      right_bottom = draw_in_region(name, width, false, row, m, t);
      stacked = true;
    } else if (row->draw) {
      row->draw(m, &t);
    }
  }
  // Stacking moved the cursor by hand, so it returns to the left edge below the taller column:
  // bottoms of 500 and 620 with a gap of 12 give 632.
  if (audio && stacked) ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(video_bottom, right_bottom) + gap));
  if (hotkeys && !hotkeys_drawn && hotkeys->draw) hotkeys->draw(m, &t);
}
