// Small host services the emulation asks for: whether run-ahead is active and
// the optional per-frame dump callback.
#pragma once
#include <cstdint>

extern "C" {
// 1 while run-ahead is configured and a machine exists, else 0 (in
// snes_runahead_state.cpp).
int snes_runahead_active(void);

// Called by the frame runner after the title's frame function with the frame
// counter and the work RAM; installed by the frame-dump feature, null when
// that feature is off.
typedef void (*FramedumpCallback)(int frame, uint8_t *wram);
extern FramedumpCallback g_framedump_callback;
}
