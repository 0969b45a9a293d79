// Mod audio voices: clips that presentation plug-ins play on top of the
// game's sound, mixed on the audio thread.
#pragma once
#include <cstdint>

extern "C" {
// Under the APU lock: stops every voice and bumps the reset generation.
void snes_mod_audio_stop_all(void);
// The reset generation (how many stop-alls happened); read without the lock.
uint32_t snes_mod_audio_reset_generation(void);
// Mixes the active voices into an interleaved signed 16-bit block. Called
// with the APU lock held. Does nothing for a null block, frames <= 0, a rate
// outside 8000..192000 or a channel count other than 1 and 2.
void snes_mod_audio_mix(int16_t *out, int frames, unsigned rate, unsigned channels);
}
