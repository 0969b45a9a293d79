// On-screen display: a status line (frame rate, turbo), a transient message
// (save-state slot notices) and a volume bar. Renders them into two small
// ARGB panels that the presenter blends into each picture, and tells the
// main loop when a presentation is needed only to update or erase them.
// Main thread only.
#pragma once
#include <cstdint>

namespace sdl3 {
struct Renderer;
}

void snes_osd_toggle_fps(void);
void snes_osd_set_fps_visible(int visible);
int snes_osd_fps_visible(void);
// Once per guest frame run.
void snes_osd_note_frame(void);
float snes_osd_fps(void);
void snes_osd_set_turbo(int on);
int snes_osd_turbo(void);
// A message for the given milliseconds (2000 when 0 or less).
void snes_osd_push(const char *text, int milliseconds);
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);
void snes_osd_note_volume(int percent);
// The text panel and the volume panel: 1 with the image when shown, else 0
// with a null pointer and zero sizes.
int snes_osd_image(const uint32_t **pixels, int *width, int *height);
int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height);
int snes_osd_needs_present(void);
void snes_osd_present_done(void);
// Draws the text panel directly on an SDL renderer at (8, 8).
void snes_osd_draw_sdl(sdl3::Renderer *renderer);

// The clocks the display reads: milliseconds for expiries, the performance
// counter and its frequency for the frame rate. Null entries restore the
// SDL clocks. Tests inject their own.
struct SnesOsdClock {
  uint32_t (*ticks_ms)(void);
  uint64_t (*counter)(void);
  uint64_t (*frequency)(void);
};
void snes_osd_set_clock(const SnesOsdClock *clock);
// Back to the start-up state (everything hidden, measurement cleared).
void snes_osd_reset(void);
