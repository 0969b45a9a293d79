/*
 * Keeps one ROM path between runs as the first line of a small text file. Reader and writer ask
 * the same helper for the file's location, so the next run looks where this one wrote. Failures
 * come back as 0, and the reader then leaves out empty.
 */
#include "host/launcher_cache.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_text.h"
#include "host/host_paths.h"
#include "runtime/util.h"

namespace {

std::string cache_path() {
  char buf[512];
  if (vornak_exe_dir_path("rom.cfg", buf, sizeof buf)) return buf;
  return "rom.cfg";
}

}  // namespace

int vornak_rom_cache_read(char *out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = '\0';
  std::string target = cache_path(), text, why;
  TextFileStatus status = ReadTextFile(target.c_str(), kSmallTextFileMaxBytes, &text, &why);
  if (status == TextFileStatus::kRefused)
    fprintf(stderr, "[Launcher] Not reading the remembered ROM from %s: %s\n", target.c_str(), why.c_str());
  // Only a refusal is reported; any other status but kRead ends quietly with 0.
  if (status != TextFileStatus::kRead) return 0;
  // Without a line feed, find gives npos and substr takes the whole text.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return 0;
  // A cut path would name another file, or none: it is not used at all.
  if (line.size() >= size) {
    fprintf(stderr, "[Launcher] The ROM path in %s is %zu bytes long, more than the %zu this program takes; "
                    "not using it\n",
            target.c_str(), line.size(), size - 1);
    return 0;
  }
  memcpy(out, line.c_str(), line.size() + 1);
  return 1;
}

int vornak_rom_cache_write(const char *path) {
  if (!path || !*path) return 0;
  std::string target = cache_path();
  // A line break would end the line early: the path read back would differ.
  if (strpbrk(path, "\r\n")) {
    fprintf(stderr, "[Launcher] Warning: the ROM path holds a line break; it is not remembered in %s\n",
            target.c_str());
    return 0;
  }
  std::string line = std::string(path) + "\n";
  if (!WriteFileAtomic(target.c_str(), line.data(), line.size(), false)) {
    fprintf(stderr, "[Launcher] Warning: could not write %s; the ROM will not be remembered\n", target.c_str());
    return 0;
  }
  return 1;
}
