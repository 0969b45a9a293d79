#include "mods/mod_audio.h"

#include <atomic>

#include "host/apu_lock.h"

namespace {

// No clip can be registered yet, so there is never an active voice; the
// reset generation is the only state.
std::atomic<uint32_t> s_reset_generation{0};

}  // namespace

extern "C" void snes_mod_audio_stop_all(void) {
  RtlApuLock();
  s_reset_generation.fetch_add(1, std::memory_order_relaxed);
  RtlApuUnlock();
}

extern "C" uint32_t snes_mod_audio_reset_generation(void) {
  return s_reset_generation.load(std::memory_order_relaxed);
}

extern "C" void snes_mod_audio_mix(int16_t *out, int frames, unsigned rate, unsigned channels) {
  if (!out || frames <= 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return;
  // No active voice: the block keeps what it holds.
}
