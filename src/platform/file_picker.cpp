#include "platform/file_picker.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/posix_process.h"

namespace platform {

namespace {

bool has_display() {
  const char *x = getenv("DISPLAY");
  const char *w = getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

bool file_picker_available() { return has_display() && !find_in_path("zenity").empty(); }

PickResult pick_open_file(const std::string &title,
                          const std::vector<std::pair<std::string, std::string>> &filters,
                          std::string *out) {
  if (!has_display()) return PickResult::Unavailable;
  std::string zenity = find_in_path("zenity");
  if (zenity.empty()) return PickResult::Unavailable;
  std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
  for (const auto &f : filters) {
    // zenity takes "Name | pattern pattern".
    std::string patterns;
    for (char c : f.second) patterns += (c == ';') ? ' ' : c;
    args.push_back("--file-filter=" + f.first + " | " + patterns);
  }
  std::string text;
  int code = -1;
  if (!run_capture_stdout(zenity, args, &text, &code)) return PickResult::Unavailable;
  if (code != 0) return PickResult::Cancelled;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  struct stat st;
  if (text.empty() || stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return PickResult::Cancelled;
  if (out) *out = text;
  return PickResult::Chosen;
}

}  // namespace platform
