// The system open-file dialog: zenity when it and a display are present,
// otherwise "not available" so callers fall back to their own picker (or
// treat it as a cancel).
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum class PickResult { Chosen, Cancelled, Unavailable };

// Whether a system dialog can be shown (zenity in PATH and DISPLAY or
// WAYLAND_DISPLAY set and not empty).
bool file_picker_available();

// Shows an open-file dialog titled `title` with filters given as
// (description, patterns) pairs, patterns separated by ';' ("*.sfc;*.smc").
// The chosen file must exist.
PickResult pick_open_file(const std::string &title,
                          const std::vector<std::pair<std::string, std::string>> &filters,
                          std::string *out);

}  // namespace platform
