// Player cards over SDL virtual gamepads under the dummy video driver:
// choosing a gamepad as player 1's source copies its saved profile into
// [GamepadMap] (and the page's rename dialog names it), player 2 cannot take
// the same pad, and without a pad the combo offers a disabled placeholder.
// A test executable of its own, as it needs the real gamepad layer that the
// other UI tests replace.
#include "launcher/launcher_input.h"
#include "platform/sdl/sdl3_gamepad.h"
#include "ui_frames.h"

#include <cstdlib>
#include <vector>

namespace {

// SDL virtual gamepads under the dummy video driver.
class ControllerPads : public UiFrames {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    UiFrames::SetUp();
    g_pad_count = 0;
    ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo | sdl3::kInitGamepad)) << sdl3::GetError();
  }
  void TearDown() override {
    launcher_input_shutdown();
    for (sdl3::Joystick *j : handles_) sdl3::CloseJoystick(j);
    sdl3::Quit();
    g_pad_count = 0;
    UiFrames::TearDown();
  }
  void plug(const char *name) {
    sdl3::VirtualJoystickDesc desc{sdl3::kJoystickTypeGamepad, 6, 20, 0, name};
    sdl3::JoystickID id = sdl3::AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << sdl3::GetError();
    handles_.push_back(sdl3::OpenJoystick(id));
    poll();
  }
  // What the UI loop does every frame before drawing.
  void poll() {
    sdl3::Event ev;
    while (sdl3::PollEvent(&ev)) {
    }
    g_pad_count = launcher_input_poll(g_pads, 8, false);
  }
  // Opens the source combo of a player card and clicks the entry.
  void choose_in_card(int player, const std::string &entry) {
    char card[16];
    snprintf(card, sizeof card, "player%d", player);
    ImRect combo = item(window(card), "##src");
    ASSERT_GT(combo.GetWidth(), 0) << card;
    click(combo.GetCenter());
    ImRect row = item(window("##Combo_00"), entry.c_str());
    ASSERT_GT(row.GetWidth(), 0) << entry;
    click(row.GetCenter());
  }
  std::vector<sdl3::Joystick *> handles_;
};

TEST_F(ControllerPads, ChosenGamepadCopiesItsProfileAndIsDisabledForTheOtherPlayer) {
  plug("Virtual Pad");
  ASSERT_EQ(g_pad_count, 1);
  std::string guid = g_pads[0].guid;
  write_text(path("config.ini"), "[GamepadMap]\nControls = DpadUp\n\n[Controller." + guid +
                                     "]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, "
                                     "L2, R2\nDeadzone = 30\nName = My Pad\n");
  init_model();
  launcher_model_set_source(&m_, 0, 1, 0, nullptr, nullptr);
  launcher_model_set_source(&m_, 1, 1, 0, nullptr, nullptr);
  frames(3);
  choose_in_card(0, "Virtual Pad##" + guid);
  EXPECT_EQ(m_.settings.input_source[0], 2);
  EXPECT_EQ(std::string(m_.settings.controller_guid[0]), guid);
  EXPECT_EQ(m_.settings.deadzone[0], 30);
  EXPECT_STREQ(m_.gamepad_name[0], "My Pad");
  EXPECT_NE(read_text(path("config.ini"))
                .find("[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, L2, R2\n"),
            std::string::npos)
      << read_text(path("config.ini"));

  // The controller page renames the pad's profile through its dialog.
  launcher_model_open_config(&m_, 0);
  frames(2);
  ImRect rename = item(window("cfg_src"), "Rename");
  ASSERT_GT(rename.GetWidth(), 0);
  click(rename.GetCenter());
  ImRect ok = item(window("Rename Controller"), "OK");
  ASSERT_GT(ok.GetWidth(), 0);
  click(ok.GetCenter());
  EXPECT_NE(read_text(path("config.ini")).find("Name = My Pad\nNameCustom = 1\n"), std::string::npos)
      << read_text(path("config.ini"));
  frames(2);
  EXPECT_EQ(window("Rename Controller"), nullptr);
  launcher_model_set_view(&m_, kViewDashboard);

  // Player 2 sees the pad but cannot take it.
  frames(2);
  choose_in_card(1, "Virtual Pad##" + guid);
  EXPECT_EQ(m_.settings.input_source[1], 1);
  EXPECT_STREQ(m_.settings.controller_guid[1], "");
}

TEST_F(ControllerPads, NoGamepadEntryWithoutPads) {
  init_model();
  frames(3);
  ImRect combo = item(window("player0"), "##src");
  click(combo.GetCenter());
  // The placeholder is drawn disabled: clicking it changes nothing.
  ImRect row = item(window("##Combo_00"), "(no gamepad connected)");
  ASSERT_GT(row.GetWidth(), 0);
  click(row.GetCenter());
  EXPECT_EQ(m_.settings.input_source[0], 0);
  ASSERT_NE(window("##Combo_00"), nullptr);
  ImRect keyboard = item(window("##Combo_00"), "Keyboard");
  ASSERT_GT(keyboard.GetWidth(), 0);
  click(keyboard.GetCenter());
  EXPECT_EQ(m_.settings.input_source[0], 1);
}

}  // namespace
