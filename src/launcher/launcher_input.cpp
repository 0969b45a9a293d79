// The launcher's gamepads: every connected gamepad is kept open (up to
// eight) while the launcher runs, so the controller pages can show and
// capture buttons, match controllers by GUID, read the gyro and wait until
// a controller is released. The UI loop polls once per frame.
#include "launcher/launcher_input.h"

#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl3_gamepad.h"

namespace {

constexpr int kMaxPads = 8;
// More gamepads than the launcher lists; the rest are not looked at.
constexpr int kMaxConnected = 64;
// Button bits of the mask: SDL3's numbering (0..25). SDL2 knows the first
// 21 under the same numbers; the layer answers "not held" for the rest.
constexpr int kMaskButtons = 26;
// A stick or trigger beyond this is not at rest.
constexpr int kRestLimit = 7999;

struct PadSlot {
  uint32_t id;
  sdl3::Gamepad *pad;  // null: free
  bool gyro_on;
};
PadSlot g_slots[kMaxPads];

PadSlot *SlotOf(uint32_t id) {
  for (PadSlot &s : g_slots)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

PadSlot *FreeSlot(void) {
  for (PadSlot &s : g_slots)
    if (!s.pad) return &s;
  return nullptr;
}

void CloseSlot(PadSlot &s) {
  if (s.gyro_on) sdl3::SetGamepadSensorEnabled(s.pad, sdl3::kSensorGyro, false);
  sdl3::CloseGamepad(s.pad);
  s = PadSlot{};
}

PadSlot *OpenSlot(const LauncherGamepadInfo &info) {
  PadSlot *s = FreeSlot();
  if (!s) return nullptr;  // listed, not opened
  sdl3::Gamepad *pad = sdl3::OpenGamepad(info.instance_id);
  if (!pad) return nullptr;
  *s = PadSlot{info.instance_id, pad, false};
  const std::string mapping = sdl3::GetGamepadMapping(pad);
  fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
          info.instance_id, info.name, info.guid[0] ? info.guid : "unknown", mapping.c_str());
  return s;
}

void Describe(sdl3::JoystickID id, LauncherGamepadInfo *info) {
  info->instance_id = id;
  const char *name = sdl3::GetGamepadNameForID(id);
  snprintf(info->name, sizeof info->name, "%s", name && name[0] ? name : "Gamepad");
  if (!sdl3::GetJoystickGUIDStringForID(id, info->guid, sizeof info->guid)) info->guid[0] = 0;
}

void ReadGyro(PadSlot &s, LauncherGamepadInfo *info, bool wanted) {
  if (!wanted) {
    if (s.gyro_on) sdl3::SetGamepadSensorEnabled(s.pad, sdl3::kSensorGyro, false);
    s.gyro_on = false;
    return;
  }
  if (!s.gyro_on && sdl3::GamepadHasSensor(s.pad, sdl3::kSensorGyro))
    s.gyro_on = sdl3::SetGamepadSensorEnabled(s.pad, sdl3::kSensorGyro, true);
  float rate[3] = {};
  if (s.gyro_on && sdl3::GetGamepadSensorData(s.pad, sdl3::kSensorGyro, rate, 3)) {
    info->gyro_rate = rate[2];
    info->gyro_valid = 1;
  }
}

bool Listed(uint32_t id, const LauncherGamepadInfo *records, int count) {
  for (int i = 0; i < count; ++i)
    if (records[i].instance_id == id) return true;
  return false;
}

}  // namespace

int launcher_input_poll(LauncherGamepadInfo *records, int capacity, bool gyro_wanted) {
  if (!records || capacity < 1) return 0;
  const int limit = capacity < kMaxPads ? capacity : kMaxPads;
  memset(records, 0, sizeof(LauncherGamepadInfo) * (size_t)limit);
  sdl3::JoystickID ids[kMaxConnected];
  const int connected = sdl3::GetGamepads(ids, kMaxConnected);
  const int count = connected < limit ? connected : limit;
  for (int i = 0; i < count; ++i) {
    LauncherGamepadInfo *info = &records[i];
    Describe(ids[i], info);
    PadSlot *s = SlotOf(info->instance_id);
    if (!s) s = OpenSlot(*info);
    if (s) ReadGyro(*s, info, gyro_wanted);
  }
  for (PadSlot &s : g_slots)
    if (s.pad && !Listed(s.id, records, count)) CloseSlot(s);
  return count;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
  PadSlot *s = SlotOf(instance_id);
  if (!s) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < kMaskButtons; ++b)
    if (sdl3::GetGamepadButton(s->pad, b)) mask |= 1u << b;
  return mask;
}

bool launcher_input_gamepad_at_rest(uint32_t instance_id) {
  PadSlot *s = SlotOf(instance_id);
  if (!s) return true;
  if (launcher_input_gamepad_button_mask(instance_id)) return false;
  for (int a = 0; a < sdl3::kGamepadAxisCount; ++a) {
    const int v = sdl3::GetGamepadAxis(s->pad, a);
    if (v > kRestLimit || v < -kRestLimit) return false;
  }
  return true;
}

void launcher_input_shutdown(void) {
  for (PadSlot &s : g_slots)
    if (s.pad) CloseSlot(s);
}
