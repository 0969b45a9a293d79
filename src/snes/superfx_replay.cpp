// Super FX replays: the widescreen replay re-runs a job on a private copy with
// its horizontal bounds widened and draws into byte-per-pixel buffers; the
// presentation replay hands an armed copy to caller callbacks at STOP.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/superfx_internal.h"

namespace {

// Counted in steps, not clocks. It bounds each replay loop, so a job that never clears GO still
// hands control back.
constexpr uint32_t kDefaultReplayGuard = 20000000;
uint32_t s_replay_guard = kDefaultReplayGuard;

uint16_t read_le16(const uint8_t *ram, uint32_t offset) {
  return (uint16_t)(ram[offset] | (ram[offset + 1] << 8));
}

// Plain free is enough for replay_copy, since sfx_copy_record left it without arrays of its own.
// Nulling the pointers lets this run again and lets superfx_set_widescreen allocate afresh.
void free_widescreen_buffers(SuperFx *s) {
  free(s->pic_a);
  free(s->pic_b);
  free(s->pic_c);
  free(s->pic_d);
  free(s->replay_copy);
  free(s->ram_snapshot);
  s->pic_a = s->pic_b = s->pic_c = s->pic_d = nullptr;
  s->replay_copy = nullptr;
  s->ram_snapshot = nullptr;
}

// All or nothing: after a failure each pointer is null again. That is why callers may test pic_a
// alone to learn whether the set exists. The snapshot needs no clearing because arm_widescreen
// overwrites it whole.
bool allocate_widescreen_buffers(SuperFx *s) {
  s->pic_a = static_cast<uint8_t *>(calloc(kSuperFxPictureBytes, 1));
  s->pic_b = static_cast<uint8_t *>(calloc(kSuperFxPictureBytes, 1));
  s->pic_c = static_cast<uint8_t *>(calloc(kSuperFxPictureBytes, 1));
  s->pic_d = static_cast<uint8_t *>(calloc(kSuperFxPictureBytes, 1));
  s->replay_copy = static_cast<SuperFx *>(calloc(1, sizeof(SuperFx)));
  s->ram_snapshot = static_cast<uint8_t *>(malloc(s->ram_size));
  if (s->pic_a && s->pic_b && s->pic_c && s->pic_d && s->replay_copy && s->ram_snapshot) return true;
  free_widescreen_buffers(s);
  return false;
}

// Keeps the record, its RAM copy and the callbacks; just the pending work is dropped, so a STOP
// that follows requests no replay.
void disarm_presentation(SuperFx *s) {
  if (!s->presentation) return;
  s->presentation->armed = 0;
  s->presentation->run_requested = 0;
}

// Makes `copy` a replay copy of `live` running on `ram`.
void prepare_copy(SuperFx *copy, const SuperFx *live, uint8_t *ram) {
  // The record copy still points at the live RAM, so the pointer must be replaced before the copy
  // runs. The contents of `ram` are left to the caller. With mode 0, no presentation and nothing
  // armed, sfx_on_go and sfx_on_stop do nothing for the copy, so a replay cannot start another
  // one.
  sfx_copy_record(copy, live);
  copy->ram = ram;
  copy->presentation = nullptr;
  copy->enhancement_mode = 0;
  copy->armed = copy->render_pending = copy->replay = 0;
  copy->hook_count = 0;
}

// Steps `s` while GO stays set, within the guard. True when it stopped.
bool run_to_stop(SuperFx *s) {
  // GO is tested before each step, so a copy that is already stopped succeeds without running. The
  // test after the loop catches a job whose last permitted step was the one that stopped it.
  for (uint32_t i = 0; i < s_replay_guard; i++) {
    if (!(s->sfr & kSfrGo)) return true;
    superfx_run_one(s);
  }
  return !(s->sfr & kSfrGo);
}

void arm_presentation(SuperFx *s) {
  SuperFxPresentation *p = s->presentation;
  // Runs at GO, before the job has changed anything; bank and R15 pick out the one job to replay.
  // A null begin callback means nothing is armed.
  if (!p->begin || s->pbr != p->trigger_bank || s->r[15] != p->trigger_address) return;
  prepare_copy(&p->copy, s, p->ram_copy);
  memcpy(p->ram_copy, s->ram, s->ram_size);
  // begin comes after the memcpy, so what it changes in ram_copy is what the replay will run on.
  // Returning 0 declines this job.
  p->armed = p->begin(p->user, s, p->ram_copy) ? 1 : 0;
  p->run_requested = 0;
}

void arm_widescreen(SuperFx *s) {
  if (!s->extra || s->pbr != s->trigger_bank || s->r[15] != s->trigger_address) return;
  // The replay_copy test also stops a widescreen replay from arming itself: its record keeps mode
  // 1 and a nonzero extra, but sfx_copy_record cleared this pointer.
  if (!s->pic_a || !s->replay_copy || !s->ram_snapshot) return;
  // Both words must lie inside the RAM; offsets outside it do not arm.
  if ((uint32_t)s->left_offset + 1 >= s->ram_size || (uint32_t)s->right_offset + 1 >= s->ram_size) return;
  s->left_value = read_le16(s->ram, s->left_offset);
  s->right_value = read_le16(s->ram, s->right_offset);
  if (s->right_value < s->left_value) return;
  // right_value is the last column, hence the 1. With right_value 223 and extra 64 the width is
  // 223 + 128 + 1 = 352; with the largest extra, 288, it is exactly the limit of 800.
  const uint32_t width = (uint32_t)s->right_value + 2u * s->extra + 1u;
  if (width > 800) return;
  s->width = (uint16_t)width;
  // State and RAM are saved together at GO, because the live job is about to overwrite both and
  // the replay has to start from the same point.
  sfx_copy_record(s->replay_copy, s);
  memcpy(s->ram_snapshot, s->ram, s->ram_size);
  s->armed = 1;
}

void run_presentation_replay(SuperFx *s) {
  SuperFxPresentation *p = s->presentation;
  // Cleared before the run, so the next sfx_after_step does not repeat it. When the guard ran out,
  // complete receives null in place of the presentation.
  p->run_requested = 0;
  const bool finished = run_to_stop(&p->copy);
  if (p->complete) p->complete(p->user, finished ? p : nullptr);
}

// Reads the colour index of pixel (x, y) from the bit-planes, with no time charged.
uint8_t read_pixel(const SuperFx *s, uint8_t x, uint8_t y) {
  uint8_t c = 0;
  const int bpp = sfx_bpp(s);
  for (int i = 0; i < bpp; i++) {
    // Plane i supplies bit i of the colour, and the leftmost pixel is the top bit of its byte: x =
    // 10 gives 10 & 7 = 2, so bit 5 is read. A plane outside the RAM counts as 0.
    const int32_t at = sfx_plane_offset(s, x, y, i);
    const uint8_t byte = at >= 0 ? s->ram[(uint32_t)at & s->ram_mask] : 0;
    c |= (uint8_t)(((byte >> (7 - (x & 7))) & 1) << i);
  }
  return c;
}

void fill_background(const SuperFx *w) {
  for (uint32_t y = 0; y < w->height; y++) {
    // The original picture lands `extra` columns in. With right_value 223 and extra 64 it fills
    // columns 64 to 287 of 352, and 64 columns on either side stay as sfx_after_step cleared them.
    for (uint32_t k = 0; k <= w->right_value; k++) {
      w->pic_a[y * w->width + k + w->extra] = read_pixel(w, (uint8_t)k, (uint8_t)y);
    }
  }
}

}  // namespace

// The old contents of dst are overwritten without being freed, so dst may be raw memory but must
// not own anything. dst->ram still aliases the source's RAM until the caller replaces it.
void sfx_copy_record(SuperFx *dst, const SuperFx *src) {
  memcpy(dst, src, sizeof(*dst));
  dst->hooks = nullptr;
  dst->hook_count = dst->hook_capacity = 0;
  dst->pic_a = dst->pic_b = dst->pic_c = dst->pic_d = nullptr;
  dst->replay_copy = nullptr;
  dst->ram_snapshot = nullptr;
  dst->presentation = nullptr;
}

// Neither the record itself nor its RAM is freed; both remain the caller's.
void superfx_release_copy(SuperFx *copy) {
  // A copy owns none of the arrays it points at (sfx_copy_record cleared
  // them); only what was allocated into it afterwards is released.
  if (!copy) return;
  free(copy->hooks);
  copy->hooks = nullptr;
  copy->hook_count = copy->hook_capacity = 0;
}

void sfx_free_enhancements(SuperFx *s) {
  free_widescreen_buffers(s);
  if (s->presentation) {
    free(s->presentation->ram_copy);
    free(s->presentation);
    s->presentation = nullptr;
  }
}

void superfx_set_replay_guard_for_test(uint32_t steps) { s_replay_guard = steps ? steps : kDefaultReplayGuard; }

// Control passes from here to sfx_on_stop and then sfx_after_step: GO saves the starting state,
// STOP marks the replay as due, and the replay runs after the step. The mode selects one kind of
// replay, and mode 0 arms neither.
void sfx_on_go(SuperFx *s) {
  if (s->enhancement_mode == 2 && s->presentation) arm_presentation(s);
  else if (s->enhancement_mode == 1) arm_widescreen(s);
}

// Sets flags and runs nothing, so the replay does not start inside the step that is stopping the
// GSU.
void sfx_on_stop(SuperFx *s) {
  if (s->presentation && s->presentation->armed) {
    s->presentation->run_requested = 1;
    s->presentation->armed = 0;
  }
  if (s->armed) {
    s->armed = 0;
    if (s->enhancement_mode == 1) s->render_pending = 1;
  }
}

void sfx_after_step(SuperFx *s) {
  if (s->presentation && s->presentation->run_requested) run_presentation_replay(s);
  if (s->render_pending) {
    s->render_pending = 0;
    // The replay draws over these buffers, so leftovers of an earlier frame would show wherever it
    // draws nothing.
    if (s->pic_a) memset(s->pic_a, 0, kSuperFxPictureBytes);
    if (s->pic_b) memset(s->pic_b, 0, kSuperFxPictureBytes);
    s->render_result = (uint8_t)render_widescreen_frame(s);
  }
}

// Works on a temporary record and RAM, so the live GSU is untouched and the snapshot can be used
// again. Only the pictures are shared with `s`. Returns 1 when the job stopped within the guard.
int render_widescreen_frame(SuperFx *s) {
  if (s->enhancement_mode != 1 || !s->replay_copy || !s->ram_snapshot || !s->pic_a || !s->pic_b) return 0;
  uint8_t *ram = static_cast<uint8_t *>(malloc(s->ram_size));
  SuperFx *w = static_cast<SuperFx *>(malloc(sizeof(SuperFx)));
  if (!ram || !w) {
    free(ram);
    free(w);
    return 0;
  }
  sfx_copy_record(w, s->replay_copy);
  memcpy(ram, s->ram_snapshot, s->ram_size);
  w->ram = ram;
  // Taken from the live record, so a height set after GO still applies to this frame.
  w->width = s->width;
  w->extra = s->extra;
  w->height = s->height;
  w->left_value = s->left_value;
  w->right_value = s->right_value;
  w->replay = 1;
  w->armed = w->render_pending = 0;
  w->hook_count = 0;
  w->pic_a = s->pic_a;  // borrowed
  w->pic_b = s->pic_b;
  // Done before the bounds are written, so a bound that shares an address with a listed word keeps
  // its widened value. Offsets whose word would pass the end of the RAM are skipped.
  for (uint32_t i = 0; i < w->zero_word_count && i < 8; i++) {
    const uint32_t o = w->zero_words[i];
    if (o + 1 < w->ram_size) ram[o] = ram[o + 1] = 0;
  }
  // Pixels still in the caches have not reached the bit-planes, and fill_background reads those.
  // No clocks are charged.
  sfx_flush_pixel_caches(w, false);
  fill_background(w);
  // For bounds 0 and 223 with extra 64 the job now sees 64 and 351, the latter being the last
  // column of a 352-wide picture. The offsets came with the copy and were checked against the RAM
  // size when it was armed.
  const uint16_t left = (uint16_t)(w->left_value + w->extra), right = (uint16_t)(w->right_value + 2 * w->extra);
  ram[w->left_offset] = (uint8_t)left;
  ram[w->left_offset + 1] = (uint8_t)(left >> 8);
  ram[w->right_offset] = (uint8_t)right;
  ram[w->right_offset + 1] = (uint8_t)(right >> 8);
  int result = 1;
  if ((w->sfr & kSfrGo) && !run_to_stop(w)) {
    fputs("[superfx] widescreen replay exceeded guard\n", stderr);
    result = 0;
  }
  free(ram);
  free(w);
  return result;
}

// ------------------------------------------------------------ settings

void superfx_set_enhancement_mode(SuperFx *s, uint32_t mode) {
  if (!s) return;
  if (mode >= 3) mode = 0;
  // Setting the current mode again keeps its settings and frame. A real change resets the
  // widescreen settings but leaves the buffers allocated, and the presentation's trigger and
  // callbacks survive for a return to mode 2.
  if (mode == s->enhancement_mode) return;
  s->enhancement_mode = mode;
  disarm_presentation(s);
  s->zero_word_count = 0;
  s->width = s->extra = 0;
  s->height = 0;
  s->armed = s->render_pending = s->replay = s->frame_ready = s->render_result = 0;
}

uint32_t superfx_get_enhancement_mode(const SuperFx *s) { return s ? s->enhancement_mode : 0; }

void superfx_set_widescreen(SuperFx *s, uint32_t extra, uint8_t bank, uint16_t address, uint16_t left_offset,
                            uint16_t right_offset, uint32_t height) {
  if (!s) return;
  if (s->enhancement_mode != 1) {
    s->extra = 0;
    return;
  }
  if (height > 192) height = 192;
  if (extra > 288) extra = 288;
  s->trigger_bank = bank;
  s->trigger_address = address;
  s->left_offset = left_offset;
  s->right_offset = right_offset;
  s->height = (uint8_t)height;
  // Zero turns the replay off and withdraws the finished frame. The buffers stay for later use.
  if (extra == 0) {
    s->render_result = s->armed = s->render_pending = s->replay = s->frame_ready = 0;
    s->extra = 0;
    return;
  }
  // A frame drawn with another margin no longer matches, so it is withdrawn. Repeating the same
  // value keeps it.
  if (extra != s->extra) {
    s->extra = (uint16_t)extra;
    s->frame_ready = s->render_result = 0;
  }
  // If memory runs out, extra becomes 0, which keeps arm_widescreen from arming.
  if (!s->pic_a && !allocate_widescreen_buffers(s)) s->extra = 0;
}

void superfx_set_widescreen_replay_zero_words(SuperFx *s, const uint16_t *offsets, uint32_t count) {
  if (!s) return;
  // A null list or another mode empties the list. The replay takes the count from the copy made at
  // GO, so a change during a job counts from the next one.
  if (s->enhancement_mode != 1 || !offsets) {
    s->zero_word_count = 0;
    return;
  }
  if (count > 8) count = 8;
  memcpy(s->zero_words, offsets, count * sizeof(uint16_t));
  s->zero_word_count = (uint8_t)count;
}

void superfx_latch_widescreen_frame(SuperFx *s) {
  if (!s || s->enhancement_mode != 1 || s->render_result != 1) return;
  // Swaps the drawn pair with the shown pair, so the next replay draws into the old frame while
  // this one stays readable. Clearing render_result keeps one replay from being latched twice;
  // after a failed replay the previous frame remains.
  uint8_t *a = s->pic_a, *b = s->pic_b;
  s->pic_a = s->pic_c;
  s->pic_b = s->pic_d;
  s->pic_c = a;
  s->pic_d = b;
  s->frame_ready = 1;
  s->render_result = 0;
}

int superfx_get_widescreen_frame(SuperFx *s, const uint8_t **colours_out, const uint8_t **coverage_out,
                                 uint32_t *width_out, uint32_t *height_out) {
  // On 0 the outputs are not written. The pictures still belong to `s`, rows are `width` bytes
  // apart, and the pointers should be fetched again after each latch.
  if (!s || s->enhancement_mode != 1 || !s->frame_ready || !s->pic_c || !s->pic_d) return 0;
  if (colours_out) *colours_out = s->pic_c;
  if (coverage_out) *coverage_out = s->pic_d;
  if (width_out) *width_out = s->width;
  if (height_out) *height_out = s->height;
  return 1;
}

int superfx_set_presentation_replay(SuperFx *s, uint8_t bank, uint16_t address, SuperFxPresentBegin begin,
                                    SuperFxPresentComplete complete, uint64_t user) {
  if (!s || s->enhancement_mode != 2) return 0;
  if (!s->presentation) {
    SuperFxPresentation *p = static_cast<SuperFxPresentation *>(calloc(1, sizeof(SuperFxPresentation)));
    uint8_t *copy = static_cast<uint8_t *>(malloc(s->ram_size));
    if (!p || !copy) {
      free(p);
      free(copy);
      return 0;
    }
    p->ram_copy = copy;
    s->presentation = p;
  }
  SuperFxPresentation *p = s->presentation;
  // Repeating the same arguments leaves an armed job alone, while a change drops it, so a copy
  // prepared for the old callbacks never reaches the new ones.
  if (p->trigger_bank != bank || p->trigger_address != address || p->begin != begin || p->complete != complete ||
      p->user != user) {
    p->armed = p->run_requested = 0;
  }
  p->trigger_bank = bank;
  p->trigger_address = address;
  p->begin = begin;
  p->complete = complete;
  p->user = user;
  return 1;
}

int superfx_replay_snapshot(SuperFx *s, uint8_t *ram, SuperFx *out) {
  // The caller supplies ram_size bytes already holding the contents to run on. The record and RAM
  // must differ from the live ones, since the run changes both. 0 means refused or not stopped
  // within the guard.
  if (!s || !ram || !out || out == s || ram == s->ram || s->enhancement_mode != 2) return 0;
  prepare_copy(out, s, ram);
  if (!(out->sfr & kSfrGo)) return 1;
  return run_to_stop(out) ? 1 : 0;
}
