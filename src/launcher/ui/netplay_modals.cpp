// The four netplay entry modals and the provider calls behind their buttons.
#include "launcher/ui/netplay_modals.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/moderation.h"
#include "launcher/netplay_model.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_signin.h"

namespace {

// Draws the modals through which a player reaches netplay and carries out what their buttons ask
// for. Each draw function hands an open flag to begin_modal, and the buttons call a netplay_ step
// that talks to the provider's callbacks. A step returns true on success, and only then does the
// draw function clear the flag through close_modal. A failed join leaves its reason in the shared
// status line, which the join modals print while they stay open. Both joins reserve a guest UDP
// bind before calling join_room, then fill the same room fields.
const RecompLauncherCNetplayCallbacks *provider(const LauncherModel *m) { return np_ui_provider(m); }

// Longer text is cut to fit and stays terminated. Passing it through "%s" keeps a percent sign in
// the text from being read as a format.
void set_status(LauncherModel *m, const char *text) { snprintf(m->np.status_line, sizeof m->np.status_line, "%s", text); }

void copy_text(char *out, size_t size, const char *text) {
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// The pivot of 0.5 puts the window's middle, not its corner, on the viewport centre.
// ImGuiCond_Appearing applies this only when the window appears, so a modal the player drags stays
// where it was put.
void centre_next() {
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Turns the caller's flag into ImGui popup state. The flag is only read here; closing goes through
// close_modal. ImGui requires EndPopup after a true result and forbids it after a false one, which
// is why callers return at once on false.
bool begin_modal(const char *name, bool *open, float width) {
  if (*open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  centre_next();
  if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
  return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Both steps are needed: with the flag still set, begin_modal would open the popup again on the
// next frame. Call it between begin_modal and EndPopup, because CloseCurrentPopup acts on the
// popup being drawn.
void close_modal(bool *open) {
  *open = false;
  ImGui::CloseCurrentPopup();
}

void status_line(const LauncherModel *m, const LauncherTheme &th) {
  if (m->np.status_line[0]) ImGui::TextColored(th.warning, "%s", m->np.status_line);
}

// Reserves the guest port; false (with the status set) when none is free.
bool guest_bind(LauncherModel *m, char *bind, int size) {
  // Zero means success, and the buffer then holds the bind text that the join functions pass on to
  // join_room.
  if (launcher_udp_prepare_guest_bind(bind, size) == 0) return true;
  set_status(m, "No free UDP port near 7778. Try again.");
  return false;
}

}  // namespace

// The provider is given the new address before np_connect_and_list runs. Without a provider, or
// without its setter, the settings are still saved and the result is still true.
bool netplay_save_server(LauncherModel *m) {
  if (!m->server_text[0]) return false;
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (cb && cb->set_server_address) cb->set_server_address(cb->user, m->server_text);
  np_save_network_settings(m);
  np_connect_and_list(m);
  return true;
}

// The input edits m->server_text directly rather than a draft, so Cancel has to put the old
// address back.
void draw_network_settings_modal(LauncherModel *m, const LauncherTheme &th, bool *open) {
  if (!begin_modal("Network Settings", open, 520.0f)) return;
  ImGui::TextColored(th.text_muted, "Lobby server URL");
  ImGui::SetNextItemWidth(440.0f);
  // With EnterReturnsTrue the result is true only when Enter is pressed, not on each edit.
  bool enter = ImGui::InputText("##lobby_server_url", m->server_text, sizeof m->server_text,
                                ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    const RecompLauncherCNetplayCallbacks *cb = provider(m);
    // The provider's current address replaces whatever was typed. If there is no provider or it
    // returns null, the field becomes empty.
    const char *current = cb && cb->server_text ? cb->server_text(cb->user) : nullptr;
    snprintf(m->server_text, sizeof m->server_text, "%s", current ? current : "");
    close_modal(open);
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(m->server_text[0] == '\0');
  bool save = ImGui::Button("Save", ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter does not pass through the disabled Save button, so the empty check inside
  // netplay_save_server is what keeps the dialog open on an empty address.
  if ((save || enter) && netplay_save_server(m)) close_modal(open);
  ImGui::EndPopup();
}

// Fetches the selected lobby's record, reserves a bind and asks the provider to join. The room
// fields change only after join_room returns 0; every later failure than the callback check leaves
// a status text.
bool netplay_join_with_password(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || !cb->lobby_record || !cb->join_room) return false;
  NetplayLobbyRecord lobby;
  memset(&lobby, 0, sizeof lobby);
  cb->lobby_record(cb->user, m->lobby_selection, &lobby);
  // The record is filled across a C callback, so its strings are terminated here before strncmp
  // and copy_text read them.
  lobby.id[sizeof lobby.id - 1] = lobby.name[sizeof lobby.name - 1] = '\0';
  char bind[64];
  if (!guest_bind(m, bind, sizeof bind)) return false;
  int r = cb->join_room(cb->user, &lobby, m->np.join_password, bind);
  // The comma expression sets the status and then yields false. -2 and -3 have their own texts,
  // and any other non-zero result gets the general one.
  if (r == -2) return set_status(m, "Incorrect password."), false;
  if (r == -3) return set_status(m, "No LAN/Direct IP lobby at that address."), false;
  if (r != 0) return set_status(m, "Could not join lobby."), false;
  m->np.lan_room = strncmp(lobby.id, "lan:", 4) == 0;
  copy_text(m->np.room_address, sizeof m->np.room_address, m->np.lan_room ? lobby.id + 4 : "");
  // A maximum of 0 or 1 is not used as a seat count; the model's value for this kind of room
  // replaces it.
  m->room_max_players =
      lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, m->np.lan_room);
  m->np.status_line[0] = '\0';
  return true;
}

// A failed join keeps the modal open, so the reason shows above the buttons and the password can
// be typed again.
void draw_join_lobby_modal(LauncherModel *m, const LauncherTheme &th) {
  bool *open = &m->np.join_password_prompt_open;
  if (!begin_modal("Join Lobby", open, 0.0f)) return;
  ImGui::SetNextItemWidth(320.0f);
  ImGui::InputText("Password", m->np.join_password, sizeof m->np.join_password, ImGuiInputTextFlags_Password);
  status_line(m, th);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) close_modal(open);
  ImGui::SameLine();
  if (ImGui::Button("Join", ImVec2(120, 0)) && netplay_join_with_password(m)) close_modal(open);
  ImGui::EndPopup();
}

// The five-character limit is checked before parsing, so value can't exceed 99999 and can't
// overflow. "07778" passes as 7778, "70000" parses but fails the range, and "+80" fails at its
// first character.
bool netplay_join_direct_enabled(const char *host, const char *port) {
  if (!host || !host[0] || !port || !port[0] || strlen(port) > 5) return false;
  long value = 0;
  for (const char *p = port; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  return value >= 1 && value <= 65535;
}

// No listed lobby exists here, so a zeroed record is given just an id of the form "lan:host:port"
// and sent through the same join_room callback as a listed lobby.
bool netplay_join_direct(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!netplay_join_direct_enabled(m->direct_host, m->direct_port) || !cb || !cb->join_room) return false;
  NetplayLobbyRecord lobby;
  memset(&lobby, 0, sizeof lobby);
  std::string address = std::string("lan:") + m->direct_host + ":" + m->direct_port;
  // The comparison is >= because the id also needs room for the terminator, which the + 1 in the
  // copy below brings along.
  if (address.size() >= sizeof lobby.id) return set_status(m, "Could not join (lobby full, already started, or game/version mismatch)."), false;
  memcpy(lobby.id, address.c_str(), address.size() + 1);
  char bind[64];
  if (!guest_bind(m, bind, sizeof bind)) return false;
  int r = cb->join_room(cb->user, &lobby, m->np.join_password, bind);
  if (r == -2) return set_status(m, "Incorrect password."), false;
  if (r == -3)
    return set_status(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                         "and the firewall allows the game port."),
           false;
  if (r != 0) return set_status(m, "Could not join (lobby full, already started, or game/version mismatch)."), false;
  m->np.lan_room = true;
  snprintf(m->np.room_address, sizeof m->np.room_address, "%s:%s", m->direct_host, m->direct_port);
  // There is no lobby record to read a seat count from, so the model's LAN value is used.
  m->room_max_players = launcher_model_netplay_room_max_players(m, true);
  m->np.status_line[0] = '\0';
  return true;
}

void draw_join_direct_modal(LauncherModel *m, const LauncherTheme &th, bool *open) {
  if (!begin_modal("Join Direct", open, 0.0f)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
  ImGui::TextUnformatted(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts announce "
      "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use "
      "their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Vesk) "
      "lobbies: join from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(280.0f);
  ImGui::InputText("Host IP", m->direct_host, sizeof m->direct_host);
  ImGui::SetNextItemWidth(160.0f);
  // CharsDecimal still lets through characters such as '.', '+' and '-', so
  // netplay_join_direct_enabled has to check for digits itself.
  ImGui::InputText("Port", m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280.0f);
  // This is the same buffer the Join Lobby modal edits, so text typed in one appears in the other.
  ImGui::InputText("Password (optional)", m->np.join_password, sizeof m->np.join_password,
                   ImGuiInputTextFlags_Password);
  status_line(m, th);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) close_modal(open);
  ImGui::SameLine();
  ImGui::BeginDisabled(!netplay_join_direct_enabled(m->direct_host, m->direct_port));
  bool join = ImGui::Button("Join Direct", ImVec2(140, 0));
  ImGui::EndDisabled();
  if (join && netplay_join_direct(m)) close_modal(open);
  ImGui::EndPopup();
}

void draw_moderation_modal(LauncherModel *m, const LauncherTheme &th) {
  bool *open = &m->np.moderation_list_open;
  if (!begin_modal("Ignored & Blocked", open, 520.0f)) return;
  if (recomp_moderation_count() == 0) {
    ImGui::TextColored(th.text_muted, "Nobody is ignored or blocked.");
    ImGui::TextColored(th.text_muted, "Right-click a player's name to add one.");
  } else {
    ImGui::TextColored(th.text_muted,
                       "Names are only labels -- the list follows the account, so renaming does not escape it.");
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
      ImGui::TableHeadersRow();
      // The count is read again on each pass, and an entry that can't be fetched is skipped
      // without a row.
      for (int i = 0; i < recomp_moderation_count(); ++i) {
        char id[40], label[64];
        int level = 0;
        if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        // Every row has a button labelled "Remove"; the pushed index gives each its own ImGui id.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[256];
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        // Level 2 is shown as blocked, and any other level as ignored.
        if (level == 2)
          ImGui::TextColored(th.warning, "Blocked");
        else
          ImGui::TextColored(th.text_muted, "Ignored");
        ImGui::TableNextColumn();
        bool remove = ImGui::Button("Remove", ImVec2(84, 0));
        ImGui::PopID();
        if (remove) {
          // Removal goes by id with level 0, not by the displayed label. The loop stops there
          // because the indices may no longer match the list; the remaining rows return on the
          // next frame, and EndTable still runs.
          recomp_moderation_set(id, nullptr, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  if (ImGui::Button("Close", ImVec2(120, 0))) close_modal(open);
  ImGui::EndPopup();
}
