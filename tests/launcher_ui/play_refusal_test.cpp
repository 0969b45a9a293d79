// PLAY with an enabled mod feature that needs attention: the click does not
// start the game and the reason, naming the feature, is drawn beside PLAY
// on the dashboard and on the Mods page in the warning colour; it goes once
// that feature is fine again. A refusal that names no feature shows the
// commit's own text.
#include "drawn_text.h"
#include "fake_mod_provider.h"
#include "verified_rom_frames.h"

namespace {

const char kNeeds[] = "Cannot play: Widescreen (Wide Pack) needs attention: The executable does not provide this "
                      "trusted plugin. (1 more features need attention)";

class PlayRefusal : public VerifiedRomFrames {
 protected:
  void SetUp() override {
    VerifiedRomFrames::SetUp();
    init_model(path("game.sfc").c_str());
    m_.mod_provider = &fake_.table();
    fake_.add_package("wp", "Wide Pack");
    FakeModFeature &wide = fake_.add_feature("wp", "wide", "Widescreen");
    wide.record.enabled = wide.record.needs_attention = 1;
    snprintf(wide.record.package_name, sizeof wide.record.package_name, "Wide Pack");
    RecompLauncherCModDiagnostic d{};
    d.severity = 2;
    snprintf(d.message, sizeof d.message, "The executable does not provide this trusted plugin.");
    wide.diagnostics.push_back(d);
    FakeModFeature &other = fake_.add_feature("wp", "hud", "Big HUD");
    other.record.enabled = other.record.needs_attention = 1;
    fake_.add_feature("wp", "fine", "Fine").record.enabled = 1;
    commit_line_ = std::string("commit ") + launcher_model_effective_rom_path(&m_);
  }

  void click_play() {
    ImRect play = item(window("##launcher"), "##play");
    ASSERT_GT(play.GetWidth(), 0);
    click(play.GetCenter());
    frame();
  }

  FakeModProvider fake_;
  std::string commit_line_;
};

}  // namespace

TEST_F(PlayRefusal, ReasonNamesTheFeatureBesidePlayOnTheDashboardAndTheModsPage) {
  ASSERT_TRUE(launcher_model_can_launch(&m_));
  fake_.fail(commit_line_, "Resolve the highlighted mod conflicts before Play.");
  for (int view : {kViewDashboard, kViewMods}) {
    SCOPED_TRACE(view);
    m_.view = view;
    m_.play_refusal[0] = '\0';
    frames(2);
    click_play();
    EXPECT_EQ(m_.action, kActionNone);
    EXPECT_STREQ(m_.play_refusal, kNeeds);
    const DrawnText drawn = read_drawn_text();
    EXPECT_TRUE(drawn.has(kNeeds)) << drawn.text;
    EXPECT_EQ(drawn.colour_of(kNeeds), ImGui::GetColorU32(g_th.warning));
  }
  // The player turns the named feature off (it no longer needs attention):
  // the text goes without another click.
  fake_.features[0].record.needs_attention = 0;
  frame();
  EXPECT_STREQ(m_.play_refusal, "");
  EXPECT_FALSE(read_drawn_text().has("Cannot play:"));
}

TEST_F(PlayRefusal, ARefusalWithoutAFeatureShowsTheCommitsTextUntilTheNextPlay) {
  for (FakeModFeature &f : fake_.features) f.record.needs_attention = 0;
  fake_.fail_once(commit_line_, "The selected ROM does not match this mod catalog target.");
  frames(2);
  click_play();
  EXPECT_EQ(m_.action, kActionNone);
  frames(2);
  EXPECT_TRUE(read_drawn_text().has("The selected ROM does not match this mod catalog target."));
  click_play();
  EXPECT_EQ(m_.action, kActionPlay);
  EXPECT_STREQ(m_.play_refusal, "");
}
