// Test-side stand-ins for launcher services whose own code lands from the
// window, gamepad and picker work: the text hook and boot marks, the pads'
// held-button state (set by the tests), and a zenity-backed native picker
// (the tests put a fake zenity first on PATH).
#include "pending_services.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_input.h"
#include "launcher/ui/launcher_platform_calls.h"

// Stands in for launcher services: fixed answers for text, boot marks and gamepad state, which
// tests set or read through globals, and a file picker that runs the zenity program. The three
// pick functions build an argument list and hand it to run_zenity, which starts the child,
// collects its output through a pipe and turns its exit status into a result code. Availability is
// checked separately, and the pick functions do not ask for it themselves.
extern char **environ;

std::vector<std::string> g_boot_marks;
// Returned for every pad index, so all pads report the same buttons.
uint32_t g_test_pad_mask = 0;
bool g_test_pad_at_rest = true;

const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
void launcher_boot_timing_mark(const char *label) { g_boot_marks.push_back(label ? label : "?"); }

uint32_t launcher_input_gamepad_button_mask(uint32_t) { return g_test_pad_mask; }
bool launcher_input_gamepad_at_rest(uint32_t) { return g_test_pad_at_rest; }

namespace {

bool on_path(const char *program) {
  const char *path = getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  size_t start = 0;
  // Walks the colon-separated entries: for /a:/usr/bin the first ends at 2 and the next starts at
  // 3. The last entry has no colon and ends at the string's length, which puts start past it and
  // stops the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs zenity; 1 chosen (answer in buf), 0 cancelled, -2 failed (also for
// an answer that does not fit buf whole).
int run_zenity(std::vector<std::string> args, char *buf, size_t size) {
  // Without a buffer nothing is started, and -1 keeps this apart from a dialog that failed.
  if (!buf || size == 0) return -1;
  buf[0] = '\0';
  int fds[2];
  if (pipe(fds) != 0) return -2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the pipe's write end.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char *> argv;
  args.insert(args.begin(), "zenity");
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "zenity", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end has to go, or the read loop would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char chunk[256];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, (size_t)n);
  close(fds[0]);
  if (rc != 0) return -2;
  int status = 0;
  // Waiting comes after all output is read. A child blocked on a full pipe would not exit, and
  // both sides would hang.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -2;
  // Exit status 1 is zenity's cancel.
  if (WEXITSTATUS(status) == 1) return 0;
  if (WEXITSTATUS(status) != 0) return -2;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Success without an answer counts as cancelled.
  if (out.empty()) return 0;
  // Room for the final zero is needed: a size of 8 takes at most 7 characters. A longer path is
  // refused, as a cut one would name another file.
  if (out.size() >= size) return -2;
  memcpy(buf, out.c_str(), out.size() + 1);
  return 1;
}

// Patterns keep their order behind the label, as in "SNES ROM | *.sfc *.smc". With a count of 0
// there is no filter and patterns is not read.
std::vector<std::string> file_args(const char *title, const char *const *patterns, int count,
                                   const char *description, const char *default_title) {
  std::vector<std::string> a = {"--file-selection", std::string("--title=") + (title ? title : default_title)};
  if (count > 0) {
    std::string filter = "--file-filter=" + std::string(description ? description : "") + " |";
    for (int i = 0; i < count; ++i) filter += std::string(" ") + patterns[i];
    a.push_back(filter);
  }
  return a;
}

}  // namespace

bool launcher_native_file_picker_available(void) {
  const char *display = getenv("DISPLAY");
  // An empty DISPLAY counts as none.
  return display && *display && on_path("zenity");
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size) {
  return run_zenity(file_args(title, patterns, count, description, "Select file"), buf, size);
}

int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *description, char *buf, size_t size) {
  auto a = file_args(title, patterns, count, description, "Save file");
  a.push_back("--save");
  return run_zenity(a, buf, size);
}

int launcher_try_pick_folder(const char *title, char *buf, size_t size) {
  return run_zenity({"--file-selection", "--directory", std::string("--title=") + (title ? title : "Select folder")},
                    buf, size);
}
