// Audio output of the desktop host: the SDL audio stream, the one-block
// buffer that holds one guest frame of device samples, and the stream
// callback on SDL's audio thread that refills it from the S-DSP ring.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sdl/sdl3.h"

struct HostState;

// Audio output (filled at start-up when audio is on).
extern sdl3::AudioStream *g_audio_stream;
extern sdl3::AudioDeviceID g_audio_device;
extern int32_t g_audio_channels;
extern int32_t g_frames_per_block;
extern int16_t *g_audiobuffer;
// Mixer volume 0..128 (128: samples unchanged). The main thread sets it
// (configuration, volume hotkeys, VOLUME_DEMO); the callback reads it once
// per request on the audio thread.
extern std::atomic<int32_t> g_sdl_audio_mixer_volume;

// The stream callback on SDL's audio thread: refills the one-block buffer
// from the S-DSP ring through RtlRenderAudio once more than 2135 frames are
// buffered (silence until then and after the ring runs down to 3 frames;
// a playing MSU-1 track is mixed into that silence), applies the mixer
// volume and hands the bytes to the stream.
void AudioStreamCallback(void *userdata, sdl3::AudioStream *stream, int additional, int total);
// Frames of device output for one guest frame at the given rate.
int HostFramesPerBlock(int rate);
// Drops the rest of the current block and marks output unprimed (caller
// holds the APU lock).
void HostAudioDropBlock(void);

// Whether output is flowing (primed); read under the APU lock.
bool HostAudioPrimed(void);

// Start-up: tells the audio lock how to read the S-DSP ring.
void host_connect_audio_lock(void);
// Start-up: with audio on, opens the default playback device with a stream
// (paused until the first loop pass) and the one-block buffer; a device
// that cannot be opened ends start-up with exit code 1.
bool host_start_audio(HostState &s);
// Shutdown: pauses and closes the stream and frees the block.
void host_stop_audio(void);
