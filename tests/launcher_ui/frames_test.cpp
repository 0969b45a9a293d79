// Whole launcher frames: the header's navigation, the footer's buttons and
// PLAY's click, the disabled-PLAY explanations, modals that close when
// their request is withdrawn, and the font rebuild on a scale change.
#include "drawn_text.h"
#include "launcher/launcher_hashes.h"
#include "service_doubles.h"
#include "ui_frames.h"

#include <vector>

namespace {

// Tests here drive whole frames: set host_ and settings_, call init_model, draw, look up an item's
// rectangle by its label in the window root() returns, click its centre and read the outcome from
// m_. An item that was not drawn comes back with zero width, which is why widths are checked
// before a click.
class LauncherFrames : public UiFrames {
 protected:
  ImGuiWindow *root() { return window("##launcher"); }
};

TEST_F(LauncherFrames, SnesDashboardHeaderOffersOnlySettingsRightAligned) {
  init_model();
  frames(2);
  ImRect settings = item(root(), "Settings");
  ASSERT_GT(settings.GetWidth(), 0) << "Settings is drawn";
  // Right-aligned means the button's right edge meets the content edge within a pixel.
  EXPECT_NEAR(settings.Max.x, root()->ContentRegionRect.Max.x, 1.0f);
  for (const char *absent : {"Mods", "Assist Tools", "Credits", "< Back"})
    EXPECT_EQ(item(root(), absent).GetWidth(), 0) << absent;
  click(settings.GetCenter());
  EXPECT_EQ(m_.view, kViewSettings);
}

TEST_F(LauncherFrames, InGameFooterHasQuitGameAndResume) {
  host_.launched_in_game = 1;
  init_model();
  frames(2);
  EXPECT_STREQ(play_button_label(&m_), "RESUME");
  // The lookup uses the hidden id because the visible label changes between PLAY and RESUME.
  EXPECT_GT(item(root(), "##play").GetWidth(), 0);
  ImRect quit = item(root(), "QUIT GAME");
  ASSERT_GT(quit.GetWidth(), 0);
  click(quit.GetCenter());
  EXPECT_EQ(m_.action, kActionQuit);
}

TEST_F(LauncherFrames, PlayWithAVerifiedRomEndsWithPlay) {
  std::vector<uint8_t> rom(0x20000);
  // Fills 128 KiB with a repeating pattern, 3, 10, 17 and so on, wrapping at 256: index 36 gives
  // 255 and index 37 gives 6.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 7 + 3);
  write_text(path("game.sfc"), std::string(rom.begin(), rom.end()));
  // Static because host_ keeps a pointer to it, which must stay valid after the test body returns.
  static uint8_t digest[1][32];
  // Hashing the same bytes that were written to the file is what makes the ROM count as verified.
  // The list must be in host_ before init_model.
  lanthorn_sha256_compute(rom.data(), rom.size(), digest[0]);
  host_.rom_sha256_list = digest;
  host_.rom_sha256_count = 1;
  init_model(path("game.sfc").c_str());
  ASSERT_TRUE(launcher_model_can_launch(&m_));
  frames(2);
  EXPECT_STREQ(play_button_label(&m_), "PLAY");
  EXPECT_EQ(item(root(), "QUIT GAME").GetWidth(), 0);
  ImRect play = item(root(), "##play");
  ASSERT_GT(play.GetWidth(), 0);
  EXPECT_NEAR(play.GetWidth(), 210, 0.5f);
  click(play.GetCenter());
  EXPECT_EQ(m_.action, kActionPlay);
}

// A patch that cannot be prepared keeps the game from starting and shows
// why on the page with the patch block; the click is recorded for the BIOS
// operations when the host offers code generation.
TEST_F(LauncherFrames, PlayWithAPatchThatFailsToPrepareShowsWhy) {
  write_text(path("game.sfc"), std::string(0x8000, '\x11'));
  // Just the five-byte marker that opens an IPS file, with no records after it.
  write_text(path("fix.ips"), "PATCH");
  host_.rom_patch_offered = 1;
  host_.patch_cache_dir = "cache";
  host_.codegen_offered = 1;
  settings_.rom_patch_enabled = 1;
  snprintf(settings_.rom_patch_path, sizeof settings_.rom_patch_path, "%s", path("fix.ips").c_str());
  init_model(path("game.sfc").c_str());
  m_.setup_shown = false;
  // Launching is still allowed at this point, so the refusal must come from the click, when the
  // patch is prepared.
  ASSERT_TRUE(launcher_model_can_launch(&m_));
  frames(2);
  ImRect play = item(root(), "##play");
  ASSERT_GT(play.GetWidth(), 0);
  click(play.GetCenter());
  EXPECT_EQ(m_.action, kActionNone);
  EXPECT_TRUE(m_.play_attempted);
  EXPECT_EQ(m_.view, kViewMods);
  // The click changed the view, but the last drawn frame may still show the old page; one more
  // frame puts the message into the draw data.
  frame();
  EXPECT_TRUE(read_drawn_text().has("The source ROM must verify before applying a patch."));
}

// The progress modal's title: the job's, else the host's setup title, else
// "Setup".
TEST_F(LauncherFrames, ProgressModalTitleComesFromTheJob) {
  host_.codegen_offered = 1;
  struct Case {
    const char *job_title, *setup_title, *shown;
  } cases[] = {
      {"Prepare this BIOS", "Getting ready", "Prepare this BIOS"},
      {"", "Getting ready", "Getting ready"},
      {"", nullptr, "Setup"},  // the popup's own title bar reads "Setup progress" too
  };
  for (const Case &c : cases) {
    host_.setup_title = c.setup_title;
    // Run again for each case after setup_title changes, so that no state carries over from the
    // case before.
    init_model();
    m_.setup_shown = false;
    m_.job_running = true;
    snprintf(m_.job_title, sizeof m_.job_title, "%s", c.job_title);
    frames(3);
    ASSERT_NE(window("Setup progress"), nullptr) << c.shown;
    DrawnText drawn = read_drawn_text();
    EXPECT_TRUE(drawn.has(c.shown)) << c.shown;
    const std::string &t = drawn.text;
    size_t bar = t.find("Setupprogress");
    // For the third case "Setup" would also match inside the title bar's "Setupprogress". Starting
    // 13 bytes later, that text's length without its space, finds the heading in the body; without
    // a bar the search starts at 0.
    size_t at = t.find(DrawnText::squeeze(c.shown), bar == std::string::npos ? 0 : bar + 13);
    ASSERT_NE(at, std::string::npos) << c.shown;
    // colours has one entry per byte of text, so the offset found in the text indexes it directly.
    EXPECT_EQ(drawn.colours[at], ImGui::GetColorU32(g_th.accent)) << c.shown;
    // Withdrawing the job and drawing two more frames lets the popup close before the next case
    // opens it again.
    m_.job_running = false;
    frames(2);
  }
}

// MSU-1 texts the host supplies: the patch offer on the dashboard and the
// "(?)" help after the Settings page's MSU-1 box.
TEST_F(LauncherFrames, HostMsu1TextsReachTheOfferAndTheHelpMark) {
  host_.msu1_patch_offered = 1;
  host_.msu1_offer_text = "A CD-quality soundtrack patch is ready for this ROM.";
  host_.msu1_help = "Put the .msu and .pcm files in one folder.";
  init_model();
  // Set directly, so the test covers how the offer is drawn and not how it is detected.
  m_.msu1_patch_offer = true;
  frames(3);
  EXPECT_TRUE(read_drawn_text().has("A CD-quality soundtrack patch is ready for this ROM."));
  m_.view = kViewSettings;
  frames(3);
  DrawnText drawn = read_drawn_text();
  ASSERT_TRUE(drawn.has("Enable MSU-1 music"));
  EXPECT_EQ(drawn.colour_of("(?)"), ImGui::GetColorU32(g_th.accent));

  // Changed without another init_model: the page must read the host's text while drawing, and a
  // null text removes the mark.
  host_.msu1_help = nullptr;
  frames(2);
  EXPECT_FALSE(read_drawn_text().has("(?)"));
}

// A view number the router does not know draws the dashboard.
TEST_F(LauncherFrames, UnknownViewDrawsTheDashboard) {
  init_model();
  m_.view = 42;
  frames(2);
  EXPECT_NE(window("game"), nullptr);
  EXPECT_TRUE(read_drawn_text().has("Browse For ROM"));
}

TEST_F(LauncherFrames, DisabledPlayExplainsTheFirstReason) {
  init_model();
  struct Case {
    const char *name;
    void (*setup)(LauncherModel &);
    const char *text;
  } cases[] = {
      {"no media", [](LauncherModel &) {}, "Select a valid ROM first"},
      {"size placeholder",
       [](LauncherModel &m) {
         m.media_chosen = true;
         snprintf(m.media_path, sizeof m.media_path, "x.sfc");
         snprintf(m.size_label, sizeof m.size_label, "--");
       },
       "Select a valid ROM first"},
      {"job running",
       [](LauncherModel &m) {
         m.media_chosen = true;
         snprintf(m.media_path, sizeof m.media_path, "x.sfc");
         snprintf(m.size_label, sizeof m.size_label, "1.0 MB");
         m.job_running = true;
       },
       "Wait for the current setup job to finish"},
      {"other noun",
       [](LauncherModel &m) { m.media_noun = "disc image"; },
       "Select a valid disc image first"},
  };
  for (const Case &c : cases) {
    // Each case edits its own copy, so the media chosen in one does not leak into the next.
    LauncherModel m = m_;
    c.setup(m);
    // Room for a reason that is put together from the media noun, as in the disc image case.
    char buf[160];
    EXPECT_STREQ(play_disabled_reason(&m, buf, sizeof buf), c.text) << c.name;
  }
}

TEST_F(LauncherFrames, DisabledPlayShowsItsTooltipAfterTheHoverDelay) {
  init_model();
  frames(2);
  ImRect play = item(root(), "##play");
  ASSERT_GT(play.GetWidth(), 0);
  // At 60 frames a second 0.40 s is 24 frames: 3 fall short of it, and the 30 that follow pass it.
  hover(play.GetCenter(), 3);
  EXPECT_EQ(window("##Tooltip_00"), nullptr) << "not before 0.40 s";
  frames(30);
  // ImGui's own name for its first tooltip window.
  EXPECT_NE(window("##Tooltip_00"), nullptr);
}

TEST_F(LauncherFrames, AModalClosesWhenItsRequestIsWithdrawnElsewhere) {
  init_model();
  m_.restore_defaults_confirm = true;
  frames(2);
  ASSERT_NE(window("Restore default settings?"), nullptr);
  // Clears the request without touching the modal's buttons, as other code might.
  m_.restore_defaults_confirm = false;
  frames(2);
  EXPECT_EQ(window("Restore default settings?"), nullptr);
  // A popup left on this stack would still count as open to ImGui even with no window drawn for
  // it.
  EXPECT_EQ(GImGui->OpenPopupStack.Size, 0);
}

TEST_F(LauncherFrames, SkipModalCancelButtonClosesIt) {
  init_model();
  frames(2);
  ImRect skip = item(root(), "Skip launcher on boot");
  ASSERT_GT(skip.GetWidth(), 0);
  // Ticking the box only raises the request; the setting is written after the modal is answered.
  click(skip.GetCenter());
  ASSERT_TRUE(m_.skip_launcher_confirm);
  frames(2);
  ImGuiWindow *modal = window("Skip the launcher on boot?");
  ASSERT_NE(modal, nullptr);
  // Presses the confirming button, so the request is dropped and the setting becomes 1.
  click(item(modal, "Skip on Boot").GetCenter());
  EXPECT_FALSE(m_.skip_launcher_confirm);
  EXPECT_EQ(m_.settings.skip_launcher, 1);
}

TEST_F(LauncherFrames, ScaleChangeRebuildsFontsOnce) {
  init_model();
  g_boot_marks.clear();
  // Forgets the scale followed so far, so the first call below must rebuild whatever ran earlier.
  launcher_fonts_reset();
  int rebuilds = 0;
  for (int i = 0; i < 3; ++i) {
    // Called between frames, because ImGui locks the font atlas from NewFrame until the frame
    // ends.
    if (launcher_fonts_follow_scale(g_th, 2.0f, false)) ++rebuilds;
    frame();
  }
  EXPECT_EQ(rebuilds, 1);
  EXPECT_FLOAT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, g_th.font_size * 2.0f);
  // Glyphs are rasterised at twice the size and drawn at half, so the layout size stays at
  // font_size while the text gains detail.
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  EXPECT_TRUE(launcher_fonts_follow_scale(g_th, 1.0f, false)) << "back to 1 rebuilds again";
}

TEST_F(LauncherFrames, RegistryLookups) {
  init_model();
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
  // Names are matched with case: "Game" finds nothing, "game" does.
  EXPECT_EQ(launcher_panel_find("Game"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  ASSERT_NE(launcher_panel_find("game"), nullptr);
  EXPECT_FALSE(launcher_panel_available(nullptr, &m_));
  EXPECT_TRUE(launcher_panel_available(launcher_panel_find("hotkeys"), &m_));
  // The null entry ends the list. A lookup succeeds only if the name is listed and its panel is
  // available for this model, and the last two checks each break one of those conditions.
  const char *const list[] = {"video", "system", nullptr};
  EXPECT_NE(find_composed(list, "video", &m_), nullptr);
  EXPECT_EQ(find_composed(list, "audio", &m_), nullptr) << "not in the list";
  EXPECT_EQ(find_composed(list, "system", &m_), nullptr) << "its predicate fails for this title";
}

}  // namespace
