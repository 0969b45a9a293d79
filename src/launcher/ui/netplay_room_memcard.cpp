// P2's memory-card button on the PlayStation profile: a small card icon that
// shows whether P2's slot-1 card joins the match, and toggles P2's offer
// (for P2) or the host's permission for guest cards (for the host).
#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_room.h"

namespace {

// Draws a small card icon over an invisible button of the same 26 by 18 size and turns a click
// into a provider call. Each frame lobby_memcard_button works out from the callbacks, the local
// settings and P2's member record whether the card is in and whether this user may change it, then
// draws, handles the click and picks one tooltip. Nothing is kept between frames, so the icon
// changes only once the provider reports the new state.
void draw_card(const LauncherTheme &th, ImVec2 p, bool card_in, bool hovered) {
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + 26, p.y + 18);
  if (card_in) {
    ImVec4 fill = th.accent;
    // Scales the theme's own alpha instead of replacing it, so a translucent accent stays
    // proportionally fainter.
    fill.w *= hovered ? 0.55f : 0.35f;
    dl->AddRectFilled(p, q, ImGui::GetColorU32(fill), 3.0f);
  }
  ImU32 line = ImGui::GetColorU32(card_in ? th.accent : th.text_muted);
  dl->AddRect(p, q, line, 3.0f);
  dl->AddRectFilled(ImVec2(p.x + 4, p.y + 3), ImVec2(q.x - 4, p.y + 7), line, 1.0f);  // label strip
  // Steps of 4.5 put the last contact at x 18.5 to 21.5, inside the 26-wide card.
  for (int i = 0; i < 4; ++i)                                                           // contacts
    dl->AddRectFilled(ImVec2(p.x + 5 + i * 4.5f, q.y - 6), ImVec2(p.x + 8 + i * 4.5f, q.y - 2), line);
}

}  // namespace

void lobby_memcard_button(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                          const LobbyMember &p2, bool am_host) {
  // A provider without this callback has no host switch, so guest cards count as allowed.
  bool allowed = !cb->guest_cards_allowed || cb->guest_cards_allowed(cb->user) != 0;
  bool local_card = m->settings.memcard_enabled[0] && m->settings.memcard_path[0][0];
  bool card_in = allowed && p2.card_reported && p2.has_card && p2.card_offered;
  bool self = p2.self != 0;
  // P2 can still click with no local card while an offer stands, so the offer can be withdrawn
  // after the card is disabled.
  bool clickable = self ? (local_card || p2.card_offered) : (am_host && cb->set_guest_cards_allowed);
  ImGui::SameLine(0, 8);
  // Read before the button is submitted, because submitting it moves the cursor and the icon would
  // land elsewhere.
  ImVec2 p = ImGui::GetCursorScreenPos();
  bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
  draw_card(th, p, card_in, ImGui::IsItemHovered());
  if (clicked && clickable) {
    if (self)
      cb->memcard_offer(cb->user, local_card ? 1 : 0, p2.card_offered ? 0 : 1);
    else
      cb->set_guest_cards_allowed(cb->user, allowed ? 0 : 1);
  }
  char name[256], tip[800];
  emoji_display(p2.name, name, sizeof name);
  // The order matters: the host's switch outranks everything, and the branches after card_in can
  // assume that guest cards are allowed but P2's is not in.
  if (!allowed) {
    snprintf(tip, sizeof tip,
             "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot choices "
             "only.%s",
             am_host && !self ? "\nClick to allow P2's card." : "");
  } else if (card_in) {
    snprintf(tip, sizeof tip,
             "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. "
             "The host's slot-2 card is not used.%s",
             name, clickable ? "\nClick to turn it off." : "");
  } else if (!p2.card_reported) {
    snprintf(tip, sizeof tip, "%s's launcher cannot bring a memory card (older build).", name);
  } else if (self && local_card) {
    snprintf(tip, sizeof tip, "%s",
             "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games "
             "like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
  } else if (!self && p2.has_card) {
    snprintf(tip, sizeof tip, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name, name);
  } else if (self) {
    snprintf(tip, sizeof tip, "%s",
             "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
  } else {
    snprintf(tip, sizeof tip, "%s has no slot-1 memory card to bring.", name);
  }
  item_tooltip(tip);
}
