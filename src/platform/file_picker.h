// The system file dialogs: zenity when it and a display are present,
// otherwise "not available" so callers fall back to their own picker (or
// treat it as a cancel). Open, save and folder dialogs, and a warning box.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Failed: zenity could not be started or ended with a code other than 0
// (chosen) or 1 (cancelled), so no answer is known.
enum class PickResult { Chosen, Cancelled, Unavailable, Failed };
enum class DialogKind { OpenFile, SaveFile, Folder };

// (description, patterns) pairs, patterns separated by ';' ("*.sfc;*.smc").
using FileFilters = std::vector<std::pair<std::string, std::string>>;

// Whether a system dialog can be shown (zenity in PATH and DISPLAY or
// WAYLAND_DISPLAY set and not empty).
bool file_picker_available();

// Shows one dialog titled `title`; filters apply to the open and save
// dialogs. Chosen: *out holds the answer as the player gave it (the file
// need not exist), without the line end.
PickResult run_file_dialog(DialogKind kind, const std::string &title, const FileFilters &filters,
                           std::string *out);

// Shows an open-file dialog; the chosen file must exist (a typed name of a
// missing file counts as a cancel).
PickResult pick_open_file(const std::string &title, const FileFilters &filters, std::string *out);

// A warning box with an OK button; false when none could be shown.
bool show_warning(const std::string &title, const std::string &text);

}  // namespace platform
