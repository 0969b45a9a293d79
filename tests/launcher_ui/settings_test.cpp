// The Settings page in windowless frames: the column rule, the regions'
// sizes, the video panel's compact rows, and the rows' effects.
#include "launcher/ui/launcher_settings_page.h"
#include "ui_frames.h"

#include <cmath>

namespace {

class SettingsPage : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    settings_.volume = 50;
    settings_.vsync = 1;
    settings_.window_scale = 2;
    init_model();
    m_.view = kViewSettings;
  }
  float need() const {
    ImFont *f = ImGui::GetIO().Fonts->Fonts[0];
    float size = f->FontSize * ImGui::GetIO().FontGlobalScale;
    return f->CalcTextSizeA(size, FLT_MAX, 0, "Affine background smoothing").x + 150 + 3 * g_th.space_md;
  }
  // Width of the page's content region (the body child's).
  float page_width() { return window("body")->ContentRegionRect.GetWidth(); }
  // Resizes until the page is `target` wide (within half a unit).
  void page_width_to(float target) {
    for (int i = 0; i < 4; ++i) {
      frames(2);
      set_width(width_ - (page_width() - target));
    }
    frames(2);
  }
};

TEST_F(SettingsPage, OneColumnJustBelowTheWidthRuleTwoAtIt) {
  float rule = 2 * need() + g_th.space_md;
  page_width_to(std::floor(rule) - 1);
  ASSERT_LT(page_width(), rule);
  EXPECT_FALSE(g_settings_two_col);
  ImGuiWindow *left = window("set_l"), *right = window("set_r");
  ASSERT_TRUE(left && right);
  EXPECT_GE(right->Pos.y, left->Pos.y + left->Size.y) << "audio under video";
  EXPECT_NEAR(right->Pos.x, left->Pos.x, 0.5f);

  page_width_to(std::ceil(rule) + 1);
  ASSERT_GE(page_width(), rule);
  EXPECT_TRUE(g_settings_two_col);
  left = window("set_l"), right = window("set_r");
  EXPECT_NEAR(right->Pos.y, left->Pos.y, 0.5f) << "side by side";
}

TEST_F(SettingsPage, WideWindowGivesFixedAudioAndFittedVideo) {
  set_width(1400);
  frames(3);
  ASSERT_TRUE(g_settings_two_col);
  ImGuiWindow *right = window("set_r"), *left = window("set_l"), *disp = window("disp"), *audio = window("audio");
  ASSERT_TRUE(right && left && disp && audio);
  EXPECT_FLOAT_EQ(right->Size.y, 240.0f);
  EXPECT_FLOAT_EQ(audio->Size.y, 240.0f) << "the audio frame fills the region";
  EXPECT_FALSE(audio->ScrollbarY);
  EXPECT_NEAR(left->Size.y, disp->Size.y, 1.0f) << "the video region fits its panel";
  EXPECT_FLOAT_EQ(disp->ScrollMax.y, 0.0f) << "everything in the video panel shows";
}

TEST_F(SettingsPage, CompactVideoRowsForThisTitle) {
  frames(3);
  ImGuiWindow *disp = window("disp");
  ASSERT_NE(disp, nullptr);
  float last_y = -1;
  for (const char *id : {"##window_scale", "##fullscreen", "##widescreen", "##filter", "##frame_blend",
                         "##run_ahead", "##vsync"}) {
    ImRect r = item(disp, id);
    ASSERT_GT(r.GetWidth(), 0) << id;
    EXPECT_GT(r.Min.y, last_y) << id << " follows the row before";
    last_y = r.Min.y;
  }
  for (const char *id : {"##intscale", "##affine_filter", "##vsync_mode", "##shader_preset", "##renderer",
                         "HD texture pack"})
    EXPECT_EQ(item(disp, id).GetWidth(), 0) << id;
}

TEST_F(SettingsPage, WindowScaleSevenIsStoredAsSix) {
  m_.settings.window_scale = 7;
  frame();
  EXPECT_EQ(m_.settings.window_scale, 6);
}

TEST_F(SettingsPage, AdaptiveVsyncShowsCheckedAndAClickTurnsItOff) {
  m_.settings.vsync = 3;
  frames(2);
  ImRect box = item(window("disp"), "##vsync");
  ASSERT_GT(box.GetWidth(), 0);
  click(box.GetCenter());
  EXPECT_EQ(m_.settings.vsync, 2);
}

TEST_F(SettingsPage, VolumePlusStepsByFiveAndStopsAtAHundred) {
  m_.settings.volume = 90;
  frames(2);
  ImGuiWindow *audio = window("audio");
  ASSERT_NE(audio, nullptr);
  ImRect plus = item(audio, "+");
  ASSERT_GT(plus.GetWidth(), 0);
  click(plus.GetCenter());
  EXPECT_EQ(m_.settings.volume, 95);
  m_.settings.volume = 100;
  click(plus.GetCenter());
  EXPECT_EQ(m_.settings.volume, 100);
  ImRect minus = item(audio, "-");
  click(minus.GetCenter());
  EXPECT_EQ(m_.settings.volume, 95);
}

TEST_F(SettingsPage, HotkeyTableColumnsFollowTheWidth) {
  struct Case {
    float content;
    int columns;
  } cases[] = {{560, 2}, {1200, 3}, {500, 1}};
  for (const Case &c : cases) {
    ImGuiWindow *hk = nullptr;
    for (int i = 0; i < 4; ++i) {
      frames(2);
      hk = window("hotkeys");
      ASSERT_NE(hk, nullptr);
      set_width(width_ + (c.content - hk->ContentRegionRect.GetWidth()));
    }
    frames(2);
    hk = window("hotkeys");
    ASSERT_NEAR(hk->ContentRegionRect.GetWidth(), c.content, 0.5f);
    ImGuiTable *table = ImGui::TableFindByID(ImHashStr("hk", 0, hk->ID));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, c.columns) << c.content;
    EXPECT_EQ(table->CurrentRow + 1, (13 + c.columns - 1) / c.columns) << "13 hotkeys";
  }
}

}  // namespace
