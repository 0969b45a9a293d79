// The desktop host end to end with the counter fixture: the OVERLAY_SELFTEST
// diagnostics open the save-state browser inside the main loop, save slot 01
// (saves/save0.sav) with its thumbnail, load it back, and dump the composed
// browser picture. The fixture runner is copied into a fresh directory and
// started under SDL's dummy video and disk audio drivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../hostmain/hostmain_child.h"

namespace fs = std::filesystem;

namespace {

const std::string kRom = std::string(VORNAK_ROM_DIR) + "/states_counter.sfc";

struct HostRun {
  fs::path dir;
  hostmain::ChildResult result;
};

HostRun RunHost(const std::string &name, std::vector<std::string> env) {
  HostRun r;
  r.dir = hostmain::FreshDir("states_" + name);
  fs::copy_file(HOSTMAIN_RUNNER, r.dir / "hostmain_runner");
  env.push_back("SDL_VIDEODRIVER=dummy");
  env.push_back("SDL_AUDIODRIVER=disk");
  env.push_back("SDL_DISKAUDIOFILE=" + (r.dir / "audio.raw").string());
  env.push_back("VORNAK_STATE_TRACE=trace.csv");
  r.result = hostmain::RunChild(r.dir, {(r.dir / "hostmain_runner").string(), kRom}, env);
  return r;
}

// frame -> work RAM CRC column of the STATE_TRACE lines.
std::vector<std::string> TraceLines(const fs::path &p) {
  std::vector<std::string> lines;
  std::istringstream in(hostmain::ReadFile(p));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::string WramCrc(const std::vector<std::string> &lines, unsigned frame) {
  for (const std::string &l : lines)
    if (l.rfind(std::to_string(frame) + ",", 0) == 0) return l.substr(l.find(',') + 1, 8);
  return "missing frame " + std::to_string(frame);
}

uint32_t U32(const std::string &b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

bool Has(const std::string &text, const std::string &needle) { return text.find(needle) != std::string::npos; }

TEST(StatesRun, SelftestSavesAndLoadsThroughTheBrowser) {
  HostRun r = RunHost("saveload", {"VORNAK_OVERLAY_SELFTEST=30", "VORNAK_OVERLAY_SELFTEST_SAVELOAD=1",
                               "VORNAK_OVERLAY_DUMP=browser.ppm", "VORNAK_RUN_FRAMES=40",
                               "VORNAK_SCREENSHOT=shot.ppm", "VORNAK_SCREENSHOT_FRAME=30"});
  const std::string log = r.result.out + r.result.err;
  ASSERT_EQ(r.result.code, 0) << log;
  for (const char *line : {"[overlay_selftest] opening save-state browser at frame 30\n",
                           "[overlay_selftest] pad X (save)...\n", "[overlay_selftest] pad A (load)...\n",
                           "[overlay_selftest] after load, menu is closed\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n",
                           "[overlay_dump] wrote browser.ppm (512x448, save-state browser)\n"})
    EXPECT_TRUE(Has(r.result.err, line)) << line << log;

  // The thumbnail: "STHB" 128 112 and the nearest-pixel reduction of frame
  // 30's picture.
  EXPECT_GT(fs::file_size(r.dir / "saves/save0.sav"), 0u);
  const std::string thumb = hostmain::ReadFile(r.dir / "saves/save0.sav.thumb");
  ASSERT_EQ(thumb.size(), 57356u);
  EXPECT_EQ(thumb.substr(0, 4), "STHB");
  EXPECT_EQ(U32(thumb, 4), 128u);
  EXPECT_EQ(U32(thumb, 8), 112u);
  hostmain::Ppm shot;
  ASSERT_TRUE(hostmain::ReadPpm(r.dir / "shot.ppm", &shot));
  ASSERT_EQ(shot.width, 256);
  ASSERT_EQ(shot.height, 224);
  int mismatches = 0;
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 128; ++x) {
      const size_t at = ((size_t)(y * 224 / 112) * 256 + x * 256 / 128) * 3;
      const uint32_t want = 0xFF000000u | (uint32_t)(uint8_t)shot.rgb[at] << 16 |
                            (uint32_t)(uint8_t)shot.rgb[at + 1] << 8 | (uint8_t)shot.rgb[at + 2];
      if (U32(thumb, 12 + ((size_t)y * 128 + x) * 4) != want) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);

  hostmain::Ppm dump;
  ASSERT_TRUE(hostmain::ReadPpm(r.dir / "browser.ppm", &dump));
  EXPECT_EQ(dump.width, 512);
  EXPECT_EQ(dump.height, 448);
  EXPECT_EQ(dump.rgb.substr(0, 3), std::string("\x17\x1B\x25", 3));

  // Loaded straight back: the run goes on exactly as one without the browser.
  HostRun plain = RunHost("plain", {"VORNAK_RUN_FRAMES=40"});
  ASSERT_EQ(plain.result.code, 0) << plain.result.out << plain.result.err;
  const auto traced = TraceLines(r.dir / "trace.csv"), straight = TraceLines(plain.dir / "trace.csv");
  ASSERT_EQ(traced.size(), 40u);
  EXPECT_EQ(traced, straight);
}

TEST(StatesRun, StateSavedEarlierLoadsAtALaterFrame) {
  HostRun r = RunHost("loadat", {"VORNAK_OVERLAY_SELFTEST=20", "VORNAK_OVERLAY_SELFTEST_SAVEONLY=1",
                             "VORNAK_OVERLAY_SELFTEST_LOADAT=35", "VORNAK_RUN_FRAMES=40"});
  const std::string log = r.result.out + r.result.err;
  ASSERT_EQ(r.result.code, 0) << log;
  for (const char *line : {"[overlay_selftest] pad X (save) only\n",
                           "[overlay_selftest] pumped 30 present passes, closed: ok\n",
                           "[overlay_selftest] loading the state saved earlier, at frame 35\n",
                           "[overlay_selftest] load issued\n"})
    EXPECT_TRUE(Has(r.result.err, line)) << line << log;
  const auto trace = TraceLines(r.dir / "trace.csv");
  // The frame after the load repeats the frame after the save.
  EXPECT_EQ(WramCrc(trace, 36), WramCrc(trace, 21));
  EXPECT_NE(WramCrc(trace, 35), WramCrc(trace, 20));
}

}  // namespace
