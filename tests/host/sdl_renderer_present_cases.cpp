// The SDL renderer backend on SDL's dummy video driver, whose only renderer
// is the software one: a picture presented through the backend, read back
// from the window, equals the same picture stretched by SDL from an
// ARGB8888 texture onto the letterbox rectangle (as the title's viewport
// hook moves it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gen/host_contract.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "host/sdl_renderer.h"
#include "platform/sdl/sdl3.h"

namespace {

// Every pixel different from its neighbours, so a column or row taken from
// the wrong place, or swapped channels, show.
uint32_t PicturePixel(int x, int y) {
  return 0xFF000000u | (((uint32_t)x * 2654435761u + (uint32_t)y * 40503u) >> 8 & 0xFFFFFFu);
}

sdl3::Rect ShownRect(int w, int h, int ww, int wh) {
  sdl3::Rect r = RendererLetterbox(w, h, ww, wh, g_config.DisplayAspect, g_config.IgnoreAspectRatio);
  if (g_game->viewport) {
    DesktopViewportRect v{r.x, r.y, r.w, r.h};
    g_game->viewport(w, h, ww, wh, &v);
    r = {v.x, v.y, v.w, v.h};
  }
  return r;
}

// A viewport hook that moves the picture half out of the window.
void HalfOutside(int32_t, int32_t, int32_t window_w, int32_t, DesktopViewportRect *r) {
  r->x = window_w - r->w / 2;
  r->y = -7;
}

std::vector<uint32_t> ThroughBackend(int w, int h, int ww, int wh) {
  std::vector<uint32_t> out((size_t)ww * wh);
  g_window = sdl3::CreateWindow("present", ww, wh, 0);
  EXPECT_NE(g_window, nullptr) << sdl3::GetError();
  if (!g_window) return out;
  EXPECT_TRUE(SdlRenderer_Init(g_window));
  uint32_t *pixels = nullptr;
  int pitch = 0;
  SdlRenderer_BeginDraw(w, h, &pixels, &pitch);
  EXPECT_NE(pixels, nullptr);
  if (pixels)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * pitch)[x] =
            PicturePixel(x, y);
  SdlRenderer_EndDraw();
  EXPECT_TRUE(SdlRenderer_ReadPixels(out.data(), ww * 4)) << sdl3::GetError();
  SdlRenderer_Destroy();
  sdl3::DestroyWindow(g_window);
  g_window = nullptr;
  return out;
}

// The picture in an ARGB8888 texture stretched by the software renderer
// onto the rectangle the backend letterboxes into.
std::vector<uint32_t> StretchedFromArgb(int w, int h, int ww, int wh) {
  std::vector<uint32_t> out((size_t)ww * wh);
  sdl3::Window *window = sdl3::CreateWindow("reference", ww, wh, 0);
  sdl3::Renderer *renderer = sdl3::CreateRenderer(window, "software");
  EXPECT_NE(renderer, nullptr) << sdl3::GetError();
  if (!renderer) return out;
  sdl3::Texture *texture =
      sdl3::CreateTexture(renderer, sdl3::kPixelFormatARGB8888, sdl3::kTextureAccessStatic, w, h);
  std::vector<uint32_t> picture((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture[(size_t)y * w + x] = PicturePixel(x, y);
  sdl3::UpdateTexture(texture, picture.data(), w * 4);
  sdl3::SetTextureBlendModeNone(texture);
  sdl3::SetTextureScaleMode(texture, g_config.LinearFiltering ? sdl3::kScaleModeLinear
                                                              : sdl3::kScaleModeNearest);
  const sdl3::Rect r = ShownRect(w, h, ww, wh);
  const sdl3::FRect src{0, 0, (float)w, (float)h}, dst{(float)r.x, (float)r.y, (float)r.w, (float)r.h};
  sdl3::RenderClear(renderer);
  sdl3::RenderTexture(renderer, texture, &src, &dst);
  EXPECT_TRUE(sdl3::RenderReadPixelsARGB(renderer, nullptr, out.data(), ww * 4)) << sdl3::GetError();
  sdl3::DestroyTexture(texture);
  sdl3::DestroyRenderer(renderer);
  sdl3::DestroyWindow(window);
  return out;
}

// Only the colour counts on the screen; the top byte is not shown.
void DropTopBytes(std::vector<uint32_t> &pixels) {
  for (uint32_t &p : pixels) p &= 0xFFFFFFu;
}

}  // namespace

TEST(SdlRendererPresent, SoftwareRendererShowsTheStretchedPicture) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo)) << sdl3::GetError();
  static DesktopGameHost host{};
  g_game = &host;
  const struct {
    int w, h, ww, wh;
    bool linear;
    decltype(DesktopGameHost::viewport) viewport;
  } cases[] = {
      {256, 224, 960, 720, false, nullptr},      // the default window scale
      {256, 224, 960, 720, true, nullptr},       // the same with linear filtering
      {256, 224, 320, 240, false, nullptr},      // scale 1
      {400, 224, 1000, 720, false, nullptr},     // a widescreen picture, pillarboxed
      {256, 224, 1280, 720, false, nullptr},     // wide margins cleared to black
      {512, 239, 960, 720, false, nullptr},      // a hi-res interlaced size
      {512, 448, 700, 500, false, nullptr},      // shrunk (the modal screens' double picture)
      {256, 224, 960, 720, false, HalfOutside},  // clipped by the window
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.ww << "x" << c.wh
                                    << (c.linear ? " linear" : " nearest")
                                    << (c.viewport ? " moved" : ""));
    g_config.LinearFiltering = c.linear;
    host.viewport = c.viewport;
    g_snes_width = c.w;
    g_snes_height = c.h;
    std::vector<uint32_t> shown = ThroughBackend(c.w, c.h, c.ww, c.wh);
    std::vector<uint32_t> want = StretchedFromArgb(c.w, c.h, c.ww, c.wh);
    DropTopBytes(shown);
    DropTopBytes(want);
    const sdl3::Rect r = ShownRect(c.w, c.h, c.ww, c.wh);
    // The reference is the picture itself: its corners land on the
    // rectangle's corners, and any margin is black.
    if (!c.linear && !c.viewport) {
      EXPECT_EQ(want[(size_t)r.y * c.ww + r.x], PicturePixel(0, 0) & 0xFFFFFFu);
      EXPECT_EQ(want[(size_t)(r.y + r.h - 1) * c.ww + r.x + r.w - 1],
                PicturePixel(c.w - 1, c.h - 1) & 0xFFFFFFu);
    }
    if (r.x > 0) {
      EXPECT_EQ(want[(size_t)c.wh / 2 * c.ww], 0u);
    }
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i] != want[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at x " << first % c.ww << " y " << first / c.ww;
  }
  g_game = nullptr;
  sdl3::Quit();
}
