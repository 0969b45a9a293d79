// Crash handling of the desktop host: the fault and abort handlers, the
// exit handler and the crash drill. The handlers run on an alternate signal
// stack, print what the guest and the host were doing with write(2), have
// the post-mortem report written from the failing thread and end the
// process with 128 + signal.
#include <errno.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_die.h"
#include "host/host_report.h"
#include "host/post_mortem.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"

namespace {

// Writes a whole buffer to a descriptor, retrying short writes.
void WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= (size_t)w;
  }
}

// Formats into a preallocated buffer and writes it to stderr with write(2):
// usable from a signal handler that interrupted malloc or stdio.
char s_fault_line[1536];
void FaultPrint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void FaultPrint(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(s_fault_line, sizeof(s_fault_line), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if ((size_t)n >= sizeof(s_fault_line)) n = (int)sizeof(s_fault_line) - 1;
  WriteAll(2, s_fault_line, (size_t)n);
}

const char *LastRecompFunc(void) { return g_last_recomp_func ? g_last_recomp_func : "(unknown)"; }

// The guest CPU line and the named call stack, as the runtime prints them.
void PrintGuestState(void) {
  FaultPrint("  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n",
             g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m,
             g_cpu.x, g_cpu.e);
  int top = g_recomp_stack_top;
  if (top > kRecompStackDepth) top = kRecompStackDepth;
  FaultPrint("Recomp call stack (%d deep):\n", top);
  for (int k = 0; k < top; k++) {
    const char *name = g_recomp_stack[top - 1 - k];
    FaultPrint("  [%d] %s\n", k, name ? name : "?");
  }
}

// A second fault while a handler runs ends the process at once.
std::atomic<int> s_in_handler{0};
void EnterHandler(int sig) {
  if (s_in_handler.exchange(1)) _exit(128 + sig);
  host_report_note_fault();
}

uint32_t ExceptionCode(int sig) {
  switch (sig) {
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return 0xC0000094u;
    default: return 0xC0000005u;  // SIGSEGV, SIGBUS: access violation
  }
}

constexpr size_t kAltStackSize = 256 * 1024;
alignas(64) char s_alt_stack[kAltStackSize];

// The drill: 0 not read yet, 1 off, 2 armed.
int s_drill_state;
uint32_t s_drill_calls;
const char *s_drill_mode;

}  // namespace

extern "C" void host_report_crash_test_tick(void) {
  if (s_drill_state == 0) {
    const char *v = getenv("VORNAK_CRASH_TEST");
    s_drill_state = v && v[0] ? 2 : 1;
    s_drill_mode = v;
  }
  if (s_drill_state != 2) return;
  if (++s_drill_calls != 120) return;
  host_report_breadcrumb("VORNAK_CRASH_TEST firing (mode=%s)", s_drill_mode);
  if (strcmp(s_drill_mode, "die") == 0) Die("VORNAK_CRASH_TEST=die drill");
  // An illegal instruction, never a memory access: the fault path runs as
  // for any real fault. On x86-64 the trap instruction is written out so
  // that the compiler keeps it in this function's body (a noreturn trap is
  // moved to an unnamed cold section, and the report could not name it).
#if defined(__x86_64__)
  __asm__ volatile("ud2");
#else
  __builtin_trap();
#endif
}

extern "C" void crash_handler(int sig, siginfo_t *, void *context) {
  EnterHandler(sig);
  FaultPrint("\n*** CRASH (signal %d) in recomp func: %s ***\n", sig, LastRecompFunc());
  PrintGuestState();
  HostFault fault;
  fault.sig = sig;
  fault.context = context;
  recomp_post_mortem_dump("signal", &fault);
  _exit(128 + sig);
}

extern "C" void seh_handler(int sig, siginfo_t *info, void *context) {
  EnterHandler(sig);
  HostFault fault;
  fault.sig = sig;
  fault.exception = true;
  fault.code = ExceptionCode(sig);
  fault.context = context;
#if defined(__x86_64__)
  const ucontext_t *uc = (const ucontext_t *)context;
  if (uc) fault.address = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
#endif
  if (info && (sig == SIGSEGV || sig == SIGBUS)) {
    fault.has_access = true;
    fault.fault_addr = (uint64_t)(uintptr_t)info->si_addr;
    fault.access = "read";
#if defined(__x86_64__)
    // Page-fault error code: bit 4 an instruction fetch, bit 1 a write.
    uint64_t err = uc ? (uint64_t)uc->uc_mcontext.gregs[REG_ERR] : 0;
    if (err & 0x10) fault.access = "execute";
    else if (err & 0x2) fault.access = "write";
#endif
  }
  FaultPrint("\n*** SEH CRASH code=0x%08X at %016llX, last recomp func: %s ***\n", fault.code,
             (unsigned long long)fault.address, LastRecompFunc());
  if (fault.has_access)
    FaultPrint("    access violation: %s at 0x%016llX\n", fault.access,
               (unsigned long long)fault.fault_addr);
  PrintGuestState();
  recomp_post_mortem_dump("seh", &fault);
  _exit(128 + sig);
}

extern "C" void post_mortem_atexit(void) { recomp_post_mortem_dump("atexit", nullptr); }

namespace {
// SIGHUP (the terminal was closed) and SIGQUIT end the game the way SIGTERM
// does: once SDL is up it turns SIGTERM into a quit event, so the main loop
// ends and the shutdown writes SRAM and the autosave; before that SIGTERM
// ends the process as it would have. kill() is safe inside a handler.
void forward_to_sigterm(int) { kill(getpid(), SIGTERM); }
}  // namespace

extern "C" void host_report_install_crash_handlers(void) {
  struct sigaction forward{};
  sigemptyset(&forward.sa_mask);
  forward.sa_handler = forward_to_sigterm;
  forward.sa_flags = SA_RESTART;
  for (int sig : {SIGHUP, SIGQUIT}) {
    // A signal the starter chose to ignore (nohup) stays ignored.
    struct sigaction current{};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(sig, &forward, nullptr);
  }

  post_mortem_prepare();
  stack_t ss{};
  ss.ss_sp = s_alt_stack;
  ss.ss_size = sizeof(s_alt_stack);
  if (sigaltstack(&ss, nullptr) != 0)
    fprintf(stderr, "[host_report] no alternate signal stack: %s\n", strerror(errno));
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER: a fault inside a handler re-enters it and ends at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sa.sa_sigaction = crash_handler;
  sigaction(SIGABRT, &sa, nullptr);
  sa.sa_sigaction = seh_handler;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &sa, nullptr);
  atexit(post_mortem_atexit);
}
