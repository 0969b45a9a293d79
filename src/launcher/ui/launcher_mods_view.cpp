// The Mods view's frame: the ROM patch block when offered, the packages the
// provider could not load, and the switch between the features page and
// the installed-packages page (only the latter for providers that edit
// mods per package).
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_theme.h"

namespace {

void draw_failed_packages(const LauncherModel *m, const LauncherTheme &t) {
  const RecompLauncherCModProvider *p = m->mod_provider;
  if (!p->failed_package_count || !p->failed_package_get) return;
  int n = p->failed_package_count(p->user_data);
  if (n <= 0) return;
  char header[96];
  snprintf(header, sizeof header,
           n > 1 ? "%d mod packages could not be loaded" : "%d mod package could not be loaded", n);
  if (!ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::TextColored(t.text_muted, "%s",
                     "These are not installed. Fix the manifest and restart, or run: wexpack validate <path>");
  RecompLauncherCModDiagnostic d;
  for (int i = 0; i < n; ++i) {
    memset(&d, 0, sizeof d);
    if (!p->failed_package_get(p->user_data, i, &d)) continue;
    ImGui::PushID(i);
    ImGui::TextColored(t.warning, "%s", d.related_package_id[0] ? d.related_package_id : d.key);
    ImGui::TextWrapped("%s", d.message);
    ImGui::PopID();
  }
  ImGui::Separator();
}

}  // namespace

void draw_mods_view(LauncherModel *m, const LauncherTheme &t) {
  if (m->rom_patch_offered) {
    draw_rom_patch(m, t);
    ImGui::Dummy(ImVec2(0, 8));
  }
  if (!m->mod_provider) return;
  draw_failed_packages(m, t);
  if (!mod_feature_ops_offered(m->mod_provider)) {
    m->mods_packages_view = true;
    draw_mod_packages(m, t);
    return;
  }
  if (ImGui::RadioButton("Features", !m->mods_packages_view)) m->mods_packages_view = false;
  ImGui::SameLine();
  if (ImGui::RadioButton("Installed packages", m->mods_packages_view)) m->mods_packages_view = true;
  if (m->mods_packages_view)
    draw_mod_packages(m, t);
  else
    draw_mod_features(m, t);
}
