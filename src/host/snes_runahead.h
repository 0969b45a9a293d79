// Run-ahead: after each real guest frame the machine is saved into a
// rollback image, 1 to 4 further frames run with the same input, the last
// of them is shown, and the machine is rolled back to the real frame. The
// player sees the result of an input up to 4 frames sooner; the speculative
// frames' audio is dropped. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Picture callback the host installs: visible = false for a frame whose
// picture is not shown (it must still draw the title's frame), true for the
// frame to present.
typedef void (*SnesRunaheadCapture)(void *context, bool visible);

constexpr int kRunaheadMaxFrames = 4;
// Speculative frames per real frame, 0..4 (changed only by the functions
// below).
extern int g_runahead_frames;

// Clamps to 0..4; a change prints "[runahead] N frame(s)" (with " (off)"
// when n was 0 or less).
void snes_runahead_set_frames(int n);
// VORNAK_RUNAHEAD (set and not empty) replaces the count, clamped to 0..4.
void snes_runahead_configure(void);
int snes_runahead_frames(void);
void snes_runahead_set_capture(SnesRunaheadCapture capture, void *context);
// Frees the rollback buffer.
void snes_runahead_shutdown(void);
// Runs the real frame with the input word and the speculative frames after
// it; 1 when it ran the real frame, 0 when the caller must run it.
int snes_runahead_run_frame(uint32_t input);

// Rollback buffer capacity in bytes (tests, benchmarks).
size_t snes_runahead_buffer_capacity(void);
// Back to the state before the first call (tests).
void snes_runahead_reset_for_testing(void);
