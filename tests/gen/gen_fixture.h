// Shared set-up of the game-module tests: the demo cartridge booted under
// the title's frame driver, machine-state capture and comparison.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ppu/ppu.h"

// Reads the demo cartridge, registers kGameInfo, starts the machine and
// binds a 256x224 picture buffer. False when the ROM is missing.
bool gen_boot_demo();
// The same with the given ROM image; false when it does not load.
bool gen_boot_rom(const std::vector<uint8_t> &rom);
// Runs `frames` frames through RtlRunFrame and GameDrawPpuFrame.
void gen_run_frames(int frames);
uint32_t *gen_pixels();

// Everything the translated routines can change, except the clocks.
struct GenMachineState {
  uint16_t A, X, Y, S, D;
  uint8_t DB, PB, P, flags[9];
  std::vector<uint8_t> wram;
  std::vector<uint8_t> ppu_regs;  // the 64-byte register image
  std::vector<uint8_t> ppu_mem;   // CGRAM, OAM, high OAM, VRAM
  bool irq_flag, virq_enabled, nmi_enabled;
  uint16_t vtime;
};
GenMachineState gen_capture_state();
// Empty when equal, else the first difference as text.
std::string gen_state_diff(const GenMachineState &a, const GenMachineState &b);

// The PPU register write log of one frame.
std::vector<PpuWlogEntry> gen_wlog_of_frame(int32_t frame);

// Collects the PPU register writes made between begin() and end(); the
// log files writes by frame, and a run may cross into the next one.
class GenWlogTail {
 public:
  void begin();
  std::vector<std::pair<uint16_t, uint8_t>> end();

 private:
  int32_t frame_ = 0;
  size_t count_[2] = {0, 0};
};
