// Native file dialogs for the launcher (see launcher_picker.h). The dialog
// itself is the platform picker (zenity); this file turns its answers into
// the launcher's buffers and codes and checks chosen files against the
// filter.
#include "launcher/launcher_picker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/file_picker.h"

namespace {

// All dialogs funnel through dialog_into, which empties the caller's buffer, waits for the picker
// and reduces its result to -1, 0 or 1. The try functions add a default title and a filter around
// it, and their bool partners test for 1, so a cancel and a failure look alike to those callers.
// Only the open-file path checks the answer against the patterns afterwards. No state is kept
// between calls apart from the self-test's own path buffer.
constexpr const char *kNotAllowed =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
    "PlayStation discs, select the .cue sheet).";

// Folds the usable patterns into one filter entry, skipping null and empty ones: "*.cue" and
// "*.iso" become "*.cue;*.iso", labelled with the description or, without one, with that joined
// text. With no usable pattern the list stays empty, so the dialog gets no filter.
platform::FileFilters filters_of(const char *const *patterns, int count, const char *description) {
  platform::FileFilters filters;
  std::string joined;
  for (int i = 0; patterns && i < count; ++i) {
    if (!patterns[i] || !*patterns[i]) continue;
    if (!joined.empty()) joined += ';';
    joined += patterns[i];
  }
  if (!joined.empty()) filters.push_back({description && *description ? description : joined, joined});
  return filters;
}

// Runs one dialog and copies its answer into the buffer.
int dialog_into(platform::DialogKind kind, const char *title, const platform::FileFilters &filters,
                char *buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  std::string answer;
  switch (platform::run_file_dialog(kind, title, filters, &answer)) {
    case platform::PickResult::Chosen:
      break;
    case platform::PickResult::Cancelled:
      return 0;
    default:
      return -1;
  }
  // The extra 1 is the terminator, so a 4096-byte buffer takes at most 4095 characters.
  if (answer.size() + 1 > size) {
    // Never a cut path: an answer that does not fit counts as no answer,
    // and the built-in browser takes over.
    fprintf(stderr, "[launcher] the chosen path is too long (%zu characters)\n", answer.size());
    return -1;
  }
  memcpy(buffer, answer.c_str(), answer.size() + 1);
  return 1;
}

// Only a null title gets the fallback; an empty one is passed on as it is.
const char *or_default(const char *title, const char *fallback) { return title ? title : fallback; }

}  // namespace

bool launcher_native_file_picker_available(void) { return platform::file_picker_available(); }

// The path must not be null once there are patterns, because it is scanned without a check.
bool launcher_picker_name_matches(const char *path, const char *const *patterns, int count) {
  if (!patterns || count <= 0) return true;
  const char *name = path;
  for (const char *c = path; *c; ++c)
    if (*c == '/' || *c == '\\') name = c + 1;
  // The search starts at the file name, so a dot in a folder does not count: "/a.b/game" has no
  // extension and passes only a wildcard.
  const char *dot = strrchr(name, '.');
  const char *ext = dot ? dot + 1 : nullptr;
  for (int i = 0; i < count; ++i) {
    const char *p = patterns[i];
    if (!p || !*p) continue;
    if (strcmp(p, "*") == 0 || strcmp(p, "*.*") == 0) return true;
    if (strncmp(p, "*.", 2) == 0 && p[2] && ext && strcasecmp(p + 2, ext) == 0) return true;
  }
  return false;
}

int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buffer, size_t size) {
  // A negative count becomes 0, which means no filter and lets any file through the check below.
  if (count < 0) count = 0;
  const char *t = or_default(title, "Select file");
  int r = dialog_into(platform::DialogKind::OpenFile, t, filters_of(patterns, count, description), buffer, size);
  // A cancel or failure returns before the name check, which is meant only for a real path.
  if (r != 1 || launcher_picker_name_matches(buffer, patterns, count)) return r;
  platform::show_warning(t, kNotAllowed);
  // dialog_into has already filled the buffer, so it is emptied again. The refusal is reported as
  // 0, like a cancel, and not as -1, which would bring up the built-in browser.
  buffer[0] = '\0';
  return 0;
}

bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                        char *buffer, size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1;
}

bool launcher_pick_rom(char *buffer, size_t size) {
  return launcher_try_pick_file("Select game file", nullptr, 0, nullptr, buffer, size) == 1;
}

int launcher_try_pick_folder(const char *title, char *buffer, size_t size) {
  return dialog_into(platform::DialogKind::Folder, or_default(title, "Select folder"), {}, buffer, size);
}

bool launcher_pick_folder(const char *title, char *buffer, size_t size) {
  return launcher_try_pick_folder(title, buffer, size) == 1;
}

// The name comes back as the dialog gave it; the patterns shape only the dialog's filter here.
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *description, char *buffer, size_t size) {
  return dialog_into(platform::DialogKind::SaveFile, or_default(title, "Save file"),
                     filters_of(patterns, count < 0 ? 0 : count, description), buffer, size);
}

bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                             char *buffer, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1;
}

int launcher_file_picker_selftest(void) {
  const char *v = getenv("LANTHORN_PICKER_SELFTEST");
  if (!v || !*v || strcmp(v, "0") == 0 || strcmp(v, "false") == 0) return 0;
  printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available() ? 1 : 0);
  // Flushed before the dialog opens, so a reader of a piped stdout sees this line while the picker
  // is still waiting.
  fflush(stdout);
  static char path[4096];
  bool chosen = launcher_pick_rom(path, sizeof path);
  printf("[picker-selftest] result=%d path=[%s]\n", chosen ? 1 : 0, chosen ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", "no");
  fflush(stdout);
  return 1;
}
