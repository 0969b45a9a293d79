// File picking: the native dialog through a fake zenity first on PATH, the
// fall-back to the built-in browser, and the browser itself over a
// temporary tree.
#include "launcher/ui/launcher_pick.h"
#include "ui_frames.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Checks how a pick request finds its answer: from the native dialog, played by a fake zenity
// whose output and exit code each test sets with answer(), or from the built-in browser when the
// dialog fails or cannot run. The native tests need no frames, since the request returns with the
// callback run or the browser open. The browser tests draw frames and press its buttons. Both
// kinds record the callback in calls_, got_ and open_during_call_, which shows how often it ran,
// with what path, and whether the browser was still open at that moment.
class Picking : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    init_model();
    install_fake_zenity(true);
    // The fake writes its arguments to this file. Tests read them back, or take a missing file as
    // proof that no dialog ran.
    env_.set("FAKE_ZENITY_LOG", path("zenity.log").c_str());
  }
  // A pick whose answers are recorded.
  void pick_file(std::vector<std::string> patterns = {"*.sfc", "*.smc", "*.fig"}) {
    ui_pick_file(&m_, "Select ROM", std::move(patterns), "SNES ROM", [this](const char *p) {
      ++calls_;
      got_ = p ? p : "(null)";
      open_during_call_ = g_picker.open;
    });
  }
  int calls_ = 0;
  std::string got_;
  // Starts as true, so a callback that never ran cannot look like one that found the browser
  // closed.
  bool open_during_call_ = true;
};

TEST_F(Picking, NativeCancelAnswersNullOnceWithinTheCall) {
  // Exit code 1 is a cancel, not a failure, so the browser must stay shut and the callback gets
  // null.
  answer("", 1);
  pick_file();
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, "(null)");
  EXPECT_FALSE(g_picker.open);
  EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(Picking, NativeChoiceArrivesWithThePatternsInOrder) {
  answer("/games/rom.sfc", 0);
  pick_file();
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, "/games/rom.sfc");
  std::string log = read_text(path("zenity.log"));
  EXPECT_NE(log.find("--title=Select ROM"), std::string::npos) << log;
  EXPECT_NE(log.find("--file-filter=SNES ROM | *.sfc *.smc *.fig"), std::string::npos) << log;
}

TEST_F(Picking, NativeFailureOrOverlongAnswerOpensTheBuiltInBrowser) {
  struct Case {
    const char *name;
    std::string text;
    int exit_code;
  } cases[] = {{"exit 5", "", 5}, {"600-byte answer", "/" + std::string(599, 'a'), 0}};
  for (const Case &c : cases) {
    g_native_picker_failed = false;
    // Closes the browser left open by the case before. Its pending callback may run here, so
    // calls_ is zeroed only afterwards.
    builtin_picker_finish(nullptr);
    calls_ = 0;
    answer(c.text, c.exit_code);
    pick_file();
    EXPECT_EQ(calls_, 0) << c.name;
    EXPECT_TRUE(g_picker.open) << c.name;
    EXPECT_TRUE(g_native_picker_failed) << c.name;
    EXPECT_STREQ(g_picker.title, "Select ROM");
    EXPECT_EQ(g_picker.filter_label, "SNES ROM");
  }
}

TEST_F(Picking, UnsupportedKindGoesStraightToTheBrowser) {
  PickRequest r;
  // Not one of the kinds the native dialog handles, so the request falls through to the browser
  // and is marked as a native failure.
  r.kind = 3;
  ui_pick(&m_, std::move(r));
  EXPECT_TRUE(g_picker.open);
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_STREQ(g_picker.title, "Select file");
  EXPECT_FALSE(fs::exists(path("zenity.log"))) << "no dialog ran";
}

// ---- Built-in browser ------------------------------------------------------
class Browser : public Picking {
 protected:
  void SetUp() override {
    Picking::SetUp();
    env_.unset("DISPLAY");  // no native dialog: requests go to the browser
    fs::create_directories(path("tree/sub"));
    // The names differ in case, in an ending after the wanted one, and in type, to test the filter
    // against *.sfc.
    write_text(path("tree/GAME.SFC"), "x");
    write_text(path("tree/game.sfc.bak"), "x");
    write_text(path("tree/other.sfc"), "x");
    write_text(path("tree/notes.txt"), "x");
  }
  // Kind and start path vary by test, while the filter stays *.sfc. Without an initial path the
  // browser has to find a start folder itself.
  PickRequest request(int kind, std::string initial = "") {
    PickRequest r;
    r.kind = kind;
    r.patterns = {"*.sfc"};
    r.filter_label = "SNES ROM";
    r.initial_path = std::move(initial);
    r.on_done = [this](const char *p) {
      ++calls_;
      got_ = p ? p : "(null)";
      open_during_call_ = g_picker.open;
    };
    return r;
  }
  ImGuiWindow *modal() { return window("##builtin_picker_modal"); }
  ImGuiWindow *entries() { return window("##builtin_picker_entries"); }
  // A failed assertion here ends only this helper and not the calling test, which goes on without
  // the click.
  void press(const char *label) {
    ImRect r = item(modal(), label);
    ASSERT_GT(r.GetWidth(), 0) << label;
    click(r.GetCenter());
  }
  // Entries sit in a child window of their own. Their labels end in ## and the full path, which
  // ImGui hashes but does not show.
  void press_entry(const std::string &label) {
    ImRect r = item(entries(), label.c_str());
    ASSERT_GT(r.GetWidth(), 0) << label;
    click(r.GetCenter());
  }
};

TEST_F(Browser, PatternMatching) {
  // Matching ignores case and looks at the file name without its folder. A leading star means
  // "ends with", so .sfc alone matches *.sfc and game.sfc.bak does not. An empty list, an empty
  // pattern and *.* accept everything. Elsewhere a star or question mark is an ordinary character,
  // so a*.sfc does not match ab.sfc.
  struct Case {
    std::vector<std::string> patterns;
    const char *name;
    bool match;
  } cases[] = {
      {{"*.sfc"}, "dir/GAME.SFC", true},   {{"*.sfc"}, "game.sfc.bak", false}, {{"*.sfc"}, ".sfc", true},
      {{}, "anything", true},              {{"*.cue", ""}, "x.bin", true},     {{"*.*"}, "noext", true},
      {{"rom.bin"}, "ROM.BIN", true},      {{"rom.bin"}, "a/rom.bin2", false}, {{"?.sfc"}, "a.sfc", false},
      {{"a*.sfc"}, "ab.sfc", false},       {{"*.smc", "*.sfc"}, "x.sfc", true},
  };
  for (const Case &c : cases) {
    g_picker.patterns = c.patterns;
    EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name;
  }
}

TEST_F(Browser, StartFolderAndPreselection) {
  // A file as start path opens its folder. Only the open mode also preselects the file; choosing a
  // folder has no use for it.
  struct Case {
    const char *name;
    int kind;
    std::string initial;
    std::string dir, selected;
  } cases[] = {
      {"file in open mode", kPickOpenFile, path("tree/GAME.SFC"), path("tree"), path("tree/GAME.SFC")},
      {"file in folder mode", kPickFolder, path("tree/GAME.SFC"), path("tree"), ""},
      {"folder", kPickSaveFile, path("tree/sub"), path("tree/sub"), ""},
  };
  for (const Case &c : cases) {
    open_builtin_picker(&m_, request(c.kind, c.initial));
    EXPECT_EQ(std::string(g_picker.directory), c.dir) << c.name;
    EXPECT_EQ(std::string(g_picker.selected), c.selected) << c.name;
    EXPECT_TRUE(g_picker.focus_name) << c.name;
  }
  // Both other sources of a start folder are taken away, which leaves the current directory.
  env_.set("HOME", path("missing").c_str());
  env_.unset("RECOMP_APPIMAGE_PATH");
  open_builtin_picker(nullptr, request(kPickOpenFile));
  EXPECT_EQ(fs::path(g_picker.directory), fs::current_path()) << "a start that is no folder ends at the cwd";
  // With no initial path the folder holding the AppImage is used, although HOME is still missing.
  // The AppImage itself need not exist.
  env_.set("RECOMP_APPIMAGE_PATH", path("tree/sub/app.AppImage").c_str());
  open_builtin_picker(nullptr, request(kPickFolder));
  EXPECT_EQ(std::string(g_picker.directory), path("tree/sub"));
  EXPECT_STREQ(g_picker.title, "Select folder");
}

TEST_F(Browser, ListingShowsFoldersThenMatchingFiles) {
  open_builtin_picker(&m_, request(kPickOpenFile, path("tree")));
  frames(2);
  ASSERT_NE(entries(), nullptr);
  ImRect sub = item(entries(), ("[Folder] sub##" + path("tree/sub")).c_str());
  ImRect game = item(entries(), ("GAME.SFC##" + path("tree/GAME.SFC")).c_str());
  ImRect other = item(entries(), ("other.sfc##" + path("tree/other.sfc")).c_str());
  ASSERT_GT(sub.GetWidth(), 0);
  ASSERT_GT(game.GetWidth(), 0);
  ASSERT_GT(other.GetWidth(), 0);
  // Rows further down have a larger y, so these two checks give the order: folder, GAME.SFC,
  // other.sfc.
  EXPECT_LT(sub.Min.y, game.Min.y);
  EXPECT_LT(game.Min.y, other.Min.y);
  // Width 0 means that no such row was drawn.
  EXPECT_EQ(item(entries(), ("game.sfc.bak##" + path("tree/game.sfc.bak")).c_str()).GetWidth(), 0);
  EXPECT_EQ(item(entries(), ("notes.txt##" + path("tree/notes.txt")).c_str()).GetWidth(), 0);
}

TEST_F(Browser, SaveOverwritesOnlyOnTheSecondAcceptAndAnotherClickDisarms) {
  open_builtin_picker(&m_, request(kPickSaveFile, path("tree")));
  // An existing file, so the first press only arms the overwrite and the callback does not run.
  snprintf(g_picker.selected, sizeof g_picker.selected, "GAME.SFC");
  frames(2);
  press("Save here");
  EXPECT_TRUE(g_picker.overwrite_armed);
  EXPECT_STREQ(g_picker.error, "That file already exists. Press Overwrite to replace it.");
  EXPECT_EQ(calls_, 0);
  press_entry("other.sfc##" + path("tree/other.sfc"));
  EXPECT_FALSE(g_picker.overwrite_armed) << "a new selection needs its own confirmation";
  // other.sfc exists too, so this press arms again for the new choice. The button then reads
  // Overwrite, and pressing it finishes.
  press("Save here");
  EXPECT_EQ(calls_, 0);
  press("Overwrite");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, path("tree/other.sfc"));
  EXPECT_FALSE(g_picker.open);
}

TEST_F(Browser, SaveOfANewNameFinishesAtOnce) {
  open_builtin_picker(&m_, request(kPickSaveFile, path("tree")));
  // Nothing has this name in the folder, so no confirmation stands in between.
  snprintf(g_picker.selected, sizeof g_picker.selected, "new.srm");
  frames(2);
  press("Save here");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, path("tree/new.srm"));
}

TEST_F(Browser, OpenResolvesATypedNameInTheBrowsedFolderAndRefusesOtherTypes) {
  open_builtin_picker(&m_, request(kPickOpenFile, path("tree/sub")));
  // The folder is changed after opening, as if typed. The name must be looked up here and not in
  // tree/sub, where the browser started.
  snprintf(g_picker.directory, sizeof g_picker.directory, "%s", path("tree").c_str());
  snprintf(g_picker.selected, sizeof g_picker.selected, "notes.txt");
  frames(2);
  press("Use selected file");
  EXPECT_EQ(calls_, 0);
  EXPECT_STREQ(g_picker.error, "Select an existing file matching: SNES ROM");
  // The refusal left the browser open, so a corrected name can be accepted without a new request.
  snprintf(g_picker.selected, sizeof g_picker.selected, "other.sfc");
  press("Use selected file");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, path("tree/other.sfc"));
}

TEST_F(Browser, AFileAsTheFolderCannotBeListed) {
  open_builtin_picker(&m_, request(kPickOpenFile, path("tree")));
  // The path exists but is no folder, so listing it in the next frames sets the error.
  snprintf(g_picker.directory, sizeof g_picker.directory, "%s", path("tree/notes.txt").c_str());
  frames(2);
  EXPECT_STREQ(g_picker.error, "Unable to open this folder.");
}

TEST_F(Browser, CancelAnswersOnceAfterTheReset) {
  open_builtin_picker(&m_, request(kPickOpenFile, path("tree")));
  frames(2);
  press("Cancel");
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(got_, "(null)");
  EXPECT_FALSE(open_during_call_) << "the browser is closed before the callback runs";
  // Further frames show that the finished request does not answer again.
  frames(2);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(modal(), nullptr);
}

TEST_F(Browser, ASecondRequestDropsTheFirstCallbackUncalled) {
  open_builtin_picker(&m_, request(kPickOpenFile, path("tree")));
  int second = 0;
  PickRequest r = request(kPickFolder, path("tree"));
  // The browser holds one request at a time. The second takes the place of the first, whose
  // callback is dropped without even a null, so calls_ stays 0.
  r.on_done = [&second](const char *) { ++second; };
  open_builtin_picker(&m_, std::move(r));
  frames(2);
  press("Use this folder");
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
