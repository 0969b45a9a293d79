// Digests the launcher checks media and patches with. CRC-32 and SHA-256 are
// the host's; SHA-1 lives here. The stream forms hash a file through a fixed
// buffer, so a ROM is verified without holding it in memory.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
uint32_t lanthorn_crc32_compute(const void *data, uint64_t len);
void lanthorn_sha256_compute(const void *data, uint64_t len, uint8_t out[32]);
void lanthorn_sha1_compute(const void *data, uint64_t len, uint8_t out[20]);
// 40 lower-case hex characters and a terminator.
void lanthorn_sha1_hex(const uint8_t digest[20], char out[41]);
}

// Block-wise hashing for the stream forms.
struct LauncherSha256Stream {
  uint32_t state[8];
  uint8_t block[64];
  uint64_t total;
};
struct LauncherSha1Stream {
  uint32_t state[5];
  uint8_t block[64];
  uint64_t total;
};
void launcher_sha256_begin(LauncherSha256Stream *s);
void launcher_sha256_add(LauncherSha256Stream *s, const void *data, size_t len);
void launcher_sha256_end(LauncherSha256Stream *s, uint8_t out[32]);
void launcher_sha1_begin(LauncherSha1Stream *s);
void launcher_sha1_add(LauncherSha1Stream *s, const void *data, size_t len);
void launcher_sha1_end(LauncherSha1Stream *s, uint8_t out[20]);
