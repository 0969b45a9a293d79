/*
 * Averages each picture with the unblended one before it, in place, and keeps its own packed copy
 * of that earlier picture. The first picture after creation, a reset or a size change has nothing
 * to blend with, so recomp_frame_blend_apply stores it and returns 0. Later calls blend and
 * replace the history in the same pass, while recomp_frame_blend_apply_holding only reads it.
 */
#include "host/recomp_frame_blend.h"

#include <cstdlib>
#include <cstring>

struct FrameBlend {
  uint32_t *history;  // previous guest picture, rows packed
  size_t capacity;    // pixels the history holds
  int width, height;
  bool valid;
};

namespace {

// Floor of the per-channel average of two pixels, on whole words.
inline uint32_t Average(uint32_t a, uint32_t b) { return (a & b) + ((a ^ b) >> 1 & 0x7F7F7F7Fu); }

uint32_t *Row(uint32_t *pixels, int pitch, int y) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + (size_t)y * pitch);
}

bool Usable(const FrameBlend *b, const uint32_t *pixels, int width, int height, int pitch) {
  // The pitch is in bytes and is compared in 64 bits, so a large width times 4 cannot overflow.
  return b && pixels && width >= 1 && height >= 1 && (int64_t)pitch >= (int64_t)width * 4;
}

// A different size or no history yet: make room and forget the history.
// False when the buffer could not grow (the state is then unchanged).
bool Resize(FrameBlend *b, int width, int height) {
  const size_t need = (size_t)width * (size_t)height;
  if (need > b->capacity) {
    void *grown = realloc(b->history, need * sizeof(uint32_t));
    if (!grown) return false;
    b->history = static_cast<uint32_t *>(grown);
    b->capacity = need;
  }
  b->width = width;
  b->height = height;
  // The stored rows were packed for the old width, so they cannot be blended with the new picture.
  b->valid = false;
  return true;
}

bool SameSize(const FrameBlend *b, int width, int height) {
  return b->history && b->width == width && b->height == height;
}

}  // namespace

FrameBlend *recomp_frame_blend_create(void) {
  return static_cast<FrameBlend *>(calloc(1, sizeof(FrameBlend)));
}

void recomp_frame_blend_destroy(FrameBlend *blend) {
  if (!blend) return;
  free(blend->history);
  free(blend);
}

void recomp_frame_blend_reset(FrameBlend *blend) {
  if (blend) blend->valid = false;
}

int recomp_frame_blend_apply(FrameBlend *b, uint32_t *pixels, int width, int height, int pitch) {
  if (!Usable(b, pixels, width, height, pitch)) return 0;
  if (!SameSize(b, width, height) && !Resize(b, width, height)) return 0;
  if (!b->valid) {
    for (int y = 0; y < height; ++y)
      memcpy(b->history + (size_t)y * width, Row(pixels, pitch, y), (size_t)width * 4);
    b->valid = true;
    return 0;
  }
  for (int y = 0; y < height; ++y) {
    uint32_t *row = Row(pixels, pitch, y);
    uint32_t *hist = b->history + (size_t)y * width;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      // The originals are held in locals because the row is overwritten before they go into the
      // history.
      const uint32_t c0 = row[x], c1 = row[x + 1], c2 = row[x + 2], c3 = row[x + 3];
      // Shared bits plus half of the differing bits: 0xFF000010 and 0xFF000021 give 0xFF000000 +
      // 0x18 = 0xFF000018.
      row[x] = Average(c0, hist[x]);
      row[x + 1] = Average(c1, hist[x + 1]);
      row[x + 2] = Average(c2, hist[x + 2]);
      row[x + 3] = Average(c3, hist[x + 3]);
      hist[x] = c0, hist[x + 1] = c1, hist[x + 2] = c2, hist[x + 3] = c3;
    }
    // Takes the columns left over when the width is not a multiple of 4, such as the last 2 of
    // 258.
    for (; x < width; ++x) {
      const uint32_t c = row[x];
      row[x] = Average(c, hist[x]);
      hist[x] = c;
    }
  }
  return 1;
}

int recomp_frame_blend_apply_holding(FrameBlend *b, uint32_t *pixels, int width, int height,
                                     int pitch) {
  if (!Usable(b, pixels, width, height, pitch)) return 0;
  if (!SameSize(b, width, height)) {
    // Only makes room and marks the history invalid. The result does not matter, as there is
    // nothing to blend either way; the next recomp_frame_blend_apply fills the history.
    Resize(b, width, height);
    return 0;
  }
  if (!b->valid) return 0;
  for (int y = 0; y < height; ++y) {
    uint32_t *row = Row(pixels, pitch, y);
    const uint32_t *hist = b->history + (size_t)y * width;
    for (int x = 0; x < width; ++x) row[x] = Average(row[x], hist[x]);
  }
  return 1;
}
