// Rewind over the counter fixture: settings and their clamps, snapshots
// every interval frames, scrubbing, a commit that brings the counter back
// and drops the newer snapshots, and the film strip laid over the frozen
// picture (REWIND_DUMP).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/present.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "states_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_workdir.h"

namespace {

class Rewind : public TempWorkDirTest {
 protected:
  Rewind() : TempWorkDirTest("states_rewind", "") {}
  void SetUp() override {
    TempWorkDirTest::SetUp();
    for (const char *v : {"VORNAK_REWIND", "VORNAK_REWIND_DEPTH", "VORNAK_REWIND_INTERVAL"}) env_.unset(v);
  }
  void TearDown() override {
    snes_rewind_shutdown();
    TempWorkDirTest::TearDown();
  }
  ScopedEnv env_;
  // Frames as the main loop notes them: the picture, then the count.
  static void RunNoted(int frames, uint8_t seed = 0) {
    for (int i = 0; i < frames; ++i) {
      states_run_frames(1);
      const std::vector<uint32_t> picture = states_picture((uint8_t)(seed + i));
      snes_rewind_note_framebuffer(picture.data(), 256, 224);
      snes_rewind_note_frame();
    }
  }
};

TEST_F(Rewind, SettingsFromTheEnvironmentAreClamped) {
  testing::internal::CaptureStderr();
  snes_rewind_configure();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[snes_rewind] 60 snapshots every 6 frames (6.0s of history)\n"),
            std::string::npos);
  struct Case {
    const char *name, *value;
    int enabled, depth, interval;
  } cases[] = {
      {"VORNAK_REWIND_DEPTH", "1", 1, 4, 6},       {"VORNAK_REWIND_DEPTH", "1000", 1, 240, 6},
      {"VORNAK_REWIND_DEPTH", "", 1, 60, 6},       {"VORNAK_REWIND_INTERVAL", "0", 1, 60, 1},
      {"VORNAK_REWIND_INTERVAL", "-3", 1, 60, 1},  {"VORNAK_REWIND_INTERVAL", "61", 1, 60, 60},
      {"VORNAK_REWIND", "0", 0, 60, 6},            {"VORNAK_REWIND", "1", 1, 60, 6},
  };
  for (const Case &c : cases) {
    env_.set(c.name, c.value);
    snes_rewind_shutdown();
    snes_rewind_configure();
    EXPECT_EQ(snes_rewind_enabled(), c.enabled) << c.name << "=" << c.value;
    EXPECT_EQ(snes_rewind_depth(), c.depth) << c.name << "=" << c.value;
    EXPECT_EQ(snes_rewind_interval(), c.interval) << c.name << "=" << c.value;
    env_.unset(c.name);
  }
  // The host's settings count when the environment says nothing.
  snes_rewind_set_defaults(1, 30, 2);
  snes_rewind_shutdown();
  snes_rewind_configure();
  EXPECT_EQ(snes_rewind_depth(), 30);
  EXPECT_EQ(snes_rewind_interval(), 2);
  snes_rewind_set_defaults(0, 0, 0);
  snes_rewind_shutdown();
  snes_rewind_configure();
  EXPECT_EQ(snes_rewind_enabled(), 0);
}

TEST_F(Rewind, CommitBringsTheCounterBackAndDropsNewerSnapshots) {
  ASSERT_TRUE(states_boot());
  snes_rewind_configure();
  RunNoted(6);
  EXPECT_EQ(snes_rewind_count(), 1);
  EXPECT_EQ(snes_rewind_open(), 0) << "one snapshot does not open";
  RunNoted(54);
  EXPECT_EQ(snes_rewind_count(), 10);
  const uint16_t now = states_counter();
  ASSERT_EQ(snes_rewind_open(), 1);
  EXPECT_EQ(snes_rewind_selection(), 0);
  EXPECT_EQ(snes_rewind_step(1), 0) << "newer than the newest";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(snes_rewind_step(-1), i);
  EXPECT_FLOAT_EQ(snes_rewind_selected_seconds(), 0.3f);
  snes_rewind_commit();
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(states_counter(), (uint16_t)(now - 18));
  EXPECT_EQ(snes_rewind_count(), 7);
  // The restored snapshot is the newest: the ring goes on from it.
  RunNoted(6);
  EXPECT_EQ(snes_rewind_count(), 8);
  EXPECT_EQ(states_counter(), (uint16_t)(now - 12));
  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 20; ++i) snes_rewind_step(-1);
  EXPECT_EQ(snes_rewind_selection(), 7) << "older than the oldest";
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_selection(), 0);
  snes_rewind_commit();  // closed: nothing happens
  EXPECT_EQ(states_counter(), (uint16_t)(now - 12));
}

TEST_F(Rewind, RingWrapsAtItsDepth) {
  ASSERT_TRUE(states_boot());
  env_.set("VORNAK_REWIND_DEPTH", "4");
  env_.set("VORNAK_REWIND_INTERVAL", "1");
  snes_rewind_configure();
  RunNoted(9);
  EXPECT_EQ(snes_rewind_count(), 4);
  const uint16_t now = states_counter();
  ASSERT_EQ(snes_rewind_open(), 1);
  for (int i = 0; i < 3; ++i) snes_rewind_step(-1);
  snes_rewind_commit();
  EXPECT_EQ(states_counter(), (uint16_t)(now - 3));
  EXPECT_EQ(snes_rewind_count(), 1);
}

TEST_F(Rewind, FilmStripShowsTwoSnapshotsAtTheRightmostPositions) {
  ASSERT_TRUE(states_boot());
  snes_rewind_configure();
  RunNoted(5, 0x10);
  RunNoted(1, 0x40);  // first snapshot: blue 0x40
  RunNoted(5, 0x10);
  RunNoted(1, 0x80);  // second: blue 0x80
  ASSERT_EQ(snes_rewind_count(), 2);
  ASSERT_EQ(snes_rewind_open(), 1);
  const std::string dump = path("rewind.ppm");
  env_.set("VORNAK_REWIND_DUMP", dump.c_str());
  PresentOverlayDumpReset();
  states_install_renderer();
  // A kept picture of 256 x 224, uniformly grey.
  g_frozen_w = 256;
  g_frozen_h = 224;
  for (int i = 0; i < 256 * 224; ++i) g_frozen_frame[i] = 0xFF808080u;
  testing::internal::CaptureStderr();
  PresentFrozenWithOverlay();
  PresentFrozenWithOverlay();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[overlay_dump] wrote " + dump + " (512x448, rewind filmstrip)\n") << "once per run";
  const Ppm ppm = states_read_ppm(dump);
  ASSERT_EQ(ppm.width, 512);
  ASSERT_EQ(ppm.height, 448);
  EXPECT_EQ(ppm.at(10, 10), 0x808080u) << "the kept picture above the strip";
  const int top = 448 - 176;  // the strip: panel rows 1:1
  // Position k's thumbnail area: (12 + 78 k, 42) 72 x 63; thumbnail pixel
  // (i * 128 / 72, j * 112 / 63) of a picture whose red is x and green y.
  auto thumb_rgb = [](int i, int j, uint32_t blue) {
    return (uint32_t)((i * 128 / 72) * 2) << 16 | (uint32_t)((j * 112 / 63) * 2) << 8 | blue;
  };
  for (int k = 4; k <= 5; ++k) {
    const uint32_t blue = k == 5 ? 0x80 : 0x40;  // newest at the right
    for (int j : {2, 30, 60})
      for (int i : {2, 35, 69})
        EXPECT_EQ(ppm.at(12 + 78 * k + i, top + 42 + j), thumb_rgb(i, j, blue)) << k << ": " << i << "," << j;
  }
  // The selected (newest) one has a white frame 2 pixels wide; the other 1
  // pixel in 0x404048.
  EXPECT_EQ(ppm.at(12 + 78 * 5 - 1, top + 60), 0xFFFFFFu);
  EXPECT_EQ(ppm.at(12 + 78 * 5, top + 60), 0xFFFFFFu);
  EXPECT_EQ(ppm.at(12 + 78 * 4 - 1, top + 60), 0x404048u);
  // Four empty positions to their left: only the panel's fill.
  const uint32_t fill = ppm.at(12 + 78 * 0 + 35, top + 42 + 30);
  EXPECT_NE(fill, 0x808080u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ppm.at(12 + 78 * k + 35, top + 42 + 30), fill) << k;
    EXPECT_EQ(ppm.at(12 + 78 * k - 1, top + 60), fill) << k << ": no frame";
  }
  snes_rewind_close();
  EXPECT_EQ(snes_rewind_overlay_image(nullptr, nullptr, nullptr), 0);
}

}  // namespace
