// Photosensitivity filter for presented pictures: measures each picture's
// average colour on a sparse grid, detects large jumps and rapid reversals
// between brightening and darkening, and while a jump exceeds the limit
// moves the picture only part of the way from the previous presented one.
// Works in place on 32-bit 0xAARRGGBB pictures.
#pragma once
#include <cstdint>

struct FlashGuard;

// Statistics, 32 bytes.
struct FlashGuardStats {
  uint64_t pictures_seen;
  uint64_t pictures_attenuated;
  uint64_t flash_episodes;
  uint32_t largest_change;
  uint32_t episode_active;  // 1 while an episode's countdown runs
};
static_assert(sizeof(FlashGuardStats) == 32, "statistics record is 32 bytes");

// A new state with limit 12, or null.
FlashGuard *recomp_flash_guard_create(void);
void recomp_flash_guard_destroy(FlashGuard *guard);
// Limit clamped to 0..255; 0 switches the filter off.
void recomp_flash_guard_set_limit(FlashGuard *guard, int limit);
int recomp_flash_guard_get_limit(const FlashGuard *guard);
// Forgets the history and any episode; statistics stay.
void recomp_flash_guard_reset(FlashGuard *guard);
// Filters the picture in place; 1 when it was attenuated.
int recomp_flash_guard_apply(FlashGuard *guard, uint32_t *pixels, int width, int height, int pitch);
void recomp_flash_guard_get_stats(const FlashGuard *guard, FlashGuardStats *stats);
