#include "host/crc32.h"

#include <zlib.h>

// zlib's routine computes the same CRC-32 several bytes at a time, so the
// checksums of whole ROM images and per-frame traces cost little. It inverts
// the register on entry and on exit; crc32_update undoes both so that it
// advances the raw register.
extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (!p) return crc;
  uLong c = ~crc & 0xFFFFFFFFu;
  // z_size_t is as wide as size_t; feed the buffer in pieces that fit it.
  constexpr uint64_t kPiece = uint64_t(1) << 30;
  while (len > 0) {
    const uint64_t n = len < kPiece ? len : kPiece;
    c = crc32_z(c, p, static_cast<z_size_t>(n));
    p += n;
    len -= n;
  }
  return ~static_cast<uint32_t>(c);
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t len) {
  if (len == 0) return 0;
  return crc32_update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}
