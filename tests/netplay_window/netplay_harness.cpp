// A launcher with a netplay provider, for walking the netplay screens in a
// real window: the fake provider's in-memory lobby server with this
// window's client (the host, "Ann 😀") and a second client ("Bo"), a few
// listed lobbies, then the launcher window itself. Bo joins whatever room
// the window's client hosts. "DUV_SCRIPT" drives it;
// the run's answer is printed as one line on stdout.
//
//   netplay_harness <rom>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_settings.h"
#include "net/fake_netplay_provider.h"

namespace {

void seed_lobbies(FakeNetplayServer &server) {
  FakeRoom flagged;
  flagged.id = "room-se";
  flagged.name = "Bo's 🎮 Lobby";
  flagged.country = "SE";
  flagged.add_member(0, "Bo 🇸🇪", true, true);
  FakeRoom linked;
  linked.id = "room-ded";
  linked.name = "";
  linked.kind = 1;
  linked.max_players = 4;
  linked.password = "pw";
  linked.latency_ms = -1;
  server.rooms = {flagged, linked};
}

// The second client follows the host: once the window's client has created
// a room, the guest joins it and takes the second seat, so the room page
// shows two seated members and the host can start.
FakeNetplayClient *g_host = nullptr, *g_guest = nullptr;
decltype(RecompLauncherCNetplayCallbacks::create_room) g_create_room = nullptr;

int create_room_and_let_guest_join(void *user, const char *name, char *endpoint, size_t endpoint_size,
                                   const char *password, const LauncherSettings *settings, int lan, int max_players) {
  int rc = g_create_room(user, name, endpoint, endpoint_size, password, settings, lan, max_players);
  if (rc == 0 && !g_host->room_id.empty()) {
    NetplayLobbyRecord rec{};
    snprintf(rec.id, sizeof rec.id, "%s", g_host->room_id.c_str());
    if (g_guest->table.join_room(g_guest->table.user, &rec, password ? password : "", "") != 0)
      fprintf(stderr, "[harness] the guest could not join the hosted room\n");
  }
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "[harness] usage: netplay_harness <rom>\n");
    return 2;
  }
  FakeNetplayServer server;
  seed_lobbies(server);
  FakeNetplayClient host(&server, "Ann 😀", "acc-ann");
  FakeNetplayClient guest(&server, "Bo 🇸🇪", "acc-bo");
  host.connected = guest.connected = true;
  host.sign_in_offered = false;
  NetplayLocalAddress lan{};
  snprintf(lan.address, sizeof lan.address, "%s", "192.168.1.20");
  snprintf(lan.label, sizeof lan.label, "%s", "Local network");
  host.local_addresses = {lan};
  g_host = &host;
  g_guest = &guest;
  g_create_room = host.table.create_room;
  host.table.create_room = create_room_and_let_guest_join;

  LauncherHostConfig config{};
  config.title = "Netplay Harness";
  config.console_name = "SUPER NINTENDO";
  config.media_noun = "ROM";
  config.config_path = "config.ini";
  config.players = 2;
  config.netplay_offered = 1;
  config.netplay_callbacks = &host.table;

  LauncherSettings settings{};
  snprintf(settings.player_name, sizeof settings.player_name, "%s", "Ann 😀");
  char rom[1024] = "";
  int result = recomp_launcher_run_window("Netplay Harness", &settings, &config, nullptr, argv[1], rom, sizeof rom);
  int32_t session_ready = 0;
  memcpy(&session_ready, settings.netplay_session, sizeof session_ready);
  printf("[harness] result=%d session_ready=%d rooms=%zu\n", result, session_ready, server.rooms.size());
  return 0;
}
