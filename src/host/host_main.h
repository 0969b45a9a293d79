// The desktop host's entry: start-up from the descriptor, the command line
// and config.ini, ROM resolution, SDL, window, renderer, audio and machine;
// then the paced main loop and the shutdown that saves what must be saved.
#pragma once
#include <cstdint>

#include "host/host_audio_output.h"
#include "host/host_hotkeys.h"

struct DesktopGameHost;

extern "C" {
// Returns the process exit code: 0 normal end or help; 1 no ROM or an SDL,
// window, renderer or audio failure; 2 incomplete descriptor or bad command
// line; 3 an input script's `until` timed out.
int vornak_desktop_main(const DesktopGameHost *game, int argc, char **argv);
}

extern char g_window_title[128];
extern char g_launcher_title[160];
extern const char *g_program_path;
extern uint8_t g_rom_sha256[32];
extern uint32_t g_rom_crc32;
extern int32_t g_rom_identity_ok;
extern char g_rom_path[1024];
extern uint64_t g_win_flags;
extern uint8_t g_current_window_scale;
extern uint64_t g_state_generation;

// Parses the descriptor's digest texts; true when both have the right form.
bool HostParseRomIdentity(const char *sha256_hex, const char *crc32_hex, uint8_t sha256[32],
                          uint32_t *crc32);
