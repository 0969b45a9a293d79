// Rewind: the ring of memory snapshots (one every interval frames, each slot
// buffer allocated once with headroom over the first measured size and then
// reused), the live thumbnail taken from each drawn picture, the film-strip
// selection and commit, and the 512 x 176 film-strip panel.
#include "host/snes_rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/snes_overlay_draw.h"
#include "host/snes_savestate_menu.h"
#include "runtime/rtl_savestate.h"

namespace {

// The minimum and maximum values bound what the environment variables may set.
constexpr int kDefaultDepth = 60, kMinDepth = 4, kMaxDepth = 240;
constexpr int kDefaultInterval = 6, kMaxInterval = 60;
constexpr size_t kMeasureBuffer = 2u << 20;  // one snapshot to learn its size
constexpr int kFilmPositions = 6;

// All zero means an unused slot, which is how calloc delivers the ring. The buffer is allocated at
// the slot's first snapshot and kept until shutdown.
struct RingSlot {
  uint8_t *buffer;
  size_t size, capacity;
  uint32_t thumb[kThumbPixels];
  bool has_thumb, valid;
};

// Host defaults.
int s_default_enabled = -1, s_default_depth, s_default_interval;

int s_enabled = 1;
bool s_configured;
int s_depth = kDefaultDepth, s_interval = kDefaultInterval;
RingSlot *s_ring;
// s_head is the slot the next snapshot goes into, so the newest is the one before it, wrapping
// round. With a depth of 60 and s_head = 2, three steps before the newest is 2 - 3 - 1 = -2, slot
// 58. s_frame_tick counts frames since the last snapshot was due.
int s_head, s_count, s_frame_tick;
size_t s_blob_size;
bool s_open;
// Steps back from the newest snapshot, which is 0.
int s_sel;
uint32_t s_live_thumb[kThumbPixels];
bool s_have_live_thumb;
uint32_t s_panel[kRewindPanelWidth * kRewindPanelHeight];

bool Active() { return s_enabled && s_ring; }

// The ring slot of the snapshot `back` steps before the newest.
int SlotOf(int back) { return ((s_head - back - 1) % s_depth + s_depth) % s_depth; }

// A variable set to the empty string counts as unset.
const char *EnvValue(const char *name) {
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}

void ReadSettings() {
  const char *off = getenv("VORNAK_REWIND");
  // Either side can turn rewind off, and the environment cannot turn it back on once the host
  // default is 0. For the numbers below, the environment wins over the host default, and that over
  // the built-in value.
  if (s_default_enabled == 0 || (off && off[0] == '0')) s_enabled = 0;
  if (const char *v = EnvValue("VORNAK_REWIND_DEPTH")) {
    // atoi yields 0 for text that is not a number, which becomes the minimum depth of 4, and
    // likewise an interval of 1.
    const int d = atoi(v);
    s_depth = d < kMinDepth ? kMinDepth : d > kMaxDepth ? kMaxDepth : d;
  } else {
    s_depth = s_default_depth > 0 ? s_default_depth : kDefaultDepth;
  }
  if (const char *v = EnvValue("VORNAK_REWIND_INTERVAL")) {
    const int i = atoi(v);
    s_interval = i <= 0 ? 1 : i > kMaxInterval ? kMaxInterval : i;
  } else {
    s_interval = s_default_interval > 0 ? s_default_interval : kDefaultInterval;
  }
}

// The first snapshot tells how large one is.
bool MeasureSnapshot() {
  // Measured once and kept until shutdown. A failure stores nothing, so the next due snapshot
  // measures again.
  if (s_blob_size) return true;
  uint8_t *probe = static_cast<uint8_t *>(malloc(kMeasureBuffer));
  if (!probe) return false;
  const size_t size = RtlSaveSnapshotToMemory(probe, kMeasureBuffer);
  free(probe);
  if (!size) return false;
  s_blob_size = size;
  fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", size,
          (double)s_depth * (double)size / 1048576.0);
  return true;
}

void TakeSnapshot() {
  if (!MeasureSnapshot()) return;
  RingSlot &slot = s_ring[s_head];
  if (!slot.buffer) {
    // The headroom lets later snapshots grow. A measured 300000 bytes gives 300000 + 37500 + 4096
    // = 341596.
    const size_t capacity = s_blob_size + s_blob_size / 8 + 4096;
    slot.buffer = static_cast<uint8_t *>(malloc(capacity));
    slot.capacity = slot.buffer ? capacity : 0;
    // s_head has not moved, so the next due snapshot tries this same slot again.
    if (!slot.buffer) return;
  }
  const size_t size = RtlSaveSnapshotToMemory(slot.buffer, slot.capacity);
  if (!size) {
    // In a full ring this slot is the oldest snapshot and is still counted. The buffer may have
    // been partly overwritten, so clearing valid makes snes_rewind_commit refuse it.
    slot.valid = false;
    return;
  }
  slot.size = size;
  slot.valid = true;
  // If no new picture was noted for this snapshot, the last thumbnail is used again.
  slot.has_thumb = s_have_live_thumb;
  if (s_have_live_thumb) memcpy(slot.thumb, s_live_thumb, sizeof(slot.thumb));
  // Moves on only after success. Once the ring is full, s_head stands on the oldest snapshot and
  // the next one replaces it.
  s_head = (s_head + 1) % s_depth;
  if (s_count < s_depth) s_count++;
}

// ---- Panel ----------------------------------------------------------------------------------

constexpr int kPW = kRewindPanelWidth, kPH = kRewindPanelHeight;
constexpr uint32_t kFill = 0xE0101014u, kGold = 0xFFFFD24Du, kLabel = 0xFFE2E5EBu,
                   kTrack = 0xFF303030u, kTrackDone = 0xFFE0E0E0u, kNoThumb = 0xFF202028u,
                   kFrame = 0xFF404048u, kWhite = 0xFFFFFFFFu, kBar = 0xFF171B25u,
                   kBadgeA = 0xFF6BE06Bu, kBadgeB = 0xFFFF6B6Bu;

void DrawTime() {
  // Counts 60 frames to the second.
  const float t = (float)s_sel * (float)s_interval / 60.0f;
  int whole = (int)t;
  int tenths = (int)((t - (float)(int)t) * 10.0f + 0.5f);
  // Rounding can reach ten tenths: 17 steps of 7 frames are 1.983 seconds, which gives 1 and 10
  // and must carry to 2.0.
  if (tenths == 10) {
    tenths = 0;
    whole++;
  }
  char text[32];
  const int len = snprintf(text, sizeof(text), "-%d.%dS", whole, tenths);
  // Right-aligned to x = 500, at 16 pixels for each double-size character.
  snes_ovl_draw_text(s_panel, kPW, kPH, 500 - 16 * len, 10, text, kLabel, 2);
}

// The selected moment on a line from the oldest (left) to the newest (right).
void DrawTimeline() {
  snes_ovl_fill_rect(s_panel, kPW, kPH, 12, 30, 488, 4, kTrack);
  // Also keeps the division below from dividing by zero.
  if (s_count <= 1) return;
  // The last bright column. With 5 snapshots, selection 0 gives 499 and selection 1 gives 499 -
  // 122 = 377; the oldest would give 11 and is held at 13, so a sliver stays visible.
  int end = 499 - s_sel * 488 / (s_count - 1);
  if (end < 13) end = 13;
  snes_ovl_fill_rect(s_panel, kPW, kPH, 12, 30, end - 12 + 1, 4, kTrackDone);
}

void DrawFilmPosition(int k, int back) {
  constexpr int kW = 72, kH = 63, kY = 42;
  // Thumbnails are written without clipping, so k must stay within 0 to 5; the last one ends at 12
  // + 390 + 72 = 474 of 512 columns.
  const int x = 12 + 78 * k;
  const RingSlot &slot = s_ring[SlotOf(back)];
  if (slot.has_thumb) {
    for (int j = 0; j < kH; ++j) {
      uint32_t *row = &s_panel[(size_t)(kY + j) * kPW + x];
      const uint32_t *src = &slot.thumb[(size_t)(j * kThumbHeight / kH) * kThumbWidth];
      // Picks the nearest source pixel and forces it opaque, so the thumbnail does not take on the
      // panel's transparency.
      for (int i = 0; i < kW; ++i) row[i] = src[i * kThumbWidth / kW] | 0xFF000000u;
    }
  } else {
    snes_ovl_fill_rect(s_panel, kPW, kPH, x, kY, kW, kH, kNoThumb);
  }
  // The selection gets a white frame two pixels thick, the others a grey one of a single pixel.
  if (back == s_sel) {
    snes_ovl_stroke_rect(s_panel, kPW, kPH, x - 1, kY - 1, kW + 2, kH + 2, kWhite);
    snes_ovl_stroke_rect(s_panel, kPW, kPH, x, kY, kW, kH, kWhite);
  } else {
    snes_ovl_stroke_rect(s_panel, kPW, kPH, x - 1, kY - 1, kW + 2, kH + 2, kFrame);
  }
}

// Six positions, oldest at the left, newest at the right; the window keeps
// the selection inside it.
void DrawFilmStrip() {
  // first is the step count of the rightmost position. With 60 snapshots, selection 10 shows 12
  // down to 7; selection 59 would start at 56 and is pulled back to 54, showing 59 down to 54.
  int first = s_sel - 3 > 0 ? s_sel - 3 : 0;
  if (first + kFilmPositions > s_count) first = s_count - kFilmPositions > 0 ? s_count - kFilmPositions : 0;
  for (int k = 0; k < kFilmPositions; ++k) {
    const int back = first + kFilmPositions - 1 - k;
    // With fewer than six snapshots the left positions stay empty: three of them fill k = 3 to 5.
    if (back < s_count) DrawFilmPosition(k, back);
  }
}

void DrawPanel() {
  // Erases the previous drawing, since the panel buffer is reused.
  snes_ovl_fill_rect(s_panel, kPW, kPH, 0, 0, kPW, kPH, kFill);
  snes_ovl_draw_text(s_panel, kPW, kPH, 12, 10, "REWIND", kGold, 2);
  DrawTime();
  DrawTimeline();
  DrawFilmStrip();
  snes_ovl_fill_rect(s_panel, kPW, kPH, 0, 132, 512, 44, kBar);
  snes_ovl_draw_button(s_panel, kPW, kPH, 12, 145, 'A', kBadgeA);
  snes_ovl_draw_text(s_panel, kPW, kPH, 36, 150, "SELECT", kLabel, 1);
  snes_ovl_draw_button(s_panel, kPW, kPH, 120, 145, 'B', kBadgeB);
  snes_ovl_draw_text(s_panel, kPW, kPH, 144, 150, "BACK", kLabel, 1);
}

}  // namespace

// Takes effect at the next snes_rewind_configure that reads the settings, so call it before that.
// A depth or interval of 0 or less keeps the earlier default.
void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_default_enabled = enabled;
  if (depth > 0) s_default_depth = depth;
  if (interval > 0) s_default_interval = interval;
}

// Needed separately because snes_rewind_shutdown leaves the host defaults in place.
void snes_rewind_clear_defaults(void) {
  s_default_enabled = -1;
  s_default_depth = s_default_interval = 0;
}

void snes_rewind_configure(void) {
  if (s_configured) return;
  // Set before anything can fail, so a disabled or failed setup is not tried again until after a
  // shutdown.
  s_configured = true;
  ReadSettings();
  if (!s_enabled) return;
  s_ring = static_cast<RingSlot *>(calloc((size_t)s_depth, sizeof(RingSlot)));
  if (!s_ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_enabled = 0;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth,
          s_interval, (double)s_depth * s_interval / 60.0);
}

void snes_rewind_shutdown(void) {
  // The slot buffers must go before the ring that holds their pointers, with s_depth still as it
  // was at allocation.
  if (s_ring)
    for (int i = 0; i < s_depth; ++i) free(s_ring[i].buffer);
  free(s_ring);
  s_ring = nullptr;
  s_head = s_count = s_frame_tick = 0;
  s_blob_size = 0;
  s_open = false;
  s_sel = 0;
  s_have_live_thumb = false;
  s_configured = false;
  // ReadSettings only ever switches this off, so it has to be restored for the next configuration.
  s_enabled = 1;
}

int snes_rewind_enabled(void) { return Active() ? 1 : 0; }

void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height) {
  if (!Active() || s_open || !pixels || width < 1 || height < 1) return;
  // Only the picture noted just before a snapshot becomes a thumbnail; the
  // frame count moves only in snes_rewind_note_frame, so whether its next
  // call takes one is known here.
  if (s_frame_tick + 1 < s_interval) return;
  // With an interval of 6, pictures arriving at ticks 0 to 4 are skipped and the one at tick 5 is
  // reduced. The host must therefore note the picture before it calls snes_rewind_note_frame.
  snes_thumb_reduce(pixels, width, height, s_live_thumb);
  s_have_live_thumb = true;
}

void snes_rewind_note_frame(void) {
  // While the strip is open no frames are counted, so the snapshots on show cannot shift under the
  // selection.
  if (!Active() || s_open) return;
  if (++s_frame_tick < s_interval) return;
  s_frame_tick = 0;
  TakeSnapshot();
}

int snes_rewind_open(void) {
  // With a single snapshot there would be nothing to choose between.
  if (!Active() || s_count < 2) return 0;
  s_open = true;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open(void) { return s_open ? 1 : 0; }

int snes_rewind_step(int direction) {
  if (!s_open) return s_sel;
  // A negative direction goes back in time and so raises the step count; zero or a positive one
  // goes towards the newest.
  s_sel += direction < 0 ? 1 : -1;
  if (s_sel > s_count - 1) s_sel = s_count - 1;
  if (s_sel < 0) s_sel = 0;
  return s_sel;
}

float snes_rewind_selected_seconds(void) { return (float)s_sel * (float)s_interval / 60.0f; }

void snes_rewind_commit(void) {
  // Copied first, because snes_rewind_close sets s_sel back to 0.
  const int sel = s_sel;
  if (sel < 0 || sel >= s_count || !s_ring) {
    snes_rewind_close();
    return;
  }
  if (!s_open) return;
  snes_rewind_close();
  const RingSlot &slot = s_ring[SlotOf(sel)];
  if (!slot.valid) return;
  if (!RtlLoadSnapshotFromMemory(slot.buffer, slot.size)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", sel);
    return;
  }
  // Drops the snapshots newer than the one loaded, and only after the load succeeded. With s_head
  // = 10, ten snapshots and sel = 3, slot 6 was loaded; both values become 7, so slot 6 is now the
  // newest and can be chosen again.
  s_count -= sel;
  s_head = ((s_head - sel) % s_depth + s_depth) % s_depth;
  s_frame_tick = 0;
}

void snes_rewind_close(void) {
  s_open = false;
  s_sel = 0;
}

int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open || !s_ring) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // Drawn anew at each call while open, into the one static panel the caller is given.
  DrawPanel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kPW;
  if (height) *height = kPH;
  return 1;
}

int snes_rewind_count(void) { return s_count; }
// Depth and interval read as the built-in values until the first configuration, and a shutdown
// leaves the last configured ones.
int snes_rewind_depth(void) { return s_depth; }
int snes_rewind_interval(void) { return s_interval; }
int snes_rewind_selection(void) { return s_sel; }
