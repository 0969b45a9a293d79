// A desktop host executable for tests: a fixture descriptor whose frame
// functions are the generic frame driver's. HOSTMAIN_NO_NAME drops the
// display name (an incomplete descriptor).
#include <cstdlib>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "runtime/generic_frame_driver.h"

int main(int argc, char **argv) {
  static DesktopGameHost host{};
  host.display_name = getenv("HOSTMAIN_NO_NAME") ? nullptr : "Hostmain Fixture";
  host.version = "test";
  host.sram_path = "saves/save.srm";
  host.game_info = snes_generic_frame_driver_game_info("hostmain");
  host.players = 2;
  return vornak_desktop_main(&host, argc, argv);
}
