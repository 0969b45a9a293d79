#include "host/crc32.h"

#include <array>

namespace {

// The byte table is computed at compile time, so there is no first-use build
// and no race between threads that checksum at the same time.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (!p) return crc;
  for (uint64_t i = 0; i < len; i++) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t len) {
  if (len == 0) return 0;
  return crc32_update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}
