#include "host/sdl_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gen/host_contract.h"
#include "host/host_die.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"

namespace {
sdl3::Renderer *g_renderer;
sdl3::Texture *g_texture;
uint32_t g_texture_format = sdl3::kPixelFormatARGB8888;
int g_texture_w, g_texture_h;
sdl3::Rect g_sdl_renderer_rect;
sdl3::Rect g_sdl_present_rect;
// Software renderer onto an XRGB8888 surface: nearest stretches are done
// here (see StretchHere); g_picture holds the picture drawn for them.
bool g_stretch_here;
bool g_frame_stretched_here;
std::vector<uint32_t> g_picture;

void ApplyScaleMode() {
  sdl3::SetTextureScaleMode(g_texture, g_config.LinearFiltering ? sdl3::kScaleModeLinear
                                                                : sdl3::kScaleModeNearest);
}

void ApplyVsync() {
  int mode = RendererVsyncMode();
  if (!sdl3::SetRenderVSync(g_renderer, mode) && mode == -1) sdl3::SetRenderVSync(g_renderer, 1);
}

// A renderer with a device scales the picture there whatever its format. The
// software renderer scales on the CPU into the window's surface: a texture
// in the surface's own layout is stretched without a converting blit per
// pixel, and copied 1:1 as a plain copy. Both layouts read the 0xAARRGGBB
// words alike.
uint32_t PictureTextureFormat(sdl3::Window *window) {
  const char *name = sdl3::GetRendererName(g_renderer);
  const bool on_cpu = name && strcmp(name, "software") == 0;
  return on_cpu && sdl3::GetWindowPixelFormat(window) == sdl3::kPixelFormatXRGB8888
             ? sdl3::kPixelFormatXRGB8888
             : sdl3::kPixelFormatARGB8888;
}

// The streaming texture presented: at the picture's size, or at the
// output's when the backend stretches the picture itself.
bool CreatePictureTexture(int width, int height) {
  g_texture = sdl3::CreateTexture(g_renderer, g_texture_format, sdl3::kTextureAccessStreaming,
                                  width, height);
  if (!g_texture) return false;
  g_texture_w = width;
  g_texture_h = height;
  sdl3::SetTextureBlendModeNone(g_texture);
  ApplyScaleMode();
  return true;
}
}  // namespace

bool SdlRenderer_Init(sdl3::Window *window) {
  if (g_config.Shader && g_config.Shader[0])
    fprintf(stderr, "Warning: Shaders are supported only with the OpenGL backend\n");
  if (g_config.OutputMethod == 1) {
    g_renderer = sdl3::CreateRenderer(window, "software");
  } else {
    g_renderer = sdl3::CreateRenderer(window, nullptr);
    if (g_renderer) ApplyVsync();
  }
  if (!g_renderer) {
    printf("Failed to create renderer: %s\n", sdl3::GetError());
    return false;
  }
  if (HostGetenv("HOST_PROFILE") || HostGetenv("FRAME_TIMING")) {
    const char *name = sdl3::GetRendererName(g_renderer);
    int vsync = -2;
    if (!sdl3::GetRenderVSync(g_renderer, &vsync)) vsync = -2;
    float hz = sdl3::GetWindowDisplayRefreshRate(window);
    printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name ? name : "(unknown)",
           vsync, hz > 0 ? hz : 60.0, g_simulation_hz);
  }
  g_texture_format = PictureTextureFormat(window);
  g_stretch_here = g_texture_format == sdl3::kPixelFormatXRGB8888;
  g_frame_stretched_here = false;
  int w = g_snes_width > 0 ? g_snes_width : 256, h = g_snes_height > 0 ? g_snes_height : 224;
  if (!CreatePictureTexture(w, h)) {
    printf("Failed to create texture: %s\n", sdl3::GetError());
    return false;
  }
  return true;
}

void SdlRenderer_Destroy(void) {
  sdl3::DestroyTexture(g_texture);
  g_texture = nullptr;
  sdl3::DestroyRenderer(g_renderer);
  g_renderer = nullptr;
}

bool SdlRenderer_GetOutputSize(int *width, int *height) {
  if (!sdl3::GetRenderOutputSize(g_renderer, width, height)) {
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
  }
  return true;
}

namespace {
// The letterbox rectangle of a width x height picture in a W x H output,
// as the title's viewport hook moves it.
sdl3::Rect PresentRect(int width, int height, int W, int H) {
  sdl3::Rect dst =
      RendererLetterbox(width, height, W, H, g_config.DisplayAspect, g_config.IgnoreAspectRatio);
  if (g_game && g_game->viewport) {
    DesktopViewportRect r{dst.x, dst.y, dst.w, dst.h};
    g_game->viewport(width, height, W, H, &r);
    dst = {r.x, r.y, r.w, r.h};
  }
  return dst;
}

// The software renderer's nearest stretch done here: the picture is drawn
// into a buffer of its own and stretched into an output-sized texture, which
// the renderer then copies 1:1. Linear filtering and a rectangle reaching
// past the output are left to SDL.
bool StretchHere(const sdl3::Rect &dst, int W, int H) {
  return g_stretch_here && !g_config.LinearFiltering && dst.w > 0 && dst.h > 0 && dst.x >= 0 &&
         dst.y >= 0 && dst.x + dst.w <= W && dst.y + dst.h <= H;
}

bool EnsureTexture(int width, int height) {
  if (g_texture && g_texture_w == width && g_texture_h == height) return true;
  sdl3::DestroyTexture(g_texture);
  g_texture = nullptr;
  return CreatePictureTexture(width, height);
}

// Nearest-neighbour stretch of a w x h picture onto rectangle r of a W x H
// target, black around it. The rule is SDL's own, so the picture is the one
// SDL's stretch would show: in 16.16 fixed point each target pixel takes
// the source pixel under its centre. A source row is stretched once; the
// target rows that repeat it are copies.
void StretchNearest(uint8_t *target, int pitch, int W, int H, const sdl3::Rect &r,
                    const uint32_t *picture, int w, int h) {
  constexpr uint32_t kBlack = 0xFF000000u;
  static std::vector<uint32_t> columns;
  columns.resize((size_t)r.w);
  const uint32_t step_x = ((uint32_t)w << 16) / (uint32_t)r.w;
  const uint32_t step_y = ((uint32_t)h << 16) / (uint32_t)r.h;
  for (int x = 0; x < r.w; ++x) columns[(size_t)x] = (step_x / 2 + (uint32_t)x * step_x) >> 16;
  const uint8_t *last_row = nullptr;
  uint32_t last_source = 0;
  for (int y = 0; y < H; ++y) {
    uint32_t *row = reinterpret_cast<uint32_t *>(target + (size_t)y * pitch);
    if (y < r.y || y >= r.y + r.h) {
      std::fill(row, row + W, kBlack);
      continue;
    }
    std::fill(row, row + r.x, kBlack);
    std::fill(row + r.x + r.w, row + W, kBlack);
    const uint32_t source = (step_y / 2 + (uint32_t)(y - r.y) * step_y) >> 16;
    if (last_row && source == last_source) {
      memcpy(row + r.x, reinterpret_cast<const uint32_t *>(last_row) + r.x, (size_t)r.w * 4);
    } else {
      const uint32_t *in = picture + (size_t)source * w;
      uint32_t *out = row + r.x;
      for (int x = 0; x < r.w; ++x) out[x] = in[columns[(size_t)x]];
    }
    last_row = reinterpret_cast<const uint8_t *>(row);
    last_source = source;
  }
}
}  // namespace

void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  *pixels = nullptr;
  int W = 0, H = 0;
  if (!sdl3::GetRenderOutputSize(g_renderer, &W, &H)) W = H = 0;
  const sdl3::Rect dst = PresentRect(width, height, W, H);
  g_frame_stretched_here = StretchHere(dst, W, H);
  if (!EnsureTexture(g_frame_stretched_here ? W : width, g_frame_stretched_here ? H : height))
    Die("SDL texture allocation failed");
  sdl3::SetTextureBlendModeNone(g_texture);
  g_sdl_renderer_rect = {0, 0, width, height};
  g_sdl_present_rect = dst;
  if (g_frame_stretched_here) {
    g_picture.resize((size_t)width * height);
    *pixels = g_picture.data();
    *pitch = width * 4;
    return;
  }
  void *p = nullptr;
  int pp = 0;
  if (!sdl3::LockTexture(g_texture, &g_sdl_renderer_rect, &p, &pp)) {
    printf("Failed to lock texture: %s\n", sdl3::GetError());
    return;
  }
  *pixels = static_cast<uint32_t *>(p);
  *pitch = pp;
}

namespace {
// The picture stretched into the whole output texture, which then covers
// the target 1:1 (no clear needed).
void PresentStretchedHere() {
  void *p = nullptr;
  int pp = 0;
  if (!sdl3::LockTexture(g_texture, nullptr, &p, &pp)) {
    printf("Failed to lock texture: %s\n", sdl3::GetError());
    return;
  }
  StretchNearest(static_cast<uint8_t *>(p), pp, g_texture_w, g_texture_h, g_sdl_present_rect,
                 g_picture.data(), g_sdl_renderer_rect.w, g_sdl_renderer_rect.h);
  sdl3::UnlockTexture(g_texture);
  sdl3::RenderTexture(g_renderer, g_texture, nullptr, nullptr);
}
}  // namespace

void SdlRenderer_EndDraw(void) {
  if (g_frame_stretched_here) {
    PresentStretchedHere();
    sdl3::RenderPresent(g_renderer);
    return;
  }
  sdl3::UnlockTexture(g_texture);
  sdl3::RenderClear(g_renderer);
  sdl3::FRect src{(float)g_sdl_renderer_rect.x, (float)g_sdl_renderer_rect.y,
                  (float)g_sdl_renderer_rect.w, (float)g_sdl_renderer_rect.h};
  sdl3::FRect dst{(float)g_sdl_present_rect.x, (float)g_sdl_present_rect.y,
                  (float)g_sdl_present_rect.w, (float)g_sdl_present_rect.h};
  sdl3::RenderTexture(g_renderer, g_texture, &src, &dst);
  sdl3::RenderPresent(g_renderer);
}

void SdlRenderer_Reconfigure(int) {
  if (!g_renderer) return;
  if (g_config.OutputMethod != 1) ApplyVsync();
  if (g_texture) ApplyScaleMode();
}

bool SdlRenderer_ReadPixels(uint32_t *pixels, int pitch) {
  return sdl3::RenderReadPixelsARGB(g_renderer, nullptr, pixels, pitch);
}
