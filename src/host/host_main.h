// The desktop host's entry: start-up from the descriptor, the command line
// and config.ini, ROM resolution, SDL, window, renderer, audio and machine;
// then the paced main loop and the shutdown that saves what must be saved.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3.h"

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
extern int32_t g_sdl_audio_mixer_volume;
extern uint64_t g_state_generation;

// Audio output (filled at start-up when audio is on).
extern sdl3::AudioStream *g_audio_stream;
extern sdl3::AudioDeviceID g_audio_device;
extern int32_t g_audio_channels;
extern int32_t g_frames_per_block;
extern int16_t *g_audiobuffer;

// The stream callback on SDL's audio thread: refills the one-block buffer
// from the S-DSP ring through RtlRenderAudio once more than 2135 frames are
// buffered (silence until then and after the ring runs down to 3 frames),
// applies the mixer volume and hands the bytes to the stream.
void AudioStreamCallback(void *userdata, sdl3::AudioStream *stream, int additional, int total);
// Frames of device output for one guest frame at the given rate.
int HostFramesPerBlock(int rate);
// Drops the rest of the current block and marks output unprimed (caller
// holds the APU lock).
void HostAudioDropBlock(void);
// Parses the descriptor's digest texts; true when both have the right form.
bool HostParseRomIdentity(const char *sha256_hex, const char *crc32_hex, uint8_t sha256[32],
                          uint32_t *crc32);

// Changes the window scale by direction unless the window is fullscreen,
// minimised or maximised.
void ChangeWindowScale(int direction);
