// SHA-1 (FIPS 180-4) and the block buffering that turns the host's SHA-256
// compression function into a stream; CRC-32 and one-shot SHA-256 are the
// host's own.
#include "launcher/launcher_hashes.h"

#include <cstring>

#include "host/crc32.h"
#include "host/sha256.h"

namespace {

// n must be 1..31, since a shift by 32 is undefined.
uint32_t rol(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Shifts make the result independent of the machine's byte order and of alignment: 12 34 56 78
// gives 0x12345678.
uint32_t load_be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void store_be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

void sha1_block(uint32_t h[5], const uint8_t block[64]) {
  uint32_t w[80];
  for (int i = 0; i < 16; i++) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; i++) {
    uint32_t f, k;
    if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
    else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
    else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    else f = b ^ c ^ d, k = 0xCA62C1D6;
    uint32_t t = rol(a, 5) + f + e + k + w[i];
    // The order matters: each variable passes on its old value before it is overwritten.
    e = d, d = c, c = rol(b, 30), b = a, a = t;
  }
  // Adding to the previous state, not replacing it, chains each block to those before it.
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// Feeds bytes through a 64-byte block buffer into `compress`.
template <typename State, typename Fn>
void add_bytes(State *state, uint8_t block[64], uint64_t *total, const void *data, size_t len, Fn compress) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  // The fill level of block is not stored but derived from total, so it must be read before total
  // grows.
  size_t used = size_t(*total % 64);
  *total += len;
  if (used) {
    // With 100 bytes already fed, 36 are pending; adding 50 takes 28 to complete the block and
    // leaves 22 for the copy at the end.
    size_t take = len < 64 - used ? len : 64 - used;
    memcpy(block + used, p, take);
    p += take, len -= take, used += take;
    // A block that is still short must not be compressed; its bytes wait for the next call or for
    // the padding.
    if (used < 64) return;
    compress(state, block);
  }
  // Whole blocks are compressed straight from the input, without passing through the buffer.
  for (; len >= 64; p += 64, len -= 64) compress(state, p);
  memcpy(block, p, len);
}

// 0x80, zeros and the big-endian bit length.
template <typename State, typename Fn>
void finish_padding(State *state, uint8_t block[64], uint64_t total, Fn compress) {
  size_t used = size_t(total % 64);
  block[used++] = 0x80;
  // The length needs the last eight bytes. A total of 55 gives used = 56 and fits one block; a
  // total of 60 gives 61, so this block is zero-filled and compressed, and the length goes into a
  // second one.
  if (used > 56) {
    memset(block + used, 0, 64 - used);
    compress(state, block);
    used = 0;
  }
  memset(block + used, 0, 56 - used);
  uint64_t bits = total * 8;
  for (int i = 0; i < 8; i++) block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress(state, block);
}

}  // namespace

void launcher_sha256_begin(LauncherSha256Stream *s) {
  memcpy(s->state, sha256_initial_state, sizeof s->state);
  s->total = 0;
}

void launcher_sha256_add(LauncherSha256Stream *s, const void *data, size_t len) {
  add_bytes(s->state, s->block, &s->total, data, len, sha256_block);
}

// Padding overwrites the block and the state, so the stream needs a new begin before it hashes
// anything else.
void launcher_sha256_end(LauncherSha256Stream *s, uint8_t out[32]) {
  finish_padding(s->state, s->block, s->total, sha256_block);
  for (int i = 0; i < 8; i++) store_be32(out + 4 * i, s->state[i]);
}

void launcher_sha1_begin(LauncherSha1Stream *s) {
  static const uint32_t kInit[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  memcpy(s->state, kInit, sizeof kInit);
  s->total = 0;
}

void launcher_sha1_add(LauncherSha1Stream *s, const void *data, size_t len) {
  add_bytes(s->state, s->block, &s->total, data, len, sha1_block);
}

// Like the SHA-256 end, this uses the stream up.
void launcher_sha1_end(LauncherSha1Stream *s, uint8_t out[20]) {
  finish_padding(s->state, s->block, s->total, sha1_block);
  for (int i = 0; i < 5; i++) store_be32(out + 4 * i, s->state[i]);
}

extern "C" {

uint32_t lanthorn_crc32_compute(const void *data, uint64_t len) { return crc32_compute(data, len); }

void lanthorn_sha256_compute(const void *data, uint64_t len, uint8_t out[32]) { sha256_compute(data, len, out); }

void lanthorn_sha1_compute(const void *data, uint64_t len, uint8_t out[20]) {
  LauncherSha1Stream s;
  launcher_sha1_begin(&s);
  launcher_sha1_add(&s, data, size_t(len));
  launcher_sha1_end(&s, out);
}

void lanthorn_sha1_hex(const uint8_t digest[20], char out[41]) {
  static const char kHex[] = "0123456789abcdef";
  // High half first: the byte 0xA7 becomes "a7".
  for (int i = 0; i < 20; i++) out[2 * i] = kHex[digest[i] >> 4], out[2 * i + 1] = kHex[digest[i] & 15];
  out[40] = '\0';
}
}
