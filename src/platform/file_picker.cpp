/*
 * Shows file dialogs and warnings by running zenity as a child process and reading its exit code
 * and output. Each call first looks for a display and the program, then waits until the dialog
 * closes, so the calling thread is blocked meanwhile.
 */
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

// zenity takes "Name | pattern pattern".
std::string zenity_filter(const std::pair<std::string, std::string> &f) {
  std::string patterns;
  for (char c : f.second) patterns += (c == ';') ? ' ' : c;
  return "--file-filter=" + f.first + " | " + patterns;
}

}  // namespace

bool file_picker_available() { return has_display() && !find_in_path("zenity").empty(); }

PickResult run_file_dialog(DialogKind kind, const std::string &title, const FileFilters &filters,
                           std::string *out) {
  if (!has_display()) return PickResult::Unavailable;
  std::string zenity = find_in_path("zenity");
  if (zenity.empty()) return PickResult::Unavailable;
  std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + title};
  if (kind == DialogKind::SaveFile) args.push_back("--save");
  if (kind == DialogKind::Folder) args.push_back("--directory");
  if (kind != DialogKind::Folder)
    for (const auto &f : filters) args.push_back(zenity_filter(f));
  std::string text;
  int code = -1;
  if (!run_capture_stdout(zenity, args, &text, &code)) return PickResult::Failed;
  if (code == 1) return PickResult::Cancelled;
  // This also covers -1, which stands for a child that did not exit normally.
  if (code != 0) return PickResult::Failed;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return PickResult::Cancelled;
  if (out) *out = text;
  return PickResult::Chosen;
}

PickResult pick_open_file(const std::string &title, const FileFilters &filters, std::string *out) {
  std::string text;
  PickResult r = run_file_dialog(DialogKind::OpenFile, title, filters, &text);
  // Callers of this form know no separate failure: no answer, no dialog.
  if (r == PickResult::Failed) return PickResult::Unavailable;
  if (r != PickResult::Chosen) return r;
  // The answer stays in a local string until this check passes, so *out is untouched on every
  // other result. stat follows symbolic links, so a link to a regular file is accepted and a
  // folder is not.
  struct stat st;
  if (stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return PickResult::Cancelled;
  if (out) *out = text;
  return PickResult::Chosen;
}

bool show_warning(const std::string &title, const std::string &text) {
  if (!has_display()) return false;
  std::string zenity = find_in_path("zenity");
  if (zenity.empty()) return false;
  int code = -1;
  // With --no-markup, characters such as '<' and '&' in the text are shown as they are instead of
  // being parsed as markup.
  if (!run_capture_stdout(zenity, {"zenity", "--warning", "--no-markup", "--title=" + title, "--text=" + text},
                          nullptr, &code))
    return false;
  return code == 0;
}

}  // namespace platform
