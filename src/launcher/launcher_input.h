// The launcher's connected-gamepad records, as its gamepad poll lists them
// and the binding code reads them.
#pragma once
#include <cstdint>

struct LauncherGamepadInfo {
  uint32_t instance_id;  // SDL joystick instance id
  char name[64];         // SDL's gamepad name, "Gamepad" when SDL gives none
  char guid[40];         // SDL joystick GUID text
  int gyro_valid;        // a gyro reading was taken this poll
  float gyro_rate;       // third gyro axis, radians per second
};

// Gamepads as the launcher sees them: hot-plugged through SDL's gamepad
// events, at most eight open at once.
// Fills up to min(capacity, 8) records; 0 for a null array or capacity < 1.
int launcher_input_poll(LauncherGamepadInfo *records, int capacity, bool gyro_wanted);
// Bit i set while button i (0..25) is held; 0 for an instance not open.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
// True when no button is held and every axis lies within +-7999 (also for an
// instance that is not open).
bool launcher_input_gamepad_at_rest(uint32_t instance_id);
// Disables gyros, closes every open gamepad and frees every slot.
void launcher_input_shutdown(void);
