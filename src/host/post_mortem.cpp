// The post-mortem report writer. The report is formatted into a memory
// stream over a buffer reserved at start-up and then written with plain
// system calls, so the same code serves a normal exit and a signal handler
// that interrupted malloc or stdio. Thread stacks are captured by sending
// every other thread a reserved signal whose handler stores its registers
// and a backtrace in a preallocated slot; the threads run on at once and
// the slots are formatted afterwards.
#include "host/post_mortem.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/host_report.h"
#include "host/ppu_dma_trace.h"
#include "runtime/common_cpu_inf.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/recomp_hw.h"
#include "runtime/util.h"

namespace {

constexpr const char *kReportName = "last_run_report.json";
constexpr int kMaxFrames = 24;
constexpr int kCaptureFrames = 48;  // room for the handler frames skipped
constexpr int kMaxThreads = 128;
constexpr uint64_t kCaptureTimeoutNs = 100 * 1000000ull;

// Lets one report be written at a time, since the report buffer, the thread slots and the message
// line are shared statics.
std::mutex g_dump_mutex;
PostMortemGameSection g_game_section_fn;

// ---- Report buffer ----

constexpr size_t kReportBufferSize = 4u << 20;
char s_report_buf[kReportBufferSize];
// Handed to setvbuf so that stdio need not allocate a buffer for the stream.
char s_stream_buf[4096];
FILE *s_report_stream;

// ---- Thread capture ----

enum SlotState : int { kIdle, kRequested, kBusy, kDone, kAbandoned };

// The collector moves a slot from kIdle to kRequested; the signalled thread takes it to kBusy,
// fills it and sets kDone. A slot that gets no answer goes from kRequested to kAbandoned. The
// other fields are read for the report only once state is kDone.
struct ThreadSlot {
  std::atomic<int> state{kIdle};
  pid_t tid = 0;
  uint64_t rip = 0, rsp = 0, rbp = 0;
  void *frames[kCaptureFrames];
  int frame_count = 0;
  bool captured = false;
};
// Threads beyond kMaxThreads do not appear in the report.
ThreadSlot s_slots[kMaxThreads];
int s_slot_count;
int s_capture_signal;
bool s_prepared;

// The kernel's thread id, the same number that /proc/self/task lists and tgkill takes.
pid_t Gettid() { return (pid_t)syscall(SYS_gettid); }

// Monotonic time, so setting the wall clock cannot stretch or cut short the capture timeout.
uint64_t MonoNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Leaves zeros for a null context and on processors other than x86-64.
void RegistersFrom(const void *context, uint64_t *rip, uint64_t *rsp, uint64_t *rbp) {
  *rip = *rsp = *rbp = 0;
#if defined(__x86_64__)
  const ucontext_t *uc = (const ucontext_t *)context;
  if (!uc) return;
  *rip = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
  *rsp = (uint64_t)uc->uc_mcontext.gregs[REG_RSP];
  *rbp = (uint64_t)uc->uc_mcontext.gregs[REG_RBP];
#else
  (void)context;
#endif
}

// backtrace walks the stack of the calling thread, while context supplies only the registers. This
// therefore has to run on the thread that is being captured.
void CaptureInto(ThreadSlot &slot, const void *context) {
  RegistersFrom(context, &slot.rip, &slot.rsp, &slot.rbp);
  slot.frame_count = backtrace(slot.frames, kCaptureFrames);
  slot.captured = true;
}

// Runs on the thread being captured.
void CaptureSignalHandler(int, siginfo_t *, void *context) {
  // The handler can interrupt code that is about to read errno, so the value is put back at the
  // end.
  int saved_errno = errno;
  pid_t me = Gettid();
  for (int i = 0; i < s_slot_count; ++i) {
    ThreadSlot &slot = s_slots[i];
    if (slot.tid != me) continue;
    int expected = kRequested;
    // Succeeds only from kRequested: a signal that arrives after the collector gave up finds
    // kAbandoned and leaves the slot alone.
    if (slot.state.compare_exchange_strong(expected, kBusy)) {
      CaptureInto(slot, context);
      // Stored last, so that whoever sees kDone also sees the finished registers and frames.
      slot.state.store(kDone);
    }
    break;
  }
  errno = saved_errno;
}

// Thread ids of this process from /proc/self/task, read with getdents64
// into a fixed buffer (opendir would allocate).
int ListThreads(pid_t *out, int cap) {
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Static to keep 16 KB off what may be a small signal stack; two calls at once would overwrite
  // each other's entries.
  alignas(8) static char buf[16384];
  int n = 0;
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buf, sizeof(buf));
    // 0 is the end of the directory and a negative value an error; either way the ids read so far
    // are returned.
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      // The record layout getdents64 fills in. The name runs on past name[1], and reclen leads to
      // the next record.
      struct Dirent64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const Dirent64 *d = (const Dirent64 *)(buf + off);
      off += d->reclen;
      // Skips the "." and ".." entries.
      if (d->name[0] < '0' || d->name[0] > '9') continue;
      if (n < cap) out[n++] = (pid_t)strtol(d->name, nullptr, 10);
    }
  }
  close(fd);
  return n;
}

// Leaves an empty name when the thread has ended since it was listed.
void ThreadName(pid_t tid, char *out, size_t cap) {
  out[0] = 0;
  char path[64];
  snprintf(path, sizeof(path), "/proc/self/task/%d/comm", (int)tid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = read(fd, out, cap - 1);
  close(fd);
  if (n < 0) n = 0;
  while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == 0)) --n;
  out[n] = 0;
}

// Asks every other thread for its context and waits up to 100 ms for the
// answers; a thread that does not answer is left out.
void CaptureOtherThreads(pid_t self) {
  pid_t pid = getpid();
  for (int i = 0; i < s_slot_count; ++i) {
    ThreadSlot &slot = s_slots[i];
    if (slot.tid == self) continue;
    // Set before the signal goes out: a handler that ran first would find kIdle and do nothing,
    // and the slot would wait until the timeout.
    slot.state.store(kRequested);
    // Fails, for example, when the thread has ended since the list was read; its slot must not
    // hold up the wait below.
    if (syscall(SYS_tgkill, pid, slot.tid, s_capture_signal) != 0) slot.state.store(kAbandoned);
  }
  uint64_t deadline = MonoNs() + kCaptureTimeoutNs;
  for (;;) {
    bool pending = false;
    for (int i = 0; i < s_slot_count; ++i) {
      int st = s_slots[i].state.load();
      if (st == kRequested || st == kBusy) pending = true;
    }
    if (!pending || MonoNs() >= deadline) break;
    struct timespec ts{0, 1000000};
    nanosleep(&ts, nullptr);
  }
  for (int i = 0; i < s_slot_count; ++i) {
    int expected = kRequested;
    // A compare-exchange instead of a plain store, because a handler may have moved the slot to
    // kBusy since the last look and must not have its state overwritten.
    s_slots[i].state.compare_exchange_strong(expected, kAbandoned);
    // A handler already writing finishes its slot; wait for it briefly.
    uint64_t until = MonoNs() + kCaptureTimeoutNs;
    // This wait is bounded too: a slot still busy afterwards is left out, since only kDone slots
    // are printed.
    while (s_slots[i].state.load() == kBusy && MonoNs() < until) {
      struct timespec ts{0, 1000000};
      nanosleep(&ts, nullptr);
    }
  }
}

// If rip equals frames[3], entries 0 to 2 belong to the signal handling and printing starts at 3;
// without a match it starts at 0. A return address can be the first byte of the next function when
// the call was the last instruction, hence the lookup one byte earlier. The interrupted address
// itself is exact and is looked up unchanged.
void WriteFrames(FILE *f, const ThreadSlot &slot) {
  // Start at the interrupted instruction when the handler frames above it
  // can be recognised.
  int first = 0;
  for (int k = 0; k < slot.frame_count; ++k)
    if ((uint64_t)(uintptr_t)slot.frames[k] == slot.rip && slot.rip) {
      first = k;
      break;
    }
  int written = 0;
  for (int k = first; k < slot.frame_count && written < kMaxFrames; ++k) {
    uint64_t pc = (uint64_t)(uintptr_t)slot.frames[k];
    if (pc == 0) break;
    // Return addresses point past the call; look up the call itself.
    uint64_t lookup = (k == first && pc == slot.rip) ? pc : pc - 1;
    Dl_info info{};
    char name[256];
    // dladdr sees only dynamic symbols, so a function without one is printed as "?".
    if (dladdr((void *)(uintptr_t)lookup, &info) && info.dli_sname)
      host_report_json_escape(name, sizeof(name), info.dli_sname);
    else
      snprintf(name, sizeof(name), "?");
    // The file and line members are constants; no source position is looked up.
    fprintf(f, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"%s\",\"line\":%lu}",
            written ? "," : "", written, (unsigned long long)pc, name, "", 0ul);
    written++;
  }
}

// ---- Report sections ----

struct WramProbe {
  const char *name;
  uint32_t offset, length;
};
// Offsets count from the start of SNES work RAM at $7E0000, so $7F8000 is at 0x18000.
constexpr WramProbe kProbes[] = {
    {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},
    {"DP_low_0000", 0x0000, 32},       {"sprite_type_009E", 0x009E, 12},
    {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

// Opens the JSON object that recomp_post_mortem_dump closes. Each section ends with a comma for
// the next one, except the threads, which come last.
void WriteHeader(FILE *f, const char *reason) {
  char esc[128], stamp[32];
  host_report_json_escape(esc, sizeof(esc), reason ? reason : "unknown");
  time_t t = time(nullptr);
  struct tm tm;
  if (!gmtime_r(&t, &tm) || !strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &tm))
    snprintf(stamp, sizeof(stamp), "?");
  fprintf(f, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", esc, stamp);
}

void WriteFault(FILE *f, const HostFault *fault) {
  if (!fault || !fault->exception) {
    // The key is written even without a fault, so readers find it in each report.
    fputs("  \"seh\": null,\n", f);
    return;
  }
  char last[128];
  host_report_json_escape(last, sizeof(last), g_last_recomp_func ? g_last_recomp_func : "(none)");
  fprintf(f, "  \"seh\": {\n    \"code\": %lu,\n    \"address\": %llu,\n    \"last_recomp_func\": \"%s\"",
          (unsigned long)fault->code, (unsigned long long)fault->address, last);
  if (fault->has_access)
    fprintf(f, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", fault->access,
            (unsigned long long)fault->fault_addr);
  fputs("\n  },\n", f);
}

void WriteGuest(FILE *f) {
  fprintf(f,
          "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
          "    \"dbpb_write_idx\": %llu\n  },\n",
          snes_frame_counter, (unsigned long long)g_main_cpu_cycles_estimate, 0ull, 0ull);
  fprintf(f,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, "
          "\"PB\": %u, \"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m, g_cpu.x,
          g_cpu.e);
  fputs("  \"wram\": {\n", f);
  bool first = true;
  for (const WramProbe &p : kProbes) {
    fprintf(f, "%s    \"%s\": [", first ? "" : ",\n", p.name);
    for (uint32_t i = 0; i < p.length; ++i) fprintf(f, "%s%u", i ? "," : "", g_ram[p.offset + i]);
    fputc(']', f);
    first = false;
  }
  fputs("\n  },\n", f);
}

void WriteRecompStack(FILE *f) {
  int top = g_recomp_stack_top;
  // A count above kRecompStackDepth is cut to it before it is used as an index.
  if (top > kRecompStackDepth) top = kRecompStackDepth;
  char name[128];
  host_report_json_escape(name, sizeof(name), g_last_recomp_func ? g_last_recomp_func : "(none)");
  fprintf(f, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [",
          top, name);
  for (int k = 0; k < top; ++k) {
    // Newest entry first: with top = 3 the indexes read are 2, 1, 0.
    const char *n = g_recomp_stack[top - 1 - k];
    host_report_json_escape(name, sizeof(name), n ? n : "?");
    fprintf(f, "%s\"%s\"", k ? "," : "", name);
  }
  fputs("]\n  },\n", f);
}

// The text before this ends with a comma and the fixed keys below begin without one, so what the
// called writers add in between has to end with a comma as well.
void WriteDiagnosticSections(FILE *f) {
  if (g_game_section_fn) g_game_section_fn(f);
  RecompStackBalDumpJson(f);
  CpuUnresolvedAbandonDumpJson(f);
  CpuDispatchLogDumpJson(f);
  ppudma_dump_json(f);
  // Read for compatibility with older tools; the traces it sized are off.
  (void)getenv("VORNAK_POSTMORTEM_TRACE_N");
  fputs("  \"trace_recent\": {\"disabled\": true},\n", f);
  fputs("  \"dbpb_recent\": {\"disabled\": true},\n", f);
  fputs("  \"scoped_tripwire\": {\"disabled\": true},\n", f);
  fputs("  \"px_tripwire\": {\"disabled\": true},\n", f);
}

// Prints a diagnostic line: through stdio on a normal exit, with write(2)
// from a fault (stdio's lock may be held by the interrupted code).
void Report(bool fault_path, const char *fmt, const char *arg1, const char *arg2) {
  // Static, so callers hold g_dump_mutex. The format is given two strings; a message that needs
  // one passes an empty second.
  static char line[1536];
  int n = snprintf(line, sizeof(line), fmt, arg1, arg2);
  if (n <= 0) return;
  // snprintf returns the length the full text would have had; a longer message is cut to the 1535
  // characters that were stored.
  if ((size_t)n >= sizeof(line)) n = (int)sizeof(line) - 1;
  // Sends out text already buffered for stderr first, so that the direct write below does not
  // overtake it.
  if (!fault_path) fflush(stderr);
  WriteAllToFd(2, line, (size_t)n);
}

}  // namespace

// Meant to run at start-up, because opening the stream and loading the unwinder may allocate. The
// dump functions call it only if that has not happened; repeated calls do nothing.
extern "C" void post_mortem_prepare(void) {
  if (s_prepared) return;
  s_prepared = true;
  s_report_stream = fmemopen(s_report_buf, sizeof(s_report_buf), "w");
  if (s_report_stream) setvbuf(s_report_stream, s_stream_buf, _IOFBF, sizeof(s_stream_buf));
  // backtrace loads the unwinder on first use; do that now, not in a
  // signal handler.
  void *warm[4];
  backtrace(warm, 4);
  // SIGRTMIN is a run-time value in glibc, so the number is kept in a variable.
  s_capture_signal = SIGRTMIN + 5;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  // SA_RESTART lets many interrupted system calls resume, so captured threads are disturbed less;
  // SA_ONSTACK uses a thread's alternate stack where it has one.
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sa.sa_sigaction = CaptureSignalHandler;
  sigaction(s_capture_signal, &sa, nullptr);
}

extern "C" void recomp_post_mortem_set_game_section(PostMortemGameSection fn) { g_game_section_fn = fn; }

// Fills a slot per listed thread, captures the caller directly, signals the others and prints
// last. It writes the final member of the report, hence no trailing comma.
extern "C" void dump_all_threads_json(FILE *f, const HostFault *fault) {
  pid_t tids[kMaxThreads];
  int n = ListThreads(tids, kMaxThreads);
  if (n < 0) {
    fputs("  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n", f);
    return;
  }
  if (!s_prepared) post_mortem_prepare();
  pid_t self = Gettid();
  s_slot_count = 0;
  for (int i = 0; i < n; ++i) {
    // All slots get their ids before the first signal is sent, since the handler finds its own
    // slot by searching for its id.
    ThreadSlot &slot = s_slots[s_slot_count++];
    slot.state.store(kIdle);
    slot.tid = tids[i];
    slot.captured = false;
    slot.frame_count = 0;
  }
  // The calling thread: the signal's context when there is one.
  for (int i = 0; i < s_slot_count; ++i) {
    if (s_slots[i].tid != self) continue;
    if (fault && fault->has_access && strcmp(fault->access, "execute") == 0) {
      // The unwinder reads the code at the program counter, which here is
      // not readable: name the faulting address and its caller only.
      ThreadSlot &slot = s_slots[i];
      RegistersFrom(fault->context, &slot.rip, &slot.rsp, &slot.rbp);
      slot.frames[0] = (void *)(uintptr_t)slot.rip;
      // A call to a bad address has just pushed its return address, so the word at rsp is the
      // caller.
      slot.frames[1] = slot.rsp ? *(void *const *)(uintptr_t)slot.rsp : nullptr;
      slot.frame_count = 2;
      slot.captured = true;
    } else if (fault && fault->context) {
      CaptureInto(s_slots[i], fault->context);
    } else {
      ucontext_t uc;
      getcontext(&uc);
      CaptureInto(s_slots[i], &uc);
      // With rip at 0, WriteFrames finds no match, prints from frame 0 and treats each entry as a
      // return address.
      s_slots[i].rip = 0;  // the frames start here; no interrupted instruction
    }
    s_slots[i].state.store(kDone);
  }
  CaptureOtherThreads(self);

  fputs("  \"threads\": [\n", f);
  bool first = true;
  for (int i = 0; i < s_slot_count; ++i) {
    ThreadSlot &slot = s_slots[i];
    // Leaves out threads that did not answer in time or could not be signalled.
    if (slot.state.load() != kDone || !slot.captured) continue;
    char raw[128], name[128];
    ThreadName(slot.tid, raw, sizeof(raw));
    host_report_json_escape(name, sizeof(name), raw);
    fprintf(f, "%s    {\"tid\":%lu,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
            first ? "" : ",\n", (unsigned long)slot.tid, name, (unsigned long long)slot.rip,
            (unsigned long long)slot.rsp, (unsigned long long)slot.rbp);
    WriteFrames(f, slot);
    fputs("]}", f);
    first = false;
  }
  fputs("\n  ]\n", f);
}

extern "C" void recomp_post_mortem_dump(const char *reason, const HostFault *fault) {
  bool fault_path = fault != nullptr;
  if (fault_path) {
    // A fault must not wait here: the lock may be held by the very code it interrupted, which
    // could then never release it.
    if (!g_dump_mutex.try_lock()) return;
  } else {
    g_dump_mutex.lock();
  }
  // Takes over the lock acquired above and releases it on each return path.
  std::lock_guard<std::mutex> unlock(g_dump_mutex, std::adopt_lock);
  if (!s_prepared) post_mortem_prepare();
  bool crash = reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0);
  // Comes before the report is opened, so failing to create the report does not prevent it.
  if (crash) host_report_write_minidump(fault);

  int fd = open(kReportName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    char err[256];
    // This form of strerror_r returns the text, which need not be stored in err.
    const char *text = strerror_r(errno, err, sizeof(err));
    Report(fault_path, "[post_mortem] cannot write %s: %s\n", kReportName, text);
    return;
  }
  FILE *f = s_report_stream;
  bool ok = f != nullptr;
  if (ok) {
    // Rewinds the reused stream, so a second report starts at the buffer's first byte.
    fseek(f, 0, SEEK_SET);
    WriteHeader(f, reason);
    host_report_dump_json(f);
    WriteFault(f, fault);
    WriteGuest(f);
    WriteRecompStack(f);
    WriteDiagnosticSections(f);
    dump_all_threads_json(f, fault);
    fputs("}\n", f);
    // Pushes the stream's buffered bytes into s_report_buf, from which the file is written below.
    fflush(f);
    long len = ftell(f);
    // Only len bytes are written, so the tail of a longer earlier report still in the buffer does
    // not follow.
    ok = len > 0 && WriteAllToFd(fd, s_report_buf, (size_t)len);
  }
  // An error reported only on closing also counts as a failed write.
  if (close(fd) != 0) ok = false;
  if (!ok) {
    Report(fault_path, "[post_mortem] cannot write %s: %s\n", kReportName, "write failed");
    return;
  }
  // The next report truncates last_run_report.json, so one from a crash or fatal error is also
  // kept as a copy.
  if (crash || g_has_fatal) {
    if (const char *copy = host_report_preserve_crash_copy(kReportName))
      Report(fault_path, "[post_mortem] crash report preserved: %s%s\n", copy, "");
  }
}
