/*
 * Collects the run's events, fatal message and identity in fixed-size global buffers and writes
 * them out as JSON beside facts about the system, the media layer and the loaded modules. Events
 * enter the ring under g_hr_mutex, and host_report_dump_json later reads them back oldest first.
 * Once host_report_note_fault has been called, that reader only tries the lock instead of waiting
 * for it. The dump writes members, not a whole object: its caller supplies the braces and a last
 * member after the trailing comma.
 */
#include "host/host_report.h"

#include <cpuid.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/post_mortem.h"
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
// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// filled-in table behind it.
std::atomic<const HostReportMediaProbe *> g_media_probe{nullptr};

// Cuts to cap - 1 bytes and always terminates. cap must be at least 1, or the subtraction wraps,
// and src must not be null.
void CopyCut(char *dst, size_t cap, const char *src) {
  size_t n = strlen(src);
  if (n >= cap) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

// The mutex is not recursive: a thread holding it must not leave a breadcrumb or call the other
// functions here that lock, or it waits for itself.
extern "C" void host_report_lock(void) { g_hr_mutex.lock(); }
extern "C" void host_report_unlock(void) { g_hr_mutex.unlock(); }

// The text is formatted before the lock is taken and printed after it is released, so other
// threads wait only for the copy into the ring. A null fmt records an empty message.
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
  // Splits milliseconds into seconds and a three-digit rest: 12345 prints as "+12.345s".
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
    // Local copies are taken under the lock because host_report_breadcrumb takes the same mutex,
    // so it can be called only after this block ends.
    memcpy(name, g_game_name, sizeof(name));
    memcpy(ver, g_build_version, sizeof(ver));
  }
  host_report_breadcrumb("host_report: %s %s", name, ver);
}

// A later fatal message replaces an earlier one. The breadcrumb holds only the first 184
// characters, as "FATAL: " uses 7 of its 191, while g_fatal_msg keeps up to 511.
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

// ---- Reports -----------------------------------------------------------------

namespace {

// Set once a signal handler runs: from then on nothing waits for a lock
// another thread might hold forever.
std::atomic<int> s_fault_active{0};

// The UTC time as "%Y%m%d_%H%M%S", "unknown" when it cannot be broken down.
void UtcStamp(char *out, size_t cap) {
  time_t t = time(nullptr);
  struct tm tm;
  if (!gmtime_r(&t, &tm) || !strftime(out, cap, "%Y%m%d_%H%M%S", &tm)) snprintf(out, cap, "unknown");
}

// Each value starts out empty or 0, so a query that fails still leaves a well-formed member.
void WriteOs(FILE *f) {
  struct utsname u;
  char release[128] = "";
  if (uname(&u) == 0) host_report_json_escape(release, sizeof(release), u.release);
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  char brand[49] = "", brand_esc[128];
#if defined(__x86_64__) || defined(__i386__)
  unsigned regs[12] = {};
  // The brand string takes three extended leaves, up to 0x80000004, with four 4-byte registers
  // each: 48 bytes. The 49th byte of brand stays 0 as the terminator.
  if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2],
                  &regs[leaf * 4 + 3]);
    memcpy(brand, regs, 48);
  }
#endif
  // The brand string is padded with leading blanks on some processors.
  const char *b = brand;
  while (*b == ' ') ++b;
  host_report_json_escape(brand_esc, sizeof(brand_esc), b);
  unsigned long long total_mb = 0, avail_mb = 0;
  struct sysinfo si;
  if (sysinfo(&si) == 0) total_mb = (unsigned long long)si.totalram * si.mem_unit / (1024 * 1024);
  // MemAvailable from /proc/meminfo (read with plain syscalls: no heap).
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n > 0) {
      buf[n] = 0;
      // The label is 13 characters long, so the number is parsed right after it. The kernel gives
      // kB: 8192000 becomes 8000 MB.
      if (const char *p = strstr(buf, "MemAvailable:")) avail_mb = strtoull(p + 13, nullptr, 10) / 1024;
    }
  }
  fprintf(f,
          "  \"os\": {\"platform\": \"linux\", \"version\": \"%s\", \"arch\": %u, \"cpus\": %lu, "
          "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
          release, 9u, (unsigned long)(cpus > 0 ? cpus : 0), brand_esc, total_mb, avail_mb);
}

void WriteSdl(FILE *f) {
  const HostReportMediaProbe *probe = g_media_probe.load(std::memory_order_acquire);
  // Versions are packed in decimal: 3002010 prints as 3.2.10. Once a probe is set, all four of its
  // functions are called without a null check.
  const int c = probe ? probe->compiled_version() : 0, l = probe ? probe->linked_version() : 0;
  const char *vd = probe ? probe->video_driver() : nullptr, *ad = probe ? probe->audio_driver() : nullptr;
  char vds[64], ads[64];
  host_report_json_escape(vds, sizeof(vds), vd ? vd : "(none)");
  host_report_json_escape(ads, sizeof(ads), ad ? ad : "(none)");
  fprintf(f,
          "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
          "\"audio_driver\": \"%s\"},\n",
          c / 1000000, c / 1000 % 1000, c % 1000, l / 1000000, l / 1000 % 1000, l % 1000, vds, ads);
}

// Passed through dl_iterate_phdr's data pointer. count places the commas, marks the first entry
// and caps the list at 256.
struct ModuleWalk {
  FILE *f;
  int count;
};

// Returning nonzero ends the walk, 0 goes on to the next module. The size is the span from the
// lowest to the highest loaded address, gaps included: segments at 0 (0x1000 long) and 0x2000
// (0x500 long) give 0x2500.
int WriteModule(struct dl_phdr_info *info, size_t, void *data) {
  ModuleWalk *w = (ModuleWalk *)data;
  if (w->count >= 256) return 1;
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < lo) lo = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > hi) hi = ph.p_vaddr + ph.p_memsz;
  }
  // Without a loadable segment lo is still at its maximum and hi at 0; such a module is skipped
  // and not counted.
  if (lo > hi) return 0;
  char raw[1024] = "", path[1024];
  if (info->dlpi_name && info->dlpi_name[0]) {
    snprintf(raw, sizeof(raw), "%s", info->dlpi_name);
  } else if (w->count == 0) {
    // The main program has no name in the list.
    ssize_t n = readlink("/proc/self/exe", raw, sizeof(raw) - 1);
    // readlink does not terminate its result, and a failure returns -1, which becomes an empty
    // path here.
    raw[n > 0 ? n : 0] = 0;
  }
  host_report_json_escape(path, sizeof(path), raw);
  fprintf(w->f, "%s\n    {\"base\": %llu, \"size\": %lu, \"path\": \"%s\"}", w->count ? "," : "",
          (unsigned long long)(info->dlpi_addr + lo), (unsigned long)(hi - lo), path);
  w->count++;
  return 0;
}

void WriteModules(FILE *f) {
  fputs("  \"modules\": [", f);
  ModuleWalk w{f, 0};
  dl_iterate_phdr(WriteModule, &w);
  fputs("\n  ],\n", f);
}

// Before a fault the lock is waited for, so the caller must not already hold it. The fatal message
// is read under the same hold as the ring.
void WriteBreadcrumbs(FILE *f) {
  // A fault may have struck while this thread or another held the lock:
  // then the ring is read as it stands.
  bool locked = s_fault_active.load() ? g_hr_mutex.try_lock() : (g_hr_mutex.lock(), true);
  uint32_t idx = g_bc_write_idx;
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", idx);
  uint32_t n = idx < HOST_REPORT_RING_SIZE ? idx : HOST_REPORT_RING_SIZE;
  // Heavily escaped messages may need more than this; host_report_json_escape then shortens them.
  char msg[384];
  for (uint32_t k = 0; k < n; ++k) {
    // Starts at the oldest event kept. After 165 breadcrumbs n is 160, so k = 0 reads slot 5 and k
    // = 159 reads slot 4, the newest; after 3 it reads slots 0 to 2.
    const HostBreadcrumb &e = g_bc_ring[(idx - n + k) % HOST_REPORT_RING_SIZE];
    host_report_json_escape(msg, sizeof(msg), e.msg);
    fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", k ? "," : "", e.ms, msg);
  }
  fputs("\n  ]},\n", f);
  if (g_has_fatal) {
    char fatal[1024];
    host_report_json_escape(fatal, sizeof(fatal), g_fatal_msg);
    fprintf(f, "  \"fatal\": \"%s\",\n", fatal);
  }
  if (locked) g_hr_mutex.unlock();
}

}  // namespace

extern "C" void host_report_note_fault(void) { s_fault_active.store(1); }

extern "C" void host_report_json_escape(char *out, size_t cap, const char *in) {
  if (!out || cap == 0) return;
  // Leaves room for the terminator beyond the longest escape. A cap of 64 allows 58 bytes of text,
  // and a cap of 6 or less gives an empty string.
  size_t limit = cap > 6 ? cap - 6 : 0, o = 0;
  // Read as unsigned so that UTF-8 bytes from 0x80 up are copied unchanged and not taken for
  // control characters.
  for (const unsigned char *p = (const unsigned char *)(in ? in : ""); *p; ++p) {
    char enc[8];
    size_t len;
    unsigned char c = *p;
    if (c == '\\' || c == '"') {
      enc[0] = '\\', enc[1] = (char)c, len = 2;
    } else if (c == '\n') {
      enc[0] = '\\', enc[1] = 'n', len = 2;
    } else if (c == '\r') {
      enc[0] = '\\', enc[1] = 'r', len = 2;
    } else if (c == '\t') {
      enc[0] = '\\', enc[1] = 't', len = 2;
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      memcpy(enc, "\\u00", 4);
      enc[4] = kHex[c >> 4], enc[5] = kHex[c & 15], len = 6;
    } else {
      enc[0] = (char)c, len = 1;
    }
    // An escape is written whole or not at all, so a cut never leaves half of one in the JSON.
    if (o + len > limit) break;
    memcpy(out + o, enc, len);
    o += len;
  }
  out[o] = 0;
}

extern "C" void host_report_set_media_probe(const HostReportMediaProbe *probe) {
  g_media_probe.store(probe, std::memory_order_release);
}

extern "C" void host_report_dump_json(FILE *f) {
  if (!f) return;
  char game[128], version[128];
  host_report_json_escape(game, sizeof(game), g_game_name);
  host_report_json_escape(version, sizeof(version), g_build_version);
  // No PE header on this platform: the time stamp is 0.
  fprintf(f, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", game,
          version, 0u);
  WriteOs(f);
  WriteSdl(f);
  WriteModules(f);
  WriteBreadcrumbs(f);
}

extern "C" const char *host_report_write_minidump(const HostFault *) { return nullptr; }

extern "C" const char *host_report_preserve_crash_copy(const char *path) {
  // The returned path points here and is overwritten by the next call that gets a non-null path.
  static char s_copy_path[768];
  if (!path) return nullptr;
  char stamp[32];
  UtcStamp(stamp, sizeof(stamp));
  // The stamp counts whole seconds, so a second copy within the same second reuses the name and
  // truncates the first.
  snprintf(s_copy_path, sizeof(s_copy_path), "%s/crash_report_%s.json", g_output_directory, stamp);
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  int out = open(s_copy_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return nullptr;
  }
  char chunk[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // write may accept only part of the chunk: if 1000 of 4096 bytes go out, the next pass sends
    // the remaining 3096 from offset 1000.
    ssize_t w = 0;
    while (w < n) {
      ssize_t k = write(out, chunk + w, (size_t)(n - w));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      w += k;
    }
    if (w < n) {
      ok = false;
      break;
    }
  }
  close(in);
  // A delayed write error can surface only at close, so its result counts too.
  if (close(out) != 0) ok = false;
  if (!ok) {
    // Removes the partial copy, so a returned path names one whose reads, writes and close all
    // succeeded.
    unlink(s_copy_path);
    return nullptr;
  }
  return s_copy_path;
}

