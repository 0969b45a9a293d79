// The runtime menu model and the standard item set, windowless, driven by
// counting hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/recomp_runtime_ui.h"
#include "launcher/ui/recomp_runtime_ui_state.h"

namespace {

// One value per item (by index in the host's array) and counters for
// every hook.
struct Counting {
  // The base address for value_of: it must be the start of the very array the menu uses, since an
  // item is recognised by its position there and not by its id.
  const RuntimeUiItem *items = nullptr;
  std::vector<int> values;
  // changed counts on_changed calls and set_calls counts writes, so a test can tell a write that
  // was announced from no write at all. Nothing resets them, so a test that wants fresh counts
  // makes a new Counting.
  int changed = 0, set_calls = 0;
  std::vector<int> open_events;

  // The pointer distance from items is the index, so an item from another array, or a copy of an
  // item, must not be passed in.
  int &value_of(const RuntimeUiItem *item) { return values[static_cast<size_t>(item - items)]; }

  // Fills in a descriptor whose user_data is this object, so the Counting must stay at its address
  // and outlive the menu. The call also sets all values to 0, so starting values have to be
  // written afterwards. Hooks not set here, such as activate, is_enabled and the text hooks, stay
  // null.
  RecompRuntimeUiDesc desc(const RuntimeUiItem *array, size_t count) {
    items = array;
    values.assign(count, 0);
    RecompRuntimeUiDesc d{};
    d.items = array;
    d.item_count = count;
    d.user_data = this;
    // The hooks are plain function pointers, so the lambdas capture nothing and reach the counters
    // through user_data.
    d.get_value = [](void *u, const RuntimeUiItem *item, int *out) {
      *out = static_cast<Counting *>(u)->value_of(item);
      return 1;
    };
    // Counts the call before storing, so a write of the value already held would still show in
    // set_calls.
    d.set_value = [](void *u, const RuntimeUiItem *item, int v) {
      auto *c = static_cast<Counting *>(u);
      ++c->set_calls;
      c->value_of(item) = v;
      return 1;
    };
    d.on_changed = [](void *u) { ++static_cast<Counting *>(u)->changed; };
    d.on_open_changed = [](void *u, int open) { static_cast<Counting *>(u)->open_events.push_back(open); };
    return d;
  }
};

// Builds an item with all other fields zeroed: no choice lists, count 0. Every item gets the same
// id, which is enough because Counting goes by address. The array passed as section is not copied
// here, so it must outlive the item.
RuntimeUiItem item_of(int kind, int min, int max, int step = 1, const char *section = nullptr) {
  RuntimeUiItem item{};
  item.id = "test.item";
  item.section = section;
  item.label = "Item";
  item.kind = kind;
  item.min = min;
  item.max = max;
  item.step = step;
  return item;
}

// The gap at 1 is deliberate: it lets a case start from a value inside min and max that the list
// does not offer.
const int kZeroTwo[] = {0, 2};
// These values lie outside the 0 to 2 range of the item that uses them, so reading the list by
// mistake would give a result that the case rejects.
const int kUnread[] = {5, 6, 7};
const char *const kTwoLabels[] = {"Off", "Full"};

// One key-down sent to the menu; repeat 1 stands for the auto-repeat of a held key.
struct Press {
  int event, repeat;
};

// One row of the table: start is stored, the presses are sent, and expect is the value the host
// must hold at the end.
struct AdjustCase {
  const char *name;
  RuntimeUiItem item;
  int start;
  std::vector<Press> presses;  // inside the item's section
  int expect;
  // This also decides the on_changed expectation: an empty string means no call, any other text
  // means exactly one.
  const char *status;  // "" when no status is shown
};

TEST(RuntimeUiModel, AdjustingEdgeCases) {
  RuntimeUiItem zero_two = item_of(RUNTIME_UI_CHOICE, 0, 2);
  zero_two.choice_values = kZeroTwo;
  zero_two.choices = kTwoLabels;
  zero_two.choice_count = 2;
  RuntimeUiItem unread_values = item_of(RUNTIME_UI_CHOICE, 0, 2);
  unread_values.choice_values = kUnread;  // choice_count 0: not read

  // The range clamps: 98 + 5 = 103 becomes 100, and at 100 nothing is saved. A choice without a
  // list wraps over its three values even from far outside: -7 + 1 = -6 is a multiple of 3 and
  // gives 0, while -7 - 1 = -8 gives 1. With the list {0, 2}, the unlisted 1 moves right to 2. A
  // toggle treats 5 as on, so accept gives 0, and held repeats do not flip it back.
  const AdjustCase cases[] = {
      {"range 98 right", item_of(RUNTIME_UI_RANGE, 0, 100, 5), 98, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 100, "Saved"},
      {"range at max", item_of(RUNTIME_UI_RANGE, 0, 100, 5), 100, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 100, ""},
      {"range step 0 counts as 1", item_of(RUNTIME_UI_RANGE, 0, 10, 0), 4, {{RUNTIME_UI_EVENT_LEFT, 0}}, 3, "Saved"},
      {"choice value not in list", zero_two, 1, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 2, "Saved"},
      {"choice list wraps back", zero_two, 2, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 0, "Saved"},
      {"choice no list left wraps", item_of(RUNTIME_UI_CHOICE, 0, 2), 0, {{RUNTIME_UI_EVENT_LEFT, 0}}, 2, "Saved"},
      {"choice below min right", item_of(RUNTIME_UI_CHOICE, 0, 2), -7, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 0, "Saved"},
      {"choice below min left", item_of(RUNTIME_UI_CHOICE, 0, 2), -7, {{RUNTIME_UI_EVENT_LEFT, 0}}, 1, "Saved"},
      {"values with count 0 unread", unread_values, 0, {{RUNTIME_UI_EVENT_RIGHT, 0}}, 1, "Saved"},
      {"toggle held right", item_of(RUNTIME_UI_TOGGLE, 0, 1), 0,
       {{RUNTIME_UI_EVENT_RIGHT, 0}, {RUNTIME_UI_EVENT_RIGHT, 1}, {RUNTIME_UI_EVENT_RIGHT, 1}}, 1, "Saved"},
      {"toggle accept", item_of(RUNTIME_UI_TOGGLE, 0, 1), 5, {{RUNTIME_UI_EVENT_ACCEPT, 0}}, 0, "Saved"},
  };
  for (const AdjustCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case keeps the counters at zero, which the on_changed check below relies
    // on.
    Counting host;
    // The menu is given the address of the item inside the cases array, so the loop must take each
    // case by reference; the array outlives every menu made here.
    RecompRuntimeUiDesc desc = host.desc(&c.item, 1);
    RecompRuntimeUi *ui = recomp_runtime_ui_create(&desc);
    ASSERT_NE(ui, nullptr);
    // Set only after desc(), which zeroes the values. As the menu already exists by now, the case
    // passes only if it asks get_value when the key arrives.
    host.values[0] = c.start;
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 0), 1);
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_ACCEPT, 1, 0), 1);  // enter the section
    // A press counts as consumed even when it changes nothing, as with the range already at its
    // maximum or a repeated toggle.
    for (const Press &p : c.presses) EXPECT_EQ(recomp_runtime_ui_handle_input(ui, p.event, 1, p.repeat), 1);
    EXPECT_EQ(host.values[0], c.expect);
    // The result must be in range even for the cases that start outside it, at -7 or 5.
    EXPECT_GE(host.values[0], c.item.min);
    EXPECT_LE(host.values[0], c.item.max);
    // A status counts as shown only while its timer runs, so the text is looked at only when the
    // timer is above 0.
    EXPECT_STREQ(ui->status_timer > 0 ? ui->status : "", c.status);
    // The held toggle sends three presses and still expects one call, because its repeats are
    // ignored.
    EXPECT_EQ(host.changed, c.status[0] ? 1 : 0);
    if (c.status[0]) {
      // The menu's own "Saved" message runs for 90, half of the 180 given to a status set through
      // recomp_runtime_ui_set_status.
      EXPECT_EQ(ui->status_timer, 90);
    }
    recomp_runtime_ui_destroy(ui);
  }
}

// Five items make three sections: a null and an empty section name both fall under "Settings",
// which takes its place from the first item without a name.
TEST(RuntimeUiModel, SectionsInOrderOfFirstAppearance) {
  RuntimeUiItem items[] = {item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, "Display"), item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, "Display"),
                           item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, "Audio"), item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr),
                           item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, "")};
  Counting host;
  RecompRuntimeUiDesc desc = host.desc(items, 5);
  RecompRuntimeUi *ui = recomp_runtime_ui_create(&desc);
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(ui->section_count, 3);
  EXPECT_STREQ(ui->sections[0], "Display");
  EXPECT_STREQ(ui->sections[1], "Audio");
  EXPECT_STREQ(ui->sections[2], "Settings");
  EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 0), 2);
  EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 2), 2);
  // Index 3 is one past the last section and counts as empty rather than as an error.
  EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 3), 0);
  // Comparing addresses shows that the menu hands back the host's own items and not copies, so the
  // array has to live as long as the menu.
  EXPECT_EQ(recomp_runtime_ui_section_item(ui, 2, 0), &items[3]);
  EXPECT_EQ(recomp_runtime_ui_section_item(ui, 2, 1), &items[4]);
  EXPECT_EQ(recomp_runtime_ui_section_item(ui, 2, 2), nullptr);

  // Closed: only a fresh menu press is taken, everything else is the game's.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_DOWN, 1, 0), 0);
  // The last two arguments are pressed and repeat: this line is a held key, the next one a
  // release. Neither may open the menu.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 1), 0);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 0, 0), 0);
  // Open: up wraps over the section list, every event is consumed.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 0), 1);
  // The section cursor starts at 0, so one step up lands on the last of the three sections, index
  // 2.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_UP, 1, 0), 1);
  EXPECT_EQ(ui->section_cursor, 2);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, 9, 1, 0), 1);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_ACCEPT, 1, 0), 1);
  // Moving the cursor accepts repeats, unlike a toggle: the two held presses go from item 0 to 1
  // and back round to 0.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_DOWN, 1, 1), 1);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_DOWN, 1, 1), 1);
  EXPECT_EQ(ui->item_cursor, 0);  // two items: wrapped
  // Back leaves the section, then closes.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_BACK, 1, 0), 1);
  EXPECT_TRUE(recomp_runtime_ui_is_open(ui));
  // The first back only returns to the section list; the menu stays open until the second.
  EXPECT_FALSE(ui->in_section);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_BACK, 1, 0), 1);
  EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
  recomp_runtime_ui_destroy(ui);
}

// The open hook must fire once per real change of state, however often open, close or the menu key
// is used, because a host may pause or resume on it.
TEST(RuntimeUiModel, OpenChangedOnlyOnTransitions) {
  RuntimeUiItem text = item_of(RUNTIME_UI_TEXT, 0, 0);
  Counting host;
  RecompRuntimeUiDesc desc = host.desc(&text, 1);
  RecompRuntimeUi *ui = recomp_runtime_ui_create(&desc);
  ASSERT_NE(ui, nullptr);
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 0);  // open
  recomp_runtime_ui_open(ui);                                      // already open
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 1);  // repeat: ignored
  // The first accept goes from the section list into the section; only the second acts on the text
  // item.
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_ACCEPT, 1, 0);
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_ACCEPT, 1, 0);  // text entry
  EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui));
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_MENU, 1, 0);  // close
  // Closing with the menu key also ends a text entry in progress, so the host is no longer asked
  // for typed text.
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui));
  recomp_runtime_ui_close(ui);  // already closed
  recomp_runtime_ui_open(ui);
  // Three changes are recorded: opened by the menu key, closed by it, opened by the direct call.
  // The redundant open, the repeat and the second close add nothing.
  EXPECT_EQ(host.open_events, (std::vector<int>{1, 0, 1}));
  // Destroying an open menu still calls the hook through user_data, so the host object must be
  // alive at this point.
  recomp_runtime_ui_destroy(ui);  // open: told it closes
  EXPECT_EQ(host.open_events, (std::vector<int>{1, 0, 1, 0}));

  // A separate host keeps the events above out of this check: a menu that was never opened reports
  // no close when destroyed.
  Counting closed_host;
  desc = closed_host.desc(&text, 1);
  recomp_runtime_ui_destroy(recomp_runtime_ui_create(&desc));
  EXPECT_TRUE(closed_host.open_events.empty());
}

TEST(RuntimeUiModel, HooksAbsentOrRefusingChangeNothing) {
  RuntimeUiItem items[] = {item_of(RUNTIME_UI_RANGE, 0, 10), item_of(RUNTIME_UI_ACTION, 0, 0),
                           item_of(RUNTIME_UI_TOGGLE, 0, 1)};
  Counting host;
  RecompRuntimeUiDesc desc = host.desc(items, 3);
  // Disables only the toggle. The other tests leave this hook null and their toggles still
  // respond, so an item is enabled when there is no hook.
  desc.is_enabled = [](void *, const RuntimeUiItem *item) { return item->kind != RUNTIME_UI_TOGGLE ? 1 : 0; };
  desc.activate = nullptr;
  RecompRuntimeUi *ui = recomp_runtime_ui_create(&desc);
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_enter_section(ui, 0);
  // Writing the cursor directly picks the item without sending input, so only the adjust call
  // below is tested.
  ui->item_cursor = 1;
  recomp_runtime_ui_adjust_current(ui, 1, 1, 0);  // action without a hook
  ui->item_cursor = 2;
  recomp_runtime_ui_adjust_current(ui, 1, 1, 0);  // disabled toggle
  // Neither attempt may reach set_value or show a status; a "Saved" here would announce a change
  // that never happened.
  EXPECT_EQ(host.set_calls, 0);
  EXPECT_EQ(ui->status_timer, 0);
  EXPECT_EQ(recomp_runtime_ui_item_enabled(ui, &items[2]), 0);
  EXPECT_EQ(recomp_runtime_ui_commit_text(ui, &items[0], "x"), 0);  // no set_text
  recomp_runtime_ui_set_status(ui, "Hello");
  EXPECT_EQ(ui->status_timer, 180);
  // A null text clears the status at once instead of leaving the old one to run out.
  recomp_runtime_ui_set_status(ui, nullptr);
  EXPECT_EQ(ui->status_timer, 0);
  // Both values are clamped to 0 to 1, the backdrop first and the panel second: 2.0 becomes 1.0
  // and -1.0 becomes 0.0.
  recomp_runtime_ui_set_backdrop(ui, 2.0f, -1.0f);
  EXPECT_EQ(ui->backdrop_alpha, 1.0f);
  EXPECT_EQ(ui->panel_alpha, 0.0f);
  // Either part is enough to show a toast, so a null title with a body is visible. With an empty
  // title and a null body there is nothing to show, which is how a toast is taken down.
  recomp_runtime_ui_set_toast(ui, nullptr, "body");
  EXPECT_TRUE(recomp_runtime_ui_toast_visible(ui));
  recomp_runtime_ui_set_toast(ui, "", nullptr);
  EXPECT_FALSE(recomp_runtime_ui_toast_visible(ui));
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiModel, TextHooksAndNullMenu) {
  RuntimeUiItem text = item_of(RUNTIME_UI_TEXT, 0, 0);
  // Stands in for the host's storage of one string; it is declared before the menu and outlives
  // it, as user_data points at it.
  struct Store {
    std::string text = "Player";
    int changed = 0;
  } store;
  RecompRuntimeUiDesc desc{};
  desc.items = &text;
  desc.item_count = 1;
  desc.user_data = &store;
  // snprintf cuts the text to the buffer and still ends it with a zero, which the four-byte buffer
  // below depends on.
  desc.get_text = [](void *u, const RuntimeUiItem *, char *buf, size_t size) {
    snprintf(buf, size, "%s", static_cast<Store *>(u)->text.c_str());
    return 1;
  };
  desc.set_text = [](void *u, const RuntimeUiItem *, const char *t) {
    static_cast<Store *>(u)->text = t;
    return 1;
  };
  desc.on_changed = [](void *u) { ++static_cast<Store *>(u)->changed; };
  RecompRuntimeUi *ui = recomp_runtime_ui_create(&desc);
  char small[4];
  recomp_runtime_ui_current_text(ui, &text, small, sizeof small);
  // Four bytes hold three characters and the terminator, so "Player" is cut to "Pla".
  EXPECT_STREQ(small, "Pla");
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_enter_section(ui, 0);
  // Ignoring repeats here keeps a key that is still held from starting text entry.
  recomp_runtime_ui_adjust_current(ui, 1, 1, 1);  // repeat: nothing
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui));
  recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
  EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui));
  // Entry starts from the value get_text supplies, so the player edits the current name rather
  // than an empty field.
  EXPECT_STREQ(ui->text, "Player");
  // A successful commit stores the text through set_text, calls on_changed once and shows "Saved".
  EXPECT_EQ(recomp_runtime_ui_commit_text(ui, &text, "Ada"), 1);
  EXPECT_EQ(store.text, "Ada");
  EXPECT_EQ(store.changed, 1);
  EXPECT_STREQ(ui->status, "Saved");
  EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui));  // committing does not end entry
  // The menu is still open and on_open_changed is null, so destroying it has to cope without that
  // hook.
  recomp_runtime_ui_destroy(ui);

  // A null menu is accepted everywhere and does nothing.
  char buf[8] = "x";
  // The buffer starts as "x" so that an empty result proves it was written: even without a menu
  // the caller gets a terminated string.
  recomp_runtime_ui_current_text(nullptr, &text, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  // 0 means not consumed, so the game keeps its input when there is no menu.
  EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, RUNTIME_UI_EVENT_MENU, 1, 0), 0);
  EXPECT_EQ(recomp_runtime_ui_section_item(nullptr, 0, 0), nullptr);
  recomp_runtime_ui_open(nullptr);
  recomp_runtime_ui_adjust_current(nullptr, 1, 1, 0);
  recomp_runtime_ui_destroy(nullptr);
}

TEST(RuntimeUiModel, CreateRefusesEmptyDescriptors) {
  RuntimeUiItem item = item_of(RUNTIME_UI_TOGGLE, 0, 1);
  RecompRuntimeUiDesc desc{};
  EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
  // The array and the count are both needed: neither is refused here, and each one alone is
  // refused in the checks that follow.
  EXPECT_EQ(recomp_runtime_ui_create(&desc), nullptr);
  desc.items = &item;
  EXPECT_EQ(recomp_runtime_ui_create(&desc), nullptr);  // count 0
  desc.items = nullptr;
  desc.item_count = 1;
  EXPECT_EQ(recomp_runtime_ui_create(&desc), nullptr);

  RecompRuntimeUiStandardDesc standard{};
  EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);
  EXPECT_EQ(recomp_runtime_ui_create_standard(&standard), nullptr);
  standard.capabilities = 1ull << 40;  // enlarges the array, adds no item
  EXPECT_EQ(recomp_runtime_ui_create_standard(&standard), nullptr);
  // An extra count without its array adds no items, so the set is still empty and is refused like
  // a plain empty descriptor.
  standard.extra_item_count = 2;  // without the array
  EXPECT_EQ(recomp_runtime_ui_create_standard(&standard), nullptr);
}

// ---- Standard items ----------------------------------------------------------

TEST(RuntimeUiStandard, ThreeCapabilitiesThreeSections) {
  RecompRuntimeUiStandardDesc desc{};
  // Bit 63 belongs to no standard item and must be ignored without disturbing the three that are
  // asked for.
  desc.capabilities = RECOMP_RUNTIME_UI_CAP_FULLSCREEN | RECOMP_RUNTIME_UI_CAP_VOLUME |
                      RECOMP_RUNTIME_UI_CAP_RESUME | (1ull << 63);
  RecompRuntimeUi *ui = recomp_runtime_ui_create_standard(&desc);
  ASSERT_NE(ui, nullptr);
  ASSERT_EQ(ui->desc.item_count, 3u);
  ASSERT_EQ(ui->section_count, 3);
  const char *sections[] = {"Display", "Audio", "System"};
  const char *labels[] = {"Fullscreen", "Volume", "Resume game"};
  // Each section holds exactly one item here, so item 0 of section i is also item i of the whole
  // list.
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(ui->sections[i], sections[i]);
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, i, 0)->label, labels[i]);
  }
  // Refers into the menu's own item array, so it must not be used after the destroy below.
  const RuntimeUiItem &fullscreen = ui->desc.items[0];
  EXPECT_STREQ(fullscreen.id, "display.fullscreen");
  EXPECT_EQ(fullscreen.kind, RUNTIME_UI_CHOICE);
  ASSERT_EQ(fullscreen.choice_count, 3u);
  EXPECT_STREQ(fullscreen.choices[2], "Exclusive");
  const RuntimeUiItem &volume = ui->desc.items[1];
  EXPECT_EQ(volume.kind, RUNTIME_UI_RANGE);
  EXPECT_EQ(volume.min, 0);
  EXPECT_EQ(volume.max, 100);
  EXPECT_EQ(volume.step, 5);
  EXPECT_STREQ(volume.help, "Set the in-game mixer volume.");
  EXPECT_EQ(ui->desc.items[2].kind, RUNTIME_UI_ACTION);
  EXPECT_EQ(ui->desc.items[2].step, 0);
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, AllSeventeenInTableOrderThenExtras) {
  RuntimeUiItem extra = item_of(RUNTIME_UI_TOGGLE, 0, 1, 1, "Mods");
  extra.id = "mods.hd_pack";
  RecompRuntimeUiStandardDesc desc{};
  // The lowest 17 bits, one for each standard item.
  desc.capabilities = 0x1FFFF;
  desc.extra_items = &extra;
  desc.extra_item_count = 1;
  RecompRuntimeUi *ui = recomp_runtime_ui_create_standard(&desc);
  ASSERT_NE(ui, nullptr);
  const char *ids[] = {"display.fullscreen", "display.window_scale", "display.view_mode",
                       "display.widescreen_hud", "graphics.integer_scale", "graphics.linear_filter",
                       "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                       "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                       "system.resume", "system.save_state", "system.load_state", "system.reset", "mods.hd_pack"};
  // The 17 standard items and the one extra, which comes last at index 17.
  ASSERT_EQ(ui->desc.item_count, 18u);
  for (size_t i = 0; i < 18; ++i) EXPECT_STREQ(ui->desc.items[i].id, ids[i]) << i;
  // Display, Graphics, Audio and System come from the table; the extra's "Mods" becomes the fifth,
  // at index 4.
  ASSERT_EQ(ui->section_count, 5);
  EXPECT_STREQ(ui->sections[1], "Graphics");
  EXPECT_STREQ(ui->sections[4], "Mods");
  EXPECT_EQ(ui->desc.items[1].min, 1);
  EXPECT_EQ(ui->desc.items[1].max, 8);  // window_scale_max 0
  EXPECT_EQ(ui->desc.items[8].max, 8);  // resolution_scale_max 0
  EXPECT_EQ(ui->desc.items[2].choice_count, 1u);  // no view-mode flags: Native only
  EXPECT_STREQ(ui->desc.items[7].choices[3], "Bicubic");
  recomp_runtime_ui_destroy(ui);

  // The same descriptor is reused with other limits: 5 is taken as it is, while -3 falls back to 8
  // just as 0 did. With two capabilities left, the window scale is item 0 and the resolution scale
  // item 1.
  desc.window_scale_max = 5;
  desc.resolution_scale_max = -3;
  desc.capabilities = RECOMP_RUNTIME_UI_CAP_WINDOW_SCALE | RECOMP_RUNTIME_UI_CAP_RESOLUTION_SCALE;
  desc.extra_items = nullptr;
  desc.extra_item_count = 0;
  ui = recomp_runtime_ui_create_standard(&desc);
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->desc.items[0].max, 5);
  EXPECT_EQ(ui->desc.items[1].max, 8);
  recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiStandard, ViewModeWithoutFixedCycles) {
  RecompRuntimeUiStandardDesc desc{};
  desc.capabilities = RECOMP_RUNTIME_UI_CAP_VIEW_MODE;
  // Bit 2 alone offers the mode with value 2; bit 1 is clear, so value 1 must not turn up in the
  // cycle.
  desc.view_mode_flags = 0b100;
  desc.view_mode_native_label = "Original";
  Counting host;
  // The count of 1 only makes room for one value. The items cannot be given yet, since the
  // standard set builds its own array during creation.
  RecompRuntimeUiDesc base = host.desc(nullptr, 1);
  base.items = nullptr;
  base.item_count = 0;
  desc.base = base;
  RecompRuntimeUi *ui = recomp_runtime_ui_create_standard(&desc);
  ASSERT_NE(ui, nullptr);
  // Must come before the first key press: value_of measures from this address, and it is null
  // until now.
  host.items = ui->desc.items;
  const RuntimeUiItem &view = ui->desc.items[0];
  ASSERT_EQ(view.choice_count, 2u);
  EXPECT_STREQ(view.choices[0], "Original");
  EXPECT_STREQ(view.choices[1], "Adaptive");
  // choices and choice_values run in parallel, so "Adaptive" at position 1 stands for the stored
  // value 2 and not for 1.
  EXPECT_EQ(view.choice_values[1], 2);
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_enter_section(ui, 0);
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_RIGHT, 1, 0);
  // From 0 the next listed value is 2, skipping 1; the second press wraps back to 0. Both count as
  // changes, hence the 2 below.
  EXPECT_EQ(host.values[0], 2);
  recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_RIGHT, 1, 0);
  EXPECT_EQ(host.values[0], 0);
  EXPECT_EQ(host.changed, 2);
  recomp_runtime_ui_destroy(ui);
}

// ---- Theme --------------------------------------------------------------------

TEST(LauncherTheme, PaletteByConsolePrefix) {
  // Matching ignores case and goes by the start of the id. "gbx" differs from both "gba" and
  // "gbc", while "n6", "md", an empty or null id and "SUPER NINTENDO" match nothing and share the
  // default 0.604.
  struct Case {
    const char *id;
    float accent_r;
  } cases[] = {{"PSX", 0.18f}, {"psx", 0.18f}, {"ps2", 0.18f}, {"N64", 0.878f}, {"n6", 0.604f},
               {"md", 0.604f}, {"gbx", 0.545f}, {"GBA", 0.463f}, {"gbc", 0.859f}, {"Genesis", 0.09f},
               {"NDS", 0.078f}, {"nes", 0.898f}, {"", 0.604f}, {nullptr, 0.604f}, {"SUPER NINTENDO", 0.604f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    LauncherTheme theme;
    EXPECT_EQ(launcher_theme_by_name(&theme, c.id), &theme);
    EXPECT_FLOAT_EQ(theme.accent.x, c.accent_r);
    // The row height and the scanline alpha are the same in every palette, the default included.
    EXPECT_FLOAT_EQ(theme.row_height, 44.0f);
    EXPECT_FLOAT_EQ(theme.scanline_color.w, 0.18f);
  }
  LauncherTheme theme;
  launcher_theme_by_name(&theme, "SNES");
  EXPECT_FLOAT_EQ(theme.bg.x, 0.039f);
  EXPECT_FLOAT_EQ(theme.bg.z, 0.086f);
  EXPECT_FLOAT_EQ(theme.bg.w, 1.0f);
  EXPECT_EQ(theme.scanlines, 1);
  // The result points into the theme itself, so writing through it would change that theme. Index
  // 17 gives null.
  EXPECT_EQ(launcher_theme_colour(&theme, 12), &theme.text_muted);
  EXPECT_EQ(launcher_theme_colour(&theme, 17), nullptr);
  // Refilling the same theme shows that old values are overwritten: scanlines goes from 1 to 0.
  launcher_theme_by_name(&theme, "gb");
  EXPECT_EQ(theme.scanlines, 0);
  EXPECT_FLOAT_EQ(theme.on_accent.x, 0.043f);
  EXPECT_EQ(launcher_theme_by_name(nullptr, "psx"), nullptr);
}

}  // namespace
