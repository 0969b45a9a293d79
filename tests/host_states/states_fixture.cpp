#include "states_fixture.h"

#include <cstdio>

#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "snes/snes.h"
#include "support/generic_boot.h"
#include "support/reset_each_case.h"
#include "support/test_files.h"

namespace {
// Each case starts with the browser closed and no rewind defaults from the
// host, as a new process does.
void fresh_states() {
  snes_savestate_menu_reset();
  snes_rewind_clear_defaults();
}
const bool kFreshStates = reset_before_each_case(&fresh_states);

// Static, so the ROM bytes stay alive after states_boot returns.
std::vector<uint8_t> s_rom;
constexpr int kBufW = 1024, kBufH = 512;
uint32_t s_buffer[kBufW * kBufH];
PresentedPicture s_presented;

void BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  // A picture that doesn't fit gets no pixels, and the last recorded size stays as it was.
  if (width > kBufW || height > kBufH) {
    *pixels = nullptr;
    return;
  }
  *pixels = s_buffer;
  *pitch = kBufW * 4;
  s_presented.width = width;
  s_presented.height = height;
  // The pitch is 4096 bytes whatever the width, so readers must step rows by it.
  s_presented.pitch = kBufW * 4;
  s_presented.pixels = s_buffer;
}
void EndDraw() { s_presented.presents++; }
}  // namespace

bool states_boot() {
  s_rom = test_read_rom("states_counter");
  return !s_rom.empty() && boot_generic_driver("states", s_rom) != nullptr;
}

void states_run_frames(int frames) {
  for (int i = 0; i < frames; ++i) RtlRunFrame(0);
}

// Low byte first: 0x34 and 0x12 read as 0x1234. The count wraps at 65536.
uint16_t states_counter() { return (uint16_t)(g_ram[0x10] | g_ram[0x11] << 8); }

std::vector<uint32_t> states_picture(uint8_t seed, int width, int height) {
  std::vector<uint32_t> p((size_t)width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p[(size_t)y * width + x] = 0x7F000000u | (uint32_t)(x & 0xFF) << 16 | (uint32_t)(y & 0xFF) << 8 | seed;
  return p;
}

void states_install_renderer() {
  g_renderer_funcs = RendererFuncs{};
  g_renderer_funcs.BeginDraw = BeginDraw;
  g_renderer_funcs.EndDraw = EndDraw;
}

const PresentedPicture &states_presented() { return s_presented; }

std::vector<uint8_t> states_read_file(const std::string &path) { return test_read_file(path); }

Ppm states_read_ppm(const std::string &path) {
  Ppm ppm;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return ppm;
  int maxval = 0;
  // Exactly one newline is consumed after the header, because the next byte is already pixel data.
  if (fscanf(f, "P6 %d %d %d", &ppm.width, &ppm.height, &maxval) != 3 || fgetc(f) != '\n' ||
      ppm.width <= 0 || ppm.height <= 0) {
    fclose(f);
    return Ppm{};
  }
  ppm.rgb.resize((size_t)ppm.width * ppm.height);
  for (auto &px : ppm.rgb) {
    uint8_t c[3] = {};
    if (fread(c, 1, 3, f) != 3) break;
    px = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
  }
  fclose(f);
  return ppm;
}
