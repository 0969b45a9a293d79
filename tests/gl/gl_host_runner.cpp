// A desktop host executable for the OpenGL tests: the fixture descriptor of
// the host tests (generic frame driver) whose after-draw hook presses the
// screenshot command at frame GLTEST_SCREENSHOT_FRAME. Every EndDraw of the
// backend is followed by a glGetError check; a nonzero result prints
// "[gltest] glGetError ..." and the run ends with a count of both.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "gen/host_contract.h"
#include "host/gl_functions.h"
#include "host/host_main.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "runtime/generic_frame_driver.h"

namespace {
void (*g_backend_end_draw)(void);
unsigned g_end_draws, g_errors;

void CheckedEndDraw(void) {
  g_backend_end_draw();
  ++g_end_draws;
  if (!gl.GetError) return;
  for (GLenum e = gl.GetError(); e != GL_NO_ERROR; e = gl.GetError()) {
    ++g_errors;
    printf("[gltest] glGetError 0x%x after EndDraw %u\n", e, g_end_draws);
  }
}

// The backend's table is filled by start-up; the first frame wraps its
// EndDraw.
void BeforeFrame(void) {
  if (!g_backend_end_draw && g_renderer_funcs.EndDraw) {
    g_backend_end_draw = g_renderer_funcs.EndDraw;
    g_renderer_funcs.EndDraw = CheckedEndDraw;
  }
}

void AfterDraw(uint32_t *, uint32_t frame) {
  const char *at = getenv("GLTEST_SCREENSHOT_FRAME");
  if (at && frame == (uint32_t)atoi(at)) {
    HandleCommand(kCmd_Screenshot, true);
    HandleCommand(kCmd_Screenshot, false);
  }
}

// The display libraries SDL loads stay loaded until exit, so that the
// leak check of the sanitizer build can name them in its suppressions
// (SDL_Quit would unload them first).
void PinDisplayLibraries(void) {
  static const char *const kLibraries[] = {
      "libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libglapi.so.0", "libEGL.so.1",
      "libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libdbus-1.so.3",
      "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"};
  for (const char *name : kLibraries) dlopen(name, RTLD_NOW | RTLD_NODELETE);
}

void Summary(void) { printf("[gltest] %u EndDraw calls, %u GL errors\n", g_end_draws, g_errors); }
}  // namespace

int main(int argc, char **argv) {
  static DesktopGameHost host{};
  host.display_name = "OpenGL Fixture";
  host.version = "test";
  host.sram_path = "saves/save.srm";
  host.game_info = snes_generic_frame_driver_game_info("gltest");
  host.players = 2;
  host.before_frame = BeforeFrame;
  host.after_draw = AfterDraw;
  PinDisplayLibraries();
  atexit(Summary);
  return vornak_desktop_main(&host, argc, argv);
}
