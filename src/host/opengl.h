// The OpenGL presentation backend: the picture is kept in host memory,
// uploaded each presentation into one texture and drawn as a letterboxed
// quad or through a GLSL shader preset. It alone takes screenshots: a BMP
// of the whole window followed by a short white flash.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gen/host_contract.h"
#include "host/renderer.h"

typedef void (*OpenGLViewportHook)(int32_t frame_w, int32_t frame_h, int32_t window_w, int32_t window_h,
                                   DesktopViewportRect *rect);

// Asks SDL for a 3.3 core-profile context (before the window is created)
// and fills the table with the backend's six functions.
void OpenGLRenderer_Create(RendererFuncs *funcs);
bool OpenGLRenderer_Init(sdl3::Window *window);
void OpenGLRenderer_Destroy(void);
bool OpenGLRenderer_GetOutputSize(int *width, int *height);
void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch);
void OpenGLRenderer_EndDraw(void);
void OpenGLRenderer_Reconfigure(int vsync);
// A screenshot at the end of the next EndDraw.
void OpenGLRenderer_RequestScreenshot(void);
// Reads the window back (W x H) and writes screenshots/screenshot_<time>.bmp.
void SaveScreenshotBmp(int width, int height);
// Breadcrumbs naming the driver (GL_RENDERER, GL_VERSION); after Init.
void OpenGLRenderer_ReportDriver(void);

// Writes a 32-bit bottom-up BMP of bgra rows (as read back) to
// "<stem>.bmp", or "<stem>_2.bmp", "<stem>_3.bmp"... when that name is
// taken: a file is never overwritten. The name used goes to path_out.
// False (after one line on stderr) when no file could be written.
bool WriteScreenshotBmp(const char *stem, const uint8_t *bgra, int width, int height, char *path_out,
                        size_t path_size);

// The shader preset in use (null: the plain quad).
struct GlslShader;
const GlslShader *OpenGLRenderer_Shader(void);

extern "C" {
void vornak_opengl_set_viewport(OpenGLViewportHook hook);
// Swap interval to use: 0 off, 1 on, -1 adaptive (1 when refused).
void vornak_opengl_set_vsync(int interval);
}
