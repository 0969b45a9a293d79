// The run-ahead frame count and the emulation's question about it, apart
// from the driver so that asking does not link the driver (and the frame
// runner it calls) into every program.
#include "host/host_services.h"
#include "host/snes_runahead.h"
#include "snes/snes.h"

int g_runahead_frames = 0;

extern "C" int snes_runahead_active(void) { return g_runahead_frames > 0 && g_snes ? 1 : 0; }
