#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/framedump.h"
#include "host_test_util.h"

// The BMP of a presented frame stores its rows top to bottom (negative
// height) and steps through memory by the pitch.
TEST(FrameDump, BmpRowsRunTopDown) {
  std::string dir = host_temp_dir() + "/frames";
  ScopedEnv dump_pixels("VORNAK_FRAMEDUMP_PIXELS", "1");
  FrameDump_Init(dir.c_str());
  // Two rows of two pixels, three words apart in memory.
  const uint32_t pixels[6] = {0x00112233, 0x00445566, 0xDEADBEEF,
                              0x00AABBCC, 0x00DDEEFF, 0xDEADBEEF};
  FrameDump_Present(5, pixels, 12, 2, 2);
  std::string bmp = host_read_file(dir + "/frame_000005.bmp");
  const std::string height_then_rows("\xFE\xFF\xFF\xFF"                      // height -2
                                     "\x33\x22\x11\x00\x66\x55\x44\x00"      // top row first
                                     "\xCC\xBB\xAA\x00\xFF\xEE\xDD\x00", 20);
  EXPECT_EQ(bmp.size() == 54 + 16 ? bmp.substr(22, 4) + bmp.substr(54) : bmp, height_then_rows);
}
