// The Dashboard view in windowless frames: its column layout, the game
// panel's verdict line and file row, the MSU-1 offer, ROM picks through a
// fake zenity; the save row (SRAM import and clear, password editing), the
// ROM patch block, and the memory-card and transfer-pak layouts.
#include "launcher/launcher_hashes.h"
#include "launcher/ui/launcher_dashboard.h"
#include "drawn_text.h"
#include "ui_frames.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the launcher dashboard without a window and checks the drawn text, the control rectangles,
// the model's fields and the files left on disk. A test prepares files and host_ fields, calls
// init_model, draws a few frames and then clicks at rectangles looked up from what was drawn, so
// drawing has to come before any lookup. File pickers are answered by a fake zenity, whose reply
// is set before the click that opens it. The ROM patch block is drawn in a host window of its own,
// and the pure layout functions are called directly with tables of sizes.
class Dashboard : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    install_fake_zenity();
    // Until a test sets another answer, every pick counts as cancelled.
    answer("", 1);
  }
  // A synthetic ROM; its SHA-256 goes into the host's list when listed.
  std::string make_rom(const char *name, uint8_t seed, bool listed) {
    std::vector<uint8_t> rom(0x20000);
    // The seed shifts the whole byte pattern, so ROMs with different seeds differ from the first
    // byte on and get different digests.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = (uint8_t)(i * 7 + seed);
    write_text(path(name), std::string(rom.begin(), rom.end()));
    if (listed) {
      lanthorn_sha256_compute(rom.data(), rom.size(), digest_[0]);
      // host_ points at the fixture's own array, which has room for one digest: listing a second
      // ROM would replace the first.
      host_.rom_sha256_list = digest_;
      host_.rom_sha256_count = 1;
    }
    return path(name);
  }

  // The text drawn by one frame, without spaces.
  std::string frame_text() {
    frame();
    return read_drawn_text().text;
  }
  // Two frames let a change settle and a third is read. The expected text is squeezed like the
  // drawn text, so spaces in the argument do not matter.
  bool shows(const char *text) {
    frames(2);
    return frame_text().find(DrawnText::squeeze(text)) != std::string::npos;
  }

  ImGuiWindow *game() { return window("game"); }

  // Whether pressing at p makes the control `label` of window w active (a
  // disabled control never is); the release follows on a second frame.
  bool pressable(ImGuiWindow *w, const char *label, ImVec2 p, bool patch_host = false) {
    // The ID is the label hashed with the window's ID as seed, so this finds only controls
    // submitted without a pushed ID in between.
    ImGuiID id = ImHashStr(label, 0, w->ID);
    click_events(p);
    patch_host ? frame_patch() : frame();
    // Read between the two frames, because the release on the second one clears ActiveId.
    bool active = GImGui->ActiveId == id;
    patch_host ? frame_patch() : frame();
    return active;
  }
  // Draws one frame holding only the patch block, with the same model as the dashboard, so its
  // position does not depend on the other panels.
  void frame_patch() {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("patch_host");
    draw_rom_patch(&m_, g_th);
    ImGui::End();
    ImGui::Render();
  }

  uint8_t digest_[1][32] = {};
};

TEST_F(Dashboard, WideWindowPutsTheGamePanelInTheLeftColumnNarrowOneColumn) {
  init_model();
  frames(3);
  ImGuiWindow *left = window("dash_l");
  ASSERT_NE(left, nullptr);
  EXPECT_FLOAT_EQ(left->Size.x, 400);
  ASSERT_NE(game(), nullptr);
  EXPECT_EQ(game()->ParentWindow, left);
  EXPECT_NE(window("dash_r"), nullptr) << "the controller column";

  set_width(700);
  frames(3);
  EXPECT_EQ(window("dash_l"), nullptr);
  EXPECT_EQ(window("dash_r"), nullptr);
  ASSERT_NE(game(), nullptr);
  EXPECT_GT(game()->Size.x, 600) << "full width";
}

TEST_F(Dashboard, VerdictLineAndFileRowFollowTheRom) {
  init_model();
  EXPECT_TRUE(shows("No ROM loaded"));
  EXPECT_TRUE(shows("File(none)"));

  std::string good = make_rom("good.sfc", 3, true);
  // Left unlisted, so the host's list still holds only the digest of good.sfc.
  std::string other = make_rom("other.sfc", 5, false);
  init_model(good.c_str());
  EXPECT_TRUE(shows("ROM verified"));
  EXPECT_TRUE(shows("File good.sfc"));

  launcher_model_set_rom(&m_, other.c_str());
  EXPECT_TRUE(shows("ROM not recognized"));
}

TEST_F(Dashboard, ArtHeightStaysBetween248And368) {
  // The height is avail minus reserve, clamped: 500 - 198 = 302 is kept, 566 - 198 = 368 just
  // meets the upper limit, and 300 - 198 = 102 is raised to 248.
  struct Case {
    float avail, reserve, want;
  } cases[] = {
      {2000, 198, 368}, {566, 198, 368}, {500, 198, 302}, {300, 198, 248}, {0, 590, 248}, {700, 590, 248},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(game_art_height(c.avail, c.reserve), c.want) << c.avail << " - " << c.reserve;
}

TEST_F(Dashboard, SkipRemovesTheMsu1Block) {
  ImGui::GetIO().DisplaySize = ImVec2(width_, 1200);  // the whole block in view
  init_model(make_rom("game.sfc", 3, true).c_str());
  m_.msu1_patch_offer = true;
  frames(2);
  ImGuiWindow *block = window("msu1_patch_block");
  ASSERT_NE(block, nullptr);
  ImRect skip = item(block, "Skip (Play Unpatched)");
  ASSERT_GT(skip.GetWidth(), 0);
  click(skip.GetCenter());
  EXPECT_FALSE(m_.msu1_patch_offer);
  frames(2);
  EXPECT_EQ(window("msu1_patch_block"), nullptr);
}

TEST_F(Dashboard, BrowseKeepsTheRomOnCancelAndTakesAChosenOne) {
  std::string first = make_rom("first.sfc", 3, true);
  std::string second = make_rom("second.sfc", 9, false);
  init_model(first.c_str());
  frames(2);
  ImRect browse = item(game(), "Browse For ROM");
  ASSERT_GT(browse.GetWidth(), 0);
  answer("", 1);
  click(browse.GetCenter());
  EXPECT_STREQ(launcher_model_rom_path(&m_), first.c_str());
  answer(second, 0);
  click(browse.GetCenter());
  EXPECT_STREQ(launcher_model_rom_path(&m_), second.c_str());
}

TEST_F(Dashboard, RomPickRequestStartsAtTheRomOrTheDiscHint) {
  std::string rom = make_rom("game.sfc", 3, false);
  write_text(path("hint.bin"), "x");
  env_.set("RECOMP_DISC_HINT", path("hint.bin").c_str());
  init_model();
  const char *const pats[] = {"*.sfc", nullptr, "*.smc"};
  // The empty title falls back to a default, and the null entry among the three patterns is
  // skipped instead of ending the list.
  PickRequest r = rom_pick_request(&m_, "", pats, 3, "SNES ROM", true);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(r.initial_path, path("hint.bin"));
  EXPECT_TRUE(r.embedded);
  launcher_model_set_rom(&m_, rom.c_str());
  EXPECT_EQ(rom_pick_request(&m_, "T", pats, 1, nullptr, false).initial_path, rom);
  fs::create_directories(path("dir"));
  env_.set("RECOMP_DISC_HINT", path("dir").c_str());
  // The ROM path names a missing file, so the request turns to the hint, which is now a directory
  // and is refused too.
  launcher_model_set_rom(&m_, path("gone.sfc").c_str());
  EXPECT_EQ(rom_pick_request(&m_, "T", pats, 1, nullptr, false).initial_path, "") << "a directory is no file";
  env_.unset("RECOMP_DISC_HINT");
}

class SaveRow : public Dashboard {
 protected:
  void init_sram() {
    // host_ keeps a pointer into this string, so it is a member and must not be changed after the
    // next line.
    sram_ = path("game.srm");
    host_.sram_path = sram_.c_str();
    init_model();
  }
  // Derives Clear's rectangle from Import's: one small gap to the right, the same height, 84 wide.
  // Import must already have been drawn.
  ImRect clear_rect() {
    ImRect import = item(game(), "Import");
    return ImRect(ImVec2(import.Max.x + g_th.space_sm, import.Min.y),
                  ImVec2(import.Max.x + g_th.space_sm + 84, import.Max.y));
  }
  std::string sram_;
};

TEST_F(SaveRow, MissingSaveShowsNoSaveYetWithClearDisabledAndImportWrites) {
  init_sram();
  EXPECT_TRUE(shows("no save yet"));
  ImRect import = item(game(), "Import");
  ASSERT_GT(import.GetWidth(), 0);
  EXPECT_FALSE(pressable(game(), "Clear", clear_rect().GetCenter()));
  write_text(path("new.srm"), "NEW SAVE");
  answer(path("new.srm"), 0);
  EXPECT_TRUE(pressable(game(), "Import", import.GetCenter()));
  EXPECT_EQ(read_text(sram_), "NEW SAVE");
  EXPECT_FALSE(shows("no save yet"));
}

TEST_F(SaveRow, ClearMovesTheSaveToBak) {
  write_text(path("game.srm"), "OLD SAVE");
  init_sram();
  frames(2);
  ImRect clear = clear_rect();
  EXPECT_TRUE(pressable(game(), "Clear", clear.GetCenter()));
  EXPECT_FALSE(fs::exists(sram_));
  EXPECT_EQ(read_text(sram_ + ".bak"), "OLD SAVE");
  EXPECT_TRUE(shows("no save yet"));
}

TEST_F(SaveRow, EditThenCancelKeepsThePassword) {
  write_text(path("pw.txt"), "QRST\n");
  std::string pw = path("pw.txt");
  host_.password_text_path = pw.c_str();
  init_model();
  launcher_model_password_reload(&m_);
  // The model's text drops the newline that ends the file.
  ASSERT_STREQ(m_.password_text, "QRST");
  frames(2);
  click(item(game(), "Edit").GetCenter());
  ImRect cancel = item(game(), "Cancel");
  ASSERT_GT(cancel.GetWidth(), 0) << "editing";
  click(cancel.GetCenter());
  EXPECT_STREQ(m_.password_text, "QRST");
  EXPECT_EQ(read_text(pw), "QRST\n");
  EXPECT_GT(item(game(), "Edit").GetWidth(), 0) << "editing ended";
}

TEST_F(Dashboard, RomPatchClearIsDisabledWithoutAPatchPath) {
  init_model();
  m_.rom_patch_offered = true;
  frame_patch();
  frame_patch();
  ImGuiWindow *block = window("##rom_patch");
  ASSERT_NE(block, nullptr);
  // Clear (70 wide, 28 high) ends at the right edge of the check box's line.
  ImRect check = ImRect();
  // Finds the check box by moving the mouse down in steps of 2 until ImGui reports it hovered.
  for (float y = block->Pos.y; y < block->Pos.y + 100 && check.GetWidth() == 0; y += 2) {
    imgui_glue::Event e{};
    e.kind = imgui_glue::kMouseMotion;
    e.x = block->ContentRegionRect.Min.x + 4, e.y = y;
    event(e);
    frame_patch();
    frame_patch();
    // Only a marker: its width of 1 ends the loop and its Min.y carries the line's height to the
    // click below.
    if (GImGui->HoveredId == ImHashStr("Enable ROM patch", 0, block->ID)) check = ImRect(0, y, 1, y + 1);
  }
  ASSERT_GT(check.GetWidth(), 0) << "the check box line";
  // Half of Clear's width of 70 in from the right edge, which is the button's centre.
  ImVec2 clear(block->ContentRegionRect.Max.x - 35, check.Min.y);
  EXPECT_FALSE(pressable(block, "Clear", clear, true));
  snprintf(m_.settings.rom_patch_path, sizeof m_.settings.rom_patch_path, "%s", "/patches/fix.ips");
  // Draws the button enabled before the press.
  frame_patch();
  EXPECT_TRUE(pressable(block, "Clear", clear, true)) << "enabled with a path";
  EXPECT_STREQ(m_.settings.rom_patch_path, "");
}

TEST(SaveLayouts, MemoryCardColumns) {
  // Two cards of 300 and the gap of 8 need 608, so 607 falls back to one column. Below 300 the
  // card shrinks to the space available.
  struct Case {
    int slots;
    float avail;
    float w;
    int columns;
  } cases[] = {
      {1, 800, 300, 1}, {2, 800, 300, 2}, {2, 500, 300, 1}, {2, 250, 250, 1}, {2, 608, 300, 2}, {2, 607, 300, 1},
  };
  for (const Case &c : cases) {
    MemcardLayout l = memcard_layout(c.slots, c.avail, 8);
    EXPECT_FLOAT_EQ(l.card_w, c.w) << c.slots << " in " << c.avail;
    EXPECT_EQ(l.columns, c.columns) << c.slots << " in " << c.avail;
  }
}

TEST(SaveLayouts, TransferPakColumns) {
  // Cards stretch to fill the row, three at most: four listed in 1000 give (1000 - 2 * 16) / 3. At
  // 632 two cards get (632 - 16) / 2 = 308 each, while at 615 they would get 299.5 and one column
  // is used.
  struct Case {
    int listed;
    float avail;
    int columns;
    float w;
  } cases[] = {
      {1, 1000, 1, 1000}, {4, 1000, 3, (1000 - 32) / 3.0f}, {2, 632, 2, 308}, {2, 615, 1, 615}, {4, 200, 1, 200},
  };
  for (const Case &c : cases) {
    PakLayout l = pak_layout(c.listed, c.avail, 16);
    EXPECT_EQ(l.columns, c.columns) << c.listed << " in " << c.avail;
    EXPECT_FLOAT_EQ(l.card_w, c.w) << c.listed << " in " << c.avail;
  }
}

}  // namespace
