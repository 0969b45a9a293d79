// Gamepads and joysticks over SDL2 (see sdl3_gamepad.h). SDL2 addresses a
// connected device by its index in the current device list and an open one
// by its instance id; this layer speaks only instance ids (SDL2's + 1) and
// finds the index when SDL2 asks for one. Added events carry the device
// index in SDL2: they leave here with the instance id, as in SDL3.
#include "platform/sdl/sdl3_gamepad.h"

#include <SDL.h>

#include <cstring>

namespace sdl3 {

namespace {

// The shift by one frees 0 to mean "no device": SDL2 numbers its instances from 0 and reports
// failure as -1, so 0 becomes 1 and -1 becomes 0.
JoystickID IdFromSdl2(SDL_JoystickID id) { return id < 0 ? 0 : (JoystickID)id + 1; }
// Inverse of IdFromSdl2 for ids of 1 and up. An id of 0 would come out as -1, SDL2's failure
// value, so callers rule it out first.
SDL_JoystickID IdToSdl2(JoystickID id) { return (SDL_JoystickID)id - 1; }

// The current device index of a connected device, -1 when none has the id.
int DeviceIndex(JoystickID id) {
  // Without this test 0 would be searched for as -1, which SDL2 also returns for an index it
  // cannot resolve, and a failed query could pass for a match.
  if (id == 0) return -1;
  const SDL_JoystickID want = IdToSdl2(id);
  // Searched afresh on every call because indices shift when devices come and go. Use the result
  // at once and never store it; the instance id is the lasting handle.
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == want) return i;
  return -1;
}

// For callers whose failure should leave a text in SDL's error state. IsGamepad,
// GetGamepadPlayerIndexForID and IsJoystickVirtual use plain DeviceIndex, since an absent device
// has an ordinary answer there.
int DeviceIndexOrError(JoystickID id) {
  int index = DeviceIndex(id);
  if (index < 0) SDL_SetError("no joystick with instance id %u", (unsigned)id);
  return index;
}

// The pointers handed out by OpenGamepad and OpenJoystick are SDL2's own handles under another
// type, so these casts only undo the ones made there. Never dereference them as anything else.
SDL_GameController *Gc(Gamepad *gamepad) { return reinterpret_cast<SDL_GameController *>(gamepad); }
SDL_Joystick *Js(Joystick *joystick) { return reinterpret_cast<SDL_Joystick *>(joystick); }

// Returns how many devices match, not how many were written: with 3 matches and max 2, two ids are
// stored and the result is 3. Callers must clamp it before walking the array. A null ids just
// counts.
int ListDevices(JoystickID *ids, int max, bool gamepads_only) {
  int count = 0;
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
    if (gamepads_only && !SDL_IsGameController(i)) continue;
    if (ids && count < max) ids[count] = IdFromSdl2(SDL_JoystickGetDeviceInstanceID(i));
    ++count;
  }
  return count;
}

}  // namespace

// ---- Enumeration -----------------------------------------------------------
int GetJoysticks(JoystickID *ids, int max) { return ListDevices(ids, max, false); }
int GetGamepads(JoystickID *ids, int max) { return ListDevices(ids, max, true); }

bool IsGamepad(JoystickID id) {
  int index = DeviceIndex(id);
  return index >= 0 && SDL_IsGameController(index);
}

const char *GetGamepadNameForID(JoystickID id) {
  int index = DeviceIndexOrError(id);
  return index < 0 ? nullptr : SDL_GameControllerNameForIndex(index);
}

const char *GetJoystickNameForID(JoystickID id) {
  int index = DeviceIndexOrError(id);
  return index < 0 ? nullptr : SDL_JoystickNameForIndex(index);
}

int GetGamepadPlayerIndexForID(JoystickID id) {
  int index = DeviceIndex(id);
  // -1 stands both for an absent device and for one without a player number.
  return index < 0 ? -1 : SDL_JoystickGetDevicePlayerIndex(index);
}

bool GetJoystickGUIDStringForID(JoystickID id, char *buf, size_t size) {
  // A GUID prints as 32 hex digits plus the terminating NUL, hence 33.
  if (!buf || size < 33) {
    SDL_SetError("GUID buffer too small");
    return false;
  }
  // Leaves an empty string behind when the id turns out to be unknown.
  buf[0] = 0;
  int index = DeviceIndexOrError(id);
  if (index < 0) return false;
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), buf, (int)size);
  return true;
}

// ---- Gamepads --------------------------------------------------------------
Gamepad *OpenGamepad(JoystickID id) {
  int index = DeviceIndexOrError(id);
  if (index < 0) return nullptr;
  // SDL2 counts opens of the same device and returns the same handle, so each successful open
  // needs its own CloseGamepad.
  return reinterpret_cast<Gamepad *>(SDL_GameControllerOpen(index));
}

void CloseGamepad(Gamepad *gamepad) {
  if (gamepad) SDL_GameControllerClose(Gc(gamepad));
}

JoystickID GetGamepadID(Gamepad *gamepad) {
  if (!gamepad) return 0;
  return IdFromSdl2(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Gc(gamepad))));
}

const char *GetGamepadName(Gamepad *gamepad) {
  return gamepad ? SDL_GameControllerName(Gc(gamepad)) : nullptr;
}

bool GetGamepadButton(Gamepad *gamepad, int button) {
  // The range is checked before the cast to the enum. A null gamepad or unknown button reads as
  // not pressed.
  if (!gamepad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(Gc(gamepad), (SDL_GameControllerButton)button) != 0;
}

int16_t GetGamepadAxis(Gamepad *gamepad, int axis) {
  if (!gamepad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(Gc(gamepad), (SDL_GameControllerAxis)axis);
}

std::string GetGamepadMapping(Gamepad *gamepad) {
  if (!gamepad) return std::string();
  // SDL allocates this string for the caller, so it is copied and then released with SDL_free. A
  // null result becomes an empty string, and SDL_free accepts null.
  char *m = SDL_GameControllerMapping(Gc(gamepad));
  std::string out = m ? m : "";
  SDL_free(m);
  return out;
}

bool GamepadHasSensor(Gamepad *gamepad, int type) {
  return gamepad && SDL_GameControllerHasSensor(Gc(gamepad), (SDL_SensorType)type) == SDL_TRUE;
}

bool SetGamepadSensorEnabled(Gamepad *gamepad, int type, bool enabled) {
  // SDL2 reports success as 0 here, so the comparison turns it into true.
  return gamepad && SDL_GameControllerSetSensorEnabled(Gc(gamepad), (SDL_SensorType)type,
                                                       enabled ? SDL_TRUE : SDL_FALSE) == 0;
}

bool GetGamepadSensorData(Gamepad *gamepad, int type, float *data, int num_values) {
  return gamepad && SDL_GameControllerGetSensorData(Gc(gamepad), (SDL_SensorType)type, data,
                                                    num_values) == 0;
}

// ---- Joysticks -------------------------------------------------------------
Joystick *OpenJoystick(JoystickID id) {
  int index = DeviceIndexOrError(id);
  if (index < 0) return nullptr;
  return reinterpret_cast<Joystick *>(SDL_JoystickOpen(index));
}

void CloseJoystick(Joystick *joystick) {
  if (joystick) SDL_JoystickClose(Js(joystick));
}

JoystickID GetJoystickID(Joystick *joystick) {
  return joystick ? IdFromSdl2(SDL_JoystickInstanceID(Js(joystick))) : 0;
}

const char *GetJoystickName(Joystick *joystick) {
  return joystick ? SDL_JoystickName(Js(joystick)) : nullptr;
}

// ---- Virtual joysticks -----------------------------------------------------
JoystickID AttachVirtualJoystick(const VirtualJoystickDesc *desc) {
  if (!desc) {
    SDL_SetError("no joystick description");
    return 0;
  }
  SDL_VirtualJoystickDesc d;
  // Fields not set below, such as the callbacks, must be zero, and SDL refuses a description whose
  // version is not filled in.
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  // Any type other than gamepad is attached as unknown and keeps both masks at zero.
  d.type = desc->type == kJoystickTypeGamepad ? SDL_JOYSTICK_TYPE_GAMECONTROLLER
                                              : SDL_JOYSTICK_TYPE_UNKNOWN;
  d.naxes = desc->naxes;
  d.nbuttons = desc->nbuttons;
  d.nhats = desc->nhats;
  d.name = desc->name;
  if (d.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    // Every button and axis the device has takes its standard place.
    d.button_mask = d.nbuttons >= 32 ? 0xFFFFFFFFu : (1u << d.nbuttons) - 1;
    // Bit n stands for standard axis n, so 6 axes give 0x3F. Shifting a 32-bit value by 32 is
    // undefined, which is why large counts take the other branch.
    d.axis_mask = d.naxes >= 32 ? 0xFFFFFFFFu : (1u << d.naxes) - 1;
  }
  int index = SDL_JoystickAttachVirtualEx(&d);
  if (index < 0) return 0;
  // The new index is turned into an id right away, before the device list can change.
  return IdFromSdl2(SDL_JoystickGetDeviceInstanceID(index));
}

bool DetachVirtualJoystick(JoystickID id) {
  int index = DeviceIndexOrError(id);
  return index >= 0 && SDL_JoystickDetachVirtual(index) == 0;
}

bool IsJoystickVirtual(JoystickID id) {
  int index = DeviceIndex(id);
  return index >= 0 && SDL_JoystickIsVirtual(index) == SDL_TRUE;
}

bool SetJoystickVirtualButton(Joystick *joystick, int button, bool down) {
  // The value is only stored for now; SDL applies it, and raises the event, at its next joystick
  // update. The same holds for axes.
  return joystick && SDL_JoystickSetVirtualButton(Js(joystick), button, down ? 1 : 0) == 0;
}

bool SetJoystickVirtualAxis(Joystick *joystick, int axis, int16_t value) {
  return joystick && SDL_JoystickSetVirtualAxis(Js(joystick), axis, value) == 0;
}

// ---- Events ----------------------------------------------------------------
bool ConvertDeviceEvent(const void *sdl2_event, Event *event) {
  // The argument must point to an SDL_Event. Only type and the pad fields that suit the event are
  // written, so the caller has to initialise the rest.
  const SDL_Event &e = *static_cast<const SDL_Event *>(sdl2_event);
  switch (e.type) {
    case SDL_JOYAXISMOTION:
      event->type = kEventJoystickAxisMotion;
      event->pad.which = IdFromSdl2(e.jaxis.which);
      event->pad.axis = e.jaxis.axis;
      event->pad.value = e.jaxis.value;
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      event->type = e.type == SDL_JOYBUTTONDOWN ? kEventJoystickButtonDown : kEventJoystickButtonUp;
      event->pad.which = IdFromSdl2(e.jbutton.which);
      event->pad.button = e.jbutton.button;
      return true;
    case SDL_JOYDEVICEADDED:
      event->type = kEventJoystickAdded;
      // If the device has already gone, the look-up fails and which becomes 0.
      event->pad.which = IdFromSdl2(SDL_JoystickGetDeviceInstanceID(e.jdevice.which));
      return true;
    case SDL_JOYDEVICEREMOVED:
      event->type = kEventJoystickRemoved;
      // Removal events already carry the instance id. A look-up by index would be wrong, as the
      // device has left the list.
      event->pad.which = IdFromSdl2(e.jdevice.which);
      return true;
    // An open gamepad can raise joystick events as well, so one movement may arrive twice. Here
    // axis is SDL's standard gamepad axis, while the joystick events number the device's raw axes.
    case SDL_CONTROLLERAXISMOTION:
      event->type = kEventGamepadAxisMotion;
      event->pad.which = IdFromSdl2(e.caxis.which);
      event->pad.axis = e.caxis.axis;
      event->pad.value = e.caxis.value;
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      event->type = e.type == SDL_CONTROLLERBUTTONDOWN ? kEventGamepadButtonDown : kEventGamepadButtonUp;
      event->pad.which = IdFromSdl2(e.cbutton.which);
      event->pad.button = e.cbutton.button;
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      event->type = kEventGamepadAdded;
      event->pad.which = IdFromSdl2(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      event->type = kEventGamepadRemoved;
      event->pad.which = IdFromSdl2(e.cdevice.which);
      return true;
    default:
      // Not a device event handled here: event is left untouched.
      return false;
  }
}

}  // namespace sdl3
