// Boot-timing marks on the monotonic clock. The switch is decided on the
// first mark and kept for the process, so a mark that is off costs one
// branch.
#include "launcher/launcher_boot_timing.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

enum class Timing { Undecided, Off, On };
Timing g_timing = Timing::Undecided;
double g_first_ms, g_previous_ms;

double now_ms() { return (double)platform::now_ns() / 1e6; }

// The launcher-specific variable wins when it is set and not empty.
bool timing_wanted() {
  const char *v = getenv("PSX_LAUNCHER_BOOT_TIMING");
  if (!v || !*v) v = getenv("DUV_BOOT_TIMING");
  return v && *v && *v != '0';
}

void decide() {
  g_timing = timing_wanted() ? Timing::On : Timing::Off;
  if (g_timing == Timing::On) g_first_ms = g_previous_ms = now_ms();
}

}  // namespace

void launcher_boot_timing_mark(const char *label) {
  if (g_timing == Timing::Undecided) decide();
  if (g_timing == Timing::Off) return;
  double now = now_ms();
  double since_previous = now - g_previous_ms, total = now - g_first_ms;
  g_previous_ms = now;
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, total,
          label && *label ? label : "?");
  fflush(stderr);
}
