// Batch front end of the S-DD1 decompressor for the reference comparison:
// reads records of (u32 output length, u32 source length, source bytes) from
// stdin and writes each decoded output to stdout.
#include <cstdio>
#include <vector>

#include "snes/sdd1.h"

static bool read_u32(uint32_t *v) {
  uint8_t b[4];
  if (fread(b, 1, 4, stdin) != 4) return false;
  *v = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
  return true;
}

int main() {
  uint32_t out_len, src_len;
  while (read_u32(&out_len)) {
    if (!read_u32(&src_len) || out_len == 0 || out_len > 65536 || src_len > (1u << 24)) {
      fprintf(stderr, "[sdd1_decode_tool] malformed request\n");
      return 1;
    }
    // Exactly the source's size: the decoder must not read past it.
    std::vector<uint8_t> src(src_len), out(out_len);
    if (src_len && fread(src.data(), 1, src_len, stdin) != src_len) {
      fprintf(stderr, "[sdd1_decode_tool] truncated request\n");
      return 1;
    }
    sdd1_decompress(out.data(), src_len ? src.data() : nullptr, src_len, out_len);
    fwrite(out.data(), 1, out_len, stdout);
  }
  return 0;
}
