// Mod audio mixer speed: 8 voices (mono and stereo clips at other rates than
// the output, some resampled by pitch, some looping) mixed into 800-frame
// stereo blocks at 48000 Hz, the way the audio renderer calls it. Prints the
// best average of several runs.
//   bench_mod_audio [blocks per run]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/apu_lock.h"
#include "mods/mod_audio.h"

namespace {

constexpr int kFrames = 800;
constexpr int kRuns = 5;

std::vector<int16_t> Noise(size_t n, uint32_t seed) {
  std::vector<int16_t> s(n);
  for (auto &v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = int16_t(seed >> 16);
  }
  return s;
}

// Starts the 8 voices again (one-shots run out during a run).
void StartVoices(int mono, int stereo) {
  snes_mod_audio_stop_all();
  const int pitches[8] = {1024, 1300, 700, 2048, 1024, 900, 1500, 1100};
  for (int i = 0; i < 8; i++) {
    const int clip = i % 2 ? stereo : mono;
    const int h = i < 4 ? snes_mod_audio_play_loop(clip, 80, 100, 0) : snes_mod_audio_play_voice(clip, 80);
    snes_mod_audio_set_voice_pitch(h, pitches[i]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const int blocks = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (blocks <= 0) {
    std::fprintf(stderr, "bench_mod_audio: blocks per run must be a positive number\n");
    return 2;
  }
  const auto mono_samples = Noise(44100 * 4, 1);
  const auto stereo_samples = Noise(22050 * 4 * 2, 2);
  const int mono = snes_mod_audio_register_pcm_s16(mono_samples.data(), 44100 * 4, 44100, 1);
  const int stereo = snes_mod_audio_register_pcm_s16(stereo_samples.data(), 22050 * 4, 22050, 2);
  if (!mono || !stereo) {
    std::fprintf(stderr, "bench_mod_audio: clips could not be registered\n");
    return 1;
  }
  std::vector<int16_t> block(2 * kFrames);
  double best = 1e30;
  volatile long sink = 0;
  for (int run = 0; run < kRuns; run++) {
    StartVoices(mono, stereo);
    const auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; b++) {
      if (b % 200 == 0) StartVoices(mono, stereo);  // keep all 8 busy
      RtlApuLock();
      snes_mod_audio_mix(block.data(), kFrames, 48000, 2);
      RtlApuUnlock();
      sink = sink + block[size_t(b) % block.size()];
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      blocks;
    if (us < best) best = us;
  }
  std::printf("mod audio: %.1f us per 800-frame block\n", best);
  snes_mod_audio_stop_all();
  snes_mod_audio_unregister(mono);
  snes_mod_audio_unregister(stereo);
  return 0;
}
