// Start-up's launcher step: runs the launcher window before the game and
// acts on the player's answer.
#pragma once

struct HostState;

// False when start-up must end (the player quit: exit code 0 in s).
bool host_run_launcher(HostState &s);
