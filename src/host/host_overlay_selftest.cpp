// OVERLAY_SELFTEST diagnostics: at a chosen frame the save-state browser is
// opened with its chord and driven by pad presses without a player (present
// 30 frozen frames, optionally save, or save and load), or, with
// OVERLAY_SELFTEST_LOADAT, the state saved earlier is loaded through it.
#include <cstdio>
#include <cstdlib>

#include "gen/host_contract.h"
#include "host/host_modals.h"
#include "host/host_script.h"
#include "host/host_state.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/snes_savestate_menu.h"
#include "platform/sdl/sdl3.h"

namespace {

constexpr int kSelftestPumps = 30;

// A frame of -1 stands for "not requested" or "already fired". The three bools have no initialiser
// and start false because s_test has static storage.
struct OverlaySelftest {
  bool read;
  long open_frame = -1, load_frame = -1;
  bool save_only, save_load;
} s_test;

void ReadSwitches() {
  if (s_test.read) return;
  s_test.read = true;
  // Base 0 lets the value be decimal, hex or octal, so "120" and "0x78" name the same frame; text
  // that is not a number yields 0 and so names frame 0.
  if (const char *v = HostGetenv("OVERLAY_SELFTEST")) s_test.open_frame = strtol(v, nullptr, 0);
  if (const char *v = HostGetenv("OVERLAY_SELFTEST_LOADAT")) s_test.load_frame = strtol(v, nullptr, 0);
  s_test.save_only = HostGetenv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
  s_test.save_load = HostGetenv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
}

uint32_t Ticks() { return (uint32_t)sdl3::GetTicks(); }

void PressPad(uint32_t button) { snes_savestate_menu_poll_nav(button, Ticks()); }

// Returns early when the chord opened nothing, since there is then nothing to close or restore.
// With both switches set, save_only wins and no load is pressed.
void OpenPresentAndClose(long frame) {
  fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", frame);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  if (!snes_savestate_menu_is_open()) {
    fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return;
  }
  for (int i = 0; i < kSelftestPumps; ++i) PresentFrozenWithOverlay();
  if (s_test.save_only) {
    fprintf(stderr, "[overlay_selftest] pad X (save) only\n");
    PressPad(kPadX);
  } else if (s_test.save_load) {
    fprintf(stderr, "[overlay_selftest] pad X (save)...\n");
    PressPad(kPadX);
    // One frozen frame is presented between the two presses, so the browser is drawn once after
    // the save and before the load.
    PresentFrozenWithOverlay();
    fprintf(stderr, "[overlay_selftest] pad A (load)...\n");
    PressPad(kPadA);
    fprintf(stderr, "[overlay_selftest] after load, menu is %s\n",
            snes_savestate_menu_is_open() ? "open" : "closed");
  }
  // Closes whatever the presses left behind; the line printed above has already told whether the
  // load closed the menu by itself.
  snes_savestate_menu_close();
  fprintf(stderr, "[overlay_selftest] pumped %d present passes, closed: %s\n", kSelftestPumps,
          snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  HostAfterRestore();
}

// Runs within one tick without presenting a frame. The closing message says only that the load was
// pressed, not that it succeeded.
void LoadThroughBrowser(long frame) {
  fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  PressPad(kPadA);
  snes_savestate_menu_close();
  HostAfterRestore();
  fprintf(stderr, "[overlay_selftest] load issued\n");
}

}  // namespace

void host_overlay_selftest_tick(HostState &s) {
  ReadSwitches();
  const long frame = (long)s.frames;
  if (frame == s_test.open_frame) {
    // Cleared before the run so that the request fires once, even if a later tick sees the same
    // frame number. The match is exact: a frame already passed when the switches are read does not
    // fire. If both requests name one frame, this one goes first.
    s_test.open_frame = -1;
    OpenPresentAndClose(frame);
  }
  if (frame == s_test.load_frame) {
    s_test.load_frame = -1;
    LoadThroughBrowser(frame);
  }
}
