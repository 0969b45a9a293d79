/*
 * Defines the frame-dump callback pointer, null until one is installed.
 */
#include "host/host_services.h"

extern "C" {
FramedumpCallback g_framedump_callback = nullptr;
}
