// CRC-32 and SHA-256 against published vectors and coreutils.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"

namespace {

// Writes two lowercase digits per byte, high nibble first, so 0x0F becomes "0f". The digests are
// compared as text, so the lowercase alphabet has to match the literals below and the output of
// sha256sum.
std::string Hex(const uint8_t *d, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += kHex[d[i] >> 4];
    s += kHex[d[i] & 15];
  }
  return s;
}

// Takes the length from size(), so zero bytes inside the string are hashed too; the random message
// further down depends on that.
std::string Sha(const std::string &s) {
  uint8_t d[32];
  sha256_compute(s.data(), s.size(), d);
  return Hex(d, 32);
}

TEST(Crc32, PublishedCheckValues) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  // With no input the all-ones starting register is only inverted at the end, which gives 0. A
  // null pointer is accepted when the length is 0.
  EXPECT_EQ(crc32_compute("", 0), 0u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_compute("a", 1), 0xE8B7BE43u);
  EXPECT_EQ(crc32_compute("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // Because the register starts as all ones, even a run of zero bytes changes it, so 32 zeros give
  // a value of their own.
  const std::vector<uint8_t> zeros(32, 0x00), ones(32, 0xFF);
  EXPECT_EQ(crc32_compute(zeros.data(), zeros.size()), 0x190A55ADu);
  EXPECT_EQ(crc32_compute(ones.data(), ones.size()), 0xFF6CAB0Bu);
}

// The raw register carried across chunks gives the published value whatever
// the cut: every two-piece split of the check string, one byte at a time,
// empty and null chunks between, and a 1 KiB message in uneven chunks.
TEST(Crc32, ChunkedUpdatesGiveThePublishedValues) {
  const char *check = "123456789";
  // Cuts 0 and 9 leave one piece empty, so a zero-length update has to return the register
  // unchanged.
  for (size_t cut = 0; cut <= 9; cut++) {
    uint32_t r = crc32_update(0xFFFFFFFFu, check, cut);
    r = crc32_update(r, check + cut, 9 - cut);
    // crc32_update works on the raw register: the caller supplies the all-ones start and does this
    // final inversion, both of which crc32_compute includes.
    EXPECT_EQ(r ^ 0xFFFFFFFFu, 0xCBF43926u) << "cut at " << cut;
  }
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < 9; i++) {
    r = crc32_update(r, check + i, 1);
    r = crc32_update(r, check + i, 0);
    // The length here is 5, not 0: a null chunk must leave the register alone whatever length
    // comes with it.
    r = crc32_update(r, nullptr, 5);
  }
  EXPECT_EQ(r ^ 0xFFFFFFFFu, 0xCBF43926u);

  std::vector<uint8_t> kib(1024);
  for (size_t i = 0; i < kib.size(); i++) kib[i] = (uint8_t)i;
  r = 0xFFFFFFFFu;
  size_t pos = 0;
  // The steps add up to 408 bytes, so the call after the loop takes the remaining 616 of 1024.
  for (size_t step : {1u, 3u, 64u, 333u, 7u}) {
    r = crc32_update(r, kib.data() + pos, step);
    pos += step;
  }
  r = crc32_update(r, kib.data() + pos, kib.size() - pos);
  EXPECT_EQ(r ^ 0xFFFFFFFFu, 0xB70B4C26u);
  EXPECT_EQ(crc32_compute(kib.data(), kib.size()), 0xB70B4C26u);
}

TEST(Crc32, UpdateInPiecesEqualsCompute) {
  std::vector<uint8_t> buf(10000);
  std::mt19937 rng(7);
  for (auto &b : buf) b = (uint8_t)rng();
  uint32_t r = 0xFFFFFFFFu;
  size_t pos = 0;
  // These pieces cover 5067 bytes and the last call the other 4933. The fixed seed gives the same
  // data on each run.
  for (size_t step : {1u, 3u, 64u, 999u, 4000u}) {
    r = crc32_update(r, buf.data() + pos, step);
    pos += step;
  }
  r = crc32_update(r, buf.data() + pos, buf.size() - pos);
  EXPECT_EQ(r ^ 0xFFFFFFFFu, crc32_compute(buf.data(), buf.size()));
}

// Long buffers take the folding path: every length across its thresholds
// (and a whole work RAM), at every alignment, from any starting register,
// against the one-bit-at-a-time definition.
TEST(Crc32, LongBuffersMatchTheBitwiseDefinition) {
  // Reference form on the raw register, with no inversion at either end. The term 0u - (r & 1) is
  // all ones when the low bit is set and 0 otherwise, so it applies the polynomial without a
  // branch: r = 1 shifts to 0 and becomes 0xEDB88320.
  auto bitwise = [](uint32_t r, const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      r ^= p[i];
      for (int b = 0; b < 8; b++) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
    }
    return r;
  };
  // The 64 spare bytes keep the longest length, 131072, inside the buffer when it starts at offset
  // 13.
  std::vector<uint8_t> buf(131072 + 64);
  std::mt19937 rng(11);
  for (auto &b : buf) b = (uint8_t)rng();
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 400; n++) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 4111u, 131072u}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t off : {0u, 1u, 7u, 13u}) {
      // Lengths divisible by 3, 0 included, use the usual all-ones start; the others take a random
      // register, as a call in the middle of a message would.
      const uint32_t start = n % 3 == 0 ? 0xFFFFFFFFu : (uint32_t)rng();
      SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(off));
      ASSERT_EQ(crc32_update(start, buf.data() + off, n), bitwise(start, buf.data() + off, n));
    }
  }
  // A zero register fed zero bytes never has a low bit set, so it must stay 0 through the long
  // path as well.
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_EQ(crc32_update(0, zeros.data(), zeros.size()), 0u);
}

TEST(Sha256, PublishedVectors) {
  // The lengths sit around the padding limit. 55 bytes plus the 0x80 marker and the 8-byte length
  // fill exactly one 64-byte block; at 56 the length no longer fits and a second block is needed.
  struct Case {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: two padding blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &c : cases) EXPECT_EQ(Sha(c.input), c.digest) << "length " << c.input.size();
}

TEST(Sha256, BlockFunctionDrivesTheSameHash) {
  // One 64-byte message hashed by hand: block, then the padding block.
  std::string m(64, 'a');
  uint32_t st[8];
  // sha256_block updates the state in place, so it gets a copy of the initial words.
  for (int i = 0; i < 8; i++) st[i] = sha256_initial_state[i];
  sha256_block(st, reinterpret_cast<const uint8_t *>(m.data()));
  uint8_t pad[64] = {0x80};
  // The bit count is big-endian in bytes 56 to 63: 512 is 0x0200, so byte 62 holds 2 and byte 63
  // stays 0.
  pad[62] = 0x02;  // 512 bits
  sha256_block(st, pad);
  uint8_t d[32];
  // The digest is the state words in big-endian order: k = 0 takes the top byte with a shift of
  // 24, k = 3 the lowest with a shift of 0.
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) d[i * 4 + k] = (uint8_t)(st[i] >> (24 - 8 * k));
  EXPECT_EQ(Hex(d, 32), Sha(m));
}

using BlockForm = void (*)(uint32_t *, const uint8_t *, uint64_t);

// Hashes `m` with one form of the compression function, padding by hand.
std::string ShaWith(BlockForm blocks, const std::string &m) {
  // The marker byte is followed by zeros up to 56 modulo 64, leaving room for the length. "abc"
  // becomes 4 bytes, then 56 after 52 zeros, then 64 with the length: one block.
  std::string padded = m + '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  // The size is widened to 64 bits before the multiplication and written most significant byte
  // first; "abc" is 24 bits, so its last byte is 0x18.
  for (int i = 7; i >= 0; i--) padded += (char)(uint8_t)((uint64_t)m.size() * 8 >> (8 * i));
  uint32_t st[8];
  for (int i = 0; i < 8; i++) st[i] = sha256_initial_state[i];
  // The third argument counts blocks, not bytes; the padding has made the size an exact multiple
  // of 64.
  blocks(st, reinterpret_cast<const uint8_t *>(padded.data()), padded.size() / 64);
  uint8_t d[32];
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) d[i * 4 + k] = (uint8_t)(st[i] >> (24 - 8 * k));
  return Hex(d, 32);
}

// The portable form is what runs on processors without SHA instructions; it
// and the instruction form (where this processor has it) each give the
// published digests, also over many blocks in one call.
TEST(Sha256, PortableAndInstructionFormsGiveThePublishedDigests) {
  std::vector<std::pair<BlockForm, const char *>> forms = {{sha256_blocks_portable, "portable"}};
  // The instruction form joins the list only after the processor check, since running unsupported
  // instructions would end the whole test process.
  if (sha256_has_sha_instructions()) forms.push_back({sha256_blocks_sha_ni, "SHA instructions"});
  std::mt19937 rng(99);
  // That is 2379 bytes: 37 full blocks and 11 bytes over, which padding turns into 38 blocks for a
  // single call.
  std::string random(64 * 37 + 11, '\0');
  for (char &c : random) c = (char)rng();
  for (const auto &[form, name] : forms) {
    EXPECT_EQ(ShaWith(form, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << name;
    EXPECT_EQ(ShaWith(form, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")
        << name;
    EXPECT_EQ(ShaWith(form, std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0")
        << name;
    // Random data has no published digest, so the one-shot function is the reference here.
    EXPECT_EQ(ShaWith(form, random), Sha(random)) << name;
  }
}

// Published values, and lengths around the 64-byte block, from every start
// alignment within 16 bytes: the several-bytes-at-a-time and instruction
// forms must not depend on where the buffer begins.
TEST(Checksums, SameValuesFromEveryAlignment) {
  struct Case {
    std::string input;
    uint32_t crc;
    const char *sha;
  } cases[] = {
      {"abc", 0x352441C2u, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"123456789", 0xCBF43926u, "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u,
       "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
      {std::string(55, 'a'), 0xAADFE34Eu, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), 0x79790D37u, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), 0x6824C5DEu, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), 0x89B46555u, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  std::vector<uint8_t> buf(4096 + 16);
  for (const auto &c : cases) {
    const uint32_t crc = c.crc;
    // Sixteen consecutive starts reach each address remainder modulo 16 once, wherever the
    // vector's storage begins.
    for (size_t offset = 0; offset < 16; offset++) {
      uint8_t *p = buf.data() + offset;
      memcpy(p, c.input.data(), c.input.size());
      EXPECT_EQ(crc32_compute(p, c.input.size()), crc) << c.input.size() << " bytes at +" << offset;
      uint8_t d[32];
      sha256_compute(p, c.input.size(), d);
      EXPECT_EQ(Hex(d, 32), c.sha) << c.input.size() << " bytes at +" << offset;
    }
  }
  // Odd lengths of random data from odd starts against an aligned copy.
  std::mt19937 rng(5);
  for (auto &b : buf) b = (uint8_t)rng();
  for (size_t len : {1u, 7u, 65u, 127u, 1001u, 4093u}) {
    const std::vector<uint8_t> aligned(buf.begin(), buf.begin() + len);
    uint8_t want[32];
    sha256_compute(aligned.data(), len, want);
    const uint32_t want_crc = crc32_compute(aligned.data(), len);
    for (size_t offset : {1u, 3u, 5u, 9u, 15u}) {
      std::vector<uint8_t> shifted(len + offset);
      memcpy(shifted.data() + offset, aligned.data(), len);
      uint8_t got[32];
      sha256_compute(shifted.data() + offset, len, got);
      EXPECT_EQ(Hex(got, 32), Hex(want, 32)) << len << " bytes at +" << offset;
      EXPECT_EQ(crc32_compute(shifted.data() + offset, len), want_crc) << len << " bytes at +" << offset;
    }
  }
}

TEST(Checksums, Sha256AgreesWithSha256sumOnRandomFiles) {
  // A nonzero shell status means the tool was not found; the case is then skipped, not failed.
  if (system("command -v sha256sum >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sha256sum not installed";
  }
  std::mt19937 rng(1234);
  // A directory of this run's own, so parallel runs never share a file.
  std::string tmpl = testing::TempDir() + "/checksum_XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's writable buffer, and tmpl
  // holds the real name afterwards.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 4096u, 100003u, 1u << 20}) {
    std::vector<uint8_t> buf(len);
    for (auto &b : buf) b = (uint8_t)rng();
    std::string path = dir + "/checksum_" + std::to_string(len) + ".bin";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have a null data pointer, so for length 0 the file is just created and
    // left empty.
    if (len) {
      ASSERT_EQ(fwrite(buf.data(), 1, len, f), len);
    }
    // Closing flushes the buffered bytes; sha256sum has to see the full file when it starts.
    fclose(f);
    std::string cmd = "sha256sum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
    pclose(p);
    uint8_t d[32];
    sha256_compute(buf.data(), len, d);
    // The tool prints the 64 digits first and the file name after them, so only that prefix is
    // compared.
    EXPECT_EQ(std::string(line, 64), Hex(d, 32)) << "length " << len;
    remove(path.c_str());
  }
  // rmdir removes only an empty directory, which is why each file is deleted inside the loop.
  rmdir(dir.c_str());
}

}  // namespace
