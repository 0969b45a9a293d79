// Boot timing: labelled marks on the launcher's start-up path, printed with
// the time since the previous mark and since the first, when
// "PSX_LAUNCHER_BOOT_TIMING" or "DUV_BOOT_TIMING" asks for it.
#pragma once

extern "C" {
// Off (decided once per process): nothing. On: one "[boot-timing] " line on
// stderr, the first mark of the process included.
void launcher_boot_timing_mark(const char *label);
}
