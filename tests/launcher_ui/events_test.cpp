// Event routing into binding captures, and the SDL glue's latching of
// presses and releases within one frame.
#include "service_doubles.h"
#include "ui_frames.h"

namespace {

using imgui_glue::kKeyDown;
using imgui_glue::kKeyUp;

// SDL forms the keycode of a key without a character as its scancode with bit 30 set: 0x3E |
// 0x40000000.
constexpr int32_t kKeyF5 = 0x4000003E;  // SDLK_F5
// SDL's scancode for A. The Glue tests also pass it to ImGui as the key index, so events and
// queries must use the same number.
constexpr int kScanA = 4;

// Tests here follow one order: init_model, begin a capture on m_, then feed events and see whether
// the capture flags have dropped. A capture begun before init_model would act on a model that is
// not set up.
class EventRouting : public UiFrames {};

TEST_F(EventRouting, HotkeyCaptureWaitsThroughModifiersAndStoresTheChord) {
  init_model();
  launcher_model_begin_hk_capture(&m_, 0);
  event(key(kKeyDown, imgui_glue::kScanLShift, 0x400000E1, imgui_glue::kModLShift));
  EXPECT_TRUE(m_.capture.hotkey) << "Shift alone keeps the capture waiting";
  event(key(kKeyDown, imgui_glue::kScanF5, kKeyF5, imgui_glue::kModLShift));
  EXPECT_FALSE(m_.capture.hotkey);
  // Read back from disk with no save call in between, so ending the capture must itself write the
  // file.
  std::string ini = read_text(path("config.ini"));
  size_t section = ini.find("[KeyMap]");
  ASSERT_NE(section, std::string::npos) << ini;
  // Searching from the section header on keeps a match in an earlier section from passing.
  EXPECT_NE(ini.find("Shift+F5", section), std::string::npos) << ini;
  EXPECT_STREQ(m_.hotkey_labels[0], "Shift+F5");
}

TEST_F(EventRouting, HeldBackspaceClearsAKeyBindingOnce) {
  init_model();
  launcher_model_begin_capture(&m_, 0);
  // Gives the slot a key first, so that clearing it later is a visible change of label.
  event(key(kKeyDown, kScanA, 'a'));
  ASSERT_FALSE(m_.capture.capturing);
  // Copied into a string because the label in m_ is rewritten when the binding changes.
  std::string bound = m_.key_labels[0][0];
  ASSERT_FALSE(bound.empty());

  launcher_model_begin_capture(&m_, 0);
  // The last argument marks a key repeat. Someone still holding Backspace when the capture opens
  // must not clear the binding; a fresh press is needed.
  event(key(kKeyDown, imgui_glue::kScanBackspace, imgui_glue::kKeyBackspace, 0, true));
  EXPECT_TRUE(m_.capture.capturing) << "a repeat neither clears nor binds";
  EXPECT_EQ(bound, m_.key_labels[0][0]);
  event(key(kKeyDown, imgui_glue::kScanBackspace, imgui_glue::kKeyBackspace));
  EXPECT_FALSE(m_.capture.capturing);
  EXPECT_NE(bound, m_.key_labels[0][0]);
  std::string cleared = m_.key_labels[0][0];
  event(key(kKeyDown, imgui_glue::kScanBackspace, imgui_glue::kKeyBackspace, 0, true));
  EXPECT_EQ(cleared, m_.key_labels[0][0]) << "the capture has ended; further repeats go to the UI";
}

TEST_F(EventRouting, EscapeEndsAllThreeCaptures) {
  init_model();
  // Set directly, since starting the captures one by one would not show that a single Escape ends
  // them together.
  m_.capture.capturing = m_.capture.hotkey = m_.capture.camera = true;
  event(key(kKeyDown, imgui_glue::kScanEscape, imgui_glue::kKeyEscape));
  EXPECT_FALSE(m_.capture.capturing);
  EXPECT_FALSE(m_.capture.hotkey);
  EXPECT_FALSE(m_.capture.camera);
}

// Instance 0 matches the fourth argument most pad tests give launcher_model_set_source; a press
// from another instance is ignored by the capture.
imgui_glue::Event pad_button(int button) {
  imgui_glue::Event e{};
  e.kind = imgui_glue::kPadButtonDown;
  e.instance_id = 0;
  e.button = button;
  return e;
}

imgui_glue::Event pad_axis(int axis, int value) {
  imgui_glue::Event e{};
  e.kind = imgui_glue::kPadAxis;
  e.instance_id = 0;
  e.axis = axis;
  e.axis_value = value;
  return e;
}

TEST_F(EventRouting, PlayStationFirstIndexTakesOnlyDpadUp) {
  // Must precede init_model, which picks the profile; the assertion on its id guards the rest of
  // the test.
  host_.console_name = "PLAYSTATION";
  init_model();
  ASSERT_STREQ(m_.profile->id, "psx");
  launcher_model_set_source(&m_, 0, 2, 0, "Pad", "03000000aaaa");
  launcher_model_begin_pad_capture(&m_, 0);
  ASSERT_TRUE(m_.capture.pad);
  // Neither press may end the capture, although both come from the player's own pad. Only button
  // 11 is accepted for this first index.
  event(pad_button(12));  // d-pad down
  event(pad_button(0));   // A
  EXPECT_TRUE(m_.capture.capturing);
  event(pad_button(11));  // d-pad up
  EXPECT_FALSE(m_.capture.capturing);
}

TEST_F(EventRouting, AxisBindsFromTwentyThousand) {
  init_model();
  launcher_model_set_source(&m_, 0, 2, 0, "Pad", "03000000aaaa");
  launcher_model_begin_pad_capture(&m_, 0);
  // One short of the threshold in both directions, so the check cannot pass by looking at the
  // sign; 20000 itself is enough to bind.
  event(pad_axis(1, 19999));
  event(pad_axis(1, -19999));
  EXPECT_TRUE(m_.capture.capturing);
  event(pad_axis(1, 20000));
  EXPECT_FALSE(m_.capture.capturing);
}

TEST_F(EventRouting, PadEventsOfAnotherPlayerPadAreIgnored) {
  init_model();
  // The pad belongs to instance 3, while pad_button reports instance 0.
  launcher_model_set_source(&m_, 0, 2, 3, "Pad", "03000000aaaa");
  launcher_model_begin_pad_capture(&m_, 0);
  event(pad_button(0));  // instance 0, not the player's 3
  EXPECT_TRUE(m_.capture.capturing);
}

TEST_F(EventRouting, QuitAndCloseSetTheFlagAndPadPressesArmNavigation) {
  init_model();
  imgui_glue::Event e{};
  e.kind = imgui_glue::kWindowClose;
  event(e);
  EXPECT_TRUE(quit_);
  // This flag is not part of m_, so it is cleared by hand in case an earlier pad press left it
  // set.
  s_pad_nav_armed = false;
  // Well above the 20000 that binds an axis, so the flag stays false because of the kind of event
  // and not its strength.
  imgui_glue::Event axis = pad_axis(0, 32000);
  event(axis);
  EXPECT_FALSE(s_pad_nav_armed) << "sticks alone never arm gamepad navigation";
  event(pad_button(0));
  EXPECT_TRUE(s_pad_nav_armed);
}

// ---- Glue ------------------------------------------------------------------
class Glue : public UiFrames {
 protected:
  // One bare frame; `body` runs between NewFrame and Render.
  template <typename F>
  void bare_frame(F body) {
    // The glue goes first because ImGui::NewFrame samples the input state it has filled in; the
    // other way round, events would show one frame late. The fixed window position below keeps
    // measured rectangles valid for later clicks.
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("glue");
    body();
    ImGui::End();
    ImGui::Render();
  }
};

// Both events arrive before any frame. Were they applied together, the key would look untouched,
// so the glue shows the press in the first frame and holds the release for the second.
TEST_F(Glue, KeyDownAndUpInOneFrameReadPressedThenReleased) {
  init_model();
  event(key(kKeyDown, kScanA, 'a'));
  event(key(kKeyUp, kScanA, 'a'));
  // down_after starts true so that the final check fails if the second body never runs.
  bool pressed = false, released = false, down_after = true;
  bare_frame([&] { pressed = ImGui::IsKeyPressed(kScanA, false); });
  bare_frame([&] {
    released = ImGui::IsKeyReleased(kScanA);
    down_after = ImGui::IsKeyDown(kScanA);
  });
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(released);
  EXPECT_FALSE(down_after);
}

TEST_F(Glue, MotionPressAndReleaseInOneFrameActivateTheButtonUnderThePointer) {
  init_model();
  ImRect rect;
  bool clicked = false;
  auto body = [&] {
    ImGui::SetCursorPos(ImVec2(100, 100));
    if (ImGui::Button("target", ImVec2(80, 30))) clicked = true;
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  // This frame only measures: the button's rectangle must be known before the pointer can be aimed
  // at it.
  bare_frame(body);
  click_events(rect.GetCenter());
  bare_frame(body);
  EXPECT_FALSE(clicked) << "the press shows first";
  // ImGui's button fires on release, so the click needs this second frame after the events.
  bare_frame(body);
  EXPECT_TRUE(clicked);
}

TEST_F(Glue, ModifiersComeFromTheKeyEvent) {
  init_model();
  event(key(kKeyDown, imgui_glue::kScanLCtrl, 0x400000E0, imgui_glue::kModLCtrl));
  // Each starts as the opposite of what is expected, so both must really be read from ImGui.
  bool ctrl = false, shift = true;
  bare_frame([&] {
    ctrl = ImGui::GetIO().KeyCtrl;
    shift = ImGui::GetIO().KeyShift;
  });
  EXPECT_TRUE(ctrl);
  EXPECT_FALSE(shift);
}

}  // namespace
