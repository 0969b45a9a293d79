// Save-related controls: the save row (password and SRAM file), the saves
// panel with its memory-card slots, the transfer-pak panel and its accessory
// picker, and the ROM patch block of the Mods page.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// One edit buffer serves the password row. It holds up to 127 characters plus the terminator and
// is refilled from the model whenever Edit is pressed.
char s_pw_buf[128];
// Kept between frames: editing lasts until Save or Cancel is pressed, even if the row is not drawn
// for a while.
bool s_pw_editing = false;

bool has_text(const char *s) { return s && *s; }

// Splits at the last slash of either kind, so "C:\saves/a.srm" gives "a.srm" and a path ending in
// a slash gives an empty name. The result points into path and lives only as long as it does.
const char *file_part(const char *path) {
  if (!path) return "";
  const char *name = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Tests by really opening the file, so a path that exists but cannot be read counts as absent.
bool file_readable(const char *path) {
  if (!has_text(path)) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The longest beginning of text that fits max_w followed by "…", or "…".
std::string elide_right(const char *text, float max_w) {
  if (ImGui::CalcTextSize(text).x <= max_w) return text;
  const char *ell = "\xE2\x80\xA6";
  int n = (int)strlen(text);
  // Drops one character at a time from the end and measures again with the ellipsis attached,
  // until the result fits.
  while (n > 0) {
    --n;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) --n;  // whole code points only
    char buf[512];
    snprintf(buf, sizeof buf, "%.*s%s", n, text, ell);
    if (ImGui::CalcTextSize(buf).x <= max_w) return buf;
  }
  // Reached when even the lone ellipsis is too wide; it is returned anyway, so the result can
  // exceed max_w.
  return ell;
}

void draw_password_row(LauncherModel *m, const LauncherTheme &t) {
  const char *label = has_text(m->password_title)   ? m->password_title
                      : has_text(m->password_label) ? m->password_label
                                                    : "Password";
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", label);
  ImGui::SameLine(0, t.space_lg);
  if (s_pw_editing) {
    // The field takes what is left after two 84-wide buttons (168) and two gaps, but at least 80.
    ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.space_sm));
    ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
    ImGui::SameLine(0, t.space_sm);
    if (ImGui::Button("Save", ImVec2(84, 30))) {
      launcher_model_password_commit(m, s_pw_buf);
      s_pw_editing = false;
    }
    ImGui::SameLine(0, t.space_sm);
    // The typed text needs no clearing, because the next Edit overwrites the buffer before it is
    // shown.
    if (ImGui::Button("Cancel", ImVec2(84, 30))) s_pw_editing = false;
    return;
  }
  float row_x = ImGui::GetCursorPosX();
  float right = ImGui::GetWindowContentRegionMax().x - 84;
  if (m->password_text[0])
    ImGui::TextUnformatted(m->password_text);
  else
    ImGui::TextColored(t.text_muted, "(Not set)");
  // Places the button against the right edge, but never left of where the password text began,
  // which matters in a narrow panel.
  ImGui::SameLine(std::max(row_x, right));
  if (ImGui::Button("Edit", ImVec2(84, 30))) {
    snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
    s_pw_editing = true;
  }
}

void draw_sram_line(LauncherModel *m, const LauncherTheme &t) {
  const char *name = file_part(m->sram_path);
  bool exists = file_readable(m->sram_path);
  float start = ImGui::GetCursorPosX();
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "Save");
  ImGui::SameLine(start + 76);
  if (exists) {
    // What remains for the name after the 76-wide label column, the two buttons and the gaps. With
    // 500 available and gaps of 8 and 12 that is 236. At zero or less the name is drawn
    // unshortened.
    float room = avail - t.space_sm - 168 - t.space_md - 76;
    ImGui::TextUnformatted(room > 0 ? elide_right(name, room).c_str() : name);
  } else {
    ImGui::TextColored(t.text_muted, "no save yet");
  }
  ImGui::SameLine(start + std::max(0.0f, avail - 168 - t.space_sm));
  if (ImGui::Button("Import", ImVec2(84, 30))) {
    // The callback holds the model pointer by value, so the model must live until the pick ends. A
    // null path leaves the save as it is.
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char *p) {
      if (p) launcher_model_import_sram(m, p);
    });
  }
  ImGui::SameLine(0, t.space_sm);
  // Clear follows the same readability test as the name, so it is greyed out while "no save yet"
  // is shown.
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button("Clear", ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

// A kind with a null body has no card of its own; panel_tpak_draw leaves such ports out.
struct PakKind {
  int id;
  const char *label;
  void (*body)(LauncherModel *, const LauncherTheme &, int);
};
// pak_kind's result is used directly as an index here, so each row's id must equal its position.
const PakKind kPakKinds[] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

int pak_kind(const LauncherModel *m, int port) { return launcher_model_tpak_enabled(m, port) ? 1 : 0; }

// Text shortened from the left to max_w, at most 127 characters.
std::string left_fit(const char *text, float max_w) {
  char buf[128];
  elide_left(text, max_w, buf, sizeof buf);
  return buf;
}

}  // namespace

// A title may have a password, battery memory, both or neither. Either password path is enough for
// the password row, and the gap is added only when the SRAM line follows it.
void draw_save_row(LauncherModel *m, const LauncherTheme &t) {
  if (has_text(m->password_text_path) || has_text(m->password_save_path)) {
    draw_password_row(m, t);
    if (!m->sram_present) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (m->sram_present) draw_sram_line(m, t);
}

MemcardLayout memcard_layout(int slots, float a, float g) {
  // n cards and n - 1 gaps fit when n <= (a + g) / (300 + g). With a = 500 and g = 8 that is 508 /
  // 308, so one column; a = 620 gives 628 / 308, so two. Below 300 the single card shrinks to the
  // available width.
  int fit300 = std::max(1, (int)std::floor((a + g) / (g + 300)));
  if (std::min(slots, fit300) == 1) {
    float w = std::min(a, 300.0f);
    return {w, std::min(slots, std::max(1, (int)std::floor((a + g) / (g + w))))};
  }
  return {300.0f, 2};
}

PakLayout pak_layout(int listed, float a, float g) {
  // Unlike the memory cards, these stretch to fill the row. With four cards, a = 1000 and g = 12,
  // three columns fit and each is (1000 - 24) / 3, about 325 wide, with the fourth on a new row.
  // The column count is kept at one or more, so the division below holds even for an empty list.
  int cols = std::min(listed, std::max(1, (int)std::floor((a + g) / (300 + g))));
  if (cols < 1) cols = 1;
  float w = (a - (cols - 1) * g) / cols;
  return {cols, w < 1 ? a : w};
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  // Without a profile the kind falls back to 1. Kind 2 can therefore only come from a profile,
  // which is why the code after the early return reads m->profile unchecked.
  int kind = m->profile ? m->profile->save_kind : 1;
  if (kind != 2) {
    begin_fit_child("save", 0, true);
    eyebrow_tracked("SAVES");
    draw_save_row(m, t);
    end_fit_child();
    g_save_fill_h = false;
    return;
  }
  int slots = m->profile->memcard_slots == 1 ? 1 : 2;
  float g = t.space_sm;
  MemcardLayout lay = memcard_layout(slots, ImGui::GetContentRegionAvail().x, g);
  // Stretching to the full height needs both the request flag and more than 180 units of room;
  // otherwise the cards fit their content.
  bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
  for (int s = 0; s < slots; ++s) {
    if (s > 0) {
      if (lay.columns > 1)
        ImGui::SameLine(0, g);
      else
        ImGui::Dummy(ImVec2(0, g));
    }
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "mcc%d", s);
    snprintf(inner, sizeof inner, "mcp%d", s);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fill)
      ImGui::BeginChild(outer, ImVec2(lay.card_w, ImGui::GetContentRegionAvail().y), false);
    else
      begin_fit_child(outer, lay.card_w, false);
    // Only the outer wrapper is transparent. The colour is popped before the inner child begins,
    // so the visible card keeps the theme's background.
    ImGui::PopStyleColor();
    if (fill)
      ImGui::BeginChild(inner, ImVec2(lay.card_w, 0), true,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    else
      begin_fit_child(inner, lay.card_w, true);
    draw_memcard_slot(m, t, s);
    // Each begin needs its own kind of end, inner before outer, so this choice must mirror the two
    // above.
    if (fill) {
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      end_fit_child();
      end_fit_child();
    }
  }
  // The fill request lasts for one draw. It is cleared after the loop because draw_memcard_slot
  // reads the same flag for each slot; the early return above clears it too.
  g_save_fill_h = false;
}

void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot) {
  ImGui::PushID(slot);
  bool fill = g_save_fill_h;
  float pw = 97.46f, ph = 108;
  if (fill) {
    ImVec2 av = ImGui::GetContentRegionAvail();
    // 1.1081 is the inverse of the 0.902439 width ratio below, so the picture takes at most half
    // the card's width, while 110 units stay free for the rows under it. For 280x300 the height is
    // min(155, 190) = 155 and the width about 140. Results under 92 use the fixed small size, and
    // 200 is the upper limit.
    float h = std::min(0.5f * av.x * 1.1081082f, av.y - 110);
    if (h < 92)
      pw = 83.02f, ph = 92;
    else
      ph = std::min(h, 200.0f), pw = 0.902439f * ph;
  }
  // A loaded texture keeps the chosen height and takes its width from its own proportions: 100x120
  // at a height of 108 becomes 90 wide.
  if (g_memcard.id && g_memcard.width > 0 && g_memcard.height > 0) pw = ph * g_memcard.width / g_memcard.height;
  ImVec2 top = ImGui::GetCursorPos();
  if (g_memcard.id)
    ImGui::Image((ImTextureID)(intptr_t)g_memcard.id, ImVec2(pw, ph));
  else
    ImGui::Dummy(ImVec2(pw, ph));
  ImVec2 after = ImGui::GetCursorPos();

  bool enabled = m->settings.memcard_enabled[slot] != 0;
  ImGui::SetCursorPos(ImVec2(top.x + pw + 14, top.y));
  bool check = enabled;
  if (ImGui::Checkbox("Enabled", &check)) launcher_model_toggle_memcard(m, slot);
  // Each new item returns to the window's left edge, so the column beside the picture has to set
  // its x again for every line.
  ImGui::SetCursorPosX(top.x + pw + 14);
  ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::SetCursorPosX(top.x + pw + 14);
  char name[40];
  const char *path = m->settings.memcard_path[slot];
  if (path[0])
    snprintf(name, sizeof name, "%s", file_part(path));
  else
    snprintf(name, sizeof name, "%s %d", "Memory Card", slot + 1);
  ImGui::TextColored(enabled ? t.accent : t.text_muted, "%s", name);
  ImGui::SetCursorPosX(top.x + pw + 14);
  // Bit i stands for block i, and only the low 15 bits are counted: a mask of 0x0007 shows "3 /
  // 15". The same mask colours the squares below.
  uint16_t mask = launcher_model_memcard_blocks_used(m, slot);
  int used = 0;
  for (int i = 0; i < 15; ++i) used += (mask >> i) & 1;
  ImGui::TextColored(t.text_muted, "%d / 15", used);

  // Continues under whichever column is taller, the picture or the text. The cursor already
  // includes the item spacing, so that is subtracted to leave a gap of 14.
  ImGui::SetCursorPos(ImVec2(after.x, std::max(after.y, ImGui::GetCursorPosY()) + 14 - ImGui::GetStyle().ItemSpacing.y));
  // A disabled card is only dimmed: the squares and both buttons fade to 40%, but Browse and New
  // still respond.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  // 56 is the fourteen gaps of 4 between fifteen squares. They reach their full size of 18 once
  // 326 units are available; at 280 they are about 14.9.
  float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
  side = std::max(side, 1.0f);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 15; ++i) {
    ImVec2 a(p.x + i * (side + 4), p.y), b(a.x + side, a.y + side);
    dl->AddRectFilled(a, b, ImGui::GetColorU32((mask >> i) & 1 ? t.accent : t.control), 3);
    dl->AddRect(a, b, ImGui::GetColorU32(t.border), 3);
  }
  ImGui::Dummy(ImVec2(15 * side + 14 * 4, side));
  // Pushes the buttons toward the bottom of a stretched card, leaving 32 for their height and at
  // least 16 above them.
  if (fill) ImGui::Dummy(ImVec2(0, std::max(16.0f, ImGui::GetContentRegionAvail().y - 32)));
  float bw = (ImGui::GetContentRegionAvail().x - t.space_sm) / 2;
  if (ImGui::Button("Browse", ImVec2(bw, 32))) {
    ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                 [m, slot](const char *path) {
                   if (path) launcher_model_set_memcard_path(m, slot, path);
                 });
  }
  ImGui::SameLine(0, t.space_sm);
  if (ImGui::Button("New", ImVec2(bw, 32))) {
    PickRequest r;
    // A new card's file need not exist yet, so this asks for a save location instead of an
    // existing file.
    r.kind = kPickSaveFile;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd"};
    r.filter_label = "PS1 memory card (.mcd)";
    r.on_done = [m, slot](const char *path) {
      if (path) launcher_model_new_memcard(m, slot, path);
    };
    ui_pick(m, std::move(r));
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void panel_tpak_draw(LauncherModel *m, const LauncherTheme *tp) {
  const LauncherTheme &t = *tp;
  int ports[4], listed = 0;
  int n = launcher_model_pak_ports(m);
  // Only ports whose accessory has a body are collected, at most four to match the array. Cards
  // are then laid out by list position but labelled and identified by port number.
  for (int p = 0; p < n && listed < 4; ++p)
    if (kPakKinds[pak_kind(m, p)].body) ports[listed++] = p;
  if (!listed) return;
  float g = t.space_md;
  PakLayout lay = pak_layout(listed, ImGui::GetContentRegionAvail().x, g);
  for (int i = 0; i < listed; ++i) {
    int port = ports[i];
    if (i > 0) {
      // A non-zero remainder stays on the current row; with three columns, index 3 starts the
      // second one.
      if (i % lay.columns)
        ImGui::SameLine(0, g);
      else
        ImGui::Dummy(ImVec2(0, g));
    }
    char outer[16], inner[16];
    snprintf(outer, sizeof outer, "pk%d", port);
    snprintf(inner, sizeof inner, "pak%d", port);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_fit_child(outer, lay.card_w, false);
    ImGui::PopStyleColor();
    begin_fit_child(inner, lay.card_w, true);
    ImGui::PushID(port);
    const PakKind &kind = kPakKinds[pak_kind(m, port)];
    char eyebrow[64];
    snprintf(eyebrow, sizeof eyebrow, "%s %d - %s", "PLAYER", port + 1, kind.label);
    // The cast matters because toupper is undefined for negative char values, which non-ASCII
    // bytes could produce.
    for (char *c = eyebrow; *c; ++c) *c = (char)toupper((unsigned char)*c);
    eyebrow_tracked(eyebrow);
    kind.body(m, t, port);
    ImGui::PopID();
    end_fit_child();
    end_fit_child();
  }
}

void pak_body_transfer(LauncherModel *m, const LauncherTheme &t, int port) {
  // d is the card's working width, capped at 420, and b the column right of the 100-wide picture
  // area. A width of 400 gives b = 300, less 32 for text beside the cartridge icon.
  float d = std::min(420.0f, ImGui::GetContentRegionAvail().x), b = std::max(80.0f, d - 100);
  ImVec2 o = ImGui::GetCursorPos();
  image_fit(g_tpak, 88, 112);
  const char *cart = m->settings.tpak_rom[port];
  bool has_cart = cart[0] != 0;
  ImGui::SetCursorPos(ImVec2(o.x + 100, o.y));
  image_fit(g_cart[0], 28, 28);
  ImGui::SetCursorPos(ImVec2(o.x + 132, o.y + 2));
  // The description is used only once the cartridge has been inspected and gave a non-empty text;
  // otherwise the file name stands on both lines.
  if (has_cart) {
    const char *title = m->tpak_inspected[port] && m->tpak_description[port][0] ? m->tpak_description[port]
                                                                                 : file_part(cart);
    ImGui::TextColored(t.text, "%s", left_fit(title, b - 32).c_str());
    ImGui::SetCursorPosX(o.x + 132);
    ImGui::TextColored(t.text_muted, "%s", left_fit(file_part(cart), b - 32).c_str());
  } else {
    ImGui::TextColored(t.text_muted, "Empty");
    ImGui::SetCursorPosX(o.x + 132);
    ImGui::TextColored(t.text_muted, "No cartridge");
  }
  ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 48));
  if (ImGui::Button(has_cart ? "Change cartridge..." : "Insert cartridge...", ImVec2(b, 28))) {
    ui_pick_file(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [m, port](const char *path) {
                   if (path) launcher_model_set_tpak_rom(m, port, path);
                 });
  }
  if (has_cart) {
    ImGui::SetCursorPos(ImVec2(o.x + 100, o.y + 80));
    if (ImGui::Button("Remove", ImVec2(b, 26))) {
      launcher_model_clear_tpak(m, port);
      // Turns the pak back on if clearing the cartridge switched it off, so Remove empties the
      // slot without taking the accessory from the port.
      if (!launcher_model_tpak_enabled(m, port)) launcher_model_toggle_tpak(m, port);
    }
  }
  ImGui::SetCursorPos(ImVec2(o.x, o.y + 122));
  ImGui::TextColored(t.text_muted, "Battery save");
  const char *save = m->settings.tpak_save[port];
  ImGui::TextUnformatted(left_fit(save[0] ? file_part(save) : "Default (runtime chooses)", d).c_str());
  float bw = (d - t.space_sm) / 2;
  if (ImGui::Button("Browse save...", ImVec2(bw, 26))) {
    ui_pick_file(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)", [m, port](const char *path) {
      if (path) launcher_model_set_tpak_save(m, port, path);
    });
  }
  ImGui::SameLine(0, t.space_sm);
  // An empty path stands for the default save, which the text above shows as "Default (runtime
  // chooses)".
  if (ImGui::Button("Use default", ImVec2(bw, 26))) launcher_model_set_tpak_save(m, port, "");
}

void pak_kind_picker(LauncherModel *m, int port, float width) {
  ImGui::PushID("pak");
  int cur = pak_kind(m, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", kPakKinds[cur].label)) {
    // The model call is a toggle, so choosing the current entry again must do nothing or it would
    // flip the port to the other kind. With two kinds, one toggle always reaches the chosen one.
    for (const PakKind &k : kPakKinds)
      if (ImGui::Selectable(k.label, k.id == cur) && k.id != cur) launcher_model_toggle_tpak(m, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void draw_rom_patch(LauncherModel *m, const LauncherTheme &t) {
  if (!m->rom_patch_offered) return;
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
  eyebrow_tracked("ROM PATCH");
  bool on = m->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox("Enable ROM patch", &on)) launcher_model_toggle_rom_patch(m);
  // Right-aligns the pair: 95 for Browse, 70 for Clear and the gap of 8. With a content edge at
  // 600, Browse starts at 427 and Clear ends at 600.
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 95 - 70 - 8);
  if (ImGui::Button("Browse...", ImVec2(95, 28))) {
    ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char *path) {
      if (path) launcher_model_set_rom_patch(m, path);
    });
  }
  const char *path = m->settings.rom_patch_path;
  ImGui::SameLine(0, 8);
  ImGui::BeginDisabled(!path[0]);
  if (ImGui::Button("Clear", ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  char shown[384];
  // The path is shortened from the left so that the file name stays visible; the tooltip gets the
  // full path.
  elide_left(path[0] ? path : "No patch selected", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
  ImGui::TextColored(t.text_muted, "%s", shown);
  if (path[0]) item_tooltip(path);
  if (m->patch_status[0]) ImGui::TextColored(t.accent, "%s", m->patch_status);
  ImGui::EndChild();
}
