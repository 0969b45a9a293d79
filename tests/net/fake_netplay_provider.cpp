// The in-memory lobby server and its clients' provider tables. Each slot is
// a captureless lambda that logs its call on the client and acts on the
// shared server.
#include "net/fake_netplay_provider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Valid because the constructor stores the client itself in table.user, which callers hand back as
// the first argument.
FakeNetplayClient *C(void *user) { return static_cast<FakeNetplayClient *>(user); }

// N is deduced from the destination, so this takes real arrays and not pointers. Text that does
// not fit is cut to N - 1 characters and stays terminated.
template <size_t N>
void put(char (&dst)[N], const std::string &s) {
  snprintf(dst, N, "%s", s.c_str());
}

// Keeps null arguments loggable and safe to build a std::string from. Stored values pass through
// it as well, so a room created with a null password is matched by a null password on joining, not
// by an empty one.
std::string str(const char *s) { return s ? s : "(null)"; }

// One counter serves clients, rooms, match sessions and chat messages, so a number is not reused
// between them. Its value depends on everything created earlier in the process, so exact ids
// should not be expected.
int next_id = 1;

// The player count is the size of the member list, spectators included. The password itself is not
// copied out; a listing shows only whether there is one.
void fill_lobby(const FakeRoom &r, NetplayLobbyRecord *out) {
  put(out->id, r.id);
  put(out->name, r.name);
  out->players = static_cast<int32_t>(r.members.size());
  out->max_players = r.max_players;
  out->locked = r.password.empty() ? 0 : 1;
  out->latency_ms = r.latency_ms;
  out->kind = r.kind;
  put(out->country, r.country);
  out->spectators_allowed = r.spectators_allowed;
  out->spectator_capacity = r.spectator_capacity;
}

// The lowest free player seat of a room, -1 when it is full.
int free_seat(const FakeRoom &r) {
  // Spectators are skipped, so they do not use up a player seat. With max_players 4 and players on
  // 0 and 2, the result is 1.
  for (int s = 0; s < r.max_players; s++) {
    bool taken = false;
    for (const FakeSeat &m : r.members) taken = taken || (!m.member.spectator && m.member.slot == s);
    if (!taken) return s;
  }
  return -1;
}

// The result points into the member list, so it must not be kept across adding or removing a seat.
FakeSeat *seat_of(FakeRoom *r, int client) {
  for (FakeSeat &m : r->members)
    if (m.client == client) return &m;
  return nullptr;
}

// Seats the client without checking that the slot is free, which is up to the caller. The room
// must be the one stored in the server, since the seat is added to it directly. A member is ready
// from the moment of entry.
void enter(FakeNetplayClient *c, FakeRoom *r, int slot, bool host) {
  FakeSeat s{};
  s.client = c->id;
  s.member.slot = slot;
  put(s.member.name, c->name);
  put(s.member.account_id, c->account);
  s.member.host = host;
  s.member.ready = 1;
  put(s.member.country, "SE");
  r->members.push_back(s);
  c->room_id = r->id;
}

// Writes three four-byte fields in native byte order: ready at 0, session at 4 and the caller's
// slot at 8, so the record needs at least 12 bytes. Until the room has started nothing is written,
// and a client without a seat gets slot -1.
void fill_session(FakeNetplayClient *c, uint8_t *record) {
  FakeRoom *r = c->room();
  if (!r || !r->started) return;
  FakeSeat *me = seat_of(r, c->id);
  int32_t ready = 1, slot = me ? me->member.slot : -1;
  memcpy(record, &ready, 4);
  memcpy(record + 4, &r->session, 4);
  memcpy(record + 8, &slot, 4);
}

// ---- Session, lists and addresses -------------------------------------

void session_slots(RecompLauncherCNetplayCallbacks &t) {
  // Most short slots use the comma operator to log first and then yield the value. The returned
  // text belongs to the client and is good only until server_address changes.
  t.server_text = [](void *u) { return C(u)->log("server_text"), C(u)->server_address.c_str(); };
  t.set_server_address = [](void *u, const char *a) {
    C(u)->log("set_server_address(" + str(a) + ")");
    C(u)->server_address = str(a);
    return 0;
  };
  // The connection settles at once from the server's reachable flag. The connecting flag is only
  // reported by its slot, and no slot changes it.
  t.connect = [](void *u) {
    FakeNetplayClient *c = C(u);
    c->log("connect");
    c->connected = c->server->reachable;
    return c->connected ? 0 : -1;
  };
  t.connected = [](void *u) { return C(u)->log("connected"), C(u)->connected ? 1 : 0; };
  t.poll = [](void *u) {
    FakeNetplayClient *c = C(u);
    c->log("poll");
    // Sign-in finishes only here, by the server's own clock. Begun at 1000 with a delay of 500, it
    // stays at 1 until the first poll at 1500 or later, then becomes 2, or 3 when the server is
    // set to fail it.
    if (c->sign_in_state == 1 && c->server->now_ms - c->sign_in_started >= c->server->sign_in_delay_ms)
      c->sign_in_state = c->server->sign_in_fails ? 3 : 2;
  };
  t.set_player_name = [](void *u, const char *n) {
    C(u)->log("set_player_name(" + str(n) + ")");
    C(u)->name = str(n);
    return 0;
  };
  t.player_name = [](void *u) { return C(u)->log("player_name"), C(u)->name.c_str(); };
  // Only logged: the list slots read the server's rooms directly, so a new room shows up without a
  // refresh.
  t.refresh_list = [](void *u) { return C(u)->log("refresh_list"), 0; };
  t.connecting = [](void *u) { return C(u)->log("connecting"), C(u)->connecting ? 1 : 0; };
  t.browse_scope = [](void *u, int s) { return C(u)->log("browse_scope(" + std::to_string(s) + ")"), C(u)->browse_scope = s, 0; };
  t.blocked_ids = [](void *u, const char *ids) {
    C(u)->log("blocked_ids(" + str(ids) + ")");
    C(u)->blocked_sent.push_back(str(ids));
    return 0;
  };
  t.lobby_count = [](void *u) { return C(u)->log("lobby_count"), static_cast<int>(C(u)->server->rooms.size()); };
  t.lobby_record = [](void *u, int i, NetplayLobbyRecord *out) {
    FakeNetplayClient *c = C(u);
    c->log("lobby_record(" + std::to_string(i) + ")");
    // An index outside the list returns 0 and leaves the record untouched. The other indexed
    // record slots follow the same rule.
    if (i < 0 || i >= static_cast<int>(c->server->rooms.size())) return 0;
    fill_lobby(c->server->rooms[i], out);
    return 1;
  };
  // Counts the clients constructed on this server, the caller included, whether or not they have
  // connected.
  t.online_count = [](void *u) { return C(u)->log("online_count"), static_cast<int>(C(u)->server->clients.size()); };
  t.online_record = [](void *u, int i, NetplayOnlinePlayer *out) {
    FakeNetplayClient *c = C(u);
    c->log("online_record(" + std::to_string(i) + ")");
    if (i < 0 || i >= static_cast<int>(c->server->clients.size())) return 0;
    FakeNetplayClient *o = c->server->clients[i];
    put(out->name, o->name);
    put(out->account_id, o->account);
    out->in_room = !o->room_id.empty();
    out->hosting = o->hosting();
    out->self = o == c;
    return 1;
  };
  t.local_address_at = [](void *u, int i, NetplayLocalAddress *out) {
    FakeNetplayClient *c = C(u);
    c->log("local_address_at(" + std::to_string(i) + ")");
    if (i < 0 || i >= static_cast<int>(c->local_addresses.size())) return 0;
    *out = c->local_addresses[i];
    return 1;
  };
  t.local_address = [](void *u, char *out, size_t n) {
    FakeNetplayClient *c = C(u);
    c->log("local_address");
    if (c->single_address.empty()) return 0;
    snprintf(out, n, "%s", c->single_address.c_str());
    return 1;
  };
  t.public_address = [](void *u, char *out, size_t n) {
    FakeNetplayClient *c = C(u);
    c->log("public_address");
    if (c->public_address.empty()) return 0;
    snprintf(out, n, "%s", c->public_address.c_str());
    return 1;
  };
  t.relay_text = [](void *u, char *out, size_t n) {
    C(u)->log("relay_text");
    // The buffer is written even when there is no relay, so the caller gets an empty string along
    // with the 0. The two address slots above leave the buffer alone in that case.
    snprintf(out, n, "%s", C(u)->relay.c_str());
    return C(u)->relay.empty() ? 0 : 1;
  };
}

// ---- Rooms and seats ----------------------------------------------------

void room_slots(RecompLauncherCNetplayCallbacks &t) {
  t.create_room = [](void *u, const char *name, char *endpoint, size_t, const char *password,
                     const LauncherSettings *, int lan, int max_players) {
    FakeNetplayClient *c = C(u);
    c->log("create_room(" + str(name) + "," + str(endpoint) + ")");
    FakeRoom r;
    // A LAN room's id follows from its endpoint, while other rooms take the next number. Here
    // endpoint is only read, although the slot's signature lets it be written.
    r.id = lan ? "lan:" + str(endpoint) : "room-" + std::to_string(next_id++);
    r.name = str(name);
    r.password = str(password);
    r.max_players = max_players;
    r.host_client = c->id;
    // The list stores a copy, so the host must enter back(). Seating the host in r would change a
    // local that is about to be dropped.
    c->server->rooms.push_back(r);
    enter(c, &c->server->rooms.back(), 0, true);
    return 0;
  };
  t.join_room = [](void *u, const NetplayLobbyRecord *lobby, const char *password, const char *bind) {
    FakeNetplayClient *c = C(u);
    c->log("join_room(" + str(lobby->id) + "," + str(password) + "," + str(bind) + ")");
    // A non-zero override lets a test force a result, and the client then stays out of the room.
    // It comes before the checks below, so it works for rooms that do not exist.
    if (c->join_result_override) return c->join_result_override;
    FakeRoom *r = c->server->room(lobby->id);
    // The order of the checks decides the code: -3 for an unknown room, -2 for a wrong password,
    // -1 for a full or started room. A wrong password for a full room therefore gives -2.
    if (!r) return -3;
    if (r->password != str(password)) return -2;
    int seat = free_seat(*r);
    if (seat < 0 || r->started) return -1;
    enter(c, r, seat, false);
    return 0;
  };
  t.leave_room = [](void *u) {
    FakeNetplayClient *c = C(u);
    c->log("leave_room");
    // Only the caller's seat goes. The room stays in the server's list even when its last member
    // leaves, and leaving without a room still returns 0.
    if (FakeRoom *r = c->room())
      r->members.erase(std::remove_if(r->members.begin(), r->members.end(),
                                      [&](const FakeSeat &s) { return s.client == c->id; }),
                       r->members.end());
    c->room_id.clear();
    return 0;
  };
  t.in_room = [](void *u) { return C(u)->log("in_room"), C(u)->room() ? 1 : 0; };
  t.am_host = [](void *u) { return C(u)->log("am_host"), C(u)->hosting() ? 1 : 0; };
  t.member_count = [](void *u) {
    C(u)->log("member_count");
    FakeRoom *r = C(u)->room();
    return r ? static_cast<int>(r->members.size()) : 0;
  };
  t.member_record = [](void *u, int i, LobbyMember *out) {
    FakeNetplayClient *c = C(u);
    c->log("member_record(" + std::to_string(i) + ")");
    FakeRoom *r = c->room();
    if (!r || i < 0 || i >= static_cast<int>(r->members.size())) return 0;
    *out = r->members[i].member;
    // Worked out for each reader after the copy, because the stored member is shared: the same
    // seat reads as self for its owner and not for the others.
    out->self = r->members[i].client == c->id;
    return 1;
  };
  t.move_member = [](void *u, int from, int to) {
    FakeNetplayClient *c = C(u);
    c->log("move_member(" + std::to_string(from) + "," + std::to_string(to) + ")");
    FakeRoom *r = c->room();
    // Only the host may move members. Moving from a slot nobody holds changes nothing and still
    // returns 0.
    if (!r || !c->hosting()) return -1;
    for (FakeSeat &s : r->members)
      if (s.member.slot == from) s.member.slot = to;
    return 0;
  };
  t.kick = [](void *u, int seat) {
    FakeNetplayClient *c = C(u);
    c->log("kick(" + std::to_string(seat) + ")");
    FakeRoom *r = c->room();
    if (!r || !c->hosting()) return -1;
    // Room ids are cleared before the seats are erased, because seat_of needs the seat to tell
    // which client sits there. In the other order the kicked client would keep its room id.
    for (FakeNetplayClient *o : c->server->clients)
      if (FakeSeat *s = seat_of(r, o->id); s && s->member.slot == seat) o->room_id.clear();
    r->members.erase(std::remove_if(r->members.begin(), r->members.end(),
                                    [&](const FakeSeat &s) { return s.member.slot == seat; }),
                     r->members.end());
    return 0;
  };
  t.max_players = [](void *u) {
    C(u)->log("max_players");
    FakeRoom *r = C(u)->room();
    return r ? r->max_players : 0;
  };
  t.set_max_players = [](void *u, int n) {
    C(u)->log("set_max_players(" + std::to_string(n) + ")");
    if (FakeRoom *r = C(u)->room()) r->max_players = n;
    return C(u)->rollback;
  };
  // Fixed sizes: 4 for a LAN room and 8 otherwise.
  t.lan_size = [](void *u, int lan) { return C(u)->log("lan_size(" + std::to_string(lan) + ")"), lan ? 4 : 8; };
  t.spectators_allowed = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("spectators_allowed"), r && r->spectators_allowed ? 1 : 0;
  };
  t.set_spectators_allowed = [](void *u, int on) {
    C(u)->log("set_spectators_allowed(" + std::to_string(on) + ")");
    if (FakeRoom *r = C(u)->room()) r->spectators_allowed = on != 0;
    return 0;
  };
  t.spectators_enabled = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("spectators_enabled"), r && r->spectators_allowed ? 1 : 0;
  };
  t.spectator_capacity = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("spectator_capacity"), r ? r->spectator_capacity : 0;
  };
  t.first_spectator_slot = [](void *u, int) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("first_spectator_slot"), r ? r->first_spectator_slot : 0;
  };
  t.host_may_spectate = [](void *u) { return C(u)->log("host_may_spectate"), 1; };
  t.request_seat = [](void *u, int seat) {
    FakeNetplayClient *c = C(u);
    c->log("request_seat(" + std::to_string(seat) + ")");
    FakeRoom *r = c->room();
    FakeSeat *me = r ? seat_of(r, c->id) : nullptr;
    if (!me) return -1;
    // The loop includes the caller, so asking for the seat already held is refused like any other
    // taken seat.
    for (const FakeSeat &s : r->members)
      if (s.member.slot == seat) return -1;
    me->member.slot = seat;
    return 0;
  };
  t.swap_seat = [](void *u, int seat) {
    FakeNetplayClient *c = C(u);
    c->log("swap_seat(" + std::to_string(seat) + ")");
    FakeRoom *r = c->room();
    FakeSeat *me = r ? seat_of(r, c->id) : nullptr;
    if (!me) return -1;
    // Nothing moves yet: the asker's seat and name are left on the target client and the asker's
    // status becomes 1. If seat 0 asks for seat 2, the client on seat 2 gets swap_from 0. A seat
    // with no live client behind it cannot receive an offer, so the result is -1.
    for (FakeNetplayClient *o : c->server->clients)
      if (FakeSeat *s = seat_of(r, o->id); s && s->member.slot == seat && o != c) {
        o->swap_from = me->member.slot;
        o->swap_from_name = c->name;
        c->swap_status = 1;
        return 0;
      }
    return -1;
  };
  t.swap_offer = [](void *u, char *name, size_t n, int *seat) {
    FakeNetplayClient *c = C(u);
    c->log("swap_offer");
    // A negative swap_from means that no offer is pending, which is how swap_answer leaves it.
    if (c->swap_from < 0) return 0;
    snprintf(name, n, "%s", c->swap_from_name.c_str());
    *seat = c->swap_from;
    return 1;
  };
  t.swap_answer = [](void *u, int accept) {
    FakeNetplayClient *c = C(u);
    c->log("swap_answer(" + std::to_string(accept) + ")");
    FakeRoom *r = c->room();
    for (FakeNetplayClient *o : c->server->clients) {
      FakeSeat *them = r ? seat_of(r, o->id) : nullptr;
      // The asker is found by the seat number stored with the offer, so the offer is tied to the
      // seat and not to the client that made it.
      if (!them || them->member.slot != c->swap_from) continue;
      // The asker reads the outcome through swap_status: 2 when accepted, -1 when refused. Seats
      // change hands only on acceptance, so an asker on 0 and an answerer on 2 end up on 2 and 0.
      o->swap_status = accept ? 2 : -1;
      if (accept) std::swap(them->member.slot, seat_of(r, c->id)->member.slot);
    }
    c->swap_from = -1;
    return 0;
  };
  t.swap_status = [](void *u) { return C(u)->log("swap_status"), C(u)->swap_status; };
  // The asker's result stays readable until this resets it or a new request replaces it.
  t.swap_clear = [](void *u) { C(u)->log("swap_clear"), C(u)->swap_status = 0; };
  t.kind_offered = [](void *u) { return C(u)->log("kind_offered"), 1; };
  t.kind = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("kind"), r ? r->kind : 0;
  };
  t.set_kind = [](void *u, int k) {
    C(u)->log("set_kind(" + std::to_string(k) + ")");
    if (FakeRoom *r = C(u)->room()) r->kind = k;
    return 0;
  };
}

// ---- Match settings, launch and errors ---------------------------------

void match_slots(RecompLauncherCNetplayCallbacks &t) {
  // The settings from here to the multitap one belong to the client and not to the room, so a
  // host's change is not seen through a guest's table.
  t.delay_get = [](void *u) { return C(u)->log("delay_get"), C(u)->delay; };
  t.delay_set = [](void *u, int v) { return C(u)->log("delay_set(" + std::to_string(v) + ")"), C(u)->delay = v, 0; };
  t.prediction_get = [](void *u) { return C(u)->log("prediction_get"), C(u)->prediction; };
  t.prediction_set = [](void *u, int v) {
    return C(u)->log("prediction_set(" + std::to_string(v) + ")"), C(u)->prediction = v, 0;
  };
  t.rollback_get = [](void *u) { return C(u)->log("rollback_get"), C(u)->rollback; };
  t.rollback_set = [](void *u, int v) { return C(u)->log("rollback_set(" + std::to_string(v) + ")"), C(u)->rollback = v, 0; };
  t.lobby_flag_a = [](void *u) { return C(u)->log("lobby_flag_a"), C(u)->lobby_flag_a; };
  t.lobby_flag_b = [](void *u) { return C(u)->log("lobby_flag_b"), C(u)->lobby_flag_b; };
  t.multitap_analog_get = [](void *u) { return C(u)->log("multitap_analog_get"), C(u)->multitap_analog; };
  t.multitap_analog_set = [](void *u, int v) {
    return C(u)->log("multitap_analog_set(" + std::to_string(v) + ")"), C(u)->multitap_analog = v, 0;
  };
  t.connection_type_count = [](void *u) { return C(u)->log("connection_type_count"), 2; };
  // The return type is spelled out because nullptr and the string literals would not deduce to one
  // type. Ids are 10 and 11 for indexes 0 and 1, so a caller that confuses an index with an id
  // gets a visibly different value.
  t.connection_type_name = [](void *u, int i, int *id) -> const char * {
    C(u)->log("connection_type_name(" + std::to_string(i) + ")");
    if (i < 0 || i > 1) return nullptr;
    *id = i + 10;
    return i ? "Relay" : "Direct";
  };
  t.connection_type = [](void *u) { return C(u)->log("connection_type"), C(u)->connection_type; };
  t.set_connection_type = [](void *u, int v) {
    return C(u)->log("set_connection_type(" + std::to_string(v) + ")"), C(u)->connection_type = v, 0;
  };
  t.start_option = [](void *u, int v) { return C(u)->log("start_option(" + std::to_string(v) + ")"), 0; };
  t.start_match = [](void *u, const LauncherSettings *) {
    FakeNetplayClient *c = C(u);
    c->log("start_match");
    FakeRoom *r = c->room();
    // Having no room gives the same "not_host" error as being a guest. The player check counts
    // every member, so a spectator helps to reach two.
    if (!r || !c->hosting()) return c->set_error("not_host"), -1;
    if (r->members.size() < 2) return c->set_error("need_players"), -1;
    r->started = true;
    // A fresh number for each start, so starting the same room again gives a different session.
    r->session = static_cast<uint32_t>(next_id++);
    return 0;
  };
  t.match_ready = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("match_ready"), r && r->started ? 1 : 0;
  };
  t.started = [](void *u) { C(u)->log("started"); };
  t.session_record = [](void *u, uint8_t *record) {
    C(u)->log("session_record");
    fill_session(C(u), record);
    // The ready flag is read back from the caller's record, which fill_session leaves alone before
    // the start. The caller must pass it zeroed, or old bytes would decide the result.
    int32_t ready;
    memcpy(&ready, record, 4);
    return ready ? 1 : 0;
  };
  t.launch_record = [](void *u, const char *content, char *reason, size_t n) {
    C(u)->log("launch_record(" + str(content) + ")");
    // Leaves an empty reason in the caller's buffer, so a successful launch does not show stale
    // text.
    snprintf(reason, n, "%s", "");
    return 0;
  };
  t.last_error = [](void *u) { return C(u)->log("last_error"), C(u)->last_error.c_str(); };
  t.clear_error = [](void *u) { C(u)->log("clear_error"), C(u)->last_error.clear(); };
  t.memcard_offer = [](void *u, int available, int offer) {
    C(u)->log("memcard_offer(" + std::to_string(available) + "," + std::to_string(offer) + ")");
    // A negative offer is logged but keeps the stored choice.
    if (offer >= 0) C(u)->card_offer = offer;
    return 0;
  };
  t.guest_cards_allowed = [](void *u) { return C(u)->log("guest_cards_allowed"), C(u)->guest_cards; };
  t.set_guest_cards_allowed = [](void *u, int v) {
    return C(u)->log("set_guest_cards_allowed(" + std::to_string(v) + ")"), C(u)->guest_cards = v, 0;
  };
}

// ---- Chat, sign-in, reports and automatch -------------------------------

int chat_send(std::vector<NetplayChatMessage> &log, FakeNetplayClient *c, const char *text) {
  // Author name and account are copied when the message is sent, so a later rename does not alter
  // it. The sequence starts at 1 and follows the position in its own log, while message ids stay
  // distinct across room and server chat.
  NetplayChatMessage m{};
  put(m.author, c->name);
  put(m.author_account_id, c->account);
  put(m.message_id, "msg-" + std::to_string(next_id++));
  put(m.text, str(text));
  m.sequence = static_cast<int32_t>(log.size() + 1);
  log.push_back(m);
  return 0;
}

int chat_read(const std::vector<NetplayChatMessage> &log, FakeNetplayClient *c, int i, NetplayChatMessage *out) {
  if (i < 0 || i >= static_cast<int>(log.size())) return 0;
  *out = log[i];
  // Ownership is decided when reading, by comparing the reader's current account with the
  // author's. After set_account_name changes the account, earlier messages stop counting as own.
  out->own = c->account == out->author_account_id;
  return 1;
}

void social_slots(RecompLauncherCNetplayCallbacks &t) {
  t.lobby_chat_send = [](void *u, const char *text) {
    C(u)->log("lobby_chat_send(" + str(text) + ")");
    FakeRoom *r = C(u)->room();
    // Room chat needs a room and server chat needs a connection to send. Reading server chat has
    // no such condition.
    return r ? chat_send(r->chat, C(u), text) : -1;
  };
  t.lobby_chat_count = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("lobby_chat_count"), r ? static_cast<int>(r->chat.size()) : 0;
  };
  t.lobby_chat_message = [](void *u, int i, NetplayChatMessage *out) {
    C(u)->log("lobby_chat_message(" + std::to_string(i) + ")");
    FakeRoom *r = C(u)->room();
    return r ? chat_read(r->chat, C(u), i, out) : 0;
  };
  t.server_chat_send = [](void *u, const char *text) {
    C(u)->log("server_chat_send(" + str(text) + ")");
    return C(u)->connected ? chat_send(C(u)->server->server_chat, C(u), text) : -1;
  };
  t.server_chat_count = [](void *u) {
    return C(u)->log("server_chat_count"), static_cast<int>(C(u)->server->server_chat.size());
  };
  t.server_chat_message = [](void *u, int i, NetplayChatMessage *out) {
    C(u)->log("server_chat_message(" + std::to_string(i) + ")");
    return chat_read(C(u)->server->server_chat, C(u), i, out);
  };
  t.name_rejected = [](void *u, const char *n) {
    C(u)->log("name_rejected(" + str(n) + ")");
    const auto &bad = C(u)->server->rejected_names;
    // Only an exact match is rejected, so a name differing in case passes.
    return std::find(bad.begin(), bad.end(), str(n)) != bad.end() ? 1 : 0;
  };
  t.sign_in_offered = [](void *u) { return C(u)->log("sign_in_offered"), C(u)->sign_in_offered ? 1 : 0; };
  t.sign_in_begin = [](void *u) {
    FakeNetplayClient *c = C(u);
    c->log("sign_in_begin");
    // Starts the timer that poll checks; the state stays at 1 until then.
    c->sign_in_state = 1;
    c->sign_in_started = c->server->now_ms;
    return 0;
  };
  t.sign_in_state = [](void *u) { return C(u)->log("sign_in_state"), C(u)->sign_in_state; };
  t.account_name = [](void *u) -> const char * {
    // The account text is shown only in state 2. Signing out hides it again without erasing it.
    return C(u)->log("account_name"), C(u)->sign_in_state == 2 ? C(u)->account.c_str() : "";
  };
  t.account_handle = [](void *u, const char *) { return C(u)->log("account_handle"), C(u)->handle.c_str(); };
  t.sign_in_error = [](void *u) { return C(u)->log("sign_in_error"), C(u)->sign_in_error.c_str(); };
  t.sign_out = [](void *u) { return C(u)->log("sign_out"), C(u)->sign_in_state = 0, 0; };
  t.set_account_name = [](void *u, const char *n) {
    C(u)->log("set_account_name(" + str(n) + ")");
    C(u)->account = str(n);
    return 0;
  };
  t.report_message = [](void *u, const char *const *ids, int count, const char *reason, const char *note) {
    // Only the first id is logged, and the count check keeps ids from being read when the list is
    // empty.
    C(u)->log("report_message(" + (count > 0 ? str(ids[0]) : std::string()) + "," + str(reason) + "," + str(note) + ")");
    return C(u)->connected ? 0 : -1;
  };
  t.automatch_offered = [](void *u) { return C(u)->log("automatch_offered"), 1; };
  t.automatch_queue_count = [](void *u) {
    return C(u)->log("automatch_queue_count"), static_cast<int>(C(u)->server->queues.size());
  };
  t.automatch_queue_record = [](void *u, int i, NetplayAutomatchQueue *out) {
    C(u)->log("automatch_queue_record(" + std::to_string(i) + ")");
    const auto &q = C(u)->server->queues;
    if (i < 0 || i >= static_cast<int>(q.size())) return 0;
    *out = q[i];
    return 1;
  };
  t.automatch_join = [](void *u, const char *queue) {
    FakeNetplayClient *c = C(u);
    c->log("automatch_join(" + str(queue) + ")");
    // The text is set only on this refusal, and the client's queue and state stay as they were.
    if (!c->connected) return c->automatch_text = "Not connected to the lobby server.", -1;
    // The states run from 0 for idle through 1 for queued and 2 for offered to 3 for accepted.
    // This slot sets 1, pair_automatch moves two clients to 2, and automatch_answer leads to 3 or
    // back to 0.
    c->automatch_state = 1;
    c->queue = str(queue);
    c->queued_since = c->server->now_ms;
    c->accepted = false;
    return 0;
  };
  t.automatch_leave = [](void *u) { return C(u)->log("automatch_leave"), C(u)->automatch_state = 0, 0; };
  t.automatch_state = [](void *u) { return C(u)->log("automatch_state"), C(u)->automatch_state; };
  t.automatch_seconds = [](void *u) {
    FakeNetplayClient *c = C(u);
    c->log("automatch_seconds");
    // Whole seconds on the server's clock, rounded down: 2999 ms after joining reads as 2. The
    // clock keeps counting through states 2 and 3.
    return c->automatch_state ? static_cast<int>((c->server->now_ms - c->queued_since) / 1000) : 0;
  };
  t.automatch_waiting = [](void *u) {
    int n = 0;
    // Counts clients in state 1 over all queues, the caller included. Clients already offered a
    // match no longer count.
    for (FakeNetplayClient *o : C(u)->server->clients) n += o->automatch_state == 1;
    return C(u)->log("automatch_waiting"), n;
  };
  t.automatch_offer_record = [](void *u, NetplayMatchOffer *out) {
    FakeNetplayClient *c = C(u);
    c->log("automatch_offer_record");
    // No link between paired clients is stored. The opponent is the first other client in the same
    // queue at state 2 or above, so the offer stays visible after either side accepts.
    if (c->automatch_state < 2) return 0;
    for (FakeNetplayClient *o : c->server->clients)
      if (o != c && o->automatch_state >= 2 && o->queue == c->queue) {
        put(out->name, o->name);
        put(out->handle, o->handle);
        put(out->country, "SE");
        put(out->queue, c->queue);
        out->latency_ms = -1;
        out->seconds_left = 15;
        return 1;
      }
    return 0;
  };
  t.automatch_answer = [](void *u, int accept) {
    FakeNetplayClient *c = C(u);
    c->log("automatch_answer(" + std::to_string(accept) + ")");
    // An answer counts only while an offer is open, so accepting twice gives -1 the second time.
    // Declining returns 0 but sets the "cooldown" error, and the other client's state is left as
    // it is.
    if (c->automatch_state != 2) return -1;
    if (!accept) {
      c->automatch_state = 0;
      c->set_error("cooldown");
      return 0;
    }
    c->accepted = true;
    c->automatch_state = 3;
    return 0;
  };
  t.automatch_text = [](void *u) { return C(u)->log("automatch_text"), C(u)->automatch_text.c_str(); };
}

// ---- Lobby mods plan ------------------------------------------------------

void mods_slots(RecompLauncherCNetplayCallbacks &t) {
  // Progress of -1 stands for no download running.
  t.lobby_mods_cancel_download = [](void *u) { return C(u)->log("lobby_mods_cancel_download"), C(u)->mods_progress = -1, 0; };
  t.lobby_mods_progress = [](void *u) { return C(u)->log("lobby_mods_progress"), C(u)->mods_progress; };
  t.lobby_mods_failure = [](void *u, char *out, size_t n) {
    C(u)->log("lobby_mods_failure");
    snprintf(out, n, "%s", C(u)->mods_failure.c_str());
    return C(u)->mods_failure.empty() ? 0 : 1;
  };
  t.lobby_mods_changed = [](void *u) { return C(u)->log("lobby_mods_changed"), 0; };
  t.lobby_mods_count = [](void *u) {
    FakeRoom *r = C(u)->room();
    return C(u)->log("lobby_mods_count"), r ? static_cast<int>(r->mods_plan.size()) : 0;
  };
  t.lobby_mods_entry = [](void *u, int i, NetplayLobbyModEntry *out) {
    C(u)->log("lobby_mods_entry(" + std::to_string(i) + ")");
    FakeRoom *r = C(u)->room();
    if (!r || i < 0 || i >= static_cast<int>(r->mods_plan.size())) return 0;
    *out = r->mods_plan[i];
    return 1;
  };
  t.missing_mods = [](void *u, int) {
    FakeRoom *r = C(u)->room();
    int n = 0;
    if (r)
      for (const NetplayLobbyModEntry &e : r->mods_plan) n += !e.installed;
    return C(u)->log("missing_mods"), n;
  };
  t.lobby_mods_download_all = [](void *u) {
    C(u)->log("lobby_mods_download_all");
    // The inner comma sets progress to 0 and then yields 0 as the result. No slot raises it
    // further, so a test that needs an advancing download sets mods_progress itself.
    return C(u)->downloads_supported ? (C(u)->mods_progress = 0, 0) : -1;
  };
  t.lobby_mods_downloads_supported = [](void *u) {
    return C(u)->log("lobby_mods_downloads_supported"), C(u)->downloads_supported ? 1 : 0;
  };
  t.lobby_mods_download = [](void *u, int i) {
    C(u)->log("lobby_mods_download(" + std::to_string(i) + ")");
    // A single download is refused with -2 while progress is 0 or more. Otherwise it returns 0
    // without starting any progress.
    return C(u)->mods_progress >= 0 ? -2 : 0;
  };
  t.lobby_mods_entry_progress = [](void *u, int i) {
    // Every entry reports the client's one shared progress value, whatever the index.
    return C(u)->log("lobby_mods_entry_progress(" + std::to_string(i) + ")"), C(u)->mods_progress;
  };
}

}  // namespace

// Adds a seat directly, with no client object behind it, so a room can be filled without building
// more clients. The name must not be null, and it also gives the account id: "Ann" becomes
// "acct-Ann". The slot is not checked against seats already taken.
void FakeRoom::add_member(int slot, const char *member_name, bool host, bool ready, int latency_ms, bool spectator) {
  FakeSeat s{};
  s.member.slot = slot;
  put(s.member.name, member_name);
  put(s.member.account_id, std::string("acct-") + member_name);
  s.member.host = host;
  s.member.ready = ready;
  s.member.latency_ms = latency_ms;
  s.member.spectator = spectator;
  members.push_back(s);
}

// Gives the first room with this id, or null. The pointer refers to the stored room, so it should
// be looked up again after rooms are added or removed.
FakeRoom *FakeNetplayServer::room(const std::string &id) {
  for (FakeRoom &r : rooms)
    if (r.id == id) return &r;
  return nullptr;
}

// Pairs at most two clients in one call, the first match in the order they were constructed. With
// four waiting in one queue, two calls are needed. It must be called explicitly, since neither
// joining a queue nor polling does so.
void FakeNetplayServer::pair_automatch() {
  for (FakeNetplayClient *a : clients)
    for (FakeNetplayClient *b : clients)
      if (a != b && a->automatch_state == 1 && b->automatch_state == 1 && a->queue == b->queue) {
        a->automatch_state = b->automatch_state = 2;
        return;
      }
}

// Both table.user and the server's list keep this object's address, so a client must stay where it
// was built and not be copied or moved. The server must be non-null and outlive it, because the
// destructor uses it again.
FakeNetplayClient::FakeNetplayClient(FakeNetplayServer *srv, const std::string &n, const std::string &acct)
    : server(srv), id(next_id++), name(n), account(acct) {
  table.user = this;
  session_slots(table);
  room_slots(table);
  match_slots(table);
  social_slots(table);
  mods_slots(table);
  server->clients.push_back(this);
}

FakeNetplayClient::~FakeNetplayClient() {
  // Unregisters the client so that later loops over the server's clients do not follow a dead
  // pointer. A seat it still holds stays in the room.
  auto &c = server->clients;
  c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

int FakeNetplayClient::count(const std::string &call) const {
  int n = 0;
  // A call containing a parenthesis is matched as a prefix, so "kick(2" counts both kick(2) and
  // kick(21). Without one, the whole slot name must match: "swap" does not count swap_offer.
  bool with_args = call.find('(') != std::string::npos;
  for (const std::string &c : calls) n += with_args ? c.rfind(call, 0) == 0 : c.substr(0, c.find('(')) == call;
  return n;
}

void FakeNetplayClient::drop_slot(int slot) {
  // Slots are numbered in pointer-sized steps from the start of the table. Slot 0 is left out, and
  // anything past 121 is ignored so that the write stays in range.
  if (slot < 1 || slot > 121) return;
  // Leaves the entry null, as in a provider that does not offer the function. With eight-byte
  // pointers, slot 3 clears bytes 24 to 31. Changing the order of the table's members changes
  // which function a number refers to.
  memset(reinterpret_cast<char *>(&table) + slot * sizeof(void *), 0, sizeof(void *));
}
