// The host report: a ring of the last 160 noteworthy events of the run
// (breadcrumbs) with their times, the fatal message of the run, and the
// game's name and version. The crash handler and the post-mortem report
// write this state out.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// ---- Reports and crash handling ----

// Copies `in` into `out` as JSON string text: backslash and quote escaped,
// newline, carriage return and tab as \n \r \t, other bytes below 0x20 as
// \u00XX. Output stops before the buffer's last 6 bytes; always terminated.
void host_report_json_escape(char *out, size_t cap, const char *in);

// Writes the environment members of a report (build, os, sdl, modules,
// breadcrumbs, fatal), each line ending with ",\n".
void host_report_dump_json(FILE *f);

// Where the report's "sdl" member comes from: the media layer's versions
// (major * 1000000 + minor * 1000 + micro) and its current drivers (null:
// none). The programs that run the SDL layer set it at start-up; without
// one (the headless programs, which do not load the SDL libraries at all)
// the member says 0.0.0 and "(none)". `probe` must outlive the process's
// reports.
struct HostReportMediaProbe {
  int (*compiled_version)(void);
  int (*linked_version)(void);
  const char *(*video_driver)(void);
  const char *(*audio_driver)(void);
};
void host_report_set_media_probe(const HostReportMediaProbe *probe);

// From the first fault on, report writers stop waiting for the breadcrumb
// lock (its holder may never run again) and read the ring as it stands.
void host_report_note_fault(void);

struct HostFault;
// No minidump writer exists on this platform: always null.
const char *host_report_write_minidump(const HostFault *fault);
// Copies `path` to crash_report_<UTC time>.json in the output directory in
// 4096-byte chunks; returns the copy's path (a static buffer) or null.
const char *host_report_preserve_crash_copy(const char *path);

// The crash drill, once per main-loop pass: VORNAK_CRASH_TEST=die ends the
// 120th pass through Die; any other value ends it with an illegal
// instruction, reported like any other fault.
void host_report_crash_test_tick(void);

// Signal handlers: crash_handler for SIGABRT, seh_handler for SIGSEGV,
// SIGBUS, SIGILL and SIGFPE. Both print what the guest and the host were
// doing, write the report from the failing thread and end the process with
// _exit(128 + signal).
void crash_handler(int sig, siginfo_t *info, void *context);
void seh_handler(int sig, siginfo_t *info, void *context);
// Exit handler: the report with reason "atexit".
void post_mortem_atexit(void);

// Installs the handlers above on an alternate signal stack, the exit
// handler, and prepares the report writer so that the fault path needs no
// heap. SIGHUP and SIGQUIT are passed on as SIGTERM, so a closed terminal
// ends the game through the same shutdown as SIGTERM and SIGINT.
void host_report_install_crash_handlers(void);
}
