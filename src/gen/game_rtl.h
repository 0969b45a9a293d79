// The title's frame driver: the GameInfo table handed to the runtime, the
// run-frame and draw-frame functions behind it, the session reset, the
// widescreen pre-opcode hook and the game module's (empty) debug hooks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/common_rtl.h"

struct CpuState;

// Guest address of the fireball cull check the widescreen hook corrects.
constexpr uint32_t kGameFireballCullPc = 0x03B749;

extern "C" {

// Title "brasswick", GameRunOneFrame, GameDrawPpuFrame, save stem "save",
// the resume record as its extra state.
extern const GameInfo kGameInfo;

// One guest frame: reset vector on the first frame, afterwards the NMI
// (when enabled) and the interrupted program up to the frame deadline.
void GameRunOneFrame(void);
// Renders the frame's 224 rows with simple HDMA and the V-IRQ replayed at
// its line.
void GameDrawPpuFrame(void);
// The next frame starts again at the reset vector.
void GameSessionReset(void);
// The 24-bit address at which the next frame resumes (0: not started), and
// its setter for tests that run one frame twice from a rewound machine.
uint32_t GameResumePc(void);
void GameSetResumePc(uint32_t pc24);

// The resume record every snapshot carries (game_resume.cpp): the resume
// address and the CPU's execution state, put back after a load, so a state
// loaded before the first frame continues the saved game.
void GameResumeSave(SaveLoadStream *ss);
void GameResumeLoad(SaveLoadStream *ss, int version);
void GameResumeAfterLoad(int version);
size_t GameResumeRecordBound(void);

// Pre-opcode hook at kGameFireballCullPc: widens an off-screen cull by the
// widescreen margin.
void game_widen_fireball_cull(CpuState *cpu, uint32_t pc24);

// Debug observers the runtime calls; empty in this title.
void debug_on_block_enter(uint32_t pc24);
void debug_on_wram_write_byte(uint32_t offset, uint8_t prev, uint8_t val);
void debug_on_wram_write_word(uint32_t offset, uint16_t prev, uint16_t val);

}  // extern "C"
