// The netplay session glue over the model's netplay fields. Provider texts
// and error codes are outside input: they are copied with bounds and only
// ever printed through "%s".
#include "launcher/netplay_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/moderation.h"
#include "launcher/udp_ports.h"
#include "runtime/util.h"

namespace {

constexpr const char *kSettingsDir = "saves/netplay";
// Relative to the working directory, and it lies inside kSettingsDir, which has to exist before
// the file can be written.
constexpr const char *kSettingsFile = "saves/netplay/network settings";
// Used for both the list being built and the copy last sent, because np_push_blocks copies the
// whole buffer from one to the other.
constexpr size_t kBlockListSize = 10496;
// Most characters fgets takes at a time; the buffer has one more byte for the terminator.
constexpr size_t kSettingsLine = 320;

// The provider when netplay is available, else null.
const RecompLauncherCNetplayCallbacks *provider(const LauncherModel *m) {
  // A null model gives null as well, so one test of the result covers a missing model, netplay
  // being unavailable and a missing table.
  return m && m->netplay_available ? m->netplay_callbacks : nullptr;
}

bool text_empty(const char *s) { return !s || !*s; }

// Returns nothing, which lets void functions end with "return set_status(...)".
void set_status(LauncherModel *m, const char *text) {
  safe_copy(m->np.status_line, sizeof m->np.status_line, text);
}

// ---- Error codes -------------------------------------------------------

struct ErrorSentence {
  const char *code;
  const char *status;
};

// Codes are matched as whole strings, so a new code needs a line of its own. Codes that must also
// change the session are handled in apply_error_code before this table is searched.
constexpr ErrorSentence kErrorSentences[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Remove any "
     "spectators and retry."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tarnwell main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Three codes come first because they do more than show a fixed sentence: two open a dialog and
// one asks the provider for its text. Other codes are looked up in the table, and an unlisted one
// such as "abc" is shown as "Lobby error: abc".
void apply_error_code(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, const char *code) {
  NetplaySession &np = m->np;
  if (strcmp(code, "name_rejected") == 0) {
    safe_copy(np.name_error, sizeof np.name_error, "That name can't be used. Please pick another one.");
    // Without this, np_connect_and_list would send the refused name again; it skips an empty one.
    m->settings.player_name[0] = '\0';
    np.name_prompt_open = np.name_prompt_shown = true;
    return;
  }
  if (strcmp(code, "lobby_name_rejected") == 0) {
    safe_copy(np.lobby_name_error, sizeof np.lobby_name_error,
              "That lobby name can't be used. Please rename the lobby.");
    // Reopens the dialog so that the user sees the error where the lobby name is entered.
    np.host_dialog_open = true;
    return;
  }
  if (strcmp(code, "cooldown") == 0) {
    const char *text = cb->automatch_text ? cb->automatch_text(cb->user) : nullptr;
    snprintf(np.status_line, sizeof np.status_line, "Matchmaking: %s",
             text_empty(text) ? "Cooldown For Declining" : text);
    return;
  }
  for (const ErrorSentence &e : kErrorSentences)
    if (strcmp(code, e.code) == 0) return set_status(m, e.status);
  snprintf(np.status_line, sizeof np.status_line, "Lobby error: %s", code);
}

// ---- Local addresses ---------------------------------------------------

void add_address(NetplaySession &np, const char *address, const char *label) {
  // The limit is tested before the count is used as an index, so further addresses are dropped and
  // the array is not overrun.
  if (text_empty(address) || np.local_address_count >= kNetplayMaxLocalAddresses) return;
  // The first entry wins: the same address reported again under another label adds nothing.
  for (int i = 0; i < np.local_address_count; i++)
    if (strcmp(np.local_addresses[i].address, address) == 0) return;
  NetplayLocalAddress &a = np.local_addresses[np.local_address_count++];
  safe_copy(a.address, sizeof a.address, address);
  safe_copy(a.label, sizeof a.label, label ? label : "");
}

void list_local_addresses(const RecompLauncherCNetplayCallbacks *cb, NetplaySession &np) {
  // The limit counts indexes asked for, not addresses kept, so empty or repeated answers use up
  // attempts too.
  for (int i = 0; i < kNetplayMaxLocalAddresses && cb->local_address_at; i++) {
    NetplayLocalAddress rec;
    memset(&rec, 0, sizeof rec);
    if (!cb->local_address_at(cb->user, i, &rec)) break;
    // A provider may fill a field to its last byte, and the string functions used next need a
    // terminator.
    rec.address[sizeof rec.address - 1] = rec.label[sizeof rec.label - 1] = '\0';
    add_address(np, rec.address, rec.label);
  }
}

// ---- Network settings file ---------------------------------------------

bool g_settings_read = false;

// One "key=value" line; other keys, lines without "=" and empty values
// change nothing.
void apply_settings_line(LauncherModel *m, char *line) {
  if (char *lf = strchr(line, '\n')) *lf = '\0';
  if (char *cr = strchr(line, '\r')) *cr = '\0';
  char *eq = strchr(line, '=');
  if (!eq) return;
  *eq = '\0';
  const char *value = eq + 1;
  // Leaves the model's current text in place, so a blank entry in the file does not erase a
  // default.
  if (!*value) return;
  if (strcmp(line, "lobby_url") == 0) {
    safe_copy(m->server_text, sizeof m->server_text, value);
  } else if (strcmp(line, "preferred_ip") == 0) {
    // Both copies are needed: address_text is the text in the model, while np_refresh_host_ip
    // looks for preferred_address first.
    safe_copy(m->address_text, sizeof m->address_text, value);
    safe_copy(m->np.preferred_address, sizeof m->np.preferred_address, value);
  } else if (strcmp(line, "preferred_port") == 0) {
    safe_copy(m->port_text, sizeof m->port_text, value);
  }
}

// ---- Block list ----------------------------------------------------------

char g_blocks_sent[kBlockListSize];
// An empty list is a valid thing to have sent, so the buffer's content cannot show whether
// anything was sent. Without the flag, a first empty list would equal the zeroed buffer and never
// reach the provider.
bool g_blocks_sent_valid = false;

}  // namespace

// The provider's answer comes first, then the model's player count, and the result stays within 2
// to 8. A provider answer of 12 gives 8; an answer of 1 is ignored, and then players = 4 gives 4
// while players = 1 gives 2.
int launcher_model_netplay_room_max_players(const LauncherModel *m, bool lan) {
  if (!m) return 2;
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (cb && cb->lan_size) {
    int answer = cb->lan_size(cb->user, lan ? 1 : 0);
    if (answer >= 2) return std::min(answer, 8);
  }
  return m->players <= 1 ? 2 : std::min(m->players, 8);
}

// The account name counts only in sign-in state 2 and when it is not empty; otherwise the name in
// the settings is used. The returned text belongs to the provider or the model, so callers must
// not free it.
const char *np_effective_name(const LauncherModel *m) {
  if (!m) return "";
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (cb && cb->sign_in_state && cb->account_name && cb->sign_in_state(cb->user) == 2) {
    const char *account = cb->account_name(cb->user);
    if (!text_empty(account)) return account;
  }
  return m->settings.player_name;
}

// Rebuilds the address list from nothing, then chooses one entry: the preferred address if it is
// still present, else the first. The choice goes to both address_text and preferred_address, so an
// address that has disappeared is replaced as the preference too.
void np_refresh_host_ip(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb) return;
  NetplaySession &np = m->np;
  np.local_address_count = 0;
  memset(np.local_addresses, 0, sizeof np.local_addresses);
  list_local_addresses(cb, np);
  // The single-address slot is asked only when the list is empty, whether slot 28 is missing or
  // gave nothing usable.
  if (np.local_address_count == 0 && cb->local_address) {
    char one[64] = "";
    if (cb->local_address(cb->user, one, sizeof one)) {
      one[sizeof one - 1] = '\0';
      add_address(np, one, "Local network");
    }
  }
  if (np.local_address_count == 0) {
    // preferred_address is left alone, so the earlier choice can be found again once the network
    // is back.
    safe_copy(m->address_text, sizeof m->address_text, "Unavailable");
    return;
  }
  // With no stored preference, the address already in the model is looked for, which keeps it
  // selected across refreshes.
  const char *wanted = np.preferred_address[0] ? np.preferred_address : m->address_text;
  const NetplayLocalAddress *pick = &np.local_addresses[0];
  for (int i = 0; i < np.local_address_count; i++)
    if (strcmp(np.local_addresses[i].address, wanted) == 0) pick = &np.local_addresses[i];
  std::string chosen = pick->address;
  safe_copy(m->address_text, sizeof m->address_text, chosen.c_str());
  safe_copy(np.preferred_address, sizeof np.preferred_address, chosen.c_str());
}

// Gives the provider the name, then asks for the lobby list, starting a connection first if there
// is none.
void np_connect_and_list(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb) return;
  if (m->settings.player_name[0] && cb->set_player_name) cb->set_player_name(cb->user, m->settings.player_name);
  if (cb->connected && cb->connected(cb->user)) {
    if (cb->refresh_list) cb->refresh_list(cb->user);
  } else {
    // A provider without the connecting slot is treated as not connecting, so connect is called
    // each time this runs without a connection.
    if (!(cb->connecting && cb->connecting(cb->user)) && cb->connect) cb->connect(cb->user);
    if (cb->refresh_list) cb->refresh_list(cb->user);
    set_status(m, "Connecting to lobby server…");
  }
  // Set even when the connection is still pending: it records that a listing was requested, not
  // that one arrived.
  m->np.listed_once = true;
}

// Takes one code from the provider, applies it to the session and then clears it, so that each
// error is handled once.
void np_ingest_last_error(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  if (!provider(m) || !cb || !cb->last_error) return;
  const char *code = cb->last_error(cb->user);
  if (text_empty(code)) return;
  char copy[128];
  safe_copy(copy, sizeof copy, code);  // the clear below may free the provider's text
  apply_error_code(m, cb, copy);
  // Comes last because the "cooldown" case still asks the provider for its text while the code is
  // being applied.
  if (cb->clear_error) cb->clear_error(cb->user);
}

void np_automatch_queue(LauncherModel *m, const char *queue_id) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || !cb->automatch_join) return;
  if (cb->automatch_join(cb->user, queue_id ? queue_id : "") == 0) {
    // Removes a message left by an earlier failed attempt.
    m->np.status_line[0] = '\0';
    return;
  }
  const char *text = cb->automatch_text ? cb->automatch_text(cb->user) : nullptr;
  set_status(m, text_empty(text) ? "Could not join the automatch queue." : text);
}

// Can be called often: the list is rebuilt each time, but it is sent only when it differs from the
// last one sent or after a connection was lost. The first call while connected sends it even if it
// is empty.
void np_push_blocks(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || !cb->blocked_ids) return;
  if (!cb->connected || !cb->connected(cb->user)) {
    g_blocks_sent_valid = false;  // send again after the next connection
    return;
  }
  static char list[kBlockListSize];
  recomp_moderation_blocked_list(list, sizeof list);
  if (g_blocks_sent_valid && strcmp(list, g_blocks_sent) == 0) return;
  cb->blocked_ids(cb->user, list);
  // Copies the whole buffer, which works because both have the same size; the copy is what the
  // next call compares with.
  memcpy(g_blocks_sent, list, sizeof list);
  g_blocks_sent_valid = true;
}

void np_save_network_settings(LauncherModel *m) {
  if (!provider(m)) return;
  // Parent before child, as mkdir creates one level only. The results are ignored because the
  // directories usually exist already; a real problem shows up when the file is written.
  mkdir("saves", 0777);
  mkdir(kSettingsDir, 0777);
  // The preference is taken first because address_text may read "Unavailable" while a usable
  // preference is still kept.
  const char *ip = m->np.preferred_address[0] ? m->np.preferred_address : m->address_text;
  std::string text = std::string("lobby_url=") + m->server_text + "\npreferred_ip=" + ip +
                     "\npreferred_port=" + m->port_text + "\n";
  if (!WriteFileAtomic(kSettingsFile, text.data(), text.size(), false))
    fprintf(stderr, "[lth] cannot write %s\n", kSettingsFile);
}

// Makes the once-only steps run again: the next load reads the file anew, and the next push while
// connected sends the block list even if it is unchanged.
void np_reset_once_state(void) {
  g_settings_read = false;
  g_blocks_sent_valid = false;
  g_blocks_sent[0] = '\0';
}

void np_load_network_settings_once(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || g_settings_read) return;
  // Set before the file is opened, so a missing file is not tried again on later calls. The
  // provider test comes earlier, so a call without a provider does not use up the one read.
  g_settings_read = true;
  if (FILE *f = fopen(kSettingsFile, "rb")) {
    char line[kSettingsLine + 1];
    while (fgets(line, sizeof line, f)) apply_settings_line(m, line);
    fclose(f);
    // Runs once the whole file is parsed, and also passes on a server text the model already had
    // if the file names none.
    if (m->server_text[0] && cb->set_server_address) cb->set_server_address(cb->user, m->server_text);
  }
  // Has to follow the file, whose preferred address decides which entry is chosen. It runs even
  // when there is no file.
  np_refresh_host_ip(m);
}

// Reads the selected lobby afresh, then either opens the password prompt or joins at once. The
// room fields in the model change only after a successful join, so a failed attempt leaves them as
// they were.
void np_join_selected(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb) return;
  NetplaySession &np = m->np;
  if (m->lobby_selection < 0) return set_status(m, "Select a lobby from the server list.");
  NetplayLobbyRecord lobby;
  memset(&lobby, 0, sizeof lobby);
  // The list may have changed since the row was selected, so the index is checked by asking the
  // provider again.
  if (!cb->lobby_record || !cb->lobby_record(cb->user, m->lobby_selection, &lobby))
    return set_status(m, "Selected lobby is no longer available.");
  lobby.id[sizeof lobby.id - 1] = lobby.name[sizeof lobby.name - 1] = '\0';
  if (lobby.locked) {
    // A password typed for another lobby must not appear in the new prompt.
    np.join_password[0] = '\0';
    np.join_password_prompt_open = true;
    return;
  }
  if (!cb->join_room) return;
  char bind[64];
  // The local UDP endpoint has to be ready before the call, as join_room receives it as text.
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0)
    return set_status(m, "No free UDP port near 7778. Try again.");
  int r = cb->join_room(cb->user, &lobby, "", bind);
  if (r == -3) return set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  if (r != 0) return set_status(m, "Could not join lobby.");
  // The id shows whether this is a LAN room. "lan:" is four characters long, so id + 4 is the
  // "<address>:<port>" part; other rooms clear the address so that none remains from an earlier
  // room.
  np.lan_room = strncmp(lobby.id, "lan:", 4) == 0;
  safe_copy(np.room_address, sizeof np.room_address, np.lan_room ? lobby.id + 4 : "");
  // The lobby's own limit is used if it is at least 2: a limit of 4 stays 4, while 0 or 1 falls
  // back to the computed size.
  m->room_max_players =
      lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, np.lan_room);
}

// Does nothing until the provider has a session record whose ready flag is set, so it can be
// called repeatedly while waiting. Then the mods are applied, the record is stored in the
// settings, the provider is told and the play action is chosen, in that order.
void np_try_launch(LauncherModel *m) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  if (!cb || !cb->session_record) return;
  uint8_t record[kNetplaySessionRecordSize];
  memset(record, 0, sizeof record);
  int32_t ready = 0;
  if (!cb->session_record(cb->user, record)) return;
  memcpy(&ready, record, sizeof ready);
  if (!ready) return;
  const RecompLauncherCModProvider *mods = m->mod_provider;
  // The provider's lobby-mods operation takes the ROM path; the launch
  // description is not filled by this launcher.
  if (mods && mods->netplay_apply && !mods->netplay_apply(mods->user_data, launcher_model_rom_path(m), nullptr)) {
    // A refused mod step stops here, before started is called or the action is set, so the
    // launcher stays open with the message.
    const char *err = mods->error ? mods->error(mods->user_data) : nullptr;
    safe_copy(m->np.mod_error, sizeof m->np.mod_error, text_empty(err) ? "The mod operation failed." : err);
    // The prefix has 14 characters, so with at most 145 from the error the line needs no more than
    // 159 characters and a terminator.
    snprintf(m->np.status_line, sizeof m->np.status_line, "Cannot start: %.145s", m->np.mod_error);
    return;
  }
  // The copy below takes its length from the local record, so the settings field must match it
  // exactly; a changed size stops the build here.
  static_assert(sizeof m->settings.netplay_session == kNetplaySessionRecordSize, "session record size");
  memcpy(m->settings.netplay_session, record, sizeof record);
  // Told only after the record is stored, so the provider does not treat the match as started
  // while a step could still fail.
  if (cb->started) cb->started(cb->user);
  m->action = kActionPlay;
}
