// Shared set-up of the browser, rewind and modal-loop tests: the counter
// fixture cartridge started through SnesInit with the generic frame driver,
// synthetic guest pictures, and a renderer table that presents into memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Registers the generic frame driver and starts states_counter.sfc. False
// when the ROM is missing.
bool states_boot();
// Runs guest frames through RtlRunFrame with no pads pressed.
void states_run_frames(int frames);
// The fixture's frame count, the word at $0010 of work RAM.
uint16_t states_counter();

// A 256 x 224 picture whose every pixel differs from its neighbours:
// 0xAARRGGBB with red = x, green = y and blue = seed.
std::vector<uint32_t> states_picture(uint8_t seed, int width = 256, int height = 224);

// Installs BeginDraw/EndDraw that hand out one memory buffer; the last
// presented picture's size and pixels.
void states_install_renderer();
struct PresentedPicture {
  int width = 0, height = 0, pitch = 0;
  const uint32_t *pixels = nullptr;
  int presents = 0;
  uint32_t at(int x, int y) const { return pixels[(size_t)y * (pitch / 4) + x]; }
};
const PresentedPicture &states_presented();

// A binary PPM read back: width, height and 0xRRGGBB pixels.
struct Ppm {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};
Ppm states_read_ppm(const std::string &path);
std::vector<uint8_t> states_read_file(const std::string &path);
