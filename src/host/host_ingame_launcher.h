// The in-game launcher: the guest freezes while the launcher window runs;
// settings a running game cannot take restart the program from a saved
// state, and shutdown starts the new process.
#pragma once

struct HostState;

// Opens the launcher when asked (hotkey or pad gesture) and the title offers
// it; clears the request.
void host_answer_launcher_request(HostState &s);
// INGAME_LAUNCHER_SELFTEST=N: opens the in-game launcher at frame N; with
// INGAME_LAUNCHER_SELFTEST_RESTART set, a resume restarts the program.
void host_ingame_launcher_selftest_tick(const HostState &s);
// Starts the restarted program after shutdown; false when it could not start.
bool host_restart_after_launcher(const HostState &s);
