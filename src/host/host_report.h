// The host report: a ring of the last 160 noteworthy events of the run
// (breadcrumbs) with their times, the fatal message of the run, and the
// game's name and version. The crash handler and the post-mortem report
// write this state out.
#pragma once
#include <cstdint>

#define HOST_REPORT_RING_SIZE 160
#define HOST_REPORT_MSG_SIZE 192

struct HostBreadcrumb {
  uint32_t ms;                         // milliseconds since the first breadcrumb
  char msg[HOST_REPORT_MSG_SIZE];      // NUL-terminated, cut to 191 characters
};

extern "C" {

// Ring and counters. Written only under the host-report lock; readers that
// need a consistent view take host_report_lock first.
extern HostBreadcrumb g_bc_ring[HOST_REPORT_RING_SIZE];
extern uint32_t g_bc_write_idx;  // breadcrumbs ever written; slot = idx % 160
extern char g_fatal_msg[512];
extern int g_has_fatal;
extern char g_game_name[64];        // "unknown" until host_report_init
extern char g_build_version[64];    // "dev" until host_report_init
extern char g_output_directory[512];  // "." unless replaced

// Formats one event (cut to 191 characters), stores it with its time and
// prints "[host +%u.%03us] %s\n" on stderr; stdout and stderr are flushed.
// Safe from any thread.
void host_report_breadcrumb(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Stores the game name and version when given; breadcrumb "host_report: %s %s".
void host_report_init(const char *game_name, const char *version);
// Records the fatal message ("(null)" for none, 511 characters at most) and
// leaves the breadcrumb "FATAL: %s".
void host_report_fatal(const char *message);
int host_report_has_fatal(void);
// Replaces the directory reports are written to, unless `dir` is empty.
void host_report_set_output_directory(const char *dir);

// The lock guarding the ring, its index and the fatal message.
void host_report_lock(void);
void host_report_unlock(void);
}
