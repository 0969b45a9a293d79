// Input scripts (--script): press pad buttons for counts of frames, wait,
// load states, reset, write bytes into work RAM, wait for a work-RAM
// condition with a time-out, dump the machine state, switch turbo, quit.
#pragma once
#include <cstdint>
#include <vector>

extern bool g_script_quit;
extern bool g_script_failed;      // an `until` timed out or a line ended the run as failed
extern uint32_t g_script_controllers;  // bit 0 player 1 pressed, bit 1 player 2

struct ScriptForcePoke {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
// Entries written into work RAM before every frame (and again after it).
extern std::vector<ScriptForcePoke> g_script_force_pokes;

// False, with one line on stderr, when the file cannot be opened or is a
// folder; start-up then ends.
bool LoadInputScript(const char *path);
// Number of entries loaded (0 when no script).
int ScriptEntryCount(void);
// The pad mask this frame's input gets from the script.
uint32_t TickScript(void);
uint32_t ParseButtonMask(const char *text);
// New byte array (delete[]) or null; *size gets the count.
uint8_t *ParseHexBytes(uint32_t address, const char *text, int *size);
// Writes every force-poke entry that fits in work RAM.
void ScriptApplyForcePokes(void);
// Forgets the loaded script (tests).
void ScriptResetForTesting(void);

// After a state load or reset done by the host: the title's state_restored
// hook, a new frame-blend history and a clock re-anchor.
void HostAfterRestore(void);
