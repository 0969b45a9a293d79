// The desktop host's main loop: one pass reacts to state changes, pumps
// events, paces itself with the host clock, reads the input, ticks the
// input script, runs and draws one guest frame and presents when due.
#pragma once
#include "host/host_state.h"

// Runs passes until a quit event, the script's end or the frame limit; the
// exit reason is left in the host state.
void host_run_main_loop(HostState &s);
// One pass; false when the loop ends.
bool host_main_loop_pass(HostState &s);
