// Rewind: a ring of in-memory snapshots of the whole machine, one every few
// guest frames, each with a 128 x 112 thumbnail of the picture of that
// moment. The main loop freezes the guest and shows the film strip when the
// player asks; Left and Right scrub, a commit restores the selected snapshot
// and drops every newer one. Main thread only.
#pragma once
#include <cstdint>

constexpr int kRewindPanelWidth = 512, kRewindPanelHeight = 176;

// The host's [Rewind] settings: enabled (-1 = not given, counts as on),
// depth and interval (taken only when above 0).
void snes_rewind_set_defaults(int enabled, int depth, int interval);
// Forgets the host's defaults (a depth or interval, once set, is otherwise
// kept), as at process start (tests).
void snes_rewind_clear_defaults(void);
// Reads VORNAK_REWIND, VORNAK_REWIND_DEPTH and VORNAK_REWIND_INTERVAL and
// allocates the ring; once per configuration.
void snes_rewind_configure(void);
// Frees everything; the next configure decides again.
void snes_rewind_shutdown(void);
int snes_rewind_enabled(void);
// After every drawn guest frame, in this order: the live thumbnail from the
// PPU's picture, then the frame count that takes a snapshot when due.
void snes_rewind_note_framebuffer(const uint32_t *pixels, int width, int height);
void snes_rewind_note_frame(void);
// 1 when the film strip opened (needs at least two snapshots).
int snes_rewind_open(void);
int snes_rewind_is_open(void);
// Negative: one snapshot older; otherwise one newer. Returns the selection.
int snes_rewind_step(int direction);
void snes_rewind_commit(void);
void snes_rewind_close(void);
float snes_rewind_selected_seconds(void);
// The 512 x 176 film-strip panel while open: 1 with the image, else 0 with
// null and zero sizes.
int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

// What the ring holds, for the host's checks.
int snes_rewind_count(void);
int snes_rewind_depth(void);
int snes_rewind_interval(void);
int snes_rewind_selection(void);
