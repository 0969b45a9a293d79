// A desktop host executable for the mod tests: a fixture descriptor with a
// variant id (so the host starts the mod runtime) whose expected ROM digest
// comes from MODS_HOST_SHA256; the frame functions are the generic driver's.
#include <cstdlib>

#include "gen/host_contract.h"
#include "host/host_main.h"
#include "runtime/generic_frame_driver.h"

int main(int argc, char **argv) {
  static DesktopGameHost host{};
  host.display_name = "Mods Fixture";
  host.version = "test";
  host.sram_path = "saves/save.srm";
  host.game_info = snes_generic_frame_driver_game_info("mods");
  host.players = 1;
  host.variant_id = "mods-fixture";
  host.rom_sha256 = getenv("MODS_HOST_SHA256");
  return vornak_desktop_main(&host, argc, argv);
}
