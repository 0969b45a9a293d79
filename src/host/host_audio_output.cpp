// Audio output: the SDL audio stream on the default playback device, the
// one-block buffer of one guest frame of device samples, and the stream
// callback that refills that block from the S-DSP output ring under the APU
// lock (silence until more than 2135 frames are buffered, and again once the
// ring has run down to 3 frames), scaled by the mixer volume. An MSU-1 track
// is mixed into the silent blocks too: a cartridge that never drives the APU
// never fills the ring, and its MSU-1 music must still be heard.
#include "host/host_audio_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "host/host_die.h"
#include "host/host_report.h"
#include "host/host_state.h"
#include "host/qir_config.h"
#include "host/snes_osd.h"
#include "runtime/audio_render.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/msu1.h"
#include "snes/snes.h"

sdl3::AudioStream *g_audio_stream;
sdl3::AudioDeviceID g_audio_device;
int32_t g_audio_channels;
int32_t g_frames_per_block;
int16_t *g_audiobuffer;
std::atomic<int32_t> g_sdl_audio_mixer_volume{128};

namespace {

// Output starts once more than this many frames wait in the ring, and stops
// when no more than kRunDryFrames are left after a block.
constexpr uint32_t kPrimeAboveFrames = 2135;
constexpr uint32_t kRunDryFrames = 3;
// How long the on-screen notice of a missing sound device stays up.
constexpr int kSilentNoticeMs = 5000;

// One-block buffer read position and end, in samples; primed output flag.
// Touched only under the APU lock.
int32_t g_audiobuffer_cur, g_audiobuffer_end;
bool g_audio_primed;
// The callback's scratch buffer (audio thread only).
uint8_t *g_audio_stream_buffer;
int g_audio_stream_buffer_size;
std::atomic<bool> g_first_callback_seen{false};

uint32_t DspBufferedFrames(void) {
  return g_snes && g_snes->apu && g_snes->apu->dsp ? dsp_available(g_snes->apu->dsp) : 0;
}

bool GrowScratch(int bytes) {
  if (bytes <= g_audio_stream_buffer_size) return true;
  uint8_t *p = static_cast<uint8_t *>(realloc(g_audio_stream_buffer, (size_t)bytes));
  if (!p) return false;
  g_audio_stream_buffer = p;
  g_audio_stream_buffer_size = bytes;
  return true;
}

// Refills the used-up block: one rendered block while output is primed (or
// the ring has filled past the priming level), else silence with the MSU-1
// track on top (RtlRenderAudio mixes it into the rendered blocks).
void RefillBlock(int channels, int block_samples) {
  uint32_t available = DspBufferedFrames();
  if (g_audio_primed || available > kPrimeAboveFrames) {
    g_audio_primed = true;
    RtlRenderAudio(g_audiobuffer, g_frames_per_block, channels);
    if (DspBufferedFrames() <= kRunDryFrames) g_audio_primed = false;
  } else {
    memset(g_audiobuffer, 0, (size_t)block_samples * 2);
    msu1_mix(g_audiobuffer, g_frames_per_block);
    audio_trace_on_output_underflow(available, (uint32_t)g_frames_per_block);
  }
  g_audiobuffer_cur = 0;
  g_audiobuffer_end = block_samples;
}

}  // namespace

int HostFramesPerBlock(int rate) { return (int)(((int64_t)rate * 534 + 16020) / 32040); }

void HostAudioDropBlock(void) {
  g_audiobuffer_cur = g_audiobuffer_end;
  g_audio_primed = false;
}

bool HostAudioPrimed(void) { return g_audio_primed; }

void AudioStreamCallback(void *, sdl3::AudioStream *stream, int additional, int) {
  if (additional <= 0 || !GrowScratch(additional)) return;
  bool expected = false;
  if (g_first_callback_seen.compare_exchange_strong(expected, true))
    host_report_breadcrumb("first audio callback (len=%d)", additional);
  const int channels = g_audio_channels > 0 ? g_audio_channels : 2;
  const int block_samples = g_frames_per_block * channels;
  RtlApuLock();
  apu_lock_note_audio_callback();
  const int32_t volume = g_sdl_audio_mixer_volume.load(std::memory_order_relaxed);
  uint8_t *out = g_audio_stream_buffer;
  int wanted = additional / 2;  // 16-bit samples
  int done = 0;
  while (done < wanted && g_audiobuffer && block_samples > 0) {
    if (g_audiobuffer_cur >= g_audiobuffer_end) RefillBlock(channels, block_samples);
    int n = g_audiobuffer_end - g_audiobuffer_cur;
    if (n > wanted - done) n = wanted - done;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(g_audiobuffer + g_audiobuffer_cur);
    if (volume == 128) {
      memcpy(out + done * 2, src, (size_t)n * 2);
    } else {
      memset(out + done * 2, 0, (size_t)n * 2);
      sdl3::MixAudio(out + done * 2, src, sdl3::kAudioS16LE, (uint32_t)n * 2, (float)volume / 128.0f);
    }
    g_audiobuffer_cur += n;
    done += n;
  }
  if (done < wanted) memset(out + done * 2, 0, (size_t)(wanted - done) * 2);
  RtlApuUnlock();
  sdl3::PutAudioStreamData(stream, out, wanted * 2);
}

void host_connect_audio_lock(void) { apu_lock_set_buffered_frames_query(DspBufferedFrames); }

namespace {
// No playback device: the game runs without sound, as with sound switched
// off, and says why once on stdout, in the breadcrumbs and on screen. The
// setting itself is left alone, so a device that comes back is used next time.
bool StartSilent(const char *reason) {
  printf("No sound: the audio device could not be opened (%s); the game runs silent\n", reason);
  fflush(stdout);
  host_report_breadcrumb("audio disabled: no playback device (%s)", reason);
  snes_osd_push("No sound: no audio device", kSilentNoticeMs);
  return true;
}
}  // namespace

bool host_start_audio(HostState &s) {
  s.output_rate = 0;
  if (!g_config.EnableAudio) {
    host_report_breadcrumb("audio disabled in config");
    return true;
  }
  if (s.audio_problem[0]) return StartSilent(s.audio_problem);
  const char *names[8];
  int n = sdl3::GetAudioPlaybackDevices(names, 8);
  host_report_breadcrumb("audio outputs: %d device(s)", n);
  for (int i = 0; i < n && i < 8; ++i) host_report_breadcrumb("audio output[%d]: %s", i, names[i] ? names[i] : "");
  sdl3::AudioSpec wanted_format{sdl3::kAudioS16LE, 2, g_config.AudioFreq};
  g_audio_stream = sdl3::OpenAudioDeviceStream(sdl3::kAudioDeviceDefaultPlayback, &wanted_format,
                                               AudioStreamCallback, nullptr);
  if (!g_audio_stream) {
    host_report_breadcrumb("audio device open FAILED: %s", sdl3::GetError());
    return StartSilent(sdl3::GetError());
  }
  g_audio_device = sdl3::GetAudioStreamDevice(g_audio_stream);
  sdl3::AudioSpec have{};
  sdl3::GetAudioStreamFormat(g_audio_stream, &have, nullptr);
  s.output_rate = have.freq;
  g_audio_channels = 2;
  RtlSetAudioOutputRate(s.output_rate);
  g_frames_per_block = HostFramesPerBlock(s.output_rate);
  g_audiobuffer = static_cast<int16_t *>(calloc((size_t)g_frames_per_block * g_audio_channels, 2));
  if (!g_audiobuffer) Die("malloc failed");
  RtlApuLock();
  g_audiobuffer_cur = g_audiobuffer_end = 0;
  RtlApuUnlock();
  apu_lock_set_audio_device_open(1);
  host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d",
                         s.output_rate, g_config.AudioFreq, g_audio_channels, g_config.AudioSamples,
                         g_frames_per_block);
  return true;
}

void host_stop_audio(void) {
  if (g_audio_stream) {
    apu_lock_set_audio_device_open(0);
    sdl3::PauseAudioDevice(g_audio_device);
    sdl3::DestroyAudioStream(g_audio_stream);
    g_audio_stream = nullptr;
    g_audio_device = 0;
  }
  RtlApuLock();
  free(g_audiobuffer);
  g_audiobuffer = nullptr;
  g_audiobuffer_cur = g_audiobuffer_end = 0;
  RtlApuUnlock();
}
