// The two gamepad slots: opening devices into them (recognised gamepads by
// SDL's player index, raw joysticks into the first free enabled slot),
// routing device events to the slot of their device, and turning buttons,
// the left stick and the triggers into pad bits and hotkey commands.
#include "host/host_gamepad.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/qir_config.h"

GamepadSlot g_gamepad[2];
uint32_t g_pad_buttons;
bool g_overlay_modal;
uint32_t g_overlay_release_mask;

namespace {

// More joysticks than anyone plugs in; the rest are not listed at start-up.
constexpr int kMaxListedJoysticks = 64;
// The triggers press at this value and release below the lower one; the
// band between keeps the button as it is.
constexpr int kTriggerPress = 16000, kTriggerRelease = 12000;
// Stick sectors by angle index, starting at Up and turning clockwise.
constexpr uint8_t kStickSectors[8] = {
    kStickUp, kStickUp | kStickRight, kStickRight, kStickDown | kStickRight,
    kStickDown, kStickDown | kStickLeft, kStickLeft, kStickUp | kStickLeft,
};

int SlotOf(sdl3::JoystickID id) {
  for (int i = 0; i < 2; ++i)
    if (g_gamepad[i].instance_id >= 0 && (sdl3::JoystickID)g_gamepad[i].instance_id == id) return i;
  return -1;
}

bool SlotEnabled(int slot) { return slot == 0 ? g_config.EnableGamepad1 : g_config.EnableGamepad2; }
bool SlotFree(int slot) { return g_gamepad[slot].instance_id == -1; }

// The first free slot whose player has gamepads enabled, -1 when none.
int FirstFreeEnabledSlot(void) {
  for (int slot = 0; slot < 2; ++slot)
    if (SlotEnabled(slot) && SlotFree(slot)) return slot;
  return -1;
}

// A slot taken by another device while the self-test pad runs stays with
// the self-test pad.
bool RefusedBySelftest(sdl3::JoystickID id) {
  return OverlaySelftestPadActive() && id != sdl3::JoystickID(OverlaySelftestPadId());
}

// Releases what the slot's device still held (its pad bits would otherwise
// stay set with nobody left to release them), closes its handle and frees
// the slot.
void FreeSlot(int slot) {
  GamepadSlot &g = g_gamepad[slot];
  if (g.instance_id == -1) return;
  for (int b = 0; b < kPadButtonCount; ++b)
    if (g.held & (1u << b)) HandleGamepadInput(slot, b, false);
  if (g.joystick) sdl3::CloseJoystick(g.joystick);
  if (g.gamepad) sdl3::CloseGamepad(g.gamepad);
  g = GamepadSlot{};
}

void TakeSlot(int slot, sdl3::JoystickID id) {
  FreeSlot(slot);
  GamepadSlot &g = g_gamepad[slot];
  g.instance_id = (int32_t)id;
  g.player = (uint8_t)slot;
}

// The eight-way direction of the stick, 0 inside the dead zone. The angle
// comes from a fast approximation in 256ths of a turn; SDL's Y grows
// downward.
uint8_t StickDirection(int x, int y) {
  const int64_t dz = g_config.GamepadDeadzone;
  const int64_t x2y2 = (int64_t)x * x + (int64_t)y * y;
  // A centred stick has no direction, even with a dead zone of 0.
  if (x2y2 < dz * dz || x2y2 == 0) return 0;
  const double xf = x, yf = y;
  const double c = std::fabs(0.596227 * xf * yf);
  // The product keeps its sign even when one factor is 0 (a pure push up
  // gives -0.0), which puts straight up in the upper half.
  const double r = std::copysign((yf * yf + c) / (xf * xf + yf * yf + 2 * c + 0.000001), xf * yf);
  const int q = x < 0 ? 2 : (y < 0 ? 4 : 0);
  const int angle = (int)((q + r) * 64 + 0.5);
  return kStickSectors[((angle + 80) % 256) / 32];
}

}  // namespace

// ---- Opening devices ---------------------------------------------------------------

void OpenAllGamepads(void) {
  sdl3::JoystickID ids[kMaxListedJoysticks];
  int n = sdl3::GetJoysticks(ids, kMaxListedJoysticks);
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d]\n", n,
         g_config.EnableGamepad1 ? 1 : 0, g_config.EnableGamepad2 ? 1 : 0);
  if (n > kMaxListedJoysticks) n = kMaxListedJoysticks;
  for (int i = 0; i < n; ++i) {
    const char *name = sdl3::GetJoystickNameForID(ids[i]);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
           sdl3::IsGamepad(ids[i]) ? 1 : 0);
    OpenOneGamepad(ids[i]);
  }
  if (n == 0)
    printf("[Gamepad] No joysticks detected. Plug a controller in (it is picked up while the game runs); if "
           "it still does not show, check that your user may read /dev/input/event* (usually the 'input' "
           "group).\n");
}

void OpenOneGamepad(sdl3::JoystickID id) {
  if (!sdl3::IsGamepad(id)) {
    OpenOneJoystick(id);
    return;
  }
  sdl3::Gamepad *pad = sdl3::OpenGamepad(id);
  if (!pad) {
    fprintf(stderr, "Could not open gamepad %u: %s\n", (unsigned)id, sdl3::GetError());
    return;
  }
  if (SlotOf(id) >= 0 || RefusedBySelftest(id)) {
    sdl3::CloseGamepad(pad);
    return;
  }
  const char *name = sdl3::GetGamepadName(pad);
  const int index = OverlaySelftestPadActive() ? 0 : sdl3::GetGamepadPlayerIndexForID(id);
  int slot = (index == 0 || index == 1) && SlotEnabled(index) ? index : FirstFreeEnabledSlot();
  if (slot < 0) {
    // Both players have a device (or gamepads are off): it stays open
    // without a slot and its events change nothing.
    printf("Found controller '%s' assigning to player %d\n", name ? name : "", 0);
    return;
  }
  printf("Found controller '%s' assigning to player %d\n", name ? name : "", slot + 1);
  TakeSlot(slot, id);
  g_gamepad[slot].gamepad = pad;
}

void OpenOneJoystick(sdl3::JoystickID id) {
  if (sdl3::IsGamepad(id)) return;
  sdl3::Joystick *js = sdl3::OpenJoystick(id);
  if (!js) {
    fprintf(stderr, "Could not open raw joystick %u: %s\n", (unsigned)id, sdl3::GetError());
    return;
  }
  const int slot = SlotOf(id) >= 0 || RefusedBySelftest(id) ? -1 : FirstFreeEnabledSlot();
  if (slot < 0) {
    sdl3::CloseJoystick(js);
    return;
  }
  TakeSlot(slot, id);
  g_gamepad[slot].joystick = js;
  g_gamepad[slot].raw = 1;
  const char *name = sdl3::GetJoystickName(js);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "", slot + 1);
}

void CloseAllGamepads(void) {
  for (int slot = 0; slot < 2; ++slot) FreeSlot(slot);
  g_pad_buttons = 0;
}

void ReopenGamepads(void) {
  CloseAllGamepads();
  OpenAllGamepads();
}

// ---- Events -----------------------------------------------------------------------

bool HandleDeviceEvent(const sdl3::Event &ev) {
  const int slot = SlotOf(ev.pad.which);
  const bool raw = slot >= 0 && g_gamepad[slot].raw;
  switch (ev.type) {
    case sdl3::kEventJoystickAxisMotion:
      if (raw) HandleGamepadAxisInput(slot, ev.pad.axis, ev.pad.value);
      return true;
    case sdl3::kEventJoystickButtonDown:
    case sdl3::kEventJoystickButtonUp:
      if (raw && ev.pad.button < 15)
        HandleGamepadInput(slot, ev.pad.button, ev.type == sdl3::kEventJoystickButtonDown);
      return true;
    case sdl3::kEventJoystickAdded:
      OpenOneJoystick(ev.pad.which);
      return true;
    case sdl3::kEventJoystickRemoved:
      if (raw) FreeSlot(slot);
      return true;
    case sdl3::kEventGamepadAxisMotion:
      if (slot >= 0) HandleGamepadAxisInput(slot, ev.pad.axis, ev.pad.value);
      return true;
    case sdl3::kEventGamepadButtonDown:
    case sdl3::kEventGamepadButtonUp:
      if (slot >= 0 && ev.pad.button < 15)
        HandleGamepadInput(slot, ev.pad.button, ev.type == sdl3::kEventGamepadButtonDown);
      return true;
    case sdl3::kEventGamepadAdded:
      OpenOneGamepad(ev.pad.which);
      return true;
    case sdl3::kEventGamepadRemoved:
      if (slot >= 0) FreeSlot(slot);
      return true;
    default:
      return false;
  }
}

// ---- Buttons, stick and triggers --------------------------------------------------------

void HandleGamepadInput(int slot, int button, bool pressed) {
  if (slot < 0 || slot > 1 || button < 0 || button >= kPadButtonCount) return;
  GamepadSlot &g = g_gamepad[slot];
  const uint32_t bit = 1u << button;
  if (((g.held & bit) != 0) == pressed) return;
  g.held ^= bit;
  uint16_t cmd;
  if (pressed) {
    cmd = (uint16_t)FindCmdForGamepadButton(button + kPadButtonCount * g.player, g.held);
    g.cmd[button] = cmd;
  } else {
    cmd = g.cmd[button];
  }
  if (uint32_t pad_bit = HostPadCommandBit(cmd)) {
    if (pressed) g_pad_buttons |= pad_bit;
    else g_pad_buttons &= ~pad_bit;
  } else if (cmd && !g_overlay_modal) {
    HandleCommand(cmd, pressed);
  }
}

void HandleGamepadAxisInput(int slot, int axis, int value) {
  if (slot < 0 || slot > 1) return;
  GamepadSlot &g = g_gamepad[slot];
  if (axis == sdl3::kGamepadAxisLeftX || axis == sdl3::kGamepadAxisLeftY) {
    if (axis == sdl3::kGamepadAxisLeftX) g.last_x = (int16_t)value;
    else g.last_y = (int16_t)value;
    g.stick_bits = StickDirection(g.last_x, g.last_y);
    return;
  }
  if (axis != sdl3::kGamepadAxisLeftTrigger && axis != sdl3::kGamepadAxisRightTrigger) return;
  const int button = axis == sdl3::kGamepadAxisLeftTrigger ? kPadButtonLeftTrigger : kPadButtonRightTrigger;
  if (value >= kTriggerPress) HandleGamepadInput(slot, button, true);
  else if (value < kTriggerRelease) HandleGamepadInput(slot, button, false);
}
