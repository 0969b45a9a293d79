#include "host/host_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

extern "C" {
HostBreadcrumb g_bc_ring[HOST_REPORT_RING_SIZE];
uint32_t g_bc_write_idx;
char g_fatal_msg[512];
int g_has_fatal;
char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";
}

namespace {

// std::mutex has a constant initialiser, so it is ready before any static
// constructor could leave a breadcrumb.
std::mutex g_hr_mutex;
bool g_time_base_set;
uint64_t g_time_base_ns;

void CopyCut(char *dst, size_t cap, const char *src) {
  size_t n = strlen(src);
  if (n >= cap) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

extern "C" void host_report_lock(void) { g_hr_mutex.lock(); }
extern "C" void host_report_unlock(void) { g_hr_mutex.unlock(); }

extern "C" void host_report_breadcrumb(const char *fmt, ...) {
  char msg[HOST_REPORT_MSG_SIZE];
  msg[0] = 0;
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof(msg), fmt, ap);
    va_end(ap);
  }
  uint64_t now = platform::now_ns();
  uint32_t ms;
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    if (!g_time_base_set) {
      g_time_base_set = true;
      g_time_base_ns = now;
    }
    ms = (uint32_t)((now - g_time_base_ns) / 1000000u);
    HostBreadcrumb &slot = g_bc_ring[g_bc_write_idx % HOST_REPORT_RING_SIZE];
    slot.ms = ms;
    memcpy(slot.msg, msg, sizeof(msg));
    g_bc_write_idx++;
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", ms / 1000, ms % 1000, msg);
  fflush(stdout);
  fflush(stderr);
}

extern "C" void host_report_init(const char *game_name, const char *version) {
  char name[64], ver[64];
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    if (game_name) CopyCut(g_game_name, sizeof(g_game_name), game_name);
    if (version) CopyCut(g_build_version, sizeof(g_build_version), version);
    memcpy(name, g_game_name, sizeof(name));
    memcpy(ver, g_build_version, sizeof(ver));
  }
  host_report_breadcrumb("host_report: %s %s", name, ver);
}

extern "C" void host_report_fatal(const char *message) {
  const char *m = message ? message : "(null)";
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    CopyCut(g_fatal_msg, sizeof(g_fatal_msg), m);
    g_has_fatal = 1;
  }
  host_report_breadcrumb("FATAL: %s", m);
}

extern "C" int host_report_has_fatal(void) {
  std::lock_guard<std::mutex> lock(g_hr_mutex);
  return g_has_fatal;
}

extern "C" void host_report_set_output_directory(const char *dir) {
  if (!dir || !dir[0]) return;
  std::lock_guard<std::mutex> lock(g_hr_mutex);
  CopyCut(g_output_directory, sizeof(g_output_directory), dir);
}
