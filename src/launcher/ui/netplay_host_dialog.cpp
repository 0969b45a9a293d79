// The host lobby dialog and its create flow.
#include "launcher/ui/netplay_host_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/netplay_model.h"
#include "launcher/udp_ports.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_signin.h"

namespace {

// Collects a lobby's name, type, seats, address, port and password, and turns them into one
// create_room call. Most values live in the model and some are read from the provider on each
// frame; the password and the error line are kept here between frames. Create Lobby runs
// np_host_create, which checks name and disc, settles the port, pushes the match settings and
// creates the room. Success copies the final endpoint back into the model, while a failure leaves
// the dialog open with an error. Closing goes through host_dialog_open, which the modal tests at
// the end of its frame.
constexpr int kPortSearchSpan = 32;
constexpr int kSpectatorsOnTop = 4;

char s_password[kHostPasswordSize];
char s_error[kHostErrorSize];

// The seat limits of one frame: the model's maximum for each scope, the highest entry in the
// player list, and what lobby_type found out. It is rebuilt on every draw.
struct SeatRule {
  int lan_max, online_max, listed_max;
  bool type_shown, linked;
};

// Only clears the flag; the popup itself is closed by draw_netplay_host_modal later in the same
// frame.
void close_dialog(LauncherModel *m) {
  m->np.host_dialog_open = false;
  s_error[0] = '\0';
}

void port_in_use(LauncherModel *m) {
  snprintf(s_error, sizeof s_error, "Port %s is already in use. Choose a different port for this LAN lobby.",
           m->port_text);
}

void no_free_port(LauncherModel *m) {
  snprintf(s_error, sizeof s_error, "No free UDP port near %s. Try again.", m->port_text);
}

int scope_max(const LauncherModel *m, const SeatRule &r) { return m->np.host_lan_scope ? r.lan_max : r.online_max; }

// Keeps a choice between 2 and 8 and within the scope's limit, which itself counts as at least 2.
// Choice 6 with limit 4 gives 4, choice 12 with limit 16 gives 8, and choice 0 with limit 1 gives
// 2.
int clamp_choice(int choice, int scope) { return std::min(std::clamp(choice, 2, 8), std::max(scope, 2)); }

void name_field(LauncherModel *m, const LauncherTheme &th) {
  ImGui::TextColored(th.text_muted, "%s", "Lobby name");
  ImGui::SetNextItemWidth(430.0f);
  emoji_text_input("##host_lobby_name", m->lobby_name, sizeof m->lobby_name);
  // The rejection text belongs to the name that was tried, so the first edit removes it.
  if (ImGui::IsItemEdited()) {
    m->np.lobby_name_error[0] = '\0';
  } else if (m->np.lobby_name_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430.0f);
    ImGui::TextColored(th.warning, "%s", m->np.lobby_name_error);
    ImGui::PopTextWrapPos();
  }
}

// Fills type_shown and linked for max_players, so it has to run first. When no type is offered it
// leaves both false and the player choice alone.
void lobby_type(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, SeatRule &r) {
  r.type_shown = cb && cb->kind_offered && cb->kind_offered(cb->user) != 0;
  if (!r.type_shown) return;
  static const char *const kKinds[2] = {"Standard — 1 console, 2 players", "DED-Ezed — 2 consoles, 4 players"};
  // Any answer other than 1 is treated as the first entry, which keeps the index inside kKinds.
  int kind = cb->kind && cb->kind(cb->user) == 1 ? 1 : 0;
  ImGui::TextColored(th.text_muted, "%s", "Lobby Type");
  ImGui::SetNextItemWidth(220.0f);
  if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind])) {
    for (int k = 0; k < 2; ++k)
      if (ImGui::Selectable(kKinds[k], k == kind) && cb->set_kind) cb->set_kind(cb->user, k);
    ImGui::EndCombo();
  }
  // Asked again after the combo, since a selection may just have changed it; the note and the seat
  // count then match the new type in the same frame.
  r.linked = cb->kind && cb->kind(cb->user) == 1;
  if (r.linked) {
    ImGui::SameLine();
    ImGui::TextColored(th.text_muted, "%s", "P1/P2 on console A, P3/P4 on console B");
  }
  // Written on each frame, so the type overrides any earlier choice. max_players still clamps it:
  // 4 seats with a limit of 2 become 2.
  m->np.max_players_choice = r.linked ? 4 : 2;
}

void max_players(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                 const SeatRule &r) {
  int &choice = m->np.max_players_choice;
  // Clamped on every draw because the scope or the type may have changed since the choice was
  // made.
  choice = clamp_choice(choice, scope_max(m, r));
  bool disabled = r.lan_max < 3 || r.type_shown;
  ImGui::TextColored(th.text_muted, "%s", "Max Players");
  char preview[16];
  snprintf(preview, sizeof preview, "%d", choice);
  ImGui::SetNextItemWidth(140.0f);
  ImGui::BeginDisabled(disabled);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= r.listed_max; ++n) {
      snprintf(preview, sizeof preview, "%d", n);
      if (!ImGui::Selectable(preview, n == choice)) continue;
      choice = n;
      if (cb && cb->set_max_players) {
        int result = cb->set_max_players(cb->user, n);
        // A negative result leaves the rollback setting as it was; zero turns it off and a
        // positive value turns it on.
        if (result >= 0) m->rollback_on = result != 0;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  // Comes before the general reason: in LAN scope with 2 seats there and 4 online, the player sees
  // the LAN limit rather than "this game is 2-player".
  if (m->np.host_lan_scope && r.listed_max < r.online_max && !r.type_shown) {
    ImGui::SameLine();
    ImGui::TextColored(th.text_muted, "(LAN / Direct IP rooms are %d-player)", r.listed_max);
    ImGui::TextColored(th.text_muted, "Host online for up to %d players.", r.online_max);
  } else if (disabled) {
    ImGui::SameLine();
    const char *why = r.type_shown ? (r.linked ? "(set by lobby type)" : "(one console seats 2)")
                                   : "(this game is 2-player)";
    ImGui::TextColored(th.text_muted, "%s", why);
  }
}

void spectators(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  // Needs both the getter and the setter, and is left out for LAN lobbies.
  if (!cb || !cb->spectators_allowed || !cb->set_spectators_allowed || m->np.host_lan_scope) return;
  bool on = cb->spectators_allowed(cb->user) != 0;
  if (ImGui::Checkbox("Allow Spectators", &on)) cb->set_spectators_allowed(cb->user, on ? 1 : 0);
  ImGui::SameLine();
  ImGui::TextColored(th.text_muted, "up to %d, on top of the players", kSpectatorsOnTop);
}

void address_cell(LauncherModel *m) {
  NetplaySession &np = m->np;
  // With no choice to make, the address is shown as read-only text instead of a list.
  if (np.local_address_count < 2) {
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_ip", m->address_text, sizeof m->address_text, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  int current = 0;
  for (int i = 0; i < np.local_address_count; ++i)
    if (strcmp(np.local_addresses[i].address, m->address_text) == 0) current = i;
  auto shown = [&](int i, char *out, size_t size) {
    const NetplayLocalAddress &a = np.local_addresses[i];
    if (a.label[0])
      snprintf(out, size, "%s (%s)", a.label, a.address);
    else
      snprintf(out, size, "%s", a.address);
  };
  char preview[160];
  shown(current, preview, sizeof preview);
  ImGui::SetNextItemWidth(-1);
  if (!ImGui::BeginCombo("##host_ip", preview)) return;
  for (int i = 0; i < np.local_address_count; ++i) {
    char item[160];
    shown(i, item, sizeof item);
    // Two entries may show the same text, so the index gives each its own id.
    ImGui::PushID(i);
    if (ImGui::Selectable(item, i == current)) {
      // address_text feeds the endpoint, while preferred_address is the choice kept with the
      // network settings, so both change before the save.
      safe_copy(m->address_text, sizeof m->address_text, np.local_addresses[i].address);
      safe_copy(np.preferred_address, sizeof np.preferred_address, np.local_addresses[i].address);
      np_save_network_settings(m);
    }
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

void connection_table(LauncherModel *m) {
  if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
  ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextUnformatted("Advertised IP Address");
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted("Port");
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  address_cell(m);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  // The decimal filter also lets signs and points through, so np_host_port_text_ok still has to
  // check for digits.
  ImGui::InputText("##host_port", m->port_text, sizeof m->port_text, ImGuiInputTextFlags_CharsDecimal);
  // Saves once when the edit is finished, not on each keystroke.
  if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
  ImGui::EndTable();
}

void buttons(LauncherModel *m) {
  if (ImGui::Button("Cancel", ImVec2(120, 0))) close_dialog(m);
  ImGui::SameLine();
  // Evaluated on each frame, so the button follows the port text, the address and the disc as they
  // change.
  bool enabled = np_host_create_enabled(m);
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button("Create Lobby", ImVec2(150, 0))) np_host_create(m);
  ImGui::EndDisabled();
  if (!launcher_model_netplay_disc_ok(m)) item_tooltip("Mount the supported .cue dump for netplay.", true);
}

// Steps 4 and 5 of Create Lobby: the endpoint with a port that can be bound.
bool endpoint_with_free_port(LauncherModel *m, char *endpoint, size_t size) {
  snprintf(endpoint, size, "%s:%s", m->address_text[0] ? m->address_text : "127.0.0.1",
           m->port_text[0] ? m->port_text : "7777");
  int port = launcher_endpoint_port(endpoint);
  // A LAN lobby keeps exactly the port that was typed; if it is taken, the player has to pick
  // another.
  if (m->np.host_lan_scope) {
    if (launcher_udp_port_available(port)) return true;
    port_in_use(m);
    return false;
  }
  // An online lobby may move to a nearby port. If 7777 is busy and the search returns 7778, the
  // endpoint is rewritten to end in 7778. No free port and a failed rewrite give the same error.
  int free_port = launcher_udp_find_free_port(port, kPortSearchSpan);
  if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, (int)size, free_port) != 0)) {
    no_free_port(m);
    return false;
  }
  return true;
}

void created(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, const char *endpoint, int players) {
  const char *colon = strrchr(endpoint, ':');
  safe_copy(m->port_text, sizeof m->port_text, colon ? colon + 1 : "");
  safe_copy(m->np.room_address, sizeof m->np.room_address, endpoint);
  safe_copy(m->np.preferred_address, sizeof m->np.preferred_address, m->address_text);
  // Has to follow the copies above so that the port and address really used are the ones saved.
  np_save_network_settings(m);
  m->room_max_players = players;
  s_error[0] = '\0';
  // A lobby made in online scope also counts as a LAN room when the provider is not connected or
  // cannot tell.
  m->np.lan_room = m->np.host_lan_scope || !(cb->connected && cb->connected(cb->user));
  m->np.host_dialog_open = false;
}

}  // namespace

void np_host_dialog_open(LauncherModel *m) {
  // Each opening starts without the password typed for an earlier lobby.
  s_password[0] = '\0';
  m->np.host_dialog_open = true;
}

// Hands out the live, writable buffer of kHostPasswordSize bytes, not a copy.
char *np_host_password() { return s_password; }

const char *np_host_error() { return s_error; }

bool np_host_port_text_ok(const char *port) {
  // Five characters at most keeps atoi far from overflow. "99999" still fails the range test
  // below, as does "0", while "00080" passes as 80.
  if (!port || !*port || strlen(port) > 5) return false;
  for (const char *p = port; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  int value = atoi(port);
  return value >= 1 && value <= 65535;
}

bool np_host_create_enabled(const LauncherModel *m) {
  const char *a = m->address_text;
  // The two words are status texts that can stand in the address field, so they must not reach the
  // endpoint.
  return np_host_port_text_ok(m->port_text) && a[0] && strcmp(a, "Unavailable") != 0 &&
         strcmp(a, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

// Returns true only once the room exists. The steps run from the cheap checks to the provider
// calls, and each failure returns before the room state is changed by created.
bool np_host_create(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  // An empty name skips this check because a fixed default is used for it below.
  if (cb && cb->name_rejected && m->lobby_name[0] && cb->name_rejected(cb->user, m->lobby_name)) {
    safe_copy(m->np.lobby_name_error, sizeof m->np.lobby_name_error,
              "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    safe_copy(s_error, sizeof s_error, "Disc TOC not valid for netplay.");
    return false;
  }
  if (!cb || !cb->create_room) return false;
  bool lan = m->np.host_lan_scope;
  // Online hosting starts the connection before the room is created; a LAN lobby needs none.
  if (!lan) np_connect_and_list(m);
  char endpoint[96];
  if (!endpoint_with_free_port(m, endpoint, sizeof endpoint)) return false;
  const char *name = m->lobby_name[0] ? m->lobby_name : "Netplay Lobby";
  int players = clamp_choice(m->np.max_players_choice, launcher_model_netplay_room_max_players(m, lan));
  // Stored back so the dialog shows the count that was really requested.
  m->np.max_players_choice = players;
  // The match settings go out before create_room, each only if the provider has the slot.
  if (cb->rollback_set) cb->rollback_set(cb->user, m->rollback_on ? 1 : 0);
  if (cb->prediction_set) cb->prediction_set(cb->user, m->netplay_window_frames);
  if (cb->delay_set) cb->delay_set(cb->user, m->netplay_delay_frames);
  int r = cb->create_room(cb->user, name, endpoint, sizeof endpoint, s_password, &m->settings, lan ? 1 : 0, players);
  // The callback gets the endpoint as a writable buffer, so it is terminated again before being
  // read.
  endpoint[sizeof endpoint - 1] = '\0';
  // The provider can still report the port as taken after the earlier probe found it free; the
  // message follows the scope as it does there.
  if (r == -4) {
    lan ? port_in_use(m) : no_free_port(m);
    return false;
  }
  if (r != 0) {
    safe_copy(s_error, sizeof s_error, "Could not create lobby.");
    return false;
  }
  created(m, cb, endpoint, players);
  return true;
}

void draw_netplay_host_modal(LauncherModel *m, const LauncherTheme &th) {
  if (m->np.host_dialog_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Runs while the popup is not shown, so an old error does not greet the next opening.
    s_error[0] = '\0';
    return;
  }
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  SeatRule r{};
  r.lan_max = launcher_model_netplay_room_max_players(m, true);
  r.online_max = launcher_model_netplay_room_max_players(m, false);
  // Eight is also the upper bound in clamp_choice; the list and the clamp must agree.
  r.listed_max = std::min(r.lan_max, 8);
  name_field(m, th);
  lobby_type(m, th, cb, r);
  max_players(m, th, cb, r);
  spectators(m, th, cb);
  connection_table(m);
  ImGui::TextColored(th.text_muted, "%s", "Password (optional)");
  ImGui::SetNextItemWidth(430.0f);
  ImGui::InputText("##host_password", s_password, sizeof s_password, ImGuiInputTextFlags_Password);
  buttons(m);
  // Drawn after the buttons, so an error from this frame's click appears at once.
  if (s_error[0]) ImGui::TextColored(th.warning, "%s", s_error);
  // Must be called between begin and end of the popup. It covers both Cancel and a successful
  // create.
  if (!m->np.host_dialog_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
