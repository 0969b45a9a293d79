// Button, hotkey and default key names shown by the binding pages.
#include "launcher/launcher_operations.h"

namespace {
// The position is the button index, shared with kP1Defaults: index 4 is button "A", whose default
// key is "X".
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// Order must match the hotkey indices. A missing entry would leave a null pointer at the end for
// the lookup to return.
const char *const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",     "Reset",           "Pause",          "Pause (dimmed)",    "Fast-forward",
    "Window bigger",  "Window smaller",  "Volume up",      "Volume down",       "FPS readout",
    "Toggle renderer", "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle"};
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
}  // namespace

const char *launcher_button_name(int index) { return index >= 0 && index < 12 ? kButtonNames[index] : "?"; }
const char *launcher_hotkey_name(int index) {
  return index >= 0 && index < kLauncherHotkeyCount ? kHotkeyNames[index] : "?";
}
// Unlike the name lookups, an index out of range gives an empty string, not "?".
const char *launcher_default_key_name(int index) { return index >= 0 && index < 12 ? kP1Defaults[index] : ""; }
