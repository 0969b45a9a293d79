// The pad self-test (OVERLAY_SELFTEST_PAD=N): a virtual gamepad holds
// Select+R at frame N, which opens the save-state browser, and Select+R3 at
// N + 60, which opens rewind; inside each modal screen it steps through the
// screen and presses B to close it. At N + 120 it reports whether both
// opened and closed from the pad.
#include <cstdio>
#include <cstdlib>

#include "host/host_gamepad.h"
#include "host/qir_config.h"

namespace {

constexpr int kSelftestButtons = 15;
constexpr uint32_t kPhaseFrames = 60;   // frames between the two holds and the report
constexpr uint32_t kClosePumps = 40;    // a modal screen still open after this many pumps fails
// A hold stays until its screen opens (at most this many frames): a pass that
// returns early to wait for its deadline can pump the release before the
// gestures are polled, so a one-frame hold may never be seen.
constexpr long kHoldFrames = 8;

struct SelftestPad {
  long start = -1;  // frame N, -1 when the self-test is off
  sdl3::JoystickID id = 0;
  sdl3::Joystick *joystick = nullptr;
  int phase = 0;  // 1 browser, 2 rewind, 0 none
  bool opened[3] = {};
  bool failed = false;
  long last_frame = -1;  // the main loop acts once per frame
  void (*close_overlay)(void) = nullptr;
};
SelftestPad g_selftest;

const char *PhaseScreen(int phase) { return phase == 1 ? "save-state browser" : "rewind"; }

void SetButton(int button, bool down) {
  sdl3::SetJoystickVirtualButton(g_selftest.joystick, button, down);
}

void ReleaseAll(void) {
  for (int b = 0; b < kSelftestButtons; ++b) SetButton(b, false);
}

void Hold(int a, int b) {
  ReleaseAll();
  SetButton(a, true);
  SetButton(b, true);
}

void Report(void) {
  bool ok = !g_selftest.failed;
  if (!g_selftest.opened[1]) {
    printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "the save-state browser");
    ok = false;
  }
  if (!g_selftest.opened[2]) {
    printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "rewind");
    ok = false;
  }
  printf("[overlay_selftest_pad] %s\n", ok ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
  fflush(stdout);
}

}  // namespace

bool OverlaySelftestPadActive(void) { return g_selftest.id != 0; }
sdl3::JoystickID OverlaySelftestPadId(void) { return g_selftest.id; }

void OverlaySelftestPadSetCloser(void (*close_overlay)(void)) { g_selftest.close_overlay = close_overlay; }

void OverlaySelftestPadStart(void) {
  const char *v = HostGetenv("OVERLAY_SELFTEST_PAD");
  const long start = v ? strtol(v, nullptr, 0) : -1;
  if (start < 0) return;
  g_selftest.start = start;
  sdl3::VirtualJoystickDesc desc{sdl3::kJoystickTypeGamepad, 6, kSelftestButtons, 0,
                                 "vornak self-test pad"};
  g_selftest.id = sdl3::AttachVirtualJoystick(&desc);
  if (g_selftest.id) g_selftest.joystick = sdl3::OpenJoystick(g_selftest.id);
  printf("[overlay_selftest_pad] virtual gamepad %s\n",
         g_selftest.joystick ? "attached" : "FAILED to attach");
}

void OverlaySelftestPadStop(void) {
  if (g_selftest.joystick) sdl3::CloseJoystick(g_selftest.joystick);
  if (g_selftest.id) sdl3::DetachVirtualJoystick(g_selftest.id);
  g_selftest = SelftestPad{};
}

void OverlaySelftestPadFrame(uint32_t frame) {
  SelftestPad &t = g_selftest;
  if (t.start < 0 || (long)frame == t.last_frame) return;
  t.last_frame = frame;
  const long n = t.start;
  if ((long)frame == n) {
    printf("[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    t.phase = 1;
    Hold(sdl3::kGamepadButtonBack, sdl3::kGamepadButtonRightShoulder);
  } else if ((long)frame == n + (long)kPhaseFrames) {
    printf("[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
    t.phase = 2;
    Hold(sdl3::kGamepadButtonBack, sdl3::kGamepadButtonRightStick);
  } else if ((long)frame == n + 2 * (long)kPhaseFrames) {
    ReleaseAll();
    t.phase = 0;
    t.start = -1;
    Report();
  } else if (t.phase == 0 || t.opened[t.phase] ||
             (long)frame >= n + (t.phase == 2 ? (long)kPhaseFrames : 0) + kHoldFrames) {
    ReleaseAll();
  }
}

void OverlaySelftestPadTick(uint32_t pump) {
  SelftestPad &t = g_selftest;
  if (t.phase == 0) return;
  switch (pump) {
    case 0:
      t.opened[t.phase] = true;
      break;
    case 2:
      ReleaseAll();
      break;
    case 6:
      SetButton(t.phase == 1 ? sdl3::kGamepadButtonDpadDown : sdl3::kGamepadButtonDpadLeft, true);
      break;
    case 9:
      SetButton(t.phase == 1 ? sdl3::kGamepadButtonDpadDown : sdl3::kGamepadButtonDpadLeft, false);
      break;
    case 14:
      SetButton(sdl3::kGamepadButtonSouth, true);
      break;
    case kClosePumps:
      printf("[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
             PhaseScreen(t.phase));
      t.failed = true;
      if (t.close_overlay) t.close_overlay();
      break;
    default:
      break;
  }
}
