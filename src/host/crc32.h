// CRC-32 as used by zlib, PNG and IEEE 802.3 (reflected polynomial
// 0xEDB88320, register starting at 0xFFFFFFFF, result complemented).
#pragma once
#include <cstdint>

extern "C" {
// The standard CRC-32 of `len` bytes; 0 for an empty buffer.
uint32_t crc32_compute(const void *data, uint64_t len);
// Advances a raw CRC register over more bytes, without the initial or final
// inversion. crc32_update(0xFFFFFFFF, d, n) ^ 0xFFFFFFFF == crc32_compute(d, n).
uint32_t crc32_update(uint32_t crc, const void *data, uint64_t len);
}
