// The lobby room (view 7): the seat tables with drag-and-drop seat moves,
// kicking and seat swaps, the lobby chat beside them, its three dialogs
// ("Lobby Settings", "Swap seats?", "Lobby Mods"), the header's mods line
// and the footer's room controls (Leave, Settings, Mods, the host's PLAY).
#pragma once
#include <cstddef>

#include "launcher/lobby_snapshot.h"
#include "launcher/netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

// Cleared on every switch into or out of the lobby view and each time the
// footer opens "Lobby Settings"; set once the host's match settings were
// read for the open dialog.
extern bool g_lobby_settings_synced;

// ---- Seat moves -------------------------------------------------------------

// One end of a seat drop: the seat, which table it is in and who holds it.
struct LobbyDropSide {
  int seat;
  bool spectator_table;
  bool occupied;
  bool self;  // the local player's row
  bool host;  // holds the room's host
  const char *name;
  const char *prefix;  // "P" or "S"
  int row;
};

// What the room and the provider allow.
struct LobbyDropRules {
  bool am_host;
  bool can_move;           // slot 20
  bool can_request;        // slot 64
  bool can_swap;           // slot 65
  bool host_may_spectate;  // slot 83 present and true
};

enum class LobbyDrop { kNone, kMove, kRequest, kSwap, kRefuse };

// The decision for a drop of source onto target; a refusal writes its
// message into message.
LobbyDrop lobby_drop_decide(const LobbyDropSide &source, const LobbyDropSide &target, const LobbyDropRules &rules,
                            char *message, size_t size);
// Decides and sends the drop; messages land in the status line.
void lobby_drop_apply(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb, const LobbyDropSide &source,
                      const LobbyDropSide &target, const LobbyDropRules &rules);

// ---- The page -----------------------------------------------------------------

void draw_lobby(LauncherModel *m, const LauncherTheme &th);
void draw_lobby_seat_row(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                         const LobbySeatView &table, int row, const LobbySeatView *tables, int table_count,
                         bool am_host, float line_height);

// The dialogs the page draws after its contents (netplay_room_dialogs.cpp).
void draw_lobby_settings_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap);
void draw_lobby_swap_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap);
void draw_lobby_mods_modal(LauncherModel *m, const LauncherTheme &th, const LobbySnapshot &snap);
// Starts declining swap requests for 30 seconds; the seconds left (0 when
// not declining).
void lobby_swap_decline_start();
double lobby_swap_decline_left();

// ---- Header and footer (netplay_room_controls.cpp) ------------------------------

// The header line of view 7, right-aligned in 34 units at the header top.
void draw_lobby_header_line(LauncherModel *m, float top);
// The footer row of view 7: Leave, Settings or Room Info, Mods, PLAY.
void draw_lobby_room_controls(LauncherModel *m, const LauncherTheme &th, float left, float right, float row_top);
// The PlayStation BIOS note for the occupied player seats: null when none
// holds the host; ok tells the good colour from the warning one.
const char *lobby_bios_note(const LobbySnapshot &snap, bool *ok);
// P2's memory-card button on the PlayStation profile (netplay_room_memcard.cpp).
void lobby_memcard_button(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb,
                          const LobbyMember &p2, bool am_host);
// A guest's plan entry: "OK" or "--", and the text after its name (version,
// then why it is missing or that its download failed, then "[built-in]").
const char *lobby_plan_entry_mark(const NetplayLobbyModEntry &entry);
const char *lobby_plan_entry_detail(const NetplayLobbyModEntry &entry, int progress, char *out, size_t size);
// A seat's latency cell ("—" for an empty seat, the host or an unknown
// latency); true when it is a number.
bool lobby_latency_text(const LobbyMember &member, bool occupied, char *out, size_t size);
// Why the row's kick box is inert (its tooltip), or null when the host may
// kick this row.
const char *lobby_kick_reason(const LobbySeatView &table, int row, bool am_host, bool can_kick);
// A linked room's second console has nobody to play.
bool lobby_console_b_empty(const LobbySnapshot &snap);
