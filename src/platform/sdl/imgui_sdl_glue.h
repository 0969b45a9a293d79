// The launcher's own bridge between SDL's events and Dear ImGui's input.
// SDL events are read into a small record of our own (so the UI loop and
// its tests route events without SDL headers); the ImGui side latches one
// press and one release per key and mouse button per frame, so a press and
// release that arrive within one frame still read as a press on this frame
// and a release on the next, takes positions from the events themselves,
// modifiers from key events, text through AddInputCharactersUTF8 and the
// gamepad's navigation inputs from a button mask.
#pragma once
#include <cstddef>
#include <cstdint>

namespace imgui_glue {

enum EventKind : uint8_t {
  kNone = 0,
  kQuit,
  kWindowClose,    // close request for the window
  kKeyDown,
  kKeyUp,
  kTextInput,
  kMouseMotion,
  kMouseButtonDown,
  kMouseButtonUp,
  kMouseWheel,
  kPadButtonDown,  // SDL gamepad button
  kPadButtonUp,
  kPadAxis,        // SDL gamepad axis
  kJoyButtonDown,  // raw joystick button
  kFocusGained,
  kFocusLost,
};

// SDL's modifier bits (the same numbers in SDL2 and SDL3).
constexpr uint16_t kModLShift = 0x1, kModRShift = 0x2, kModLCtrl = 0x40, kModRCtrl = 0x80,
                   kModLAlt = 0x100, kModRAlt = 0x200, kModLGui = 0x400, kModRGui = 0x800;
// SDL scancodes the launcher names.
constexpr int kScanBackspace = 42, kScanEscape = 41, kScanReturn = 40, kScanF5 = 62,
              kScanLCtrl = 224, kScanLShift = 225, kScanLAlt = 226, kScanLGui = 227,
              kScanRCtrl = 228, kScanRShift = 229, kScanRAlt = 230, kScanRGui = 231;
// SDL keycodes of the same keys (keycodes of printable keys are their
// characters).
constexpr int32_t kKeyBackspace = 8, kKeyEscape = 27;

struct Event {
  EventKind kind;
  uint32_t window_id;
  // Keys.
  int32_t key;       // SDL keycode
  int32_t scancode;  // SDL scancode, 0..511
  uint16_t mod;
  bool repeat;
  // Mouse, in window coordinates until the UI loop divides them.
  float x, y, xrel, yrel;
  int button;  // mouse button 1..5, or gamepad / joystick button
  int clicks;
  float wheel_x, wheel_y;
  // Pads.
  uint32_t instance_id;
  int axis;
  int axis_value;  // -32768..32767
  char text[32];   // UTF-8 text of a text-input event
};

// ---- SDL side -------------------------------------------------------------
// Waits up to timeout_ms for an event; false when none arrived.
bool WaitEvent(Event *out, int timeout_ms);
bool PollEvent(Event *out);
// Id of the window whose OpenGL context is current (0 when none).
uint32_t CurrentWindowId();
bool CurrentWindowHasKeyboardFocus();
bool CurrentWindowMinimized();
// Position of the current window on the desktop and of the pointer there.
bool GlobalMouseInWindow(float *x, float *y);
// First letters of SDL's video driver name ("" when video is down).
const char *VideoDriverName();

// ---- ImGui side -------------------------------------------------------------
// Needs a current ImGui context. Sets the key map (SDL scancodes index
// io.KeysDown), the backend name and, when SDL is up, the clipboard.
void Init();
void Shutdown();
// Clipboard text passes through these when set: `to_imgui` rewrites what a
// paste hands ImGui, `to_system` what a copy hands SDL (the launcher maps its
// emoji sprites, which ImGui's 16-bit text can hold, to and from the emoji).
// Each writes at most `capacity` bytes, terminated.
using ClipboardMap = void (*)(const char *text, char *out, size_t capacity);
void SetClipboardMaps(ClipboardMap to_imgui, ClipboardMap to_system);
// One event whose coordinates are already logical UI units.
void ProcessEvent(const Event &e);
// Before ImGui::NewFrame: time step, latched keys and buttons, modifiers and
// the gamepad navigation inputs from the held-button mask of the pad that
// drives navigation (0 without one).
void NewFrame(float delta_seconds, uint32_t pad_mask, bool have_pad);
// Whether the navigation pad's button went down since the last frame.
bool PadButtonPressed(int button);
// After ImGui::NewFrame: the mouse cursor ImGui asks for (needs a window).
void UpdateMouseCursor();

}  // namespace imgui_glue
