// The checks a ROM file passes before it is read: it exists, is a regular
// file, and its image (without a 512-byte copier header) is between the
// 32 KiB the smallest cartridge holds and the 16 MiB a cartridge can map.
#include "host/host_rom_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace {
constexpr uint64_t kMinRomImage = 32 * 1024;         // one LoROM bank with its header
constexpr uint64_t kMaxRomImage = 16u * 1024 * 1024;  // what the cartridge can map
constexpr uint64_t kCopierHeader = 512;
}  // namespace

const char *HostRomFileProblem(const char *path) {
  if (!path || !path[0]) return "no such file";
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "no such file" : "cannot be read";
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  uint64_t size = (uint64_t)st.st_size;
  if (size == 0) return "empty file";
  if (size % 1024 == kCopierHeader) size -= kCopierHeader;
  if (size < kMinRomImage) return "too small to be a ROM";
  if (size > kMaxRomImage) return "over 16 MiB";
  return nullptr;
}
