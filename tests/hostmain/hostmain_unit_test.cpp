// Host clock, letterbox table, renderer choice, hit test and input-script
// semantics.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "gen/host_contract.h"
#include "host/framedump.h"
#include "host/host_clock.h"
#include "host/host_services.h"
#include "host/state_dump.h"
#include "host/host_main.h"
#include "host/present.h"
#include "host/host_script.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "runtime/audio_render.h"
#include "runtime/common_rtl.h"
#include "runtime/generic_frame_driver.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"
#include "runtime/cpu_state.h"
#include "support/scoped_env.h"
#include "support/scratch_dirs.h"

namespace {

// The same bad value goes in as both rates, yet the two fallbacks differ: 60.098811862 Hz for
// simulation and 60 Hz for presentation. A NaN left in either field would fail the compare, since
// NaN equals nothing. Both first deadlines are the start time itself, not one period later.
TEST(HostClock, ResetFallsBackForBadRates) {
  const double bad[] = {0.0, -5.0, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (double r : bad) {
    HostClock c;
    snes_host_clock_reset(&c, 10.0, r, r);
    EXPECT_DOUBLE_EQ(c.simulation_hz, 60.098811862) << r;
    EXPECT_DOUBLE_EQ(c.presentation_hz, 60.0) << r;
    EXPECT_DOUBLE_EQ(c.next_simulation, 10.0);
    EXPECT_DOUBLE_EQ(c.next_presentation, 10.0);
  }
}

// At 50 Hz a period is 0.02 s. The deadline moves on from its own old value, not from the current
// time: 0 + 0.02 = 0.02, then 0.02 + 1.5 * 0.02 = 0.05. In the third call 0.05 + 0.02 = 0.07 would
// still lie before now = 1.0, so the clock re-anchors to 1.0 + 0.02 = 1.02.
TEST(HostClock, SimulationDoneAdvancesByPeriodsAndReanchorsOnlyWhenLate) {
  HostClock c;
  snes_host_clock_reset(&c, 0.0, 50.0, 60.0);
  // On schedule: never re-anchors, even far behind.
  snes_host_clock_simulation_done(&c, 100.0, true, 1.0);
  EXPECT_DOUBLE_EQ(c.next_simulation, 0.02);
  // A long frame (1.5 periods) pushes the next one back by its length.
  snes_host_clock_simulation_done(&c, 0.0, false, 1.5);
  EXPECT_DOUBLE_EQ(c.next_simulation, 0.05);
  // Not on schedule and behind: next = now + one period.
  snes_host_clock_simulation_done(&c, 1.0, false, 1.0);
  EXPECT_DOUBLE_EQ(c.next_simulation, 1.02);
  EXPECT_EQ(c.simulations, 3u);
  // The deadline is inclusive: a step is due at exactly 1.02.
  EXPECT_TRUE(snes_host_clock_simulation_due(&c, 1.02));
  EXPECT_FALSE(snes_host_clock_simulation_due(&c, 1.019));
}

TEST(HostClock, PresentationSkipsWholeMissedPeriods) {
  HostClock c;
  snes_host_clock_reset(&c, 0.0, 60.0, 100.0);
  // With 10 ms periods the deadline moves from 0 to 0.01, and then past 0.01 and 0.02, which both
  // lie behind 0.025. Those two count as dropped, and 0.03 is the first deadline still ahead.
  snes_host_clock_presentation_done(&c, 0.025);  // 2.5 periods late
  EXPECT_EQ(c.dropped_presentations, 2u);
  EXPECT_NEAR(c.next_presentation, 0.03, 1e-12);
  EXPECT_EQ(c.presentations, 1u);
  // The next deadline is the earlier of the two, here 0.0 against about 0.03.
  EXPECT_DOUBLE_EQ(snes_host_clock_next_deadline(&c), 0.0);  // simulation still at 0
}

TEST(HostClock, AlphaAndRates) {
  HostClock c;
  snes_host_clock_reset(&c, 0.0, 60.0, 60.0);
  // This puts the next simulation at 1/60 s, so alpha runs from 0 to 1 over that one period. Later
  // times are held at 1, as the query at 5.0 s shows.
  snes_host_clock_simulation_done(&c, 0.0, true, 1.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&c, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&c, 1.0 / 60.0), 1.0);
  EXPECT_NEAR(snes_host_clock_alpha(&c, 0.5 / 60.0), 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(snes_host_clock_alpha(&c, 5.0), 1.0);
  // A frame rate outside the accepted set, such as 100, gives way to the second argument, and so
  // does 0. That rate is held to at most 360, and an implausibly low one such as 0.5 becomes 60.
  // An accepted setting such as 144 wins over it.
  EXPECT_FALSE(snes_host_valid_fps(100));
  EXPECT_TRUE(snes_host_valid_fps(0));
  EXPECT_TRUE(snes_host_valid_fps(165));
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(100, 75.0), 75.0);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(0, 500.0), 360.0);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(0, 0.5), 60.0);
  EXPECT_DOUBLE_EQ(snes_host_presentation_hz(144, 60.0), 144.0);
}

// For a 256 x 224 picture in 1280 x 720, 4:3 gives 720 * 4 / 3 = 960 columns and a left margin of
// (1280 - 960) / 2 = 160. Square pixels give 720 * 256 / 224 = 822.9, rounded to 823, and a margin
// of 228.5, cut to 228. Pixels 7/8 wide make the picture 224 units by 224, hence 720 x 720. An
// empty output still yields a 1 x 1 rectangle.
TEST(Renderer, LetterboxTable) {
  struct Case {
    int w, h, W, H, aspect;
    bool ignore;
    int x, y, rw, rh;
  } cases[] = {
      {256, 224, 1280, 720, 0, false, 160, 0, 960, 720},   // 4:3 pillarbox
      {256, 224, 961, 720, 0, false, 0, 0, 961, 720},      // 1-pixel margin stretched away
      {256, 224, 1280, 720, 1, false, 228, 0, 823, 720},   // square pixels
      {256, 224, 1280, 720, 2, false, 280, 0, 720, 720},   // pixels 7/8 wide
      {256, 224, 1280, 720, 3, false, 160, 0, 960, 720},   // out of range counts as 0
      {256, 224, 640, 960, 0, false, 0, 240, 640, 480},    // letterbox top and bottom
      {256, 224, 1280, 720, 0, true, 0, 0, 1280, 720},     // IgnoreAspectRatio
      {256, 224, 0, 0, 0, false, 0, 0, 1, 1},              // no output size
      {512, 448, 1920, 1080, 0, false, 240, 0, 1440, 1080},
  };
  for (const Case &c : cases) {
    sdl3::Rect r = RendererLetterbox(c.w, c.h, c.W, c.H, c.aspect, c.ignore);
    EXPECT_EQ(r.x, c.x) << c.W << "x" << c.H << " aspect " << c.aspect;
    EXPECT_EQ(r.y, c.y) << c.W << "x" << c.H << " aspect " << c.aspect;
    EXPECT_EQ(r.w, c.rw) << c.W << "x" << c.H << " aspect " << c.aspect;
    EXPECT_EQ(r.h, c.rh) << c.W << "x" << c.H << " aspect " << c.aspect;
  }
}

TEST(Renderer, ChoiceListAndApply) {
  const char *drivers[] = {"opengl", "opengles2", "software", "", nullptr, "vulkan", "d1", "d2",
                           "d3", "d4", "d5", "d6", "d7", "d8", "d9"};
  // Of the 15 entries, "opengles2", the empty name and the null one are left out. The list is
  // "auto" plus "opengl", "software", "vulkan" and d1 to d8, which makes 12; d9 no longer fits.
  // Indexes used further down refer to this list.
  RendererEnumerateFrom(drivers, 15);
  ASSERT_EQ(g_renderer_count, 12);
  EXPECT_STREQ(g_renderer_id[0], "auto");
  EXPECT_STREQ(g_renderer_id[1], "opengl");
  EXPECT_STREQ(g_renderer_id[2], "software");
  EXPECT_STREQ(g_renderer_label[2], "Software");
  EXPECT_STREQ(g_renderer_label[3], "Vulkan");
  EXPECT_STREQ(g_renderer_id[11], "d8");
  EXPECT_STREQ(g_renderer_label_ptr[11], "d8");

  // Names match by exact case, so "Auto" is reported as not available and entry 0 is taken
  // instead.
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "Auto");
  testing::internal::CaptureStderr();
  EXPECT_EQ(RendererChoice(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Renderer 'Auto' is not available"),
            std::string::npos);
  // With no renderer named, OutputMethod decides: 1 picks "software" (entry 2), 2 picks "opengl"
  // (entry 1) and 0 picks "auto".
  g_config.Renderer[0] = 0;
  g_config.OutputMethod = 1;
  EXPECT_EQ(RendererChoice(), 2);
  // "auto", as the settings writer stores an empty choice, defers to
  // OutputMethod the same way.
  snprintf(g_config.Renderer, sizeof(g_config.Renderer), "auto");
  g_config.OutputMethod = 2;
  EXPECT_EQ(RendererChoice(), 1);
  g_config.OutputMethod = 0;
  EXPECT_EQ(RendererChoice(), 0);
  RendererApply(3);
  EXPECT_STREQ(g_config.Renderer, "vulkan");
  EXPECT_EQ(g_config.OutputMethod, 0);
  // An index past the list falls back to "auto" instead of reading outside the tables.
  RendererApply(99);
  EXPECT_STREQ(g_config.Renderer, "auto");
  // Applying "software" also sets OutputMethod to 1, the value that led to the same entry above,
  // so the two settings agree.
  RendererApply(2);
  EXPECT_EQ(g_config.OutputMethod, 1);
}

// The first two calls show the flags overriding the position: a corner point counts as normal
// under the first flag, and a point in the middle can be dragged under the second. With both off,
// points up to 20 pixels from the right and bottom edges still resize, and where two edge bands
// meet the corner wins over either edge.
TEST(Renderer, HitTestAreas) {
  EXPECT_EQ(HitTestFor(5, 5, 640, 480, true, false), sdl3::kHitTestNormal);
  EXPECT_EQ(HitTestFor(300, 300, 640, 480, false, true), sdl3::kHitTestDraggable);
  EXPECT_EQ(HitTestFor(5, 5, 640, 480, false, false), sdl3::kHitTestResizeTopLeft);
  EXPECT_EQ(HitTestFor(300, 5, 640, 480, false, false), sdl3::kHitTestResizeTop);
  EXPECT_EQ(HitTestFor(630, 5, 640, 480, false, false), sdl3::kHitTestResizeTopRight);
  EXPECT_EQ(HitTestFor(5, 470, 640, 480, false, false), sdl3::kHitTestResizeBottomLeft);
  EXPECT_EQ(HitTestFor(620, 460, 640, 480, false, false), sdl3::kHitTestResizeBottomRight);
  EXPECT_EQ(HitTestFor(5, 200, 640, 480, false, false), sdl3::kHitTestResizeLeft);
  EXPECT_EQ(HitTestFor(620, 200, 640, 480, false, false), sdl3::kHitTestResizeRight);
  EXPECT_EQ(HitTestFor(300, 200, 640, 480, false, false), sdl3::kHitTestNormal);
}

// ---- Frame geometry, audio block size, ROM identity ----

int32_t g_hook_w, g_hook_h;
// The hook has no context argument, so the sizes it asks for travel through two globals that the
// test sets before each PreparePpuFrame call.
int32_t HookPrepare(int32_t, int32_t, int32_t *w, int32_t *h) {
  *w = g_hook_w;
  *h = g_hook_h;
  return 0;
}

// The margin is half the width beyond 256, rounded down: (800 - 256) / 2 = 272, and (257 - 256) /
// 2 = 0. Width and height are judged apart: 300 x 241 keeps its width and falls back to 224 lines,
// while 801 x 224 loses its width alone.
TEST(FramePreparation, HookSizesAreBoundedAndSetTheWidescreenMargin) {
  static DesktopGameHost host{};
  host.display_name = "t";
  host.prepare_frame = HookPrepare;
  host.widescreen_capable = 1;
  g_game = &host;
  struct Case { int32_t w, h, out_w, out_h, extra; } cases[] = {
      {800, 224, 800, 224, 272}, {801, 224, 256, 224, 0}, {257, 224, 257, 224, 0},
      {340, 0, 340, 224, 42},    {300, 241, 300, 224, 22}, {0, 240, 256, 240, 0},
      {200, 224, 256, 224, 0},  // no negative margin
  };
  for (const Case &c : cases) {
    g_hook_w = c.w;
    g_hook_h = c.h;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(g_snes_height, c.out_h) << c.w << "x" << c.h;
    EXPECT_EQ(g_ws_extra, c.extra) << c.w << "x" << c.h;
    // The active flag follows the margin and not the width, so a 257-column frame leaves it off.
    EXPECT_EQ(g_ws_active, c.extra != 0) << c.w << "x" << c.h;
  }
  // Without widescreen support widths up to 1024 are accepted but held to
  // the 800 columns of the host buffer the presenter reads; no margin.
  host.widescreen_capable = 0;
  g_hook_h = 224;
  // Past 1024 the request is refused and gives 256, whereas 801 to 1024 is cut to 800. A width of
  // 200 is kept here, though it fell back to 256 with widescreen support.
  for (auto [asked, got] : {std::pair<int, int>{1024, 800}, {801, 800}, {1025, 256}, {200, 200}}) {
    g_hook_w = asked;
    PreparePpuFrame();
    EXPECT_EQ(g_snes_width, got) << asked;
    EXPECT_EQ(g_ws_extra, 0) << asked;
  }
  g_game = nullptr;
}

// ---- Hotkeys: the dimmed pause and the window scale ----

// A backend that keeps what was presented.
std::vector<uint32_t> g_presented, g_drawing;
int g_draw_w;
void FakeBeginDraw(int w, int h, uint32_t **pixels, int *pitch) {
  // The caller draws straight into this vector's storage, so it must not be resized before
  // EndDraw. Clearing it makes pixels that were not written read as 0. Rows are packed, with a
  // pitch of w * 4 bytes.
  g_drawing.assign((size_t)w * h, 0);
  g_draw_w = w;
  *pixels = g_drawing.data();
  *pitch = w * 4;
}
// Copying here keeps the last finished picture intact while a later BeginDraw clears the drawing
// buffer.
void FakeEndDraw(void) { g_presented = g_drawing; }

TEST(Hotkeys, PauseDimmedPresentsTheFrozenPictureDarker) {
  // Being static, the host outlives an early return by a failed ASSERT, which would leave g_game
  // still pointing at it.
  static DesktopGameHost host{};
  host.display_name = "t";
  g_game = &host;
  g_renderer_funcs = {};
  g_renderer_funcs.BeginDraw = FakeBeginDraw;
  g_renderer_funcs.EndDraw = FakeEndDraw;
  // The shift binds tighter than the OR: the top 24 bits of the wrapped product become the colour
  // and alpha stays 0xFF. Neighbouring pixels differ, so a shifted or flat picture would not pass.
  for (int i = 0; i < 256 * 224; ++i) g_my_pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u) >> 8;
  DrawPpuFrameWithPerf();
  // The bright picture has to be copied before the pause, because the dimmed one replaces
  // g_presented.
  const std::vector<uint32_t> live = g_presented;
  ASSERT_EQ(live.size(), 256u * 224u);
  host_install_command_hooks();
  HandleCommand(kCmd_PauseDimmed, true);
  ASSERT_TRUE(g_paused);
  ASSERT_EQ(g_presented.size(), live.size());
  uint64_t live_sum = 0, dim_sum = 0;
  for (size_t i = 0; i < live.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const uint32_t l = live[i] >> shift & 0xFF, d = g_presented[i] >> shift & 0xFF;
      // 96 is 255 - 159 and the division truncates: a channel of 255 becomes 96, and 100 becomes
      // 37. Alpha is not compared.
      ASSERT_EQ(d, l * 96 / 255) << i;  // black at alpha 159 over the picture
      live_sum += l;
      dim_sum += d;
    }
  }
  // 96 / 255 is about 0.38, below one half. The strict compare also rules out an all-black
  // picture, for which both sums would be 0.
  EXPECT_LT(dim_sum * 2, live_sum);
  // Emptied first, so that a picture presented during the resume would show up.
  g_presented.clear();
  HandleCommand(kCmd_PauseDimmed, true);  // resuming presents nothing
  EXPECT_FALSE(g_paused);
  EXPECT_TRUE(g_presented.empty());
  g_renderer_funcs = {};
  g_game = nullptr;
}

// SDL's dummy display is 1024 x 768 and tells no border sizes (31, 1, 1, 1
// are assumed): with 320 x 240 per step the largest scale that fits is 3.
TEST(Hotkeys, WindowScaleFollowsTheDisplaysUsableBounds) {
  // This has to come before Init, which is where SDL picks its video driver.
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo));
  static DesktopGameHost host{};
  host.display_name = "t";
  g_game = &host;
  // PreparePpuFrame writes this global too, so the test sets the width its expected sizes rest on.
  g_snes_width = 256;
  g_window = sdl3::CreateWindow("t", 640, 480, sdl3::kWindowResizable);
  ASSERT_NE(g_window, nullptr);
  g_current_window_scale = 2;
  // From scale 2, one step up gives 3: 720 lines plus 32 for the top and bottom borders is 752,
  // within 768. Scale 4 would need 1280 x 960, so the second step changes nothing. The step of -5
  // stops at 1 instead of going negative.
  const struct { int delta, scale, w, h; } steps[] = {{1, 3, 960, 720}, {1, 3, 960, 720}, {-5, 1, 320, 240}};
  for (const auto &st : steps) {
    ChangeWindowScale(st.delta);
    int w = 0, h = 0;
    sdl3::GetWindowSize(g_window, &w, &h);
    EXPECT_EQ(g_current_window_scale, st.scale) << st.delta;
    EXPECT_EQ(w, st.w) << st.delta;
    EXPECT_EQ(h, st.h) << st.delta;
  }
  sdl3::DestroyWindow(g_window);
  g_window = nullptr;
  g_game = nullptr;
  sdl3::Quit();
}

TEST(HostAudio, FramesPerBlockAndRomIdentity) {
  // A block is one sixtieth of a second: 48000 / 60 = 800 and 32040 / 60 = 534.
  EXPECT_EQ(HostFramesPerBlock(48000), 800);
  EXPECT_EQ(HostFramesPerBlock(44100), 735);
  EXPECT_EQ(HostFramesPerBlock(32040), 534);
  uint8_t sha[32];
  uint32_t crc = 0;
  const std::string hex64 = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
  // The hash needs exactly 64 hex digits and the CRC exactly 8, in either case. The leftmost pair
  // becomes byte 0, so the first "FF" lands in byte 16. One digit too few, a character that is not
  // hex, or a null hash makes the parse fail.
  ASSERT_TRUE(HostParseRomIdentity(hex64.c_str(), "DEADbeef", sha, &crc));
  EXPECT_EQ(sha[0], 0x00);
  EXPECT_EQ(sha[1], 0x11);
  EXPECT_EQ(sha[16], 0xFF);
  EXPECT_EQ(sha[31], 0x00);
  EXPECT_EQ(crc, 0xDEADBEEFu);
  EXPECT_FALSE(HostParseRomIdentity(hex64.c_str(), "DEADbee", sha, &crc));
  EXPECT_FALSE(HostParseRomIdentity(hex64.c_str(), "DEADbeeg", sha, &crc));
  EXPECT_FALSE(HostParseRomIdentity(hex64.substr(1).c_str(), "DEADbeef", sha, &crc));
  EXPECT_FALSE(HostParseRomIdentity(nullptr, "DEADbeef", sha, &crc));
}

// The callback's priming rule against the machine's S-DSP ring.
void FillRing(uint32_t frames) {
  Dsp *dsp = g_snes->apu->dsp;
  // Every slot gets a loud sample, so silence in the output cannot come from the ring's content.
  // With the read index at 0, the write index is the number of frames available.
  for (uint32_t i = 0; i < kDspRingFrames; ++i) dsp->ring[i] = DspFrame{1000, -1000};
  dsp->ringRead = 0;
  dsp->ringWrite = frames;
}
uint32_t RingFrames() { return dsp_available(g_snes->apu->dsp); }

TEST(HostAudio, CallbackPrimesAboveThresholdAndRunsDry) {
  FILE *f = fopen(VORNAK_ROM_DIR "/hostmain_pad.sfc", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> rom(1 << 16);
  rom.resize(fread(rom.data(), 1, rom.size(), f));
  fclose(f);
  RtlRegisterGame(snes_generic_frame_driver_game_info("audio"));
  snes_free(g_snes);  // the machine of an earlier run
  ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
  // At this output rate a block of 534 output frames uses up about 534 ring frames, which the
  // counts below depend on.
  RtlSetAudioOutputRate(32040);
  g_audio_channels = 2;
  g_frames_per_block = HostFramesPerBlock(32040);
  std::vector<int16_t> block((size_t)g_frames_per_block * 2);
  g_audiobuffer = block.data();
  // The callback is given sizes in bytes: two channels of two bytes each make 4 per frame, so 2136
  // for a block.
  const int one_block = g_frames_per_block * 4;

  FillRing(2000);  // not above 2135: silence, nothing consumed
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  EXPECT_EQ(RingFrames(), 2000u);
  for (int16_t v : block) EXPECT_EQ(v, 0);

  FillRing(2200);  // primed: a three-block request takes three consecutive blocks
  AudioStreamCallback(nullptr, nullptr, 3 * one_block, 3 * one_block);
  // 2200 - 1602 leaves about 598. The tolerance leaves room for the renderer to take a few frames
  // more or less than it puts out.
  EXPECT_NEAR((double)RingFrames(), 2200.0 - 3 * 534, 12.0);

  // The threshold matters for starting, not for going on: 1000 is far below it and is still
  // consumed.
  FillRing(1000);  // still primed: output follows the ring below the threshold
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  EXPECT_LT(RingFrames(), 1000u);

  FillRing(3);  // runs dry: the block after this one is silence again
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  // While primed, 1000 frames were played. That 1500 now stay untouched shows that the priming was
  // lost and that the full threshold applies again.
  FillRing(1500);
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  EXPECT_EQ(RingFrames(), 1500u);

  // Unprimed at exactly 3 frames left, not at 4. The renderer is held in its
  // own priming, so a block takes nothing and the ring keeps what was put in.
  FillRing(2200);
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  // This follows a block that primes the callback again. Restarting the renderer leaves the
  // callback's own priming alone, as the check after four frames shows.
  rtl_audio_render_restart_stream();
  FillRing(4);
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  EXPECT_TRUE(HostAudioPrimed());
  FillRing(3);
  AudioStreamCallback(nullptr, nullptr, one_block, one_block);
  EXPECT_FALSE(HostAudioPrimed());
  // The buffer belongs to the local vector, so the global must be cleared before the vector goes
  // away.
  g_audiobuffer = nullptr;
}

// ---- Dumps ----

std::string FreshCwd(const char *name) {
  // The process id keeps test processes running at the same time apart, and remove_all clears what
  // an earlier process with the same id may have left.
  std::string d = std::string(testing::TempDir()) + "/hostmain_" + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  remove_scratch_dir_at_exit(d);
  // The working directory belongs to the whole process and is not put back, so later tests run
  // here too unless they change it.
  EXPECT_EQ(chdir(d.c_str()), 0);
  return d;
}

TEST(StateDump, EmptyDirectoryNoPictureAndFailure) {
  FreshCwd("statedump");
  // An empty directory name means the current one, which is where the files are looked for. 131072
  // bytes is the full 128 KiB of work RAM.
  EXPECT_EQ(snes_state_dump("", "s", nullptr, 0, 0, 224, 5), 0);
  EXPECT_EQ(std::filesystem::file_size("s.wram.bin"), 131072u);
  EXPECT_FALSE(std::filesystem::exists("s.fb.bmp"));
  EXPECT_FALSE(std::filesystem::exists("s.fb.bgrx"));
  FILE *f = fopen("s.info.json", "r");
  ASSERT_NE(f, nullptr);
  char line[512] = {};
  ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
  fclose(f);
  // Without a picture the first line still gives a width of 256, but a height of 0 although the
  // call passes 224.
  EXPECT_NE(std::string(line).find("\"frame\": 5, \"fb_width\": 256, \"fb_height\": 0,"),
            std::string::npos) << line;
  // A directory where a file must go: reported, and the result is -1.
  std::filesystem::create_directory("t.wram.bin");
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_state_dump(".", "t", nullptr, 0, 0, 0, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("state_dump: cannot open './t.wram.bin'"),
            std::string::npos);
}

TEST(FrameDump, WindowAndFiles) {
  std::string d = FreshCwd("framedump");
  // The window opens at 100 and closes at 99, so it is empty: frame 100 lies past the end and
  // frame 99 before the start.
  ScopedEnv env("VORNAK_FRAMEDUMP_START", "100");
  env.set("VORNAK_FRAMEDUMP_END", "99");
  env.set("VORNAK_FRAMEDUMP_PIXELS", "1");
  testing::internal::CaptureStdout();
  FrameDump_Init("fd");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("framedump: writing to 'fd' frames 100..99"),
            std::string::npos);
  EXPECT_EQ(g_framedump_callback, framedump_callback);
  framedump_callback(100, g_ram);
  framedump_callback(99, g_ram);
  EXPECT_TRUE(std::filesystem::is_empty("fd"));
  // The value is read with its 0x prefix as hexadecimal, so the window opens at frame 16, the
  // first frame dumped below.
  env.set("VORNAK_FRAMEDUMP_START", "0x10");
  env.set("VORNAK_FRAMEDUMP_END", "");  // empty: no limit
  testing::internal::CaptureStdout();
  FrameDump_Init("fd");
  testing::internal::GetCapturedStdout();
  framedump_callback(16, g_ram);
  EXPECT_EQ(std::filesystem::file_size("fd/frame_000016_wram.bin"), 131072u);
  EXPECT_TRUE(std::filesystem::exists("fd/frame_000016.json"));
  uint32_t px[4 * 2] = {};
  FrameDump_Present(16, px, 16, 4, 2);
  // A BMP has 54 bytes of headers, followed here by 4 x 2 pixels of 4 bytes: 86 in total.
  EXPECT_EQ(std::filesystem::file_size("fd/frame_000016.bmp"), 54u + 4 * 2 * 4);
  // Frame 17 lies inside the open-ended window, so a missing file can be put down to the pitch: 8
  // bytes where a row needs 16.
  FrameDump_Present(17, px, 8, 4, 2);  // pitch below width x 4: refused
  EXPECT_FALSE(std::filesystem::exists("fd/frame_000017.bmp"));
}

// ---- Input scripts ----

// Script files live in one folder of this process, removed at its end.
std::string WriteScript(const char *name, const char *text) {
  // The initialiser runs on the first call alone, so the folder is made and its removal registered
  // once, however many scripts are written.
  static const std::string dir = [] {
    std::string d = std::string(testing::TempDir()) + "/hostmain_scripts_" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    remove_scratch_dir_at_exit(d);
    return d;
  }();
  std::string path = dir + "/" + name;
  FILE *f = fopen(path.c_str(), "w");
  fputs(text, f);
  fclose(f);
  return path;
}

// The script is loaded once per process; each case starts without one.
class InputScript : public ::testing::Test {
 protected:
  void SetUp() override { ScriptResetForTesting(); }
};

TEST_F(InputScript, ButtonMasksAndHexBytes) {
  // The prefix covers the one name it stands before. "a" is 0x100 and moves up 12 bits for the
  // second pad, giving 0x100000, while "b" stays with the first pad as 0x1.
  EXPECT_EQ(ParseButtonMask("p2:a+b"), 0x100001u);
  // An empty name voids the whole mask, unlike the unknown name further down, which is reported
  // and dropped while "a" is kept.
  EXPECT_EQ(ParseButtonMask("a++b"), 0u);
  EXPECT_EQ(ParseButtonMask("start|select,up"), 0x1Cu);
  EXPECT_EQ(ParseButtonMask("p1:r"), 0x800u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ParseButtonMask("a+zz"), 0x100u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: unknown button 'zz'"),
            std::string::npos);
  EXPECT_EQ(ParseButtonMask("A"), 0u);  // names are lower case only
  int n = 0;
  // The caller owns the returned array and must release it with delete[]. Null means the text was
  // refused, as for an odd digit count, empty text or a character that is not hex.
  uint8_t *b = ParseHexBytes(0x10, "aBff", &n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(b[0], 0xAB);
  EXPECT_EQ(b[1], 0xFF);
  delete[] b;
  EXPECT_EQ(ParseHexBytes(0x10, "abc", &n), nullptr);
  EXPECT_EQ(ParseHexBytes(0x10, "", &n), nullptr);
  EXPECT_EQ(ParseHexBytes(0x10, "zz", &n), nullptr);
  EXPECT_EQ(ParseHexBytes(0x1FFFF, "0102", &n), nullptr);  // would end past work RAM
  // Two bytes from 0x1FFFE end exactly at 0x20000, the size of work RAM, so this is the last
  // address that fits them.
  b = ParseHexBytes(0x1FFFE, "0102", &n);
  EXPECT_NE(b, nullptr);
  delete[] b;
}

TEST_F(InputScript, WaitPressTimeline) {
  LoadInputScript(WriteScript("timeline.txt", "wait 10\npress a 2  # A for two frames\nquit\n").c_str());
  // The wait makes no entry of its own; it delays the command after it, leaving the press and the
  // quit.
  ASSERT_EQ(ScriptEntryCount(), 2);
  std::string seq;
  // The limit of 20 ends the loop if the script never quits. The expected run is 14 passes: ten
  // waiting, two pressing, one idle and the one that meets the quit.
  for (int i = 0; i < 20 && !g_script_quit; ++i) seq += TickScript() ? 'A' : '.';
  EXPECT_EQ(seq, "..........AA..");  // the pass that sees quit gives no input either
  EXPECT_TRUE(g_script_quit);
  EXPECT_FALSE(g_script_failed);
  EXPECT_EQ(g_script_controllers, 1u);
}

TEST_F(InputScript, UntilLinesAreCheckedAndTimeOut) {
  testing::internal::CaptureStderr();
  // Addresses are hex offsets into work RAM, up to 1ffff. A 16-bit read at 1ffff would need a byte
  // past the end, and 7e0010 is out of range. The last number in "until 10 == 5 5" is the limit in
  // frames. Refused lines are skipped, and the rest of the script still loads.
  LoadInputScript(WriteScript("until.txt",
                              "until16 1ffff == 1234\n"
                              "until 7e0010 == 1\n"
                              "until 10 >= 1\n"
                              "until 10\n"
                              "until16 1fffe == 1\n"
                              "until 1ffff != 0\n"
                              "poke 10 abc\n"
                              "bogus\n"
                              "until 10 == 5 5\n")
                      .c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("script: bad until16 line: until16 1ffff == 1234"), std::string::npos);
  EXPECT_NE(err.find("script: bad until line: until 7e0010 == 1"), std::string::npos);
  EXPECT_NE(err.find("script: bad until line: until 10 >= 1"), std::string::npos);
  EXPECT_NE(err.find("script: bad until line: until 10"), std::string::npos);
  EXPECT_NE(err.find("script: unknown command 'bogus'"), std::string::npos);
  // Accepted: until16 1fffe, until 1ffff, until 10 == 5 5.
  ASSERT_EQ(ScriptEntryCount(), 3);
  // The 16-bit compare takes the low byte first, so 1 followed by 0 reads as 0x0001.
  g_ram[0x1FFFE] = 1;
  g_ram[0x1FFFF] = 0;
  // until16 1fffe == 1 holds; until 1ffff != 0 waits.
  testing::internal::CaptureStdout();
  EXPECT_EQ(TickScript(), 0u);
  g_ram[0x1FFFF] = 7;
  EXPECT_EQ(TickScript(), 0u);  // holds now; chains into until 10 == 5 (fails once)
  // Starts at 1 for the pass just made, in which the last condition was already tested. With a
  // limit of 5, that pass and five more make 6. The bound of 50 ends the loop should the timeout
  // never come.
  int ticks = 1;
  g_ram[0x10] = 0;
  while (!g_script_quit && ticks < 50) {
    TickScript();
    ticks++;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(g_script_failed);
  // Failed on the chained pass and then on five more: the sixth failure reports.
  EXPECT_EQ(ticks, 6);
  EXPECT_NE(out.find("until 00010 timed out after 5 frames"), std::string::npos);
  EXPECT_NE(out.find("until 1FFFF ok after 1 frames"), std::string::npos);
}

TEST_F(InputScript, PokesForcePokesAndQuit) {
  LoadInputScript(WriteScript("pokes.txt",
                              "poke 100 beef\n"
                              "forcepoke 200 77\n"
                              "pokefor 300 01 0\n"
                              "quit\nquit\n")
                      .c_str());
  ASSERT_EQ(ScriptEntryCount(), 5);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 20 && !g_script_quit; ++i) TickScript();
  std::string out = testing::internal::GetCapturedStdout();
  // Bytes go to memory in the order written, so "beef" puts BE at 100 and EF at 101. A pokefor
  // with a frame count of 0 still writes its byte once.
  EXPECT_EQ(g_ram[0x100], 0xBE);
  EXPECT_EQ(g_ram[0x101], 0xEF);
  EXPECT_EQ(g_ram[0x300], 0x01);
  // Overwriting the byte shows that a forced poke is applied again on each call, even after the
  // script has quit.
  g_ram[0x200] = 0;
  ScriptApplyForcePokes();
  EXPECT_EQ(g_ram[0x200], 0x77);
  // The run ends at the first quit.
  EXPECT_EQ(out.find("quit"), out.rfind("quit"));
}

TEST_F(InputScript, BadTurboEndsTheRunAsFailedAndWaitOnlyLoadsNothing) {
  testing::internal::CaptureStderr();
  LoadInputScript(WriteScript("turbo.txt", "turbo maybe\n").c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("script: expected 'turbo on' or 'turbo off'"),
            std::string::npos);
  // Unlike the malformed lines in the until test, a bad turbo line ends the run while loading,
  // before a single tick.
  EXPECT_TRUE(g_script_quit);
  EXPECT_TRUE(g_script_failed);
  // SetUp runs once per test, so a second script within the same test needs its own reset.
  ScriptResetForTesting();
  testing::internal::CaptureStdout();
  LoadInputScript(WriteScript("waits.txt", "wait 3\nwait 4\n").c_str());
  // A wait only delays a command that follows it. With none there, no entry results and the
  // "loaded" message is not printed.
  EXPECT_EQ(ScriptEntryCount(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("loaded"), std::string::npos);
}

}  // namespace
