// The Mods view in windowless frames over the fake mod provider: the
// packages list keeping provider indices, removal, enable/disable all with
// its undo, concealed features, the option editors (integer snapping,
// text sent only when left after an edit), manifest links; the pure
// search, order and pattern rules; and one install of a real ".snesmod"
// through the mod runtime's provider.
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <vector>

#include "fake_mod_provider.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "mods/mod_runtime.h"
#include "ui_frames.h"

namespace {

namespace fs = std::filesystem;

// Addresses that reached the opener, in click order; SetUp empties it for each test.
std::vector<std::string> g_opened;
void spy_opener(const char *url) { g_opened.push_back(url); }
// Saved at program start, before a SetUp puts the spy in place, so that one test can run the real
// opener.
void (*const g_xdg_opener)(const char *) = g_mod_link_opener;  // the real one

class ModsPage : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    init_model();
    m_.mod_provider = &fake_.table();
    m_.view = kViewMods;
    g_opened.clear();
    // Set again for each test, so a test that restores g_xdg_opener does not change the next one
    // using this fixture.
    g_mod_link_opener = spy_opener;
  }

  // Each feature of one package "p", all enabled, named a, b, c...
  void features(int n, int enabled) {
    fake_.add_package("p", "Package P");
    for (int i = 0; i < n; ++i) {
      // A two-byte string holding one letter: i = 0 gives "a" and i = 4 gives "e".
      char id[2] = {char('a' + i), 0};
      fake_.add_feature("p", id).record.enabled = enabled;
    }
  }

  // The list row of provider index i.
  ImRect package_row(int i) {
    // The row's ID comes from the bytes of the provider index and then the label "name\nversion".
    // A row that is not drawn gives an empty rectangle, so callers compare its width with 0. An
    // enabled package has "  [enabled]" added to its label and is not found this way.
    ImGuiWindow *list = window("##mod_list");
    if (!list) return ImRect();
    RecompLauncherCModPackage &p = fake_.packages[size_t(i)].record;
    char text[196];
    snprintf(text, sizeof text, "%s\n%s", p.name, p.version);
    return item_id(list, ImHashStr(text, 0, ImHashData(&i, sizeof i, list->ID)));
  }

  // Goes through both steps, the button in the detail pane and the one in the confirmation popup.
  // The packages page must already be drawn with the wanted package selected. A failed assertion
  // ends only this helper, so the caller's own checks still run.
  void remove_selected() {
    ImRect remove = item(window("##mod_detail"), "Remove");
    ASSERT_GT(remove.GetWidth(), 0);
    click(remove.GetCenter());
    ImGuiWindow *popup = window("Remove mod package?");
    ASSERT_NE(popup, nullptr);
    ImRect confirm = item(popup, "Remove");
    ASSERT_GT(confirm.GetWidth(), 0);
    click(confirm.GetCenter());
    frames(2);
  }

  FakeModProvider fake_;
};

TEST_F(ModsPage, UnfetchablePackageIsSkippedAndTheOthersKeepTheirIndices) {
  fake_.add_package("p0", "First");
  fake_.add_package("p1", "Second");
  fake_.add_package("p2", "Third");
  // The failure is keyed by the text of the call, here the fetch of provider index 1.
  fake_.fail("package_get 1");
  m_.mods_packages_view = true;
  m_.mods_package_index = 1;  // not listed: the first listed one takes over
  frames(2);
  EXPECT_EQ(m_.mods_package_index, 0);
  EXPECT_GT(package_row(0).GetWidth(), 0);
  EXPECT_EQ(package_row(1).GetWidth(), 0);
  // The third package is still found under index 2 although it is the second row drawn. Numbering
  // the rows by position would make this click select the wrong package.
  ImRect third = package_row(2);
  ASSERT_GT(third.GetWidth(), 0);
  click(third.GetCenter());
  EXPECT_EQ(m_.mods_package_index, 2);
}

TEST_F(ModsPage, RemovingIndexThreeSelectsTwoAndIndexZeroKeepsZero) {
  for (const char *id : {"p0", "p1", "p2", "p3", "p4"}) fake_.add_package(id, id);
  m_.mods_packages_view = true;
  m_.mods_package_index = 3;
  frames(2);
  remove_selected();
  EXPECT_EQ(fake_.calls_of("remove "), std::vector<std::string>{"remove p3 1.0.0"});
  // The selection moves to the entry before the removed one, 3 to 2; from 0 there is nothing
  // before it, so it stays 0.
  EXPECT_EQ(m_.mods_package_index, 2);
  m_.mods_package_index = 0;
  frames(2);
  remove_selected();
  EXPECT_EQ(fake_.calls_of("remove ").back(), "remove p0 1.0.0");
  EXPECT_EQ(m_.mods_package_index, 0);
  EXPECT_EQ(fake_.packages.size(), 3u);
  // A refusal leaves the provider's text and the selection.
  m_.mods_package_index = 1;
  // With p3 and p0 gone the list is p1, p2, p4, so index 1 is p2, and the failure has to name that
  // package.
  fake_.fail("remove p2 1.0.0", "Disable this package's features before removing it.");
  frames(2);
  remove_selected();
  EXPECT_EQ(m_.mods_package_index, 1);
  EXPECT_STREQ(m_.error_text, "Disable this package's features before removing it.");
}

TEST_F(ModsPage, DisableAllUndoesInReverseWhenTheThirdOfFiveFails) {
  features(5, 1);
  fake_.fail("feature_enable p c 0", "c is pinned by the save");
  frames(2);
  ImRect disable = item(window("body"), "Disable all");
  ASSERT_GT(disable.GetWidth(), 0);
  // Drops what the earlier frames logged, so that the list below holds only the calls caused by
  // the click.
  fake_.calls.clear();
  click(disable.GetCenter());
  // a and b go off, c refuses, then b and a are switched on again, last change first. c was never
  // changed, and d and e are never reached, so none of them appears in the undo.
  EXPECT_EQ(fake_.calls_of("feature_enable "),
            (std::vector<std::string>{"feature_enable p a 0", "feature_enable p b 0", "feature_enable p c 0",
                                      "feature_enable p b 1", "feature_enable p a 1"}));
  EXPECT_STREQ(m_.error_text, "c is pinned by the save");
  for (const FakeModFeature &f : fake_.features) EXPECT_EQ(f.record.enabled, 1) << f.record.id;

  // Without a message the fixed text; an unreadable feature changes nothing.
  fake_.fail("feature_enable p c 0", "");
  // The undo left all five on, so this second run gets as far as c again and meets the same
  // refusal.
  set_all_mod_features(&m_, false);
  EXPECT_STREQ(m_.error_text, "The mod operation failed.");
  fake_.calls.clear();
  // Features 0 to 2 can still be read, yet no switch is sent: the records are all read before the
  // first change, so a failure while reading needs no undo.
  fake_.fail("feature_get 3", "record lost");
  set_all_mod_features(&m_, false);
  EXPECT_TRUE(fake_.calls_of("feature_enable ").empty());
  EXPECT_STREQ(m_.error_text, "record lost");
}

TEST_F(ModsPage, EnableAllLeavesConcealedFeaturesAlone) {
  features(3, 0);
  // Feature b is at index 1. The hidden mark counts only while the provider table also asks for
  // concealment, which is why the test sets the two separately.
  fake_.features[1].record.hidden = 1;
  fake_.table().conceal_hidden_features = 1;
  set_all_mod_features(&m_, true);
  EXPECT_EQ(fake_.calls_of("feature_enable "),
            (std::vector<std::string>{"feature_enable p a 1", "feature_enable p c 1"}));
  EXPECT_STREQ(m_.error_text, "All mod features enabled. Changes apply on PLAY.");
  // Not concealing, the hidden one is switched like the others.
  fake_.table().conceal_hidden_features = 0;
  fake_.calls.clear();
  set_all_mod_features(&m_, false);
  EXPECT_EQ(fake_.calls_of("feature_enable ").size(), 2u) << "a and c; b is already off";
  // Now all three are off, so c is the last call and b is switched on although its record is
  // marked hidden.
  set_all_mod_features(&m_, true);
  EXPECT_EQ(fake_.calls_of("feature_enable ").back(), "feature_enable p c 1");
  EXPECT_EQ(fake_.features[1].record.enabled, 1);
}

TEST_F(ModsPage, FeatureSelectionFollowsTheSearch) {
  fake_.add_package("p", "P");
  fake_.add_feature("p", "zeta", "Zeta", "Audio");
  fake_.add_feature("p", "alpha", "Alpha", "Audio");
  fake_.add_feature("p", "beta", "Beta", "");
  m_.mods_feature_index = 0;
  // The features' group is "Audio", so this checks that the group is searched and that letter case
  // is ignored.
  snprintf(m_.mods_search, sizeof m_.mods_search, "%s", "AUDIO");
  frames(2);
  EXPECT_EQ(m_.mods_feature_index, 0) << "zeta still matches";
  snprintf(m_.mods_search, sizeof m_.mods_search, "%s", "beta");
  frames(2);
  // The index counts in provider order, not in rows of the filtered list: Beta is the only row
  // shown, yet its index is 2.
  EXPECT_EQ(m_.mods_feature_index, 2) << "the first matching item";
  m_.mods_search[0] = 0;
  frames(2);
  EXPECT_EQ(m_.mods_feature_index, 2) << "clearing the search keeps it";
  snprintf(m_.mods_search, sizeof m_.mods_search, "%s", "nothing");
  frames(2);
  EXPECT_EQ(m_.mods_feature_index, 0) << "no item: the first listed";
  m_.mods_search[0] = 0;
  // Three features exist, so 2 is the highest valid index and 7 has to be lowered to it.
  m_.mods_feature_index = 7;
  frames(2);
  EXPECT_EQ(m_.mods_feature_index, 2) << "lowered to the last";
}

TEST(ModSearch, PackageAndFeatureTexts) {
  RecompLauncherCModPackage pkg{};
  snprintf(pkg.name, sizeof pkg.name, "Widescreen Fix");
  snprintf(pkg.id, sizeof pkg.id, "ws.fix");
  snprintf(pkg.author, sizeof pkg.author, "Ann");
  snprintf(pkg.description, sizeof pkg.description, "Restores the hud layout");
  snprintf(pkg.license, sizeof pkg.license, "MIT");
  snprintf(pkg.version, sizeof pkg.version, "2.5.1");
  // The query is one piece of text looked for in the fields joined by single blanks, ignoring
  // case. "fix ws.f" runs from the end of the name into the id, and "ann restores" from the author
  // into the description. Licence and version are left out, "*" is an ordinary character, and a
  // doubled blank must match literally, so "screen  fix" fails.
  struct Case {
    const char *query;
    bool match;
  } package_cases[] = {
      {"", true}, {"HUD", true}, {"fix ws.f", true}, {"ann restores", true}, {"MIT", false},
      {"2.5.1", false}, {"hud*", false}, {"screen  fix", false},
  };
  for (const Case &c : package_cases) EXPECT_EQ(mod_text_matches(c.query, pkg), c.match) << c.query;

  RecompLauncherCModFeature f{};
  snprintf(f.name, sizeof f.name, "Turbo");
  snprintf(f.id, sizeof f.id, "turbo");
  snprintf(f.group, sizeof f.group, "Speed");
  snprintf(f.package_name, sizeof f.package_name, "Quality Pack");
  snprintf(f.package_id, sizeof f.package_id, "qp");
  snprintf(f.status, sizeof f.status, "Needs attention");
  snprintf(f.package_version, sizeof f.package_version, "9.9");
  // The badge is searched by its word: 1 matches "experimental" and not "developer".
  f.badge = 1;
  // "turbo speed" spans the id and the group, and "QUALITY PACK QP" the package's name and id.
  // "speed quality" fails because the package name does not follow the group after just one blank.
  // The package version is not searched.
  Case feature_cases[] = {
      {"", true}, {"speed quality", false}, {"turbo speed", true}, {"QUALITY PACK QP", true},
      {"attention", true}, {"experimental", true}, {"developer", false}, {"9.9", false},
  };
  for (const Case &c : feature_cases) EXPECT_EQ(mod_feature_text_matches(c.query, f), c.match) << c.query;
}

TEST(ModFeatureOrder, GroupNamePackageIdAndStableTies) {
  // Rows without a group come first, so Alpha (6) and Zoom (1) lead. In Audio, Bass (4) precedes
  // the two Echo rows, which the package decides: p (3) before q (2). The two Video rows have
  // equal keys and close the list.
  struct Row {
    const char *group, *name, *package, *id;
    int index;
  } rows[] = {
      {"Video", "Scale", "p", "s", 0}, {"", "Zoom", "p", "z", 1},   {"Audio", "Echo", "q", "e", 2},
      {"Audio", "Echo", "p", "e", 3},  {"Audio", "Bass", "p", "b", 4}, {"Video", "Scale", "p", "s", 5},
      {"", "Alpha", "p", "a", 6},
  };
  std::vector<ModFeatureListItem> items;
  for (const Row &r : rows) {
    ModFeatureListItem item{};
    item.index = r.index;
    snprintf(item.feature.group, sizeof item.feature.group, "%s", r.group);
    snprintf(item.feature.name, sizeof item.feature.name, "%s", r.name);
    snprintf(item.feature.package_id, sizeof item.feature.package_id, "%s", r.package);
    snprintf(item.feature.id, sizeof item.feature.id, "%s", r.id);
    items.push_back(item);
  }
  // Rows 0 and 5 are equal in every key. An unstable sort could swap them; a stable one keeps
  // provider order, so 0 stays before 5.
  std::stable_sort(items.begin(), items.end(), mod_feature_less);
  std::vector<int> order;
  for (const ModFeatureListItem &i : items) order.push_back(i.index);
  EXPECT_EQ(order, (std::vector<int>{6, 1, 4, 3, 2, 0, 5}));
}

TEST(ModFilePatterns, SplitAtCommasKeepingPieces) {
  // Only the comma separates. Blanks are kept, so "*.a, *.b" gives a second pattern that begins
  // with one, while empty pieces from doubled or outer commas are dropped. Null and empty text
  // both give no patterns.
  struct Case {
    const char *text;
    std::vector<std::string> want;
  } cases[] = {
      {"*.png", {"*.png"}},
      {"*.png,,*.jpg", {"*.png", "*.jpg"}},
      {"*.a, *.b", {"*.a", " *.b"}},
      {",*.c,", {"*.c"}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case &c : cases) EXPECT_EQ(mod_file_patterns(c.text), c.want) << (c.text ? c.text : "(null)");
}

// One feature's option rows drawn alone in a host window.
class ModOptions : public ModsPage {
 protected:
  void SetUp() override {
    ModsPage::SetUp();
    fake_.add_package("p", "P");
    fake_.add_feature("p", "f");
  }
  // The returned reference points into the vector, so another add or a clear ends its use. The
  // record's option_count is set here because it does not follow the vector by itself.
  RecompLauncherCModOption &add(RecompLauncherCModOption o) {
    FakeModFeature &f = fake_.features[0];
    f.options.push_back(o);
    f.record.option_count = int(f.options.size());
    return f.options.back();
  }
  // Replaces the launcher's frame, so that the inherited helpers for frames and clicks work on
  // this one window.
  void frame() override {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 400));
    ImGui::Begin("options_host");
    for (const RecompLauncherCModOption &o : fake_.features[0].options) {
      // The drawing code gets a copy, so the stored option changes only through the provider table
      // or by the test itself.
      RecompLauncherCModOption copy = o;  // the provider's record of this frame
      draw_mod_feature_option(&m_, fake_.features[0].record, copy);
    }
    ImGui::End();
    ImGui::Render();
  }
  // The control `name` of the row of option_id.
  ImRect field(const char *option_id, const char *name) {
    // The row's option id is hashed before the control's name, so the "##text" fields of two
    // options have different IDs.
    ImGuiWindow *host = window("options_host");
    if (!host) return ImRect();
    return item_id(host, ImHashStr(name, 0, ImHashStr(option_id, 0, host->ID)));
  }
  void type(const char *text) {
    imgui_glue::Event e{};
    e.kind = imgui_glue::kTextInput;
    snprintf(e.text, sizeof e.text, "%s", text);
    event(e);
    frames(2);
  }
  // The release is sent as well; otherwise Return would still count as held at the next case's
  // press.
  void enter() {
    event(key(imgui_glue::kKeyDown, imgui_glue::kScanReturn, '\r'));
    event(key(imgui_glue::kKeyUp, imgui_glue::kScanReturn, '\r'));
    frames(2);
  }
  std::vector<std::string> sent() { return fake_.calls_of("feature_set_option "); }
};

// The search field takes an emoji as typed (SDL text input of a 4-byte
// character, which ImGui's 16-bit characters cannot hold), and Backspace
// then removes the emoji, not the letter before it.
TEST_F(ModsPage, SearchFieldKeepsATypedEmoji) {
  fake_.add_package("p", "P");
  fake_.add_feature("p", "a", "Alpha", "");
  frames(2);
  ImRect search;
  // The search field's window is not looked up by name: the active windows are tried in turn, and
  // the first one that has the item ends the search through the width check.
  for (ImGuiWindow *w : GImGui->Windows)
    if (search.GetWidth() <= 0 && w->Active) search = item(w, "##mod_search");
  ASSERT_GT(search.GetWidth(), 0);
  click(search.GetCenter());
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  // Letters and emoji arrive as two separate text events, so the emoji is added to a field that
  // already has content.
  for (const std::string &typed : {std::string("ab"), grin}) {
    imgui_glue::Event e{};
    e.kind = imgui_glue::kTextInput;
    snprintf(e.text, sizeof e.text, "%s", typed.c_str());
    event(e);
    frames(2);
  }
  // The buffer holds UTF-8: two bytes for the letters and four for the emoji, six in all.
  EXPECT_EQ(std::string(m_.mods_search), "ab" + grin);
  // One key press has to take away all four bytes. Removing less would leave a broken character,
  // and removing more would take the "b".
  event(key(imgui_glue::kKeyDown, imgui_glue::kScanBackspace, 8));
  event(key(imgui_glue::kKeyUp, imgui_glue::kScanBackspace, 8));
  frames(2);
  EXPECT_EQ(std::string(m_.mods_search), "ab");
}

TEST_F(ModOptions, IntegerEditorLimitsAndSnapsToTheStepGrid) {
  // The grid starts at min: 10 to 100 by 15 is 10, 25, 40, 55, 70, 85, 100, so 47 gives 40, 500
  // gives 100 and -3 gives 10. With min 5 above max 1 the answer is 5. A step of 0 counts as 1, so
  // 123 stays 123. The other rows use the ends of the 64-bit range.
  struct Case {
    int64_t min, max, step;
    const char *typed;
  } cases[] = {
      {10, 100, 15, "47"}, {10, 100, 15, "500"}, {10, 100, 15, "-3"}, {5, 1, 1, "3"}, {5, 1, 1, "99"},
      {INT64_MIN, INT64_MAX, 7, "9223372036854775807"}, {INT64_MIN, INT64_MAX, 10, "-9223372036854775808"},
      {INT64_MIN, INT64_MAX, 0, "123"}, {-9223372036854775807LL, 9223372036854775807LL, 3, "9223372036854775807"},
  };
  RecompLauncherCModOption &o = add(FakeModProvider::option("n", "Number", 2, "0"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // Overwrites the option in place, which keeps the reference valid and removes the value and
    // limits left by the previous case.
    o = FakeModProvider::option("n", "Number", 2, "0");
    o.min = c.min, o.max = c.max, o.step = c.step;
    fake_.calls.clear();
    frames(2);
    ImRect r = field("n", "##integer");
    ASSERT_GT(r.GetWidth(), 0);
    click(r.GetCenter());
    type(c.typed);
    EXPECT_TRUE(sent().empty()) << "nothing sent while typing";
    enter();
    ASSERT_EQ(sent().size(), 1u);
    // Limited (min wins over max), then snapped down to the grid from min.
    __int128 n = strtoll(c.typed, nullptr, 10);
    // Max is applied before min, so min has the last word when they are reversed: with 5 and 1, a
    // typed 3 first becomes 1 and then 5.
    if (n > c.max) n = c.max;
    if (n < c.min) n = c.min;
    __int128 step = c.step > 0 ? c.step : 1;
    n -= (n - c.min) % step;
    char want[160];
    snprintf(want, sizeof want, "feature_set_option p f n %lld", (long long)n);
    EXPECT_EQ(sent()[0], want);
  }
}

TEST_F(ModOptions, IntegerTableOfTheFixedCases) {
  RecompLauncherCModOption &o = add(FakeModProvider::option("n", "Number", 2, "10"));
  o.min = 10, o.max = 100, o.step = 15;
  frames(2);
  struct Case {
    const char *typed, *want;
  } cases[] = {{"47", "40"}, {"500", "100"}};
  // The answers are written out here, so an error shared by the editor and the formula in the test
  // above would still show.
  for (const Case &c : cases) {
    fake_.calls.clear();
    click(field("n", "##integer").GetCenter());
    type(c.typed);
    enter();
    EXPECT_EQ(sent(), std::vector<std::string>{std::string("feature_set_option p f n ") + c.want}) << c.typed;
  }
  // The minus button at the minimum sends the minimum again.
  fake_.calls.clear();
  // The option is put back to the minimum directly, so that the button starts from 10 and not from
  // the last typed value.
  snprintf(o.value, sizeof o.value, "10");
  frames(2);
  ImGuiWindow *host = window("options_host");
  // ImGui's integer input puts its step buttons under its own label, so the path is window, option
  // "n", "##integer", then "-".
  ImGuiID integer = ImHashStr("##integer", 0, ImHashStr("n", 0, host->ID));
  ImRect minus = item_id(host, ImHashStr("-", 0, integer));
  ASSERT_GT(minus.GetWidth(), 0);
  // Going down from 10 falls below the minimum and is limited to 10. The value is sent although it
  // did not change.
  click(minus.GetCenter());
  EXPECT_EQ(sent(), std::vector<std::string>{"feature_set_option p f n 10"});
  // Min 5 above max 1: always 5; a value that is no number shows the min.
  fake_.features[0].options.clear();
  // The old option was cleared just before, so the reference o must not be used from here on; w
  // refers to the only option left.
  RecompLauncherCModOption &w = add(FakeModProvider::option("w", "Wrong", 2, "x7"));
  w.min = 5, w.max = 1, w.step = 2;
  fake_.calls.clear();
  frames(2);
  // Showing 5 in place of the unreadable "x7" is display only; drawing a row does not write a
  // correction to the provider.
  EXPECT_TRUE(sent().empty());
  ImRect plus = item_id(host, ImHashStr("+", 0, ImHashStr("##integer", 0, ImHashStr("w", 0, host->ID))));
  ASSERT_GT(plus.GetWidth(), 0);
  // Anything above 5 is lowered to max 1 and then raised to min 5, so 5 is sent.
  click(plus.GetCenter());
  EXPECT_EQ(sent(), std::vector<std::string>{"feature_set_option p f w 5"});
}

TEST_F(ModOptions, TextIsSentOnlyWhenLeftAfterAnEdit) {
  add(FakeModProvider::option("first", "First", 3, "one"));
  add(FakeModProvider::option("second", "Second", 3, "two"));
  frames(2);
  ImRect first = field("first", "##text"), second = field("second", "##text");
  ASSERT_GT(first.GetWidth(), 0);
  ASSERT_GT(second.GetWidth(), 0);
  // In and out without an edit: nothing.
  click(second.GetCenter());
  // This point lies in an empty part of the 700 by 400 host window, so the click takes the focus
  // away without entering another field.
  click(ImVec2(600, 380));
  EXPECT_TRUE(sent().empty());
  // An edit is sent when the field is left for the one drawn above it.
  click(second.GetCenter());
  type("X");
  EXPECT_TRUE(sent().empty());
  // First is drawn before Second, so it takes the focus before Second's row is handled in that
  // frame. The edit must survive until Second's row sends it. The text is "two" with the typed X
  // at its end.
  click(first.GetCenter());
  EXPECT_EQ(sent(), std::vector<std::string>{"feature_set_option p f second twoX"});
  // A refusal writes the provider's text.
  fake_.fail("feature_set_option p f first oneY", "too long");
  // The click that left Second has put the keyboard in First, so Y makes "oneY", exactly the call
  // set to fail.
  type("Y");
  enter();
  EXPECT_STREQ(m_.error_text, "too long");
}

TEST_F(ModOptions, LockedOptionsSendNothing) {
  RecompLauncherCModOption &o = add(FakeModProvider::option("b", "Switch", 0, "TRUE"));
  frames(2);
  ImRect box = field("b", "Switch");
  ASSERT_GT(box.GetWidth(), 0);
  // The box was measured while unlocked, and o is the fake's own record, so the next frame drawn
  // already sees the lock.
  o.read_only = 1;
  click(box.GetCenter());
  EXPECT_TRUE(sent().empty());
  o.read_only = 0;
  click(box.GetCenter());
  // Only lower-case "true" counts as on. Had "TRUE" been read as on, the click would have sent
  // "false".
  EXPECT_EQ(sent(), std::vector<std::string>{"feature_set_option p f b true"}) << "TRUE reads as off";
}

// Manifest links in a host window: hand-cursor runs along a line are the
// links; clicking each shows what reaches the opener.
class ModLinks : public ModsPage {
 protected:
  void frame() override {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 200));
    ImGui::Begin("links_host");
    // Taken before the text is drawn, while the cursor is still at the top of its line; half a
    // line lower is the height at which to move and click.
    line_y_ = ImGui::GetCursorScreenPos().y + ImGui::GetTextLineHeight() * 0.5f;
    draw_linkified_mod_author(author_.c_str(), links_.data(), int(links_.size()), g_th);
    ImGui::End();
    ImGui::Render();
  }
  std::vector<float> link_centres() {
    // line_y_ is 0 until a frame has been drawn, so one must come before the first mouse move.
    frame();
    std::vector<float> centres;
    float start = -1;
    // Moves in steps of 2 and notes where the hand cursor begins and ends. A run from 8 whose
    // first point without the hand is 30 gives the centre 19. A run still open at 500 is not
    // reported, and two links that touch would count as one, so the text needs plain characters
    // between them.
    for (float x = 2; x < 500; x += 2) {
      imgui_glue::Event e{};
      e.kind = imgui_glue::kMouseMotion;
      e.x = x, e.y = line_y_;
      event(e);
      // The cursor shape is set while drawing, so each move needs its own frame before it is read.
      frame();
      bool hand = ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand;
      if (hand && start < 0) start = x;
      if (!hand && start >= 0) centres.push_back((start + x) / 2), start = -1;
    }
    return centres;
  }
  void click_at(float x) {
    click_events(ImVec2(x, line_y_));
    frame();
    frame();
  }
  static RecompLauncherCModAuthorLink link(const char *name, const char *url) {
    RecompLauncherCModAuthorLink l{};
    snprintf(l.name, sizeof l.name, "%s", name);
    snprintf(l.url, sizeof l.url, "%s", url);
    return l;
  }
  std::string author_;
  std::vector<RecompLauncherCModAuthorLink> links_;
  float line_y_ = 0;
};

TEST_F(ModLinks, OnlyWebAddressesReachTheOpener) {
  author_ = "Ann and Bob";
  // The links are listed in the opposite order to the text. Clicking from left to right must open
  // Ann's address first, which shows that a link is placed by its name and not by its position in
  // the list.
  links_ = {link("Bob", "https://bob.example/"), link("Ann", "http://ann.example/")};
  std::vector<float> runs = link_centres();
  ASSERT_EQ(runs.size(), 2u) << "two links with the joining text between";
  click_at(runs[0]);
  click_at(runs[1]);
  EXPECT_EQ(g_opened, (std::vector<std::string>{"http://ann.example/", "https://bob.example/"}));

  g_opened.clear();
  // All three names occur in the author text, so only the address can keep them from becoming
  // links.
  links_ = {link("Bob", "file:///etc/passwd"), link("Ann", "--help"), link("and", "javascript:alert(1)")};
  EXPECT_TRUE(link_centres().empty()) << "drawn as plain text";
  // With no runs to aim at, the whole line is clicked every 10 pixels, so a link without a hand
  // cursor would be noticed too.
  for (float x = 10; x < 200; x += 10) click_at(x);
  EXPECT_TRUE(g_opened.empty());

  struct Case {
    const char *url;
    bool openable;
  } cases[] = {{"https://x", true}, {"HTTP://x", true}, {"http:/x", false}, {"ftp://x", false},
               {" https://x", false}, {"", false}, {nullptr, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(mod_link_openable(c.url), c.openable) << (c.url ? c.url : "(null)");
    // open_mod_link makes the same check itself and returns its result, so it does not depend on
    // the drawing code having filtered the links.
    EXPECT_EQ(open_mod_link(c.url), c.openable);
  }
}

// Install through the picker: a fake zenity answers, the provider installs.
class ModInstallPage : public ModsPage {
 protected:
  void SetUp() override {
    ModsPage::SetUp();
    install_fake_zenity();
  }
  // The picker's answer must be set with answer() before this call, because the click starts the
  // picker.
  void press_install() {
    m_.mods_packages_view = true;
    frames(2);
    ImRect install = item(window("body"), "Install .snesmod");
    ASSERT_GT(install.GetWidth(), 0);
    click(install.GetCenter());
    frames(2);
  }
};

TEST_F(ModInstallPage, CancelKeepsTheMessageAndAFailureShowsTheProvidersText) {
  fake_.add_package("p", "P");
  snprintf(m_.error_text, sizeof m_.error_text, "%s", "earlier");
  // Zenity ends with status 1 when its dialog is cancelled. No install call may follow, and the
  // earlier message must stay.
  answer("", 1);
  press_install();
  EXPECT_STREQ(m_.error_text, "earlier");
  EXPECT_TRUE(fake_.calls_of("install ").empty());
  std::string archive = path("bad.snesmod");
  // The failure names the full path, so it takes effect only if the picker's answer reaches the
  // provider unchanged.
  fake_.fail("install " + archive, "manifest.toml is missing");
  answer(archive, 0);
  press_install();
  EXPECT_STREQ(m_.error_text, "manifest.toml is missing");
}

// A small package archive: stored manifest.toml for the given target.
void write_snesmod(const std::string &file, const std::string &manifest) {
  zipFile zf = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  // Method 0 stores the bytes without compression. The entry has to be closed before the archive,
  // whose closing writes the central directory.
  ASSERT_EQ(zipOpenNewFileInZip64(zf, "manifest.toml", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), ZIP_OK);
  ASSERT_EQ(zipWriteInFileInZip(zf, manifest.data(), unsigned(manifest.size())), ZIP_OK);
  ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

TEST_F(ModInstallPage, RealProviderInstallsABuiltPackage) {
  const char *game = "test-game";
  // 64 hex digits, the length of a SHA-256. No ROM is involved; the same text only has to stand in
  // the runtime's start and in the manifest's target.
  const std::string sha(64, 'a');
  fs::create_directories(path("mods"));
  ASSERT_EQ(snes_mod_runtime_initialize_c(path("mods").c_str(), game, sha.c_str()), 1);
  RecompLauncherCModProvider *real = snes_mod_runtime_launcher_provider_c();
  ASSERT_NE(real, nullptr);
  // Takes the place of the fake that the base SetUp installed, so the page's next frames read from
  // the real runtime.
  m_.mod_provider = real;
  std::string archive = path("hud.snesmod");
  write_snesmod(archive, "format_version = 1\nid = \"hud\"\nversion = \"1.2.0\"\nname = \"Hud Tweaks\"\n"
                         "[[target]]\ngame_id = \"test-game\"\nrom_sha256 = \"" + sha + "\"\n"
                         "[[feature]]\nid = \"big\"\nname = \"Big digits\"\n");
  answer(archive, 0);
  press_install();
  EXPECT_STREQ(m_.error_text, "Package installed. Changes apply when you press PLAY.");
  ASSERT_EQ(real->package_count(real->user_data), 1);
  RecompLauncherCModPackage pkg{};
  ASSERT_EQ(real->package_get(real->user_data, 0, &pkg), 1);
  EXPECT_STREQ(pkg.id, "hud");
  EXPECT_STREQ(pkg.version, "1.2.0");
  // The list shows it and the features page lists its feature.
  ImGuiWindow *list = window("##mod_list");
  ASSERT_NE(list, nullptr);
  // ImHashData hashes bytes in memory, so the row index needs a variable whose address can be
  // passed.
  int zero = 0;
  EXPECT_GT(item_id(list, ImHashStr("Hud Tweaks\n1.2.0", 0, ImHashData(&zero, sizeof zero, list->ID))).GetWidth(), 0);
  m_.mods_packages_view = false;
  frames(2);
  ImGuiWindow *features = window("##mod_feature_list");
  ASSERT_NE(features, nullptr);
  // The mod runtime files ungrouped features under "General".
  ImGuiID group = ImHashStr("General", 0, features->ID);
  ImGuiID row = ImHashStr("##enabled", 0, ImHashStr("big", 0, ImHashStr("hud", 0, group)));
  ImRect box = item_id(features, row);
  ASSERT_GT(box.GetWidth(), 0);
  // The manifest does not set default_enabled and the feature starts off, so a single click has to
  // leave it on.
  click(box.GetCenter());
  RecompLauncherCModFeature f{};
  ASSERT_EQ(real->feature_get(real->user_data, 0, &f), 1);
  EXPECT_STREQ(f.id, "big");
  EXPECT_EQ(f.enabled, 1);
}

TEST_F(ModInstallPage, FeatureFilesAreChosenAndCleared) {
  fake_.add_package("p", "P");
  FakeModFeature &f = fake_.add_feature("p", "hd", "HD textures");
  RecompLauncherCModResource pack{}, extra{};
  snprintf(pack.id, sizeof pack.id, "pack");
  snprintf(pack.label, sizeof pack.label, "Texture pack");
  // The empty piece between the commas is there on purpose: the picker must still open with such a
  // pattern list.
  snprintf(pack.file_patterns, sizeof pack.file_patterns, "*.png,,*.zip");
  pack.required = 1;
  snprintf(extra.id, sizeof extra.id, "extra");
  snprintf(extra.label, sizeof extra.label, "Extras");
  snprintf(extra.path, sizeof extra.path, "/data/extras");
  snprintf(extra.format, sizeof extra.format, "folder");
  f.resources = {pack, extra};
  frames(2);
  ImGuiWindow *detail = window("##mod_feature_detail");
  ASSERT_NE(detail, nullptr);
  // Both resources have buttons with the same label, so the resource id is hashed in before it.
  auto button = [&](const char *resource, const char *label) {
    return item_id(detail, ImHashStr(label, 0, ImHashStr(resource, 0, detail->ID)));
  };
  EXPECT_EQ(button("pack", "Clear selection").GetWidth(), 0) << "a required file is never cleared";
  ImRect clear = button("extra", "Clear selection");
  ASSERT_GT(clear.GetWidth(), 0);
  // The label depends on the record: "extra" has a path and the folder format, so it reads "Change
  // folder"; "pack" has neither and reads "Select file".
  EXPECT_GT(button("extra", "Change folder").GetWidth(), 0);
  click(clear.GetCenter());
  // Clearing is sent as an empty path, which is why the logged call ends in a blank.
  EXPECT_EQ(fake_.calls_of("feature_resource_set_path "),
            std::vector<std::string>{"feature_resource_set_path p hd extra "});
  EXPECT_STREQ(m_.error_text, "Extras selection cleared. Changes apply on PLAY.");

  write_text(path("stone.png"), "png");
  answer(path("stone.png"), 0);
  ImRect select = button("pack", "Select file");
  ASSERT_GT(select.GetWidth(), 0);
  click(select.GetCenter());
  frames(2);
  EXPECT_EQ(fake_.calls_of("feature_resource_set_path ").back(),
            "feature_resource_set_path p hd pack " + path("stone.png"));
  EXPECT_STREQ(m_.error_text, "Texture pack verified. Changes apply on PLAY.");
}

TEST_F(ModsPage, FrameShowsFailedPackagesAndSwitchesPages) {
  fake_.add_package("p", "P");
  fake_.add_feature("p", "a");
  RecompLauncherCModDiagnostic broken{};
  snprintf(broken.related_package_id, sizeof broken.related_package_id, "broken.pkg");
  snprintf(broken.message, sizeof broken.message, "manifest.toml: missing id");
  fake_.failed_packages = {broken};
  frames(2);
  ImGuiWindow *body = window("body");
  ASSERT_NE(body, nullptr);
  EXPECT_GT(item(body, "1 mod package could not be loaded").GetWidth(), 0);
  EXPECT_NE(window("##mod_feature_list"), nullptr) << "features first";
  ImRect packages = item(body, "Installed packages");
  ASSERT_GT(packages.GetWidth(), 0);
  click(packages.GetCenter());
  EXPECT_TRUE(m_.mods_packages_view);
  frames(2);
  EXPECT_NE(window("##mod_list"), nullptr);
  EXPECT_EQ(window("##mod_feature_list"), nullptr);
  // No frames are drawn between this change and the lookup, so the lookup relies on item() drawing
  // the page itself before it searches.
  fake_.failed_packages.push_back(broken);
  EXPECT_GT(item(window("body"), "2 mod packages could not be loaded").GetWidth(), 0);
}

TEST_F(ModsPage, ProviderWithoutFeatureOperationsEditsPackages) {
  FakeModPackage &p = fake_.add_package("p", "Package P");
  // The third argument is the option's kind: 0 gives a checkbox and 1 a list of choices, while the
  // tests above use 2 for integers and 3 for text.
  p.options.push_back(FakeModProvider::option("crt", "CRT look", 0, "false"));
  p.options.push_back(FakeModProvider::option("depth", "Depth", 1, "b"));
  p.choices["depth"] = {FakeModProvider::choice("a", "Shallow"), FakeModProvider::choice("b", "Deep")};
  // Pushing options onto the package does not update its record, so the count is set by hand; the
  // page learns the number of options from the record.
  p.record.option_count = 2;
  p.record.enabled = 1;
  // One missing feature operation is enough for the page to treat the provider as able to edit
  // packages only, whatever view was asked for.
  fake_.table().feature_set_option = nullptr;
  m_.mods_packages_view = false;
  frames(2);
  EXPECT_TRUE(m_.mods_packages_view) << "only the packages page";
  ImGuiWindow *list = window("##mod_list");
  ASSERT_NE(list, nullptr);
  int zero = 0;
  EXPECT_GT(item_id(list, ImHashStr("Package P\n1.0.0  [enabled]", 0, ImHashData(&zero, sizeof zero, list->ID)))
                .GetWidth(),
            0);
  ImGuiWindow *detail = window("##mod_detail");
  ASSERT_NE(detail, nullptr);
  ImRect enabled = item(detail, "Enabled");
  ASSERT_GT(enabled.GetWidth(), 0);
  click(enabled.GetCenter());
  // The package started enabled, so the click asks for 0.
  EXPECT_EQ(fake_.calls_of("enable "), std::vector<std::string>{"enable p 0"});
  ImRect crt = item_id(detail, ImHashStr("CRT look", 0, ImHashStr("crt", 0, detail->ID)));
  ASSERT_GT(crt.GetWidth(), 0);
  click(crt.GetCenter());
  EXPECT_EQ(fake_.calls_of("set_option "), std::vector<std::string>{"set_option p crt true"});
  // The search filters options by label, description and group.
  snprintf(m_.mods_search, sizeof m_.mods_search, "%s", "depth");
  EXPECT_EQ(item_id(detail, ImHashStr("CRT look", 0, ImHashStr("crt", 0, detail->ID))).GetWidth(), 0);
  EXPECT_GT(item_id(detail, ImHashStr("##choice", 0, ImHashStr("depth", 0, detail->ID))).GetWidth(), 0);
}

TEST_F(ModInstallPage, TheDesktopOpenerGetsTheAddressAsOneArgument) {
  // The script logs the number of arguments and then each one on its own line. It writes to a
  // temporary name and renames it, so the waiting loop cannot find a log that is only half
  // written.
  write_text(path("fakebin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$FAKE_OPEN_LOG.tmp\"\n"
                                       "mv \"$FAKE_OPEN_LOG.tmp\" \"$FAKE_OPEN_LOG\"\n");
  chmod(path("fakebin/xdg-open").c_str(), 0755);
  env_.set("FAKE_OPEN_LOG", path("open.log").c_str());
  // Puts the real opener in place of the spy; the xdg-open that it starts is the script above.
  g_mod_link_opener = g_xdg_opener;
  EXPECT_FALSE(open_mod_link("file:///etc/passwd"));
  // The blank, the semicolon and the $( ) would be split or run if the address passed through a
  // shell. A count of 1 and the unchanged text show that it arrived as a single argument.
  ASSERT_TRUE(open_mod_link("https://example.test/a b;$(id)"));
  // The opener runs detached: wait for its log (a minute at most, so a
  // loaded machine only makes the wait longer).
  for (int i = 0; i < 6000 && !fs::exists(path("open.log")); ++i) usleep(10000);
  EXPECT_EQ(read_text(path("open.log")), "1\nhttps://example.test/a b;$(id)\n");
}

}  // namespace
