// Shared set-up of the runtime core tests: a complete machine over g_ram
// with a real cartridge of a chosen type, and the game-module hooks the bus
// calls.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/cpu_state.h"
#include "snes/cart.h"
#include "snes/snes.h"

// ROM byte at image offset i: never 0, so a read of 0 is never ROM.
inline uint8_t rt_rom_byte(uint32_t i) { return (uint8_t)(1 + (i % 251)); }

// Creates g_snes (snes_init over g_ram, soft reset) with a cartridge of
// `type` over a 128 KiB ROM (bytes as above) and `sram_size` bytes of SRAM,
// and publishes g_rom/g_sram.
void rt_make_machine(int type, int sram_size);
// Removes the machine (g_snes null, no ROM, no SRAM).
void rt_drop_machine();
// Fresh CPU state and zeroed work RAM.
void rt_reset_cpu();

// The frame counter as the frame runner provides it (1 in these tests).
extern "C" int32_t snes_frame_counter;

struct RtWramHookCall {
  bool word;
  uint32_t offset;
  uint16_t prev;
  uint16_t val;
};
// Calls of the game module's WRAM debug hooks seen since the last clear.
extern std::vector<RtWramHookCall> g_rt_wram_hooks;
