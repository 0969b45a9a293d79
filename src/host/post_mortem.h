// The post-mortem report: last_run_report.json in the working directory,
// written at every normal exit and on every crash. It joins the host report
// (build, system, modules, breadcrumbs), the fault record, the guest CPU, a
// few work-RAM probes, the named call stack, the runtime's diagnostic
// sections and a stack walk of every thread of the process.
#pragma once
#include <csignal>
#include <cstdint>
#include <cstdio>

// What a signal handler knows about a fault. `exception` is set for the
// fault handler (the report's "seh" member); the abort handler passes only
// the context so that the failing thread's stack is walked from it.
struct HostFault {
  int sig = 0;
  bool exception = false;
  uint32_t code = 0;      // exception code of the fault class
  uint64_t address = 0;   // instruction address
  bool has_access = false;
  const char *access = "";  // "read", "write" or "execute"
  uint64_t fault_addr = 0;
  const void *context = nullptr;  // the signal's ucontext_t
};

typedef void (*PostMortemGameSection)(FILE *f);

extern "C" {
// Writes last_run_report.json. Reasons: "atexit", "signal", "seh". On the
// fault path (`fault` given) nothing is allocated and no lock is waited for.
void recomp_post_mortem_dump(const char *reason, const HostFault *fault);
void recomp_post_mortem_set_game_section(PostMortemGameSection fn);
// The "threads" member: every thread of the process with its registers and
// up to 24 named frames.
void dump_all_threads_json(FILE *f, const HostFault *fault);
// Allocates what the writer needs (the report buffer, the thread capture
// signal) so that a later fault needs no heap. Called by the crash-handler
// installation; safe to call more than once.
void post_mortem_prepare(void);
}

