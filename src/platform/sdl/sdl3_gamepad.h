// Gamepads and joysticks in the SDL layer: SDL3-style operations by
// instance id over SDL2's device indexes, SDL3's event numbers for device
// events, names, GUID text, player index, the gyro sensor, and virtual
// joysticks (what tests and the host's pad self-test plug in).
//
// Instance ids follow SDL3: 0 is never a device. SDL2 numbers its devices
// from 0, so the layer hands out SDL2's id + 1 everywhere, events included.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sdl/sdl3.h"

namespace sdl3 {

typedef uint32_t JoystickID;  // 0 = none
struct Gamepad;
struct Joystick;

// ---- Device events (SDL3 numbers; fields in Event::pad) ---------------------
constexpr uint32_t kEventJoystickAxisMotion = 0x600, kEventJoystickButtonDown = 0x603,
                   kEventJoystickButtonUp = 0x604, kEventJoystickAdded = 0x605,
                   kEventJoystickRemoved = 0x606, kEventGamepadAxisMotion = 0x650,
                   kEventGamepadButtonDown = 0x651, kEventGamepadButtonUp = 0x652,
                   kEventGamepadAdded = 0x653, kEventGamepadRemoved = 0x654;

// Gamepad buttons and axes (SDL3 numbering; SDL2 lists them in the same order).
enum GamepadButton {
  kGamepadButtonSouth = 0, kGamepadButtonEast, kGamepadButtonWest, kGamepadButtonNorth,
  kGamepadButtonBack, kGamepadButtonGuide, kGamepadButtonStart, kGamepadButtonLeftStick,
  kGamepadButtonRightStick, kGamepadButtonLeftShoulder, kGamepadButtonRightShoulder,
  kGamepadButtonDpadUp, kGamepadButtonDpadDown, kGamepadButtonDpadLeft, kGamepadButtonDpadRight,
};
// Buttons SDL2 knows (south .. touchpad); SDL3 numbers these the same.
constexpr int kGamepadButtonCountSdl2 = 21;
enum GamepadAxis {
  kGamepadAxisLeftX = 0, kGamepadAxisLeftY, kGamepadAxisRightX, kGamepadAxisRightY,
  kGamepadAxisLeftTrigger, kGamepadAxisRightTrigger,
};
constexpr int kGamepadAxisCount = 6;

// ---- Enumeration -----------------------------------------------------------
// Connected joysticks (every device) or gamepads (recognised controllers),
// in SDL's order: fills up to max ids, returns how many are connected.
int GetJoysticks(JoystickID *ids, int max);
int GetGamepads(JoystickID *ids, int max);
bool IsGamepad(JoystickID id);
// Names and player index of a connected device; null / -1 when unknown.
const char *GetGamepadNameForID(JoystickID id);
const char *GetJoystickNameForID(JoystickID id);
int GetGamepadPlayerIndexForID(JoystickID id);
// GUID of a connected device as 32 hex digits ("" when unknown); false when
// the buffer is too small (33 bytes are needed).
bool GetJoystickGUIDStringForID(JoystickID id, char *buf, size_t size);

// ---- Gamepads --------------------------------------------------------------
// Opening a device twice gives a second reference; each is closed once.
Gamepad *OpenGamepad(JoystickID id);
void CloseGamepad(Gamepad *gamepad);
JoystickID GetGamepadID(Gamepad *gamepad);
const char *GetGamepadName(Gamepad *gamepad);
bool GetGamepadButton(Gamepad *gamepad, int button);
int16_t GetGamepadAxis(Gamepad *gamepad, int axis);
// SDL's mapping text of the gamepad ("" when it has none).
std::string GetGamepadMapping(Gamepad *gamepad);

// Sensors (SDL3 numbers): the gyro reports radians per second.
constexpr int kSensorGyro = 2;
bool GamepadHasSensor(Gamepad *gamepad, int type);
bool SetGamepadSensorEnabled(Gamepad *gamepad, int type, bool enabled);
bool GetGamepadSensorData(Gamepad *gamepad, int type, float *data, int num_values);

// ---- Joysticks -------------------------------------------------------------
Joystick *OpenJoystick(JoystickID id);
void CloseJoystick(Joystick *joystick);
JoystickID GetJoystickID(Joystick *joystick);
const char *GetJoystickName(Joystick *joystick);

// ---- Virtual joysticks -----------------------------------------------------
constexpr uint16_t kJoystickTypeUnknown = 0, kJoystickTypeGamepad = 1;
struct VirtualJoystickDesc {
  uint16_t type;  // kJoystickType*; a gamepad gets SDL's standard mapping
  uint16_t naxes, nbuttons, nhats;
  const char *name;
};
// The new device's instance id, 0 on failure. Its added events follow on
// the next event poll.
JoystickID AttachVirtualJoystick(const VirtualJoystickDesc *desc);
bool DetachVirtualJoystick(JoystickID id);
bool IsJoystickVirtual(JoystickID id);
// Values set here reach the device (and its events) on the next poll.
bool SetJoystickVirtualButton(Joystick *joystick, int button, bool down);
bool SetJoystickVirtualAxis(Joystick *joystick, int axis, int16_t value);

// Used by PollEvent only: fills `event` from an SDL2 joystick or game
// controller event (`sdl2_event` points at an SDL_Event) and returns true;
// false for any other event.
bool ConvertDeviceEvent(const void *sdl2_event, Event *event);

}  // namespace sdl3
