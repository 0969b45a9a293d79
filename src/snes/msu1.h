// The MSU-1 streaming add-on: a data file read byte by byte after a seek and
// numbered 44.1 kHz PCM tracks that play, repeat and mix into the host's
// audio output. Switched on by VORNAK_MSU1; registers $2000-$2007.
#pragma once
#include <cstddef>
#include <cstdint>

// Size of the path buffer a track resolver writes into.
constexpr size_t kMsu1ResolvedPathSize = 1056;

extern "C" {

// Writes the path of `track` into `path` (capacity bytes); false when there is none.
typedef bool (*Msu1TrackResolver)(void *context, const char *base, unsigned track, char *path, size_t capacity);

// Resets the state and reads VORNAK_MSU1.
void msu1_init(void);
// In auto mode, takes the ROM path without its extension as the base.
void msu1_set_rom_path(const char *path);
bool msu1_enabled(void);
uint8_t msu1_read(uint16_t address);
void msu1_write(uint16_t address, uint8_t value);
void msu1_set_track_resolver(Msu1TrackResolver resolver, void *context);
// Mixes the playing track into `count` interleaved stereo frames in place.
// Called on the audio thread with the APU lock held.
void msu1_mix(int16_t *frames, int count);

}  // extern "C"

// The base path the data file and tracks are named from (empty when none).
const char *msu1_base_path(void);
