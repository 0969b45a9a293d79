// File requests of the launcher pages: a PickRequest goes to the desktop's
// native dialog when one can run, else to the built-in browser drawn with
// the launcher's widgets. The answer always arrives through the request's
// callback (a path, or null for cancel), possibly on a later frame.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

enum PickKind { kPickOpenFile = 0, kPickSaveFile = 1, kPickFolder = 2 };

struct PickRequest {
  int kind = kPickOpenFile;
  std::string title;                  // empty: the kind's default title
  std::vector<std::string> patterns;  // "*.sfc" style; empty: any file
  std::string filter_label;
  std::string initial_path;  // where the built-in browser starts
  bool embedded = false;     // drawn inside the setup wizard's window
  std::function<void(const char *)> on_done;
};

// Set once any request could not be served by a native dialog.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel *model, PickRequest request);
void ui_pick_file(LauncherModel *model, const char *title, std::vector<std::string> patterns,
                  const char *filter_label, std::function<void(const char *)> on_done);
void ui_pick_folder(LauncherModel *model, const char *title, std::function<void(const char *)> on_done);

// ---- Built-in browser --------------------------------------------------------
struct BuiltinPickerState {
  bool open = false;
  bool embedded = false;
  bool focus_name = false;
  int kind = kPickOpenFile;
  char title[96] = "Select file";
  char directory[1024] = "";
  char selected[1024] = "";
  char error[256] = "";
  bool overwrite_armed = false;
  std::vector<std::string> patterns;
  std::string filter_label;
  std::function<void(const char *)> on_done;
};
extern BuiltinPickerState g_picker;

// Opens the browser for the request, replacing (and dropping the callback
// of) any request it was serving.
void open_builtin_picker(LauncherModel *model, PickRequest &&request);
// One frame of the browser in the current window; in_popup: inside its own
// modal popup, which accepting or cancelling also closes.
void draw_builtin_rom_picker_contents(LauncherModel *model, const LauncherTheme &theme, bool in_popup);
// Whether p's file name passes the browser's current patterns.
bool builtin_picker_matches(const std::filesystem::path &p);
// Closes the browser, then answers its callback once with result (or null).
void builtin_picker_finish(const char *result);
