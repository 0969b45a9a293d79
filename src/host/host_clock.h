// The host clock: fixed-step pacing of guest frames at the simulation rate,
// with presentation deadlines of their own (decoupled pacing). A value type
// with pure functions; times are seconds supplied by the caller.
#pragma once
#include <cstdint>

constexpr double kHostDefaultSimulationHz = 60.098811862;

struct HostClock {
  double next_simulation;
  double next_presentation;
  double simulation_hz;
  double presentation_hz;
  uint64_t simulations;
  uint64_t presentations;
  uint64_t dropped_presentations;
};

HostClock *snes_host_clock_reset(HostClock *clock, double now, double simulation_hz,
                                 double presentation_hz);
bool snes_host_clock_simulation_due(const HostClock *clock, double now);
// periods: the length of the frame just run in guest frame periods. A frame
// not on schedule whose deadline already passed re-anchors to now.
void snes_host_clock_simulation_done(HostClock *clock, double now, bool on_schedule,
                                     double periods);
bool snes_host_clock_presentation_due(const HostClock *clock, double now);
void snes_host_clock_presentation_done(HostClock *clock, double now);
// How far the current simulation period has progressed, 0..1.
double snes_host_clock_alpha(const HostClock *clock, double now);
double snes_host_clock_next_deadline(const HostClock *clock);
bool snes_host_valid_fps(int fps);
double snes_host_presentation_hz(int fps, double display_hz);
