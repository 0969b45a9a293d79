// The main loop's modal screens that freeze the guest (rewind film strip,
// save-state browser), the requests that open them, the per-frame notes the
// two features take of each drawn picture, and the OVERLAY_SELFTEST
// diagnostics that drive the browser without a player.
#pragma once
#include <cstdint>

#include "platform/sdl/sdl3.h"

struct HostState;

// A modal loop is open (the gamepad events read it).
extern bool g_overlay_modal;
// Buttons held when a modal closed: the guest does not see them until they
// are released.
extern uint32_t g_overlay_release_mask;

// What the gamepad layer lends the modal loops. Every entry may be null.
struct HostModalHooks {
  // Offered every event first; true when it consumed the event.
  bool (*device_event)(const sdl3::Event &event);
  // Gamepad buttons OR the first slot's stick d-pad bits, in pad-word form.
  uint32_t (*pad_bits)(void);
  // Called once per pump of a modal loop with the pump number (the
  // virtual-pad self-test).
  void (*pump_tick)(uint32_t pump);
};
void host_modals_set_hooks(const HostModalHooks *hooks);

// Steps 16 and 17: the rewind and save-state browser requests, each running
// its modal loop until it closes.
void host_modal_requests(HostState &s);
// A rewind or browser request is pending (a paused loop still serves it).
bool host_modal_request_pending(void);
// Opens the film strip (when rewind holds two snapshots or more) and runs
// it until it closes; false when it did not open.
bool host_run_rewind_modal(HostState &s);
// Runs the save-state browser's modal loop while it is open.
void host_run_savestate_browser_modal(HostState &s);
// Closes whichever of the two screens is open (a self-test's way out of a
// screen it cannot close from the pad).
void host_close_open_modal(void);

// Step 25: the drawn picture to the browser's and rewind's thumbnails, then
// rewind's frame count.
void host_note_drawn_frame(void);
// A state was loaded or the machine reset elsewhere: rewind starts over.
void host_restart_rewind(void);

// OVERLAY_SELFTEST, _SAVEONLY, _SAVELOAD and _LOADAT, read once; each acts
// at its frame (frames run so far).
void host_overlay_selftest_tick(HostState &s);
