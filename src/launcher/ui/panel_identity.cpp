// The identity panel: one field on the settings block's console nickname and
// the host's optional note under it.
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/panel_identity.h"

#include <imgui.h>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_signin.h"

bool avail_identity(const LauncherModel *m) { return m && m->host && m->host->identity_offered != 0; }

void panel_identity_draw(LauncherModel *m, const LauncherTheme *theme) {
  begin_fit_child("identity", 0, true);
  eyebrow_tracked("ONLINE");
  ImGui::TextUnformatted("Player name");
  ImGui::SetNextItemWidth(-1.0f);
  // Emoji-aware: the field holds 16-bit characters, the name may hold emoji.
  emoji_text_input("##identity_name", m->settings.player_name, sizeof m->settings.player_name, 0, "console default");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("The name other players see online (the console nickname). Leave empty for the default.");
  const char *note = m->host ? m->host->identity_note : nullptr;
  if (note && *note) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, theme->text_muted);
    ImGui::TextWrapped("%s", note);
    ImGui::PopStyleColor();
  }
  end_fit_child();
}
