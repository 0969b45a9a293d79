// Launcher textures on a real (virtual) display: the launcher window opens
// with its GL context, TGA files load with and without the colour key, and
// the uploaded texture is read back with glGetTexImage. Run under Xvfb.
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_texture.h"
#include "support/temp_workdir.h"

namespace {

// An uncompressed true-colour TGA with its origin at the top left; pixels
// are given as RGBA and stored as BGR(A).
void write_tga(const std::string &path, int w, int h, int bits, const std::vector<uint8_t> &rgba) {
  std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h,
                            (uint8_t)(h >> 8), (uint8_t)bits, (uint8_t)(0x20 | (bits == 32 ? 8 : 0))};
  for (int i = 0; i < w * h; ++i) {
    f.push_back(rgba[i * 4 + 2]);
    f.push_back(rgba[i * 4 + 1]);
    f.push_back(rgba[i * 4 + 0]);
    if (bits == 32) f.push_back(rgba[i * 4 + 3]);
  }
  write_text(path, std::string(f.begin(), f.end()));
}

class LauncherGl : public TempWorkDirTest {
 protected:
  LauncherGl() : TempWorkDirTest("vornak_lgl", "") {}
  void SetUp() override {
    TempWorkDirTest::SetUp();
    ASSERT_TRUE(launcher_platform_open(&p_, "texture test", 320, 240));
    get_tex_image_ = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(sdl3::GL_GetProcAddress("glGetTexImage"));
    bind_ = reinterpret_cast<PFNGLBINDTEXTUREPROC>(sdl3::GL_GetProcAddress("glBindTexture"));
    ASSERT_TRUE(get_tex_image_ && bind_);
  }
  void TearDown() override {
    launcher_platform_close(&p_);
    launcher_platform_close(&p_);  // twice: nothing more happens
    TempWorkDirTest::TearDown();
  }
  std::vector<uint8_t> read_back(const LauncherTexture &t) {
    std::vector<uint8_t> px((size_t)t.width * t.height * 4);
    bind_(GL_TEXTURE_2D, t.id);
    get_tex_image_(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    bind_(GL_TEXTURE_2D, 0);
    return px;
  }

  LauncherPlatform p_{};
  PFNGLGETTEXIMAGEPROC get_tex_image_ = nullptr;
  PFNGLBINDTEXTUREPROC bind_ = nullptr;
};

// Background (40,60,80); one pixel 24 levels off, one 25 off, one far off.
const std::vector<uint8_t> kPad = {40, 60, 80, 255, 64, 36, 80, 255, 40, 60, 105, 255, 200, 10, 10, 255,
                                   40, 60, 80, 255, 40, 60, 80, 255, 40, 60, 80, 255,  40, 60, 80, 255};

TEST_F(LauncherGl, WindowMetricsAfterOpening) {
  EXPECT_NE(p_.window, nullptr);
  EXPECT_NE(p_.gl_context, nullptr);
  EXPECT_EQ(p_.logical_width, 320);
  EXPECT_EQ(p_.logical_height, 240);
  EXPECT_EQ(p_.pixel_width, 320);
  EXPECT_FLOAT_EQ(p_.pixel_ratio, 1.0f);
  EXPECT_GE(p_.scale, 1.0f);
}

TEST_F(LauncherGl, ColourKeyedTgaReadsBackWithTransparentBackground) {
  write_tga(path("pad.tga"), 4, 2, 24, kPad);
  LauncherTexture t{};
  launcher_texture_load_colorkey(&t, path("pad.tga").c_str(), 24);
  ASSERT_NE(t.id, 0u);
  ASSERT_EQ(t.width, 4);
  ASSERT_EQ(t.height, 2);
  std::vector<uint8_t> px = read_back(t);
  const uint8_t alpha[8] = {0, 0, 255, 255, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(px[i * 4 + 3], alpha[i]) << i;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(px[i * 4 + c], kPad[i * 4 + c]) << i;
  }
  launcher_texture_free(&t);
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 4);
  launcher_texture_free(&t);
  launcher_platform_set_icon(&p_, path("pad.tga").c_str());
  launcher_platform_set_icon(&p_, path("missing.tga").c_str());
}

TEST_F(LauncherGl, PlainLoadKeepsTheFileAsItIs) {
  std::vector<uint8_t> rgba = kPad;
  rgba[3] = 128;
  write_tga(path("pad32.tga"), 4, 2, 32, rgba);
  LauncherTexture t{};
  launcher_texture_load(&t, path("pad32.tga").c_str());
  ASSERT_NE(t.id, 0u);
  EXPECT_EQ(read_back(t), rgba);
  launcher_texture_free(&t);
}

}  // namespace
