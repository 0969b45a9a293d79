#include "mods/mod_audio.h"

#include <atomic>
#include <cstring>
#include <new>

#include "host/apu_lock.h"

namespace {

constexpr int kClipSlots = 64;
constexpr int kVoices = 8;
constexpr uint64_t kClipBudget = 16u << 20;
constexpr unsigned kMinRate = 8000, kMaxRate = 192000;
constexpr int kMaxGain = 200;
constexpr int kMinPitch = 256, kMaxPitch = 4096, kUnitPitch = 1024;
constexpr int64_t kFractionOne = int64_t(1) << 32;

struct ModAudioClip {
  int16_t *samples;
  uint32_t frames;
  uint32_t rate;
  uint32_t channels;
};

struct ModAudioVoice {
  int32_t clip;
  uint64_t position;  // 32.32 fixed point, in clip frames
  int32_t gain;
  int32_t pitch;
  int32_t loop;
  uint32_t loop_start;
  uint32_t loop_end;
  uint32_t generation;
};

ModAudioClip s_clips[kClipSlots];
uint64_t s_clip_bytes = 0;
ModAudioVoice s_voices[kVoices];
uint32_t s_voice_generation = 0;
std::atomic<uint32_t> s_reset_generation{0};
int s_replace_cursor = 0;

// Holds the APU lock for one scope.
struct ApuLockScope {
  ApuLockScope() { RtlApuLock(); }
  ~ApuLockScope() { RtlApuUnlock(); }
  ApuLockScope(const ApuLockScope &) = delete;
  ApuLockScope &operator=(const ApuLockScope &) = delete;
};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint64_t clip_bytes(const ModAudioClip &c) { return uint64_t(c.frames) * c.channels * 2; }

const ModAudioClip *registered_clip(int id) {
  if (id < 1 || id > kClipSlots) return nullptr;
  const ModAudioClip &c = s_clips[id - 1];
  return c.samples ? &c : nullptr;
}

// The voice a handle names while it is still valid, else null.
ModAudioVoice *voice_of_handle(int handle) {
  if (handle <= 0) return nullptr;
  const int number = handle & 0xF;
  if (number < 1 || number > kVoices) return nullptr;
  ModAudioVoice &v = s_voices[number - 1];
  if (v.clip == 0 || (v.generation & 0x7FFFFFFu) != uint32_t(handle) >> 4) return nullptr;
  return &v;
}

int handle_of(int voice_index) {
  const uint32_t g = s_voices[voice_index].generation;
  return int(((g * 16u) & 0x7FFFFFF0u) | uint32_t(voice_index + 1));
}

// The lowest free voice, else the first non-looping one from the replace
// cursor on (the one at the cursor when all loop); taking a busy voice moves
// the cursor past it.
int choose_voice() {
  for (int i = 0; i < kVoices; i++)
    if (s_voices[i].clip == 0) return i;
  int chosen = s_replace_cursor;
  for (int k = 0; k < kVoices; k++) {
    const int i = (s_replace_cursor + k) % kVoices;
    if (!s_voices[i].loop) {
      chosen = i;
      break;
    }
  }
  s_replace_cursor = (chosen + 1) % kVoices;
  return chosen;
}

// Starts a voice; returns its handle, or 0.
int start_voice(int clip, int gain, bool loop, uint32_t loop_start, uint32_t loop_end) {
  ApuLockScope lock;
  const ModAudioClip *c = registered_clip(clip);
  if (!c) return 0;
  uint32_t start = 0, end = 0;
  if (loop) {
    end = (loop_end != 0 && loop_end < c->frames) ? loop_end : c->frames;
    start = loop_start;
    if (start >= end) {
      if (end <= 1) return 0;
      start = 0;
    }
    if (end - start <= 1) return 0;
  }
  const int index = choose_voice();
  ModAudioVoice &v = s_voices[index];
  v = ModAudioVoice{};
  v.clip = clip;
  v.gain = clamp_int(gain, 0, kMaxGain);
  v.pitch = kUnitPitch;
  v.generation = ++s_voice_generation;
  if (loop) {
    v.loop = 1;
    v.loop_start = start;
    v.loop_end = end;
  }
  return handle_of(index);
}

// Sample k interpolated toward its successor k + channels by the fraction f
// (of 2^32), truncated toward zero; no successor at the clip's last frame.
inline int64_t interpolate(const int16_t *s, uint32_t k, uint32_t channels, bool last, uint32_t f) {
  const int64_t a = s[k];
  if (last) return a;
  const int64_t b = s[k + channels];
  return a + (b - a) * int64_t(f) / kFractionOne;
}

inline int16_t clamp_sample(int64_t v) {
  return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Adds voice v's sample of this output frame to the sums and advances it;
// clears the voice when it runs out or turns invalid.
// `c` is the voice's clip as looked up at the start of the block (null when
// it was not registered); clips cannot change while the lock is held.
inline void mix_voice_frame(ModAudioVoice &v, const ModAudioClip *c, uint64_t step, bool stereo_out,
                            int64_t &left, int64_t &right) {
  const uint32_t n = uint32_t(v.position >> 32);
  if (!c || n >= c->frames) {
    v = ModAudioVoice{};
    return;
  }
  const uint32_t f = uint32_t(v.position);
  const bool last = uint64_t(n) + 1 >= c->frames;
  const uint32_t ch = c->channels;
  const uint32_t k = n * ch;
  if (ch == 2 && !stereo_out) {
    const int64_t l = interpolate(c->samples, k, 2, last, f);
    const int64_t r = interpolate(c->samples, k + 1, 2, last, f);
    left += (l + r) / 2 * v.gain / 100;
  } else {
    const int64_t l = interpolate(c->samples, k, ch, last, f);
    left += l * v.gain / 100;
    if (stereo_out) {
      const int64_t r = ch == 2 ? interpolate(c->samples, k + 1, 2, last, f) : l;
      right += r * v.gain / 100;
    }
  }
  const uint64_t next = v.position + step;
  if (next < v.position) {
    v = ModAudioVoice{};
    return;
  }
  const uint32_t index = uint32_t(next >> 32);
  if (!v.loop) {
    if (index < c->frames) {
      v.position = next;
    } else {
      v = ModAudioVoice{};
    }
    return;
  }
  if (index < v.loop_end) {
    v.position = next;
    return;
  }
  const uint64_t wrapped = next - (uint64_t(v.loop_end - v.loop_start) << 32);
  const uint32_t wi = uint32_t(wrapped >> 32);
  v.position = (wi >= v.loop_start && wi < v.loop_end) ? wrapped : uint64_t(v.loop_start) << 32;
}

// Per-frame position step of a voice at the output rate.
uint64_t voice_step(const ModAudioVoice &v, unsigned rate) {
  const ModAudioClip *c = registered_clip(v.clip);
  if (!c) return 0;
  const uint64_t base = (uint64_t(c->rate) << 32) / rate;
  const uint64_t p = v.pitch > 0 ? uint64_t(v.pitch) : uint64_t(kUnitPitch);
  return base * p / kUnitPitch;
}

}  // namespace

extern "C" int snes_mod_audio_register_pcm_s16(const int16_t *samples, unsigned frames, unsigned rate,
                                               unsigned channels) {
  if (!samples || frames == 0 || rate < kMinRate || rate > kMaxRate || (channels != 1 && channels != 2))
    return 0;
  const uint64_t size = uint64_t(frames) * channels * 2;
  if (size > kClipBudget) return 0;
  ApuLockScope lock;
  if (s_clip_bytes + size > kClipBudget) return 0;
  int slot = -1;
  for (int i = 0; i < kClipSlots && slot < 0; i++)
    if (!s_clips[i].samples) slot = i;
  if (slot < 0) return 0;
  int16_t *copy = new (std::nothrow) int16_t[size / 2];
  if (!copy) return 0;
  memcpy(copy, samples, size_t(size));
  s_clip_bytes += size;
  s_clips[slot] = ModAudioClip{copy, frames, rate, channels};
  return slot + 1;
}

extern "C" void snes_mod_audio_unregister(int clip) {
  ApuLockScope lock;
  if (!registered_clip(clip)) return;
  for (ModAudioVoice &v : s_voices)
    if (v.clip == clip) v = ModAudioVoice{};
  ModAudioClip &c = s_clips[clip - 1];
  s_clip_bytes -= clip_bytes(c);
  delete[] c.samples;
  c = ModAudioClip{};
}

extern "C" int snes_mod_audio_play(int clip, int gain_percent) {
  return start_voice(clip, gain_percent, false, 0, 0) != 0 ? 1 : 0;
}

extern "C" int snes_mod_audio_play_voice(int clip, int gain_percent) {
  return start_voice(clip, gain_percent, false, 0, 0);
}

extern "C" int snes_mod_audio_play_loop(int clip, int gain_percent, unsigned loop_start, unsigned loop_end) {
  return start_voice(clip, gain_percent, true, loop_start, loop_end);
}

extern "C" int snes_mod_audio_set_voice_gain(int handle, int gain_percent) {
  ApuLockScope lock;
  ModAudioVoice *v = voice_of_handle(handle);
  if (!v) return 0;
  v->gain = clamp_int(gain_percent, 0, kMaxGain);
  return 1;
}

extern "C" int snes_mod_audio_set_voice_pitch(int handle, int pitch) {
  ApuLockScope lock;
  ModAudioVoice *v = voice_of_handle(handle);
  if (!v) return 0;
  v->pitch = clamp_int(pitch, kMinPitch, kMaxPitch);
  return 1;
}

extern "C" void snes_mod_audio_stop_voice(int handle) {
  ApuLockScope lock;
  if (ModAudioVoice *v = voice_of_handle(handle)) *v = ModAudioVoice{};
}

extern "C" int snes_mod_audio_voice_active(int handle) {
  ApuLockScope lock;
  return voice_of_handle(handle) ? 1 : 0;
}

extern "C" void snes_mod_audio_stop_all(void) {
  ApuLockScope lock;
  s_reset_generation.fetch_add(1, std::memory_order_relaxed);
  for (ModAudioVoice &v : s_voices) v = ModAudioVoice{};
  s_replace_cursor = 0;
}

extern "C" uint32_t snes_mod_audio_reset_generation(void) {
  return s_reset_generation.load(std::memory_order_relaxed);
}

extern "C" void snes_mod_audio_mix(int16_t *out, int frames, unsigned rate, unsigned channels) {
  if (!out || frames <= 0 || rate < kMinRate || rate > kMaxRate || (channels != 1 && channels != 2)) return;
  // Rate and pitch stay fixed for the block, so each voice's step is worked
  // out once; a voice cleared mid-block is skipped from then on.
  uint64_t steps[kVoices];
  const ModAudioClip *clips[kVoices];
  bool any = false;
  for (int j = 0; j < kVoices; j++) {
    steps[j] = s_voices[j].clip != 0 ? voice_step(s_voices[j], rate) : 0;
    clips[j] = registered_clip(s_voices[j].clip);
    any = any || s_voices[j].clip != 0;
  }
  if (!any) return;
  const bool stereo = channels == 2;
  for (int i = 0; i < frames; i++) {
    int16_t *frame = out + size_t(i) * channels;
    int64_t left = frame[0];
    int64_t right = stereo ? frame[1] : 0;
    for (int j = 0; j < kVoices; j++)
      if (s_voices[j].clip != 0) mix_voice_frame(s_voices[j], clips[j], steps[j], stereo, left, right);
    frame[0] = clamp_sample(left);
    if (stereo) frame[1] = clamp_sample(right);
  }
}
