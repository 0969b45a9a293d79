// Create Lobby of the host dialog over the fake provider with real UDP
// sockets: online it moves to the next free port, on LAN a taken port is
// refused before the provider hears of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_host_dialog.h"
#include "net/fake_netplay_provider.h"
#include "net_test_util.h"

namespace {

// A UDP socket bound to the wildcard address at a port, closed on scope exit.
class HeldPort {
 public:
  explicit HeldPort(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  }
  ~HeldPort() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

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

TEST_F(NetplayHost, OnlineMovesToTheNextFreePort) {
  HeldPort held(7777);
  ASSERT_TRUE(held.bound());
  m_->np.host_lan_scope = false;
  ASSERT_TRUE(np_host_create(m_.get())) << np_host_error();
  EXPECT_EQ(client_->count("create_room(Ann's Lobby,10.0.0.2:7778)"), 1);
  EXPECT_STREQ(m_->port_text, "7778");
  EXPECT_STREQ(m_->np.room_address, "10.0.0.2:7778");
  EXPECT_FALSE(m_->np.host_dialog_open);
  EXPECT_FALSE(m_->np.lan_room) << "the provider is connected to the lobby server";
  std::vector<uint8_t> saved = test_read_file("saves/netplay/network settings");
  EXPECT_NE(std::string(saved.begin(), saved.end()).find("preferred_port=7778"), std::string::npos);
}

TEST_F(NetplayHost, LanRefusesATakenPortWithoutAskingTheProvider) {
  HeldPort held(7777);
  ASSERT_TRUE(held.bound());
  m_->np.host_lan_scope = true;
  EXPECT_FALSE(np_host_create(m_.get()));
  EXPECT_STREQ(np_host_error(), "Port 7777 is already in use. Choose a different port for this LAN lobby.");
  EXPECT_EQ(client_->count("create_room"), 0);
  EXPECT_EQ(client_->count("rollback_set"), 0) << "nothing is sent before the port checks pass";
  EXPECT_TRUE(m_->np.host_dialog_open);
}

TEST_F(NetplayHost, EmptyNameCreatesNetplayLobby) {
  m_->lobby_name[0] = '\0';
  m_->np.host_lan_scope = true;
  snprintf(m_->port_text, sizeof m_->port_text, "%s", "7790");
  ASSERT_TRUE(np_host_create(m_.get())) << np_host_error();
  EXPECT_EQ(client_->count("create_room(Netplay Lobby,10.0.0.2:7790)"), 1);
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
