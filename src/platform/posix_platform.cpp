/*
 * Wraps the system's clock, sleep and executable path calls.
 */
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <unistd.h>

namespace platform {

uint64_t now_ns() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void sleep_ns(uint64_t ns) {
  // nanosleep needs a nanosecond part below one second: 1500000000 becomes 1 s and 500000000 ns. A
  // signal only interrupts the wait, which resumes with the remainder.
  timespec req{time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void sleep_ms(uint32_t ms) { sleep_ns(uint64_t(ms) * 1000000ull); }

std::string executable_path() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return std::string(buf, size_t(n));
}

std::string executable_dir() {
  std::string p = executable_path();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  return p.substr(0, slash + 1);
}

}  // namespace platform

extern "C" uint64_t vornak_host_now_ns(void) { return platform::now_ns(); }
