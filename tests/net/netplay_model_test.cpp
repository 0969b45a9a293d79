// The netplay session glue against the fake provider: advertised addresses,
// connecting, the provider's error codes, automatch, the block list, the
// network settings file, joining a lobby and taking over a started match
// (host and guest on one in-memory server).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launcher/launcher_operations.h"
#include "launcher/moderation.h"
#include "launcher/netplay_model.h"
#include "net/held_ports.h"
#include "net/net_model_util.h"
#include "net/net_test_util.h"
#include "support/failing_atomic_writes.h"

namespace {

// Each test runs in its own temporary working directory.
class NetplayGlue : public NetDirTest {
 protected:
  void SetUp() override {
    NetDirTest::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // The network settings are read and written under the relative path saves/netplay, so changing
    // the directory keeps each test's file apart. The base SetUp must have created dir_ before
    // this.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The settings file is read once per process; without this reset only the first test to load
    // it would see its own file.
    np_reset_once_state();
  }
  // Leaves the temporary directory before the base class deletes it.
  void TearDown() override {
    (void)!chdir(old_cwd_.c_str());
    NetDirTest::TearDown();
  }
  std::string old_cwd_;
  FakeNetplayServer server;
  // Declared after server, so the client is built with a pointer to an existing server and
  // destroyed before it.
  FakeNetplayClient client{&server, "Ann", "acct-ann"};
};

NetplayLocalAddress addr(const char *a, const char *label) {
  NetplayLocalAddress r{};
  snprintf(r.address, sizeof r.address, "%s", a);
  snprintf(r.label, sizeof r.label, "%s", label);
  return r;
}

TEST_F(NetplayGlue, LocalAddressesAskEightAndDropDuplicates) {
  // Entry 3 repeats the address of entry 1. Of the ten entries only indexes 0 to 7 are asked for,
  // and dropping the repeat leaves 8 - 1 = 7 addresses.
  for (int i = 0; i < 10; i++) {
    std::string a = "10.0.0." + std::to_string(i);
    client.local_addresses.push_back(addr(i == 3 ? "10.0.0.1" : a.c_str(), i == 0 ? "Wi-Fi" : ""));
  }
  LauncherModel &m = netplay_model(client);
  np_refresh_host_ip(&m);
  EXPECT_EQ(m.np.local_address_count, 7);
  // The open bracket without an index counts the calls for all indexes together.
  EXPECT_EQ(client.count("local_address_at("), 8);  // indexes 0..7 only
  EXPECT_EQ(client.count("local_address_at(8)"), 0);
  EXPECT_STREQ(m.address_text, "10.0.0.0");
  EXPECT_STREQ(m.np.preferred_address, "10.0.0.0");
  EXPECT_STREQ(m.np.local_addresses[0].label, "Wi-Fi");

  // A remembered address that is still there is kept; a vanished one gives the first.
  strcpy(m.np.preferred_address, "10.0.0.5");
  np_refresh_host_ip(&m);
  EXPECT_STREQ(m.address_text, "10.0.0.5");
  strcpy(m.np.preferred_address, "192.168.9.9");
  np_refresh_host_ip(&m);
  EXPECT_STREQ(m.address_text, "10.0.0.0");
  EXPECT_STREQ(m.np.preferred_address, "10.0.0.0");
}

TEST_F(NetplayGlue, SingleAddressAndUnavailable) {
  // With no address list filled in, the glue falls back to the provider's single address and
  // supplies the label "Local network" itself.
  client.single_address = "192.168.1.20";
  LauncherModel &m = netplay_model(client);
  np_refresh_host_ip(&m);
  ASSERT_EQ(m.np.local_address_count, 1);
  EXPECT_STREQ(m.np.local_addresses[0].label, "Local network");
  EXPECT_STREQ(m.address_text, "192.168.1.20");
  client.single_address.clear();
  np_refresh_host_ip(&m);
  EXPECT_STREQ(m.address_text, "Unavailable");
  client.drop_slot(11);
  // The planted text shows that the field is really rewritten and does not just keep the
  // "Unavailable" of the call before.
  strcpy(m.address_text, "x");
  np_refresh_host_ip(&m);
  EXPECT_STREQ(m.address_text, "Unavailable");

  // Netplay not available: the helpers leave the model alone.
  m.netplay_available = false;
  strcpy(m.address_text, "kept");
  np_refresh_host_ip(&m);
  np_connect_and_list(&m);
  EXPECT_STREQ(m.address_text, "kept");
  EXPECT_FALSE(m.np.listed_once);
}

TEST_F(NetplayGlue, ConnectAndList) {
  LauncherModel &m = netplay_model(client);
  strcpy(m.settings.player_name, "Ann");
  np_connect_and_list(&m);
  EXPECT_EQ(client.count("set_player_name(Ann)"), 1);
  EXPECT_EQ(client.count("connected"), 1);
  // The count goes by whole slot name: "connect" does not pick up the "connected" query logged in
  // the same run.
  EXPECT_EQ(client.count("connect"), 1);
  EXPECT_EQ(client.count("refresh_list"), 1);
  EXPECT_STREQ(m.np.status_line, "Connecting to lobby server…");
  EXPECT_TRUE(m.np.listed_once);

  client.calls.clear();
  // Cleared so that a connecting message written by the second call would be noticed.
  m.np.status_line[0] = '\0';
  np_connect_and_list(&m);  // connected now: only refresh
  EXPECT_EQ(client.count("connect"), 0);
  EXPECT_EQ(client.count("refresh_list"), 1);
  EXPECT_STREQ(m.np.status_line, "");

  client.connected = false;
  client.connecting = true;
  client.calls.clear();
  np_connect_and_list(&m);  // a connection in progress is not started again
  EXPECT_EQ(client.count("connect"), 0);
  EXPECT_EQ(client.count("connecting"), 1);
}

TEST_F(NetplayGlue, ErrorCodes) {
  // Each row gives the provider's code, its automatch text and the expected status line. The two
  // cooldown rows differ only in the automatch text, which replaces the built-in wording when it
  // is not empty. The last row is an unknown code with format characters, which must reach the
  // line as plain text and never as a format string.
  struct Case {
    const char *code, *automatch, *status;
  } cases[] = {
      {"password_invalid", "", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "", "Need two players before starting."},
      {"missing_endpoints", "", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"relay_unavailable", "",
       "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Remove any "
       "spectators and retry."},
      {"host_slot_fixed", "", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "", "Only the host can start the match."},
      {"not_all_ready", "", "Lobby server is outdated (ready gate). Retry Play, or redeploy tarnwell main."},
      {"connect_timeout_ice", "",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan", "",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "", "Game version does not match the lobby."},
      {"game_mismatch", "", "This lobby is for a different game."},
      {"peer_needs_mods", "",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"need_mods", "",
       "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", "", "Matchmaking: Cooldown For Declining"},
      {"cooldown", "Cooldown: 30 s", "Matchmaking: Cooldown: 30 s"},
      {"weird %s %n", "", "Lobby error: weird %s %n"},
  };
  LauncherModel &m = netplay_model(client);
  // One model serves all rows without a restart, so each code has to replace the status line of
  // the row before.
  for (const Case &c : cases) {
    client.set_error(c.code);
    client.automatch_text = c.automatch;
    np_ingest_last_error(&m, &client.table);
    EXPECT_STREQ(m.np.status_line, c.status) << c.code;
    // Taking in a code also clears it at the provider, exactly once per row as counted below;
    // otherwise the same error would be reported again on the next call.
    EXPECT_EQ(client.last_error, "") << c.code;
  }
  EXPECT_EQ(client.count("clear_error"), static_cast<int>(std::size(cases)));

  strcpy(m.settings.player_name, "Ann");
  // The two rejected names do not go to the status line alone: each fills the error of its own
  // input and opens the dialog where the name can be changed. The player name is also emptied, so
  // the refused one is not used again.
  client.set_error("name_rejected");
  np_ingest_last_error(&m, &client.table);
  EXPECT_STREQ(m.np.name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m.settings.player_name, "");
  EXPECT_TRUE(m.np.name_prompt_open);
  EXPECT_TRUE(m.np.name_prompt_shown);
  client.set_error("lobby_name_rejected");
  np_ingest_last_error(&m, &client.table);
  EXPECT_STREQ(m.np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_TRUE(m.np.host_dialog_open);

  client.calls.clear();
  np_ingest_last_error(&m, &client.table);  // no code: nothing, not even a clear
  EXPECT_EQ(client.count("clear_error"), 0);
}

TEST_F(NetplayGlue, EffectiveNameFollowsSignIn) {
  LauncherModel &m = netplay_model(client);
  strcpy(m.settings.player_name, "Guest");
  EXPECT_STREQ(np_effective_name(&m), "Guest");
  client.table.sign_in_begin(client.table.user);
  // The fake's sign-in takes 2000 ms of the injected clock. At 1999 the poll leaves it waiting,
  // and one more millisecond with another poll completes it, which switches the name from "Guest"
  // to the account's.
  server.advance(1999);
  client.table.poll(client.table.user);
  EXPECT_STREQ(np_effective_name(&m), "Guest");  // still waiting
  server.advance(1);
  client.table.poll(client.table.user);
  EXPECT_STREQ(np_effective_name(&m), "acct-ann");
}

TEST_F(NetplayGlue, AutomatchQueueAndDecline) {
  // An offer needs two waiting clients, so a second one joins the same queue further down.
  FakeNetplayClient other(&server, "Bo", "acct-bo");
  LauncherModel &m = netplay_model(client);
  client.connected = false;
  np_automatch_queue(&m, "ranked");
  EXPECT_STREQ(m.np.status_line, "Not connected to the lobby server.");
  client.connected = other.connected = true;
  np_automatch_queue(&m, "ranked");
  EXPECT_STREQ(m.np.status_line, "");
  EXPECT_EQ(client.automatch_state, 1);
  other.table.automatch_join(other.table.user, "ranked");
  // The clock is in milliseconds and the slot answers in seconds: 4000 gives 4.
  server.advance(4000);
  EXPECT_EQ(client.table.automatch_seconds(client.table.user), 4);
  server.pair_automatch();
  EXPECT_EQ(client.automatch_state, 2);
  client.automatch_text.clear();
  client.table.automatch_answer(client.table.user, 0);  // decline
  np_ingest_last_error(&m, &client.table);
  EXPECT_STREQ(m.np.status_line, "Matchmaking: Cooldown For Declining");

  client.connected = false;
  client.automatch_text.clear();
  np_automatch_queue(&m, "ranked");
  EXPECT_STREQ(m.np.status_line, "Not connected to the lobby server.");
  client.automatch_text.clear();
  // The client is still disconnected, yet the message changes once the slot is replaced by one
  // that only returns -1. So the "Not connected" text depends on what the provider's join leaves
  // behind, and this general text is what remains when it leaves nothing.
  client.table.automatch_join = [](void *, const char *) { return -1; };
  np_automatch_queue(&m, "ranked");
  EXPECT_STREQ(m.np.status_line, "Could not join the automatch queue.");
  // With slot 104 empty the request is dropped without a message, so the cleared status line stays
  // empty.
  client.drop_slot(104);
  m.np.status_line[0] = '\0';
  np_automatch_queue(&m, "ranked");
  EXPECT_STREQ(m.np.status_line, "");
}

TEST_F(NetplayGlue, BlockListSentOnceAfterEachConnection) {
  // The moderation list belongs to the whole process. Loading from the fresh directory, which has
  // no file yet, empties whatever an earlier test left in it.
  recomp_moderation_load(dir_.c_str());
  LauncherModel &m = netplay_model(client);
  client.connected = false;
  recomp_moderation_set("a1", "Al", 2);  // blocked while disconnected
  // A push without a connection sends nothing and must not mark the list as sent, or the first
  // push after connecting would be skipped.
  np_push_blocks(&m);
  EXPECT_TRUE(client.blocked_sent.empty());
  client.connected = true;
  // The push is repeated after every step to show that an unchanged list is not sent twice on one
  // connection.
  np_push_blocks(&m);
  np_push_blocks(&m);
  ASSERT_EQ(client.blocked_sent.size(), 1u);
  EXPECT_EQ(client.blocked_sent[0], "a1");
  recomp_moderation_set("b22", "Bee", 2);
  // A change sends the complete list again, "a1;b22", and not just the added id.
  np_push_blocks(&m);
  np_push_blocks(&m);
  ASSERT_EQ(client.blocked_sent.size(), 2u);
  EXPECT_EQ(client.blocked_sent[1], "a1;b22");
  client.connected = false;  // a reconnection sends the same list again
  // In this test nothing else tells the glue that the connection dropped, so this push has to run
  // before the client is connected again.
  np_push_blocks(&m);
  client.connected = true;
  np_push_blocks(&m);
  np_push_blocks(&m);
  ASSERT_EQ(client.blocked_sent.size(), 3u);
  EXPECT_EQ(client.blocked_sent[2], "a1;b22");
}

TEST_F(NetplayGlue, NetworkSettingsFileIsReadOnce) {
  client.local_addresses.push_back(addr("10.0.0.1", ""));
  // The remembered address is deliberately the second one; the first would be chosen even if
  // preferred_ip were ignored.
  client.local_addresses.push_back(addr("10.0.0.5", ""));
  // The write helper opens the file directly and does not create directories.
  std::filesystem::create_directories("saves/netplay");
  // Keys must match whole, so lobby_urlx is not taken for lobby_url, a line without "=" is
  // skipped, and the carriage return is cut from the value.
  write("saves/netplay/network settings",
        "lobby_urlx=bad.example\n"
        "junk line\n"
        "lobby_url=lobby.example:7000\r\n"
        "preferred_ip=10.0.0.5\n"
        "preferred_port=7790\n"
        "lobby_url=\n");  // an empty value keeps the URL
  LauncherModel &m = netplay_model(client);
  np_load_network_settings_once(&m);
  EXPECT_STREQ(m.server_text, "lobby.example:7000");
  EXPECT_STREQ(m.address_text, "10.0.0.5");
  EXPECT_STREQ(m.np.preferred_address, "10.0.0.5");
  EXPECT_STREQ(m.port_text, "7790");
  EXPECT_EQ(client.count("set_server_address(lobby.example:7000)"), 1);
  // The addresses are asked for in the same call, which lets the preferred one be checked against
  // those present.
  EXPECT_EQ(client.count("local_address_at(0)"), 1);

  // The changed file has no effect on the second load, because only np_reset_once_state in SetUp
  // makes the file readable again.
  write("saves/netplay/network settings", "lobby_url=other\n");
  np_load_network_settings_once(&m);  // once per process
  EXPECT_STREQ(m.server_text, "lobby.example:7000");
}

TEST_F(NetplayGlue, MissingSettingsFileStillRefreshesAddresses) {
  client.local_addresses.push_back(addr("10.0.0.1", ""));
  LauncherModel &m = netplay_model(client);
  np_load_network_settings_once(&m);
  EXPECT_EQ(client.count("set_server_address"), 0);
  EXPECT_STREQ(m.address_text, "10.0.0.1");
}

TEST_F(NetplayGlue, SavingTheNetworkSettings) {
  LauncherModel &m = netplay_model(client);
  strcpy(m.server_text, "lobby.example");
  strcpy(m.address_text, "10.0.0.2");
  strcpy(m.port_text, "7777");
  // The directory is new and empty, so saving also has to create saves/netplay. No preferred
  // address is set yet, and the one shown in the dialog is stored in its place.
  np_save_network_settings(&m);
  EXPECT_EQ(read("saves/netplay/network settings"),
            "lobby_url=lobby.example\npreferred_ip=10.0.0.2\npreferred_port=7777\n");
  // Once set, the preferred address wins over address_text, which still holds 10.0.0.2. The change
  // first meets a failing write, which must leave the old file whole, and reaches the disk with
  // the next save.
  strcpy(m.np.preferred_address, "10.0.0.9");
  ::testing::internal::CaptureStderr();
  {
    FailingAtomicWrites failing;
    np_save_network_settings(&m);
  }
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("[lth]"), std::string::npos);
  EXPECT_EQ(read("saves/netplay/network settings"),
            "lobby_url=lobby.example\npreferred_ip=10.0.0.2\npreferred_port=7777\n");
  np_save_network_settings(&m);
  EXPECT_NE(read("saves/netplay/network settings").find("preferred_ip=10.0.0.9\n"), std::string::npos);
}

TEST_F(NetplayGlue, JoiningTheSelectedLobby) {
  FakeNetplayClient host(&server, "Hal", "acct-hal");
  char endpoint[96] = "192.168.1.4:7777";
  // Created first, this room is lobby 0 and the locked one pushed below is lobby 1. Selection 5
  // further down is therefore past the end.
  ASSERT_EQ(host.table.create_room(host.table.user, "LAN room", endpoint, sizeof endpoint, "", nullptr, 1, 4), 0);
  FakeRoom locked;
  locked.id = "room-locked";
  locked.password = "pw";
  server.rooms.push_back(locked);

  LauncherModel &m = netplay_model(client);
  m.lobby_selection = -1;
  np_join_selected(&m);
  EXPECT_STREQ(m.np.status_line, "Select a lobby from the server list.");
  m.lobby_selection = 5;
  np_join_selected(&m);
  EXPECT_STREQ(m.np.status_line, "Selected lobby is no longer available.");
  m.lobby_selection = 1;
  // A password left from an earlier prompt must not be offered for this lobby, so opening the
  // prompt clears it.
  strcpy(m.np.join_password, "old");
  np_join_selected(&m);
  EXPECT_TRUE(m.np.join_password_prompt_open);
  EXPECT_STREQ(m.np.join_password, "");
  // The locked room only opens the prompt; the provider is not asked until a password is entered.
  EXPECT_EQ(client.count("join_room"), 0);

  m.lobby_selection = 0;
  // The override makes the fake's join answer with this code. Back at 0 it takes its normal path,
  // so the last attempt really enters the room.
  client.join_result_override = -3;
  np_join_selected(&m);
  EXPECT_STREQ(m.np.status_line,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  client.join_result_override = -1;
  np_join_selected(&m);
  EXPECT_STREQ(m.np.status_line, "Could not join lobby.");
  client.join_result_override = 0;
  np_join_selected(&m);
  EXPECT_TRUE(m.np.lan_room);
  EXPECT_STREQ(m.np.room_address, "192.168.1.4:7777");
  EXPECT_EQ(m.room_max_players, 4);
  // The guest bound its reservation text in the join call.
  EXPECT_NE(client.calls.back().find(",,0.0.0.0:7"), std::string::npos) << client.calls.back();
}

TEST_F(NetplayGlue, JoinWithEveryGuestPortTaken) {
  FakeRoom room;
  room.id = "room-9";
  server.rooms.push_back(room);
  HeldPortRun taken(32);
  ASSERT_EQ(taken.count(), 32);
  // Moves the guest range onto the 32 ports held above, so every bind fails. Being declared after
  // taken, it restores the default range before those ports are closed.
  GuestPortsAt guest(taken);
  LauncherModel &m = netplay_model(client);
  m.lobby_selection = 0;
  np_join_selected(&m);
  EXPECT_STREQ(m.np.status_line, "No free UDP port near 7778. Try again.");
  // The reservation comes before the join call, so without a free port the provider never hears of
  // the attempt.
  EXPECT_EQ(client.count("join_room"), 0);
}

// A mod provider whose lobby-mods operation fails with or without a message.
const char *g_mod_error = "";
// A result of 0 means failure, which stops the launch; the reason is then read through mod_error.
int fail_lobby_mods(void *, const char *, const RecompLauncherCNetplayLaunch *) { return 0; }
const char *mod_error(void *) { return g_mod_error; }

TEST_F(NetplayGlue, TakingOverAStartedMatch) {
  FakeNetplayClient host(&server, "Hal", "acct-hal");
  char endpoint[96] = "10.0.0.2:7777";
  ASSERT_EQ(host.table.create_room(host.table.user, "Room", endpoint, sizeof endpoint, "", nullptr, 0, 2), 0);
  LauncherModel &m = netplay_model(client);
  m.lobby_selection = 0;
  np_join_selected(&m);
  ASSERT_EQ(client.room_id, host.room_id);
  EXPECT_FALSE(m.np.lan_room);

  np_try_launch(&m);  // not started yet
  EXPECT_EQ(m.action, 0);
  // Host and guest share one in-memory server, so the host's start makes the match ready for the
  // guest at once.
  ASSERT_EQ(host.table.start_match(host.table.user, nullptr), 0);
  ASSERT_EQ(client.table.match_ready(client.table.user), 1);

  RecompLauncherCModProvider mods{};
  mods.netplay_apply = fail_lobby_mods;
  mods.error = mod_error;
  // An empty reason from the mod provider is replaced by a general sentence, so the status line
  // never ends after "Cannot start:".
  g_mod_error = "";
  m.mod_provider = &mods;
  np_try_launch(&m);
  EXPECT_STREQ(m.np.mod_error, "The mod operation failed.");
  EXPECT_STREQ(m.np.status_line, "Cannot start: The mod operation failed.");
  g_mod_error = "mod X is missing";
  np_try_launch(&m);
  EXPECT_STREQ(m.np.status_line, "Cannot start: mod X is missing");
  EXPECT_EQ(m.action, 0);
  // Neither failed attempt reported the match as started, which leaves it open for the launch
  // below to take over.
  EXPECT_EQ(client.count("started"), 0);

  // Without a mod provider the mods step is skipped and the launch goes through.
  m.mod_provider = nullptr;
  np_try_launch(&m);
  EXPECT_EQ(m.action, 1);
  EXPECT_EQ(client.count("started"), 1);
  uint8_t expect[kNetplaySessionRecordSize] = {};
  // The record is fetched again from the provider and compared byte for byte with the copy the
  // launch stored in the settings.
  client.table.session_record(client.table.user, expect);
  EXPECT_EQ(memcmp(m.settings.netplay_session, expect, sizeof expect), 0);
  int32_t slot;
  // The slot is a 32-bit number at byte 8 of the record; copying it out avoids reading the byte
  // array through an int pointer. Slots count from 0.
  memcpy(&slot, m.settings.netplay_session + 8, 4);
  EXPECT_EQ(slot, 1);  // the guest took the second seat

  // The host's start: a lone host is refused with an error code.
  FakeNetplayClient lone(&server, "Lo", "acct-lo");
  lone.table.create_room(lone.table.user, "Solo", endpoint, sizeof endpoint, "", nullptr, 0, 2);
  EXPECT_NE(lone.table.start_match(lone.table.user, nullptr), 0);
  // This restarts the one static model that m also refers to, so lm and m are the same record and
  // the guest's state is gone from here on.
  LauncherModel &lm = netplay_model(lone);
  np_ingest_last_error(&lm, &lone.table);
  EXPECT_STREQ(lm.np.status_line, "Need two players before starting.");
}

}  // namespace
