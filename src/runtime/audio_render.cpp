/*
 * Turns the sound chip's sample ring into device blocks, moving between a priming state that plays
 * silence and a running state that resamples. RtlRenderAudio decides the state, resample consumes
 * ring frames, and an underrun sends it back to priming through fade_out. The read phase, smoothed
 * fill and fade counters persist between blocks, so a stream continues across calls of different
 * lengths. RtlAudioSetFastForward trims the ring after fast-forward and arms a crossfade that the
 * next rendered blocks apply after mixing.
 */
#include "runtime/audio_render.h"

#include <cmath>

#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "mods/mod_audio.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/snes.h"

// The MSU-1 model mixes its track on top; programs built without it leave
// the reference unresolved.

namespace {

constexpr double kSourceRate = 32040.0;
constexpr double kTargetFill = 2136.0;
constexpr double kSmoothing = 0.05;
constexpr double kRatioLow = 0.995, kRatioHigh = 1.005;
constexpr uint32_t kFadeFrames = 64;
constexpr uint32_t kCrossfadeFrames = 128;
constexpr uint32_t kRecoveryCalls = 30;
// Priming ends at 2136 buffered frames, the same level the rate control steers towards.
constexpr uint32_t kPrimeAbove = 2135;

double s_render_output_rate = 32040.0;
bool s_render_priming = true;
double s_render_occ_ema = -1.0;
double s_render_phase = 0;
bool s_render_starved = false;
uint32_t s_render_fade_pos = 0;
uint32_t s_render_fade_out = 0;
int16_t s_render_hold_l = 0, s_render_hold_r = 0;
uint64_t s_render_underruns = 0;

Dsp *source_dsp() { return (g_snes && g_snes->apu) ? g_snes->apu->dsp : nullptr; }

// Fade-out from the held frame, then silence, for frames [from, to).
void fade_out(int16_t *buf, int from, int to) {
  // The counter drops before it scales, so a full fade starts at 63/64 of the held frame and its
  // 64th frame is zero. It is not tied to the block: a 40-frame block leaves 24 fade frames for
  // the next call.
  for (int i = from; i < to; i++) {
    if (s_render_fade_out > 0) {
      s_render_fade_out--;
      buf[2 * i] = int16_t(s_render_hold_l * int(s_render_fade_out) / int(kFadeFrames));
      buf[2 * i + 1] = int16_t(s_render_hold_r * int(s_render_fade_out) / int(kFadeFrames));
      if (s_render_fade_out == 0) s_render_hold_l = s_render_hold_r = 0;
    } else {
      buf[2 * i] = 0;
      buf[2 * i + 1] = 0;
    }
  }
}

void start_recovery() {
  // The two counters have different units: calls of RtlAudioSetFastForward here, output frames on
  // the next line. The anchors copy the last mixed output, so the crossfade starts from what the
  // device last received.
  g_audio_recovery_frames = kRecoveryCalls;
  g_audio_recovery_remaining = kCrossfadeFrames;
  g_audio_recovery_anchor_l = g_audio_last_output_l;
  g_audio_recovery_anchor_r = g_audio_last_output_r;
}

// Resamples as much of the block as the ring allows; returns the frames made.
int resample(Dsp *dsp, int16_t *buf, int count, uint32_t available) {
  // 4. Smoothed fill.
  if (s_render_occ_ema < 0) {
    s_render_occ_ema = double(available);
  } else {
    s_render_occ_ema += kSmoothing * (double(available) - s_render_occ_ema);
  }
  // 5. Rate ratio and step.
  double ratio = 1.0 + kSmoothing * (s_render_occ_ema - kTargetFill) / kTargetFill;
  // The limits take effect once the smoothed fill is 10 % off target: 2349.6 frames gives 1 + 0.05
  // * 0.1 = 1.005. Larger errors therefore change the pitch no further.
  if (ratio < kRatioLow) ratio = kRatioLow;
  if (ratio > kRatioHigh) ratio = kRatioHigh;
  const double step = kSourceRate / s_render_output_rate * ratio;
  // 6. Frames that can be made.
  int n;
  const double last_pos = double(count - 1) * step + s_render_phase;
  // Interpolation reads frames k and k + 1, so the last position needs trunc + 2 frames. With step
  // 1, phase 0 and count 512, the last position is 511 and 513 frames must be available.
  if (double(available) >= std::trunc(last_pos) + 2) {
    n = count;
  } else {
    const double x = double(available) - 2.0 - s_render_phase;
    if (available >= 2 && x > 0) {
      // The last usable position lies at available - 2. With 100 frames, step 1 and phase 0, x is
      // 98 and m is 99, whose last frame reads ring frames 98 and 99.
      const double m = std::trunc(x / step) + 1;
      n = m < double(count) ? int(m) : count;
    } else {
      n = 0;
    }
  }
  // 7. Linear interpolation, with the fade-in while starved.
  for (int i = 0; i < n; i++) {
    const double p = double(i) * step + s_render_phase;
    const double kf = std::trunc(p);
    const uint32_t k = uint32_t(kf);
    const double f = p - kf;
    int16_t l0, r0, l1, r1;
    dsp_peek(dsp, k, &l0, &r0);
    dsp_peek(dsp, k + 1, &l1, &r1);
    int l = int(std::trunc(l0 + (l1 - l0) * f));
    int r = int(std::trunc(r0 + (r1 - r0) * f));
    if (s_render_starved) {
      // The gain runs from 0/64 to 63/64 over the first 64 frames made, after which starved clears
      // and samples pass at full level.
      const int g = int(s_render_fade_pos < kFadeFrames ? s_render_fade_pos : kFadeFrames);
      l = l * g / int(kFadeFrames);
      r = r * g / int(kFadeFrames);
      s_render_fade_pos++;
      if (s_render_fade_pos > kFadeFrames - 1) s_render_starved = false;
    }
    buf[2 * i] = int16_t(l);
    buf[2 * i + 1] = int16_t(r);
  }
  if (n > 0) {
    // Held before MSU-1 and mod audio are mixed in, so a later fade-out continues only the
    // resampled stream.
    s_render_hold_l = buf[2 * (n - 1)];
    s_render_hold_r = buf[2 * (n - 1) + 1];
    const double advance = double(n) * step + s_render_phase;
    const double whole = std::trunc(advance);
    // Only whole frames leave the ring; the fraction stays in the phase for the next block. With
    // step 0.6675, 512 frames and phase 0, the advance is 341.76: 341 frames are dropped and 0.76
    // is carried over.
    dsp_advance(dsp, uint32_t(whole));
    s_render_phase = advance - whole;
  }
  return n;
}

}  // namespace

extern "C" {
bool g_audio_fast_forward = false;
uint32_t g_audio_recovery_frames = 0;
uint32_t g_audio_recovery_remaining = 0;
int16_t g_audio_recovery_anchor_l = 0, g_audio_recovery_anchor_r = 0;
int16_t g_audio_last_output_l = 0, g_audio_last_output_r = 0;
}

void RtlRenderAudio(int16_t *buffer, int count, int channels) {
  RtlApuLock();
  if (count > 0 && buffer) {
    Dsp *dsp = source_dsp();
    const uint32_t available = dsp ? dsp_available(dsp) : 0;
    bool render = true;
    // 3. Priming: silence (after any fade-out) until enough is buffered.
    if (s_render_priming) {
      // A running fade-out keeps priming going even when enough is buffered, so the old stream
      // reaches zero before the new one fades in.
      if (available <= kPrimeAbove || s_render_fade_out > 0 || !dsp) {
        fade_out(buffer, 0, count);
        audio_trace_on_output_priming(available);
        render = false;
      } else {
        s_render_priming = false;
        s_render_starved = true;
        s_render_fade_pos = 0;
        // Seeding the average with the current fill keeps the level of an earlier stream from
        // bending the pitch of this one.
        s_render_occ_ema = double(available);
      }
    }
    if (render) {
      // Without a DSP the available count is 0, so resample makes no frames and does not touch the
      // null pointer.
      const int n = resample(dsp, buffer, count, available);
      if (n < count) {
        // Underrun: back to priming; the rest of the block fades out.
        s_render_priming = true;
        s_render_starved = true;
        s_render_fade_pos = 0;
        s_render_phase = 0;
        // Set after resample has stored its last frame as the held one, so the fade below joins on
        // to it.
        s_render_fade_out = kFadeFrames;
        s_render_underruns++;
        audio_trace_on_output_underflow(available, uint32_t(count - n));
        fade_out(buffer, n, count);
      }
    }
  }
  // 8. MSU-1 and mod voices on top.
  msu1_mix(buffer, count);
  snes_mod_audio_mix(buffer, count, unsigned(std::lround(s_render_output_rate)), unsigned(channels));
  if (count > 0 && buffer) {
    // 9. Crossfade after a fast-forward trim.
    for (int i = 0; i < count && g_audio_recovery_remaining > 0; i++) {
      const int r = int(g_audio_recovery_remaining);
      // The weights add up to 128: the anchor goes from 127 down to 0 while the new sound goes
      // from 1 up to 128, so frame 128 is purely new.
      buffer[2 * i] = int16_t((g_audio_recovery_anchor_l * (r - 1) + buffer[2 * i] * (129 - r)) / 128);
      buffer[2 * i + 1] = int16_t((g_audio_recovery_anchor_r * (r - 1) + buffer[2 * i + 1] * (129 - r)) / 128);
      g_audio_recovery_remaining--;
    }
    // 10. The last frame handed to the device.
    g_audio_last_output_l = buffer[2 * (count - 1)];
    g_audio_last_output_r = buffer[2 * (count - 1) + 1];
  }
  RtlApuUnlock();
}

void RtlSetAudioOutputRate(int rate) {
  if (rate < 8000 || rate > 192000) return;
  RtlApuLock();
  s_render_output_rate = double(rate);
  RtlApuUnlock();
}

double RtlAudioOutputRate(void) { return s_render_output_rate; }

void RtlAudioSetFastForward(bool flag) {
  if (flag) {
    RtlApuLock();
    if (!g_audio_fast_forward) {
      // Cleared only on the change to fast-forward; repeated calls with the flag set leave the
      // recovery state alone.
      g_audio_recovery_frames = 0;
      g_audio_recovery_remaining = 0;
    }
    g_audio_fast_forward = true;
    RtlApuUnlock();
    return;
  }
  // Normal play leaves here without taking the lock, as there is no recovery window to serve.
  if (!g_audio_fast_forward && g_audio_recovery_frames == 0) return;
  RtlApuLock();
  if (g_audio_fast_forward) start_recovery();
  Dsp *dsp = source_dsp();
  // For 30 calls after fast-forward the ring is trimmed again if it holds too much. Each trim that
  // drops frames restarts the window and the crossfade.
  const uint32_t dropped = dsp ? dsp_trimSamples(dsp, uint32_t(kTargetFill)) : 0;
  if (dropped) {
    audio_trace_on_fast_forward_discard(dropped, dsp_available(dsp));
    start_recovery();
  } else if (g_audio_recovery_frames > 0) {
    g_audio_recovery_frames--;
  }
  g_audio_fast_forward = false;
  RtlApuUnlock();
}

void rtl_audio_render_reset(void) {
  g_audio_recovery_anchor_l = g_audio_recovery_anchor_r = 0;
  g_audio_last_output_l = g_audio_last_output_r = 0;
  s_render_occ_ema = -1.0;
  g_audio_fast_forward = false;
  s_render_phase = 0;
  s_render_priming = true;
  s_render_starved = true;
  s_render_fade_pos = 0;
  // The held frame is kept, so sound playing at the reset fades out instead of stopping with a
  // click.
  s_render_fade_out = kFadeFrames;
  g_audio_recovery_frames = 0;
  g_audio_recovery_remaining = 0;
}

void rtl_audio_render_reset_to_start(void) {
  rtl_audio_render_reset();
  s_render_starved = false;
  s_render_fade_out = 0;
  s_render_hold_l = s_render_hold_r = 0;
  s_render_underruns = 0;
}

void rtl_audio_render_restart_stream(void) {
  // Unlike the machine reset, this leaves the fast-forward flag, recovery counters and anchors as
  // they are.
  s_render_phase = 0;
  s_render_priming = true;
  s_render_occ_ema = -1.0;
  s_render_starved = true;
  s_render_fade_pos = 0;
  s_render_fade_out = kFadeFrames;
}

void rtl_audio_render_get_state(RtlAudioRenderState *out) {
  if (!out) return;
  RtlApuLock();
  out->output_rate = s_render_output_rate;
  out->priming = s_render_priming;
  out->occ_ema = s_render_occ_ema;
  out->phase = s_render_phase;
  out->starved = s_render_starved;
  out->fade_pos = s_render_fade_pos;
  out->fade_out = s_render_fade_out;
  out->hold_l = s_render_hold_l;
  out->hold_r = s_render_hold_r;
  out->underruns = s_render_underruns;
  RtlApuUnlock();
}
