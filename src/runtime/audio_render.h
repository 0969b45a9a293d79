// Audio output rendering: fills the host's output blocks from the S-DSP
// output ring on the audio thread. Resamples with linear interpolation at a
// ratio nudged within +-0.5 % so that the ring's fill level tends towards
// 2136 frames, fades in after a start or an underrun, fades out when the
// ring runs dry, crossfades after fast-forward trims, then mixes MSU-1 and
// mod audio on top. Everything here runs under RtlApuLock.
#pragma once
#include <cstdint>

extern "C" {

// Fast-forward and recovery state (read by the host).
extern bool g_audio_fast_forward;
extern uint32_t g_audio_recovery_frames;
extern uint32_t g_audio_recovery_remaining;
extern int16_t g_audio_recovery_anchor_l, g_audio_recovery_anchor_r;
extern int16_t g_audio_last_output_l, g_audio_last_output_r;

// Fills `count` interleaved stereo frames (signed 16-bit). `channels` is
// only handed on to the mod mixer. Takes RtlApuLock itself.
void RtlRenderAudio(int16_t *buffer, int count, int channels);
// Device frames per second; accepted from 8000 to 192000, else ignored.
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate(void);
// Tells the renderer whether fast-forward is on (call once per frame).
void RtlAudioSetFastForward(bool flag);

// Reset points (caller holds RtlApuLock):
// machine reset: all renderer state back to priming, fast-forward off.
void rtl_audio_render_reset(void);
// the renderer as at process start: priming, with no earlier stream to
// fade out and no underruns counted (tests).
void rtl_audio_render_reset_to_start(void);
// successful snapshot load: the stream restarts priming.
void rtl_audio_render_restart_stream(void);

// A copy of the renderer's stream state, for diagnostics and tests.
struct RtlAudioRenderState {
  double output_rate;
  bool priming;
  double occ_ema;  // negative: none yet
  double phase;
  bool starved;
  uint32_t fade_pos;
  uint32_t fade_out;
  int16_t hold_l, hold_r;
  uint64_t underruns;  // blocks cut short since start-up
};
void rtl_audio_render_get_state(RtlAudioRenderState *out);

}  // extern "C"
