#include "host/host_services.h"

extern "C" {
FramedumpCallback g_framedump_callback = nullptr;

// Run-ahead does not exist in this build yet.
int snes_runahead_active(void) { return 0; }
}
