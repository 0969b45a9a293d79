// The in-game launcher's changes applied through the hooks the host installs
// for itself (not test doubles), on a window of SDL's dummy video driver:
// fullscreen in either fullscreen mode with the cursor hidden, the window
// scale (through the display's usable bounds, and not while the window is
// fullscreen, maximised or minimised), run-ahead, frame blend, and rewind with its new settings for a
// title that offers rewind.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "gen/host_contract.h"
#include "host/host_hotkeys.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/recomp_frame_blend.h"
#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "host/snes_runahead.h"
#include "host_test_util.h"
#include "support/scoped_env.h"

namespace {

bool Fullscreen() { return (sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen) != 0; }
bool CursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }
std::pair<int, int> Size() {
  int w = 0, h = 0;
  sdl3::GetWindowSize(g_window, &w, &h);
  return {w, h};
}

// Applies `change` to the configuration as the in-game launcher would, then
// the live settings against the configuration from before it.
template <typename Fn>
void Change(Fn change) {
  const HostConfig before = g_config;
  change(g_config);
  ApplyLiveSettings(before);
}

}  // namespace

TEST(LiveSettingsInstalled, ProgramHooksChangeTheWindowAndTheSubsystems) {
  ScopedEnv env("SDL_VIDEODRIVER", "dummy");
  vornak_set_exe_path_override((host_temp_dir() + "/game").c_str());
  ConfigResetForTesting();  // the configuration as at start, not as a previous case left it
  ParseConfigFile("/nonexistent/config.ini");
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo));
  static DesktopGameHost host{};
  host.display_name = "t";
  host.offer_rewind = 1;
  g_game = &host;
  g_snes_width = 256;
  g_window = sdl3::CreateWindow("t", 320, 240, sdl3::kWindowResizable);
  ASSERT_NE(g_window, nullptr);
  g_current_window_scale = 1;
  host_install_command_hooks();
  testing::internal::CaptureStderr();

  // SDL's dummy display is 1024 x 768: with 320 x 240 per step, 3 fits.
  Change([](HostConfig &c) { c.WindowScale = 2; });
  EXPECT_EQ(g_current_window_scale, 2);
  EXPECT_EQ(Size(), std::make_pair(640, 480));
  Change([](HostConfig &c) { c.WindowScale = 12; });
  EXPECT_EQ(g_current_window_scale, 3);
  EXPECT_EQ(Size(), std::make_pair(960, 720));

  Change([](HostConfig &c) { c.WindowScale = 1; });
  EXPECT_EQ(Size(), std::make_pair(320, 240));
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    Change([mode](HostConfig &c) { c.Fullscreen = mode; });
    EXPECT_TRUE(Fullscreen());
    EXPECT_FALSE(CursorShown());
    Change([](HostConfig &c) { c.Fullscreen = 0; });
    EXPECT_FALSE(Fullscreen());
    EXPECT_TRUE(CursorShown());
    EXPECT_EQ(g_current_window_scale, 1) << "leaving fullscreen applies the chosen scale";
    EXPECT_EQ(Size(), std::make_pair(320, 240));
  }

  // A window the fullscreen hotkey took over (the configuration still says
  // windowed) keeps its size and scale.
  sdl3::SetWindowFullscreen(g_window, true);
  Change([](HostConfig &c) { c.WindowScale = 3; });
  EXPECT_EQ(g_current_window_scale, 1);
  sdl3::SetWindowFullscreen(g_window, false);

  snes_runahead_set_frames(0);
  Change([](HostConfig &c) { c.RunAhead = 2; });
  EXPECT_EQ(snes_runahead_frames(), 2);

  Change([](HostConfig &c) { c.FrameBlend = false; });
  ASSERT_EQ(g_blend, nullptr);
  Change([](HostConfig &c) { c.FrameBlend = true; });
  EXPECT_NE(g_blend, nullptr);

  env.unset("VORNAK_REWIND");
  env.unset("VORNAK_REWIND_DEPTH");
  env.unset("VORNAK_REWIND_INTERVAL");
  Change([](HostConfig &c) {
    c.rewind_enabled = true;
    c.rewind_depth = 30;
    c.rewind_interval = 4;
  });
  EXPECT_EQ(snes_rewind_depth(), 30);
  EXPECT_EQ(snes_rewind_interval(), 4);
  EXPECT_EQ(snes_rewind_enabled(), 1);
  // A title without rewind leaves the ring as it is.
  host.offer_rewind = 0;
  host_install_command_hooks();
  Change([](HostConfig &c) { c.rewind_depth = 90; });
  EXPECT_EQ(snes_rewind_depth(), 30);
  testing::internal::GetCapturedStderr();

  recomp_frame_blend_destroy(g_blend);  // the blend this case made, as shutdown frees it
  g_blend = nullptr;
  snes_rewind_shutdown();
  snes_runahead_set_frames(0);
  sdl3::DestroyWindow(g_window);
  g_window = nullptr;
  g_game = nullptr;
  sdl3::Quit();
}
