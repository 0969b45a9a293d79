// Presentation work per picture: frame blend, on-screen display composition
// (frame-rate panel and volume bar) and the flash guard, on a normal and a
// widescreen picture. Prints "present WxH: X.XXX ms per presented frame".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/present.h"
#include "host/recomp_flash_guard.h"
#include "host/recomp_frame_blend.h"
#include "host/snes_osd.h"

namespace {

// Two alternating pictures, so blend and flash guard both have work.
void FillPicture(std::vector<uint32_t> &pic, uint32_t seed) {
  for (size_t i = 0; i < pic.size(); ++i) pic[i] = 0xFF000000u | (uint32_t)(i * 2654435761u + seed) >> 8;
}

double MsPerFrame(int width, int height) {
  constexpr int kFrames = 600;
  std::vector<uint32_t> a((size_t)width * height), b((size_t)width * height), pic((size_t)width * height);
  FillPicture(a, 0);
  FillPicture(b, 0x9E3779B9u);
  FrameBlend *blend = recomp_frame_blend_create();
  FlashGuard *guard = recomp_flash_guard_create();
  const int pitch = width * 4;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) {
    pic = (f & 1) ? a : b;
    recomp_frame_blend_apply(blend, pic.data(), width, height, pitch);
    recomp_flash_guard_apply(guard, pic.data(), width, height, pitch);
    snes_osd_note_frame();
    if (f % 60 == 0) snes_osd_note_volume(f / 60 % 2 ? 40 : 60);
    ComposeOsd(pic.data(), pitch, width, height, 2);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kFrames;
  recomp_flash_guard_destroy(guard);
  recomp_frame_blend_destroy(blend);
  return ms;
}

}  // namespace

int main() {
  snes_osd_set_fps_visible(1);
  snes_osd_set_turbo(1);
  const int sizes[][2] = {{256, 224}, {800, 224}};
  for (const auto &s : sizes) printf("present %dx%d: %.3f ms per presented frame\n", s[0], s[1], MsPerFrame(s[0], s[1]));
  return 0;
}
