// The host end to end with a virtual gamepad: the fixture runner plays a pad
// from its before-frame hook, and the fixture ROM logs the auto-read JOY1
// word once per frame. The runner is copied into a fresh directory (the
// working directory anchors beside it) and runs under SDL's dummy drivers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = std::string(VORNAK_ROM_DIR) + "/hostmain_pad.sfc";

fs::path RunnerDir(const std::string &name) {
  fs::path d = hostmain::FreshDir(name);
  fs::copy_file(PADS_RUNNER, d / "pads_runner");
  return d;
}

std::vector<std::string> DummyDrivers(std::vector<std::string> env) {
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=dummy");
  return env;
}

TEST(PadsRun, VirtualPadPressesReachJoy1OnTheirFrames) {
  fs::path d = RunnerDir("pads_joy1");
  fs::create_directories(d / "dumps");
  std::ofstream(d / "run.txt") << "wait 30\ndump final\nquit\n";
  // Hook frames: B 5-6, A 10, L+R 14-15, stick right 19-20, d-pad down 24.
  const std::string schedule =
      "5:b0=1,7:b0=0,10:b1=1,11:b1=0,14:b9=1,14:b10=1,16:b9=0,16:b10=0,"
      "19:a0=32767,21:a0=0,24:b12=1,25:b12=0";
  hostmain::ChildResult r = hostmain::RunChild(
      d, {(d / "pads_runner").string(), "--script", (d / "run.txt").string(), kRom},
      DummyDrivers({"VORNAK_DUMP_DIR=" + (d / "dumps").string(), "PADS_SCHEDULE=" + schedule}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[pads] fixture pad plugged in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Found controller 'pads fixture pad' assigning to player 1"), std::string::npos)
      << r.out;

  std::string wram = hostmain::ReadFile(d / "dumps" / "final.wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  auto word = [&](size_t off) {
    return (unsigned)(uint8_t)wram[off] | (unsigned)(uint8_t)wram[off + 1] << 8;
  };
  // What the hook sets on frame k reaches the host with frame k + 1's
  // events; the fixture logs frame f's pad at entry f - 1. So hook frame k
  // shows at entry k.
  constexpr unsigned kB = 0x8000, kA = 0x0080, kL = 0x0020, kR = 0x0010, kRight = 0x0100,
                     kDown = 0x0400;
  std::vector<unsigned> expected(28, 0);
  expected[5] = expected[6] = kB;
  expected[10] = kA;
  expected[14] = expected[15] = kL | kR;
  expected[19] = expected[20] = kRight;
  expected[24] = kDown;
  ASSERT_GE(word(0x10) / 2, expected.size());
  for (size_t e = 0; e < expected.size(); ++e) {
    EXPECT_EQ(word(0x1000 + 2 * e), expected[e]) << "JOY1 log entry " << e;
    EXPECT_EQ(word(0x1800 + 2 * e), 0u) << "JOY2 log entry " << e;
  }
}

TEST(PadsRun, SelftestPadIsAttachedAtStartUpAndAnUnusableGestureFallsBack) {
  fs::path d = RunnerDir("pads_selftest");
  std::ofstream(d / "config.ini") << "[Controller]\nRewindGesture = start\n";
  hostmain::ChildResult r = hostmain::RunChild(
      d, {(d / "pads_runner").string(), kRom},
      DummyDrivers({"VORNAK_RUN_FRAMES=12", "VORNAK_OVERLAY_SELFTEST_PAD=10"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("[rewind] \"start\" is not a usable gesture; using Select+R3\n"), std::string::npos)
      << r.err;
  for (const char *line : {
           "[overlay_selftest_pad] virtual gamepad attached\n"
           "[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[1,1]\n"
           "[Gamepad]   #0 name=vornak self-test pad is_game_controller=1\n"
           "Found controller 'vornak self-test pad' assigning to player 1\n",
           "[overlay_selftest_pad] frame 10: holding Select+R on the pad\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(PadsRun, SelftestPadOpensAndClosesBothScreens) {
  fs::path d = RunnerDir("pads_selftest_ok");
  hostmain::ChildResult r = hostmain::RunChild(
      d, {(d / "pads_runner").string(), kRom},
      DummyDrivers({"VORNAK_RUN_FRAMES=200", "VORNAK_OVERLAY_SELFTEST_PAD=60"}));
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace
