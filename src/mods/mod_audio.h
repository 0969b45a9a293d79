// Mod audio voices: clips that presentation plug-ins play on top of the
// game's sound, mixed on the audio thread.
//
// Up to 64 clips of signed 16-bit PCM (mono or stereo, 8000..192000 Hz,
// 16 MiB in total) and 8 voices. Every operation but the mixer and the
// reset-generation read takes the APU lock itself; the mixer is called by
// the audio renderer with that lock held.
//
// A voice handle is ((generation x 16) & 0x7FFFFFF0) | voice number: it stops
// being valid once that voice stops or is started again.
#pragma once
#include <cstdint>

extern "C" {
// Copies the samples (interleaved left, right for stereo) into a new clip.
// Returns the clip id 1..64, or 0 on bad arguments, a full budget or table.
int snes_mod_audio_register_pcm_s16(const int16_t *samples, unsigned frames, unsigned rate,
                                    unsigned channels);
// Silences the voices playing the clip and frees it; other ids do nothing.
void snes_mod_audio_unregister(int clip);
// Starts a one-shot voice; 1 when started, 0 for an unknown clip.
int snes_mod_audio_play(int clip, int gain_percent);
// Starts a one-shot voice and returns its handle, or 0.
int snes_mod_audio_play_voice(int clip, int gain_percent);
// Starts a looping voice over [loop_start, loop_end) (loop_end 0: clip end);
// returns its handle, or 0 for an unknown clip or a loop of one frame or less.
int snes_mod_audio_play_loop(int clip, int gain_percent, unsigned loop_start, unsigned loop_end);
// Voice control by handle: 1 when the handle was valid, else 0. Gain is
// clamped to 0..200 percent, pitch to 256..4096 (1024 = the clip's rate).
int snes_mod_audio_set_voice_gain(int handle, int gain_percent);
int snes_mod_audio_set_voice_pitch(int handle, int pitch);
void snes_mod_audio_stop_voice(int handle);
int snes_mod_audio_voice_active(int handle);
// Under the APU lock: stops every voice and bumps the reset generation.
void snes_mod_audio_stop_all(void);
// The reset generation (how many stop-alls happened); read without the lock.
uint32_t snes_mod_audio_reset_generation(void);
// Mixes the active voices into an interleaved signed 16-bit block. Called
// with the APU lock held. Does nothing for a null block, frames <= 0, a rate
// outside 8000..192000 or a channel count other than 1 and 2.
void snes_mod_audio_mix(int16_t *out, int frames, unsigned rate, unsigned channels);
}
