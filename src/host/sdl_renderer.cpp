#include "host/sdl_renderer.h"

#include <cstdio>
#include <cstring>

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
// in the surface's own layout takes SDL's same-format stretch instead of a
// converting blit per pixel. Both layouts read the 0xAARRGGBB words alike.
uint32_t PictureTextureFormat(sdl3::Window *window) {
  const char *name = sdl3::GetRendererName(g_renderer);
  const bool on_cpu = name && strcmp(name, "software") == 0;
  return on_cpu && sdl3::GetWindowPixelFormat(window) == sdl3::kPixelFormatXRGB8888
             ? sdl3::kPixelFormatXRGB8888
             : sdl3::kPixelFormatARGB8888;
}

// The streaming texture the picture is drawn into, at the picture's size.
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

void SdlRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  *pixels = nullptr;
  if (!g_texture || g_texture_w != width || g_texture_h != height) {
    sdl3::DestroyTexture(g_texture);
    if (!CreatePictureTexture(width, height)) Die("SDL texture allocation failed");
  }
  sdl3::SetTextureBlendModeNone(g_texture);
  int W = 0, H = 0;
  if (!sdl3::GetRenderOutputSize(g_renderer, &W, &H)) W = H = 0;
  sdl3::Rect dst =
      RendererLetterbox(width, height, W, H, g_config.DisplayAspect, g_config.IgnoreAspectRatio);
  if (g_game && g_game->viewport) {
    DesktopViewportRect r{dst.x, dst.y, dst.w, dst.h};
    g_game->viewport(width, height, W, H, &r);
    dst = {r.x, r.y, r.w, r.h};
  }
  g_sdl_renderer_rect = {0, 0, width, height};
  g_sdl_present_rect = dst;
  void *p = nullptr;
  int pp = 0;
  if (!sdl3::LockTexture(g_texture, &g_sdl_renderer_rect, &p, &pp)) {
    printf("Failed to lock texture: %s\n", sdl3::GetError());
    return;
  }
  *pixels = static_cast<uint32_t *>(p);
  *pitch = pp;
}

void SdlRenderer_EndDraw(void) {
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
