// The lobby snapshot over the fake provider: seat count sources and caps,
// the spectator table, seating, the waiting list and linked consoles.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "launcher/launcher_operations.h"
#include "launcher/lobby_snapshot.h"
#include "net/net_model_util.h"

namespace {

struct Room {
  FakeNetplayServer server;
  FakeNetplayClient client{&server, "Ann", "acct-Ann"};
  FakeRoom *room;
  LauncherModel *m;
  Room(int max_players) {
    m = &netplay_model(client);  // before entering: the model's start sends its room size
    FakeRoom r;
    r.id = "room-1";
    r.max_players = max_players;
    server.rooms.push_back(r);
    room = &server.rooms.back();
    client.room_id = "room-1";
  }
  LobbySnapshot snap() {
    static LobbySnapshot s;
    np_lobby_snapshot(m, &client.table, &s);
    return s;
  }
};

TEST(LobbySnapshot, WaitingPlayersAndSeating) {
  Room r(4);
  r.room->add_member(0, "Ann", true, false);
  r.room->add_member(1, "Bo", false, false);
  r.room->add_member(2, "Cy", false, false);
  r.room->add_member(3, "Di", false, true);
  r.room->add_member(6, "Ed", false, false);  // beyond the 4 seats: kept, not seated
  r.room->add_member(9, "Zed", false, false);  // no such seat: dropped
  LobbySnapshot s = r.snap();
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_EQ(s.seated_players, 4);
  EXPECT_EQ(s.players_waiting, 2);
  EXPECT_STREQ(s.waiting_names, "Bo, Cy");
  EXPECT_TRUE(s.player_occupied[6]);
  EXPECT_STREQ(s.players[6].name, "Ed");
  EXPECT_STREQ(s.players[2].name, "Cy");
  EXPECT_FALSE(s.player_occupied[4]);
  EXPECT_FALSE(s.am_host);  // the client itself is not this room's host
  // A later member for a seat replaces the earlier one; an empty name is an empty seat.
  r.room->add_member(1, "", false, false);
  s = r.snap();
  EXPECT_FALSE(s.player_occupied[1]);
  EXPECT_STREQ(s.waiting_names, "Cy");
}

TEST(LobbySnapshot, WaitingNamesAreCut) {
  Room r(8);
  std::string longname(63, 'x');
  for (int i = 0; i < 8; i++) r.room->add_member(i, longname.c_str(), false, false);
  LobbySnapshot s = r.snap();
  EXPECT_EQ(s.players_waiting, 8);
  EXPECT_EQ(strlen(s.waiting_names), 159u);
}

TEST(LobbySnapshot, SeatCountSources) {
  Room r(12);
  LobbySnapshot s = r.snap();
  EXPECT_EQ(r.m->room_max_players, 12);  // stored as the provider says
  EXPECT_EQ(s.seat_count, 8);

  // Without the provider's room size: the model's, else the LAN size.
  r.client.drop_slot(36);
  r.m->room_max_players = 3;
  EXPECT_EQ(r.snap().seat_count, 3);
  r.m->room_max_players = 1;
  EXPECT_EQ(r.snap().seat_count, 2);
  r.m->room_max_players = 0;
  r.m->np.lan_room = true;
  EXPECT_EQ(r.snap().seat_count, 4);  // the fake's LAN size
  EXPECT_EQ(launcher_model_netplay_room_max_players(r.m, false), 8);
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, false), 2);
}

TEST(LobbySnapshot, SpectatorTable) {
  Room r(2);
  r.room->spectators_allowed = true;
  r.room->spectator_capacity = 6;
  r.room->first_spectator_slot = 8;
  r.room->add_member(0, "Ann", true, true);
  r.room->add_member(8, "Sam", false, false, -1, true);
  r.room->add_member(11, "Tia", false, false, -1, true);
  r.room->add_member(12, "Out", false, false, -1, true);  // beyond 4 spectator seats
  LobbySnapshot s = r.snap();
  EXPECT_EQ(s.spectator_capacity, 4);
  EXPECT_EQ(s.first_spectator_slot, 8);
  EXPECT_TRUE(s.spectator_occupied[0]);
  EXPECT_TRUE(s.spectator_occupied[3]);
  EXPECT_STREQ(s.spectators[3].name, "Tia");
  EXPECT_EQ(s.seated_players, 1);  // spectators are never seated players

  r.room->first_spectator_slot = 0;
  s = r.snap();
  EXPECT_EQ(s.spectator_capacity, 0);
  for (bool o : s.spectator_occupied) EXPECT_FALSE(o);
  r.room->spectators_allowed = false;
  r.room->first_spectator_slot = 8;
  EXPECT_EQ(r.snap().spectator_capacity, 0);
}

TEST(LobbySnapshot, MissingMemberSlotGivesAnEmptyRoom) {
  Room r(4);
  r.room->add_member(0, "Ann", true, true);
  r.room->add_member(1, "Bo", false, false);
  r.client.drop_slot(19);
  LobbySnapshot s = r.snap();
  EXPECT_EQ(s.seated_players, 0);
  EXPECT_EQ(s.players_waiting, 0);
  EXPECT_EQ(r.client.count("member_count"), 1);
}

TEST(LobbySnapshot, LinkedConsolesAndHost) {
  FakeNetplayServer server;
  FakeNetplayClient host(&server, "Ann", "acct-Ann");
  LauncherModel &m = netplay_model(host);
  char endpoint[96] = "10.0.0.2:7777";
  ASSERT_EQ(host.table.create_room(host.table.user, "Room", endpoint, sizeof endpoint, "", nullptr, 0, 4), 0);
  server.rooms.back().kind = 1;
  LobbySnapshot s;
  np_lobby_snapshot(&m, &host.table, &s);
  EXPECT_TRUE(s.am_host);
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_TRUE(s.linked_consoles);
  EXPECT_TRUE(s.players[0].self);
  server.rooms.back().max_players = 3;  // three seats never link
  np_lobby_snapshot(&m, &host.table, &s);
  EXPECT_FALSE(s.linked_consoles);
  server.rooms.back().max_players = 4;
  server.rooms.back().kind = 0;
  host.drop_slot(53);
  np_lobby_snapshot(&m, &host.table, &s);
  EXPECT_FALSE(s.linked_consoles);
}

TEST(LobbySnapshot, EveryUsedSlotOfTheFakeIsFilled) {
  FakeNetplayServer server;
  FakeNetplayClient c(&server, "Ann", "a");
  const void *const *entries = reinterpret_cast<const void *const *>(&c.table);
  const int reserved[] = {21, 22, 35, 38, 46, 47, 48, 49, 74, 75, 119, 120};
  for (int slot = 0; slot <= 121; slot++) {
    bool is_reserved = std::find(std::begin(reserved), std::end(reserved), slot) != std::end(reserved);
    EXPECT_EQ(entries[slot] == nullptr, is_reserved) << "slot " << slot;
  }
}

}  // namespace
