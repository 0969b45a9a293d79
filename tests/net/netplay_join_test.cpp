// Joining a lobby from the entry modals over a fake provider table: the
// provider's result codes become the status line, a joined LAN room keeps
// its address. The guest bind reserves a real UDP port near 7778.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay_modals.h"

namespace {

int g_join_result = 0;
std::string g_join_password;
std::string g_join_id;

int fake_lobby_record(void *, int, NetplayLobbyRecord *out) {
  snprintf(out->id, sizeof out->id, "lan:10.0.0.2:7777");
  out->max_players = 4;
  return 1;
}
int fake_join(void *, const NetplayLobbyRecord *lobby, const char *password, const char *) {
  g_join_id = lobby->id;
  g_join_password = password;
  return g_join_result;
}

TEST(NetplayJoin, ResultsReachTheStatusLine) {
  LauncherModel *m_ = new LauncherModel();
  RecompLauncherCNetplayCallbacks cb{};
  cb.lobby_record = fake_lobby_record;
  cb.join_room = fake_join;
  m_->netplay_available = true;
  m_->netplay_callbacks = &cb;
  snprintf(m_->np.join_password, sizeof m_->np.join_password, "secret");
  g_join_result = -2;
  EXPECT_FALSE(netplay_join_with_password(m_));
  EXPECT_STREQ(m_->np.status_line, "Incorrect password.");
  EXPECT_EQ(g_join_password, "secret");
  g_join_result = -9;
  EXPECT_FALSE(netplay_join_with_password(m_));
  EXPECT_STREQ(m_->np.status_line, "Could not join lobby.");
  g_join_result = 0;
  EXPECT_TRUE(netplay_join_with_password(m_));
  EXPECT_STREQ(m_->np.status_line, "");
  EXPECT_TRUE(m_->np.lan_room);
  EXPECT_STREQ(m_->np.room_address, "10.0.0.2:7777");
  EXPECT_EQ(m_->room_max_players, 4);
  // Join Direct builds "lan:host:port" and keeps host:port.
  snprintf(m_->direct_host, sizeof m_->direct_host, "192.168.1.9");
  snprintf(m_->direct_port, sizeof m_->direct_port, "7790");
  g_join_result = -3;
  EXPECT_FALSE(netplay_join_direct(m_));
  EXPECT_EQ(std::string(m_->np.status_line).rfind("No response from that IP:port.", 0), 0u);
  g_join_result = 0;
  EXPECT_TRUE(netplay_join_direct(m_));
  EXPECT_EQ(g_join_id, "lan:192.168.1.9:7790");
  EXPECT_STREQ(m_->np.room_address, "192.168.1.9:7790");
  delete m_;
}

}  // namespace
