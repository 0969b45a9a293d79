// What the hotkey commands do to the window, the machine and the picture:
// the hooks start-up hands to HandleCommand, and the window-scale change.
#pragma once

// Installs the command hooks (slot load and save, fullscreen, reset, the
// after-restore steps, window scale, volume).
void host_install_command_hooks(void);

// Changes the window scale by direction unless the window is fullscreen,
// minimised or maximised.
void ChangeWindowScale(int direction);
