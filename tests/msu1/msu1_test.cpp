// MSU-1: switch and base path, pack directory detection, registers against
// real files in a temporary directory, the resampling mixer, and a track of
// the fixture cartridge heard in the title executable's audio output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dsp1/child_process.h"
#include "hostmain/hostmain_child.h"
#include "runtime/audio_render.h"
#include "runtime/cpu_state.h"
#include "snes/msu1.h"
#include "support/test_files.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/msu1_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", path.c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A track of `frames` stereo frames: left = index + first, right = -left.
std::vector<uint8_t> ramp_track(int frames, int first = 0, int loop_point = -1) {
  std::vector<uint8_t> b;
  if (loop_point >= 0) {
    b = {'M', 'S', 'U', '1', (uint8_t)loop_point, (uint8_t)(loop_point >> 8), (uint8_t)(loop_point >> 16),
         (uint8_t)(loop_point >> 24)};
  }
  for (int i = 0; i < frames; i++) {
    const int16_t l = (int16_t)(i + first), r = (int16_t)-(i + first);
    b.insert(b.end(), {(uint8_t)l, (uint8_t)(l >> 8), (uint8_t)r, (uint8_t)(r >> 8)});
  }
  return b;
}

void start_msu(const char *value) {
  setenv("VORNAK_MSU1", value, 1);
  msu1_init();
}

void select(unsigned track) {
  msu1_write(0x2004, (uint8_t)track);
  msu1_write(0x2005, (uint8_t)(track >> 8));
}

// Left samples of `count` frames mixed into silence.
std::vector<int16_t> mix_left(int count) {
  std::vector<int16_t> frames((size_t)count * 2, 0);
  msu1_mix(frames.data(), count);
  std::vector<int16_t> left(count);
  for (int i = 0; i < count; i++) left[i] = frames[2 * i];
  return left;
}

}  // namespace

TEST(Msu1, AutoModeTakesTheRomPathAndOpensNumberedTracks) {
  TempDir dir;
  write_file(dir / "game-3.pcm", ramp_track(16));
  write_file(dir / "game.msu", {10, 11, 12, 13, 14, 15});
  start_msu("AUTO");
  EXPECT_FALSE(msu1_enabled());
  EXPECT_EQ(msu1_read(0x2002), 0);  // off until a base exists
  msu1_set_rom_path((dir / "game.sfc").c_str());
  ASSERT_TRUE(msu1_enabled());
  EXPECT_EQ(std::string(msu1_base_path()), dir / "game");
  msu1_set_rom_path((dir / "other.sfc").c_str());  // the first base stays
  EXPECT_EQ(std::string(msu1_base_path()), dir / "game");

  std::string id;
  for (uint16_t a = 0x2002; a <= 0x2007; a++) id += (char)msu1_read(a);
  EXPECT_EQ(id, "S-MSU1");
  msu1_write(0x2000, 4);
  msu1_write(0x2001, 0);
  msu1_write(0x2002, 0);
  msu1_write(0x2003, 0);
  EXPECT_EQ(msu1_read(0x2001), 14);
  EXPECT_EQ(msu1_read(0x2001), 15);
  EXPECT_EQ(msu1_read(0x2001), 0);  // end of file

  select(3);
  EXPECT_EQ(msu1_read(0x2000), 0x01);
  msu1_write(0x2007, 3);
  EXPECT_EQ(msu1_read(0x2000), 0x31);  // playing and repeat
  select(4);                             // missing
  EXPECT_EQ(msu1_read(0x2000) & 0x18, 0x08);
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

// A track path naming a folder opens like a file but holds no samples: it
// is refused with one line (not repeated while the same track is asked for
// again) and reads as a missing track.
TEST(Msu1, FolderTrackCountsAsMissing) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "game-2.pcm").c_str(), 0755), 0);
  write_file(dir / "game-1.pcm", ramp_track(16));
  start_msu((dir / "game").c_str());
  testing::internal::CaptureStderr();
  select(2);
  EXPECT_EQ(msu1_read(0x2000) & 0x18, 0x08);  // error, not playing
  msu1_write(0x2007, 1);
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
  select(2);
  select(1);
  EXPECT_EQ(msu1_read(0x2000) & 0x08, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[MSU-1] track 2 is a folder, not a PCM file: " + (dir / "game-2.pcm") + "\n");
}

TEST(Msu1, PathsAndSwitchValues) {
  struct Case {
    const char *rom;
    const char *base;
  };
  for (const Case &c : {Case{"dir/game.sfc", "dir/game"}, Case{"dir.v2/game", "dir.v2/game"},
                        Case{"a\\b.c\\game", "a\\b.c\\game"}, Case{"game.x.smc", "game.x"}}) {
    start_msu("on");
    msu1_set_rom_path(c.rom);
    EXPECT_EQ(std::string(msu1_base_path()), c.base) << c.rom;
  }
  start_msu("");
  msu1_set_rom_path("dir/game.sfc");
  EXPECT_FALSE(msu1_enabled());
  start_msu("/some/base");
  EXPECT_TRUE(msu1_enabled());
  EXPECT_EQ(std::string(msu1_base_path()), "/some/base");
}

TEST(Msu1, DirectoryBaseTakesTheStemWithMostTracks) {
  TempDir dir;
  for (const char *name : {"b-1.pcm", "a-1.pcm", "a-2.PCM", "c1.pcm", "x-.pcm", "readme.txt"})
    write_file(dir / name, {0});
  start_msu((dir.path + "//").c_str());
  EXPECT_EQ(std::string(msu1_base_path()), dir / "a");
  TempDir empty;
  start_msu(empty.path.c_str());
  EXPECT_EQ(std::string(msu1_base_path()), empty.path);
}

TEST(Msu1, RepeatLoopsToByteZeroOrToTheLoopPoint) {
  TempDir dir;
  write_file(dir / "t-1.pcm", ramp_track(5, 100));
  write_file(dir / "t-2.pcm", ramp_track(5, 200, 2));
  start_msu((dir / "t").c_str());
  RtlSetAudioOutputRate(44100);  // one source frame per output frame
  select(1);
  msu1_write(0x2007, 3);
  std::vector<int16_t> got;
  for (int i = 0; i < 4; i++) {
    std::vector<int16_t> part = mix_left(3);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, (std::vector<int16_t>{100, 101, 102, 103, 104, 100, 101, 102, 103, 104, 100, 101}));

  select(2);
  msu1_write(0x2007, 3);
  got.clear();
  for (int i = 0; i < 4; i++) {
    std::vector<int16_t> part = mix_left(3);
    got.insert(got.end(), part.begin(), part.end());
  }
  // Byte 8 + 4 x 2 is frame 2: after the end the track resumes there.
  EXPECT_EQ(got, (std::vector<int16_t>{200, 201, 202, 203, 204, 202, 203, 204, 202, 203, 204, 202}));

  select(1);
  msu1_write(0x2007, 1);  // no repeat: the track ends and stops
  got = mix_left(8);
  EXPECT_EQ(got, (std::vector<int16_t>{100, 101, 102, 103, 104, 0, 0, 0}));
  EXPECT_EQ(msu1_read(0x2000) & 0x10, 0);
}

TEST(Msu1, MixResamplesContinuouslyAt48k) {
  TempDir dir;
  write_file(dir / "r-1.pcm", ramp_track(32000));
  start_msu((dir / "r").c_str());
  RtlSetAudioOutputRate(48000);
  select(1);
  msu1_write(0x2007, 1);
  std::mt19937 rng(7);
  std::vector<int16_t> all;
  for (int call = 0; call < 1000; call++) {
    std::vector<int16_t> part = mix_left(1 + (int)(rng() % 64));
    all.insert(all.end(), part.begin(), part.end());
  }
  const double step = 44100.0 / 48000.0;
  EXPECT_DOUBLE_EQ(step, 0.91875);
  // The ramp's value is its source position: every output frame sits at
  // j x 0.91875 (truncated), so nothing is skipped or repeated across calls.
  for (size_t j = 0; j < all.size(); j++) {
    const double want = j * step;
    ASSERT_NEAR(all[j], want, 1.0) << "output frame " << j;
  }
  EXPECT_GT(all.size(), 20000u);
}

TEST(Msu1, VolumeScalesAndSumsClip) {
  TempDir dir;
  std::vector<uint8_t> loud;
  for (int i = 0; i < 64; i++) loud.insert(loud.end(), {0x30, 0x75, 0xD0, 0x8A});  // 30000, -30000
  write_file(dir / "v-1.pcm", loud);
  start_msu((dir / "v").c_str());
  RtlSetAudioOutputRate(44100);
  select(1);
  msu1_write(0x2007, 3);
  msu1_write(0x2006, 128);
  std::vector<int16_t> frames(8, 0);
  msu1_mix(frames.data(), 4);
  EXPECT_EQ(frames[0], 30000 * 128 / 255);
  EXPECT_EQ(frames[1], -30000 * 128 / 255);
  msu1_write(0x2006, 255);
  for (int i = 0; i < 4; i++) {
    frames[2 * i] = 30000;
    frames[2 * i + 1] = -30000;
  }
  msu1_mix(frames.data(), 4);
  EXPECT_EQ(frames[0], 32767);
  EXPECT_EQ(frames[1], -32768);
  msu1_write(0x2006, 0);  // silent, but the track still advances
  std::vector<int16_t> quiet(8, 5);
  msu1_mix(quiet.data(), 4);
  EXPECT_EQ(quiet, std::vector<int16_t>(8, 5));
}

TEST(Msu1Cart, FixtureReadsIdentifierDataAndStatusInSnesRun) {
  TempDir dir;
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 3 + 1);
  write_file(dir / "pack.msu", data);
  write_file(dir / "pack-1.pcm", ramp_track(4410, 0, 0));
  setenv("VORNAK_MSU1", (dir / "pack").c_str(), 1);
  const std::string wram = dir / "out.wram";
  ChildResult r = run_child({snes_run_path(), std::string(VORNAK_ROM_DIR) + "/msu1_fixture.sfc", "--frames", "3",
                             "--wram", wram});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("[MSU-1] enabled: base='" + (dir / "pack") + "'\n"), std::string::npos) << r.out;
  std::vector<uint8_t> ram = test_read_file(wram);
  ASSERT_EQ(ram.size(), kWramSize);
  EXPECT_EQ(ram[0xF0], 1);
  EXPECT_EQ(std::string(ram.begin() + 0x100, ram.begin() + 0x106), "S-MSU1");
  for (int i = 0; i < 8; i++) EXPECT_EQ(ram[0x110 + i], data[0x104 + i]) << i;
  EXPECT_EQ(ram[0x120], 0x01);
  EXPECT_EQ(ram[0x121], 0x31);
  EXPECT_EQ(ram[0x122], 0x29);  // a new track keeps the repeat bit
  EXPECT_EQ(ram[0x123], 0x09);
  EXPECT_EQ(ram[0x124], 0x31);
}

// The fixture never writes the APU ports, so the S-DSP ring stays empty;
// the track it plays must still reach the device. SDL's disk driver records
// what the host hands it: a 441 Hz square at 44.1 kHz comes out at the
// device rate with the same pitch.
TEST(Msu1Cart, TrackIsHeardInTheTitleExecutableAudio) {
  namespace fs = std::filesystem;
  fs::path d = hostmain::FreshDir("msu1_title_audio");
  const fs::path exe = d / fs::path(MSU1_TITLE_EXE).filename();
  fs::copy_file(MSU1_TITLE_EXE, exe);
  fs::copy_file(std::string(VORNAK_ROM_DIR) + "/msu1_fixture.sfc", d / "game.sfc");
  std::vector<uint8_t> square;
  for (int i = 0; i < 44100; i++) {
    const int16_t v = (i % 100) < 50 ? 8000 : -8000;
    square.insert(square.end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)v, (uint8_t)(v >> 8)});
  }
  write_file((d / "game-1.pcm").string(), square);
  hostmain::ChildResult r =
      hostmain::RunChild(d, {exe.string(), (d / "game.sfc").string()},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk",
                          "SDL_DISKAUDIOFILE=" + (d / "audio.raw").string(), "VORNAK_MSU1=auto",
                          "VORNAK_RUN_FRAMES=60"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  int rate = 0;
  const size_t at = r.err.find("audio device opened: freq=");
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_EQ(sscanf(r.err.c_str() + at, "audio device opened: freq=%d", &rate), 1);
  ASSERT_GT(rate, 0);

  const std::string raw = hostmain::ReadFile(d / "audio.raw");
  std::vector<int16_t> left(raw.size() / 4);
  for (size_t i = 0; i < left.size(); i++) memcpy(&left[i], raw.data() + 4 * i, 2);
  std::vector<size_t> rising;  // first sample at or above zero after a negative one
  for (size_t i = 1; i < left.size(); i++)
    if (left[i - 1] < 0 && left[i] >= 0) rising.push_back(i);
  ASSERT_GE(rising.size(), 20u) << "no tone in " << left.size() << " frames at " << rate << " Hz";
  const double period = double(rising.back() - rising.front()) / double(rising.size() - 1);
  EXPECT_NEAR(rate / period, 441.0, 441.0 * 0.01);
}
