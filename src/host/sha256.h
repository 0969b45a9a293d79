// SHA-256 (FIPS 180-4). Digests are 32 bytes in the standard byte order.
#pragma once
#include <cstdint>

extern "C" {
// Writes the SHA-256 of `len` bytes at `data` into `digest` (32 bytes).
void sha256_compute(const void *data, uint64_t len, uint8_t digest[32]);
// The compression function: updates the eight state words with one 64-byte
// block. Start from sha256_initial_state for a fresh hash.
void sha256_block(uint32_t state[8], const uint8_t block[64]);
extern const uint32_t sha256_initial_state[8];

// The two forms of the compression function over `count` consecutive 64-byte
// blocks; both leave the same state. The hash uses the processor's SHA
// instructions when sha256_has_sha_instructions() says they are there, and
// the portable form otherwise; calling sha256_blocks_sha_ni without them is
// not allowed.
void sha256_blocks_portable(uint32_t state[8], const uint8_t *blocks, uint64_t count);
void sha256_blocks_sha_ni(uint32_t state[8], const uint8_t *blocks, uint64_t count);
bool sha256_has_sha_instructions(void);
}
