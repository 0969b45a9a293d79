// A desktop host executable for tests: a fixture descriptor whose frame
// functions are the generic frame driver's. HOSTMAIN_NO_NAME drops the
// display name (an incomplete descriptor); HOSTMAIN_FRAME_WIDTH makes the
// prepare-frame hook ask for that width, and HOSTMAIN_WIDESCREEN marks the
// title widescreen-capable; HOSTMAIN_VOLUME_SWEEP presses VolumeDown and
// VolumeUp through the hotkey path on alternate frames, from the main thread
// while the audio thread plays. HOSTMAIN_COMMANDS ("frame:command,...")
// presses and releases those hotkey commands before those frames;
// HOSTMAIN_TRACE_RENDERER prints which PPU renderer drew each frame;
// HOSTMAIN_RAISE ("frame:signal") sends the process that signal before that
// frame, as a closed terminal or a kill would.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "host/qir_config.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"

namespace {
int32_t AskedWidth(int32_t, int32_t, int32_t *w, int32_t *h) {
  *w = atoi(getenv("HOSTMAIN_FRAME_WIDTH"));
  *h = 224;
  return 0;
}
unsigned g_frame;

void BeforeFrame(void) {
  ++g_frame;
  if (getenv("HOSTMAIN_VOLUME_SWEEP")) HandleCommand(g_frame % 2 ? kCmd_VolumeDown : kCmd_VolumeUp, true);
  const char *list = getenv("HOSTMAIN_COMMANDS");
  for (const char *p = list; p && *p;) {
    unsigned frame = 0, cmd = 0;
    if (sscanf(p, "%u:%u", &frame, &cmd) == 2 && frame == g_frame) {
      HandleCommand(cmd, true);
      HandleCommand(cmd, false);
    }
    const char *comma = strchr(p, ',');
    p = comma ? comma + 1 : nullptr;
  }
  unsigned frame = 0;
  int sig = 0;
  if (const char *r = getenv("HOSTMAIN_RAISE"); r && sscanf(r, "%u:%d", &frame, &sig) == 2 && frame == g_frame)
    raise(sig);
}

void AfterDraw(uint32_t *, uint32_t frame) {
  printf("[hostmain] frame %u drawn by the %s renderer\n", frame,
         g_ppu && (g_ppu->renderFlags & kPpuRenderFlagLineRenderer) ? "line" : "reference");
}
}  // namespace

int main(int argc, char **argv) {
  static DesktopGameHost host{};
  host.display_name = getenv("HOSTMAIN_NO_NAME") ? nullptr : "Hostmain Fixture";
  host.version = "test";
  host.sram_path = "saves/save.srm";
  host.game_info = snes_generic_frame_driver_game_info("hostmain");
  host.players = 2;
  if (getenv("HOSTMAIN_FRAME_WIDTH")) host.prepare_frame = AskedWidth;
  host.widescreen_capable = getenv("HOSTMAIN_WIDESCREEN") ? 1 : 0;
  host.before_frame = BeforeFrame;
  host.ingame_launcher = getenv("HOSTMAIN_INGAME_LAUNCHER") ? 1 : 0;
  if (getenv("HOSTMAIN_TRACE_RENDERER")) host.after_draw = AfterDraw;
  return vornak_desktop_main(&host, argc, argv);
}
