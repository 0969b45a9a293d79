// The lobby snapshot: the room's seat count, spectator table and members,
// read from the provider once per call and sorted into seats; then who is
// seated, who the others wait for, and whether the room links two consoles.
#include "launcher/lobby_snapshot.h"

#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"

namespace {

// Builds one frame's picture of a netplay room by pulling values from optional provider callbacks
// into a zeroed snapshot. The order matters: the spectator table is settled before the members are
// read, because placing a spectator needs its first slot and capacity. The tallies then walk the
// seats already filled, and the linked-console test uses the seat count. A null callback leaves
// its part at zero or at a fallback.
int seat_count(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb) {
  if (cb->max_players) {
    int n = cb->max_players(cb->user);
    if (n > 1) {
      // The model keeps the uncapped size: a room of 12 stores 12 here, while the snapshot gets 8
      // seats.
      m->room_max_players = n;
      return std::min(n, kLobbyPlayerSeats);
    }
  }
  int n = m->room_max_players >= 1 ? m->room_max_players
                                   : launcher_model_netplay_room_max_players(m, m->np.lan_room);
  // A remembered size of 1 passes the test above and still becomes 2 here, so the result stays
  // within 2..8.
  return n <= 1 ? 2 : std::min(n, kLobbyPlayerSeats);
}

void read_spectator_table(const RecompLauncherCNetplayCallbacks *cb, LobbySnapshot *s) {
  if (!cb->spectators_enabled || !cb->spectators_enabled(cb->user)) return;
  if (cb->spectator_capacity) s->spectator_capacity = std::clamp(cb->spectator_capacity(cb->user), 0, kLobbySpectatorSeats);
  if (cb->first_spectator_slot) s->first_spectator_slot = cb->first_spectator_slot(cb->user, 0);
  // A first slot below 1, including the zero left by a missing callback, turns the table off: with
  // capacity 0, seat_member drops every spectator.
  if (s->first_spectator_slot < 1) s->spectator_capacity = 0;
}

// A member goes to its spectator or player seat; anything else is dropped.
void seat_member(const LobbyMember &member, LobbySnapshot *s) {
  bool occupied = member.name[0] != '\0';
  if (member.spectator) {
    // With first slot 8 and capacity 4, slot 9 lands in row 1, while slot 12 gives row 4 and is
    // dropped.
    int row = member.slot - s->first_spectator_slot;
    if (row < 0 || row >= s->spectator_capacity) return;
    s->spectators[row] = member;
    s->spectator_occupied[row] = occupied;
  } else if (member.slot >= 0 && member.slot < kLobbyPlayerSeats) {
    s->players[member.slot] = member;
    s->player_occupied[member.slot] = occupied;
  }
}

void read_members(const RecompLauncherCNetplayCallbacks *cb, LobbySnapshot *s) {
  int count = cb->member_count ? cb->member_count(cb->user) : 0;
  for (int i = 0; i < count && cb->member_record; i++) {
    LobbyMember member;
    memset(&member, 0, sizeof member);
    if (cb->member_record(cb->user, i, &member)) {
      member.name[sizeof member.name - 1] = '\0';
      seat_member(member, s);
    }
  }
}

void append_waiting(LobbySnapshot *s, const char *name) {
  // One byte is held back for the terminator. Once room reaches 0, further names copy nothing and
  // the text stays as it is.
  size_t used = strlen(s->waiting_names), room = sizeof s->waiting_names - 1 - used;
  const char *parts[2] = {used ? ", " : "", name};
  for (const char *part : parts) {
    size_t n = std::min(strlen(part), room);
    memcpy(s->waiting_names + used, part, n);
    used += n;
    room -= n;
  }
  s->waiting_names[used] = '\0';
}

void count_seated(LobbySnapshot *s) {
  for (int i = 0; i < s->seat_count; i++) {
    if (!s->player_occupied[i]) continue;
    s->seated_players++;
    const LobbyMember &p = s->players[i];
    if (p.host || p.ready) continue;
    s->players_waiting++;
    append_waiting(s, p.name);
  }
}

bool linked(const RecompLauncherCNetplayCallbacks *cb, int seats) {
  if (seats <= 3) return false;
  if (cb->kind && cb->kind(cb->user) == 1) return true;
  return cb->kind_offered && cb->kind_offered(cb->user) != 0;
}

}  // namespace

void np_lobby_snapshot(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, LobbySnapshot *out) {
  // Cleared before the null check, so a caller without a model or callbacks still gets an empty
  // snapshot.
  memset(out, 0, sizeof *out);
  if (!m || !cb) return;
  out->am_host = cb->am_host && cb->am_host(cb->user) != 0;
  out->seat_count = seat_count(m, cb);
  read_spectator_table(cb, out);
  read_members(cb, out);
  count_seated(out);
  out->linked_consoles = linked(cb, out->seat_count);
}
