// The lobby browser page, its footer actions and the header's name button.
#include "launcher/ui/netplay_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/moderation.h"
#include "launcher/netplay_model.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_router.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_host_dialog.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_player_modals.h"
#include "launcher/ui/netplay_signin.h"

bool g_lobby_settings_synced = false;
bool g_np_network_settings_open = false;
bool g_np_join_direct_open = false;

namespace {

constexpr float kRowHeight = 32.0f;
constexpr float kOnlineRowHeight = 26.0f;
constexpr float kOnlineWidth = 300.0f;
constexpr float kOnlineGap = 20.0f;
constexpr float kOnlineMinWidth = 880.0f;
constexpr float kChatHeight = 230.0f;
constexpr float kFooterNarrow = 708.0f;
constexpr float kFooterButton = 46.0f;

void set_status(LauncherModel *m, const char *text) { safe_copy(m->np.status_line, sizeof m->np.status_line, text); }

bool starts_with(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The cursor moved down so one line of text sits in the middle of a row.
void centre_in_row(float row_top, float row_height, float item_height) {
  ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - item_height) * 0.5f));
}

void muted(const LauncherTheme &th, const char *text) { ImGui::TextColored(th.text_muted, "%s", text); }

// Steps 2 to 6 of a frame: settings, name prompt, listing, poll, errors
// and the connection status.
void browser_upkeep(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  np_load_network_settings_once(m);
  NetplaySession &np = m->np;
  if (!np_effective_name(m)[0] && !np.name_prompt_open && !np.name_prompt_shown) {
    np.name_prompt_shown = true;
    np_open_name_editor(m, np_effective_name(m));
  }
  if (!np.listed_once) {
    np_connect_and_list(m);
    m->lobby_selection = -1;
  }
  if (cb->poll) cb->poll(cb->user);
  np_ingest_last_error(m, cb);
  if (cb->match_ready && cb->match_ready(cb->user)) np_try_launch(m);
  bool connected = cb->connected && cb->connected(cb->user);
  if (connected) {
    if (cb->connecting) cb->connecting(cb->user);
    if (starts_with(np.status_line, "Connecting")) np.status_line[0] = '\0';
  } else if (!(cb->connecting && cb->connecting(cb->user)) && np.listed_once &&
             starts_with(np.status_line, "Connecting")) {
    set_status(m, "Could not reach lobby server.");
  }
}

void lobby_name_cell(const LauncherTheme &th, const NetplayLobbyRecord &rec) {
  np_draw_country_flag(th, rec.country);
  char name[kEmojiTextMax];
  emoji_display(rec.name[0] ? rec.name : "Unnamed lobby", name, sizeof name);
  const char *tag = np_lobby_tag(rec.kind, rec.locked != 0);
  ImGui::PushStyleColor(ImGuiCol_Text, th.text);
  ImGui::TextUnformatted(name);
  ImGui::PopStyleColor();
  if (*tag) {
    ImGui::SameLine(0, 0);
    muted(th, tag);
  }
}

void join_clicked(LauncherModel *m, int index) {
  m->lobby_selection = index;
  m->np.status_line[0] = '\0';
  if (!launcher_model_netplay_disc_ok(m)) return set_status(m, "Mount the supported .cue dump before joining.");
  np_join_selected(m);
}

void lobby_row(LauncherModel *m, const LauncherTheme &th, int index, const NetplayLobbyRecord &rec) {
  ImGui::PushID(index);
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::TableSetColumnIndex(0);
  float top = ImGui::GetCursorPosY();
  if (ImGui::Selectable("##lobby_row", m->lobby_selection == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, kRowHeight))) {
    m->lobby_selection = index;
    m->np.status_line[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
  }
  float line = ImGui::GetTextLineHeight();
  ImGui::SameLine(0, 0);
  centre_in_row(top, kRowHeight, line);
  lobby_name_cell(th, rec);
  ImGui::TableSetColumnIndex(1);
  centre_in_row(top, kRowHeight, line);
  ImGui::Text("%d/%d", rec.players, rec.max_players);
  ImGui::TableSetColumnIndex(2);
  centre_in_row(top, kRowHeight, line);
  if (rec.spectators_allowed && rec.spectator_capacity > 0)
    ImGui::Text("%d/%d", rec.spectators, rec.spectator_capacity);
  else
    muted(th, "No");
  ImGui::TableSetColumnIndex(3);
  centre_in_row(top, kRowHeight, line);
  if (rec.latency_ms >= 0)
    ImGui::Text("%d ms", rec.latency_ms);
  else
    muted(th, "—");
  ImGui::TableSetColumnIndex(4);
  centre_in_row(top, kRowHeight, 24.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f));
  ImGui::BeginDisabled(!launcher_model_netplay_disc_ok(m));
  if (ImGui::Button("Join", ImVec2(64, 24))) join_clicked(m, index);
  ImGui::EndDisabled();
  ImGui::PopID();
}

void lobby_table(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  int count = cb->lobby_count ? cb->lobby_count(cb->user) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (count <= 0) {
      ImGui::TableNextRow(0, kRowHeight);
      ImGui::TableSetColumnIndex(0);
      centre_in_row(ImGui::GetCursorPosY(), kRowHeight, ImGui::GetTextLineHeight());
      muted(th, "No lobbies yet - host one.");
    }
    for (int i = 0; i < count; ++i) {
      NetplayLobbyRecord rec;
      memset(&rec, 0, sizeof rec);
      if (!cb->lobby_record || !cb->lobby_record(cb->user, i, &rec)) continue;
      rec.name[sizeof rec.name - 1] = rec.id[sizeof rec.id - 1] = rec.country[sizeof rec.country - 1] = '\0';
      lobby_row(m, th, i, rec);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void lobby_child(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, ImVec2 size) {
  ImGui::BeginChild("netplay_lobbies", size, false);
  ImGui::TextColored(th.accent_alt, "%s", "LOBBIES");
  if (m->np.status_line[0]) ImGui::TextColored(th.warning, "%s", m->np.status_line);
  ImGui::Spacing();
  np_push_blocks(m);
  if (cb->browse_scope) cb->browse_scope(cb->user, m->np.browse_mode == 1 ? 1 : 2);
  lobby_table(m, th, cb);
  ImGui::EndChild();
}

void online_row(LauncherModel *m, const LauncherTheme &th, int index, const NetplayOnlinePlayer &p) {
  ImGui::PushID(index);
  ImGui::TableNextRow(0, kOnlineRowHeight);
  ImGui::TableSetColumnIndex(0);
  np_draw_country_flag(th, p.country);
  const char *name = p.name[0] ? p.name : "Player";
  if (p.self) {
    np_emoji_text(th.accent_alt, name);
    ImGui::SameLine();
    muted(th, "(you)");
  } else {
    np_emoji_text(th.text, name);
    np_player_menu(m, th, p.account_id, p.name, nullptr);
    if (recomp_moderation_is_ignored(p.account_id)) {
      ImGui::SameLine();
      muted(th, "(ignored)");
    }
  }
  ImGui::TableSetColumnIndex(1);
  if (p.in_room) {
    if (p.hosting)
      ImGui::TextColored(th.success, "%s", "Hosting");
    else
      ImGui::TextColored(th.text, "%s", "In lobby");
    if (p.room_name[0] && ImGui::IsItemHovered()) {
      char room[kEmojiTextMax];
      emoji_display(p.room_name, room, sizeof room);
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(room);
      ImGui::EndTooltip();
    }
  } else {
    muted(th, "Browsing");
  }
  ImGui::PopID();
}

void online_child(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                  float height) {
  ImGui::BeginChild("netplay_online", ImVec2(kOnlineWidth, height), false);
  int count = cb->online_count(cb->user);
  ImGui::TextColored(th.accent_alt, "%s", "PLAYERS ONLINE");
  ImGui::SameLine();
  ImGui::TextColored(th.text_muted, "%d", std::max(count, 0));
  item_tooltip("Players on the lobby server for this game.");
  if (count <= 0) {
    muted(th, "Nobody else is online for this game.");
  } else if (ImGui::BeginTable("netplay_online_table", 2)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      NetplayOnlinePlayer p;
      memset(&p, 0, sizeof p);
      if (!cb->online_record(cb->user, i, &p)) continue;
      p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = '\0';
      p.country[sizeof p.country - 1] = p.room_name[sizeof p.room_name - 1] = '\0';
      if (!p.self && recomp_moderation_is_blocked(p.account_id)) continue;
      online_row(m, th, i, p);
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}

void server_chat_child(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  ImGui::BeginChild("netplay_server_chat", ImVec2(0, kChatHeight), false);
  ChatPanelIo io{cb->user, cb->server_chat_send, cb->server_chat_count, cb->server_chat_message};
  NetplaySession &np = m->np;
  draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                  "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are here.",
                  "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                  np.server_chat_input, sizeof np.server_chat_input, &np.server_chat_last_seq, &np.server_chat_focus);
  ImGui::EndChild();
}

}  // namespace

void draw_netplay(LauncherModel *m, const LauncherTheme &th) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  np_view_size_choice(m);
  browser_upkeep(m, cb);

  bool online = m->np.browse_mode != 1;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  bool show_online = online && cb->online_count && cb->online_record && avail.x >= kOnlineMinWidth;
  bool show_chat = online && cb->server_chat_send && cb->server_chat_count && cb->server_chat_message &&
                   cb->connected && cb->connected(cb->user);
  float gap = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
  float lobby_h = show_chat && avail.y > 430.0f ? avail.y - kChatHeight - gap - 2.0f : 0.0f;
  float lobby_w = show_online ? avail.x - (kOnlineWidth + kOnlineGap) : 0.0f;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  lobby_child(m, th, cb, ImVec2(lobby_w, lobby_h));
  if (show_online) {
    ImGui::SameLine(0, kOnlineGap);
    online_child(m, th, cb, lobby_h);
  }
  if (show_chat) {
    ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
    server_chat_child(m, th, cb);
  }
  ImGui::PopStyleColor();
}

void np_follow_lobby(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  bool in_room = cb->in_room && cb->in_room(cb->user);
  if (in_room && m->view != kViewLobby) {
    launcher_model_set_view(m, kViewLobby);
    g_lobby_settings_synced = false;
  } else if (!in_room && m->view == kViewLobby) {
    m->np.lan_room = false;
    m->np.room_address[0] = '\0';
    launcher_model_set_view(m, kViewNetplay);
    g_lobby_settings_synced = false;
  }
}

void draw_netplay_name_button(LauncherModel *m, float x, float y) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  const char *name = np_effective_name(m);
  char label[kEmojiTextMax + 16];
  char *end = name[0] ? emoji_display(name, label, kEmojiTextMax) : label + snprintf(label, 32, "Set player name");
  snprintf(end, label + sizeof label - end, "###np_name_button");
  ImVec2 keep = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(x, y));
  if (ImGui::Button(label, ImVec2(170, 34))) {
    const char *account = cb->sign_in_state && cb->account_name && cb->sign_in_state(cb->user) == 2
                              ? cb->account_name(cb->user)
                              : nullptr;
    np_open_name_editor(m, account && *account ? account : m->settings.player_name);
  }
  ImGui::SetCursorPos(keep);
}

// ---- Footer actions ------------------------------------------------------

namespace {

struct AutomatchView {
  bool built;     // the provider has automatch at all
  bool offered;   // the server offers it
  int state;      // 1 queued, 2 and 3 an offer is pending
  bool offer_pending;
};

AutomatchView automatch_view(const LauncherModel *m) {
  AutomatchView v{};
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  v.built = cb && cb->automatch_offered;
  v.offered = v.built && cb->automatch_offered(cb->user);
  v.state = cb && cb->automatch_state ? cb->automatch_state(cb->user) : 0;
  v.offer_pending = v.state == 2 || v.state == 3;
  return v;
}

int automatch_waiting(const LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  return cb && cb->automatch_waiting ? cb->automatch_waiting(cb->user) : 0;
}

const char *automatch_tip(const LauncherModel *m, const AutomatchView &v) {
  if (!v.built) return "This build has no automatch support yet";
  if (!v.offered) return "This lobby server does not offer automatch";
  if (v.offer_pending) return "Answer the match offer to continue";
  if (v.state == 1)
    return automatch_waiting(m) > 0 ? "Others are waiting in this queue - click to leave"
                                    : "Nobody else is waiting yet - click to leave";
  return "Queue for a match against anyone else waiting";
}

void automatch_clicked(LauncherModel *m, const AutomatchView &v) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  if (v.state == 1) {
    if (cb->automatch_leave) cb->automatch_leave(cb->user);
    return;
  }
  if (cb->automatch_queue_count && cb->automatch_queue_count(cb->user) > 1)
    g_np_automatch_open = true;
  else
    np_automatch_queue(m, "");
}

void network_settings_clicked(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  const char *current = cb && cb->server_text ? cb->server_text(cb->user) : nullptr;
  safe_copy(m->server_text, sizeof m->server_text, current ? current : "");
  g_np_network_settings_open = true;
}

void refresh_clicked(LauncherModel *m) {
  np_connect_and_list(m);
  m->lobby_selection = -1;
}

const char *kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

void narrow_actions(LauncherModel *m, float left, float row_top) {
  ImGui::SetCursorPos(ImVec2(left, row_top));
  if (ImGui::Button("Actions##np_footer", ImVec2(160, kFooterButton))) ImGui::OpenPopup("##netplay_footer_menu");
  if (!ImGui::BeginPopup("##netplay_footer_menu")) return;
  ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false);
  if (ImGui::Selectable("Host Lobby")) np_footer_host_lobby(m);
  if (ImGui::Selectable("Network Settings")) network_settings_clicked(m);
  if (ImGui::Selectable("Refresh")) refresh_clicked(m);
  item_tooltip(kRefreshTip);
  if (m->np.browse_mode == 1) {
    if (ImGui::Selectable("Join Direct")) g_np_join_direct_open = true;
  } else {
    AutomatchView v = automatch_view(m);
    char label[64];
    np_automatch_label(m, label, sizeof label);
    ImGui::BeginDisabled(!v.offered || v.offer_pending);
    if (ImGui::Selectable(label)) automatch_clicked(m, v);
    ImGui::EndDisabled();
    item_tooltip(automatch_tip(m, v), true);
  }
  ImGui::EndChild();
  ImGui::EndPopup();
}

void wide_actions(LauncherModel *m, const LauncherTheme &th, float left, float right, float row_top) {
  ImGui::SetCursorPos(ImVec2(left, row_top));
  if (neon_cta("##np_host", "Host Lobby", 190, kFooterButton, true, false)) np_footer_host_lobby(m);
  ImGui::SetCursorPos(ImVec2(left + 200, row_top));
  if (ImGui::Button("Network Settings", ImVec2(170, kFooterButton))) network_settings_clicked(m);
  ImGui::SetCursorPos(ImVec2(left + 380, row_top));
  if (ImGui::Button("Refresh", ImVec2(120, kFooterButton))) refresh_clicked(m);
  item_tooltip(kRefreshTip);
  ImGui::SetCursorPos(ImVec2(right - 190, row_top));
  if (m->np.browse_mode == 1) {
    if (ImGui::Button("Join Direct", ImVec2(190, kFooterButton))) g_np_join_direct_open = true;
    return;
  }
  AutomatchView v = automatch_view(m);
  char label[64];
  np_automatch_label(m, label, sizeof label);
  if (neon_cta("##np_automatch", label, 190, kFooterButton, v.offered && !v.offer_pending, false))
    automatch_clicked(m, v);
  item_tooltip(automatch_tip(m, v), true);
  if (v.state != 1) return;
  char waiting[32];
  snprintf(waiting, sizeof waiting, "%d waiting", automatch_waiting(m));
  float w = ImGui::CalcTextSize(waiting).x;
  ImVec2 origin = ImGui::GetWindowPos();
  ImGui::GetWindowDrawList()->AddText(
      ImVec2(origin.x - ImGui::GetScrollX() + right - 95 - w * 0.5f, origin.y - ImGui::GetScrollY() + row_top + kFooterButton + 2),
      ImGui::GetColorU32(th.text_muted), waiting);
}

}  // namespace

const char *np_lobby_tag(int kind, bool locked) {
  if (kind == 1) return locked ? "  [DED-Ezed] [locked]" : "  [DED-Ezed]";
  return locked ? "  [locked]" : "";
}

void np_automatch_label(const LauncherModel *m, char *out, int size) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  int state = cb && cb->automatch_state ? cb->automatch_state(cb->user) : 0;
  if (state == 1) {
    int secs = cb->automatch_seconds ? std::max(0, cb->automatch_seconds(cb->user)) : 0;
    snprintf(out, size, "⚡ %s %d:%02d", "Queued", secs / 60, secs % 60);
  } else {
    snprintf(out, size, "⚡ %s", "Automatch");
  }
}

void draw_netplay_footer_actions(LauncherModel *m, const LauncherTheme &th, float left, float right, float row_top) {
  if (right - left < kFooterNarrow)
    narrow_actions(m, left, row_top);
  else
    wide_actions(m, th, left, right, row_top);
}

void np_footer_host_lobby(LauncherModel *m) {
  if (!launcher_model_netplay_disc_ok(m)) return set_status(m, "Mount the supported .cue dump before hosting.");
  const char *name = np_effective_name(m);
  if (!name[0]) return np_open_name_editor(m, name);
  m->np.host_lan_scope = m->np.browse_mode == 1;
  if (!m->np.host_lan_scope) np_connect_and_list(m);
  np_refresh_host_ip(m);
  if (!m->lobby_name[0]) snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", name);
  np_host_dialog_open(m);
}

int np_auto_input_delay(int ping_ms, bool rollback) {
  if (rollback) {
    if (ping_ms < 50) return 4;
    if (ping_ms < 80) return 5;
    if (ping_ms < 120) return 7;
    if (ping_ms < 160) return 8;
    if (ping_ms < 200) return 9;
    return 10;
  }
  if (ping_ms < 0) return 4;
  return std::min(20, (ping_ms + 32) / 33 + 3);
}

int np_auto_prediction_window(int delay) { return std::min(16, std::max(delay, 2) + 4); }
