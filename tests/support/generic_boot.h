// A machine booted through the generic frame driver as the first one of a
// process is: the driver's game info under `title`, its boot policy
// (`policy`, or none), the driver starting from the reset vector (its state
// outlives a machine), and the machine an earlier case booted freed before
// the new one replaces it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "snes/snes.h"

inline Snes *boot_generic_driver(const char *title, const uint8_t *rom, size_t size,
                                 const GenericBootPolicy *policy = nullptr) {
  RtlRegisterGame(snes_generic_frame_driver_game_info(title));
  snes_generic_frame_driver_set_boot_policy(policy);
  snes_generic_frame_driver_reset();
  if (g_snes) {
    snes_free(g_snes);
    g_snes = nullptr;
  }
  return SnesInit(rom, size);
}

inline Snes *boot_generic_driver(const char *title, const std::vector<uint8_t> &rom,
                                 const GenericBootPolicy *policy = nullptr) {
  return boot_generic_driver(title, rom.data(), rom.size(), policy);
}
