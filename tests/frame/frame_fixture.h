// Shared set-up of the frame runner and router tests: the fixture cartridge
// started through SnesInit, and a test title whose frame function advances
// the guest clock and pokes the machine directly.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"

#define FRAME_ROM VORNAK_ROM_DIR "/frame_cart.sfc"

std::vector<uint8_t> frame_read_file(const std::string &path);

// What the test title's frame function does.
struct TestTitle {
  uint64_t master_per_frame = 357368;  // added to g_cpu's clock by each frame
  int frames_run = 0;
  int rom_loaded_calls = 0;
  int reset_calls = 0;
  bool write_port_on_first_frame = true;  // anchors the APU port queue
  void (*extra)(void) = nullptr;          // more work inside the frame
};
extern TestTitle g_title;
extern const GameInfo kTestGameInfo;

// Registers the test title and starts the fixture cartridge.
Snes *frame_start_machine();
// Frees the machine made by SnesInit.
void frame_drop_machine();
