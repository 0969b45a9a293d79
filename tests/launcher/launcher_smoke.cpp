// launcher_smoke: the launcher's real run flow (window, size file, model,
// bindings, theme, settings save) with a test-side UI loop in place of the
// ImGui one. The loop routes events through the platform layer, draws a top
// bar and a colour per view with the frame number in the corner, reports
// clicks, keys and text on stdout, and runs the debug-script step before
// each present. The host configuration is a "SUPER NINTENDO" one over
// config.ini in the working directory; the exit code is the run's result.
#include <GL/glcorearb.h>

#include <cstdio>
#include <cstring>

#include "host/gl_functions.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_run_window.h"
#include "launcher/launcher_settings.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/launcher_smoke_colours.h"

namespace {

PFNGLSCISSORPROC g_scissor;

void fill(int x, int y, int w, int h, SmokeRgb c) {
  g_scissor(x, y, w, h);
  gl.ClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
}

void draw_frame(const LauncherPlatform *p, const LauncherModel *m, int frame) {
  int w = p->pixel_width, h = p->pixel_height;
  int view = m->view >= 0 && m->view < 10 ? m->view : 0;
  gl.Viewport(0, 0, w, h);
  gl.Enable(GL_SCISSOR_TEST);
  fill(0, 0, w, h, kSmokeViewColours[view]);
  fill(0, h - kSmokeTopBarHeight, w, kSmokeTopBarHeight, kSmokeTopBar);
  fill(0, 0, kSmokeFrameSquare, kSmokeFrameSquare, SmokeRgb{(uint8_t)frame, 255, 255});
  gl.Disable(GL_SCISSOR_TEST);
}

void handle_event(LauncherPlatform *p, const sdl3::Event &ev) {
  uint32_t own = sdl3::GetWindowID(p->window);
  switch (ev.type) {
    case sdl3::kEventQuit:
      p->quit_requested = true;
      break;
    case sdl3::kEventWindowCloseRequested:
      if (ev.window_id == own) p->quit_requested = true;
      break;
    case sdl3::kEventMouseButtonDown:
      if (ev.window_id == own)
        printf("smoke: click %d,%d button %d\n", (int)ev.button.x, (int)ev.button.y, ev.button.button);
      break;
    case sdl3::kEventKeyDown:
      if (ev.window_id == own) printf("smoke: key %s\n", sdl3::GetKeyName(ev.key.key));
      break;
    case sdl3::kEventTextInput:
      if (ev.window_id == own) printf("smoke: text %s\n", ev.text.text);
      break;
    default:
      break;
  }
}

void pump_events(LauncherPlatform *p) {
  sdl3::Event ev;
  if (!sdl3::WaitEventTimeout(&ev, 16)) return;
  do handle_event(p, ev);
  while (sdl3::PollEvent(&ev));
}

}  // namespace

// The UI loop the run flow calls; the product's ImGui loop replaces it.
int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme * /*theme*/) {
  launcher_boot_timing_mark("lth:backend_run:begin");
  g_scissor = reinterpret_cast<PFNGLSCISSORPROC>(sdl3::GL_GetProcAddress("glScissor"));
  if (!g_scissor || !gl.Clear) return kActionQuit;
  launcher_debug_init();
  bool swapped = false;
  for (int frame = 1; !p->quit_requested && m->action == kActionNone; ++frame) {
    pump_events(p);
    launcher_platform_refresh_metrics(p);
    draw_frame(p, m, frame);
    printf("smoke: frame %d view %d pixels %dx%d logical %dx%d\n", frame, m->view, p->pixel_width,
           p->pixel_height, p->logical_width, p->logical_height);
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (!swapped) launcher_boot_timing_mark("lth:first_swap");
    swapped = true;
    fflush(stdout);
  }
  launcher_boot_timing_mark("lth:action_requested");
  launcher_boot_timing_mark("lth:input_closed");
  launcher_boot_timing_mark("lth:backend_closed");
  if (m->action == kActionNone) m->action = kActionQuit;
  return m->action;
}

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  LauncherHostConfig host{};
  host.title = "Launcher Smoke";
  host.console_name = "SUPER NINTENDO";
  host.media_noun = "ROM";
  host.config_path = "config.ini";
  host.players = 2;
  static LauncherSettings settings{};
  // A stale match record: a run that ends with quit clears it.
  memset(settings.netplay_session, 0xAA, sizeof settings.netplay_session);
  char rom[1024] = "";
  int result = recomp_launcher_run_window("Launcher smoke", &settings, &host, ".", nullptr, rom, sizeof rom);
  char exe[512];
  printf("smoke: result %d relaunch %d session %s\n", result, recomp_launcher_relaunch_exe(exe, sizeof exe),
         settings.netplay_session[0] == 0 && settings.netplay_session[243] == 0 ? "cleared" : "kept");
  fflush(stdout);
  return result;
}
