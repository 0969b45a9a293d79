// The SDL layer's OpenGL half on a real (virtual) display: a 3.3 core
// context on a window, the drawable size, entry points through the layer,
// and a cleared back buffer read back. Run under Xvfb by ctest.
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/sdl/sdl3.h"

namespace {

struct GlWindow {
  sdl3::Window *window = nullptr;
  sdl3::GLContext context = nullptr;
  ~GlWindow() {
    if (context) sdl3::GL_DestroyContext(context);
    if (window) sdl3::DestroyWindow(window);
    sdl3::Quit();
  }
};

TEST(PlatformGl, CoreContextClearsAndReadsBack) {
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo)) << sdl3::GetError();
  GlWindow gw;
  ASSERT_TRUE(sdl3::GL_SetCoreProfile(3, 3));
  gw.window = sdl3::CreateWindow("gl test", 320, 200, sdl3::kWindowOpenGL);
  ASSERT_NE(gw.window, nullptr) << sdl3::GetError();
  gw.context = sdl3::GL_CreateContext(gw.window);
  ASSERT_NE(gw.context, nullptr) << sdl3::GetError();
  ASSERT_TRUE(sdl3::GL_MakeCurrent(gw.window, gw.context));

  auto get_string = reinterpret_cast<PFNGLGETSTRINGPROC>(sdl3::GL_GetProcAddress("glGetString"));
  auto clear_color = reinterpret_cast<PFNGLCLEARCOLORPROC>(sdl3::GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<PFNGLCLEARPROC>(sdl3::GL_GetProcAddress("glClear"));
  auto read_pixels = reinterpret_cast<PFNGLREADPIXELSPROC>(sdl3::GL_GetProcAddress("glReadPixels"));
  auto get_error = reinterpret_cast<PFNGLGETERRORPROC>(sdl3::GL_GetProcAddress("glGetError"));
  ASSERT_TRUE(get_string && clear_color && clear && read_pixels && get_error);

  const char *version = reinterpret_cast<const char *>(get_string(GL_VERSION));
  ASSERT_NE(version, nullptr);
  EXPECT_GE(std::string(version).substr(0, 3), "3.3") << version;

  int w = 0, h = 0;
  ASSERT_TRUE(sdl3::GetWindowSizeInPixels(gw.window, &w, &h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  clear_color(1.0f, 0.5f, 0.0f, 1.0f);
  clear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  read_pixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(get_error(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);

  // Xvfb's GLX may lack swap control; when the driver takes the interval,
  // the layer reads it back.
  if (sdl3::GL_SetSwapInterval(0)) {
    int interval = -5;
    EXPECT_TRUE(sdl3::GL_GetSwapInterval(&interval));
    EXPECT_EQ(interval, 0);
  }
  EXPECT_TRUE(sdl3::GL_SwapWindow(gw.window));
}

// Without a window manager (Xvfb has none) SDL2 leaves a window that
// leaves fullscreen at the display's size; the layer puts the window's own
// size back.
TEST(PlatformGl, LeavingFullscreenRestoresTheWindowSize) {
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo)) << sdl3::GetError();
  GlWindow gw;
  gw.window = sdl3::CreateWindow("fullscreen test", 512, 448, sdl3::kWindowResizable);
  ASSERT_NE(gw.window, nullptr) << sdl3::GetError();
  // The size once the window system's answers have arrived: events are
  // drained until it is `want`. The waits are bounded generously (a busy X
  // server may answer late; the test's timeout is the real backstop), so
  // only a wrong size ends them.
  constexpr int kMaxWaits = 3000;  // of at most 20 ms each
  auto settled_size = [&](int want_w, int want_h) {
    int w = 0, h = 0;
    for (int waits = 0; waits < kMaxWaits; ++waits) {
      sdl3::Event e;
      while (sdl3::PollEvent(&e)) {
      }
      sdl3::GetWindowSize(gw.window, &w, &h);
      if (w == want_w && h == want_h) break;
      sdl3::WaitEventTimeout(nullptr, 20);
    }
    return std::pair{w, h};
  };
  int screen_w = 0, screen_h = 0;
  ASSERT_TRUE(sdl3::SetWindowFullscreen(gw.window, true));
  for (int waits = 0; waits < kMaxWaits && screen_w <= 512; ++waits) {
    sdl3::Event e;
    while (sdl3::PollEvent(&e)) {
    }
    sdl3::GetWindowSize(gw.window, &screen_w, &screen_h);
    if (screen_w <= 512) sdl3::WaitEventTimeout(nullptr, 20);
  }
  EXPECT_GT(screen_w, 512) << "fullscreen did not take the display";
  ASSERT_TRUE(sdl3::SetWindowFullscreen(gw.window, false));
  EXPECT_EQ(settled_size(512, 448), (std::pair{512, 448}));
}

TEST(PlatformGl, BasePathEndsWithSeparator) {
  const char *base = sdl3::GetBasePath();
  ASSERT_NE(base, nullptr);
  ASSERT_GT(strlen(base), 0u);
  EXPECT_EQ(base[strlen(base) - 1], '/');
  EXPECT_EQ(base, sdl3::GetBasePath());  // one kept copy
}

}  // namespace
