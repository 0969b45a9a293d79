// Starting a fresh copy of the running executable (the in-game launcher's
// restart).
#pragma once

// Starts this executable with argv[0..argc-1] as its arguments (no program
// name among them) and does not wait for it. 1 when the process started.
int vornak_host_relaunch(int argc, const char *const *argv);
