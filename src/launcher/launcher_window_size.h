// launcher-window.ini: the launcher window's last logical size, kept beside
// the host's config.ini and read back by the next launcher run.
#pragma once
#include <cstddef>

struct LauncherHostConfig;

constexpr int kLauncherDefaultWidth = 1100, kLauncherDefaultHeight = 880;
constexpr int kLauncherMinDimension = 200, kLauncherMaxDimension = 16384;

extern "C" {
// A base-10 integer in 200..16384 followed by nothing but blanks, tabs and
// line ends; 0 for anything else (nothing parsed, overflow, out of range).
int launcher_window_dimension(const char *text);
}

// The size file beside the configuration's config.ini; false (no file is
// used) without a configuration or config path, or when the path would not
// fit 1024 characters.
bool launcher_window_size_path(const LauncherHostConfig *host, char *out, size_t size);
// The stored size; 1100 x 880 when the file is missing or either value is
// missing or rejected. A path that is not a small regular file (a FIFO, a
// device) is not read and gets one line.
void launcher_window_size_read(const char *path, int *width, int *height);
// Writes the size when both values lie in 200..16384; false otherwise or
// when the file cannot be written (the old file then stays and one line
// says so).
bool launcher_window_size_write(const char *path, int width, int height);
