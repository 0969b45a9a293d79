// The OpenGL backend in a real window: the fixture host runs the demo
// cartridge with OutputMethod = OpenGL in a 512x448 window on the display
// this test runs under (ctest starts it under Xvfb), presses the
// screenshot command at frame 120, and the BMP is checked against the
// picture the SDL renderer path presents for that frame; then the same run
// through shader presets.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;
using hostmain::ChildResult;

namespace {

const std::string kDemoRom = std::string(VORNAK_ROM_DIR) + "/demo.sfc";
const std::string kShaders = std::string(VORNAK_SOURCE_DIR) + "/tests/gl/shaders/";
constexpr int kW = 512, kH = 448;

struct Bmp {
  int width = 0, height = 0;
  std::string bgra;  // rows bottom-up as stored
  uint32_t RgbAt(int x, int y) const {  // y counted from the top
    const size_t at = ((size_t)(height - 1 - y) * width + x) * 4;
    return (uint8_t)bgra[at + 2] << 16 | (uint8_t)bgra[at + 1] << 8 | (uint8_t)bgra[at];
  }
};

uint32_t U32(const std::string &s, size_t at) {
  return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

// The one screenshot a run wrote, parsed; fails the test on any header
// field other than a 32-bit bottom-up picture.
Bmp ReadOnlyScreenshot(const fs::path &dir) {
  Bmp b;
  std::vector<fs::path> shots;
  if (fs::is_directory(dir / "screenshots"))
    for (const auto &e : fs::directory_iterator(dir / "screenshots")) shots.push_back(e.path());
  EXPECT_EQ(shots.size(), 1u);
  if (shots.size() != 1) return b;
  const std::string name = shots[0].filename().string();
  EXPECT_EQ(name.rfind("screenshot_", 0), 0u) << name;
  EXPECT_EQ(name.size(), strlen("screenshot_YYYYMMDD_HHMMSS.bmp")) << name;
  const std::string file = hostmain::ReadFile(shots[0]);
  EXPECT_EQ(file.size(), (size_t)kW * kH * 4 + 54);
  if (file.size() < 54) return b;
  EXPECT_EQ(file.substr(0, 2), "BM");
  EXPECT_EQ(U32(file, 2), file.size());
  EXPECT_EQ(U32(file, 10), 54u);
  EXPECT_EQ(U32(file, 14), 40u);
  EXPECT_EQ((uint8_t)file[28], 32);
  b.width = (int)U32(file, 18);
  b.height = (int)U32(file, 22);
  b.bgra = file.substr(54);
  EXPECT_EQ(b.bgra.size(), (size_t)b.width * b.height * 4);
  return b;
}

// A directory with a copy of the runner (settings and screenshots land
// beside it) and its config.ini.
fs::path RunDir(const std::string &name, const std::string &graphics) {
  fs::path d = hostmain::FreshDir("gl_" + name);
  fs::copy_file(GL_HOST_RUNNER, d / "gl_host_runner");
  std::ofstream(d / "config.ini") << "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n[Graphics]\n"
                                  << graphics;
  return d;
}

std::vector<std::string> DisplayEnv() {
  std::vector<std::string> env = {"VORNAK_RUN_FRAMES=120", "GLTEST_SCREENSHOT_FRAME=120"};
  for (const char *name : {"DISPLAY", "XAUTHORITY"})
    if (const char *v = getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

hostmain::ChildRun GlRun(const fs::path &d) { return {d, {(d / "gl_host_runner").string(), kDemoRom}, DisplayEnv()}; }

// Frame 120 as the SDL renderer path presents it (headless), 256x224: the
// run that makes it, and its picture once the run is over.
hostmain::ChildRun SdlReferenceRun() {
  const fs::path d = RunDir("sdl_ref", "OutputMethod = SDL\n");
  return {d,
          {(d / "gl_host_runner").string(), kDemoRom},
          {"SDL_VIDEODRIVER=dummy", "VORNAK_RUN_FRAMES=120", "VORNAK_SCREENSHOT=ref.ppm",
           "VORNAK_SCREENSHOT_FRAME=120", "GLTEST_SCREENSHOT_FRAME=120"}};
}
hostmain::Ppm SdlReference(const hostmain::ChildRun &run, const ChildResult &r) {
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Screenshots require OutputMethod = OpenGL"), std::string::npos) << r.err;
  hostmain::Ppm ref;
  EXPECT_TRUE(hostmain::ReadPpm(run.dir / "ref.ppm", &ref));
  return ref;
}

// The OpenGL runs of a case with the SDL reference run beside them (all
// independent, a directory each, so they start together): the GL runs'
// results in order, and the reference picture in `ref`.
std::vector<ChildResult> RunWithReference(std::vector<hostmain::ChildRun> runs, hostmain::Ppm *ref) {
  runs.push_back(SdlReferenceRun());
  std::vector<ChildResult> results = hostmain::RunChildren(runs);
  *ref = SdlReference(runs.back(), results.back());
  results.pop_back();
  return results;
}

uint32_t PpmAt(const hostmain::Ppm &p, int x, int y) {
  const size_t at = ((size_t)y * p.width + x) * 3;
  return (uint8_t)p.rgb[at] << 16 | (uint8_t)p.rgb[at + 1] << 8 | (uint8_t)p.rgb[at + 2];
}

// Counts the window pixels that differ from the reference picture scaled
// 2x (each reference colour byte passed through `map`).
int Mismatches(const Bmp &shot, const hostmain::Ppm &ref, uint32_t (*map)(uint32_t)) {
  int bad = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (shot.RgbAt(x, y) != map(PpmAt(ref, x / 2, y / 2))) ++bad;
  return bad;
}

uint32_t Same(uint32_t c) { return c; }
uint32_t Inverted(uint32_t c) { return ~c & 0xFFFFFFu; }

constexpr const char *kWindow = "OutputMethod = OpenGL\nWindowSize = 512x448\nDisplayAspect = 8:7\nLinearFiltering = 0\n";

void ExpectCleanRun(const ChildResult &r) {
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("renderer initialized: opengl"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("llvmpipe"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("EndDraw calls, 0 GL errors"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[gltest] glGetError"), std::string::npos) << r.out;
}

TEST(GlHost, ScreenshotIsTheSdlPictureScaledTwice) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under Xvfb";
  fs::path d = RunDir("plain", kWindow);
  hostmain::Ppm ref;
  const ChildResult r = RunWithReference({GlRun(d)}, &ref)[0];
  ASSERT_EQ(ref.width, 256);
  ASSERT_EQ(ref.height, 224);
  ExpectCleanRun(r);
  const Bmp shot = ReadOnlyScreenshot(d);
  ASSERT_EQ(shot.width, kW);
  ASSERT_EQ(shot.height, kH);
  EXPECT_EQ(Mismatches(shot, ref, Same), 0);
}

TEST(GlHost, ShaderPresetsOverTheWindowPicture) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under Xvfb";
  struct Case {
    const char *name, *preset;
    uint32_t (*map)(uint32_t);
    const char *message;  // on stderr, when not null
  } cases[] = {
      {"invert", "invert.glslp", Inverted, nullptr},
      {"invert_default", "invert_default.glslp", Same, nullptr},
      {"broken", "broken.glslp", Same, "Error compiling fragment shader in file '"},
  };
  std::vector<hostmain::ChildRun> runs;
  for (const Case &c : cases)
    runs.push_back(GlRun(RunDir(c.name, std::string(kWindow) + "Shader = " + kShaders + c.preset + "\n")));
  hostmain::Ppm ref;
  const std::vector<ChildResult> results = RunWithReference(runs, &ref);
  ASSERT_EQ(ref.width, 256);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path &d = runs[i].dir;
    const ChildResult &r = results[i];
    ExpectCleanRun(r);
    if (c.message) {
      EXPECT_NE(r.err.find(c.message + kShaders + "broken.glsl'"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("compiling"), std::string::npos) << r.err;
    }
    const Bmp shot = ReadOnlyScreenshot(d);
    ASSERT_EQ(shot.width, kW);
    ASSERT_EQ(shot.height, kH);
    EXPECT_EQ(Mismatches(shot, ref, c.map), 0);
  }
}

// The settings the launcher writes name `Renderer = auto`; the README's
// `OutputMethod = OpenGL` beside it still picks OpenGL, so the sample preset
// the README names and the screenshot key work: the preset darkens one of
// the two window rows of every picture line and leaves the other alone.
TEST(GlHost, ReadmeSettingsWithTheLaunchersRendererLineRunTheSamplePreset) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under Xvfb";
  const std::string preset = std::string(VORNAK_SOURCE_DIR) + "/assets/shaders/scanlines.glslp";
  fs::path d = RunDir("readme", std::string(kWindow) + "Renderer = auto\nShader = " + preset + "\n");
  hostmain::Ppm ref;
  const ChildResult r = RunWithReference({GlRun(d)}, &ref)[0];
  ASSERT_EQ(ref.width, 256);
  ExpectCleanRun(r);
  EXPECT_EQ(r.err.find("compiling"), std::string::npos) << r.err;
  const Bmp shot = ReadOnlyScreenshot(d);
  ASSERT_EQ(shot.width, kW);
  ASSERT_EQ(shot.height, kH);
  int changed[2] = {0, 0}, brighter = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t got = shot.RgbAt(x, y), want = PpmAt(ref, x / 2, y / 2);
      changed[y % 2] += got != want;
      for (int shift : {0, 8, 16}) brighter += ((got >> shift) & 0xFF) > ((want >> shift) & 0xFF);
    }
  EXPECT_EQ(brighter, 0);
  EXPECT_EQ(std::min(changed[0], changed[1]), 0) << "both rows of a line changed";
  EXPECT_GT(std::max(changed[0], changed[1]), kW * kH / 8) << "no scanlines";
}

}  // namespace
