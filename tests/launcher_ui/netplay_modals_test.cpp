// The netplay entry modals in windowless frames: Enter in an empty server
// field, the Join Direct port rule and removing an entry from the ignore
// and block list (join results: tests/net, they reserve real UDP ports).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_model.h"
#include "launcher/moderation.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_modals.h"
#include "launcher/ui/panel_identity.h"

namespace {

// Fixture that runs one modal without a real window. SetUp builds a bare ImGui context and a fresh
// model, the test stores its draw call in draw_, and frame() runs that call between NewFrame and
// Render. click() turns an item id into mouse input, and the test then checks the model and which
// windows are active. draw_ must be set before the first frame, because calling an empty
// std::function throws.
class NetplayModals : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    // Without an ini file ImGui neither loads nor saves window layout, so one run cannot affect
    // the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1000, 800);
    io.KeyMap[ImGuiKey_Enter] = 13;
    unsigned char *px;
    int w, h;
    // NewFrame needs a built font atlas. Asking for the pixels builds it; the pixels themselves
    // are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_by_name(&th_, nullptr);
    m_ = new LauncherModel();
  }
  void TearDown() override {
    delete m_;
    ImGui::DestroyContext();
  }
  void frame() {
    ImGuiIO &io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw_();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Clicks the item with this id in the named popup: its rectangle comes
  // from navigation focus, then one press and one release frame.
  bool click(const char *window, ImGuiID id) {
    ImGuiWindow *w = ImGui::FindWindowByName(window);
    if (!w || !w->Active) return false;
    ImGui::SetFocusID(id, w);
    // A marker far off screen. If the item is not drawn in the next frame the marker stays and
    // click() returns false, instead of clicking at an old position.
    w->NavRectRel[0] = ImRect(-1e6f, -1e6f, -1e6f, -1e6f);
    frame();
    if (GImGui->NavId != id || w->NavRectRel[0].Min.x <= -1e6f) return false;
    ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = r.GetCenter();
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frames(2);
    return true;
  }
  static bool shown(const char *name) {
    ImGuiWindow *w = ImGui::FindWindowByName(name);
    return w && w->Active;
  }
  std::function<void()> draw_;
  LauncherTheme th_{};
  LauncherModel *m_ = nullptr;
};

// Only plain digits from 1 to 65535 pass. "+7778" fails although a number parser would take it,
// and "0000065535" fails although its value is in range, so the length of the text counts too.
TEST_F(NetplayModals, JoinDirectNeedsHostAndPortInDigits) {
  struct Case {
    const char *host, *port;
    bool enabled;
  } cases[] = {{"10.0.0.2", "7778", true}, {"10.0.0.2", "1", true},    {"10.0.0.2", "65535", true},
               {"10.0.0.2", "0", false},   {"10.0.0.2", "70000", false}, {"10.0.0.2", "77a8", false},
               {"10.0.0.2", "", false},    {"", "7778", false},          {"10.0.0.2", "+7778", false},
               {"10.0.0.2", "0000065535", false}};
  for (const Case &c : cases)
    EXPECT_EQ(netplay_join_direct_enabled(c.host, c.port), c.enabled) << c.host << " " << c.port;
}

TEST_F(NetplayModals, EnterInEmptyServerFieldDoesNothing) {
  bool open = true;
  draw_ = [&] { draw_network_settings_modal(m_, th_, &open); };
  frames(2);
  ASSERT_TRUE(shown("Network Settings"));
  EXPECT_FALSE(netplay_save_server(m_));
  ImGuiWindow *w = ImGui::FindWindowByName("Network Settings");
  ASSERT_NE(w, nullptr);
  // An ImGui id is the hash of the label seeded with the id of its parent, here the window itself.
  ImGuiID field = ImHashStr("##lobby_server_url", 0, w->ID);
  ASSERT_TRUE(click("Network Settings", field));
  ASSERT_EQ(GImGui->ActiveId, field);
  ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = true;
  frame();
  ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = false;
  frames(2);
  EXPECT_TRUE(open);
  EXPECT_TRUE(shown("Network Settings"));
  // With an address the same Enter saves and closes.
  snprintf(m_->server_text, sizeof m_->server_text, "lobby.example:9000");
  // Enter ends the editing of a single-line field, so it is clicked again; on activation it copies
  // the new server_text.
  ASSERT_TRUE(click("Network Settings", field));
  ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = true;
  frame();
  ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = false;
  frames(2);
  EXPECT_FALSE(open);
}

TEST_F(NetplayModals, RemoveRedrawsTheListWithoutTheEntry) {
  // The process id in the name keeps test runs in parallel from sharing one directory.
  std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("netplay_modals_mod_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  recomp_moderation_load(dir.string().c_str());
  recomp_moderation_set("acct1", "First", 1);
  recomp_moderation_set("acct2", "Second", 2);
  m_->np.moderation_list_open = true;
  draw_ = [&] { draw_moderation_modal(m_, th_); };
  frames(3);
  ImGuiWindow *w = ImGui::FindWindowByName("Ignored & Blocked");
  ASSERT_NE(w, nullptr);
  int row = 0;
  ImGuiID table = ImHashStr("##mod_list", 0, w->ID);
  // Same chain as PushID(int) inside the table: the raw bytes of the row number, then the label.
  // Row 0 is the first entry, acct1, so acct2 must move up to index 0 after the removal.
  ImGuiID remove = ImHashStr("Remove", 0, ImHashData(&row, sizeof row, table));
  ASSERT_TRUE(click("Ignored & Blocked", remove));
  ASSERT_EQ(recomp_moderation_count(), 1);
  char id[40], label[64];
  int level = 0;
  recomp_moderation_get(0, id, sizeof id, label, sizeof label, &level);
  EXPECT_STREQ(id, "acct2");
  EXPECT_TRUE(m_->np.moderation_list_open);
  // The moderation list is global to the process, so the remaining entry is set to level 0 before
  // the next test.
  recomp_moderation_set("acct2", nullptr, 0);
  std::filesystem::remove_all(dir);
}

// The identity panel: offered by the host flag, typing sets the console
// nickname in the settings block.
TEST_F(NetplayModals, IdentityPanelSetsTheConsoleNickname) {
  LauncherHostConfig host{};
  m_->host = &host;
  EXPECT_FALSE(avail_identity(m_));
  host.identity_offered = 1;
  EXPECT_TRUE(avail_identity(m_));
  draw_ = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("page");
    panel_identity_draw(m_, &th_);
    ImGui::End();
  };
  frames(3);
  ImGuiWindow *child = nullptr;
  // The panel draws into a child window, and ImGui puts the parent name and an id around the
  // child's label. The full name is therefore searched for by its middle part.
  for (ImGuiWindow *w : GImGui->Windows)
    if (w->Active && strstr(w->Name, "/identity_")) child = w;
  ASSERT_NE(child, nullptr);
  std::string name = child->Name;
  ImGuiID field = ImHashStr("##identity_name", 0, child->ID);
  ASSERT_TRUE(click(name.c_str(), field));
  ImGui::GetIO().AddInputCharactersUTF8("Vex");
  frames(2);
  EXPECT_STREQ(m_->settings.player_name, "Vex");
}

}  // namespace
