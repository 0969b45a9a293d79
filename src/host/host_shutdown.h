// Shutdown of the desktop host after the main loop: diagnostics files and
// totals, the autosave slot, config.ini when the run changed it, SRAM, the
// audio stream, the renderer, the window and SDL; then the exit code.
#pragma once
#include "host/host_state.h"

// Runs every shutdown step; returns the exit code (3 after an input
// script's `until` timed out, else 0).
int host_shut_down(HostState &s);
