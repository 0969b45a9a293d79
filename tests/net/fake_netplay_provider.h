// A netplay provider for tests: every slot of the provider table over an
// in-memory lobby server (lobbies and rooms with members, lobby and server
// chat, sign-in on an injectable clock, automatch queues and offers, error
// codes, a room's lobby-mods plan), with a call log per client. Two clients
// on one server play host and guest. Nothing here opens a socket.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/lobby_snapshot.h"
#include "launcher/netplay_callbacks.h"

class FakeNetplayClient;

struct FakeSeat {
  LobbyMember member;
  int client = -1;  // -1: a scripted member
};

struct FakeRoom {
  std::string id, name, password, country = "US";
  int max_players = 2, kind = 0, latency_ms = 20;
  bool spectators_allowed = false;
  int spectator_capacity = 0, first_spectator_slot = 8;
  bool started = false;
  uint32_t session = 0;
  std::vector<FakeSeat> members;  // scripted members and the clients' own
  void add_member(int slot, const char *name, bool host, bool ready, int latency_ms = 30, bool spectator = false);
  std::vector<NetplayChatMessage> chat;
  std::vector<NetplayLobbyModEntry> mods_plan;
  int host_client = -1;
};

class FakeNetplayServer {
 public:
  int64_t now_ms = 0;  // the injectable clock
  bool reachable = true;
  int sign_in_delay_ms = 2000;
  bool sign_in_fails = false;
  std::vector<FakeRoom> rooms;
  std::vector<NetplayChatMessage> server_chat;
  std::vector<NetplayAutomatchQueue> queues;
  std::vector<std::string> rejected_names;
  std::vector<FakeNetplayClient *> clients;

  FakeRoom *room(const std::string &id);
  // Offers a match to the first two clients waiting in one queue.
  void pair_automatch();
  void advance(int64_t ms) { now_ms += ms; }
};

class FakeNetplayClient {
 public:
  FakeNetplayClient(FakeNetplayServer *server, const std::string &name, const std::string &account);
  ~FakeNetplayClient();

  RecompLauncherCNetplayCallbacks table{};  // every slot filled
  std::vector<std::string> calls;           // "slot(args)" in call order
  // Calls of a slot by name ("connect"), or with leading arguments ("kick(2").
  int count(const std::string &call) const;
  // Clears every slot whose field is at the given slot number (1..121).
  void drop_slot(int slot);

  // Knobs and observations.
  FakeNetplayServer *server;
  int id;
  std::string name, account, handle = "handle";
  std::string server_address = "lobby.test:7000";
  bool connected = false, connecting = false;
  std::vector<NetplayLocalAddress> local_addresses;
  std::string single_address, public_address;
  std::string last_error, automatch_text, relay, sign_in_error;
  std::vector<std::string> blocked_sent;
  int browse_scope = 0;
  std::string room_id;  // empty: not in a room
  int delay = 4, prediction = 8, rollback = 1, multitap_analog = 0, lobby_flag_a = 0, lobby_flag_b = 0;
  int sign_in_state = 0;
  int64_t sign_in_started = 0;
  bool sign_in_offered = true;
  int automatch_state = 0;
  int64_t queued_since = 0;
  std::string queue;
  bool accepted = false;
  int swap_status = 0;
  int swap_from = -1;
  std::string swap_from_name;
  int connection_type = 0;
  int guest_cards = 1, card_offer = 0;
  int mods_progress = -1;
  std::string mods_failure;
  bool downloads_supported = true;
  int join_result_override = 0;  // non-zero: join answers this

  FakeRoom *room() { return room_id.empty() ? nullptr : server->room(room_id); }
  bool hosting() {
    FakeRoom *r = room();
    return r && r->host_client == id;
  }
  void log(const std::string &call) { calls.push_back(call); }
  void set_error(const std::string &code) { last_error = code; }
};
