/*
 * Softens sudden jumps in the average colour of presented pictures. Each call to
 * recomp_flash_guard_apply measures the incoming picture, lets TrackChange update the direction
 * and episode state, then either shows the picture unchanged or has Attenuate pull it towards the
 * last presented one. Two averages are carried between calls, one of the pictures as they came in
 * and one of what was presented. A new size or a reset drops this history, and the next picture
 * then passes unfiltered.
 */
#include "host/recomp_flash_guard.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kEpisodeLength = 44;  // pictures an episode lasts after a reversal

struct Averages {
  int c[3];  // blue, green, red
};
}  // namespace

struct FlashGuard {
  uint32_t *prev;  // last presented picture, rows packed
  // Counted in pixels; it only grows, so going back to a smaller size needs no allocation.
  size_t capacity;
  int width, height;
  bool valid;
  int limit;
  // output is the average of what was presented, measured that of the picture before filtering.
  Averages output, measured;
  int consecutive, direction, countdown;
  FlashGuardStats stats;
};

namespace {

const uint32_t *Row(const uint32_t *pixels, int pitch, int y) {
  return reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                            (size_t)y * pitch);
}

// Average colour over every second row and every fourth column.
Averages Measure(const uint32_t *pixels, int width, int height, int pitch) {
  uint64_t sum[3] = {0, 0, 0};
  uint64_t samples = 0;
  for (int y = 0; y < height; y += 2) {
    const uint32_t *row = Row(pixels, pitch, y);
    for (int x = 0; x < width; x += 4) {
      const uint32_t p = row[x];
      sum[0] += p & 0xFF;
      sum[1] += (p >> 8) & 0xFF;
      sum[2] += (p >> 16) & 0xFF;
      ++samples;
    }
  }
  if (samples == 0) samples = 1;
  Averages a;
  for (int i = 0; i < 3; ++i) a.c[i] = (int)(sum[i] / samples);
  return a;
}

// The largest channel decides, so a jump in one colour counts in full: (10, 10, 200) against (10,
// 10, 20) gives 180.
int LargestDifference(const Averages &a, const Averages &b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) {
    const int v = abs(a.c[i] - b.c[i]);
    if (v > d) d = v;
  }
  return d;
}

void Forget(FlashGuard *g) {
  g->valid = false;
  g->consecutive = 0;
  g->direction = 0;
  g->countdown = 0;
}

void CountDown(FlashGuard *g) {
  if (g->countdown > 0) --g->countdown;
}

void KeepPicture(FlashGuard *g, const uint32_t *pixels, int pitch) {
  for (int y = 0; y < g->height; ++y)
    memcpy(g->prev + (size_t)y * g->width, Row(pixels, pitch, y), (size_t)g->width * 4);
}

// Follows the direction of large changes; a reversal starts or extends a
// flash episode.
void TrackChange(FlashGuard *g, const Averages &m) {
  // The signed sum gives the direction, the largest channel the size. Channels that cancel out,
  // such as +30 blue and -30 red, give no direction.
  int s = 0;
  for (int i = 0; i < 3; ++i) s += m.c[i] - g->measured.c[i];
  const int d = LargestDifference(m, g->measured);
  if ((uint32_t)d > g->stats.largest_change) g->stats.largest_change = (uint32_t)d;
  // A small change leaves direction alone, so a reversal is still noticed after calm pictures in
  // between.
  if (s == 0 || d < g->limit) {
    CountDown(g);
  } else {
    const int dir = s > 0 ? 1 : -1;
    if (g->direction != 0 && g->direction != dir) {
      // A reversal during a running episode only refills the countdown; it is not counted as
      // another episode.
      if (g->countdown == 0) g->stats.flash_episodes++;
      g->countdown = kEpisodeLength;
    } else {
      CountDown(g);
    }
    g->direction = dir;
  }
  g->measured = m;
}

// Moves each channel part of the way from the previous output; the result
// goes into both the picture and the previous output.
void Attenuate(FlashGuard *g, uint32_t *pixels, int pitch, int factor) {
  for (int y = 0; y < g->height; ++y) {
    uint32_t *row = const_cast<uint32_t *>(Row(pixels, pitch, y));
    uint32_t *prev = g->prev + (size_t)y * g->width;
    for (int x = 0; x < g->width; ++x) {
      // Both words are read first because row and prev are overwritten below with the blended
      // pixel; alpha comes from the new picture.
      const uint32_t c = row[x], p = prev[x];
      uint32_t out = c & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const int cur = (int)((c >> shift) & 0xFF), old = (int)((p >> shift) & 0xFF);
        out |= (uint32_t)((old + (((cur - old) * factor) >> 8)) & 0xFF) << shift;
      }
      row[x] = out;
      prev[x] = out;
    }
  }
}

}  // namespace

FlashGuard *recomp_flash_guard_create(void) {
  FlashGuard *g = static_cast<FlashGuard *>(calloc(1, sizeof(FlashGuard)));
  if (g) g->limit = 12;
  return g;
}

void recomp_flash_guard_destroy(FlashGuard *guard) {
  if (!guard) return;
  free(guard->prev);
  free(guard);
}

void recomp_flash_guard_set_limit(FlashGuard *guard, int limit) {
  if (guard) guard->limit = limit < 0 ? 0 : limit > 255 ? 255 : limit;
}

int recomp_flash_guard_get_limit(const FlashGuard *guard) { return guard ? guard->limit : 0; }

void recomp_flash_guard_reset(FlashGuard *guard) {
  if (guard) Forget(guard);
}

int recomp_flash_guard_apply(FlashGuard *g, uint32_t *pixels, int width, int height, int pitch) {
  if (!g || !pixels || width < 1 || height < 1 || (int64_t)pitch < (int64_t)width * 4 || g->limit == 0)
    return 0;
  if (!g->prev || g->width != width || g->height != height) {
    const size_t need = (size_t)width * (size_t)height;
    if (need > g->capacity) {
      // When realloc fails the old buffer stays valid and still matches the stored size, so the
      // state is left as it was.
      void *grown = realloc(g->prev, need * sizeof(uint32_t));
      if (!grown) return 0;
      g->prev = static_cast<uint32_t *>(grown);
      g->capacity = need;
    }
    g->width = width;
    g->height = height;
    Forget(g);
  }
  g->stats.pictures_seen++;
  const Averages m = Measure(pixels, width, height, pitch);
  if (!g->valid) {
    CountDown(g);
    g->measured = m;
    KeepPicture(g, pixels, pitch);
    g->valid = true;
    g->consecutive = 0;
    g->output = m;
    return 0;
  }
  TrackChange(g, m);
  const int t = LargestDifference(m, g->output);
  // Outside an episode at most two pictures in a row are attenuated, so a lasting scene change
  // shows in full on the third. During an episode the limit applies to every picture.
  if (t > g->limit && (g->consecutive <= 1 || g->countdown > 0)) {
    // With limit 12 and a jump of 100, f is 3072 / 100 = 30, and a channel going from 50 to 150 is
    // shown as 50 + (3000 >> 8) = 61.
    int f = g->limit * 256 / t;
    f = f < 1 ? 1 : f > 255 ? 255 : f;
    Attenuate(g, pixels, pitch, f);
    g->consecutive++;
    g->stats.pictures_attenuated++;
    g->output = Measure(pixels, width, height, pitch);
    return 1;
  }
  g->consecutive = 0;
  KeepPicture(g, pixels, pitch);
  g->output = m;
  return 0;
}

void recomp_flash_guard_get_stats(const FlashGuard *guard, FlashGuardStats *stats) {
  if (!stats) return;
  if (!guard) {
    memset(stats, 0, sizeof(*stats));
    return;
  }
  *stats = guard->stats;
  // Derived on reading; the stored field is not kept up to date.
  stats->episode_active = guard->countdown > 0 ? 1 : 0;
}
