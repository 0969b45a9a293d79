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
