// The host's gamepad slots driven by SDL virtual joysticks: every device
// event goes through HandleDeviceEvent, as in the main loop. Each test
// starts SDL and ends it with the slots closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_gamepad.h"
#include "host/host_state.h"
#include "host/qir_config.h"
#include "support/scoped_env.h"
#include "support/temp_workdir.h"

namespace {

// Pad-word bits (player 1; player 2 adds 12).
constexpr uint32_t kB = 0x1, kSelect = 0x4, kUp = 0x10, kDown = 0x20, kLeft = 0x40, kRight = 0x80,
                   kA = 0x100, kX = 0x200, kR = 0x800;

class HostPads : public TempWorkDirTest {
 protected:
  HostPads() : TempWorkDirTest("vornak_pads", "") {}

  // config.ini with these lines, then SDL with gamepads.
  void Start(const std::string &config = "") {
    write_text(path("config.ini"), config);
    ConfigResetForTesting();
    ParseConfigFile(path("config.ini").c_str());
    ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo | sdl3::kInitGamepad)) << sdl3::GetError();
  }
  void TearDown() override {
    OverlaySelftestPadStop();
    CloseAllGamepads();
    for (sdl3::Joystick *j : handles_) sdl3::CloseJoystick(j);
    sdl3::Quit();
    TempWorkDirTest::TearDown();
  }

  struct Pad {
    sdl3::JoystickID id = 0;
    sdl3::Joystick *js = nullptr;
  };
  Pad Plug(const char *name, uint16_t type = sdl3::kJoystickTypeGamepad) {
    sdl3::VirtualJoystickDesc desc{type, 6, 15, 0, name};
    Pad p;
    p.id = sdl3::AttachVirtualJoystick(&desc);
    EXPECT_NE(p.id, 0u) << sdl3::GetError();
    p.js = sdl3::OpenJoystick(p.id);
    handles_.push_back(p.js);
    return p;
  }
  // Everything pending goes through the host's device-event path.
  void Pump() {
    sdl3::Event ev;
    while (sdl3::PollEvent(&ev)) HandleDeviceEvent(ev);
  }
  void Button(const Pad &p, int button, bool down) {
    sdl3::SetJoystickVirtualButton(p.js, button, down);
    Pump();
  }
  void Axis(const Pad &p, int axis, int value) {
    sdl3::SetJoystickVirtualAxis(p.js, axis, (int16_t)value);
    Pump();
  }
  static std::string TakeStdout() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::vector<sdl3::Joystick *> handles_;
  ScopedEnv env_;
};

TEST_F(HostPads, ButtonsGoThroughTheChordMapAndUnplugReleasesThem) {
  Start();
  testing::internal::CaptureStdout();
  Pad pad = Plug("pad one");
  Pump();
  EXPECT_NE(TakeStdout().find("Found controller 'pad one' assigning to player 1\n"), std::string::npos);
  ASSERT_EQ(g_gamepad[0].instance_id, (int32_t)pad.id);
  EXPECT_EQ(g_gamepad[1].instance_id, -1);

  Button(pad, sdl3::kGamepadButtonSouth, true);
  EXPECT_EQ(g_pad_buttons, kB);  // the south button is the SNES B
  Button(pad, sdl3::kGamepadButtonEast, true);
  EXPECT_EQ(g_pad_buttons, kB | kA);
  Button(pad, sdl3::kGamepadButtonEast, false);
  EXPECT_EQ(g_pad_buttons, kB);

  // Unplugged while B is held: the slot is free and B does not stay down.
  Axis(pad, sdl3::kGamepadAxisLeftY, -20000);
  EXPECT_EQ(g_gamepad[0].stick_bits, kUp);
  ASSERT_TRUE(sdl3::DetachVirtualJoystick(pad.id));
  Pump();
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[0].stick_bits, 0);
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(HostPads, StickSectorsBeyondTheDeadZone) {
  Start();
  Pad pad = Plug("stick pad");
  Pump();
  ASSERT_EQ(g_gamepad[0].instance_id, (int32_t)pad.id);
  EXPECT_EQ(g_config.GamepadDeadzone, 3277);
  const struct {
    int x, y;
    uint8_t bits;
  } rows[] = {
      {3000, 0, 0},                    // inside the dead zone
      {3277, 0, kRight},               // at it
      {0, 3277, kDown},
      {-3277, 0, kLeft},
      {0, -3277, kUp},
      {0, -32767, kUp},                // X * Y is -0.0: up, not down
      {-32768, 0, kLeft},
      {32767, 32767, kDown | kRight},  // X^2 + Y^2 beyond 32 bits
      {-32768, 32767, kDown | kLeft},
      {-32768, -32768, kUp | kLeft},
      {32767, -32768, kUp | kRight},
      {2317, 2317, 0},                 // just inside on the diagonal
      {2318, 2318, kDown | kRight},
      {30000, 10000, kRight},
      {10000, 30000, kDown},
      {0, 0, 0},
  };
  for (const auto &r : rows) {
    sdl3::SetJoystickVirtualAxis(pad.js, sdl3::kGamepadAxisLeftX, (int16_t)r.x);
    sdl3::SetJoystickVirtualAxis(pad.js, sdl3::kGamepadAxisLeftY, (int16_t)r.y);
    Pump();
    EXPECT_EQ(g_gamepad[0].stick_bits, r.bits) << "(" << r.x << ", " << r.y << ")";
  }
}

TEST_F(HostPads, RawJoystickTriggersActAsButtonsWithABand) {
  Start("[GamepadMap]\nTurbo = L2\n");
  testing::internal::CaptureStdout();
  Pad raw = Plug("raw stick", sdl3::kJoystickTypeUnknown);
  Pump();
  EXPECT_NE(TakeStdout().find("Found unmapped raw joystick 'raw stick' assigning to player 1\n"),
            std::string::npos);
  ASSERT_EQ(g_gamepad[0].instance_id, (int32_t)raw.id);
  EXPECT_EQ(g_gamepad[0].raw, 1);

  const uint32_t left = 1u << kPadButtonLeftTrigger;
  const struct {
    int value;
    bool held;
  } steps[] = {{15999, false}, {16000, true}, {14000, true}, {12000, true},
               {11999, false}, {12000, false}, {32767, true}, {0, false}};
  for (const auto &s : steps) {
    Axis(raw, sdl3::kGamepadAxisLeftTrigger, s.value);
    EXPECT_EQ((g_gamepad[0].held & left) != 0, s.held) << s.value;
    EXPECT_EQ(g_turbo, s.held) << s.value;  // L2 is bound to Turbo
  }
  Axis(raw, sdl3::kGamepadAxisRightTrigger, 20000);
  EXPECT_TRUE(g_gamepad[0].held & (1u << kPadButtonRightTrigger));

  // Raw buttons take the gamepad numbers: north is the SNES X.
  Button(raw, sdl3::kGamepadButtonNorth, true);
  EXPECT_EQ(g_pad_buttons, kX);
  // Unplugging a raw joystick closes it and frees the slot.
  ASSERT_TRUE(sdl3::DetachVirtualJoystick(raw.id));
  Pump();
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_pad_buttons, 0u);
}

TEST_F(HostPads, AThirdPadGetsNoSlotAndAFreedSlotIsTakenAgain) {
  Start();
  testing::internal::CaptureStdout();
  Pad a = Plug("pad a"), b = Plug("pad b");
  Pump();
  Pad c = Plug("pad c");
  Pump();
  std::string out = TakeStdout();
  EXPECT_NE(out.find("Found controller 'pad a' assigning to player 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Found controller 'pad b' assigning to player 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Found controller 'pad c' assigning to player 0\n"), std::string::npos) << out;
  EXPECT_EQ(g_gamepad[0].instance_id, (int32_t)a.id);
  EXPECT_EQ(g_gamepad[1].instance_id, (int32_t)b.id);
  Button(c, sdl3::kGamepadButtonSouth, true);
  EXPECT_EQ(g_pad_buttons, 0u);  // the third pad changes nothing

  Button(b, sdl3::kGamepadButtonSouth, true);
  EXPECT_EQ(g_pad_buttons, kB << 12);  // player 2's chords
  ASSERT_TRUE(sdl3::DetachVirtualJoystick(a.id));
  Pump();
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  testing::internal::CaptureStdout();
  Pad d = Plug("pad d");
  Pump();
  EXPECT_NE(TakeStdout().find("Found controller 'pad d' assigning to player 1\n"), std::string::npos);
  EXPECT_EQ(g_gamepad[0].instance_id, (int32_t)d.id);
}

TEST_F(HostPads, WithGamepad1DisabledASinglePadIsPlayer2) {
  Start("[Controller]\nSourceP1 = 0\nSourceP2 = 0\n[GamepadMap]\nEnableGamepad1 = false\n");
  EXPECT_EQ(host_pad_frame_word(0), 0u);  // nobody present
  testing::internal::CaptureStdout();
  Pad pad = Plug("lonely pad");
  Pump();
  EXPECT_NE(TakeStdout().find("Found controller 'lonely pad' assigning to player 2\n"),
            std::string::npos);
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[1].instance_id, (int32_t)pad.id);
  Button(pad, sdl3::kGamepadButtonSouth, true);
  EXPECT_EQ(g_pad_buttons, kB << 12);
  // Player 2 is present, player 1 is not; player 2's stick lands in
  // player 2's bits.
  Axis(pad, sdl3::kGamepadAxisLeftX, -30000);
  EXPECT_EQ(host_pad_frame_word(0), 1u << 31 | (uint32_t)kLeft << 12);
}

// The in-game launcher switched player 1's gamepad off: the live settings
// reopen the pads, and the held B of the old slot does not stay down.
TEST_F(HostPads, ReopeningAfterASettingChangeMovesThePad) {
  Start();
  Pad pad = Plug("pad");
  Pump();
  Button(pad, sdl3::kGamepadButtonSouth, true);
  ASSERT_EQ(g_pad_buttons, kB);
  g_config.EnableGamepad1 = false;
  testing::internal::CaptureStdout();
  ReopenGamepads();
  const std::string out = TakeStdout();
  EXPECT_NE(out.find("[Gamepad] SDL reports 1 joystick(s). enable_gamepad=[0,1]\n"
                     "[Gamepad]   #0 name=pad is_game_controller=1\n"
                     "Found controller 'pad' assigning to player 2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_gamepad[0].instance_id, -1);
  EXPECT_EQ(g_gamepad[1].instance_id, (int32_t)pad.id);
  EXPECT_EQ(g_pad_buttons, 0u);
  Button(pad, sdl3::kGamepadButtonSouth, false);
  Button(pad, sdl3::kGamepadButtonSouth, true);
  EXPECT_EQ(g_pad_buttons, kB << 12);
}

TEST_F(HostPads, TheFramesPadBitsHonourKeyboardDirectionsAndTheReleaseMask) {
  Start();
  Pad pad = Plug("pad");
  Pump();
  Axis(pad, sdl3::kGamepadAxisLeftX, 30000);
  Button(pad, sdl3::kGamepadButtonSouth, true);
  HostState s;
  g_input_state = 0;
  host_read_pads(s);
  EXPECT_EQ(s.pad_bits, kB | kRight);

  // A held keyboard direction of player 1 clears player 1's stick.
  g_input_state = kUp;
  host_keyboard_overrides_sticks();
  EXPECT_EQ(g_gamepad[0].stick_bits, 0);
  g_input_state = 0;

  // B was held when a modal screen closed: the guest sees it only after a
  // release and a new press.
  g_overlay_release_mask = kB;
  host_read_pads(s);
  EXPECT_EQ(s.pad_bits, 0u);
  Button(pad, sdl3::kGamepadButtonSouth, false);
  host_read_pads(s);
  EXPECT_EQ(g_overlay_release_mask, 0u);
  Button(pad, sdl3::kGamepadButtonSouth, true);
  host_read_pads(s);
  EXPECT_EQ(s.pad_bits, kB);

  // The browser's filter sits in front of the guest.
  host_set_guest_input_filter([](uint32_t p) { return p & ~kB; });
  host_read_pads(s);
  EXPECT_EQ(s.pad_bits, 0u);
  host_set_guest_input_filter(nullptr);
}

TEST_F(HostPads, GestureTexts) {
  const struct {
    const char *text;
    uint16_t pad_bits, raw_mask;
    bool enabled;
    const char *message;  // "" when nothing is printed (stdout, then stderr)
  } cases[] = {
      {"", 0x4, 0x100, true, ""},  // the default, Select+R3
      {"Start+Select", 0xC, 0, true, ""},
      {"  l3 +  R  ", 0x800, 0x80, true, ""},
      {"select junk+r3", 0x4, 0x100, true, ""},  // after a blank, up to '+' is ignored
      {"start", 0x4, 0x100, true, "[rewind] \"start\" is not a usable gesture; using Select+R3\n"},
      {"None", 0, 0, false, "[rewind] pad gesture disabled ([Controller] RewindGesture = none)\n"},
      {"L+Bogus", 0x4, 0x100, true,
       "[rewind] unknown button \"bogus\" in [Controller] RewindGesture\n"
       "[rewind] \"l+bogus\" is not a usable gesture; using Select+R3\n"},
      {"a+abcdefghijklmnopqrstuvwxyz", 0x4, 0x100, true,
       "[rewind] unknown button \"abcdefghijklmnopqrstuvw\" in [Controller] RewindGesture\n"
       "[rewind] \"a+abcdefghijklmnopqrstuvwxyz\" is not a usable gesture; using Select+R3\n"},
  };
  for (const auto &c : cases) {
    PadGesture g{};
    g.latched = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    PadGestureConfigure(&g, c.text, "Select+R3", "rewind", "RewindGesture");
    fflush(stderr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TakeStdout() + err, c.message) << c.text;
    EXPECT_EQ(g.pad_bits, c.pad_bits) << c.text;
    EXPECT_EQ(g.raw_mask, c.raw_mask) << c.text;
    EXPECT_EQ(g.enabled, c.enabled) << c.text;
    EXPECT_FALSE(g.latched) << c.text;
  }
}

TEST_F(HostPads, SelectAndRightStickClickFireRewindOncePerHold) {
  Start();
  host_configure_pad_gestures();
  Pad pad = Plug("pad");
  Pump();
  auto poll = [] {
    g_rewind_hotkey = false;
    host_poll_pad_gestures();
    return g_rewind_hotkey;
  };
  Button(pad, sdl3::kGamepadButtonBack, true);  // Select through the chord map
  EXPECT_FALSE(poll());
  Button(pad, sdl3::kGamepadButtonRightStick, true);
  EXPECT_TRUE(poll());
  EXPECT_FALSE(poll());  // still held: no second request
  Button(pad, sdl3::kGamepadButtonRightStick, false);
  EXPECT_FALSE(poll());
  Button(pad, sdl3::kGamepadButtonRightStick, true);
  EXPECT_TRUE(poll());
  // Without the in-game launcher the launcher gesture is off.
  EXPECT_FALSE(g_launcher_gesture.enabled);
  EXPECT_FALSE(g_open_launcher_hotkey);
}

// The self-test pad through both modal screens: what a modal loop does
// (ticking the self-test by pump number, the modal flag) is played here
// by hand. Returns what the self-test printed.
int g_closer_calls;

class HostPadsSelftest : public HostPads {
 protected:
  std::string Run(bool rewind_closes) {
    env_.set("VORNAK_OVERLAY_SELFTEST_PAD", "5");
    g_closer_calls = 0;
    Start();
    host_configure_pad_gestures();
    testing::internal::CaptureStdout();
    host_open_gamepads();
    // In place of the host's closer of the open screen, which opening the
    // gamepads installs.
    OverlaySelftestPadSetCloser([] { ++g_closer_calls; });
    Plug("another pad");  // the self-test pad is the only device taken
    Pump();
    EXPECT_TRUE(OverlaySelftestPadActive());
    EXPECT_EQ(g_gamepad[0].instance_id, (int32_t)OverlaySelftestPadId());
    EXPECT_EQ(g_gamepad[1].instance_id, -1);

    for (uint32_t f = 0; f <= 5; ++f) OverlaySelftestPadFrame(f);
    OverlaySelftestPadFrame(5);  // another pass on the same frame changes nothing
    Pump();
    EXPECT_EQ(g_pad_buttons, kSelect | kR);  // the browser's chord
    g_overlay_modal = true;
    const struct {
      uint32_t pump, pad;
    } browser[] = {{0, kSelect | kR}, {2, 0}, {6, kDown}, {9, 0}, {14, kB}};
    for (const auto &s : browser) {
      OverlaySelftestPadTick(s.pump);
      Pump();
      EXPECT_EQ(g_pad_buttons, s.pad) << "browser pump " << s.pump;
    }
    g_overlay_modal = false;
    OverlaySelftestPadFrame(6);
    Pump();
    EXPECT_EQ(g_pad_buttons, 0u);

    OverlaySelftestPadFrame(65);
    Pump();
    host_poll_pad_gestures();
    EXPECT_TRUE(g_rewind_hotkey);  // Select+R3 is the rewind gesture
    g_overlay_modal = true;
    OverlaySelftestPadTick(0);
    OverlaySelftestPadTick(2);
    OverlaySelftestPadTick(6);
    Pump();
    EXPECT_EQ(g_pad_buttons, kLeft);
    if (!rewind_closes) OverlaySelftestPadTick(40);
    g_overlay_modal = false;
    OverlaySelftestPadFrame(125);
    OverlaySelftestPadFrame(126);
    return TakeStdout();
  }
};

TEST_F(HostPadsSelftest, BothScreensOpenAndClose) {
  std::string out = Run(true);
  EXPECT_NE(out.find("[overlay_selftest_pad] virtual gamepad attached\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Gamepad]   #0 name=vornak self-test pad is_game_controller=1\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("[overlay_selftest_pad] frame 5: holding Select+R on the pad\n"
                     "[overlay_selftest_pad] frame 65: holding Select+R3 on the pad\n"
                     "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(g_closer_calls, 0);
}

TEST_F(HostPadsSelftest, ARewindStripThatStaysOpenIsClosedAndFails) {
  std::string out = Run(false);
  EXPECT_NE(out.find("[overlay_selftest_pad] FAIL: rewind did not close from the pad within 40 pumps\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[overlay_selftest_pad] FAIL\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("never opened"), std::string::npos) << out;
  EXPECT_EQ(g_closer_calls, 1);
}

}  // namespace
