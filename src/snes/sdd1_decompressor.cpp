// The S-DD1 decompressor: an input manager reading bits from a byte source,
// Golomb-coded runs through eight bit generators, a 32-context probability
// model driven by the evolution table, and the output logic that packs the
// decoded bits into bitplane pairs or whole bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/sdd1.h"

// Indexed by a context's state. States 1-24 move one step up or down and so adapt slowly. State 0
// leads to 25, from where each completed run raises the code by one, up to 7 in state 32; a less
// probable bit drops back into the slow states. No entry leads back to state 0.
const Sdd1Evolution evolution_table[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

namespace {

// Entry i >= 1 with highest set bit k: the low k bits of i, inverted, in
// reverse bit order.
struct RunCountTable {
  uint8_t v[256];
  constexpr RunCountTable() : v() {
    // Starts at 1 because 0 has no set bit for the search below to stop at. For i = 12 (binary
    // 1100), k is 3, the low bits 100 invert to 011 and reverse to 110, so the entry is 6.
    for (int i = 1; i < 256; i++) {
      int k = 7;
      while (!((i >> k) & 1)) k--;
      const int low = ~i & ((1 << k) - 1);
      int r = 0;
      for (int b = 0; b < k; b++) r |= ((low >> b) & 1) << (k - 1 - b);
      v[i] = (uint8_t)r;
    }
  }
};
constexpr RunCountTable kRunCount;

}  // namespace

// The index is a codeword's k extra bits with a 1 placed above them. That leading 1 marks the
// length, so all eight codes share one table without colliding.
const uint8_t run_count_table[256] = {
#define R(i) kRunCount.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

// Being set is enough: even an empty value or 0 turns the output on.
bool sdd1_debug_on() {
  static const bool on = getenv("VORNAK_SDD1_DEBUG") != nullptr;
  return on;
}

namespace {

// Where the decoder takes its bytes from.
struct ByteSource {
  // Returns the next byte and advances the source. The context is a local of the function that
  // starts the run, so a Decomp must not be used after that function returns.
  uint8_t (*next)(void *ctx);
  void *ctx;
};

struct BufferSource {
  const uint8_t *data;
  uint32_t length;
  uint32_t pos;
};

struct RomSource {
  const Sdd1 *chip;
  uint32_t address;  // 24-bit, wraps within 24 bits
};

uint8_t sdd1_read_from_buf(void *ctx) {
  BufferSource *b = static_cast<BufferSource *>(ctx);
  // Past the end the decoder gets zeros, and the position still advances, so a truncated source
  // cannot cause a read outside the data.
  const uint8_t v = b->pos < b->length ? b->data[b->pos] : 0;
  b->pos++;
  return v;
}

uint8_t sdd1_read_from_stream(void *ctx) {
  RomSource *r = static_cast<RomSource *>(ctx);
  const uint8_t v = sdd1_mmc_read(r->chip, r->address);
  if (sdd1_debug_on()) {
    static int n = 0;
    if (n < 50) {
      n++;
      const Sdd1 *s = r->chip;
      fprintf(stderr,
              "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
              "r4807=%02X)\n",
              r->address, (unsigned)(sdd1_mmc_offset(s, r->address) & 0xFFFFFF), s->rom_size, v, s->r4804, s->r4805,
              s->r4806, s->r4807);
    }
  }
  // Each byte goes through the MMC afresh, so a stream running from $CFFFFF to $D00000 continues
  // in the bank that r4805 selects, whatever that is.
  r->address = (r->address + 1) & 0xFFFFFF;
  return v;
}

// A pending run: mps_count more probable bits, followed by one less probable bit if lps is set.
// With the count at 0 and lps clear, the generator needs a new codeword.
struct BitGenerator {
  uint16_t mps_count;
  bool lps;
};

// The position in evolution_table and the bit value currently held more probable, for one context.
struct ContextState {
  uint8_t state;
  uint8_t mps;
};

// State of one decompression run.
struct Decomp {
  ByteSource src;
  uint8_t in_byte;
  uint8_t in_pos;  // bits of in_byte already consumed
  BitGenerator bg[8];
  ContextState ctx[32];
  uint8_t bitplane_type;
  uint8_t context_bits;
  uint8_t bitplane;
  // One history per bitplane, newest bit in bit 0.
  uint16_t prev_bits[8];
  uint32_t bit_counter;
};

inline uint32_t input_bits(Decomp &d, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; i++) {
    // A byte is fetched only when one of its bits is needed, never ahead, which keeps the end
    // address returned by sdd1_decompress_rom exact. A count of 0 reads nothing and gives 0, as
    // code 0 requires.
    if (d.in_pos == 8) {
      d.in_byte = d.src.next(d.src.ctx);
      d.in_pos = 0;
    }
    v = (v << 1) | ((d.in_byte >> (7 - d.in_pos)) & 1);
    d.in_pos++;
  }
  return v;
}

// Start of a run: the header byte gives the bitplane type and context mode;
// decoding starts right after them.
void sdd1_prepareDecomp(Decomp &d, ByteSource src) {
  memset(&d, 0, sizeof(d));
  d.src = src;
  d.in_byte = src.next(src.ctx);
  // The upper four bits are the header; the lower four are already compressed data.
  d.in_pos = 4;
  d.bitplane_type = d.in_byte & 0xC0;
  d.context_bits = d.in_byte & 0x30;
  // next_bitplane runs before each bit, so these values are chosen to make its first step land on
  // plane 0. For type 0x40, 7 ^ 1 is 6, and (6 + 2) & 7 is 0.
  static const uint8_t kInitialPlane[4] = {1, 7, 3, 0};
  d.bitplane = kInitialPlane[d.bitplane_type >> 6];
}

inline void next_bitplane(Decomp &d) {
  switch (d.bitplane_type) {
    case 0x00: d.bitplane ^= 1; break;
    case 0x40:
      d.bitplane ^= 1;
      // The two planes of a pair alternate bit by bit. After 128 bits, which is 16 output bytes,
      // the next pair follows: 0/1, 2/3, 4/5, 6/7, then 0/1 again.
      if (!(d.bit_counter & 0x7F)) d.bitplane = (uint8_t)((d.bitplane + 2) & 7);
      break;
    case 0x80:
      d.bitplane ^= 1;
      // As above, but only pairs 0/1 and 2/3 take turns.
      if (!(d.bit_counter & 0x7F)) d.bitplane ^= 2;
      break;
    default: d.bitplane = (uint8_t)(d.bit_counter & 7); break;
  }
}

inline uint8_t context_of(const Decomp &d) {
  const uint32_t h = d.prev_bits[d.bitplane];
  // Bit 4 is the parity of the plane, the lower four come from its history, so the result stays
  // within the 32 contexts. In the bitplane types history bit 0 is the pixel to the left, and bits
  // 6, 7 and 8 are the upper right, upper and upper left ones. An odd plane with history 0x81 and
  // context bits 0x00 gives 4 | 1 | 16 = 21.
  uint32_t c = (uint32_t)(d.bitplane & 1) << 4;
  switch (d.context_bits) {
    case 0x00: c |= ((h >> 5) & 0x0E) | (h & 1); break;
    case 0x10: c |= ((h >> 5) & 0x0C) | (h & 1); break;
    case 0x20: c |= ((h >> 5) & 0x06) | (h & 1); break;
    default: c |= ((h >> 5) & 0x0C) | (h & 3); break;
  }
  return (uint8_t)c;
}

// One decoded bit: context, bit generator, probability update, history.
uint8_t sdd1_cm_getBit(Decomp &d) {
  next_bitplane(d);
  const uint8_t context = context_of(d);
  ContextState &cs = d.ctx[context];
  const uint8_t k = evolution_table[cs.state].code;
  // Generators belong to a code, not to a context: contexts whose states share a code draw from
  // the same run, and one may finish what another began.
  BitGenerator &g = d.bg[k];
  const bool debug = sdd1_debug_on();
  if (debug)
    fprintf(stderr, "[SDD1_BG_PRE] code=%u mps_count=%u lps=%u state=%u\n", k, g.mps_count, g.lps, cs.state);
  if (g.mps_count == 0 && !g.lps) {
    // A 0 bit stands for a full run of 2^k more probable bits with no less probable bit after it.
    if (input_bits(d, 1) == 0) {
      g.mps_count = (uint16_t)(1u << k);
      g.lps = false;
      if (debug) fprintf(stderr, "[SDD1_GCR] code=%u word=0 run=%u\n", k, g.mps_count);
    } else {
      // A 1 bit is followed by k bits giving a shorter run that ends in a less probable bit. With
      // k = 2, extra bits 00 mean three more probable bits first and 11 means none.
      const uint32_t word = (1u << k) | input_bits(d, k);
      g.mps_count = run_count_table[word];
      g.lps = true;
      if (debug) fprintf(stderr, "[SDD1_GCR] code=%u word=%02X run=%u+LPS\n", k, word, g.mps_count);
    }
  }
  uint8_t bit;
  if (g.mps_count > 0) {
    bit = cs.mps;
    g.mps_count--;
    // Only a full run moves the state up, and only for the context that takes its last bit. When a
    // less probable bit is still due, the state waits for that.
    if (g.mps_count == 0 && !g.lps) cs.state = evolution_table[cs.state].next_mps;
  } else {
    bit = cs.mps ^ 1;
    g.lps = false;
    // Has to test the state before the next line replaces it: in states 0 and 1 a wrong guess also
    // swaps which bit value is the more probable.
    if (cs.state < 2) cs.mps ^= 1;
    cs.state = evolution_table[cs.state].next_lps;
  }
  if (debug) {
    fprintf(stderr, "[SDD1_PEM] context=%u state=%u mps=%u\n", context, cs.state, cs.mps);
    fprintf(stderr, "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> bit=%u\n",
            d.bitplane_type, d.context_bits, d.bit_counter, d.bitplane, context, bit);
  }
  d.prev_bits[d.bitplane] = (uint16_t)((d.prev_bits[d.bitplane] << 1) | bit);
  d.bit_counter++;
  return bit;
}

// Output logic: `length` bytes (1..65536) into dst.
void sdd1_ol_launch(Decomp &d, uint8_t *dst, uint32_t length) {
  if (d.bitplane_type == 0xC0) {
    for (uint32_t i = 0; i < length; i++) {
      uint8_t v = 0;
      // Here the plane number equals the bit number within the byte, so bytes fill from the lowest
      // bit up.
      for (int b = 0; b < 8; b++) v |= (uint8_t)(sdd1_cm_getBit(d) << b);
      dst[i] = v;
    }
    return;
  }
  for (uint32_t i = 0; i < length; i += 2) {
    uint8_t a = 0, b = 0;
    for (int j = 0; j < 8; j++) {
      // Successive bits alternate between the two planes of a pair, so the two bytes of a row fill
      // together, highest bit first.
      a = (uint8_t)((a << 1) | sdd1_cm_getBit(d));
      b = (uint8_t)((b << 1) | sdd1_cm_getBit(d));
    }
    dst[i] = a;
    // With an odd length the last pair is still decoded in full, but its second byte is dropped so
    // that nothing is written past dst.
    if (i + 1 < length) dst[i + 1] = b;
  }
}

void print_first16(const uint8_t *p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", p[i]);
  fprintf(stderr, "\n");
}

}  // namespace

void sdd1_decompress(uint8_t *dst, const uint8_t *src, uint32_t source_length, uint32_t length) {
  if (!dst) return;
  const uint32_t n = length ? length : 65536;
  // A null source becomes one of length 0, which decodes as all zeros.
  BufferSource b{src, src ? source_length : 0, 0};
  Decomp d;
  sdd1_prepareDecomp(d, ByteSource{sdd1_read_from_buf, &b});
  sdd1_ol_launch(d, dst, n);
  if (sdd1_debug_on()) {
    static int count = 0;
    if (count < 10) {
      count++;
      fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)n);
      print_first16(dst, n);
    }
  }
}

// Unlike sdd1_decompress, a length of 0 is not taken as 65536: only the header byte is fetched and
// nothing is written.
uint32_t sdd1_decompress_rom(const Sdd1 *s, uint32_t address, uint32_t length, uint8_t *dst) {
  RomSource r{s, address & 0xFFFFFF};
  Decomp d;
  sdd1_prepareDecomp(d, ByteSource{sdd1_read_from_stream, &r});
  sdd1_ol_launch(d, dst, length);
  return r.address;
}

uint32_t sdd1_decompress_to_buf(Sdd1 *s, uint32_t address, uint32_t size, uint8_t *dst, uint32_t capacity) {
  if (!s || !dst) return 0;
  uint32_t n = capacity < size ? capacity : size;
  if (n > 65535) n = 65535;
  if (n == 0) return 0;
  sdd1_decompress_rom(s, address, n, dst);
  return n;
}

uint32_t sdd1_test_decompress(Sdd1 *s, uint32_t address, uint32_t size, uint8_t *dst, uint32_t capacity) {
  if (!s || !dst) return 0;
  const int32_t off = sdd1_mmc_offset(s, address);
  if (off < 0) return 0;
  const uint32_t n = capacity < size ? capacity : size;
  // Needed because sdd1_decompress would take 0 as 65536 and overrun dst.
  if (n == 0) return 0;
  // The extra 256 bytes leave room for compressed data longer than its output. Whatever lies
  // beyond the ROM's end stays 0 from calloc.
  const uint32_t copy_len = n + 256;
  uint8_t *copy = static_cast<uint8_t *>(calloc(copy_len, 1));
  if (!copy) return 0;
  // Copies straight on in the ROM, so past a 1 MiB boundary this can differ from
  // sdd1_decompress_rom, which changes to the next bank register there.
  for (uint32_t i = 0; i < copy_len && (uint64_t)off + i < s->rom_size; i++) copy[i] = s->rom[off + i];
  sdd1_decompress(dst, copy, copy_len, n);
  free(copy);
  return n;
}
