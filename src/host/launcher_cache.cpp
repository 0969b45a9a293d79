#include "host/launcher_cache.h"

#include <cstdio>
#include <cstring>
#include <string>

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
  FILE *f = fopen(cache_path().c_str(), "rb");
  if (!f) return 0;
  std::string line;
  int c;
  while ((c = fgetc(f)) != EOF && c != '\n' && line.size() + 1 < size) line.push_back(char(c));
  bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) return 0;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return 0;
  memcpy(out, line.c_str(), line.size() + 1);
  return 1;
}

int vornak_rom_cache_write(const char *path) {
  if (!path || !*path) return 0;
  std::string target = cache_path();
  std::string line = std::string(path) + "\n";
  return WriteFileAtomic(target.c_str(), line.data(), line.size(), false) ? 1 : 0;
}
