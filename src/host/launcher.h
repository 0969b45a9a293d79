// ROM resolution: the ROM named on the command line, else the one remembered
// in rom.cfg, else the file dialog until a matching dump or a cancel. The
// resolvers do not write rom.cfg: the caller remembers the path once the
// ROM has loaded (vornak_rom_cache_write).
#pragma once
#include <cstddef>
#include <cstdint>

// 1 with the chosen absolute path in out; 0 when none (out empty). The entries
// of argv after the first are searched for the named ROM. expected null means
// nothing is checked.
int vornak_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size,
                                       const uint8_t *expected);
// The same flow with a CRC-32 check (0: no check).
int vornak_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected);
// A named or cached file is taken; otherwise the dialog. A file matching none
// of the list is loaded with a warning.
int vornak_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                             const uint8_t (*list)[32], int count);
