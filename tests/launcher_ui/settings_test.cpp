// The Settings page in windowless frames: the column rule, the regions'
// sizes, the video panel's compact rows, and the rows' effects.
#include "drawn_text.h"
#include "launcher/ui/launcher_settings_page.h"
#include "ui_frames.h"

#include <cmath>

namespace {

// Draws the launcher's Settings page without a real window and checks window geometry, item
// rectangles, drawn text and the model fields that clicks change. Host offers and starting
// settings go into host_ and settings_ before init_model(), and the Settings view is chosen after
// it; a test that changes the host repeats both steps. Edits made straight to m_.settings need
// just another frame. Width tests resize repeatedly, because the layout they measure is known only
// once it has been drawn.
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
  // Width one column needs, measured from a label so that the threshold follows the font and its
  // scale. With a label 200 wide and space_md at 12 this gives 200 + 150 + 36 = 386, and the
  // two-column rule becomes 2 * 386 + 12 = 784.
  float need() const {
    ImFont *f = ImGui::GetIO().Fonts->Fonts[0];
    float size = f->FontSize * ImGui::GetIO().FontGlobalScale;
    return f->CalcTextSizeA(size, FLT_MAX, 0, "Affine background smoothing").x + 150 + 3 * g_th.space_md;
  }
  // Width of the page's content region (the body child's).
  float page_width() { return window("body")->ContentRegionRect.GetWidth(); }
  // Resizes until the page is `target` wide (within half a unit).
  void page_width_to(float target) {
    // Each pass draws the current width, then corrects the window by what the page is still off:
    // window 1000, page 940, target 800 gives 1000 - 140 = 860. Later passes take up any change in
    // margins that the resize itself caused.
    for (int i = 0; i < 4; ++i) {
      frames(2);
      set_width(width_ - (page_width() - target));
    }
    frames(2);
  }
};

TEST_F(SettingsPage, OneColumnJustBelowTheWidthRuleTwoAtIt) {
  float rule = 2 * need() + g_th.space_md;
  // A rule of 784.4 gives targets 783 and, further down, 786, so the half-unit tolerance of
  // page_width_to() cannot put the page on the wrong side.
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
  // Starts below zero so that the first row passes; after that, two rows at the same height fail.
  float last_y = -1;
  for (const char *id : {"##window_scale", "##fullscreen", "##widescreen", "##filter", "##frame_blend",
                         "##run_ahead", "##vsync"}) {
    ImRect r = item(disp, id);
    ASSERT_GT(r.GetWidth(), 0) << id;
    EXPECT_GT(r.Min.y, last_y) << id << " follows the row before";
    last_y = r.Min.y;
  }
  // An item that was not drawn comes back with zero width, which is how absence is tested.
  for (const char *id : {"##intscale", "##affine_filter", "##vsync_mode", "##shader_preset", "##renderer",
                         "HD texture pack", "##internal_resolution", "##persptex"})
    EXPECT_EQ(item(disp, id).GetWidth(), 0) << id;
  frame();
  DrawnText drawn = read_drawn_text();
  for (const char *text : {"Internal resolution", "Perspective textures", "Supersampling", "EXPERIMENTAL"})
    EXPECT_FALSE(drawn.has(text)) << text;
  EXPECT_EQ(window("system"), nullptr) << "no BIOS rows for this title";
}

// A host that offers the resolution list, perspective textures and an
// experimental aspect row gets the full layout with those rows.
TEST_F(SettingsPage, ResolutionPerspectiveAndExperimentalAspectRowsForAHostThatOffersThem) {
  // host_ stores pointers to these arrays, so they are static. Labels and values pair up by index:
  // the third label, at index 2, stands for value 4.
  static const char *const kLabels[] = {"Native", "2x (448p)", "4x (896p)"};
  static const int kValues[] = {1, 2, 4};
  host_.internal_resolution_offered = 1;
  host_.internal_resolution_labels = kLabels;
  host_.internal_resolution_values = kValues;
  host_.internal_resolution_count = 3;
  host_.internal_resolution_note = "Higher settings need a faster GPU.";
  host_.perspective_offered = 1;
  host_.aspect_mask = 2;
  host_.aspect_experimental = 1;
  settings_.internal_resolution = 2;
  // SetUp() already built the model from the plain host, so it is built again from the extended
  // one.
  init_model();
  m_.view = kViewSettings;
  frames(3);
  ImGuiWindow *disp = window("disp");
  ASSERT_NE(disp, nullptr);
  ImRect res = item(disp, "##internal_resolution"), persp = item(disp, "##persptex");
  ASSERT_GT(res.GetWidth(), 0);
  ASSERT_GT(persp.GetWidth(), 0);
  EXPECT_EQ(item(disp, "supersampling").GetWidth(), 0) << "the list replaces the supersampling button";
  frame();
  DrawnText drawn = read_drawn_text();
  for (const char *text : {"Internal resolution", "2x (448p)", "Higher settings need a faster GPU.",
                           "Perspective textures", "EXPERIMENTAL"})
    EXPECT_TRUE(drawn.has(text)) << text;
  EXPECT_EQ(drawn.colour_of("EXPERIMENTAL"), ImGui::GetColorU32(g_th.warning));

  click(persp.GetCenter());
  EXPECT_EQ(m_.settings.perspective_correct, 1);
  // The combo's popup lists every label; choosing one stores its value.
  click(res.GetCenter());
  ImGuiWindow *popup = window("##Combo_00");
  ASSERT_NE(popup, nullptr);
  // The row index is hashed into the item's ID between the popup and the label, so the label alone
  // would not find it. Index 2 and value 4 differ, which lets the last check tell a stored value
  // from a stored index.
  const int row = 2;
  ImRect four = item_id(popup, ImHashStr("4x (896p)", 0, ImHashData(&row, sizeof row, popup->ID)));
  ASSERT_GT(four.GetWidth(), 0);
  click(four.GetCenter());
  EXPECT_EQ(m_.settings.internal_resolution, 4);
}

// The System panel of BIOS consoles: PlayStation's own BIOS rows with the
// FMV optimisation block when the host offers that job, and the host-named
// variant when the host names its BIOS.
int no_pgo(const char *, char *, size_t, char *, size_t, LauncherProgressFn, LauncherPrepJob *) { return 0; }
int never_verified(const char *, BiosVerdict *) { return 1; }

TEST_F(SettingsPage, PlayStationBiosRowsWithTheFmvBlockAndTheHostNamedVariant) {
  host_.console_name = "PLAYSTATION";
  host_.bios_supported = 1;
  host_.codegen_offered = 1;
  host_.pgo_job = no_pgo;
  init_model();
  m_.view = kViewSettings;
  // Clears the wizard's flag so that the page, not a modal, receives the click below.
  m_.setup_shown = false;
  frames(3);
  ImGuiWindow *sys = window("system");
  ASSERT_NE(sys, nullptr);
  EXPECT_GT(item(sys, "Use OpenBIOS").GetWidth(), 0);
  ImRect fmv = item(sys, "Optimize FMV Playback");
  ASSERT_GT(fmv.GetWidth(), 0);
  click(fmv.GetCenter());
  EXPECT_FALSE(m_.pgo_confirm) << "no disc image: the button is disabled";
  frame();
  EXPECT_TRUE(read_drawn_text().has("Train this PC on the intro FMV"));

  // codegen_offered and pgo_job stay set from the first half, so the FMV button's absence below
  // comes from the host-named BIOS and not from a missing job.
  host_.bios_name = "SCPH-1001";
  host_.bios_check = never_verified;
  init_model();
  m_.view = kViewSettings;
  m_.setup_shown = false;
  frames(3);
  sys = window("system");
  ASSERT_NE(sys, nullptr);
  EXPECT_GT(item(sys, "Select BIOS...").GetWidth(), 0);
  EXPECT_EQ(item(sys, "Optimize FMV Playback").GetWidth(), 0);
  frame();
  DrawnText drawn = read_drawn_text();
  EXPECT_TRUE(drawn.has("Not selected"));
  EXPECT_TRUE(drawn.has("SCPH-1001 required"));
  EXPECT_EQ(drawn.colour_of("SCPH-1001 required"), ImGui::GetColorU32(g_th.warning));
  char reason[160];
  EXPECT_STREQ(play_disabled_reason(&m_, reason, sizeof reason), "Select the SCPH-1001 first");
}

TEST_F(SettingsPage, WindowScaleSevenIsStoredAsSix) {
  // Written after init_model(), so the limit has to be applied while the page is drawn.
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
  // A step past the limit would give 105. The minus click afterwards must give 95, which also
  // shows that no hidden 105 was kept.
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
      // Adds the missing width, or takes off the excess; the window is looked up and measured
      // again on the next pass.
      set_width(width_ + (c.content - hk->ContentRegionRect.GetWidth()));
    }
    frames(2);
    hk = window("hotkeys");
    ASSERT_NEAR(hk->ContentRegionRect.GetWidth(), c.content, 0.5f);
    ImGuiTable *table = ImGui::TableFindByID(ImHashStr("hk", 0, hk->ID));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, c.columns) << c.content;
    // CurrentRow counts from zero, and the division rounds up so that a part-filled last row
    // counts: 14 / 2 = 7, 15 / 3 = 5 and 13 / 1 = 13 rows.
    EXPECT_EQ(table->CurrentRow + 1, (13 + c.columns - 1) / c.columns) << "13 hotkeys";
  }
}

}  // namespace
