// A desktop host executable whose before-frame hook plays a virtual gamepad:
// it plugs the pad in on the first frame and then follows PADS_SCHEDULE,
// "frame:bN=0|1" (button N up or down) and "frame:aN=value" (axis N),
// comma-separated. What the hook sets reaches the host with the next
// frame's events. The frame functions are the generic frame driver's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "platform/sdl/sdl3_gamepad.h"
#include "runtime/generic_frame_driver.h"

namespace {

unsigned g_frame;
sdl3::Joystick *g_pad;

void PlugInPad(void) {
  sdl3::VirtualJoystickDesc desc{sdl3::kJoystickTypeGamepad, 6, 15, 0, "pads fixture pad"};
  sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
  g_pad = id ? sdl3::OpenJoystick(id) : nullptr;
  printf("[pads] fixture pad %s\n", g_pad ? "plugged in" : "FAILED");
}

void FollowSchedule(const char *schedule) {
  for (const char *p = schedule; p && *p;) {
    unsigned frame = 0;
    char kind = 0;
    int index = 0, value = 0;
    if (sscanf(p, "%u:%c%d=%d", &frame, &kind, &index, &value) == 4 && frame == g_frame) {
      if (kind == 'b') sdl3::SetJoystickVirtualButton(g_pad, index, value != 0);
      if (kind == 'a') sdl3::SetJoystickVirtualAxis(g_pad, index, (int16_t)value);
    }
    const char *comma = strchr(p, ',');
    p = comma ? comma + 1 : nullptr;
  }
}

void BeforeFrame(void) {
  ++g_frame;
  const char *schedule = getenv("PADS_SCHEDULE");
  if (!schedule) return;
  if (g_frame == 1) PlugInPad();
  FollowSchedule(schedule);
}

}  // namespace

int main(int argc, char **argv) {
  static DesktopGameHost host{};
  host.display_name = "Pads Fixture";
  host.version = "test";
  host.sram_path = "saves/save.srm";
  host.game_info = snes_generic_frame_driver_game_info("pads");
  host.players = 2;
  host.before_frame = BeforeFrame;
  return vornak_desktop_main(&host, argc, argv);
}
