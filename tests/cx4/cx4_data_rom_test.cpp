// The CX4 data ROM: the closed forms against an independent computation,
// and the optional image check with its messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "snes/cx4.h"

namespace {

// Computes the 1024 entries of the CX4 data ROM a second time and compares them with the
// synthesized ones, then runs the image check on temporary files that are too short, too long, or
// wrong in two entries. Reciprocals and square roots use integer arithmetic, the other curves long
// double. The image check overwrites entries that differ from the file, so the mismatch case saves
// the synthesized value before calling it.
uint64_t isqrt_search(uint64_t v) {
  uint64_t lo = 0, hi = 1ull << 32;
  // The root stays in lo <= root < hi, so lo is its floor when the two meet. mid stays below 2^32,
  // which keeps mid * mid within 64 bits.
  while (hi - lo > 1) {
    const uint64_t mid = (lo + hi) / 2;
    if (mid * mid <= v) lo = mid;
    else hi = mid;
  }
  return lo;
}

uint32_t independent_entry(int index) {
  const long double pi = 3.141592653589793238462643383279502884L;
  if (index == 0) return 0xFFFFFF;
  if (index < 256) return 0x800000u / (uint32_t)index;
  if (index == 256) return 0;
  // The shift by 40 scales the root by 2^20: index 258 gives floor(sqrt(2) * 2^20) = 0x16A09E.
  if (index < 512) return (uint32_t)isqrt_search((uint64_t)(index - 256) << 40);
  const int i = index & 127;
  const long double angle = i * pi / 256;
  long double v;
  switch (index >> 7) {
    case 4: v = sinl(angle) * 16777216; break;
    case 5: v = asinl(i / 128.0L) * (8388608.0L / (pi / 2)); break;
    case 6:
      // The angle here is pi/4, whose tangent is exactly 1. A computed value just below 1 would be
      // floored to 0xFFFF.
      if (i == 64) return 0x10000;
      v = tanl(angle) * 65536;
      break;
    default:
      v = cosl(angle) * 16777216;
      // At i = 0 the cosine gives 2^24, which needs 25 bits; the mask below would turn it into 0.
      if (v >= 16777216) return 0xFFFFFF;
      break;
  }
  return (uint32_t)(int64_t)floorl(v) & 0xFFFFFF;
}

struct Record {
  Cx4 *c = cx4_create(nullptr, 0, nullptr, 0);
  ~Record() { cx4_destroy(c); }
};

std::string temp_file(const std::vector<uint8_t> &bytes) {
  // mkstemp writes the final name into this array, so it must be writable. The caller unlinks the
  // file.
  char tmpl[] = "/tmp/vornak_cx4_XXXXXX";
  const int fd = mkstemp(tmpl);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
  close(fd);
  return tmpl;
}

std::vector<uint8_t> image_of(const Cx4 *c, size_t size) {
  std::vector<uint8_t> img(size, 0);
  // Entries are stored low byte first, and only whole ones are written. Bytes from 3072 on stay
  // zero.
  for (int k = 0; k < 1024 && (size_t)(3 * k + 2) < size; k++)
    for (int b = 0; b < 3; b++) img[3 * k + b] = (uint8_t)(c->data_rom[k] >> (8 * b));
  return img;
}

}  // namespace

TEST(Cx4DataRom, TellingRowsAndEveryEntry) {
  Record r;
  EXPECT_FALSE(cx4_firmware_loaded(r.c));
  cx4_synthesize_data_rom(r.c);
  EXPECT_TRUE(cx4_firmware_loaded(r.c));
  const std::pair<int, uint32_t> rows[] = {{1, 0x800000}, {3, 0x2AAAAA},   {255, 0x008080}, {257, 0x100000},
                                           {258, 0x16A09E}, {511, 0xFF7FDF}, {896, 0xFFFFFF}, {960, 0xB504F3}};
  for (auto [index, value] : rows) EXPECT_EQ(r.c->data_rom[index], value) << index;
  for (int k = 0; k < 1024; k++) EXPECT_EQ(r.c->data_rom[k], independent_entry(k)) << k;
}

TEST(Cx4DataRom, ImageCheckMessages) {
  Record r;
  cx4_synthesize_data_rom(r.c);
  const std::string short_file = temp_file(std::vector<uint8_t>(3071, 0));
  const std::string long_file = temp_file(image_of(r.c, 4000));
  std::vector<uint8_t> wrong = image_of(r.c, 3072);
  // Entry 700 changes in its lowest bit and entry 900 in its highest, so the check must count 2
  // and name 700 first.
  wrong[3 * 700] ^= 1;
  wrong[3 * 900 + 2] ^= 0x80;
  const std::string wrong_file = temp_file(wrong);

  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(r.c, short_file.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cx4] " + short_file + " is 3071 bytes, expected 3072 — ignoring\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(r.c, long_file.c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[cx4] data ROM synthesis VERIFIED bit-exact against " + long_file + " (1024/1024)\n");

  const uint32_t synth700 = r.c->data_rom[700];
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(r.c, wrong_file.c_str()), 1);
  char want[512];
  snprintf(want, sizeof want, "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] 2 of 1024 synthesized entries differ from %s "
           "(first at 700:\n[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n",
           wrong_file.c_str(), synth700, synth700 ^ 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // Only the start of the message is compared exactly; what follows is searched for one phrase.
  EXPECT_EQ(err.substr(0, strlen(want)), want);
  EXPECT_NE(err.find("libm — please report it"), std::string::npos);
  EXPECT_EQ(r.c->data_rom[700], synth700 ^ 1);  // the file wins

  // The search: VORNAK_CX4_ROM first; a refused file falls through to the
  // closed-forms message; the result is 1 either way.
  Record s;
  setenv("VORNAK_CX4_ROM", short_file.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(s.c, nullptr), 1);
  const std::string none = testing::internal::GetCapturedStderr();
  EXPECT_NE(none.find("3071 bytes"), std::string::npos);
  EXPECT_NE(none.find("[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none "
                      "is required)\n"),
            std::string::npos);
  setenv("VORNAK_CX4_ROM", long_file.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_load_firmware(s.c, nullptr), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VERIFIED"), std::string::npos);
  unsetenv("VORNAK_CX4_ROM");
  testing::internal::CaptureStderr();
  // With no Cx4 to load into, the result is 0. The capture just keeps any output out of the test
  // log.
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  testing::internal::GetCapturedStderr();
  for (const std::string &f : {short_file, long_file, wrong_file}) unlink(f.c_str());
}
