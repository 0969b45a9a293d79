// The built-in file browser: one folder at a time, sub-folders and the
// files that match the request's patterns, a typed or clicked name, and an
// answer through the request's callback on a later frame. Open, save (with
// an overwrite confirmation) and folder requests.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_widgets.h"

namespace fs = std::filesystem;

// The single request being browsed. Opening a picker replaces it whole and finishing resets it to
// defaults, while the functions in between edit its text buffers in place, so nothing read from it
// stays valid across builtin_picker_finish.
BuiltinPickerState g_picker;

namespace {

// One listing row: the full path, and whether it is a folder once links have been followed.
struct PickerEntry {
  std::string path;
  bool is_dir;
};

// Longer text is cut to size - 1 bytes and still terminated, so size must be the capacity of dst.
void copy_text(char *dst, size_t size, const std::string &src) { snprintf(dst, size, "%s", src.c_str()); }

// The cast to unsigned char matters because tolower is undefined for negative values, which
// non-ASCII bytes can give where char is signed.
std::string lower(std::string s) {
  for (char &c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string current_dir() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string(".") : p.string();
}

// Links are followed, and a path that is missing or cannot be examined reads as false instead of
// throwing.
bool is_dir(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

bool is_file(const std::string &p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(p, ec);
}

// First start candidate that applies: the request's initial path, the
// model's ROM, the AppImage's folder, HOME, the working directory.
std::string start_candidate(LauncherModel *model, const PickRequest &r) {
  // The result may name a file as well as a folder; open_builtin_picker splits a file into its
  // folder and the preselected name.
  if (!r.initial_path.empty() && (is_file(r.initial_path) || is_dir(r.initial_path))) return r.initial_path;
  if (model) {
    const char *rom = launcher_model_rom_path(model);
    if (rom && *rom && is_file(rom)) return rom;
  }
  if (const char *app = getenv("RECOMP_APPIMAGE_PATH")) {
    std::string folder = fs::path(app).parent_path().string();
    if (is_dir(folder)) return folder;
  }
  // HOME is returned unchecked, because the caller falls back to the working directory when the
  // result is not a folder.
  if (const char *home = getenv("HOME")) return home;
  return current_dir();
}

void set_error(const char *text) { snprintf(g_picker.error, sizeof g_picker.error, "%s", text); }

// A new folder drops the selection, the error and the overwrite confirmation, which all belonged
// to the old one. Passing g_picker.directory itself works, since the conversion to std::string
// copies it before the buffer is written.
void set_directory(const std::string &dir) {
  copy_text(g_picker.directory, sizeof g_picker.directory, dir);
  g_picker.selected[0] = '\0';
  g_picker.error[0] = '\0';
  g_picker.overwrite_armed = false;
}

// The comparison must come before the copy: a different name withdraws the overwrite confirmation,
// while clicking the same file again keeps it.
void set_selected(const std::string &path) {
  if (path != g_picker.selected) g_picker.overwrite_armed = false;
  copy_text(g_picker.selected, sizeof g_picker.selected, path);
}

// The folder's entries in listing order: folders first, then names compared
// lower-cased byte by byte. False when the folder cannot be opened.
bool list_folder(const std::string &dir, bool folders_only, std::vector<PickerEntry> *out) {
  std::error_code ec;
  // With skip_permission_denied, a folder the user may not read gives an empty listing and no
  // error.
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error while stepping ends the listing but keeps the entries already found.
    if (ec) break;
    const fs::directory_entry &e = *it;
    std::error_code sec;
    // The type is first taken without following links. Only links and unclear types cost a second
    // lookup, which makes a link to a folder list as a folder; entries whose second lookup fails
    // are skipped.
    fs::file_type type = e.symlink_status(sec).type();
    if (sec || type == fs::file_type::none || type == fs::file_type::unknown || type == fs::file_type::symlink) {
      std::error_code tec;
      fs::file_status st = fs::status(e.path(), tec);
      if (tec) continue;
      type = st.type();
    }
    bool dir_entry = type == fs::file_type::directory;
    if (folders_only && !dir_entry) continue;
    // Folders bypass the patterns, otherwise the player could not browse through them to the
    // matching files.
    if (!dir_entry && !builtin_picker_matches(e.path())) continue;
    out->push_back(PickerEntry{e.path().string(), dir_entry});
  }
  // A folder "Zeta" comes before a file "alpha.bin", and "a.rom" before "B.rom". Names that differ
  // only in case compare equal, so their relative order is not fixed.
  std::sort(out->begin(), out->end(), [](const PickerEntry &a, const PickerEntry &b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return lower(fs::path(a.path).filename().string()) < lower(fs::path(b.path).filename().string());
  });
  return true;
}

// Ends the request; the popup (when hosted in one) closes first.
void finish(bool in_popup, const char *result) {
  if (in_popup) ImGui::CloseCurrentPopup();
  builtin_picker_finish(result);
}

// The accept button's action; true when the request finished.
bool accept(bool in_popup) {
  switch (g_picker.kind) {
    case kPickFolder:
      // Tested at the press because text typed into the folder field reaches this buffer without
      // passing a check.
      if (is_dir(g_picker.directory)) {
        finish(in_popup, std::string(g_picker.directory).c_str());
        return true;
      }
      set_error("Open an existing folder first.");
      return false;
    case kPickSaveFile: {
      fs::path target(g_picker.selected);
      if (target.empty() || !target.has_filename()) {
        set_error("Type a file name to save as.");
        return false;
      }
      // With /home/p open, "saves/a.sav" becomes /home/p/saves/a.sav, while a path starting at the
      // root is kept as typed.
      if (!target.has_root_directory()) target = fs::path(g_picker.directory) / target;
      fs::path folder = target.parent_path();
      if (folder.empty()) folder = g_picker.directory;
      if (!is_dir(folder.string())) {
        set_error("That folder does not exist.");
        return false;
      }
      std::error_code ec;
      bool exists = fs::exists(target, ec);
      // The first press on an existing file only arms the confirmation and leaves the request
      // open; a second press with the name unchanged gets through here.
      if (ec || !exists || g_picker.overwrite_armed) {
        finish(in_popup, target.string().c_str());
        return true;
      }
      g_picker.overwrite_armed = true;
      set_error("That file already exists. Press Overwrite to replace it.");
      return false;
    }
    default: {
      // A typed relative name means a file in the browsed folder.
      fs::path chosen(g_picker.selected);
      if (!chosen.empty() && chosen.is_relative()) chosen = fs::path(g_picker.directory) / chosen;
      std::string text = chosen.string();
      // The patterns are tested again because a typed name never went through the listing's
      // filter.
      if (is_file(text) && builtin_picker_matches(chosen)) {
        finish(in_popup, text.c_str());
        return true;
      }
      char msg[256];
      if (!g_picker.filter_label.empty())
        snprintf(msg, sizeof msg, "Select an existing file matching: %s", g_picker.filter_label.c_str());
      else
        snprintf(msg, sizeof msg, "Select an existing file of the right type.");
      set_error(msg);
      return false;
    }
  }
}

void draw_listing(bool folders_only) {
  // The folder is read again on each drawn frame, so changes on disk appear without a refresh.
  std::vector<PickerEntry> entries;
  // An error already showing, such as one from the accept button, is not overwritten.
  if (!list_folder(g_picker.directory, folders_only, &entries) && !g_picker.error[0])
    set_error("Unable to open this folder.");
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  // A clicked folder is opened only after the loop, so every row is drawn against the same
  // selection.
  std::string clicked_dir;
  for (const PickerEntry &e : entries) {
    std::string name = fs::path(e.path).filename().string();
    // ImGui hides the text after "##" but counts it in the widget's ID. The path keeps a folder
    // "x" and a file named "[Folder] x" apart.
    std::string label = (e.is_dir ? "[Folder] " + name : name) + "##" + e.path;
    // Compares full paths, so a relative name typed by hand highlights no row even when it can be
    // accepted.
    bool highlighted = !e.is_dir && e.path == g_picker.selected;
    if (ImGui::Selectable(label.c_str(), highlighted)) {
      if (e.is_dir) {
        clicked_dir = e.path;
      } else {
        set_selected(e.path);
        g_picker.error[0] = '\0';
      }
    }
  }
  ImGui::EndChild();
  if (!clicked_dir.empty()) set_directory(clicked_dir);
}

}  // namespace

void open_builtin_picker(LauncherModel *model, PickRequest &&request) {
  g_picker = BuiltinPickerState{};
  g_picker.kind = request.kind;
  g_picker.open = true;
  g_picker.embedded = request.embedded;
  g_picker.patterns = std::move(request.patterns);
  g_picker.filter_label = std::move(request.filter_label);
  g_picker.on_done = std::move(request.on_done);
  const char *title = !request.title.empty()          ? request.title.c_str()
                      : request.kind == kPickFolder   ? "Select folder"
                      : request.kind == kPickSaveFile ? "Save file"
                                                      : "Select file";
  snprintf(g_picker.title, sizeof g_picker.title, "%s", title);

  std::string candidate = start_candidate(model, request);
  // A candidate /roms/a.gba preselects that full path and opens /roms; a folder request keeps only
  // /roms.
  if (is_file(candidate)) {
    if (request.kind != kPickFolder) copy_text(g_picker.selected, sizeof g_picker.selected, candidate);
    candidate = fs::path(candidate).parent_path().string();
  }
  // Also catches a bare file name, whose parent path is empty.
  if (!is_dir(candidate)) candidate = current_dir();
  copy_text(g_picker.directory, sizeof g_picker.directory, candidate);
  g_picker.focus_name = true;
}

void draw_builtin_rom_picker_contents(LauncherModel *, const LauncherTheme &theme, bool in_popup) {
  ImGui::TextColored(theme.accent, "%s", g_picker.title);
  ImGui::TextColored(theme.text_muted, "%s",
                     launcher_i18n_text("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.filter_label.empty())
    ImGui::TextColored(theme.text_muted, launcher_i18n_text("Showing: %s"), g_picker.filter_label.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_dir", g_picker.directory, sizeof g_picker.directory,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_dir(g_picker.directory))
      g_picker.error[0] = '\0';
    else
      set_error("That folder does not exist or cannot be opened.");
  }
  if (ImGui::Button(launcher_i18n_text("Up"), ImVec2(82, 30))) {
    // From /home/p this gives /home. A relative single name has an empty parent, so the folder
    // stays and only the selection and messages are cleared.
    fs::path parent = fs::path(g_picker.directory).parent_path();
    if (!parent.empty())
      set_directory(parent.string());
    else
      set_directory(g_picker.directory);
  }
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Home"), ImVec2(82, 30))) {
    if (const char *home = getenv("HOME")) set_directory(home);
  }

  draw_listing(g_picker.kind == kPickFolder);

  if (g_picker.kind != kPickFolder) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text(g_picker.kind == kPickSaveFile ? "Save as" : "File"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Focus is requested for one frame only; asking on every frame would keep pulling the keyboard
    // back to this field.
    if (g_picker.focus_name) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_name = false;
    }
    // Typing writes straight into the buffer and bypasses set_selected, so the overwrite
    // confirmation has to be withdrawn here too.
    if (ImGui::InputText("##builtin_picker_name", g_picker.selected, sizeof g_picker.selected))
      g_picker.overwrite_armed = false;
  }
  if (g_picker.error[0]) ImGui::TextColored(theme.warning, "%s", g_picker.error);
  ImGui::Dummy(ImVec2(0, 6));

  const char *accept_label = g_picker.kind == kPickFolder    ? "Use this folder"
                             : g_picker.kind == kPickSaveFile ? (g_picker.overwrite_armed ? "Overwrite" : "Save here")
                                                              : "Use selected file";
  // Once accept returns true the state has been reset, and the callback may already have opened
  // another request, so drawing stops before Cancel could act on it.
  if (ImGui::Button(launcher_i18n_text(accept_label), ImVec2(180, 34)) && accept(in_popup)) return;
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110, 34))) finish(in_popup, nullptr);
}

// A file passes when one pattern fits, ignoring case, or when there are no patterns. Only a
// leading star is a wildcard; elsewhere it is an ordinary character, so "rom*.bin" matches just a
// file of that very name.
bool builtin_picker_matches(const fs::path &p) {
  if (g_picker.patterns.empty()) return true;
  std::string name = lower(p.filename().string());
  for (const std::string &raw : g_picker.patterns) {
    std::string pat = lower(raw);
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    if (pat[0] == '*') {
      // For "*.gba" the rest is ".gba", compared with the last four bytes of the name, so
      // "Game.GBA" passes.
      std::string rest = pat.substr(1);
      if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
        return true;
    }
    if (pat == name) return true;
  }
  return false;
}

void builtin_picker_finish(const char *result) {
  // The callback and the text are taken out before the reset, since result may point into
  // g_picker. The reset comes before the call so that a callback can open a new picker without
  // having it wiped.
  std::function<void(const char *)> done = std::move(g_picker.on_done);
  std::string text = result ? result : "";
  g_picker = BuiltinPickerState{};
  // A cancel reaches the callback as null, distinct from an empty text.
  if (done) done(result ? text.c_str() : nullptr);
}
