// The picture of the current netplay room that the room page, its dialogs
// and the footer draw from: each call asks the provider once for the room's
// shape and every member and sorts the members into player and spectator
// seats. It lives on the caller's stack for one frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;

// One room member as the provider's member slot fills it.
struct LobbyMember {
  int32_t slot;  // seat number: 0..7 players; spectators from the first spectator slot
  char name[64];  // empty: the seat is empty
  char account_id[40];
  int32_t ready;  // has every mod the room needs
  int32_t host;
  int32_t latency_ms;  // negative: unknown
  int32_t self;
  int32_t bios_known;  // the next two fields are valid
  int32_t has_scph_dump;
  int32_t openbios;
  int32_t spectator;
  int32_t card_reported;
  int32_t has_card;
  int32_t card_offered;
  char country[4];  // two letters and padding
};
static_assert(sizeof(LobbyMember) == 156, "LobbyMember is shared with providers");
static_assert(offsetof(LobbyMember, account_id) == 68 && offsetof(LobbyMember, ready) == 108 &&
                  offsetof(LobbyMember, bios_known) == 124 && offsetof(LobbyMember, spectator) == 136 &&
                  offsetof(LobbyMember, country) == 152,
              "LobbyMember layout");

// One seat table as the room page draws it.
struct LobbySeatView {
  const LobbyMember *members;
  const bool *occupied;
  int seat_count;
  int first_seat;
  bool spectators;
  const char *prefix;  // "P" players, "S" spectators
};

constexpr int kLobbyPlayerSeats = 8;
constexpr int kLobbySpectatorSeats = 4;

struct LobbySnapshot {
  LobbyMember players[kLobbyPlayerSeats];
  bool player_occupied[kLobbyPlayerSeats];
  LobbyMember spectators[kLobbySpectatorSeats];
  bool spectator_occupied[kLobbySpectatorSeats];
  int seat_count;  // 2..8
  int spectator_capacity;  // 0..4
  int first_spectator_slot;
  int seated_players;
  int players_waiting;  // occupied, not host, not ready
  char waiting_names[160];  // joined with ", "
  bool am_host;
  bool linked_consoles;  // two consoles, two players each
};

// Fills the snapshot (zeroed first); may store the provider's room size in
// the model.
void np_lobby_snapshot(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, LobbySnapshot *out);
