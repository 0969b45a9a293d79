// The launcher's gamepad poll over SDL virtual gamepads: devices are opened
// (and logged) once, released when they go away, and at most eight are
// listed; a pad is at rest only with every axis within +-7999.
#include <gtest/gtest.h>

#include <string>

#include "launcher/launcher_input.h"
#include "platform/sdl/sdl3_gamepad.h"

namespace {

class LauncherInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo | sdl3::kInitGamepad)) << sdl3::GetError(); }
  void TearDown() override {
    launcher_input_shutdown();
    for (sdl3::Joystick *j : handles_) sdl3::CloseJoystick(j);
    sdl3::Quit();
  }
  sdl3::JoystickID Plug(const char *name, sdl3::Joystick **js = nullptr) {
    // 20 buttons: all SDL2 maps on a virtual pad (misc and paddles too;
    // a touchpad would need a touchpad).
    sdl3::VirtualJoystickDesc desc{sdl3::kJoystickTypeGamepad, 6, 20, 0, name};
    sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
    EXPECT_NE(id, 0u) << sdl3::GetError();
    sdl3::Joystick *j = sdl3::OpenJoystick(id);
    handles_.push_back(j);
    if (js) *js = j;
    return id;
  }
  // The launcher's UI loop pumps events every frame; device state follows.
  static void Pump() {
    sdl3::Event ev;
    while (sdl3::PollEvent(&ev)) {
    }
  }
  static int Poll(LauncherGamepadInfo *records, int capacity) {
    Pump();
    return launcher_input_poll(records, capacity, true);
  }
  static size_t Count(const std::string &s, const std::string &needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
  }
  std::vector<sdl3::Joystick *> handles_;
};

TEST_F(LauncherInput, OpensOnceLogsOnceAndClosesWhenDetached) {
  sdl3::Joystick *js = nullptr;
  sdl3::JoystickID id = Plug("launcher pad", &js);
  LauncherGamepadInfo rec[4];
  testing::internal::CaptureStderr();
  ASSERT_EQ(Poll(rec, 4), 1);
  ASSERT_EQ(Poll(rec, 4), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "[launcher] gamepad opened: id=" + std::to_string(id) +
                           " name=\"launcher pad\" guid=" + rec[0].guid + " mapping=\""),
            1u)
      << err;
  EXPECT_EQ(rec[0].instance_id, id);
  EXPECT_STREQ(rec[0].name, "launcher pad");
  EXPECT_EQ(std::string(rec[0].guid).size(), 32u);
  EXPECT_EQ(rec[0].gyro_valid, 0);  // no gyro on a virtual pad

  const struct {
    int axis, value;
    bool at_rest;
  } axes[] = {{0, 7999, true}, {0, 8000, false}, {0, -8000, false}, {1, -7999, true},
              {3, 8000, false}, {0, 0, true}};
  for (const auto &a : axes) {
    sdl3::SetJoystickVirtualAxis(js, a.axis, (int16_t)a.value);
    Pump();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), a.at_rest) << a.axis << " = " << a.value;
    sdl3::SetJoystickVirtualAxis(js, a.axis, 0);
  }
  // A pulled trigger is not at rest either.
  sdl3::SetJoystickVirtualAxis(js, sdl3::kGamepadAxisRightTrigger, 32767);
  Pump();
  EXPECT_FALSE(launcher_input_gamepad_at_rest(id));
  sdl3::SetJoystickVirtualAxis(js, sdl3::kGamepadAxisRightTrigger, -32768);
  Pump();
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));

  sdl3::SetJoystickVirtualButton(js, sdl3::kGamepadButtonSouth, true);
  sdl3::SetJoystickVirtualButton(js, 19, true);  // the fourth paddle: SDL3's left paddle 2
  Pump();
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 1u | 1u << 19);
  EXPECT_FALSE(launcher_input_gamepad_at_rest(id));

  // Detached: the next poll closes the slot; the pad no longer reports.
  ASSERT_TRUE(sdl3::DetachVirtualJoystick(id));
  EXPECT_EQ(Poll(rec, 4), 0);
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), 0u);
  EXPECT_TRUE(launcher_input_gamepad_at_rest(id));
  // Plugged in again: opened and logged again.
  testing::internal::CaptureStderr();
  sdl3::JoystickID again = Plug("launcher pad");
  EXPECT_EQ(Poll(rec, 4), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "[launcher] gamepad opened: id=" + std::to_string(again)), 1u) << err;
}

TEST_F(LauncherInput, NinePadsListEight) {
  sdl3::JoystickID ids[9];
  for (int i = 0; i < 9; ++i) ids[i] = Plug(("pad " + std::to_string(i)).c_str());
  LauncherGamepadInfo rec[16];
  testing::internal::CaptureStderr();
  ASSERT_EQ(Poll(rec, 16), 8);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "[launcher] gamepad opened:"), 8u) << err;
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rec[i].instance_id, ids[i]);

  // A smaller array lists fewer; the pads no longer listed are closed.
  EXPECT_EQ(Poll(rec, 3), 3);
  sdl3::SetJoystickVirtualButton(handles_[0], 0, true);
  sdl3::SetJoystickVirtualButton(handles_[5], 0, true);
  Pump();
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 1u);
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[5]), 0u);
  EXPECT_EQ(Poll(nullptr, 3), 0);
  EXPECT_EQ(Poll(rec, 0), 0);

  launcher_input_shutdown();
  EXPECT_EQ(launcher_input_gamepad_button_mask(ids[0]), 0u);  // closed
}

}  // namespace
