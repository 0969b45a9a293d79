// The mod hooks the emulation calls, before the mod runtime is started.
#include <gtest/gtest.h>

#include <cstring>

#include "host/apu_lock.h"
#include "mods/mod_audio.h"
#include "mods/mod_runtime.h"
#include "mods/snes_text_xlate.h"

namespace {

// Every hook is called cold, so each must cope with a runtime that does not exist yet and give its
// neutral answer.
TEST(ModHooks, AnswerNoModsBeforeStart) {
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 0x12), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "feat"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(nullptr, nullptr), 0);
  char buf[16];
  // Filling the buffer with 'z' shows whether the lookup wrote to it: a refused path must still
  // leave an empty string when the buffer has room.
  memset(buf, 'z', sizeof(buf));
  EXPECT_EQ(snes_mod_runtime_resource_path_c("pkg", "feat", "rom", buf, sizeof(buf)), 0);
  EXPECT_EQ(buf[0], 0);
  memset(buf, 'z', sizeof(buf));
  EXPECT_EQ(snes_mod_runtime_resource_path_c("pkg", "feat", "rom", buf, 0), 0);
  EXPECT_EQ(buf[0], 'z');  // size 0: untouched
  EXPECT_EQ(snes_mod_runtime_resource_path_c(nullptr, nullptr, nullptr, nullptr, 8), 0);
  snes_text_xlate_on_vram_write_c(0x7FFF);
}

TEST(ModHooks, MixLeavesTheBlockAndStopAllBumpsTheGeneration) {
  int16_t block[8] = {1, -2, 3, -4, 5, -6, 7, -8};
  int16_t copy[8];
  memcpy(copy, block, sizeof(block));
  // The block holds 8 samples, enough for 4 stereo frames or 8 mono ones. Rates 8000 and 192000
  // are paired with 7999 and 192001, and the last rows try three channels and frame counts of 0
  // and -1.
  struct Case {
    int frames;
    unsigned rate, channels;
  } cases[] = {{4, 32040, 2}, {8, 8000, 1}, {4, 192000, 2}, {4, 7999, 2}, {4, 192001, 2}, {4, 48000, 3}, {0, 48000, 2}, {-1, 48000, 2}};
  for (const auto &c : cases) {
    snes_mod_audio_mix(block, c.frames, c.rate, c.channels);
    EXPECT_EQ(memcmp(block, copy, sizeof(block)), 0);
  }
  snes_mod_audio_mix(nullptr, 4, 48000, 2);
  // Only differences from this reading are checked, because earlier calls in the same process may
  // already have raised the counter.
  uint32_t g = snes_mod_audio_reset_generation();
  snes_mod_audio_stop_all();
  EXPECT_EQ(snes_mod_audio_reset_generation(), g + 1);
  EXPECT_EQ(apu_lock_depth(), 0u);
  RtlApuLock();  // stop-all nests inside a held lock
  snes_mod_audio_stop_all();
  EXPECT_EQ(apu_lock_depth(), 1u);
  RtlApuUnlock();
  EXPECT_EQ(snes_mod_audio_reset_generation(), g + 2);
}

}  // namespace
