// The generic frame driver: frame functions for content that brings none of
// its own. The guest CPU runs entirely through the interpreter bridge: the
// first frame boots at the reset vector (or at the boot policy's entry,
// after its register pokes); every frame resumes the interrupted program
// until the frame's master-clock deadline (the next boundary of the
// machine's frame grid), replaying pending IRQs between passes and, except
// in the boot frame, the NMI when the beam reaches line 225 and it is
// enabled. The draw function renders lines 0 to 224 with simple HDMA from
// the state the frame had at line 225, before the NMI prepared the next
// one, and replays the V-IRQ handler at its line, after that line's HDMA
// step and before the line is drawn.
#pragma once
#include <cstdint>

#include "runtime/common_rtl.h"

struct GenericBootPoke {
  uint32_t address;  // only the low 24 bits are used
  uint8_t value;
};

struct GenericBootPolicy {
  GenericBootPoke pokes[8];
  uint32_t poke_count;  // at most 8
  uint32_t entry_pc;    // 24-bit start address; 0 = reset vector
};

extern "C" {

// Fills and returns the driver's GameInfo; a non-empty title (cut to 63
// characters) replaces the title text, which starts as "variant".
const GameInfo *snes_generic_frame_driver_game_info(const char *title);
// Copies the policy (count cut to 8); null clears it.
void snes_generic_frame_driver_set_boot_policy(const GenericBootPolicy *policy);
GenericBootPolicy snes_generic_frame_driver_boot_policy(void);
// The next frame boots again.
void snes_generic_frame_driver_reset(void);
void snes_generic_frame_driver_run_frame(void);
void snes_generic_frame_driver_draw_ppu_frame(void);
// The 24-bit address at which the guest continues next frame (0 = boot).
uint32_t snes_generic_frame_driver_resume_pc(void);

}  // extern "C"
