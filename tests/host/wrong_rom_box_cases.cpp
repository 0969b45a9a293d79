// The "Wrong ROM" box as the program shows it: the start-up hooks send ROM
// verification's warning through the platform layer to SDL, as a warning
// box without an owner window, and only when a display is usable.
//
// This executable defines SDL_ShowSimpleMessageBox itself. The link
// resolves the platform layer's call to this definition instead of SDL's,
// so the test counts the boxes exactly where the program hands them to SDL
// and no dialog waits for a click.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_startup.h"
#include "host/rom_image_verify.h"
#include "support/scoped_env.h"
#include "support/scratch_dirs.h"

namespace {

struct SdlBox {
  Uint32 flags;
  std::string title, text;
  bool owner;
};
std::vector<SdlBox> g_sdl_boxes;

}  // namespace

extern "C" int SDL_ShowSimpleMessageBox(Uint32 flags, const char *title, const char *message, SDL_Window *window) {
  g_sdl_boxes.push_back({flags, title ? title : "", message ? message : "", window != nullptr});
  return 0;
}

TEST(WrongRomBox, MismatchReachesSdlAsAWarningBoxWhenADisplayIsUsable) {
  // The post-mortem report the start-up hooks arrange is written at exit
  // into the working directory: move into one of this test's own and stay
  // there until the process ends (this executable holds only this case).
  std::string dir = testing::TempDir() + "wrong_rom_box_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  remove_scratch_dir_at_exit(dir);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  g_sdl_boxes.clear();
  const std::string rom = dir + "/game.sfc";
  FILE *f = fopen(rom.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 4096; i++) fputc(i & 0xFF, f);
  fclose(f);

  ScopedEnv env;
  env.unset("SDL_VIDEODRIVER");
  env.unset("WAYLAND_DISPLAY");
  env.set("DISPLAY", ":99");
  host_install_crash_hooks();
  const uint8_t zero[32] = {};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_sha256(rom.c_str(), zero));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_sdl_boxes.size(), 1u);
  EXPECT_EQ(g_sdl_boxes[0].flags, (Uint32)SDL_MESSAGEBOX_WARNING);
  EXPECT_EQ(g_sdl_boxes[0].title, "Wrong ROM");
  EXPECT_EQ(g_sdl_boxes[0].text.rfind("ROM SHA-256 mismatch.", 0), 0u) << g_sdl_boxes[0].text;
  EXPECT_FALSE(g_sdl_boxes[0].owner);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_crc32(rom.c_str(), 0x12345678));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_sdl_boxes.size(), 2u);
  EXPECT_EQ(g_sdl_boxes[1].title, "Wrong ROM");
  EXPECT_EQ(g_sdl_boxes[1].text.rfind("ROM CRC32 mismatch.", 0), 0u) << g_sdl_boxes[1].text;

  // Without a usable display no box is shown; the message went to stderr.
  env.set("SDL_VIDEODRIVER", "dummy");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vornak_rom_verify_sha256(rom.c_str(), zero));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_sdl_boxes.size(), 2u);
  EXPECT_NE(err.find("ROM SHA-256 mismatch."), std::string::npos) << err;
}
