/*
 * Ends the process on a fatal error, showing the message through a replaceable hook, and creates
 * single directories.
 */
#include "host/host_die.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "host/host_report.h"

namespace {
std::atomic<DieMessageBoxHook> g_message_box_hook{nullptr};
}

extern "C" void host_die_set_message_box_hook(DieMessageBoxHook hook) { g_message_box_hook.store(hook); }

extern "C" void Die(const char *message) {
  const char *m = message ? message : "(null)";
  // Reported before the hook runs, so the message is recorded even if the hook never returns.
  host_report_fatal(m);
  if (DieMessageBoxHook hook = g_message_box_hook.load()) hook(m);
  fprintf(stderr, "Error: %s\n", m);
  fflush(stderr);
  exit(1);
}

extern "C" int MkDir(const char *path) {
  if (!path || !path[0]) return -1;
  return mkdir(path, 0777) == 0 ? 0 : -1;
}
