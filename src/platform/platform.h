// POSIX services the rest of the program uses: monotonic time, sleeping and
// the executable's own path. Nothing here touches SDL.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
// The host's monotonic clock in nanoseconds (0 if the system has none).
uint64_t vornak_host_now_ns(void);
}

namespace platform {

// Monotonic nanoseconds (CLOCK_MONOTONIC).
uint64_t now_ns();
// Sleeps the calling thread for at least `ms` milliseconds.
void sleep_ms(uint32_t ms);
// Sleeps the calling thread for at least `ns` nanoseconds.
void sleep_ns(uint64_t ns);
// Absolute path of the running executable ("" when it cannot be found).
std::string executable_path();
// Directory of the running executable, with a trailing '/' ("" when unknown).
std::string executable_dir();

}  // namespace platform
