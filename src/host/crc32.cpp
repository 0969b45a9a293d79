#include "host/crc32.h"

#include <zlib.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC32_HAVE_CLMUL 1
#endif

namespace {

// zlib's routine advances the raw register several bytes at a time; it
// inverts the register on entry and on exit, which this undoes.
uint32_t raw_update_zlib(uint32_t crc, const uint8_t *p, uint64_t len) {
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

#ifdef CRC32_HAVE_CLMUL
// Folding with carry-less multiplication, for the long buffers (whole work
// RAM and pictures every frame in traces, ROM images).
//
// The raw register over a message M is M(x)·x^32 mod P. Replacing a leading
// 128-bit block A that stands D bits before the block B it is folded into
// by A·x^D mod P (which fits in 96 bits) changes M by a multiple of P, so
// the register is unchanged. The constants are x^n mod P, bit-reflected and
// shifted left by one because the product of two reflected 64-bit values
// comes out one bit low: x^(D+32) for the block's low (earlier) half and
// x^(D-32) for its high half. When one block is left it is itself a 16-byte
// message with the same register, which the byte routine finishes. The
// starting register is folded in by XOR over the first four bytes.
constexpr uint64_t kFold512Lo = 0x154442bd4;  // x^544
constexpr uint64_t kFold512Hi = 0x1c6e41596;  // x^480
constexpr uint64_t kFold128Lo = 0x1751997d0;  // x^160
constexpr uint64_t kFold128Hi = 0x0ccaa009e;  // x^96

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

inline __m128i load(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Needs len >= 64.
__attribute__((target("pclmul,sse2"))) uint32_t raw_update_clmul(uint32_t crc, const uint8_t *p,
                                                                   uint64_t len) {
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  len -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
  while (len >= 64) {
    x0 = fold(x0, k512, load(p));
    x1 = fold(x1, k512, load(p + 16));
    x2 = fold(x2, k512, load(p + 32));
    x3 = fold(x3, k512, load(p + 48));
    p += 64;
    len -= 64;
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
  __m128i x = fold(x0, k128, x1);
  x = fold(x, k128, x2);
  x = fold(x, k128, x3);
  while (len >= 16) {
    x = fold(x, k128, load(p));
    p += 16;
    len -= 16;
  }
  uint8_t block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(block), x);
  const uint32_t r = raw_update_zlib(0, block, sizeof block);
  return raw_update_zlib(r, p, len);
}

bool cpu_has_clmul() {
  // (The CPU model is read here, so that a call from a static constructor
  // finds it filled in too.)
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"));
  return has;
}
#endif

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void *data, uint64_t len) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  if (!p) return crc;
#ifdef CRC32_HAVE_CLMUL
  if (len >= 256 && cpu_has_clmul()) return raw_update_clmul(crc, p, len);
#endif
  return raw_update_zlib(crc, p, len);
}

extern "C" uint32_t crc32_compute(const void *data, uint64_t len) {
  if (len == 0) return 0;
  return crc32_update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}
