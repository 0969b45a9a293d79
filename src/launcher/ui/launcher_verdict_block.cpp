// The disc verdict of disc consoles: the icon and verdict line, the disc
// selection of multi-disc sets, and the checklist of what was identified.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// Spelled as UTF-8 bytes so the string doesn't depend on the encoding the source is read in.
const char kDash[] = "\xE2\x80\x94";  // an em dash: nothing known

// Returned by value, but it only borrows its text and icon: the text is a string literal and the
// icon the address of a global texture. The icon is therefore not null, though the texture behind
// it may not be loaded.
struct VerdictLook {
  const char *text;
  const LauncherTexture *icon;
  ImVec4 colour;
};

// A missing disc is decided before the verdict is looked at, so a leftover verdict number can't
// show for an empty slot. Any number besides 1, 2 and 3 reads as not recognized.
VerdictLook verdict_look(bool present, int verdict, const LauncherTheme &t) {
  if (!present) return {"No disc selected", &g_verdict_none, t.text_muted};
  switch (verdict) {
    case 1: return {"Disc verified", &g_verdict_ok, t.success};
    case 2: return {"Disc verified (warnings)", &g_verdict_warn, t.warning};
    // The failure red is written out here instead of coming from the theme, so it is the same
    // under every palette.
    case 3: return {"Disc verification failed", &g_verdict_bad, ImVec4(0.945f, 0.322f, 0.322f, 1.0f)};
    default: return {"Disc not recognized", &g_verdict_none, t.warning};
  }
}

// Adds one row to the open three-column table. The mark has three states: negative leaves the last
// column empty, 0 draws the failed mark and a positive value the passed one.
void check_row(const LauncherTheme &t, const char *key, const char *value, int mark) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(t.text_muted, "%s", key);
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value);
  ImGui::TableSetColumnIndex(2);
  if (mark >= 0) state_mark(mark != 0, t);
}

void draw_disc_selection(LauncherModel *m, const LauncherTheme &t, float w) {
  int n = launcher_model_disc_count(m);
  if (n <= 1) return;
  ImGui::TextColored(t.text_muted, "Disc Selection");
  ImGui::Dummy(ImVec2(0, 4));
  int sel = launcher_model_disc_selected(m);
  // A negative selection means no disc is picked, and the combo then shows an empty preview.
  const char *shown = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
  ImGui::SetNextItemWidth(w);
  if (ImGui::BeginCombo("##disc_selection", shown ? shown : "")) {
    for (int i = 0; i < n; ++i) {
      // The index scope keeps entries apart when two discs carry the same label, since ImGui
      // derives an item's identity from its text.
      ImGui::PushID(i);
      if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 10));
}

}  // namespace

void draw_verdict_block(LauncherModel *m, const LauncherTheme &t, float w) {
  const DiscIdentity &id = m->disc_identity;
  bool present = m->media_chosen && m->media_path[0];
  VerdictLook look = verdict_look(present, id.verdict, t);
  float line = ImGui::GetTextLineHeight();
  // The icon is 1.35 text lines high and its width follows the texture's proportions. With a 20
  // pixel line and a 64 by 32 texture, ih is 27 and iw is 54; without a texture the space is a 27
  // pixel square.
  float ih = 1.35f * line;
  const LauncherTexture &tex = *look.icon;
  bool has_tex = tex.id && tex.width > 0 && tex.height > 0;
  float iw = has_tex ? ih * tex.width / tex.height : ih;
  float total = iw + 6 + ImGui::CalcTextSize(look.text).x;
  // Centres icon, gap and text in w: a total of 200 in 300 starts 50 further right. The clamp
  // keeps a verdict wider than w from moving left of the cursor. The 6 in total is the gap passed
  // to SameLine below, so the two must change together.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - total) * 0.5f));
  if (has_tex)
    ImGui::Image((ImTextureID)(intptr_t)tex.id, ImVec2(iw, ih));
  else if (present) {
    // Only verdict 1 gets the passed mark here; a disc verified with warnings gets the other one.
    state_mark(id.verdict == 1, t);  // one line square; pad it to the icon's size
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(iw - line, ih));
  } else
    ImGui::Dummy(ImVec2(iw, ih));
  ImGui::SameLine(0, 6);
  ImGui::TextColored(look.colour, "%s", look.text);
  ImGui::Dummy(ImVec2(0, 8));
  draw_disc_selection(m, t, w);

  // A note alone is enough to bring up the Tracks row, even when no tracks were counted.
  bool track_check = present && (id.track_count > 0 || id.note[0]);
  if (ImGui::BeginTable("verdict_checklist", 3)) {
    // The key column is sized from "ISO header", the key with the most characters, and is at least
    // 96 wide.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    if (!present) {
      // The same four keys are listed without a disc, so the checklist keeps its shape when one is
      // chosen.
      for (const char *k : {"Serial", "Region", "ISO header", "SBI File"}) check_row(t, k, kDash, -1);
    } else {
      check_row(t, "Serial", id.serial[0] ? id.serial : kDash, id.serial[0] != 0);
      check_row(t, "Region", id.region[0] ? id.region : kDash, id.region[0] != 0);
      check_row(t, "ISO header", id.iso_header_ok ? "OK" : "Mismatch", id.iso_header_ok != 0);
      const char *sbi = id.sbi_state == 2 ? "OK" : id.sbi_state == 1 ? "Missing" : "N/A";
      // State 2 passes, state 1 fails, and any other state passes -1, so "N/A" stands without a
      // mark.
      check_row(t, "SBI File", sbi, id.sbi_state == 1 || id.sbi_state == 2 ? id.sbi_state == 2 : -1);
      if (track_check) {
        char count[16];
        snprintf(count, sizeof count, "%d", id.track_count);
        check_row(t, "Tracks", id.track_count > 0 ? count : kDash, id.tracks_consistent != 0);
      }
    }
    ImGui::EndTable();
  }
  // A note on consistent tracks adds the Tracks row above but isn't printed.
  if (track_check && id.note[0] && !id.tracks_consistent) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, t.warning);
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's offset is added to w.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextUnformatted(id.note);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
}
