// Create Lobby of the host dialog over the fake provider with real UDP
// sockets: online it moves to the next free port, on LAN a taken port is
// refused before the provider hears of it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_host_dialog.h"
#include "net/fake_netplay_provider.h"
#include "net/held_ports.h"
#include "net_test_util.h"

namespace {

class NetplayHost : public NetDirTest {
 protected:
  void SetUp() override {
    NetDirTest::SetUp();
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    client_ = std::make_unique<FakeNetplayClient>(&server_, "Ann", "acc-ann");
    m_ = std::make_unique<LauncherModel>();
    m_->netplay_available = true;
    m_->netplay_callbacks = &client_->table;
    m_->players = 2;
    snprintf(m_->address_text, sizeof m_->address_text, "%s", "10.0.0.2");
    snprintf(m_->port_text, sizeof m_->port_text, "%s", "7777");
    snprintf(m_->lobby_name, sizeof m_->lobby_name, "%s", "Ann's Lobby");
    np_host_dialog_open(m_.get());
  }
  void TearDown() override {
    m_.reset();
    client_.reset();
    ASSERT_EQ(chdir(old_cwd_), 0);
    NetDirTest::TearDown();
  }
  char old_cwd_[PATH_MAX] = "";
  FakeNetplayServer server_;
  std::unique_ptr<FakeNetplayClient> client_;
  std::unique_ptr<LauncherModel> m_;
};

// Ports the system handed this test: the chosen one is held, the one after it
// is let go just before the dialog probes, so it is the next free port.
struct ChosenPort {
  HeldPortRun run{2};
  std::string text = std::to_string(run.first());
  std::string next = std::to_string(run.first() + 1);
};

TEST_F(NetplayHost, OnlineMovesToTheNextFreePort) {
  ChosenPort port;
  ASSERT_EQ(port.run.count(), 2);
  snprintf(m_->port_text, sizeof m_->port_text, "%s", port.text.c_str());
  m_->np.host_lan_scope = false;
  port.run.release(1);
  ASSERT_TRUE(np_host_create(m_.get())) << np_host_error();
  EXPECT_EQ(client_->count("create_room(Ann's Lobby,10.0.0.2:" + port.next + ")"), 1);
  EXPECT_EQ(m_->port_text, port.next);
  EXPECT_EQ(m_->np.room_address, "10.0.0.2:" + port.next);
  EXPECT_FALSE(m_->np.host_dialog_open);
  EXPECT_FALSE(m_->np.lan_room) << "the provider is connected to the lobby server";
  std::vector<uint8_t> saved = test_read_file("saves/netplay/network settings");
  EXPECT_NE(std::string(saved.begin(), saved.end()).find("preferred_port=" + port.next), std::string::npos);
}

TEST_F(NetplayHost, LanRefusesATakenPortWithoutAskingTheProvider) {
  ChosenPort port;
  ASSERT_EQ(port.run.count(), 2);
  snprintf(m_->port_text, sizeof m_->port_text, "%s", port.text.c_str());
  m_->np.host_lan_scope = true;
  EXPECT_FALSE(np_host_create(m_.get()));
  EXPECT_EQ(std::string(np_host_error()),
            "Port " + port.text + " is already in use. Choose a different port for this LAN lobby.");
  EXPECT_EQ(client_->count("create_room"), 0);
  EXPECT_EQ(client_->count("rollback_set"), 0) << "nothing is sent before the port checks pass";
  EXPECT_TRUE(m_->np.host_dialog_open);
}

TEST_F(NetplayHost, EmptyNameCreatesNetplayLobby) {
  m_->lobby_name[0] = '\0';
  m_->np.host_lan_scope = true;
  // A port the system just handed out and let go: free for the LAN check.
  int free_port = 0;
  close(hold_udp_port(0, &free_port));
  ASSERT_NE(free_port, 0);
  const std::string text = std::to_string(free_port);
  snprintf(m_->port_text, sizeof m_->port_text, "%s", text.c_str());
  ASSERT_TRUE(np_host_create(m_.get())) << np_host_error();
  EXPECT_EQ(client_->count("create_room(Netplay Lobby,10.0.0.2:" + text + ")"), 1);
  EXPECT_TRUE(m_->np.lan_room);
  EXPECT_EQ(m_->room_max_players, 2);
}

TEST_F(NetplayHost, RejectedLobbyNameStopsBeforeAnyCall) {
  server_.rejected_names = {"Ann's Lobby"};
  EXPECT_FALSE(np_host_create(m_.get()));
  EXPECT_STREQ(m_->np.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  EXPECT_EQ(client_->count("create_room"), 0);
}

}  // namespace
