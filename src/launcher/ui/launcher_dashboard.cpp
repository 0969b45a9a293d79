// The Dashboard view and its game panel: the column layout, the box art (or
// a drawn cartridge), the verification line, the file table, the browse
// buttons, the BIOS note, the MSU-1 offer and the save row.
#include "launcher/ui/launcher_dashboard.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_widgets.h"

// Arranges the dashboard's panels and draws the game panel among them. draw_dashboard looks up
// five panels by id, then picks one column or one of two two-column layouts from the width and the
// presence of a save panel. Panel draw functions take only the model and the theme, so the layouts
// pass the wish to fill the height through the two globals here, which must be set just before the
// panel is drawn. The browse buttons build a PickRequest whose completion callback gives the
// chosen path to launcher_model_set_rom.
bool g_game_fill_h = false;
// True only while draw_two_columns_with_save draws the save panel below a controller list of three
// or more players.
bool g_save_fill_h = false;

namespace {

ImU32 col(const ImVec4 &c) { return ImGui::GetColorU32(c); }

// A null and an empty noun both fall back to ROM, so callers can print the result directly.
const char *media_noun(const LauncherModel *m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

bool disc_console(const LauncherModel *m) { return m->profile && m->profile->disc_media == 1; }

bool media_present(const LauncherModel *m) { return m->media_chosen && m->media_path[0]; }

// Tests only that the host supplies a resolver; here it decides whether the browse texts mention
// SBI.
bool sbi_offered(const LauncherModel *m) { return m->host && m->host->sbi_resolve; }

bool has_text(const char *s) { return s && *s; }

// One of the three is enough to bring up the separator and the save row.
bool save_row_shown(const LauncherModel *m) {
  return m->sram_present || has_text(m->password_text_path) || has_text(m->password_save_path);
}

// The host's BIOS note applies when the console takes a BIOS and none usable
// is chosen.
bool bios_note_shown(const LauncherModel *m) {
  return launcher_model_bios_applies(m) && launcher_model_bios_missing(m);
}

bool regular_file(const char *p) {
  if (!has_text(p)) return false;
  // The error_code overload reports a failed lookup as false instead of throwing, so a bad path
  // simply counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// The picker patterns: the host's override when it lists some, else the
// profile's.
struct Patterns {
  // The pointers are borrowed from the host or the profile, and the defaults mean no patterns.
  const char *const *list = nullptr;
  int count = 0;
  const char *label = nullptr;
};
Patterns media_patterns(const LauncherModel *m) {
  Patterns p;
  // The host's count is kept in the model, so both the list and that count must be present. List,
  // count and label are then taken from the same source and never mixed.
  if (m->host && m->host->media_patterns && m->media_pattern_count > 0) {
    p.list = m->host->media_patterns, p.count = m->media_pattern_count, p.label = m->host->media_filter_label;
  } else if (m->profile && m->profile->media_patterns) {
    p.list = m->profile->media_patterns, p.count = m->profile->media_pattern_count;
    p.label = m->profile->media_filter_label;
  }
  return p;
}

// The callback keeps the model pointer, so the model must outlive the picker. A null path leaves
// the current game as it is.
std::function<void(const char *)> rom_done(LauncherModel *m) {
  return [m](const char *path) {
    if (path) launcher_model_set_rom(m, path);
  };
}

// The disc number the browse button names, or 0.
int browse_disc_number(LauncherModel *m) {
  // Yields 0 for a single disc, for no selection and for a disc without a positive number; the
  // button text then carries no number.
  if (launcher_model_disc_count(m) <= 1) return 0;
  int sel = launcher_model_disc_selected(m);
  if (sel < 0) return 0;
  int n = launcher_model_disc_number(m, sel);
  return n > 0 ? n : 0;
}

float height_reserve(LauncherModel *m) {
  // Pixels set aside below the art for the rest of the panel. A cartridge game with SRAM reserves
  // 198 + 96 = 294. A new row in the panel needs its height added here, or the art takes up that
  // room.
  float r = disc_console(m) ? 318.0f : 198.0f;
  if (launcher_model_disc_count(m) > 1) r += 62;
  if (m->sram_present) r += 96;
  if (has_text(m->password_text_path)) r += 96;
  if (bios_note_shown(m)) r += 110;
  if (m->msu1_patch_offer) r += 198;
  return r;
}

void draw_cartridge(const LauncherTheme &t, float h, float w_avail) {
  // The body is 0.72 times as wide as it is high unless the panel is narrower: a height of 300
  // gives 216. It is then centred in the available width.
  float d = std::min(0.72f * h, w_avail);
  ImVec2 cur = ImGui::GetCursorScreenPos();
  ImVec2 a(cur.x + (w_avail - d) * 0.5f, cur.y), b(a.x + d, a.y + h);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, col(t.card), 6.0f);
  dl->AddRect(a, b, col(t.border), 6.0f, 0, 1.0f);
  float j = 0.52f * d, k = 1.04f * j;
  ImVec2 la(a.x + (d - j) * 0.5f, a.y + (h - k) * 0.5f), lb(la.x + j, la.y + k);
  dl->AddRectFilled(la, lb, col(t.accent_deep), 0.1f * j);
  for (int i = 0; i < 3; ++i) {
    // The three tabs start at 0.20, 0.44 and 0.68 of the label width and are 0.12 wide, so the
    // last ends at 0.80 and the margins match. They stand out above the label by 0.05 of its
    // height.
    float x = la.x + (0.2f + 0.24f * i) * j;
    dl->AddRectFilled(ImVec2(x, la.y - 0.05f * k), ImVec2(x + 0.12f * j, la.y + 0.1f * k), col(t.accent),
                      0.03f * j);
  }
  dl->AddRectFilled(ImVec2(la.x + 0.16f * j, la.y + 0.3f * k), ImVec2(lb.x - 0.16f * j, lb.y - 0.16f * k),
                    col(t.panel), 0.04f * j);
  // Draw list calls do not move the layout cursor, so this claims the space that was painted.
  ImGui::Dummy(ImVec2(w_avail, h));
}

void draw_art(const LauncherTheme &t, float h, float w_avail) {
  const LauncherTexture &tex = g_boxart;
  // A texture without an id or with a zero dimension falls back to the drawn cartridge, which also
  // rules out a division by zero below.
  if (tex.id && tex.width > 0 && tex.height > 0) {
    float w = h * tex.width / tex.height;
    // Art too wide for the panel is scaled by width instead. An 800 x 400 image at height 300
    // would be 600 wide; with 380 available it becomes 380 x 190, and the Dummy below reserves
    // just that smaller height.
    if (w > w_avail) w = w_avail, h = w_avail / tex.width * tex.height;
    ImVec2 cur = ImGui::GetCursorScreenPos();
    ImVec2 a(cur.x + (w_avail - w) * 0.5f, cur.y), b(a.x + w, a.y + h);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddImageRounded((ImTextureID)(intptr_t)tex.id, a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(a, b, col(t.border), 4.0f, 0, 1.0f);
    ImGui::Dummy(ImVec2(w_avail, h));
  } else {
    draw_cartridge(t, h, w_avail);
  }
  ImGui::Dummy(ImVec2(0, 10));
}

void draw_rom_verdict_line(LauncherModel *m, const LauncherTheme &t, float w_avail) {
  const char *noun = media_noun(m);
  bool present = media_present(m);
  bool ok = launcher_model_rom_verified(m);
  char text[96];
  if (present)
    snprintf(text, sizeof text, ok ? "%s verified" : "%s not recognized", noun);
  else
    snprintf(text, sizeof text, "No %s loaded", noun);
  float line = ImGui::GetTextLineHeight();
  // The mark is taken to be one text line wide, and the 6 is the gap given to SameLine below; both
  // have to agree for the line to look centred.
  float total = line + 6 + ImGui::CalcTextSize(text).x;
  // When mark and text are wider than the panel, the offset stays 0 and does not push them off to
  // the left.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w_avail - total) * 0.5f));
  state_mark(ok, t);
  ImGui::SameLine(0, 6);
  ImGui::PushStyleColor(ImGuiCol_Text, ok ? t.success : t.warning);
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 10));
}

void meta_row(const LauncherTheme &t, const char *key, const char *value) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(t.text_muted, "%s", key);
  ImGui::TableSetColumnIndex(1);
  // Printed without formatting, so a percent sign in a file name stays literal.
  ImGui::TextUnformatted(value);
}

void draw_meta_table(LauncherModel *m, const LauncherTheme &t) {
  // EndTable may be called only if BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("meta", 2)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  // The subtitle serves as the region, and disc consoles leave this row out.
  if (!disc_console(m) && has_text(m->subtitle)) meta_row(t, "Region", m->subtitle);
  meta_row(t, "File", m->display_name[0] ? m->display_name : "(none)");
  ImGui::EndTable();
}

void draw_browse_buttons(LauncherModel *m, const LauncherTheme &t, float w) {
  const char *noun = media_noun(m);
  const char *sbi = sbi_offered(m) ? " / SBI" : "";
  int disc = browse_disc_number(m);
  char label[48], title[96];
  // With the noun Disc, disc 2 and an SBI resolver, the button reads "Browse For Disc 2 / SBI" and
  // the picker title "Select Disc 2". Without a disc number the title carries the SBI suffix as
  // well.
  if (disc > 0) {
    snprintf(label, sizeof label, "%s %s %d%s", "Browse For", noun, disc, sbi);
    snprintf(title, sizeof title, "Select %s %d", noun, disc);
  } else {
    snprintf(label, sizeof label, "%s %s%s", "Browse For", noun, sbi);
    snprintf(title, sizeof title, "Select %s%s", noun, sbi);
  }
  Patterns p = media_patterns(m);
  if (ImGui::Button(label, ImVec2(w, 34))) request_rom_picker(m, title, p.list, p.count, p.label, false);

  // Stays null while a desktop picker is available and has not failed, and the built-in button is
  // then left out. A recorded failure is tested first, so its message wins over the missing-picker
  // one.
  const char *why = nullptr;
  if (g_native_picker_failed)
    why = "The desktop file picker could not run.";
  else if (!launcher_native_file_picker_available())
    why = "No desktop file picker (zenity/kdialog) found.";
  if (!why) return;
  ImGui::TextColored(t.text_muted, "%s", why);
  char builtin[64];
  snprintf(builtin, sizeof builtin, "%s %s (built-in)", "Browse For", noun);
  if (ImGui::Button(builtin, ImVec2(w, 28))) {
    // Reuses the title buffer without the disc number or SBI suffix that the main button's title
    // may have.
    snprintf(title, sizeof title, "Select %s", noun);
    PickRequest req = rom_pick_request(m, title, p.list, p.count, p.label, false);
    req.on_done = rom_done(m);
    // Goes straight to the built-in picker instead of through ui_pick. The callback has to be
    // attached before the request is moved away.
    open_builtin_picker(m, std::move(req));
  }
}

void draw_bios_note(LauncherModel *m, const LauncherTheme &t) {
  if (!bios_note_shown(m)) return;
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::PushStyleColor(ImGuiCol_Text, t.warning);
  ImGui::TextWrapped("%s %s", m->bios_name ? m->bios_name : "BIOS", launcher_i18n_text("required"));
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  if (m->bios_message[0]) ImGui::TextWrapped("%s", m->bios_message);
  ImGui::TextWrapped("Select it in Settings > System.");
  ImGui::PopStyleColor();
}

void draw_msu1_block(LauncherModel *m, const LauncherTheme &t, float w) {
  if (!m->msu1_patch_offer) return;
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, t.card);
  ImGui::PushStyleColor(ImGuiCol_Border, t.warning);
  begin_fit_child("msu1_patch_block", w, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // The child window takes its background and border colours when it begins, so they can be popped
  // here and do not reach the widgets inside.
  ImGui::PopStyleColor(2);
  ImGui::TextColored(t.warning, "MSU-1 patch available");
  ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
  // The host's own wording is used when it is neither null nor empty; otherwise the general text
  // below appears.
  const char *offer = m->host ? m->host->msu1_offer_text : nullptr;
  ImGui::TextWrapped("%s", offer && *offer ? offer
                                           : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                             "original is never modified)?");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button("Patch ROM", ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0, t.space_xs));
  if (ImGui::Button("Skip (Play Unpatched)", ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
  end_fit_child();
}

void draw_panel(const LauncherPanel *row, LauncherModel *m, const LauncherTheme &t) {
  // Accepts a null panel or one without a draw function, so lookup results can be passed in
  // unchecked.
  if (row && row->draw) row->draw(m, &t);
}

void gap_line(float g) { ImGui::Dummy(ImVec2(0, g)); }

// A layout region with a transparent background.
bool begin_region(const char *id, ImVec2 size, ImGuiWindowFlags flags = 0) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // ImGui requires EndChild even when BeginChild returns false, so callers end the region without
  // looking at the result.
  bool open = ImGui::BeginChild(id, size, false, flags);
  ImGui::PopStyleColor();
  return open;
}
bool begin_fit_region(const char *id, float w) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A region opened here must be closed with end_fit_child, whereas begin_region pairs with
  // ImGui::EndChild.
  bool open = begin_fit_child(id, w, false);
  ImGui::PopStyleColor();
  return open;
}

struct DashPanels {
  // An entry is null when the lookup found no such panel.
  const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

void draw_one_column(LauncherModel *m, const LauncherTheme &t, const DashPanels &p) {
  // A filling game panel would take all the height left in the column and push the other panels
  // below it.
  g_game_fill_h = false;
  draw_panel(p.game, m, t);
  ImGui::Spacing();
  draw_panel(p.controller, m, t);
  for (const LauncherPanel *row : {p.tpak, p.identity, p.save}) {
    if (!row) continue;
    ImGui::Spacing();
    draw_panel(row, m, t);
  }
}

void draw_two_columns_with_save(LauncherModel *m, const LauncherTheme &t, const DashPanels &p, float g) {
  if (p.game) {
    begin_fit_region("dash_l", 400);
    g_game_fill_h = false;
    draw_panel(p.game, m, t);
    end_fit_child();
    ImGui::SameLine(0, g);
  }
  if (!p.controller) return;
  // With one or two players the right column simply grows with its content. From three on it is
  // bound to the window height, and the controller panel gets a child of its own that can scroll.
  if (launcher_model_visible_player_count(m) < 3) {
    begin_fit_region("dash_r", 0);
    draw_panel(p.controller, m, t);
    for (const LauncherPanel *row : {p.tpak, p.identity, p.save}) {
      if (!row) continue;
      gap_line(g);
      draw_panel(row, m, t);
    }
    end_fit_child();
    return;
  }
  float avail = ImGui::GetContentRegionAvail().y;
  begin_region("dash_r", ImVec2(0, std::max(80.0f, avail)), ImGuiWindowFlags_NoScrollbar);
  // Measured again inside the column, because the sizes below divide the column's own height.
  float inner = ImGui::GetContentRegionAvail().y;
  // Keeps 300 pixels plus a gap for what follows: a column of 700 with a gap of 12 leaves 388 for
  // the controllers. The minimum of 100 applies in short windows.
  begin_region("dash_ctrl", ImVec2(0, std::max(100.0f, inner - 300 - g)));
  draw_panel(p.controller, m, t);
  ImGui::EndChild();
  for (const LauncherPanel *row : {p.tpak, p.identity}) {
    if (!row) continue;
    gap_line(g);
    draw_panel(row, m, t);
  }
  gap_line(g);
  g_save_fill_h = true;
  draw_panel(p.save, m, t);
  // Cleared at once so that the request to fill covers this one draw.
  g_save_fill_h = false;
  ImGui::EndChild();
}

// Used when there is no save panel, so the game panel can have the full height of its 400-pixel
// column.
void draw_two_columns(LauncherModel *m, const LauncherTheme &t, const DashPanels &p, float g) {
  begin_region("dash_l", ImVec2(400, 0));
  g_game_fill_h = true;
  draw_panel(p.game, m, t);
  g_game_fill_h = false;
  ImGui::EndChild();
  if (!p.controller) return;
  ImGui::SameLine(0, g);
  begin_region("dash_r", ImVec2(0, 0));
  draw_panel(p.controller, m, t);
  for (const LauncherPanel *row : {p.tpak, p.identity}) {
    if (!row) continue;
    gap_line(g);
    draw_panel(row, m, t);
  }
  ImGui::EndChild();
}

}  // namespace

float game_art_height(float avail_h, float reserve) {
  float room = avail_h - reserve;
  // The art takes the room left over, held between 248 and 368. With a reserve of 198, an
  // available height of 900 gives 368, 500 gives 302 and 300 gives 248; in that last case the
  // content is taller than the space.
  return room > 368.0f ? 368.0f : std::max(248.0f, room);
}

void draw_dashboard(LauncherModel *m, const LauncherTheme &t, int width) {
  const char *const *ids = m->profile ? m->profile->dashboard_panels : nullptr;
  DashPanels p{find_composed(ids, "game", m), find_composed(ids, "controller", m), find_composed(ids, "save", m),
               find_composed(ids, "tpak", m), find_composed(ids, "identity", m)};
  float g = t.space_md;
  // A width of 819 still gets one column and 820 gets two. The presence of a save panel then
  // selects the layout.
  if (width < 820)
    draw_one_column(m, t, p);
  else if (p.save)
    draw_two_columns_with_save(m, t, p, g);
  else
    draw_two_columns(m, t, p, g);
  g_save_fill_h = false;
}

// The bridge from the panel table to draw_game_panel: the layout's choice arrives through the
// global because the signature has no place for it.
void panel_game_draw(LauncherModel *m, const LauncherTheme *t) { draw_game_panel(m, *t, g_game_fill_h); }

void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool fill) {
  // Taken before the child begins, since a child that fits its content offers no fixed height to
  // measure.
  float avail_h = ImGui::GetContentRegionAvail().y;
  if (fill)
    ImGui::BeginChild("game", ImVec2(0, 0), true);
  else
    begin_fit_child("game", 0, true);
  float w = ImGui::GetContentRegionAvail().x;
  // A filling child does have a fixed height, so it is measured again here, inside the border and
  // padding.
  if (fill) avail_h = ImGui::GetContentRegionAvail().y;
  draw_art(t, game_art_height(avail_h, height_reserve(m)), w);
  if (disc_console(m)) {
    draw_verdict_block(m, t, w);
    ImGui::Dummy(ImVec2(0, 10));
  } else {
    draw_rom_verdict_line(m, t, w);
  }
  draw_meta_table(m, t);
  ImGui::Dummy(ImVec2(0, 12));
  draw_browse_buttons(m, t, w);
  draw_bios_note(m, t);
  if (m->error_text[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, t.warning);
    ImGui::TextWrapped("%s", m->error_text);
    ImGui::PopStyleColor();
  }
  draw_msu1_block(m, t, w);
  if (save_row_shown(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Separator, t.border);
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, t);
  }
  // The closing call must match the one that opened the child above, so the same flag decides
  // both.
  if (fill)
    ImGui::EndChild();
  else
    end_fit_child();
}

// Only prepares a request: it opens nothing and leaves on_done unset, so each caller attaches the
// callback before passing the request on.
PickRequest rom_pick_request(LauncherModel *m, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embedded) {
  PickRequest r;
  r.kind = kPickOpenFile;
  r.title = has_text(title) ? title : "Select game file";
  // A null list gives no patterns, and null entries within a list are skipped.
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) r.patterns.push_back(patterns[i]);
  if (filter_label) r.filter_label = filter_label;
  const char *current = launcher_model_rom_path(m);
  const char *hint = getenv("RECOMP_DISC_HINT");
  // The picker starts at the current game file or, failing that, at the path in RECOMP_DISC_HINT.
  // Each counts only if it is an existing regular file; regular_file also copes with the null that
  // getenv returns for an unset variable. If neither fits, initial_path keeps its default.
  if (regular_file(current))
    r.initial_path = current;
  else if (regular_file(hint))
    r.initial_path = hint;
  r.embedded = embedded;
  return r;
}

void request_rom_picker(LauncherModel *m, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embedded) {
  PickRequest r = rom_pick_request(m, title, patterns, count, filter_label, embedded);
  r.on_done = rom_done(m);
  ui_pick(m, std::move(r));
}
