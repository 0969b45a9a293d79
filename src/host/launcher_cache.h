// rom.cfg: the ROM path remembered for the next start, one line beside the
// executable (in the working directory when that is unknown).
#pragma once
#include <cstddef>

// 1 when rom.cfg gave a non-empty first line (trailing '\n' and '\r'
// removed) that fits out. A path too long for out is not cut: it is refused
// with one line on stderr, as is a rom.cfg that is no small regular file.
int vornak_rom_cache_read(char *out, size_t size);
// 1 when "%s\n" of path was written (through a ".tmp" file renamed over
// rom.cfg); 0 for a null or empty path, and 0 with one line on stderr for a
// path holding a line break or a failed write.
int vornak_rom_cache_write(const char *path);
