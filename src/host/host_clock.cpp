/*
 * Paces guest frames and presentations against two separate deadlines, both due immediately after
 * a reset. The caller asks whether one is due, does the work, then reports it done, which moves
 * that deadline on. Nothing here waits; the earlier deadline tells the caller how long it may.
 */
#include "host/host_clock.h"

#include <cmath>

HostClock *snes_host_clock_reset(HostClock *clock, double now, double simulation_hz,
                                 double presentation_hz) {
  clock->simulation_hz =
      std::isfinite(simulation_hz) && simulation_hz > 0 ? simulation_hz : kHostDefaultSimulationHz;
  clock->presentation_hz =
      std::isfinite(presentation_hz) && presentation_hz > 0 ? presentation_hz : 60.0;
  clock->next_simulation = now;
  clock->next_presentation = now;
  clock->simulations = 0;
  clock->presentations = 0;
  clock->dropped_presentations = 0;
  return clock;
}

bool snes_host_clock_simulation_due(const HostClock *clock, double now) {
  return now >= clock->next_simulation;
}

void snes_host_clock_simulation_done(HostClock *clock, double now, bool on_schedule,
                                     double periods) {
  // Stepping from the old deadline instead of from now keeps the average rate, so a late
  // on-schedule frame leaves the next one due sooner.
  double next = clock->next_simulation + periods / clock->simulation_hz;
  if (!on_schedule && next < now) next = now + 1.0 / clock->simulation_hz;
  clock->simulations++;
  clock->next_simulation = next;
}

bool snes_host_clock_presentation_due(const HostClock *clock, double now) {
  return now >= clock->next_presentation;
}

void snes_host_clock_presentation_done(HostClock *clock, double now) {
  double period = 1.0 / clock->presentation_hz;
  double late = now - clock->next_presentation;
  // Whole missed periods are skipped in one step: at 60 Hz, 40 ms late gives floor(2.4) = 2
  // dropped and a deadline three periods on, still on the same grid.
  double missed = std::floor((late > 0 ? late : 0.0) / period);
  clock->presentations++;
  clock->dropped_presentations += (uint64_t)missed;
  clock->next_presentation += (missed + 1.0) * period;
}

double snes_host_clock_alpha(const HostClock *clock, double now) {
  // Half a period before the deadline gives 0.5; the negated test below also turns NaN into 0.
  double a = 1.0 - (clock->next_simulation - now) * clock->simulation_hz;
  if (!(a > 0.0)) return 0.0;
  return a > 1.0 ? 1.0 : a;
}

double snes_host_clock_next_deadline(const HostClock *clock) {
  return clock->next_presentation < clock->next_simulation ? clock->next_presentation
                                                           : clock->next_simulation;
}

bool snes_host_valid_fps(int fps) {
  switch (fps) {
    case 0: case 60: case 90: case 120: case 144: case 165: case 240: case 360:
      return true;
    default:
      return false;
  }
}

double snes_host_presentation_hz(int fps, double display_hz) {
  if (fps != 0 && snes_host_valid_fps(fps)) return fps;
  if (std::isfinite(display_hz) && display_hz >= 1.0) return display_hz > 360.0 ? 360.0 : display_hz;
  return 60.0;
}
