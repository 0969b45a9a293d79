// The desktop host's run as one record: what the start-up steps settle,
// what the main loop carries from pass to pass, and what shutdown reports.
// `vornak_desktop_main` owns the one instance and hands it to every step;
// the steps live in host_startup.cpp, host_audio_output.cpp,
// host_main_loop.cpp, host_hotkeys.cpp and host_shutdown.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/host_args.h"
#include "host/host_clock.h"

struct DesktopGameHost;

struct HostState {
  // ---- Start-up ----
  int argc = 0;
  char **argv = nullptr;
  HostArgs args{};
  char default_rom[1024] = "";  // the descriptor's ROM file when found
  bool rom_accepted = false;    // taken from rom.cfg without resolution
  int win_w = 0, win_h = 0;     // window size at creation
  int output_rate = 0;          // audio device rate, 0 without audio
  char audio_problem[256] = ""; // why SDL's audio could not start, "" when it did
  int exit_code = 0;            // what a step that stops start-up returns

  // ---- Diagnostic switches, read once before the loop ----
  uint32_t run_frames = 0;  // RUN_FRAMES, 0 none
  FILE *state_trace = nullptr;
  bool profile_enabled = false;
  const char *frame_timing_path = nullptr;
  long volume_demo_frame = -1;
  uint32_t profile_start = 1;

  // ---- Clock and loop ----
  HostClock clock{};
  double presentation_hz = 0;
  bool decoupled_hook = false;  // the title's presentation-rate hook answers > 0
  double next_display_check = 0;
  double loop_start = 0;
  const char *exit_reason = "loop ended";
  // A restart the in-game launcher asked for: the ROM and the saved state
  // ("" when none) the new process starts with.
  bool restart = false;
  char restart_rom[1024] = "";
  char restart_state[1024] = "";
  uint32_t frames = 0;  // guest frames run by the loop
  uint64_t presentations = 0;
  bool running = true;
  bool last_paused = true;  // so that the first pass resumes the stream
  uint32_t profile_first_frame = 0;
  uint64_t profile_first_presentations = 0;

  // ---- The current pass ----
  bool pacing = false, decoupled = false;
  double now = 0;
  uint32_t pad_bits = 0, script_bits = 0;
};

// The mod runtime was initialised at start-up, and its state file.
extern int32_t g_mods_ready;
extern char g_mod_state_path[1100];

// Seconds of the performance counter.
double HostSeconds(void);
// The presentation rate for a display rate: the title's hook when it
// answers above 0, else the simulation rate.
double HostPresentationRate(double display_hz);
// Refresh rate of the window's display, 60 when unknown.
double HostDisplayRate(void);
// Whether a regular file opens for reading; also true for a FIFO, device
// or folder at path, which is not opened (the reader then refuses it).
bool HostFileReadable(const char *path);
