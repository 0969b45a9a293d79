// The netplay hand-off: a launch record prepared by another program (named
// by "RECOMP_NETPLAY_LAUNCH") is handed to the netplay provider without
// opening the launcher window, and the answer is written as one JSON line
// to "<record>.status".
#pragma once
#include <cstddef>

struct LauncherSettings;
struct LauncherHostConfig;

constexpr size_t kNetplayLaunchRecordMax = 4194304;  // 4 MiB

// 0 when the provider took the record and settled the match (the session
// record is copied into settings, the ROM path into out); 1 with the reason
// on stderr and in the status file otherwise.
int launcher_netplay_handoff(const char *record_path, LauncherSettings *settings, const LauncherHostConfig *host,
                             const char *rom_path, char *out, size_t out_size);
