// The controller page and the player cards in windowless frames: pad code
// texts, the snes binding grid, a key capture from a click to keybinds.ini,
// Auto Map, the dead-zone slider range, the motion section, the card layout
// and the source entries without a gamepad.
#include "launcher/ui/launcher_controller.h"
#include "launcher/ui/launcher_controller_state.h"
#include "drawn_text.h"
#include "ui_frames.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Controller : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    g_ctrl_page = ControllerPageState{};
    g_pad_count = 0;
  }
  void TearDown() override {
    if (m_.capture.capturing) launcher_model_cancel_capture(&m_);
    g_pad_count = 0;
    UiFrames::TearDown();
  }

  // The controller page of a keyboard player.
  void open_page(int player) {
    init_model();
    launcher_model_set_source(&m_, player, 1, 0, nullptr, nullptr);
    launcher_model_open_config(&m_, player);
    frames(3);
  }

  void press(int scancode, int32_t keycode) {
    event(key(imgui_glue::kKeyDown, scancode, keycode));
    event(key(imgui_glue::kKeyUp, scancode, keycode));
  }

  // A button of row `row` in table `table` of window w.
  static ImGuiID table_button(ImGuiWindow *w, const char *table, int row, const char *label) {
    ImGuiID table_id = ImHashStr(table, 0, w->ID);
    ImGuiID row_id = ImHashData(&row, sizeof row, table_id);
    return ImHashStr(label, 0, row_id);
  }

  ImRect bind_cell(int button) {
    char id[16];
    snprintf(id, sizeof id, "###bind%d", button);
    return item(window("cfg_binds"), id);
  }
};

TEST_F(Controller, PadCodeTexts) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {3, "x"},                      // button 2
      {100, "leftx-"},               // axis 0, negative
      {101, "leftx+"},               // axis 0, positive
      {111, "righttrigger+"},        // axis 5
      {1001, "a"},                   // a chord of button 0 alone
      {1000 + 1 + 512, "a + l1"},    // buttons 0 and 9
      {1000 + 16 + 128, "select + l3"},
      {0, "(unbound)"},
      {1000, "(unbound)"},           // a chord without a button
      {-4, "(unbound)"},
  };
  for (const auto &c : cases) {
    char buf[96];
    settings_pad_label(c.code, buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << c.code;
  }
  EXPECT_STREQ(settings_pad_button_label(4), "select");
  EXPECT_STREQ(settings_pad_button_label(8), "r3");
  EXPECT_STREQ(settings_pad_button_label(10), "r1");
  EXPECT_STREQ(settings_pad_button_label(99), "button");
  // A chord of every button is cut to the buffer, never past it.
  char small[12];
  settings_pad_label(1000 + 0x7FFF, small, sizeof small);
  EXPECT_LT(strlen(small), sizeof small);
}

TEST_F(Controller, SnesKeyboardGridIsThreeByFourWithDirectionsDownTheFirstColumn) {
  open_page(0);
  ImRect up = bind_cell(0), down = bind_cell(1), left = bind_cell(2), right = bind_cell(3);
  ImRect a = bind_cell(4), l = bind_cell(8), select = bind_cell(11);
  ASSERT_GT(up.GetWidth(), 0);
  EXPECT_FLOAT_EQ(up.GetWidth(), 160);
  for (const ImRect &r : {down, left, right}) EXPECT_FLOAT_EQ(r.Min.x, up.Min.x);
  EXPECT_LT(up.Min.y, down.Min.y);
  EXPECT_LT(down.Min.y, left.Min.y);
  EXPECT_LT(left.Min.y, right.Min.y);
  // Row 1 reads Up, A, L; the last cell is Select in column 3.
  EXPECT_FLOAT_EQ(a.Min.y, up.Min.y);
  EXPECT_FLOAT_EQ(l.Min.y, up.Min.y);
  EXPECT_LT(up.Min.x, a.Min.x);
  EXPECT_LT(a.Min.x, l.Min.x);
  EXPECT_FLOAT_EQ(select.Min.x, l.Min.x);
  EXPECT_FLOAT_EQ(select.Min.y, right.Min.y);
}

TEST_F(Controller, ClickingACellThenAKeyWritesKeybindsAndShowsTheKey) {
  open_page(0);
  ImRect a = bind_cell(4);
  ASSERT_GT(a.GetWidth(), 0);
  click(a.GetCenter());
  ASSERT_TRUE(m_.capture.capturing);
  EXPECT_EQ(m_.capture.index, 4);
  EXPECT_FALSE(m_.capture.pad);
  press(14, 'k');  // SDL scancode K
  EXPECT_FALSE(m_.capture.capturing);
  frame();
  EXPECT_STREQ(m_.key_labels[0][4], "K");
  EXPECT_NE(read_text(path("keybinds.ini")).find("[player1]\na       = K\n"), std::string::npos) << read_text(path("keybinds.ini"));
}

TEST_F(Controller, AutoMapWalksEveryButtonInGridOrderAndStops) {
  open_page(0);
  ImRect start = item(window("cfg_binds"), "Auto Map All");
  ASSERT_GT(start.GetWidth(), 0);
  click(start.GetCenter());
  frame();  // the walk starts its first capture on the next frame
  // The grid read row by row: Up A L / Down B R / Left X Start / Right Y Select.
  const int order[12] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11};
  const int keys[12] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};  // A..J, L, M
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(m_.capture.capturing) << i;
    EXPECT_EQ(m_.capture.index, order[i]) << i;
    press(keys[i], 'a' + i);
    frame();
  }
  EXPECT_FALSE(m_.capture.capturing);
  EXPECT_EQ(g_ctrl_page.auto_map_player, -1);
  EXPECT_STREQ(m_.key_labels[0][order[0]], "A");
  EXPECT_STREQ(m_.key_labels[0][order[11]], "M");

  // Escape during a capture stops the walk instead of skipping a button.
  start = item(window("cfg_binds"), "Auto Map All");
  click(start.GetCenter());
  frame();
  ASSERT_TRUE(m_.capture.capturing);
  event(key(imgui_glue::kKeyDown, 41, 27));  // Escape
  frames(2);
  EXPECT_FALSE(m_.capture.capturing);
  EXPECT_EQ(g_ctrl_page.auto_map_player, -1);
  EXPECT_STREQ(m_.key_labels[0][0], "A");
}

TEST_F(Controller, DeadzoneSliderRunsTo100OnlyAbove50) {
  const struct {
    int start, end;
  } cases[] = {{70, 100}, {40, 50}};
  for (const auto &c : cases) {
    open_page(0);
    m_.settings.deadzone[0] = c.start;
    ImRect dz = item(window("cfg_src"), "##dz");
    ASSERT_FLOAT_EQ(dz.GetWidth(), 240) << c.start;
    click(ImVec2(dz.Max.x - 1, dz.GetCenter().y));
    EXPECT_EQ(m_.settings.deadzone[0], c.end) << c.start;
  }
}

TEST_F(Controller, MotionSectionOnlyForPlayerOne) {
  init_model();
  m_.gyro_offered = true;
  for (int p = 0; p < 8; ++p) {
    launcher_model_open_config(&m_, p);
    frames(2);
    EXPECT_EQ(window("cfg_motion") != nullptr, p == 0) << p;
  }
}

TEST_F(Controller, PlayerCardsShareTheRow) {
  const struct {
    int players;
    float avail;
    int columns;
    float width;
  } cases[] = {{3, 700, 2, 342}, {1, 700, 1, 700}, {8, 1900, 6, 1820.0f / 6}, {2, 250, 1, 250}, {2, 0.5f, 1, 0.5f}};
  for (const auto &c : cases) {
    PlayerCardLayout l = player_card_layout(c.players, c.avail, 16);
    EXPECT_EQ(l.columns, c.columns) << c.players << " at " << c.avail;
    EXPECT_FLOAT_EQ(l.card_w, c.width) << c.players << " at " << c.avail;
  }
  // Drawn into 700 units: cards 1 and 2 share a row, card 3 starts the next.
  init_model();
  m_.players = 3;
  for (int i = 0; i < 3; ++i) {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 800));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    panel_controller_draw(&m_, &g_th);
    ImGui::End();
    ImGui::Render();
  }
  ImGuiWindow *p0 = window("pc0"), *p1 = window("pc1"), *p2 = window("pc2");
  ASSERT_TRUE(p0 && p1 && p2);
  EXPECT_FLOAT_EQ(p0->Size.x, 342);
  EXPECT_FLOAT_EQ(p1->Size.x, 342);
  EXPECT_FLOAT_EQ(p1->Pos.x, p0->Pos.x + 342 + 16);
  EXPECT_FLOAT_EQ(p1->Pos.y, p0->Pos.y);
  EXPECT_FLOAT_EQ(p2->Pos.x, p0->Pos.x);
  EXPECT_GT(p2->Pos.y, p0->Pos.y + p0->Size.y);

  // On the dashboard: two players at 1100 get two cards side by side.
  init_model();
  frames(3);
  ImGuiWindow *c0 = window("pc0"), *c1 = window("pc1");
  ASSERT_TRUE(c0 && c1);
  EXPECT_FLOAT_EQ(c0->Pos.y, c1->Pos.y);
  EXPECT_FLOAT_EQ(c0->Size.x, c1->Size.x);
  m_.player_panels_hidden = true;
  frames(2);
  EXPECT_EQ(window("pc0"), nullptr);
}

// The cards' connection mark: "connected" only while a gamepad of the poll
// drives the player. On a fresh install both players' sources are the
// gamepad; with none attached player 1 is told the keyboard plays, player
// 2 that it has no gamepad.
TEST_F(Controller, CardsSayConnectedOnlyForAnAttachedPad) {
  settings_.input_source[0] = settings_.input_source[1] = 2;
  init_model();
  auto card_lines = [&] {
    frames(3);
    std::string text = read_drawn_text().text, p1, p2;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("PLAYER1") != std::string::npos) p1 = line;
      if (line.find("PLAYER2") != std::string::npos) p2 = line;
    }
    EXPECT_FALSE(p1.empty() || p2.empty()) << text;
    return std::pair{p1, p2};
  };
  auto [none1, none2] = card_lines();
  EXPECT_EQ(none1.find("connected"), std::string::npos) << none1;
  EXPECT_NE(none1.find("keyboard"), std::string::npos) << none1;
  EXPECT_EQ(none2.find("connected"), std::string::npos) << none2;
  EXPECT_NE(none2.find("nogamepad"), std::string::npos) << none2;

  g_pad_count = 1;
  g_pads[0] = LauncherGamepadInfo{};
  snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "00bb");
  auto [one1, one2] = card_lines();
  EXPECT_NE(one1.find("connected"), std::string::npos) << one1;
  EXPECT_EQ(one2.find("connected"), std::string::npos) << one2;

  launcher_model_set_source(&m_, 1, 1, 0, nullptr, nullptr);
  EXPECT_NE(card_lines().second.find("keyboard"), std::string::npos);
}

TEST_F(Controller, AssistShortcutKeyCapture) {
  static const char *const kNames[2] = {"Warp", "Heal"};
  host_.assist_offered = 1;
  host_.assist_names = kNames;
  host_.assist_count = 2;
  open_page(0);
  ImGuiWindow *w = window("cfg_assist_binds");
  ASSERT_NE(w, nullptr);
  ImRect heal = item_id(w, table_button(w, "controller_assist_binds", 1, "###key"));
  ASSERT_GT(heal.GetWidth(), 0);
  click(heal.GetCenter());
  ASSERT_TRUE(m_.capture.capturing);
  EXPECT_TRUE(m_.capture.assist);
  EXPECT_EQ(m_.capture.index, 1);
  press(10, 'g');  // G
  EXPECT_EQ(m_.settings.assist_keys[1], 10);
  EXPECT_FALSE(m_.capture.capturing);

}

TEST_F(Controller, PadColumnNeedsPlayerOnesGamepadOnlyForPlayStation) {
  EXPECT_TRUE(assist_pad_column_available(nullptr));
  init_model();
  EXPECT_TRUE(assist_pad_column_available(&m_));  // snes
  m_.profile = launcher_profile_by_id("psx");
  launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
  EXPECT_FALSE(assist_pad_column_available(&m_));
  launcher_model_set_source(&m_, 0, 2, 5, "Pad", "00aa");
  EXPECT_FALSE(assist_pad_column_available(&m_));  // not connected
  g_pad_count = 1;
  g_pads[0] = LauncherGamepadInfo{};
  snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "00aa");
  EXPECT_TRUE(assist_pad_column_available(&m_));
}

TEST_F(Controller, ControllerViewIsEmptyWhenTheProfileListsNoConfigPanel) {
  init_model();
  launcher_model_open_config(&m_, 0);
  frames(2);
  EXPECT_NE(window("cfg_src"), nullptr);
  static const char *const kNone[] = {nullptr};
  static LauncherSystemProfile bare = *m_.profile;
  bare.controller_panels = kNone;
  m_.profile = &bare;
  frames(2);
  EXPECT_EQ(window("cfg_src"), nullptr);
}

}  // namespace
