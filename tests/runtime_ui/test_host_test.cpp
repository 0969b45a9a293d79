// The test host drives a standard menu with key events.
#include <gtest/gtest.h>

#include "launcher/ui/recomp_runtime_ui_state.h"
#include "runtime_ui/test_host.h"

namespace {

TEST(RuntimeUiTestHost, ScriptedVolumeDown) {
  TestHost host;
  ASSERT_NE(host.menu(), nullptr);
  EXPECT_FALSE(host.press(kKeyDown));  // closed: the game's key
  EXPECT_TRUE(host.press(kKeyEscape));  // open
  EXPECT_TRUE(host.press(kKeyDown));    // Graphics
  EXPECT_TRUE(host.press(kKeyDown));    // Audio
  EXPECT_STREQ(host.menu()->sections[host.menu()->section_cursor], "Audio");
  EXPECT_TRUE(host.press(kKeyReturn));
  EXPECT_TRUE(host.press(kKeyDown));  // Volume
  EXPECT_TRUE(host.press(kKeyLeft));
  EXPECT_TRUE(host.press(kKeyLeft));
  EXPECT_TRUE(host.press(kKeyEscape));  // close
  EXPECT_EQ(host.settings.volume, 90);
  EXPECT_EQ(host.changed_calls, 2);
  EXPECT_EQ(host.opened_calls, 1);
  EXPECT_EQ(host.closed_calls, 1);
  EXPECT_FALSE(recomp_runtime_ui_is_open(host.menu()));
}

TEST(RuntimeUiTestHost, SystemActionsReachTheHost) {
  TestHost host;
  host.press(kKeyEscape);
  host.press(kKeyUp);  // wraps to System
  host.press(kKeyReturn);
  host.press(kKeyDown);
  host.press(kKeyReturn);  // Save state
  host.press(kKeyReturn, true);  // a repeat does not save again
  EXPECT_EQ(host.settings.saves, 1);
  EXPECT_STREQ(host.menu()->status, "Done");
  host.press(kKeyUp);
  host.press(kKeyReturn);  // Resume game closes the menu
  EXPECT_FALSE(recomp_runtime_ui_is_open(host.menu()));
  EXPECT_EQ(host.closed_calls, 1);
}

}  // namespace
