/*
 * Checks how a window's scale and position are worked out, then which host hooks run when the
 * configuration changes. The first case fills one metrics struct in stages, so later checks depend
 * on fields set earlier. The second installs recording hooks, edits g_config and passes the
 * earlier copy to ApplyLiveSettings, so the recorded list shows both the calls and their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_paths.h"
#include "host/qir_config.h"
#include "host_test_util.h"

TEST(WindowScale, LimitsAndPlacement) {
  HostWindowMetrics m{};
  m.width_step = 320;
  m.height_step = 240;
  m.height_slack = 60;
  // No display bounds: at most 10, at least 1, centred.
  EXPECT_EQ(ComputeWindowScale(m, 2, 1).scale, 3);
  EXPECT_EQ(ComputeWindowScale(m, 2, 20).scale, 10);
  EXPECT_EQ(ComputeWindowScale(m, 2, -5).scale, 1);
  EXPECT_TRUE(ComputeWindowScale(m, 2, 0).centre_on_display);

  // 1920 x 1040 usable with the assumed borders 31, 1, 1, 1:
  // width allows (1920 + 80 - 2) / 320 = 6, height (1040 + 60 - 32) / 240 = 4.
  m.have_bounds = true;
  m.usable_w = 1920;
  m.usable_h = 1040;
  m.mouse_x = 100;
  m.mouse_y = 100;
  // The request is 3 + 2 = 5, and the height limit of 4 wins over the width limit of 6.
  HostWindowPlacement p = ComputeWindowScale(m, 3, 2);
  EXPECT_EQ(p.scale, 4);
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 960);
  EXPECT_FALSE(p.centre_on_display);
  EXPECT_EQ(p.x, 1);   // clamped to the left border
  EXPECT_EQ(p.y, 31);  // and below the title bar
  m.mouse_x = 1900;
  m.mouse_y = 1000;
  // Centring on the mouse would give x = 1900 - 640 = 1260, so the right and bottom borders limit
  // the position instead.
  p = ComputeWindowScale(m, 4, 0);
  EXPECT_EQ(p.x, 1920 - 1 - 1280);
  EXPECT_EQ(p.y, 1040 - 1 - 960);
  // Measured borders replace the assumed ones.
  m.have_borders = true;
  m.border_top = m.border_left = m.border_bottom = m.border_right = 0;
  m.mouse_x = 960;
  m.mouse_y = 520;
  p = ComputeWindowScale(m, 2, 0);
  EXPECT_EQ(p.x, 960 - 320);
  EXPECT_EQ(p.y, 520 - 240);
}

namespace {
// The hook lambdas capture nothing, so they record through globals, which must be cleared before
// each step.
std::vector<std::string> g_live;
bool g_busy;
}  // namespace

TEST(LiveSettings, OnlyChangedSettingsAreApplied) {
  vornak_set_exe_path_override((host_temp_dir() + "/game").c_str());
  ParseConfigFile("/nonexistent/config.ini");
  g_live.clear();
  g_busy = false;
  HostLiveSettingsHooks h{};
  h.set_fullscreen = [](int f) { g_live.push_back("fullscreen " + std::to_string(f)); };
  h.window_fullscreen_or_resized = [] { return g_busy; };
  h.apply_window_scale = [](int s) { g_live.push_back("scale " + std::to_string(s)); };
  h.set_vsync = [](int v) { g_live.push_back("vsync " + std::to_string(v)); };
  h.frame_blend_changed = [] { g_live.push_back("blend"); };
  h.set_runahead = [](int f) { g_live.push_back("runahead " + std::to_string(f)); };
  h.offer_rewind = true;
  h.rewind_changed = [] { g_live.push_back("rewind"); };
  h.reopen_gamepads = [] { g_live.push_back("gamepads"); };
  HostSetLiveSettingsHooks(&h);

  HostConfig prev = g_config;
  testing::internal::CaptureStderr();
  // Vsync is applied on every call, even when both configurations are equal.
  ApplyLiveSettings(prev);
  EXPECT_EQ(g_live, std::vector<std::string>{"vsync 1"});  // nothing changed

  g_live.clear();
  g_config.WindowScale = 12;
  g_config.VSync = 2;
  g_config.FrameBlend = true;
  g_config.RunAhead = 2;
  g_config.rewind_depth = 30;
  g_config.SourceP2 = 1;
  ApplyLiveSettings(prev);
  EXPECT_EQ(g_live, (std::vector<std::string>{"scale 10", "vsync -1", "blend", "runahead 2",
                                              "rewind", "gamepads"}));

  g_live.clear();
  // A fresh copy keeps the previous step's changes from being applied again.
  prev = g_config;
  g_config.Fullscreen = 1;
  // This turns vsync off although VSync is still 2.
  g_config.DisableFrameDelay = true;
  ApplyLiveSettings(prev);
  EXPECT_EQ(g_live, (std::vector<std::string>{"fullscreen 1", "vsync 0"}));

  // A maximised window keeps its size.
  g_live.clear();
  prev = g_config;
  g_config.Fullscreen = 0;
  g_config.DisableFrameDelay = false;
  g_config.VSync = 0;
  // Without this, leaving fullscreen would also apply the window scale.
  g_busy = true;
  ApplyLiveSettings(prev);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_live, (std::vector<std::string>{"fullscreen 0", "vsync 0"}));
}
