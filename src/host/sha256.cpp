/*
 * Hashes a buffer in one pass: sha256_compute feeds the whole 64-byte blocks straight from the
 * caller's memory, then one or two padded blocks built on the stack, and writes the eight state
 * words out as bytes. Both steps go through Blocks, which chooses the SHA-instruction form or the
 * portable form. Between calls the state is eight plain words, a to h, so either form can continue
 * what the other began. The only state kept across calls is the cached result of the processor
 * check.
 */
#include "host/sha256.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VORNAK_SHA256_X86 1
#endif

namespace {

// The alignment is required: ShaNiGroup loads four constants at a time with _mm_load_si128, which
// faults on an address that is not a multiple of 16.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, as 0 would shift by the full 32 bits, which is undefined. The callers pass
// constants from 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Assembled byte by byte, so p needs no alignment and the result does not depend on the host's
// byte order.
inline uint32_t LoadBigEndian(const uint8_t *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// One round. The eight working variables rotate by name from round to round
// instead of being moved: only d and h receive new values.
inline void Round(uint32_t a, uint32_t b, uint32_t c, uint32_t &d, uint32_t e, uint32_t f, uint32_t g,
                  uint32_t &h, uint32_t kw) {
  // g ^ (e & (f ^ g)) takes the bit of f where e has a 1 and the bit of g where it has a 0. kw is
  // the round constant already added to the message word.
  const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) + kw;
  d += t1;
  h = t1 + (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
}

// Message word i >= 16, computed in place in a ring of the last 16 words.
inline uint32_t Expand(uint32_t w[16], int i) {
  // Indices wrap with & 15, so slot i & 15 still holds word i - 16 and += supplies that term. For
  // i = 16 this is w[0] += s0(w[1]) + w[9] + s1(w[14]). Calls must come once per i, in rising
  // order.
  const uint32_t w15 = w[(i - 15) & 15], w2 = w[(i - 2) & 15];
  const uint32_t s0 = Rotr(w15, 7) ^ Rotr(w15, 18) ^ (w15 >> 3);
  const uint32_t s1 = Rotr(w2, 17) ^ Rotr(w2, 19) ^ (w2 >> 10);
  return w[i & 15] += s0 + w[(i - 7) & 15] + s1;
}

#ifdef VORNAK_SHA256_X86
bool DetectShaInstructions() {
  unsigned a, b, c, d;
  // A zero return means the processor does not offer that CPUID leaf, which counts as having no
  // SHA instructions.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Four rounds of the SHA instructions: rounds 4g..4g+3 with the message words
// in msg[g & 3]. The schedule for later groups is advanced alongside.
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void ShaNiGroup(__m128i msg[4], __m128i &abef,
                                                                                   __m128i &cdgh, int g) {
  __m128i x = msg[g & 3];
  __m128i kw = _mm_add_epi32(x, _mm_load_si128(reinterpret_cast<const __m128i *>(&kRound[4 * g])));
  // Each instruction does two rounds and returns the new ABEF, while the old ABEF becomes CDGH.
  // The first call therefore leaves the two variables with swapped roles and the second call swaps
  // them back.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
  // Finishes the words of group g + 1. For g = 3 these are words 16 to 19: the alignr picks words
  // 9 to 12, the i - 7 terms, and msg2 adds the s1 terms. Group 15 is the last, so nothing is
  // prepared after g = 14.
  if (g >= 3 && g <= 14) {
    __m128i &next = msg[(g + 1) & 3];
    next = _mm_add_epi32(next, _mm_alignr_epi8(x, msg[(g - 1) & 3], 4));
    next = _mm_sha256msg2_epu32(next, x);
  }
  // Moves the upper two sums down, because the instruction reads only the low two words.
  kw = _mm_shuffle_epi32(kw, 0x0E);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, kw);
  // Starts the words needed three groups later. It overwrites msg[(g - 1) & 3], so it must follow
  // the alignr above, which still needs the old words.
  if (g >= 1 && g <= 12) msg[(g - 1) & 3] = _mm_sha256msg1_epu32(msg[(g - 1) & 3], x);
}
#endif

}  // namespace

extern "C" const uint32_t sha256_initial_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// A count of 0 leaves the state as it was.
extern "C" void sha256_blocks_portable(uint32_t state[8], const uint8_t *blocks, uint64_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (; count > 0; count--, blocks += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) w[i] = LoadBigEndian(blocks + 4 * i);
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e, f0 = f, g0 = g, h0 = h;
#pragma GCC unroll 8
    // Eight rounds bring every variable back to its own name, so the step must stay 8. Passes 0
    // and 8 use the loaded words; from 16 on, Expand replaces them one at a time.
    for (int i = 0; i < 64; i += 8) {
      const bool load = i < 16;
      Round(a, b, c, d, e, f, g, h, kRound[i + 0] + (load ? w[i + 0] : Expand(w, i + 0)));
      Round(h, a, b, c, d, e, f, g, kRound[i + 1] + (load ? w[i + 1] : Expand(w, i + 1)));
      Round(g, h, a, b, c, d, e, f, kRound[i + 2] + (load ? w[i + 2] : Expand(w, i + 2)));
      Round(f, g, h, a, b, c, d, e, kRound[i + 3] + (load ? w[i + 3] : Expand(w, i + 3)));
      Round(e, f, g, h, a, b, c, d, kRound[i + 4] + (load ? w[i + 4] : Expand(w, i + 4)));
      Round(d, e, f, g, h, a, b, c, kRound[i + 5] + (load ? w[i + 5] : Expand(w, i + 5)));
      Round(c, d, e, f, g, h, a, b, kRound[i + 6] + (load ? w[i + 6] : Expand(w, i + 6)));
      Round(b, c, d, e, f, g, h, a, kRound[i + 7] + (load ? w[i + 7] : Expand(w, i + 7)));
    }
    a += a0, b += b0, c += c0, d += d0, e += e0, f += f0, g += g0, h += h0;
  }
  state[0] = a, state[1] = b, state[2] = c, state[3] = d;
  state[4] = e, state[5] = f, state[6] = g, state[7] = h;
}

#ifdef VORNAK_SHA256_X86
extern "C" __attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_sha_ni(uint32_t state[8],
                                                                                 const uint8_t *blocks,
                                                                                 uint64_t count) {
  // The instructions keep the state as two vectors, ABEF and CDGH.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&state[4]));
  // From the highest lane down, these shuffles turn DCBA and HGFE into ABEF and CDGH, the order
  // the SHA instructions expect.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; count--, blocks += 64) {
    const __m128i abef0 = abef, cdgh0 = cdgh;
    __m128i msg[4];
    for (int i = 0; i < 4; i++)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * i)), byte_swap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) ShaNiGroup(msg, abef, cdgh, g);
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
  }
  // Undoes the shuffles made on entry, so state[0] to state[7] again hold a to h.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

extern "C" bool sha256_has_sha_instructions(void) {
  // The static initialiser runs CPUID on the first call only, and the language makes that
  // initialisation safe between threads.
  static const bool present = DetectShaInstructions();
  return present;
}
#else
// Keeps the entry point available on other processors, with the same resulting state.
extern "C" void sha256_blocks_sha_ni(uint32_t state[8], const uint8_t *blocks, uint64_t count) {
  sha256_blocks_portable(state, blocks, count);
}

extern "C" bool sha256_has_sha_instructions(void) { return false; }
#endif

namespace {

void Blocks(uint32_t state[8], const uint8_t *blocks, uint64_t count) {
  if (sha256_has_sha_instructions())
    sha256_blocks_sha_ni(state, blocks, count);
  else
    sha256_blocks_portable(state, blocks, count);
}

}  // namespace

extern "C" void sha256_block(uint32_t state[8], const uint8_t block[64]) { Blocks(state, block, 1); }

extern "C" void sha256_compute(const void *data, uint64_t len, uint8_t digest[32]) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  uint32_t state[8];
  memcpy(state, sha256_initial_state, sizeof(state));
  // A null data pointer hashes as the empty message, whatever len says.
  uint64_t whole = p ? len / 64 : 0;
  if (whole) Blocks(state, p, whole);
  uint64_t rest = p ? len % 64 : 0;
  uint64_t bits = (p ? len : 0) * 8;
  // The tail, the 0x80 marker and the 64-bit big-endian bit length fit one
  // final block when at most 55 bytes remain, else two.
  uint8_t tail[128] = {};
  if (rest) memcpy(tail, p + whole * 64, rest);
  tail[rest] = 0x80;
  // With len = 120, whole is 1 and rest is 56, so the marker at tail[56] leaves no room for the
  // length and two blocks are used. The 960 bits, 0x3C0, end up as tail[126] = 0x03 and tail[127]
  // = 0xC0.
  size_t blocks = rest <= 55 ? 1 : 2;
  for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
  Blocks(state, tail, blocks);
  for (int i = 0; i < 8; i++) {
    digest[i * 4] = (uint8_t)(state[i] >> 24);
    digest[i * 4 + 1] = (uint8_t)(state[i] >> 16);
    digest[i * 4 + 2] = (uint8_t)(state[i] >> 8);
    digest[i * 4 + 3] = (uint8_t)state[i];
  }
}
