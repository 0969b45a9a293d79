// The installed-packages page of the Mods view: install, search, the list
// of packages the provider reports (keeping the provider's indices for the
// selection), and the selected package's detail with its version switch,
// removal and, for providers without per-feature operations, its switch
// and options.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// The struct is cleared first, so a field the provider leaves unset reads as an empty string or
// zero. package_get is called untested; draw_mod_packages has checked it before.
bool fetch_package(const RecompLauncherCModProvider *p, int index, RecompLauncherCModPackage *out) {
  memset(out, 0, sizeof *out);
  return p->package_get(p->user_data, index, out) != 0;
}

void draw_top_line(LauncherModel *m, const LauncherTheme &t) {
  char label[96];
  snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"), mod_package_extension(m->mod_provider));
  if (ImGui::Button(label)) request_mod_install(m, true);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  emoji_text_input("##mod_search", m->mods_search, sizeof m->mods_search, 0, "Search mods and options...");
  // Shows install results as well as failures, since both are written to error_text.
  if (m->error_text[0]) {
    ImGui::SameLine();
    ImGui::TextColored(t.warning, "%s", m->error_text);
  }
  ImGui::Spacing();
}

void draw_list(LauncherModel *m, const LauncherTheme &t, bool feature_ops) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  int n = p->package_count(p->user_data);
  int first_listed = -1, rows = 0;
  bool selected_listed = false;
  RecompLauncherCModPackage pkg;
  for (int i = 0; i < n; ++i) {
    // Skipped packages leave gaps in the row numbers on purpose: i stays the provider's index,
    // which draw_detail later passes back to package_get.
    if (!fetch_package(p, i, &pkg) || !launcher_mod_package_listed(p, &pkg)) continue;
    if (first_listed < 0) first_listed = i;
    if (i == m->mods_package_index) selected_listed = true;
    // Tested after the selection check above, so a package that the search hides still counts as
    // listed, and typing a search does not by itself move the selection.
    if (!mod_text_matches(m->mods_search, pkg)) continue;
    // The index as id keeps two rows apart when name and version are the same.
    ImGui::PushID(i);
    char text[196];
    if (feature_ops)
      snprintf(text, sizeof text, "%s\n%s", pkg.name, pkg.version);
    else
      snprintf(text, sizeof text, "%s\n%s  %s", pkg.name, pkg.version, pkg.enabled ? "[enabled]" : "[disabled]");
    if (ImGui::Selectable(text, i == m->mods_package_index, 0, ImVec2(0, 52))) m->mods_package_index = i;
    if (pkg.needs_attention) ImGui::TextColored(t.warning, "%s", pkg.status);
    ImGui::PopID();
    ++rows;
  }
  // Covers both a provider with no listed packages and a search without hits.
  if (rows == 0) ImGui::TextColored(t.text_muted, "%s", "No matching packages.");
  if (first_listed >= 0 && !selected_listed) m->mods_package_index = first_listed;
  ImGui::EndChild();
}

// Draws nothing unless the provider has all three version hooks and reports at least two versions
// of this package, so a single version shows no combo.
void draw_version_box(LauncherModel *m, const RecompLauncherCModPackage &pkg) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  if (!p->version_count || !p->version_get || !p->select) return;
  int count = p->version_count(p->user_data, pkg.id);
  if (count <= 1) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170);
  if (ImGui::BeginCombo("##mod_version", pkg.version)) {
    RecompLauncherCModVersion v;
    for (int i = 0; i < count; ++i) {
      memset(&v, 0, sizeof v);
      if (!p->version_get(p->user_data, pkg.id, i, &v)) continue;
      ImGui::PushID(i);
      // The && order matters: select runs only on the frame of the click, and a failure is
      // reported only when it was really called.
      if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user_data, pkg.id, v.version))
        mod_provider_failure(m);
      if (v.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  item_tooltip("Select an installed version (rollback)");
}

void draw_remove(LauncherModel *m, const RecompLauncherCModPackage &pkg) {
  // ImGui finds a popup by its name, so OpenPopup and BeginPopupModal must be given the same
  // string at the same id level; sharing one pointer keeps them equal.
  const char *popup = "Remove mod package?";
  ImGui::SameLine();
  if (ImGui::Button("Remove")) ImGui::OpenPopup(popup);
  if (!ImGui::BeginPopupModal(popup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextWrapped("Remove %s %s from this installation?", pkg.name, pkg.version);
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  // Has the same label as the button that opened the popup, but the modal is a window of its own,
  // so their ids do not clash.
  if (ImGui::Button("Remove", ImVec2(110, 0))) {
    const RecompLauncherCModProvider *p = m->mod_provider;
    // Names the version as well as the package, so the request covers the version shown and not
    // the package as a whole.
    if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
      // Steps back one provider index: removing at 3 selects 2, and 0 stays 0. If that index is
      // not a listed package, draw_list moves to the first listed one on the next frame.
      if (m->mods_package_index > 0) --m->mods_package_index;
    } else {
      mod_provider_failure(m);
    }
    // Closes after a failure too; the message then appears in the top line.
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Fetches the package again by index instead of taking it from draw_list, so it shows the
// selection as the list left it in this same frame.
void draw_detail(LauncherModel *m, const LauncherTheme &t, bool feature_ops) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  RecompLauncherCModPackage pkg;
  if (!fetch_package(p, m->mods_package_index, &pkg) || !launcher_mod_package_listed(p, &pkg)) {
    ImGui::TextColored(t.text_muted, "%s", "Install or select a package to configure it.");
    // ImGui wants EndChild after every BeginChild, so the early return has to close the child as
    // well.
    ImGui::EndChild();
    return;
  }
  ImGui::TextColored(t.accent_alt, "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(t.text_muted, "%s", pkg.version);
  if (pkg.author[0]) draw_linkified_mod_author(pkg.author, pkg.links, pkg.link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  draw_mod_source_line(pkg.source_label, pkg.source_url, t);
  if (pkg.license[0]) ImGui::TextColored(t.text_muted, "License: %s", pkg.license);
  ImGui::Spacing();
  if (!feature_ops) {
    // The checkbox edits a local copy. The next frame reads the state from the provider again, so
    // the box follows what the provider reports and not the click.
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on)) {
      if (p->enable && p->enable(p->user_data, pkg.id, on ? 1 : 0)) mod_provider_notice(m);
      else mod_provider_failure(m);
    }
  }
  draw_version_box(m, pkg);
  if (pkg.removable) draw_remove(m, pkg);
  ImGui::Separator();
  if (!feature_ops && pkg.option_count > 0) draw_mod_package_options(m, t, pkg);
  ImGui::EndChild();
}

}  // namespace

// Checks the two package hooks once for the helpers below it, which call them untested. The list
// is drawn before the detail because it may change the selected index that the detail reads.
void draw_mod_packages(LauncherModel *m, const LauncherTheme &t) {
  if (!m || !m->mod_provider) return;
  const RecompLauncherCModProvider *p = m->mod_provider;
  if (!p->package_count || !p->package_get) return;
  bool feature_ops = mod_feature_ops_offered(p);
  draw_top_line(m, t);
  draw_list(m, t, feature_ops);
  ImGui::SameLine();
  draw_detail(m, t, feature_ops);
}

// Each round looks for the link name that occurs earliest from pos on, draws the text before it
// plainly and the name as a link, then continues behind it. With "Ann and Bo" and links for Bo and
// Ann, it finds Ann at 0, draws " and " plainly, then finds Bo at 8.
void draw_linkified_mod_author(const char *author, const RecompLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &t) {
  if (!author || !*author) return;
  ImGui::TextColored(t.text_muted, "%s", "by: ");
  // Takes a start and a length because the pieces lie inside the author string and have no
  // terminator of their own.
  auto plain = [&](const char *from, size_t len) {
    if (len == 0) return;
    ImGui::SameLine(0, 0);
    ImGui::PushStyleColor(ImGuiCol_Text, t.text_muted);
    ImGui::TextUnformatted(from, from + len);
    ImGui::PopStyleColor();
  };
  size_t total = strlen(author);
  if (count < 1 || !links) {
    plain(author, total);
    return;
  }
  if (count > 8) count = 8;
  size_t pos = 0;
  while (pos < total) {
    const RecompLauncherCModAuthorLink *best = nullptr;
    size_t best_at = 0;
    for (int i = 0; i < count; ++i) {
      const RecompLauncherCModAuthorLink &l = links[i];
      // An empty name must be skipped: strstr would find it at pos with length zero, pos would not
      // advance and the loop would never end.
      if (!l.name[0] || !l.url[0]) continue;
      const char *hit = strstr(author + pos, l.name);
      if (!hit) continue;
      size_t at = size_t(hit - author);
      // Strictly less, so on a tie the entry listed first wins: with "Ann" before "Ann Lee", the
      // text "Ann Lee" links just "Ann".
      if (!best || at < best_at) best = &l, best_at = at;
    }
    if (!best) break;
    plain(author + pos, best_at - pos);
    ImGui::SameLine(0, 0);
    // The offset in the string is the id, so a name that occurs twice gives two separate links.
    ImGui::PushID(int(best_at));
    mod_link(best->name, best->url, t);
    ImGui::PopID();
    pos = best_at + strlen(best->name);
  }
  // Draws what follows the last link, or the whole string when no name was found.
  plain(author + pos, total - pos);
}
