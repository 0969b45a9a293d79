// Run-ahead driver. One call runs the real frame, draws it unseen, saves a
// rollback image, runs the speculative frames with the same input, shows
// the last one, drops their audio and rolls the machine back. Every failure
// falls back to a plain frame; the rollback buffer is allocated once at its
// bound and reused.
#include "host/snes_runahead.h"

#include <cstdio>
#include <cstdlib>

#include "host/apu_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_savestate.h"
#include "snes/snes.h"

namespace {

// Consecutive frames that cannot be rolled back before run-ahead gives up.
constexpr int kUnrewindableLimit = 120;

int &s_frames = g_runahead_frames;
SnesRunaheadCapture s_capture = nullptr;
void *s_capture_ctx = nullptr;
uint8_t *s_blob = nullptr;
size_t s_cap = 0;
int s_unrewindable = 0;
bool s_warned = false;

int clamp_frames(long n) { return n < 0 ? 0 : n > kRunaheadMaxFrames ? kRunaheadMaxFrames : (int)n; }

// The one place the count changes, with its message.
void change_frames(long requested) {
  const int n = clamp_frames(requested);
  if (n == s_frames) return;
  s_frames = n;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", n, requested <= 0 ? " (off)" : "");
}

void capture(bool visible) { s_capture(s_capture_ctx, visible); }

// Step 4: a title whose rollback-size entry answers 0 cannot roll this frame
// back; 120 such frames in a row switch run-ahead off.
bool frame_is_rewindable() {
  const GameInfo *gi = g_rtl_game_info;
  if (!gi || !gi->rollback_extra_bound || gi->rollback_extra_bound() != 0) {
    s_unrewindable = 0;
    return true;
  }
  if (++s_unrewindable >= kUnrewindableLimit) {
    fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
    s_frames = 0;
    s_unrewindable = 0;
  }
  return false;
}

// Step 5: the buffer holds the largest rollback image; it only grows.
bool ensure_buffer() {
  const size_t need = RtlRollbackSnapshotBound();
  if (need != 0 && need <= s_cap) return true;
  uint8_t *grown = need ? static_cast<uint8_t *>(malloc(need)) : nullptr;
  if (!grown) {
    if (!s_warned) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned = true;
    return false;
  }
  free(s_blob);
  s_blob = grown;
  s_cap = need;
  fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", need);
  return true;
}

// Steps 8 to 10: the speculative frames; only the last one is drawn. Their
// samples are dropped afterwards, so they must not hold the thread back as
// the audio throttle does with real samples: the producer mark is lifted
// while they run.
void run_speculative_frames(uint32_t input) {
  const uint8_t skip = g_snes->turbo;
  const uint32_t audio = RtlAudioProducerCursor();
  const int producer = apu_lock_is_producer();
  apu_lock_set_producer(0);
  RtlSetSpeculativeFrame(true);
  for (int i = 1; i <= s_frames; i++) {
    g_snes->turbo = i < s_frames ? 1 : skip;
    RtlRunFrame(input);
  }
  g_snes->turbo = skip;
  capture(true);
  RtlSetSpeculativeFrame(false);
  RtlAudioRewindProducer(audio);
  apu_lock_set_producer(producer);
}

}  // namespace

void snes_runahead_set_frames(int n) { change_frames(n); }

void snes_runahead_configure(void) {
  const char *v = getenv("VORNAK_RUNAHEAD");
  if (!v || !*v) return;
  char *end = nullptr;
  const long n = strtol(v, &end, 10);
  if (end == v || *end) {
    fprintf(stderr, "[runahead] VORNAK_RUNAHEAD='%s' is not a whole number; ignored\n", v);
    return;
  }
  change_frames(n);
}

int snes_runahead_frames(void) { return s_frames; }

void snes_runahead_set_capture(SnesRunaheadCapture cb, void *context) {
  s_capture = cb;
  s_capture_ctx = context;
}

void snes_runahead_shutdown(void) {
  free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
}

size_t snes_runahead_buffer_capacity(void) { return s_cap; }

void snes_runahead_reset_for_testing(void) {
  snes_runahead_shutdown();
  s_frames = 0;
  s_capture = nullptr;
  s_capture_ctx = nullptr;
  s_unrewindable = 0;
  s_warned = false;
}

int snes_runahead_run_frame(uint32_t input) {
  if (s_frames == 0 || !g_snes) return 0;
  if (!s_capture) {
    if (!s_warned) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned = true;
    s_frames = 0;
    return 0;
  }
  RtlRunFrame(input);
  if (!frame_is_rewindable() || !ensure_buffer()) {
    capture(true);
    return 1;
  }
  capture(false);
  const size_t size = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (size == 0) {
    capture(true);
    return 1;
  }
  const int32_t frame_counter = snes_frame_counter;
  const uint8_t skip = g_snes->turbo;
  run_speculative_frames(input);
  if (!RtlRollbackLoadFromMemory(s_blob, size)) {
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n",
            s_frames);
    s_frames = 0;
  }
  snes_frame_counter = frame_counter;
  g_snes->turbo = skip;
  return 1;
}
