// Locating the running executable and anchoring the working directory beside
// it, so config.ini, rom.cfg and the saves live next to the program.
#pragma once
#include <cstddef>

// Absolute form of `path` into out (size bytes). 1 when the conversion of a
// non-empty path succeeds within 1024 bytes and fits in size; else 0 and out
// is left unchanged.
int vornak_abspath(const char *path, char *out, size_t size);

// Full path of the running executable; 1 when it is known and fits.
int vornak_exe_path(char *out, size_t size);

// File name of the executable without its directory (and without a final
// ".exe", any case, when the name is longer than 4 characters).
int vornak_exe_basename(char *out, size_t size);

// Executable directory (with its trailing separator) followed by name. 0 when
// the directory is unknown (counts as "./") or the result does not fit.
int vornak_exe_dir_path(const char *name, char *out, size_t size);

// Changes the working directory to the executable's directory when that
// directory is writable. 1 when the working directory now is that directory.
int vornak_anchor_to_exe_dir(void);

// Replaces the executable path the functions above report (null restores the
// real one). Used by tests and by embedders that run the host from a copy.
void vornak_set_exe_path_override(const char *path);
