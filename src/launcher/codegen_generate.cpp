// "vornak generate": builds the generator's argument vector, starts it with
// the project root as working directory and its stdout on a pipe, reads that
// pipe line by line while it runs (event lines become progress, plain lines
// go to stderr and the rebuild log), then turns the exit status into the
// job's outcome and message.
#include "launcher/toolchain.h"
#include "launcher/codegen_generate.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "host/host_paths.h"
#include "platform/posix_process.h"

namespace {

constexpr const char kStep[] = "vornak generate";
constexpr const char kTag[] = "vornak-codegen: ";
constexpr size_t kCommandLimit = 4096;  // longest command line the host forms
constexpr size_t kLineLimit = 1023;     // longest output line handled; the rest is dropped
constexpr size_t kReadChunk = 512;
constexpr int kMaxErrorLines = 6;
constexpr int kExitWrongRom = 3;
constexpr size_t kLogPathLimit = 1400;
const char kFutureHint[] =
    "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . -exec "
    "touch {} +";

// The run's findings and the rebuild log, kept for the process: the log
// stays open and each run adds its header.
struct StepState {
  char hint[241];
  char errors[kMaxErrorLines][200];
  int error_count;
  char log_path[kLogPathLimit];
  FILE *log;
};
StepState g_step;

void reset_findings() {
  g_step.hint[0] = '\0';
  g_step.error_count = 0;
}

void copy_cut(char *out, size_t capacity, const char *text) {
  if (!capacity) return;
  size_t n = strnlen(text, capacity - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// --- Rebuild log ----------------------------------------------------------

void write_header(FILE *f) {
  fprintf(f, "\n==== %s ====\n", kStep);
  fflush(f);
}

// Opens (or keeps) the log in the build directory and writes this run's
// header. A build directory that cannot be made or a log path that does not
// fit leaves the run without a log.
void open_rebuild_log(const std::string &build_dir) {
  if (build_dir.empty() || build_dir.size() >= kLogPathLimit) return;
  std::string path = build_dir;
  if (path.back() != '/') path.push_back('/');
  path += "vornak_rebuild.log";
  if (path.size() >= kLogPathLimit) return;
  if (g_step.log && path == g_step.log_path) return write_header(g_step.log);
  std::error_code ec;
  std::filesystem::create_directories(build_dir, ec);
  FILE *f = fopen(path.c_str(), "a");
  if (!f) return;
  if (g_step.log) fclose(g_step.log);
  g_step.log = f;
  copy_cut(g_step.log_path, sizeof g_step.log_path, path.c_str());
  write_header(f);
}

// --- Progress protocol ----------------------------------------------------

// "pct": the number after "\"pct\":" and any blanks; -1 when absent or
// unreadable.
float event_pct(const char *line) {
  const char *p = strstr(line, "\"pct\":");
  if (!p) return -1;
  p += 6;
  while (*p == ' ' || *p == '\t') p++;
  double v = 0;
  auto r = std::from_chars(p, p + strlen(p), v);
  return r.ec == std::errc() ? float(v) : -1.0f;
}

void store_error_line(const char *line) {
  if (g_step.error_count == kMaxErrorLines) {
    memmove(g_step.errors[0], g_step.errors[1], sizeof g_step.errors[0] * (kMaxErrorLines - 1));
    g_step.error_count--;
  }
  copy_cut(g_step.errors[g_step.error_count++], sizeof g_step.errors[0], line);
}

bool looks_like_error(const char *line) {
  static const char *const kMarks[] = {"error",  "Error",         "ERROR",       "FAILED", "undefined reference",
                                       "fatal", "No such file", "ninja: build stopped"};
  for (const char *mark : kMarks)
    if (strstr(line, mark)) return true;
  return false;
}

// --- Running --------------------------------------------------------------

// Reads the child's stdout to its end, one line at a time: '\r' dropped,
// lines cut at kLineLimit characters, event lines to the progress handler
// (skipped without a progress callback), other non-empty lines to the log.
class LineReader {
 public:
  LineReader(LauncherProgressFn progress, LauncherPrepJob *job) : progress_(progress), job_(job) {}

  void feed(const char *data, size_t n) {
    for (size_t i = 0; i < n; i++) {
      char c = data[i];
      if (c == '\r') continue;
      if (c == '\n') {
        finish_line();
      } else if (len_ < kLineLimit) {
        line_[len_++] = c;
      }
    }
  }
  void finish_line() {
    line_[len_] = '\0';
    if (line_[0] == '{') {
      if (progress_) handle_progress_line(line_, progress_, job_);
    } else if (len_ > 0) {
      step_log_line(line_);
    }
    len_ = 0;
  }
  void end() {
    if (len_ > 0) finish_line();
  }

 private:
  LauncherProgressFn progress_;
  LauncherPrepJob *job_;
  char line_[kLineLimit + 1];
  size_t len_ = 0;
};

void stream_output(int fd, LauncherProgressFn progress, LauncherPrepJob *job) {
  LineReader reader(progress, job);
  char buf[kReadChunk];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      reader.feed(buf, size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  reader.end();
}

// Appends formatted text while the message stays under capacity - room.
void append_if_room(char *message, size_t capacity, size_t room, const char *fmt, const char *text) {
  size_t used = strlen(message);
  if (used + room >= capacity) return;
  snprintf(message + used, capacity - used, fmt, text);
}

void report_failure(int code, char *message, size_t capacity) {
  snprintf(message, capacity, "%s failed (exit %d).", kStep, code);
  if (g_step.hint[0]) append_if_room(message, capacity, 8, "\n%s", g_step.hint);
  for (int i = g_step.error_count - 1; i >= 0 && i >= g_step.error_count - 2; i--)
    append_if_room(message, capacity, 8, "\n%.120s", g_step.errors[i]);
  if (g_step.log_path[0]) append_if_room(message, capacity, 12, "\nLog: %s", g_step.log_path);
  fprintf(stderr, "%s%s failed (exit %d)\n", kTag, kStep, code);
  if (g_step.hint[0]) fprintf(stderr, "%s%s\n", kTag, g_step.hint);
  for (int i = 0; i < g_step.error_count; i++) fprintf(stderr, "%s  %s\n", kTag, g_step.errors[i]);
  if (g_step.log_path[0]) fprintf(stderr, "%sfull log: %s\n", kTag, g_step.log_path);
}

std::string resolve_python(const std::string &python) {
  if (python.find('/') != std::string::npos) return python;
  std::string found = platform::find_in_path(python);
  return found.empty() ? python : found;
}

}  // namespace

// --- Public ---------------------------------------------------------------

void handle_progress_line(const char *line, LauncherProgressFn progress, LauncherPrepJob *job) {
  char event[64], phase[64];
  char message[4096];
  json_get_string(line, "event", event, sizeof event);
  if (strcmp(event, "phase") == 0) {
    json_get_string(line, "message", message, sizeof message);
    json_get_string(line, "phase", phase, sizeof phase);
    const char *text = message[0] ? message : phase[0] ? phase : nullptr;
    if (progress) progress(job, event_pct(line), text);
  } else if (strcmp(event, "log") == 0 || strcmp(event, "error") == 0) {
    if (!json_get_string(line, "message", message, sizeof message)) return;
    step_log_line(message);
    if (progress) progress(job, -1, message);
  }
}

void step_log_line(const char *line) {
  fprintf(stderr, "  %s\n", line);
  if (g_step.log) {
    fprintf(g_step.log, "%s\n", line);
    fflush(g_step.log);
  }
  if (!g_step.hint[0] && strstr(line, "still dirty after 100 tries")) copy_cut(g_step.hint, sizeof g_step.hint, kFutureHint);
  if (looks_like_error(line)) store_error_line(line);
}

bool codegen_generate_command(const CodegenGenerateInputs &in, const char *rom, std::vector<std::string> *argv) {
  std::vector<std::string> &a = *argv;
  a = {in.python, in.script, "generate", "--project-root", in.project_root, "--rom", rom, "--cfg-dir", in.cfg_dir,
       "--out-dir", in.out_dir};
  if (!in.funcs_h.empty()) a.insert(a.end(), {"--funcs-h", in.funcs_h});
  if (in.cfg_roots) a.push_back("--cfg-roots");
  if (!in.expected_crc32.empty()) a.insert(a.end(), {"--expected-crc32", in.expected_crc32});
  if (!in.expected_sha256.empty()) a.insert(a.end(), {"--expected-sha256", in.expected_sha256});
  a.push_back("--json-progress");
  // The length of the same command written as one line with every value
  // quoted: what the host allows, so an overlong path fails the step.
  size_t length = 0;
  for (const std::string &s : a) length += s.size() + 3;
  return length < kCommandLimit;
}

int codegen_run_generate(const CodegenGenerateInputs &in, const char *rom, LauncherProgressFn progress,
                         LauncherPrepJob *job, char *message, size_t capacity) {
  char rom_abs[1024];
  std::vector<std::string> argv;
  if (!vornak_abspath(rom, rom_abs, sizeof rom_abs) || !codegen_generate_command(in, rom_abs, &argv)) {
    copy_cut(message, capacity, "The ROM path or project path is too long for vornak generate.");
    return 0;
  }
  argv[0] = resolve_python(in.python);
  platform::SpawnOptions options;
  options.env = in.env;
  options.working_dir = in.project_root;
  options.capture_stdout = true;
  options.stdin_null = true;
  platform::SpawnedProcess child;
  if (!platform::spawn_process_with(argv[0], argv, options, &child, nullptr)) {
    copy_cut(message, capacity, "Failed to spawn vornak generate.");
    return 0;
  }
  stream_output(child.stdout_fd, progress, job);
  close(child.stdout_fd);
  int code = platform::wait_process(child.pid);
  if (code < 0) code = 1;
  if (code == 0) return 1;
  if (code == kExitWrongRom) {
    copy_cut(message, capacity, "ROM verification failed (wrong dump).");
    return 0;
  }
  report_failure(code, message, capacity);
  return 0;
}

bool codegen_rom_missing(const char *rom, char *message, size_t message_capacity) {
  if (rom && *rom) return false;
  copy_cut(message, message_capacity, "No ROM selected.");
  return true;
}

int codegen_prepare_generate(const CodegenGenerateInputs &in, const char *rom, char *result,
                             size_t result_capacity, char *message, size_t message_capacity,
                             LauncherProgressFn progress, LauncherPrepJob *job) {
  if (codegen_rom_missing(rom, message, message_capacity)) return 0;
  if (strlen(rom) >= result_capacity) {
    copy_cut(message, message_capacity, "The ROM path is too long.");
    return 0;
  }
  reset_findings();
  open_rebuild_log(in.build_dir);
  fprintf(stderr, "%s==== %s ====\n", kTag, kStep);
  if (progress) progress(job, 0.02f, "Starting vornak generate…");
  if (!codegen_run_generate(in, rom, progress, job, message, message_capacity)) return 0;
  copy_cut(result, result_capacity, rom);
  if (progress) progress(job, 1.0f, "Generate complete");
  return 1;
}

const char *codegen_step_hint(void) { return g_step.hint; }
int codegen_step_error_count(void) { return g_step.error_count; }
const char *codegen_step_error(int index) {
  return index >= 0 && index < g_step.error_count ? g_step.errors[index] : "";
}
const char *codegen_step_log_path(void) { return g_step.log_path; }
