// The room's header line (the mods the match will run) and its footer row:
// Leave Lobby, Settings or Room Info, Mods or View Mods, and the host's
// PLAY, which settles the input delay and prediction window from the
// players' latency before it asks the provider to start the match.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/mod_provider.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_room.h"
#include "launcher/ui/netplay_signin.h"

namespace {

// Draws the lobby page's header and footer straight from the provider's callbacks, checking
// optional ones for null before use. draw_lobby_room_controls takes one LobbySnapshot per frame
// and picks host or guest labels from it. A press of PLAY runs host_start, which writes to both
// the LauncherModel and the provider, so the two hold the same timing values when the match is
// requested. The dialogs are not drawn here: the buttons only raise flags in m->np. Both public
// functions put the ImGui cursor back where they found it, because they place their items by
// absolute position.
constexpr float kRowHeight = 46.0f;

const RecompLauncherCNetplayCallbacks *provider(const LauncherModel *m) { return np_ui_provider(m); }

void set_status(LauncherModel *m, const char *text) {
  snprintf(m->np.status_line, sizeof m->np.status_line, "%s", text);
}

// "Mods: vanilla match", "Mods: %s" or "Mods: %s +%d more" over the listed
// features that are enabled.
void mods_line(const RecompLauncherCModProvider *p, char *out, size_t size) {
  // Both feature callbacks are needed to read the list; without either one the count is 0 and the
  // line falls through to the vanilla text.
  int count = p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
  auto f = std::make_unique<RecompLauncherCModFeature>();
  char first[sizeof f->name] = "";
  int enabled = 0;
  for (int i = 0; i < count; ++i) {
    // The one record is reused for each feature, so it is cleared first and a field the provider
    // leaves unset cannot carry over from the previous feature.
    memset(f.get(), 0, sizeof *f);
    if (!p->feature_get(p->user_data, i, f.get()) || !f->enabled || !launcher_mod_feature_listed(p, f.get()))
      continue;
    // Only the first enabled name is kept. The precision stops the read inside f->name even when
    // the provider filled the array without a terminator.
    if (enabled++ == 0) snprintf(first, sizeof first, "%.*s", static_cast<int>(sizeof f->name - 1), f->name);
  }
  // With three enabled features the first of which is called A, enabled is 3 and the line reads
  // "Mods: A +2 more".
  if (enabled == 0)
    snprintf(out, size, "%s", "Mods: vanilla match");
  else if (enabled == 1)
    snprintf(out, size, "Mods: %s", first);
  else
    snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
}

// The highest latency among the other members; -1 when none is known.
int highest_peer_ping(const RecompLauncherCNetplayCallbacks *cb) {
  int count = cb->member_count && cb->member_record ? cb->member_count(cb->user) : 0;
  int ping = -1;
  for (int i = 0; i < count; ++i) {
    LobbyMember member;
    memset(&member, 0, sizeof member);
    // Members whose record cannot be read are skipped, and so is this player's own entry. Peers at
    // 40 and 85 give 85.
    if (cb->member_record(cb->user, i, &member) && !member.self) ping = std::max(ping, static_cast<int>(member.latency_ms));
  }
  return ping;
}

// The order matters: rollback mode feeds the automatic delay, and the delay feeds the automatic
// prediction window. Each value is sent to the provider before start_match is called.
void host_start(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  if (cb->rollback_set) cb->rollback_set(cb->user, m->rollback_on ? 1 : 0);
  int ping = highest_peer_ping(cb);
  if (!m->np.manual_delay && cb->delay_set) {
    m->netplay_delay_frames = np_auto_input_delay(ping, m->rollback_on);
    cb->delay_set(cb->user, m->netplay_delay_frames);
  }
  // Uses the delay now in the model, whether it was just computed or typed by hand. With rollback
  // off no window is computed or sent.
  if (m->rollback_on && !m->np.manual_prediction && cb->prediction_set) {
    m->netplay_window_frames = np_auto_prediction_window(m->netplay_delay_frames);
    cb->prediction_set(cb->user, m->netplay_window_frames);
  }
  if (cb->start_option) {
    // Any nonzero missing count makes the option 0; with none missing, or no callback to ask, it
    // is 1.
    bool missing = cb->missing_mods && cb->missing_mods(cb->user, 1) != 0;
    cb->start_option(cb->user, missing ? 0 : 1);
  }
  // Zero means the request was accepted. A provider without start_match ends in the same message
  // as a refusal.
  if (!cb->start_match || cb->start_match(cb->user, &m->settings) != 0) {
    set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->np.status_line[0] = '\0';
  // The match may be ready as soon as the request returns; otherwise the status line shows that
  // the start is pending.
  if (cb->match_ready && cb->match_ready(cb->user))
    np_try_launch(m);
  else
    set_status(m, "Starting match\xE2\x80\xA6");
}

void leave_button(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  bool leave = ImGui::Button("Leave Lobby", ImVec2(150, kRowHeight));
  // Popped before the early return, so the four pushed colours are removed on frames without a
  // click too.
  ImGui::PopStyleColor(4);
  if (!leave) return;
  // The room's local state is cleared before the provider leaves and the view changes, so the next
  // room does not start with this one's address, player limit or synced settings.
  m->np.lan_room = false;
  m->np.room_address[0] = '\0';
  m->room_max_players = 0;
  g_lobby_settings_synced = false;
  if (cb->leave_room) cb->leave_room(cb->user);
  launcher_model_set_view(m, kViewNetplay);
}

// Occupied spectator places count as well as seated players, so one player and one spectator make
// 2.
int room_members(const LobbySnapshot &s) {
  int n = s.seated_players;
  for (int i = 0; i < s.spectator_capacity; ++i) n += s.spectator_occupied[i];
  return n;
}

}  // namespace

void draw_lobby_header_line(LauncherModel *m, float top) {
  char line[200];
  if (m->mod_provider)
    mods_line(m->mod_provider, line, sizeof line);
  else
    snprintf(line, sizeof line, "%s", "LOBBY");
  ImVec2 keep = ImGui::GetCursorPos();
  ImVec2 size = ImGui::CalcTextSize(line);
  float right = ImGui::GetWindowContentRegionMax().x;
  // Right-aligned by the measured text width and centred in a band 34 high that starts 6 below
  // top: text 14 high is drawn at top + 16.
  ImGui::SetCursorPos(ImVec2(right - size.x, top + 6 + (34 - size.y) * 0.5f));
  ImGui::TextColored(g_th.accent_alt, "%s", line);
  ImGui::SetCursorPos(keep);
}

void draw_lobby_room_controls(LauncherModel *m, const LauncherTheme &th, float left, float right, float row_top) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb) return;
  LobbySnapshot snap;
  // The snapshot is taken before any button is handled, so the rest of the row is drawn from it
  // even in the frame where Leave Lobby is clicked.
  np_lobby_snapshot(m, cb, &snap);
  ImVec2 keep = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(left, row_top));
  leave_button(m, cb);
  ImGui::SetCursorPos(ImVec2(left + 160, row_top));
  if (ImGui::Button(snap.am_host ? "Settings" : "Room Info", ImVec2(130, kRowHeight))) {
    m->np.lobby_settings_open = true;
    // Makes the settings dialog read the provider's values again when it opens, instead of showing
    // what the model last held.
    g_lobby_settings_synced = false;
  }
  item_tooltip(snap.am_host ? "Room address, match settings, and the mod plan"
                            : "Room address and the settings the host chose");
  if (m->mod_provider) {
    ImGui::SetCursorPos(ImVec2(left + 300, row_top));
    if (ImGui::Button(snap.am_host ? "Mods" : "View Mods", ImVec2(130, kRowHeight))) m->np.lobby_mods_open = true;
    item_tooltip(snap.am_host ? "Pick the mods everyone in this lobby will run"
                              : "See the mods the host has enabled for this lobby");
  }
  if (snap.am_host) {
    ImGui::SetCursorPos(ImVec2(right - 210, row_top));
    // The first reason that applies wins, and null means the match can be started. The same
    // pointer enables PLAY and supplies the tooltip shown while it is disabled.
    const char *why = room_members(snap) < 2 ? "Waiting for another player to join"
                      : snap.players_waiting > 0 ? "Waiting for every player to install this lobby's mods"
                                                 : nullptr;
    if (neon_cta("##lobby_play", "PLAY", 210, kRowHeight, why == nullptr, true)) host_start(m, cb);
    if (why) item_tooltip(why, true);
  } else {
    const char *text = "Waiting for the host to start\xE2\x80\xA6";
    ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorPos(ImVec2(right - 210, row_top + (kRowHeight - size.y) * 0.5f));
    ImGui::TextColored(th.text_muted, "%s", text);
  }
  ImGui::SetCursorPos(keep);
}
