// A desktop host executable for tests: a fixture descriptor whose frame
// functions are the generic frame driver's. HOSTMAIN_NO_NAME drops the
// display name (an incomplete descriptor); HOSTMAIN_FRAME_WIDTH makes the
// prepare-frame hook ask for that width, and HOSTMAIN_WIDESCREEN marks the
// title widescreen-capable.
#include <cstdlib>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "runtime/generic_frame_driver.h"

namespace {
int32_t AskedWidth(int32_t, int32_t, int32_t *w, int32_t *h) {
  *w = atoi(getenv("HOSTMAIN_FRAME_WIDTH"));
  *h = 224;
  return 0;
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
  return vornak_desktop_main(&host, argc, argv);
}
