// Renderer backends: the six-slot table every presentation goes through, the
// list of renderer choices offered to the user, the mapping from the
// configured choice to a backend, the shared vsync rule, the letterbox
// rectangle and the window hit test.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3.h"

struct DesktopGameHost;

struct RendererFuncs {
  bool (*Init)(sdl3::Window *window);
  void (*Destroy)(void);
  bool (*GetOutputSize)(int *width, int *height);
  // pixels null when no buffer could be had; EndDraw is still called.
  void (*BeginDraw)(int width, int height, uint32_t **pixels, int *pitch);
  void (*EndDraw)(void);
  void (*Reconfigure)(int vsync);
};

// Host globals shared by the start-up, the frame path and the backends.
extern const DesktopGameHost *g_game;
extern sdl3::Window *g_window;
extern RendererFuncs g_renderer_funcs;
extern double g_simulation_hz;

constexpr int kRendererMaxChoices = 12;
extern int g_renderer_count;
extern char g_renderer_id[kRendererMaxChoices][32];
extern char g_renderer_label[kRendererMaxChoices][32];
extern const char *g_renderer_label_ptr[kRendererMaxChoices];

// Builds the choice list once ("auto", "opengl", then SDL's render drivers).
void RendererEnumerate(void);
// Builds the list from given driver names (the enumeration's core; tests).
void RendererEnumerateFrom(const char *const *drivers, int count);
// Index of the configured renderer (0 = auto), with the "not available"
// message for an unknown one.
int RendererChoice(void);
// Makes entry index the configured renderer and sets OutputMethod to match.
void RendererApply(int index);

// The vsync mode for the settings: 0 off, 1 on, -1 adaptive.
int RendererVsyncMode(void);

// Aspect rows indexed by DisplayAspect (3 or more counts as 0).
extern const int kNumerators[3];
extern const int kDenominators[3];

// Destination rectangle of a w x h picture in a W x H output: letterboxed
// to the display aspect unless ignore_aspect, with margins of about one
// source pixel stretched away.
sdl3::Rect RendererLetterbox(int w, int h, int W, int H, int display_aspect, bool ignore_aspect);

// Drag and resize areas of the window (20-pixel border; Ctrl drags anywhere).
sdl3::HitTestResult HitTestCallback(sdl3::Window *window, const sdl3::Point *point, void *data);
// The same rule for a given window state (tests).
sdl3::HitTestResult HitTestFor(int x, int y, int window_w, int window_h, bool fullscreen,
                               bool ctrl);
