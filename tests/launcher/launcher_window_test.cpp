// The launcher window's pure parts and services without a display: sizing
// rules, metrics, the colour key, launcher-window.ini, the netplay
// hand-off against fake provider tables, and the native pickers over a fake
// zenity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_picker.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_platform_sizing.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_texture.h"
#include "launcher/launcher_window_size.h"
#include "launcher/netplay_callbacks.h"
#include "launcher/netplay_handoff.h"
#include "launcher_test_util.h"
#include "support/scoped_env.h"

namespace {

// ---- Sizing -----------------------------------------------------------------

TEST(LauncherSizing, CreationSizeFitsTheUsableArea) {
  // The expected heights leave 64 units of the area free: 700 - 64 = 636, 720 - 64 = 656, 600 - 64
  // = 536. The width follows the same ratio, so 1100 * 656 / 880 gives 820 exactly, while 2000 *
  // 536 / 1500 = 714.67 is cut to 714. A 60 x 60 area would leave a negative size, and there the
  // wanted size comes back unchanged.
  struct Case {
    int w, h;
    bool area;
    int aw, ah;
    int ew, eh;
  } cases[] = {
      {1100, 880, true, 1000, 700, 820, 636},   // shrunk to 795 x 636, width raised to 820
      {1100, 880, true, 1280, 720, 820, 656},
      {1100, 880, true, 1920, 1080, 1100, 880}, // fits
      {1100, 880, false, 0, 0, 1100, 880},      // no area known
      {2000, 1500, true, 800, 600, 714, 536},   // no room for 820 x 600
      {1100, 880, true, 60, 60, 1100, 880},     // area smaller than the margin
  };
  for (const Case &c : cases) {
    sdl3::Rect r{0, 0, c.aw, c.ah};
    int w = 0, h = 0;
    // A null rectangle stands for an unknown usable area, and the wanted size must then pass
    // through as it is.
    launcher_creation_size(c.w, c.h, c.area ? &r : nullptr, &w, &h);
    EXPECT_EQ(w, c.ew) << c.aw << "x" << c.ah;
    EXPECT_EQ(h, c.eh) << c.aw << "x" << c.ah;
  }
}

TEST(LauncherSizing, FinalPlacementClampsCentresAndMaximizes) {
  // The offset rectangle has the size of the big one but starts at (100, 50), so a placement that
  // ignored the origin of the area would show.
  sdl3::Rect small{0, 0, 1000, 700}, big{0, 0, 1920, 1080}, offset{100, 50, 1920, 1080};
  // The wanted 1100 x 880 exceeds the area both ways, so the window is clamped and also asked to
  // maximize. The margin is split evenly: (1000 - 968) / 2 = 16 and (700 - 668) / 2 = 16.
  LauncherPlacement p = launcher_final_placement(1100, 880, 1.0f, &small, 0, 0, 0, 0);
  EXPECT_TRUE(p.resize && p.position && p.maximize);
  EXPECT_EQ(p.width, 968);  // 1000 less the 32-unit margin
  EXPECT_EQ(p.height, 668);
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 16);

  // The last four arguments are border widths, with the 30 on the top edge. Across, the equal
  // borders cancel out: (1920 - 1100) / 2 = 410. Down, (1080 - 880 - 30 - 5) / 2 is 82 in whole
  // units, and the top border moves the client area to 82 + 30 = 112.
  p = launcher_final_placement(1100, 880, 1.0f, &big, 30, 5, 5, 5);
  EXPECT_FALSE(p.maximize);
  EXPECT_EQ(p.width, 1100);
  EXPECT_EQ(p.height, 880);
  EXPECT_EQ(p.x, 410);
  EXPECT_EQ(p.y, 112);

  // Without borders the centred position is (410, 100), and the origin of the area is added to it.
  p = launcher_final_placement(1100, 880, 1.0f, &offset, 0, 0, 0, 0);
  EXPECT_EQ(p.x, 100 + 410);
  EXPECT_EQ(p.y, 50 + 100);

  // With no area known there is nothing to compute a position from, so a scale of 2 doubles the
  // size and only centring is asked for.
  p = launcher_final_placement(800, 600, 2.0f, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(p.resize && p.center);
  EXPECT_EQ(p.width, 1600);
  EXPECT_EQ(p.height, 1200);
  // At scale 1 without an area the window already has its size, so no action at all may be
  // requested.
  p = launcher_final_placement(800, 600, 1.0f, nullptr, 0, 0, 0, 0);
  EXPECT_FALSE(p.resize || p.center || p.position || p.maximize);
}

TEST(LauncherSizing, MetricsAndForcedSwitches) {
  // The logical size is the second pair divided by the scale, 1600 / 2 = 800, and the pixel ratio
  // is the first pair over that, 1600 / 800 = 2.
  LauncherMetrics m = launcher_window_metrics(1600, 1200, 1600, 1200, 2.0f, 0.0f);
  EXPECT_EQ(m.logical_width, 800);
  EXPECT_EQ(m.logical_height, 600);
  EXPECT_FLOAT_EQ(m.pixel_ratio, 2.0f);
  // Only the first pair differs from the call before. The logical width stays 1600 / 2 = 800, but
  // the ratio drops to 800 / 800 = 1.
  m = launcher_window_metrics(800, 600, 1600, 1200, 2.0f, 0.0f);
  EXPECT_EQ(m.logical_width, 800);
  EXPECT_FLOAT_EQ(m.pixel_ratio, 1.0f);
  // A scale of 0 must count as 1, since dividing by it would leave no usable logical size.
  m = launcher_window_metrics(1000, 800, 1000, 800, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(m.scale, 1.0f);
  EXPECT_EQ(m.logical_width, 1000);
  // The last argument is a forced scale. When it is above 0 it wins over the reported one: 1000 /
  // 4 = 250.
  m = launcher_window_metrics(1000, 800, 1000, 800, 1.0f, 4.0f);
  EXPECT_FLOAT_EQ(m.scale, 4.0f);
  EXPECT_EQ(m.logical_width, 250);

  // 4 is accepted and 4.5 is not, and 1 is refused while 1.5 passes. Trailing text, an empty
  // string and null are refused as well.
  struct { const char *text; bool ok; } scales[] = {
      {"4", true}, {"1.5", true}, {"4.5", false}, {"1", false}, {"", false}, {"2x", false}, {nullptr, false}};
  // The result pointer may be null when only the verdict is wanted.
  for (const auto &c : scales) EXPECT_EQ(launcher_parse_forced_scale(c.text, nullptr), c.ok) << (c.text ? c.text : "null");
  int w = 0, h = 0;
  EXPECT_TRUE(launcher_parse_forced_bounds("1280x720", &w, &h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  // Both sides must be positive and nothing may follow the second number, so "1280x720x" fails
  // although it starts with a valid size.
  for (const char *bad : {"0x720", "1280x", "1280x720x", "x", "-5x10", ""})
    EXPECT_FALSE(launcher_parse_forced_bounds(bad, nullptr, nullptr)) << bad;
}

// ---- Colour key ------------------------------------------------------------

TEST(LauncherTexture, ColourKeyToleranceIsInclusive) {
  // Key (100,100,100); the others lie 24 and 25 levels off in one channel.
  const uint8_t image[4][4] = {{100, 100, 100, 255}, {124, 76, 100, 255}, {100, 125, 100, 255}, {0, 0, 0, 255}};
  // The second pixel is 24 off in two channels, 48 in sum, and still turns transparent at
  // tolerance 24. Each channel is therefore compared on its own. The black pixel is 100 off and
  // stays opaque in every row.
  struct { int tolerance; uint8_t alpha[4]; } cases[] = {
      {0, {0, 255, 255, 255}}, {24, {0, 0, 255, 255}}, {25, {0, 0, 0, 255}}};
  for (const auto &c : cases) {
    uint8_t px[16];
    // The key is applied in place, so each tolerance needs a fresh copy. Otherwise alpha cleared
    // by an earlier row would still be 0 in the next one.
    memcpy(px, image, sizeof px);
    launcher_color_key_apply(px, 4, 1, c.tolerance);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << "tolerance " << c.tolerance << " pixel " << i;
  }
}

TEST(LauncherTexture, UnreadableImagesGiveNothing) {
  // The 7s are markers: a failed load must leave the caller's width as it was.
  int w = 7, h = 7;
  EXPECT_EQ(launcher_image_load_rgba(nullptr, &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
  EXPECT_EQ(launcher_image_load_rgba("/nonexistent.png", &w, &h), nullptr);
  EXPECT_EQ(w, 7);
  // The struct starts with made-up contents, so the zeros expected below prove that a failed load
  // resets it instead of keeping the previous texture's values.
  LauncherTexture t{5, 3, 3};
  launcher_texture_load(&t, "/nonexistent.tga");
  EXPECT_EQ(t.id, 0u);
  EXPECT_EQ(t.width, 0);
  launcher_texture_free(&t);  // id 0: nothing
  launcher_texture_free(nullptr);
}

// ---- launcher-window.ini ------------------------------------------------------

TEST(LauncherWindowSize, DimensionParsing) {
  // A result of 0 means refused. The limits 200 and 16384 are themselves accepted, trailing blanks
  // and line ends are ignored, and the twenty-digit number checks that a value too large for 64
  // bits does not wrap into the valid range.
  struct { const char *text; int value; } cases[] = {
      {"1280 ", 1280}, {"720\r\n", 720}, {"200", 200}, {"16384\t", 16384}, {"150", 0}, {"16385", 0},
      {"1280px", 0},   {"", 0},          {"abc", 0},   {"99999999999999999999", 0}, {nullptr, 0}};
  for (const auto &c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << (c.text ? c.text : "null");
}

// The tests write through path() but hand the launcher bare names, so both must lead to the same
// file. This needs the fixture's folder to be the working directory.
class LauncherWindowSizeFile : public LauncherDirTest {};

TEST_F(LauncherWindowSizeFile, PathBesideConfigAndReadRules) {
  LauncherHostConfig host = snes_host();
  char p[1024];
  ASSERT_TRUE(launcher_window_size_path(&host, p, sizeof p));
  // With the config path that snes_host() supplies, the file name comes out without a folder in
  // front.
  EXPECT_STREQ(p, "launcher-window.ini");
  host.config_path = "cfg/sub/config.ini";
  ASSERT_TRUE(launcher_window_size_path(&host, p, sizeof p));
  EXPECT_STREQ(p, "cfg/sub/launcher-window.ini");
  // The folder takes 1010 characters, and "/launcher-window.ini" adds 20. The resulting 1030 do
  // not fit the 1024-byte buffer, and the call must report failure rather than return a cut path.
  std::string long_dir(1010, 'd');
  std::string long_cfg = long_dir + "/config.ini";
  // The host only holds a pointer into long_cfg, so that string has to outlive the calls that use
  // it.
  host.config_path = long_cfg.c_str();
  EXPECT_FALSE(launcher_window_size_path(&host, p, sizeof p));
  host.config_path = nullptr;
  EXPECT_FALSE(launcher_window_size_path(&host, p, sizeof p));
  EXPECT_FALSE(launcher_window_size_path(nullptr, p, sizeof p));

  // The two values stand or fall together: one bad or unrecognised line gives the default for
  // both, as with width 150, where the valid height 720 is dropped too. A key with a space in
  // front is not recognised. When a key is repeated, the last one counts, so 900 becomes 1000
  // while the height stays 700.
  struct { const char *text; int w, h; } cases[] = {
      {"logical_width=1280 \nlogical_height=720\r\n", 1280, 720},
      {"logical_width=150\nlogical_height=720\n", 1100, 880},
      {"logical_width=1280px\nlogical_height=720\n", 1100, 880},
      {" logical_width=1280\nlogical_height=720\n", 1100, 880},
      {"logical_width=900\nlogical_height=700\nlogical_width=1000\n", 1000, 700},
  };
  for (const auto &c : cases) {
    write_text(path("launcher-window.ini"), c.text);
    int w = 0, h = 0;
    launcher_window_size_read("launcher-window.ini", &w, &h);
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  int w = 0, h = 0;
  launcher_window_size_read("missing.ini", &w, &h);
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);

  // The whole text is compared, comment line included, so a change to the written format has to be
  // made here as well.
  EXPECT_TRUE(launcher_window_size_write("launcher-window.ini", 900, 700));
  EXPECT_EQ(read_text(path("launcher-window.ini")),
            "# Launcher dimensions in logical UI units.\nlogical_width=900\nlogical_height=700\n");
  EXPECT_FALSE(launcher_window_size_write("launcher-window.ini", 150, 600));
  std::filesystem::create_directory(path("taken.ini"));
  EXPECT_FALSE(launcher_window_size_write("taken.ini", 900, 700));
}

// A size file that cannot be written (a folder in its place) says so in one
// line and the folder stays; a size out of range is simply not written. A
// FIFO in place of the file is not waited on: the default size, one line.
TEST_F(LauncherWindowSizeFile, FailuresSayWhatHappened) {
  std::filesystem::create_directory(path("taken.ini"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_window_size_write("taken.ini", 900, 700));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: could not write the window size to taken.ini\n");
  EXPECT_TRUE(std::filesystem::is_directory(path("taken.ini")));
  // Capturing starts anew for this call, so the empty string expected below covers the range
  // refusal alone and not the message before it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(launcher_window_size_write("small.ini", 150, 600));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // reader that opened it without checking the file type would hang the test instead of failing
  // it.
  ASSERT_EQ(mkfifo(path("pipe.ini").c_str(), 0600), 0);
  int w = 0, h = 0;
  testing::internal::CaptureStderr();
  launcher_window_size_read("pipe.ini", &w, &h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "launcher: not reading the window size from pipe.ini: not a regular file\n");
  EXPECT_EQ(w, 1100);
  EXPECT_EQ(h, 880);
}

// ---- Netplay hand-off ---------------------------------------------------------

struct FakeProvider {
  // The defaults describe a match that succeeds: launch result 0, session result 1 and ready 1. A
  // test only changes the fields for the failure it wants.
  int launch_result = 0;
  const char *reason = "";
  int session_result = 1;
  uint32_t ready = 1;
  const char *last_error = nullptr;
  std::string received;
  int started = 0;
};
// The callbacks ignore their context pointer and share their inputs and recordings through this
// one object, so it must be reset before each case.
FakeProvider g_fake;

int fake_launch(void *, const char *content, char *reason, size_t size) {
  g_fake.received = content;
  // The reason goes through "%s" so that a percent sign in it is copied as text, and the size
  // given by the caller bounds the copy.
  snprintf(reason, size, "%s", g_fake.reason);
  return g_fake.launch_result;
}
// Only bytes 0 to 7 and 140 to 143 are written: the ready word, the slot and the session number.
// Everything else in the record keeps what the caller put there, which the takeover test relies on
// for byte 200.
int fake_session(void *, uint8_t *record) {
  int32_t slot = 1;
  uint32_t session = 77;
  memcpy(record, &g_fake.ready, 4);
  memcpy(record + 4, &slot, 4);
  memcpy(record + 140, &session, 4);
  return g_fake.session_result;
}
const char *fake_last_error(void *) { return g_fake.last_error; }
void fake_started(void *) { ++g_fake.started; }

class LauncherNetplayHandoff : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    // g_fake outlives a single test, so without this the started count and the received text of
    // the previous test would carry over.
    g_fake = FakeProvider{};
    table_.launch_record = fake_launch;
    table_.session_record = fake_session;
    table_.last_error = fake_last_error;
    table_.started = fake_started;
    host_ = snes_host();
    host_.netplay_callbacks = &table_;
    write_text(path("match.rec"), "opaque record");
  }
  int handoff(const LauncherHostConfig *host) {
    // All arguments but the host are fixed, so each test steers the outcome through the record
    // file, the table and g_fake. A return of 0 means the match was taken over, 1 that it was
    // refused.
    return launcher_netplay_handoff("match.rec", &settings_, host, "game.sfc", out_, sizeof out_);
  }
  // The answer is read from a file named after the record with ".status" added.
  std::string status() { return read_text(path("match.rec.status")); }

  RecompLauncherCNetplayCallbacks table_{};
  LauncherHostConfig host_{};
  LauncherSettings settings_{};
  // The marker shows whether a refused hand-off has written to the output path.
  char out_[64] = "untouched";
};

TEST_F(LauncherNetplayHandoff, WithoutATableTheStatusExplains) {
  EXPECT_EQ(handoff(nullptr), 1);
  EXPECT_EQ(status(),
            "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
            "update the game\"}\n");
  // One absent callback is enough: a table without session_record is refused just like a null
  // host.
  table_.session_record = nullptr;
  EXPECT_EQ(handoff(&host_), 1);
  EXPECT_STREQ(out_, "untouched");
}

TEST_F(LauncherNetplayHandoff, ASettledMatchIsTakenOver) {
  // The pattern makes leftovers visible. Byte 200 is never written by fake_session, so it must end
  // as 0 and not as 0xAA.
  memset(settings_.netplay_session, 0xAA, sizeof settings_.netplay_session);
  EXPECT_EQ(handoff(&host_), 0);
  EXPECT_EQ(g_fake.received, "opaque record");
  EXPECT_EQ(g_fake.started, 1);
  EXPECT_EQ(status(), "{\"ok\":true}\n");
  EXPECT_STREQ(out_, "game.sfc");
  uint32_t session = 0;
  memcpy(&session, settings_.netplay_session + 140, 4);
  EXPECT_EQ(session, 77u);
  // The ready word 1 starts the record. Its first byte is 1 because the low byte comes first on a
  // little-endian machine.
  EXPECT_EQ(settings_.netplay_session[0], 1);
  EXPECT_EQ(settings_.netplay_session[200], 0);  // copied whole
}

TEST_F(LauncherNetplayHandoff, FailuresAnswerWithTheirReason) {
  // The why column is the text as it stands inside the JSON string. A reason from the game has its
  // quotes and backslashes escaped and its line break turned into a space. An empty reason gives
  // the stock sentence, and a last_error is appended after a colon.
  struct Case {
    const char *record;  // null: no file
    int launch_result;
    const char *reason;
    uint32_t ready;
    const char *last_error;
    const char *why;
  } cases[] = {
      {nullptr, 0, "", 1, nullptr, "cannot read the launch record match.rec"},
      {"", 0, "", 1, nullptr, "the launch record match.rec is empty or too large"},
      {"r", 1, "", 1, nullptr, "the game refused the launch record"},
      {"r", 1, "bad \"seat\" \\ here\nnext", 1, nullptr, "bad \\\"seat\\\" \\\\ here next"},
      {"r", 0, "", 0, nullptr, "the game could not settle the match"},
      {"r", 0, "", 0, "peer timed out", "the game could not settle the match: peer timed out"},
  };
  for (const Case &c : cases) {
    // SetUp and the previous row both leave a record behind, and the row with a null record needs
    // it gone.
    std::filesystem::remove(path("match.rec"));
    if (c.record) write_text(path("match.rec"), c.record);
    g_fake = FakeProvider{};
    g_fake.launch_result = c.launch_result;
    g_fake.reason = c.reason;
    g_fake.ready = c.ready;
    g_fake.last_error = c.last_error;
    EXPECT_EQ(handoff(&host_), 1) << c.why;
    EXPECT_EQ(status(), std::string("{\"ok\":false,\"why\":\"") + c.why + "\"}\n");
    // The started callback may only run once a match is settled, so no failure may reach it.
    EXPECT_EQ(g_fake.started, 0);
  }
}

// ---- Debug script without a window -----------------------------------------

LauncherModel g_model;

class LauncherDebugScript : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    LauncherHostConfig host = snes_host();
    // A fresh model gives each test action kActionNone, without which run() would return at once
    // with 0 steps.
    launcher_model_init(&g_model, nullptr, &host, nullptr);
  }
  // Runs the script until it ends; the number of steps taken.
  int run(const std::string &script) {
    setenv("DUV_SCRIPT", script.c_str(), 1);
    launcher_debug_init();
    int steps = 0;
    // The limit of 1000 turns a script that never ends into a wrong step count instead of a hang.
    while (g_model.action == kActionNone && steps < 1000) {
      launcher_debug_step(nullptr, &g_model);
      ++steps;
    }
    return steps;
  }
};

TEST_F(LauncherDebugScript, CommandsViewsPlayersWaitsAndTheEnd) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(" view:credits; player:9;;caphk:2;bogus;wait:3"), 9);  // 5 commands, 3 idle, the end
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[dbg] script: 5 commands\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos) << err;
  EXPECT_EQ(g_model.view, kViewCredits);
  // Player numbers are clamped, not refused: 9 becomes 7, and further down -4 becomes 0.
  EXPECT_EQ(g_model.selected_player, 7);
  EXPECT_TRUE(g_model.capture.hotkey);
  EXPECT_EQ(g_model.capture.hotkey_index, 2);
  EXPECT_EQ(g_model.action, kActionQuit);

  // The first script ended by setting kActionQuit. Unless that is cleared, the loop in run() would
  // not take a single step.
  g_model.action = kActionNone;
  // The quit command sets the action in its own step, so there are four steps and no extra one for
  // the end of the script.
  EXPECT_EQ(run("player:-4;view:nowhere;view:settings;quit"), 4);
  EXPECT_EQ(g_model.selected_player, 0);
  EXPECT_EQ(g_model.view, kViewSettings);
  EXPECT_TRUE(launcher_debug_active());
}

TEST_F(LauncherDebugScript, WaitSizeHoldsUntilAFrameHasTheSize) {
  // The window is never touched by the script's waits; any non-null value
  // stands for an open one.
  LauncherPlatform p{};
  p.window = reinterpret_cast<sdl3::Window *>(&p);
  p.pixel_width = 1100;
  p.pixel_height = 800;
  setenv("DUV_SCRIPT", "waitsize:900x700;player:3", 1);
  launcher_debug_init();
  launcher_debug_step(&p, &g_model);  // waitsize
  p.pixel_width = 900;                // one side only: still held
  // These steps must not use up the next command, so player:3 is still pending afterwards.
  for (int i = 0; i < 5; ++i) launcher_debug_step(&p, &g_model);
  EXPECT_EQ(g_model.selected_player, 0);
  p.pixel_height = 700;
  // The step that finds both sides matching also runs the next command, so the player changes at
  // once and not one step later.
  launcher_debug_step(&p, &g_model);
  EXPECT_EQ(g_model.selected_player, 3);
  launcher_debug_step(&p, &g_model);
  EXPECT_EQ(g_model.action, kActionQuit);

  // A size that is not positive holds nothing, nor does a missing window.
  g_model.action = kActionNone;
  // Each of the two waits takes one step and passes, which is why the third step already reaches
  // player:5.
  setenv("DUV_SCRIPT", "waitsize:0x5;waitsize:x;player:5", 1);
  launcher_debug_init();
  for (int i = 0; i < 3; ++i) launcher_debug_step(&p, &g_model);
  EXPECT_EQ(g_model.selected_player, 5);
  g_model.action = kActionNone;
  // run() passes a null platform, so the wait cannot hold. The three steps are the wait, the view
  // and the end.
  EXPECT_EQ(run("waitsize:900x700;view:credits"), 3);
  EXPECT_EQ(g_model.view, kViewCredits);
}

TEST_F(LauncherDebugScript, OnlyTheFirst64CommandsRun) {
  std::string script;
  // Together with the view command there are 71 commands. The 64 that are kept have indices 0 to
  // 63, so the last player is 63 % 8 = 7, and the 65th step is the end of the script.
  for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
  script += "view:credits";
  EXPECT_EQ(run(script), 65);
  EXPECT_EQ(g_model.selected_player, 63 % 8);
  EXPECT_EQ(g_model.view, kViewDashboard);

  // An empty script switches the debug mode off again, although the scripts before had it on.
  setenv("DUV_SCRIPT", "", 1);
  launcher_debug_init();
  EXPECT_FALSE(launcher_debug_active());
  EXPECT_FALSE(launcher_capture_png("x.png", 0, 10));
  EXPECT_STREQ(launcher_i18n_text("Play"), "Play");
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_language(), "en");
}

// ---- Native pickers over a fake zenity ----------------------------------------

class LauncherPicker : public LauncherDirTest {
 protected:
  void SetUp() override {
    LauncherDirTest::SetUp();
    std::filesystem::create_directory(path("fake"));
    // The script logs its arguments, then prints the prepared answer and exits with the prepared
    // code. A warning dialog exits 0 before that, so it neither prints a path nor fails when a
    // test has set an error code.
    write_text(path("fake/zenity"), "#!/bin/sh\n"
                                    "printf '%s\\n' \"$*\" >> '" + path("args.log") + "'\n"
                                    "case \"$*\" in *--warning*) exit 0;; esac\n"
                                    "cat '" + path("answer") + "'\n"
                                    "exit $(cat '" + path("code") + "')\n");
    chmod(path("fake/zenity").c_str(), 0755);
    // The fake folder comes first, so it wins over an installed zenity. The system folders stay
    // because the script itself needs cat.
    env_.set("PATH", (path("fake") + ":/usr/bin:/bin").c_str());
    // The picker needs a display variable before it counts as available. The fake never connects
    // to it, so the number is free to choose.
    env_.set("DISPLAY", ":77");
  }
  void answer(const std::string &text, int code) {
    write_text(path("answer"), text);
    write_text(path("code"), std::to_string(code));
  }
  // Kept small on purpose, so that an answer of 200 characters cannot fit.
  char buf_[64];
  ScopedEnv env_;  // PATH, the display variables and the self-test switch, put back after each case
};

TEST_F(LauncherPicker, ChosenFilesAreCheckedAgainstTheFilter) {
  EXPECT_TRUE(launcher_native_file_picker_available());
  const char *sfc[] = {"*.sfc"};
  const char *cue_any[] = {"*.cue", "*"};
  // A result of 1 means a file was taken, 0 that none was. Patterns ignore case and must match to
  // the end of the name, so "game.sfc.bak" fails "*.sfc". A "*" among the patterns lets everything
  // through, as does a null list, even with a negative count.
  struct Case {
    const char *answer;
    const char *const *patterns;
    int count;
    int result;
  } cases[] = {
      {"/roms/GAME.SFC\n", sfc, 1, 1},
      {"/roms/game.sfc.bak\n", sfc, 1, 0},
      {"/roms/game.smc\n", sfc, 1, 0},
      {"/roms/anything.bin\n", cue_any, 2, 1},
      {"/roms/anything.bin\n", nullptr, -3, 1},
  };
  for (const Case &c : cases) {
    answer(c.answer, 0);
    // The old text proves that a refused file clears the buffer instead of leaving the previous
    // choice in it.
    strcpy(buf_, "stale");
    EXPECT_EQ(launcher_try_pick_file("Pick", c.patterns, c.count, "ROMs", buf_, sizeof buf_), c.result) << c.answer;
    // The fake ends its answer with a line break, which the picker has to strip.
    if (c.result == 1) EXPECT_EQ(std::string(buf_) + "\n", c.answer);
    else EXPECT_STREQ(buf_, "");
  }
  // The fake appends to the log, so it holds the dialogs of all rows, among them the warnings for
  // the refused files.
  std::string args = read_text(path("args.log"));
  EXPECT_NE(args.find("--file-selection --title=Pick --file-filter=ROMs | *.sfc"), std::string::npos) << args;
  EXPECT_NE(args.find("--warning --no-markup --title=Pick --text=That file type is not allowed for this picker."),
            std::string::npos)
      << args;
}

TEST_F(LauncherPicker, CancelFailureAndOverlongAnswers) {
  // Exit code 1 is a cancelled dialog and gives 0. Any other failure, such as the 5 below, gives
  // -1 even though a path was printed.
  answer("", 1);
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf_, sizeof buf_), 0);
  answer("/x\n", 5);
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf_, sizeof buf_), -1);
  EXPECT_EQ(launcher_try_pick_folder(nullptr, buf_, sizeof buf_), -1);
  // An answer that does not fit is no answer (the built-in browser takes
  // over), never a cut path.
  answer(std::string(200, 'a') + "\n", 0);
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf_, sizeof buf_), -1);
  EXPECT_STREQ(buf_, "");
  // The fake would still answer with code 0 here, but without a buffer, or with one of size 0,
  // there is nowhere to put a path.
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, nullptr, 10), -1);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, buf_, 0), -1);
}

TEST_F(LauncherPicker, SaveAndFolderDialogsTakeTheAnswerAsItIs) {
  const char *srm[] = {"*.srm"};
  answer("/saves/new.txt\n", 0);
  // The name does not match "*.srm" and is accepted all the same: unlike the open dialog, the save
  // dialog does not check the answer against the filter.
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, srm, 1, "Saves", buf_, sizeof buf_), 1);
  EXPECT_STREQ(buf_, "/saves/new.txt");
  answer("/saves\n", 0);
  EXPECT_TRUE(launcher_pick_folder(nullptr, buf_, sizeof buf_));
  EXPECT_STREQ(buf_, "/saves");
  std::string args = read_text(path("args.log"));
  // No title was passed to either dialog, so the log must show the built-in ones.
  EXPECT_NE(args.find("--title=Save file --save --file-filter=Saves | *.srm"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=Select folder --directory"), std::string::npos) << args;
}

TEST_F(LauncherPicker, UnavailableWithoutZenityOrDisplay) {
  // An empty DISPLAY counts as none. WAYLAND_DISPLAY is removed too, so that a value inherited
  // from the desktop running the tests cannot change the outcome.
  env_.set("DISPLAY", "");
  env_.unset("WAYLAND_DISPLAY");
  EXPECT_FALSE(launcher_native_file_picker_available());
  EXPECT_EQ(launcher_try_pick_file(nullptr, nullptr, 0, nullptr, buf_, sizeof buf_), -1);
  env_.set("DISPLAY", ":77");
  // The display is back at this point and the folder is never created, so only the absence of
  // zenity can make the picker unavailable.
  env_.set("PATH", path("empty").c_str());
  EXPECT_FALSE(launcher_native_file_picker_available());
  EXPECT_FALSE(launcher_pick_rom(buf_, sizeof buf_));
}

TEST_F(LauncherPicker, SelfTestRunsOnlyWhenAsked) {
  // Set but empty, "0" and "false" all mean off, the same as the variable not being set at all.
  for (const char *off : {"", "0", "false"}) {
    env_.set("LANTHORN_PICKER_SELFTEST", off);
    EXPECT_EQ(launcher_file_picker_selftest(), 0) << off;
  }
  env_.unset("LANTHORN_PICKER_SELFTEST");
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
}

}  // namespace
