#include "host/launcher.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "host/host_paths.h"
#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_image_verify.h"

namespace {

// The first argument after argv[0] that is not empty and not an option.
const char *named_rom(int argc, char **argv) {
  if (!argv) return nullptr;
  for (int i = 1; i < argc; i++)
    if (argv[i] && argv[i][0] != '\0' && argv[i][0] != '-') return argv[i];
  return nullptr;
}

// The named ROM as an absolute path in out, else as it was given. A path
// that does not fit is refused with one line, never cut: the cut path would
// name another file, or none.
bool take_path(const char *arg, char *out, size_t size) {
  if (vornak_abspath(arg, out, size)) return true;
  const size_t n = strlen(arg);
  if (n < size) {
    memcpy(out, arg, n + 1);
    return true;
  }
  out[0] = '\0';
  fprintf(stderr, "[Launcher] Not using the ROM path %s: longer than the %zu characters this program takes\n", arg,
          size - 1);
  return false;
}

// The path is announced here; rom.cfg remembers it only once the ROM has
// loaded (the caller writes it then), so a typo never replaces a good path.
void accept(const char *path) { printf("[Launcher] ROM: %s\n", path); }

int resolve(int argc, char **argv, char *out, size_t size,
            const std::function<bool(const char *)> &verify, const char *mismatch_fmt) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (const char *rom = named_rom(argc, argv)) {
    if (!take_path(rom, out, size)) return 0;
    if (!verify(out)) fprintf(stderr, mismatch_fmt, out);
    accept(out);
    return 1;
  }
  if (vornak_rom_cache_read(out, size)) {
    if (verify(out)) {
      accept(out);
      return 1;
    }
    out[0] = '\0';
  }
  for (;;) {
    if (!vornak_pick_rom_file(out, size)) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      out[0] = '\0';
      return 0;
    }
    if (verify(out)) {
      accept(out);
      return 1;
    }
  }
}

}  // namespace

int vornak_launcher_resolve_rom_sha256(int argc, char **argv, char *out, size_t size,
                                       const uint8_t *expected) {
  return resolve(
      argc, argv, out, size,
      [expected](const char *p) { return vornak_rom_verify_sha256(p, expected) != 0; },
      "[Launcher] Warning: SHA-256 mismatch for '%s' - continuing anyway\n");
}

int vornak_launcher_resolve_rom(int argc, char **argv, char *out, size_t size, uint32_t expected) {
  return resolve(
      argc, argv, out, size,
      [expected](const char *p) { return vornak_rom_verify_crc32(p, expected) != 0; },
      "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n");
}

int vornak_launcher_resolve_rom_sha256_multi(int argc, char **argv, char *out, size_t size,
                                             const uint8_t (*list)[32], int count) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (const char *rom = named_rom(argc, argv)) {
    if (!take_path(rom, out, size)) return 0;
  } else if (!vornak_rom_cache_read(out, size) || !vornak_rom_is_readable(out)) {
    if (out[0]) fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", out);
    for (;;) {
      if (!vornak_pick_rom_file(out, size)) {
        fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
        out[0] = '\0';
        return 0;
      }
      if (vornak_rom_is_readable(out)) break;
      fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", out);
    }
  }
  if (list && count > 0 && vornak_rom_match_sha256(out, list, count) < 0)
    fprintf(stderr,
            "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; "
            "the game may misbehave.\n",
            out);
  accept(out);
  return 1;
}
