// The launcher's native file dialogs over the system picker layer: open,
// save and folder dialogs that fill caller buffers, a re-check of a chosen
// file against the filter (a typed name can be anything), and the
// "LANTHORN_PICKER_SELFTEST" self-test.
//
// The try variants answer -1 when no dialog gave an answer (bad arguments,
// no dialog available, the dialog failed to start or ended abnormally, or
// its answer does not fit the buffer: the built-in browser takes over), 0 for
// a cancel, 1 for a choice. The buffer is emptied first; a path is never cut.
#pragma once
#include <cstddef>

extern "C" {
// False without zenity or without a display.
bool launcher_native_file_picker_available(void);
bool launcher_pick_rom(char *buffer, size_t size);
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buffer, size_t size);
bool launcher_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                        char *buffer, size_t size);
int launcher_try_pick_folder(const char *title, char *buffer, size_t size);
bool launcher_pick_folder(const char *title, char *buffer, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *description, char *buffer, size_t size);
bool launcher_pick_save_file(const char *title, const char *const *patterns, int count, const char *description,
                             char *buffer, size_t size);
// Runs when "LANTHORN_PICKER_SELFTEST" is set to anything but "", "0" and
// "false": three "[picker-selftest] " lines on stdout, result 1; else 0.
int launcher_file_picker_selftest(void);

// Whether `path` passes the filter (see the .cpp): no patterns, "*", "*.*",
// or "*.ext" equal to the file's last extension ignoring case.
bool launcher_picker_name_matches(const char *path, const char *const *patterns, int count);
}
