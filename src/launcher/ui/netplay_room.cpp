// The lobby room page: the players' and spectators' seat tables, the notes
// about linked consoles, memory cards and BIOS agreement, the seat-swap
// status, and the lobby chat beside them.
#include "launcher/ui/netplay_room.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/netplay_model.h"
#include "launcher/system_profiles.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_mode_page.h"

namespace {

// The row's minimum height, the drop area, the drag handle and the centring sums all use this
// value, so they stay aligned when it changes. The 34-unit kick box must still fit inside it.
constexpr float kRowHeight = 42.0f;
const char *const kBootEmoji = "\xF0\x9F\xA5\xBE";  // U+1F97E

// The text goes through "%s" because callers may pass a line containing a player's name, and a
// percent sign in it must not be read as a format.
void muted_wrapped(const LauncherTheme &th, const char *text) {
  ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// Moves the cursor down so a line of text sits centred in the row.
void centre_in_row(float line_height) {
  // With a line height of 18 the cursor moves down (42 - 18) * 0.5 = 12. A font taller than the
  // row gives 0 instead of pulling the text up into the row above.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (kRowHeight - line_height) * 0.5f));
}

// The provider's answer wins when it supplies the callback; the LAN flag counts only when it does
// not.
bool in_room(const LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  return cb->in_room ? cb->in_room(cb->user) != 0 : m->np.lan_room;
}

// ---- Drag and drop ------------------------------------------------------------

LobbyDropSide side_of(const LobbySeatView &table, int row) {
  // Turns a table row into a drop end. The row counts within its own table, while the seat number
  // runs across the room, hence the added first_seat. self and host are masked by occupied, so
  // member data in an empty seat never counts. name and prefix are borrowed pointers, so the
  // result must not outlive the table it came from.
  LobbyDropSide s{};
  const LobbyMember &member = table.members[row];
  s.seat = table.first_seat + row;
  s.spectator_table = table.spectators;
  s.occupied = table.occupied[row];
  s.self = s.occupied && member.self;
  s.host = s.occupied && member.host;
  s.name = member.name;
  s.prefix = table.prefix;
  s.row = row;
  return s;
}

// The member whose seat number lies in one of the tables.
bool find_source(int seat, const LobbySeatView *tables, int count, LobbyDropSide *out) {
  // Reverses the numbering of side_of. If the players hold seats 0 to 3 and the spectators start
  // at 4, seat 5 is row 5 of the first table, out of range, and then row 1 of the second. An empty
  // seat does not match, so the result is false and *out stays untouched when nobody sits there
  // any more.
  for (int t = 0; t < count; ++t) {
    int row = seat - tables[t].first_seat;
    if (row >= 0 && row < tables[t].seat_count && tables[t].occupied[row]) {
      *out = side_of(tables[t], row);
      return true;
    }
  }
  return false;
}

// A callback the provider leaves null becomes a forbidden action here. host_may_spectate needs
// both the callback and a true answer from it.
LobbyDropRules rules_of(const RecompLauncherCNetplayCallbacks *cb, bool am_host) {
  LobbyDropRules r{};
  r.am_host = am_host;
  r.can_move = cb->move_member != nullptr;
  r.can_request = cb->request_seat != nullptr;
  r.can_swap = cb->swap_seat != nullptr;
  r.host_may_spectate = cb->host_may_spectate && cb->host_may_spectate(cb->user) != 0;
  return r;
}

// Somebody else's row can be dragged only by a host whose provider can move members. One's own row
// can also be dragged by a guest, as long as a seat request or a swap is possible.
bool row_draggable(const LobbyDropSide &row, const LobbyDropRules &r) {
  if (!row.occupied) return false;
  if (!row.self) return r.am_host && r.can_move;
  return (r.am_host && r.can_move) || r.can_request || r.can_swap;
}

// Must be called right after the item that serves as the drop area, because ImGui attaches the
// target to the last submitted item. The end call belongs only to a begin that returned true.
void drop_target(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, const LobbyDropSide &target,
                 const LobbySeatView *tables, int table_count, const LobbyDropRules &rules) {
  if (!ImGui::BeginDragDropTarget()) return;
  if (const ImGuiPayload *p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
    int seat = 0;
    // The payload is raw bytes, so its size is checked before it is copied into an int.
    if (p->DataSize == sizeof seat) {
      memcpy(&seat, p->Data, sizeof seat);
      LobbyDropSide source;
      // The payload carries only a seat number, so the source is looked up in this frame's tables
      // rather than remembered from the start of the drag. Passing both tables is what lets a row
      // go from players to spectators and back.
      if (find_source(seat, tables, table_count, &source)) lobby_drop_apply(m, cb, source, target, rules);
    }
  }
  ImGui::EndDragDropTarget();
}

// The order matters: an empty seat is settled before any member data is read, and the host test
// comes before the table test, so a host in the spectator table reads "Host" and not "Watching".
const char *status_word(const LobbySeatView &table, int row) {
  if (!table.occupied[row]) return "Waiting";
  if (table.members[row].host) return "Host";
  return table.spectators ? "Watching" : "Connected";
}

void drag_handle(const LauncherTheme &th, const LobbySeatView &table, int row, bool draggable) {
  // Taken before the button is submitted, since that moves the cursor and the bars are drawn
  // relative to the handle's corner.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(30, kRowHeight));
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImU32 colour = ImGui::GetColorU32(draggable ? th.text_muted : th.border);
  float cx = p.x + 15, cy = p.y + kRowHeight * 0.5f;
  // Three bars, 4 units apart around the row's middle: for a row top at 100 the middle is 121 and
  // the bars lie at 117, 121 and 125.
  for (int i = -1; i <= 1; ++i)
    dl->AddLine(ImVec2(cx - 7, cy + 4.0f * i), ImVec2(cx + 7, cy + 4.0f * i), colour, 1.5f);
  if (!draggable) return;
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
    int seat = table.first_seat + row;
    // ImGui copies the payload bytes, so the address of a local is fine. The widgets that follow,
    // up to the end of the source, form the preview shown at the mouse.
    ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &seat, sizeof seat);
    char label[16];
    // Labels count from 1 within each table, so the first spectator is "S1" whatever its seat
    // number in the room.
    snprintf(label, sizeof label, "%s%d", table.prefix, row + 1);
    char name[256];
    emoji_display(table.members[row].name, name, sizeof name);
    ImGui::BeginGroup();
    ImGui::TextUnformatted(label);
    ImGui::SameLine(0, 28);
    ImGui::TextUnformatted(name);
    ImGui::SameLine(0, 28);
    ImGui::TextUnformatted(status_word(table, row));
    ImGui::EndGroup();
    ImGui::EndDragDropSource();
  }
}

void status_cell(const LauncherTheme &th, const LobbySeatView &table, int row, float line_height) {
  centre_in_row(line_height);
  const LobbyMember &member = table.members[row];
  // A host in the spectator table is left out, so that row keeps the success colour and gets no
  // "Watching" tooltip.
  bool watching = table.occupied[row] && !member.host && table.spectators;
  bool muted = !table.occupied[row] || watching;
  ImGui::TextColored(muted ? th.text_muted : th.success, "%s", status_word(table, row));
  if (!table.occupied[row]) return;
  if (watching) item_tooltip("Runs the match in sync. Its controllers do not reach the game.");
  // With an unknown BIOS there is no tooltip, rather than a guess built from the other flags.
  if (member.bios_known) {
    char tip[64];
    snprintf(tip, sizeof tip, "BIOS: %s%s", member.openbios ? "OpenBIOS" : "SCPH-1001",
             member.has_scph_dump ? "" : " (no SCPH dump)");
    item_tooltip(tip);
  }
}

void latency_cell(const LauncherTheme &th, const LobbySeatView &table, int row, float line_height) {
  centre_in_row(line_height);
  char text[16];
  bool known = lobby_latency_text(table.members[row], table.occupied[row], text, sizeof text);
  ImGui::TextColored(known ? th.text : th.text_muted, "%s", text);
}

// lobby_kick_reason decides between a live button and an inert outline whose tooltip gives the
// reason. Both have the same size and place, so the column does not shift when the state changes.
void kick_cell(const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, const LobbySeatView &table,
               int row, bool am_host) {
  char boot[16];
  emoji_display(kBootEmoji, boot, sizeof boot);
  ImVec2 size(34, 34);
  // Centres the box in the row: (42 - 34) * 0.5 leaves 4 units above it.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowHeight - size.y) * 0.5f);
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 ts = ImGui::CalcTextSize(boot);
  ImVec2 at(p.x + (size.x - ts.x) * 0.5f, p.y + (size.y - ts.y) * 0.5f);
  // A null reason also proves that cb->kick is set, which is why the click below calls it without
  // another test.
  const char *why = lobby_kick_reason(table, row, am_host, cb->kick != nullptr);
  if (!why) {
    if (ImGui::Button("##kick", size)) cb->kick(cb->user, table.first_seat + row);
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), boot);
    item_tooltip("Kick player");
    return;
  }
  // The outline is only drawn, so an invisible item of the same size is needed for the tooltip to
  // attach to.
  ImGui::InvisibleButton("##kick_box", size);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRect(p, ImVec2(p.x + size.x, p.y + size.y), ImGui::GetColorU32(th.border), th.radius_sm);
  dl->AddText(at, ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
  item_tooltip(why);
}

// ---- Page sections --------------------------------------------------------------

bool psx_profile(const LauncherModel *m) { return m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0; }

// Draws rows first_row up to, but not including, end_row. The whole table is passed even for a
// part of it, so labels and seat numbers stay right: rows 2 and 3 still read P3 and P4. The full
// list of tables goes along for finding a drop's source.
void seat_table(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                const char *id, const LobbySeatView &table, int first_row, int end_row, const LobbySeatView *tables,
                int table_count, bool am_host) {
  // The six columns must match the setup calls below and the column indexes 0 to 5 in
  // draw_lobby_seat_row. ImGui wants the end call only when the begin returned true.
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(table.spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  float line = ImGui::GetTextLineHeight();
  for (int row = first_row; row < end_row; ++row)
    draw_lobby_seat_row(m, th, cb, table, row, tables, table_count, am_host, line);
  ImGui::EndTable();
}

void memcard_bring_note(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                        const LobbySnapshot &s) {
  // The seat count is tested first, so the second player's entry is read only in a room that has
  // that seat.
  if (s.seat_count < 2 || !psx_profile(m) || !s.player_occupied[1] || !cb->memcard_offer) return;
  const LobbyMember &p2 = s.players[1];
  // All three must hold: the guest has reported, has a card and offers it.
  if (!p2.card_reported || !p2.has_card || !p2.card_offered) return;
  // A provider without this callback counts as allowing guest cards.
  if (cb->guest_cards_allowed && !cb->guest_cards_allowed(cb->user)) return;
  // A full 255-byte name plus about 70 bytes of fixed text fits in line without being cut.
  char name[256], line[400];
  emoji_display(p2.name, name, sizeof name);
  snprintf(line, sizeof line, "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
           name);
  muted_wrapped(th, line);
}

// Expects the players' view at tables[0]. A linked room shows that one view as two ImGui tables,
// so seat numbers and drops work across both consoles.
void player_tables(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                   const LobbySnapshot &s, const LobbySeatView *tables, int table_count) {
  const LobbySeatView &players = tables[0];
  if (!s.linked_consoles) {
    // The heading is needed only when a spectator table follows and the two must be told apart.
    if (s.spectator_capacity > 0) ImGui::TextColored(th.text_muted, "%s", "Players");
    seat_table(m, th, cb, "lobby_players", players, 0, s.seat_count, tables, table_count, s.am_host);
  } else {
    ImGui::TextColored(th.accent, "%s", "DED-Ezed lobby");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(th.text_muted, "%s", " \xE2\x80\x94 two linked consoles, 2 players each");
    ImGui::TextUnformatted("Console A \xE2\x80\x94 Players 1 & 2");
    seat_table(m, th, cb, "lobby_players_a", players, 0, 2, tables, table_count, s.am_host);
    ImGui::TextUnformatted("Console B \xE2\x80\x94 Players 3 & 4");
    // The end is capped at both the room size and the console: 3 seats give the single row P3, 4
    // give P3 and P4, and 2 give a table with no rows.
    seat_table(m, th, cb, "lobby_players_b", players, 2, std::min(s.seat_count, 4), tables, table_count, s.am_host);
    if (lobby_console_b_empty(s)) muted_wrapped(th, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
  }
  memcard_bring_note(m, th, cb, s);
}

void spectator_table(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                     const LobbySnapshot &s, const LobbySeatView *tables, int table_count) {
  // This test must stay ahead of the use of tables[1], which the caller counts as present only
  // when the room has spectator seats.
  if (s.spectator_capacity <= 0) return;
  ImGui::TextColored(th.text_muted, "%s", "Spectators");
  seat_table(m, th, cb, "lobby_spectators", tables[1], 0, s.spectator_capacity, tables, table_count, s.am_host);
  // Looks for a host who is spectating and shows one note, worded for the host or for everybody
  // else, then stops.
  for (int i = 0; i < s.spectator_capacity; ++i) {
    if (!s.spectator_occupied[i] || !s.spectators[i].host) continue;
    muted_wrapped(th, s.am_host ? "You are hosting from the spectator table: you keep save states and the host "
                                  "controls; your controller is not in the game."
                                : "The host is spectating and still runs the match.");
    break;
  }
}

}  // namespace

// Always writes out, also when it returns false, so the caller can print it either way. A negative
// latency means unknown, while 0 is a real value and gives "0 ms". The longest int, "2147483647
// ms", fits the 16-byte buffer used by latency_cell.
bool lobby_latency_text(const LobbyMember &member, bool occupied, char *out, size_t size) {
  if (!occupied || member.host || member.latency_ms < 0) {
    snprintf(out, size, "%s", "\xE2\x80\x94");
    return false;
  }
  snprintf(out, size, "%d ms", member.latency_ms);
  return true;
}

// The first matching reason wins. A guest pointing at an empty seat reads "Open slot" and not that
// only the host can kick. The host test also keeps hosts from kicking themselves.
const char *lobby_kick_reason(const LobbySeatView &table, int row, bool am_host, bool can_kick) {
  if (!table.occupied[row]) return table.spectators ? "Open seat" : "Open slot";
  if (!am_host) return "Only the host can kick";
  if (table.members[row].host) return "Cannot kick the host";
  return can_kick ? nullptr : "Kick unavailable";
}

// With 2 seats the second console does not exist and counts as empty. With 3 seats only index 2 is
// tested, and with 4 both 2 and 3 must be free, so no seat beyond the count is consulted.
bool lobby_console_b_empty(const LobbySnapshot &s) {
  return s.seat_count < 3 || (!s.player_occupied[2] && (s.seat_count == 3 || !s.player_occupied[3]));
}

// Looks at player seats only; spectators do not affect the result. When it returns null, *ok is
// left as it was, so callers should set it beforehand.
const char *lobby_bios_note(const LobbySnapshot &s, bool *ok) {
  bool host_seated = false, all_scph = true, host_openbios = false;
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.player_occupied[i]) continue;
    const LobbyMember &p = s.players[i];
    if (p.host) {
      host_seated = true;
      // A host whose BIOS is not known yet is treated as using OpenBIOS.
      host_openbios = !p.bios_known || p.openbios;
    }
    // One player with an unknown BIOS or without a dump is enough to end the agreement.
    if (!p.bios_known || !p.has_scph_dump) all_scph = false;
  }
  if (!host_seated) return nullptr;
  *ok = true;
  // The host's choice is tested before the dumps: a host on OpenBIOS gives the good note even if
  // everyone has a dump. A host on SCPH with one guest lacking a dump passes both tests and ends
  // at the warning.
  if (host_openbios)
    return "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with SCPH1001 "
           "and OpenBIOS sessions";
  if (all_scph)
    return "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not cross "
           "compatible with SCPH1001 and OpenBIOS sessions";
  *ok = false;
  return "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save states are "
         "not cross compatible with SCPH1001 and OpenBIOS sessions";
}

namespace {

void bios_note(const LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &s) {
  if (!psx_profile(m)) return;
  bool ok = false;
  const char *note = lobby_bios_note(s, &ok);
  if (!note) return;
  ImGui::Spacing();
  ImGui::PushStyleColor(ImGuiCol_Text, ok ? th.success : th.warning);
  ImGui::TextWrapped("%s", note);
  ImGui::PopStyleColor();
}

// Status 1 is a request still waiting. A refusal, -1, stays on screen until it is confirmed with
// OK, while 2 is cleared at once without a message. Without the callback the status is 0 and
// nothing is shown.
void swap_status(const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  int status = cb->swap_status ? cb->swap_status(cb->user) : 0;
  if (status == 1) {
    ImGui::TextColored(th.text_muted, "%s", "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
  } else if (status == -1) {
    ImGui::TextColored(th.warning, "%s", "That player kept their seat.");
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && cb->swap_clear) cb->swap_clear(cb->user);
  } else if (status == 2 && cb->swap_clear) {
    cb->swap_clear(cb->user);
  }
  double left = lobby_swap_decline_left();
  // The cast drops the fraction and the 1 rounds up, so 29.4 shows 30 and 0.3 shows 1; the line
  // vanishes before it could read 0.
  if (left > 0.0) ImGui::Text("Declining seat requests for another %d s.", static_cast<int>(left) + 1);
}

void seats_child(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                 const LobbySnapshot &s) {
  // Both views point into the snapshot instead of copying it, so they are valid only as long as s.
  // Their order is fixed: the table functions take players from index 0 and spectators from index
  // 1.
  LobbySeatView tables[2] = {
      {s.players, s.player_occupied, s.seat_count, 0, false, "P"},
      {s.spectators, s.spectator_occupied, s.spectator_capacity, s.first_spectator_slot, true, "S"},
  };
  // A count of 1 keeps the spectator view out of the search for a drop's source when the room has
  // no such seats.
  int table_count = s.spectator_capacity > 0 ? 2 : 1;
  ImGui::TextColored(th.accent_alt, "%s", "PLAYERS");
  ImGui::SameLine(0, 0);
  ImGui::TextColored(th.text_muted, "  %d / %d seated", s.seated_players, s.seat_count);
  // Drawn before the tables that handle drops, so a message set by a drop in this frame shows up
  // in the next one.
  if (m->np.status_line[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, th.warning);
    ImGui::TextWrapped("%s", m->np.status_line);
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();
  player_tables(m, th, cb, s, tables, table_count);
  spectator_table(m, th, cb, s, tables, table_count);
  bios_note(m, th, s);
  swap_status(th, cb);
  if (s.am_host && (cb->move_member || cb->kick))
    muted_wrapped(th, s.spectator_capacity > 0
                          ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                          : "Drag a row to move a player to another seat.");
}

void side_child(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  // The panel needs to send, count and read messages, so a provider missing one of the three gets
  // the plain notice instead.
  if (cb->lobby_chat_send && cb->lobby_chat_count && cb->lobby_chat_message) {
    ChatPanelIo io{cb->user, cb->lobby_chat_send, cb->lobby_chat_count, cb->lobby_chat_message};
    // The draft, the last seen sequence number and the focus flag live in the session, since this
    // function keeps nothing between frames.
    NetplaySession &np = m->np;
    draw_chat_panel(m, th, io, "lobby_chat", "CHAT",
                    "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                    "Chat is not available in this room.", np.lobby_chat_input, sizeof np.lobby_chat_input,
                    &np.lobby_chat_last_seq, &np.lobby_chat_focus);
    return;
  }
  ImGui::TextColored(th.accent_alt, "%s", "CHAT");
  muted_wrapped(th, "This build does not have lobby chat.");
}

// Reports the local player's first card slot, on the PlayStation profile only. The slot must be
// enabled and also have a path: an enabled slot with an empty path is reported as no card.
void tell_memcard(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  if (!psx_profile(m) || !cb->memcard_offer) return;
  bool card = m->settings.memcard_enabled[0] && m->settings.memcard_path[0][0];
  cb->memcard_offer(cb->user, card ? 1 : 0, -1);
}

}  // namespace

void draw_lobby(LauncherModel *m, const LauncherTheme &th) {
  // A null model or unavailable netplay yields null here, and the page then draws nothing.
  const RecompLauncherCNetplayCallbacks *cb = m && m->netplay_available ? m->netplay_callbacks : nullptr;
  if (!cb) return;
  np_view_size_choice(m);
  // Polling comes before the error, match and room queries below, so that they ask the provider
  // after it has had its turn in this frame.
  if (cb->poll) cb->poll(cb->user);
  np_ingest_last_error(m, cb);
  tell_memcard(m, cb);
  // Runs in each frame in which the page is drawn and the provider reports a ready match, and
  // drawing carries on afterwards.
  if (cb->match_ready && cb->match_ready(cb->user)) np_try_launch(m);
  // Checked before the snapshot, so the tables and dialogs are not drawn once the room is gone.
  if (!in_room(m, cb)) {
    ImGui::TextColored(th.text_muted, "%s", "Leaving lobby\xE2\x80\xA6");
    return;
  }
  LobbySnapshot snap;
  // One snapshot serves the seat tables, the notes and the dialogs, so they agree with each other
  // within the frame.
  np_lobby_snapshot(m, cb, &snap);
  float avail = ImGui::GetContentRegionAvail().x;
  // At the limit of 920 the seats get 520, the gap 20 and the chat 380, which adds up exactly.
  // Below it the chat moves under the seats with a fixed height of 320.
  bool wide = avail >= 920.0f;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (wide) {
    ImGui::BeginChild("lobby_seats", ImVec2(avail - 400.0f, 0), false);
  } else {
    begin_fit_child("lobby_seats", 0, false);
  }
  seats_child(m, th, cb, snap);
  // Must test the same flag as the opening branch, because a fitted child has its own end function
  // and the two kinds cannot be mixed.
  if (wide) {
    ImGui::EndChild();
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("lobby_side", ImVec2(380, 0), false);
  } else {
    end_fit_child();
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::BeginChild("lobby_side", ImVec2(0, 320), false);
  }
  side_child(m, th, cb);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // The dialogs come after both children are closed and the transparent background is popped, so
  // they are neither nested in a child nor drawn with that colour.
  draw_lobby_settings_modal(m, th, snap);
  draw_lobby_swap_modal(m, th, snap);
  draw_lobby_mods_modal(m, th, snap);
}

void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                         const LobbySeatView &table, int row, const LobbySeatView *tables, int table_count,
                         bool am_host, float line_height) {
  LobbyDropSide here = side_of(table, row);
  LobbyDropRules rules = rules_of(cb, am_host);
  const LobbyMember &member = table.members[row];
  // The seat number is unique across the room, so the fixed "##" names in each row do not clash
  // between rows or tables.
  ImGui::PushID(here.seat);
  ImGui::TableNextRow(0, kRowHeight);
  ImGui::TableSetColumnIndex(0);
  // Remembered so that the handle can be drawn over the drop area instead of after it.
  ImVec2 cell = ImGui::GetCursorPos();
  // This item spans all columns and makes the whole row a drop area. The overlap flag lets the
  // handle, the kick button and the other widgets placed on top still receive the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                    ImVec2(0, kRowHeight));
  // Has to stay directly behind the selectable; with another item in between, the drop area would
  // move to that item.
  drop_target(m, cb, here, tables, table_count, rules);
  ImGui::SetCursorPos(cell);
  drag_handle(th, table, row, row_draggable(here, rules));

  ImGui::TableSetColumnIndex(1);
  centre_in_row(line_height);
  ImGui::Text("%s%d", table.prefix, row + 1);

  ImGui::TableSetColumnIndex(2);
  centre_in_row(line_height);
  if (here.occupied) {
    np_draw_country_flag(th, member.country);
    char name[256];
    emoji_display(member.name, name, sizeof name);
    ImGui::TextUnformatted(name);
    // The menu gets the name as stored, not the display form made above, and one's own row has no
    // menu.
    if (!member.self) np_player_menu(m, th, member.account_id, member.name, nullptr);
    // Seat 1 counts from 0, so this is P2, the player whose card can become slot 2.
    if (psx_profile(m) && !table.spectators && here.seat == 1 && cb->memcard_offer)
      lobby_memcard_button(m, th, cb, member, am_host);
  } else {
    ImGui::TextColored(th.text_muted, "%s", table.spectators ? "Open seat" : "Open slot");
  }

  ImGui::TableSetColumnIndex(3);
  status_cell(th, table, row, line_height);
  ImGui::TableSetColumnIndex(4);
  latency_cell(th, table, row, line_height);
  ImGui::TableSetColumnIndex(5);
  kick_cell(th, cb, table, row, am_host);
  ImGui::PopID();
}
