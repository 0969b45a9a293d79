// The launcher run flow end to end: launcher_smoke started as a child on a
// 1920x1080 Xvfb screen with scripts, forced bounds, boot timing, the dummy
// video driver, the picker self-test and a netplay launch record; its
// captures, size file, config.ini and output are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stb/stb_image.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher/launcher_smoke_colours.h"
#include "platform/posix_process.h"
#include "support/temp_workdir.h"

extern char **environ;

namespace {

constexpr const char *kConfig = "# host settings\n[General]\nWindowScale = 2\n; kept\n[Sound]\nVolume = 80\n";

struct Png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  SmokeRgb at(int x, int y) const {
    const uint8_t *p = &rgb[((size_t)y * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool load_png(const std::string &path, Png *out) {
  int w = 0, h = 0, n = 0;
  uint8_t *px = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!px) return false;
  out->w = w;
  out->h = h;
  out->rgb.assign(px, px + (size_t)w * h * 3);
  stbi_image_free(px);
  return true;
}

bool same(SmokeRgb a, SmokeRgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class LauncherSmoke : public TempWorkDirTest {
 protected:
  LauncherSmoke() : TempWorkDirTest("vornak_lsmoke", "") {}
  void SetUp() override {
    TempWorkDirTest::SetUp();
    write_text(path("config.ini"), kConfig);
  }

  // Runs launcher_smoke in the test directory with `extra` added to this
  // process's environment; stdout and stderr go to log.txt.
  int run(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      std::string kv = *e;
      std::string name = kv.substr(0, kv.find('='));
      bool replaced = false;
      for (const auto &x : extra) replaced |= x.substr(0, x.find('=')) == name;
      if (!replaced && name.rfind("DUV_", 0) != 0) env.push_back(kv);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::filesystem::remove(path("log.txt"));
    platform::SpawnOptions o;
    o.env = &env;
    o.working_dir = dir_;
    o.stdio_path = path("log.txt");
    o.merge_stderr = true;
    o.stdin_null = true;
    platform::SpawnedProcess child;
    if (!platform::spawn_process_with(LAUNCHER_SMOKE, {"launcher_smoke"}, o, &child, nullptr)) return -1;
    log_ = read_text(path("log.txt"));
    int code = platform::wait_process(child.pid);
    log_ = read_text(path("log.txt"));
    return code;
  }

  bool logged(const std::string &line) const { return log_.find(line) != std::string::npos; }
  size_t count(const std::string &needle) const {
    size_t n = 0;
    for (size_t at = log_.find(needle); at != std::string::npos; at = log_.find(needle, at + 1)) ++n;
    return n;
  }

  std::string log_;
};

TEST_F(LauncherSmoke, ScriptedRunCapturesTheSettingsViewAndKeepsConfig) {
  ASSERT_EQ(run({"DUV_FORCE_USABLE_BOUNDS=1280x720", "DUV_BOOT_TIMING=1",
                 "DUV_SCRIPT=view:settings;shot:s.png;quit"}),
            1)
      << log_;
  Png png;
  ASSERT_TRUE(load_png(path("s.png"), &png)) << log_;
  // The capture has the drawable size of the frame it was taken on.
  char frame2[96];
  snprintf(frame2, sizeof frame2, "smoke: frame 2 view 1 pixels %dx%d", png.w, png.h);
  EXPECT_TRUE(logged(frame2)) << log_;
  EXPECT_TRUE(logged("[dbg] shot -> s.png")) << log_;
  // 1100 x 880 asked for on a 1280x720 area: created at 820 x 656, then
  // aimed at 1100 wide and clamped to the area's height.
  EXPECT_EQ(png.w, 1100);
  EXPECT_LE(png.h, 720 - 32);
  for (int x = 0; x < png.w; x += 97) EXPECT_TRUE(same(png.at(x, 0), kSmokeTopBar)) << x;
  EXPECT_TRUE(same(png.at(png.w / 2, png.h / 2), kSmokeViewColours[1]));
  EXPECT_EQ(png.at(1, png.h - 2).r, 2);  // frame 2

  const char *marks[] = {"lth:run_window:enter", "lth:platform_open:begin", "lth:platform_open:window+gl_ready",
                         "lth:model+binds_ready", "lth:backend_run:begin", "lth:first_swap",
                         "lth:action_requested", "lth:input_closed", "lth:backend_closed",
                         "lth:platform_closed"};
  size_t last = 0;
  for (const char *mark : marks) {
    std::string line = std::string("ms  ") + mark + "\n";
    EXPECT_EQ(count(line), 1u) << mark;
    size_t at = log_.find(line);
    EXPECT_GT(at, last) << mark << " out of order";
    if (at != std::string::npos) last = at;
  }
  std::string size_file = read_text(path("launcher-window.ini"));
  EXPECT_EQ(size_file.rfind("# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=", 0),
            0u)
      << size_file;
  EXPECT_EQ(read_text(path("config.ini")), kConfig);
  EXPECT_TRUE(logged("smoke: result 1 relaunch 0 session cleared")) << log_;
}

TEST_F(LauncherSmoke, ResizedWindowReopensAtItsSizeAndTinySizesAreNotKept) {
  // The resize reaches the window after a round trip to the X server; the
  // script holds until a frame is drawn at the new size (bounded by the
  // test's own timeout).
  ASSERT_EQ(run({"DUV_SCRIPT=size:900x700;waitsize:900x700;shot:c.png"}), 1) << log_;
  Png png;
  ASSERT_TRUE(load_png(path("c.png"), &png)) << log_;
  EXPECT_EQ(png.w, 900);
  EXPECT_EQ(png.h, 700);
  const std::string kept = "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n";
  EXPECT_EQ(read_text(path("launcher-window.ini")), kept);

  ASSERT_EQ(run({"DUV_SCRIPT=shot:d.png"}), 1) << log_;
  ASSERT_TRUE(load_png(path("d.png"), &png)) << log_;
  EXPECT_EQ(png.w, 900);
  EXPECT_EQ(png.h, 700);

  ASSERT_EQ(run({"DUV_SCRIPT=size:150x600"}), 1) << log_;
  EXPECT_TRUE(logged("logical 150x600")) << log_;
  EXPECT_EQ(read_text(path("launcher-window.ini")), kept);
}

TEST_F(LauncherSmoke, ClicksKeysAndTextReachTheFrameLoop) {
  ASSERT_EQ(run({"DUV_SCRIPT=click:40,50;key:Return;key:escape;key:nosuchkey;text:hi;wait:3;shot:f.png;bogus"}), 1)
      << log_;
  EXPECT_TRUE(logged("smoke: click 40,50 button 1")) << log_;
  EXPECT_TRUE(logged("smoke: key Return")) << log_;
  EXPECT_TRUE(logged("smoke: key Escape")) << log_;
  EXPECT_TRUE(logged("[dbg] unknown key: nosuchkey")) << log_;
  EXPECT_TRUE(logged("smoke: text hi")) << log_;
  EXPECT_TRUE(logged("[dbg] unknown command: bogus")) << log_;
  EXPECT_TRUE(logged("[dbg] script: 8 commands")) << log_;
  // Commands run on frames 1..6; the wait skips frames 7..9, so the shot is
  // frame 10's picture.
  Png png;
  ASSERT_TRUE(load_png(path("f.png"), &png)) << log_;
  EXPECT_EQ(png.at(1, png.h - 2).r, 10);
}

TEST_F(LauncherSmoke, NoWindowWithTheDummyDriver) {
  EXPECT_EQ(run({"SDL_VIDEODRIVER=dummy", "DUV_SCRIPT=quit", "DUV_BOOT_TIMING=0"}), 2) << log_;
  EXPECT_FALSE(logged("[boot-timing]")) << log_;
  EXPECT_TRUE(logged("session kept")) << log_;  // nothing ran, nothing changed
  EXPECT_TRUE(logged("[launcher] SDL_CreateWindow failed: ")) << log_;
  EXPECT_FALSE(std::filesystem::exists(path("launcher-window.ini")));
  EXPECT_EQ(read_text(path("config.ini")), kConfig);
}

TEST_F(LauncherSmoke, PickerSelfTestWithAFakeZenity) {
  std::filesystem::create_directory(path("bin"));
  write_text(path("bin/zenity"), "#!/bin/sh\necho /roms/game.sfc\nexit 0\n");
  chmod(path("bin/zenity").c_str(), 0755);
  const char *old_path = getenv("PATH");
  EXPECT_EQ(run({"LANTHORN_PICKER_SELFTEST=1", "PATH=" + path("bin") + ":" + (old_path ? old_path : "/usr/bin:/bin")}),
            2)
      << log_;
  EXPECT_TRUE(logged("[picker-selftest] native_available=1\n"
                     "[picker-selftest] result=1 path=[/roms/game.sfc]\n"
                     "[picker-selftest] builtin_fallback=no\n"))
      << log_;
  EXPECT_FALSE(logged("smoke: frame")) << log_;

  EXPECT_EQ(run({"LANTHORN_PICKER_SELFTEST=false", "DUV_SCRIPT=quit"}), 1) << log_;
  EXPECT_FALSE(logged("[picker-selftest]")) << log_;
}

TEST_F(LauncherSmoke, NetplayLaunchWithoutAProviderAnswersInTheStatusFile) {
  write_text(path("match.rec"), "opaque");
  EXPECT_EQ(run({"RECOMP_NETPLAY_LAUNCH=match.rec", "DUV_BOOT_TIMING=1"}), 1) << log_;
  EXPECT_EQ(read_text(path("match.rec.status")),
            "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
            "update the game\"}\n");
  EXPECT_FALSE(logged("lth:run_window:enter")) << log_;
}

}  // namespace
