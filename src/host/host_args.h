// The host's command line: a few options and at most one positional ROM.
#pragma once

struct HostArgs {
  const char *rom;
  const char *config;
  const char *script;
  const char *framedump;
  const char *resume_state;
  int paused;
  int launcher;
  int no_launcher;
  int expose_coverage_mod;
  int coverage_capture;  // 1 on, 0 off, -1 absent
  int help;
  // Storage of the absolute forms of rom, config, script, framedump and
  // resume state, in that order.
  char path_buf[5][1024];
};

// Parses argv into args. 1 on success (argv compacted in place to argv[0]
// followed by every argument not consumed, argc updated, argv[argc] null);
// 0 on error, after the message has been printed on stderr: the caller exits
// with 2. Paths are made absolute (unless help was asked for). Start-up hands
// the coverage settings to the tier-2 capture configuration itself.
int vornak_host_args_parse(int *argc, char ***argv, HostArgs *args);

// 1 when no remaining argument after argv[0] looks like an option ('-'
// followed by at least one character); otherwise prints "unknown option"
// and the usage on stderr and returns 0.
int vornak_host_args_reject_unknown(int argc, char **argv, const char *program, const char *extra);

// Start-up's use of the three above: parses, prints the usage for --help,
// rejects unknown options. Returns -1 to go on, or the exit code the host
// returns at once (0 after --help, 2 for a bad command line).
int vornak_host_args_handle(int *argc, char ***argv, HostArgs *args);

// Prints the usage text on stderr, then extra when it is not empty.
void vornak_host_args_usage(const char *program, const char *extra);
