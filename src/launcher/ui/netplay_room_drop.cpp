// Seat drops: who may move whom where, decided in one place, and the
// provider requests (move, request a seat, ask for a swap) that carry a
// decision out.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_room.h"

namespace {

// Turns a drag of one member onto a seat into at most one provider call or a status line.
// lobby_drop_decide only chooses: it reads the two sides and the room's rules, leaves the model
// alone and fills the message only when it refuses. lobby_drop_apply acts on that choice and
// writes the status line when the drop is refused or the call fails, so a successful call leaves
// the line as it was.
const char kHostSpectatorRefused[] = "This room cannot run the match with the host in the spectator table.";

LobbyDrop refuse(char *message, size_t size, const char *text) {
  snprintf(message, size, "%s", text);
  return LobbyDrop::kRefuse;
}

// An occupied target is asked to swap; without the swap request it is
// taken (or, when taken_message is false, nothing happens).
LobbyDrop swap_or_taken(const LobbyDropSide &target, const LobbyDropRules &r, bool taken_message, char *message,
                        size_t size) {
  if (r.can_swap) return LobbyDrop::kSwap;
  if (!taken_message) return LobbyDrop::kNone;
  // Rows count from zero: prefix "P" with row 1 reads "P2 is taken."
  snprintf(message, size, "%s%d is taken.", target.prefix, target.row + 1);
  return LobbyDrop::kRefuse;
}

void set_status(LauncherModel *m, const char *text) {
  snprintf(m->np.status_line, sizeof m->np.status_line, "%s", text);
}

}  // namespace

LobbyDrop lobby_drop_decide(const LobbyDropSide &source, const LobbyDropSide &target, const LobbyDropRules &r,
                            char *message, size_t size) {
  if (size) message[0] = '\0';
  if (source.seat == target.seat) return LobbyDrop::kNone;
  // Dragging someone else ends here, so the rules below concern only the local player's own seat.
  if (!source.self) return r.am_host && r.can_move ? LobbyDrop::kMove : LobbyDrop::kNone;
  if (r.am_host && (source.spectator_table || target.spectator_table)) {
    if (r.host_may_spectate && r.can_move) return LobbyDrop::kMove;
    if (target.spectator_table && !r.host_may_spectate) return refuse(message, size, kHostSpectatorRefused);
    // Reached when the host may spectate but cannot move members, or when a host who may not
    // spectate is leaving the spectator table.
    return target.occupied ? swap_or_taken(target, r, true, message, size) : LobbyDrop::kRequest;
  }
  if (source.spectator_table) {
    if (!target.occupied) return LobbyDrop::kRequest;
    // A swap would put the host in the spectator's place, so this refusal comes before can_swap is
    // looked at.
    if (target.host && !r.host_may_spectate) return refuse(message, size, kHostSpectatorRefused);
    return swap_or_taken(target, r, true, message, size);
  }
  if (!target.occupied) return LobbyDrop::kRequest;
  // With swapping off, an occupied spectator row answers "taken", while an occupied player seat
  // silently does nothing.
  return swap_or_taken(target, r, target.spectator_table, message, size);
}

void lobby_drop_apply(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, const LobbyDropSide &source,
                      const LobbyDropSide &target, const LobbyDropRules &rules) {
  char message[160];
  char text[sizeof m->np.status_line];
  switch (lobby_drop_decide(source, target, rules, message, sizeof message)) {
    case LobbyDrop::kNone:
      return;
    case LobbyDrop::kRefuse:
      set_status(m, message);
      return;
    case LobbyDrop::kMove:
      // A missing callback counts as a failure, just like a nonzero result.
      if (!cb->move_member || cb->move_member(cb->user, source.seat, target.seat) != 0) {
        snprintf(text, sizeof text, "Could not move %s to %s%d.", source.name, target.prefix, target.row + 1);
        set_status(m, text);
      }
      return;
    case LobbyDrop::kRequest:
      if (!cb->request_seat || cb->request_seat(cb->user, target.seat) != 0) {
        snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).", target.prefix,
                 target.row + 1);
        set_status(m, text);
      }
      return;
    case LobbyDrop::kSwap:
      if (!cb->swap_seat || cb->swap_seat(cb->user, target.seat) != 0) {
        // kSwap is decided only for an occupied target, so there is a member to name here.
        snprintf(text, sizeof text, "Could not ask %s to swap seats.", target.name);
        set_status(m, text);
      }
      return;
  }
}
