// A small host of the runtime menu for the tests: a standard menu over its
// own settings record, SDL key events mapped to the menu's navigation
// events, and a fixture picture the menu is drawn over.
#pragma once
#include <cstdint>
#include <vector>

#include "launcher/ui/recomp_runtime_ui.h"
#include "platform/sdl/sdl3.h"

// SDL keycodes the host maps (the same numbers in SDL2 and SDL3).
constexpr int32_t kKeyEscape = 27, kKeyReturn = 13, kKeyBackspace = 8;
constexpr int32_t kKeyRight = 0x4000004F, kKeyLeft = 0x40000050, kKeyDown = 0x40000051, kKeyUp = 0x40000052;

// Display, Graphics, Audio and System items.
constexpr uint64_t kTestHostCapabilities =
    RECOMP_RUNTIME_UI_CAP_FULLSCREEN | RECOMP_RUNTIME_UI_CAP_WINDOW_SCALE | RECOMP_RUNTIME_UI_CAP_VIEW_MODE |
    RECOMP_RUNTIME_UI_CAP_LINEAR_FILTER | RECOMP_RUNTIME_UI_CAP_AUDIO_ENABLED | RECOMP_RUNTIME_UI_CAP_VOLUME |
    RECOMP_RUNTIME_UI_CAP_RESUME | RECOMP_RUNTIME_UI_CAP_SAVE_STATE | RECOMP_RUNTIME_UI_CAP_LOAD_STATE |
    RECOMP_RUNTIME_UI_CAP_RESET;

struct TestHostSettings {
  int fullscreen = 0;
  int window_scale = 3;
  int view_mode = 0;
  int linear_filter = 0;
  int audio_enabled = 1;
  int volume = 100;
  int saves = 0, loads = 0, resets = 0;
};

class TestHost {
 public:
  explicit TestHost(uint64_t capabilities = kTestHostCapabilities);
  ~TestHost();
  TestHost(const TestHost &) = delete;
  TestHost &operator=(const TestHost &) = delete;

  RecompRuntimeUi *menu() const { return menu_; }
  // A key event through the host's map; true when the menu consumed it (a
  // key the menu does not take goes to the game).
  bool handle_event(const sdl3::Event &event);
  bool press(int32_t key, bool repeat = false);  // key down, then key up

  TestHostSettings settings;
  int changed_calls = 0;
  int opened_calls = 0;
  int closed_calls = 0;

 private:
  static int get_value(void *user, const RuntimeUiItem *item, int *out);
  static int set_value(void *user, const RuntimeUiItem *item, int value);
  static int activate(void *user, const RuntimeUiItem *item);
  static void on_changed(void *user);
  static void on_open_changed(void *user, int open);
  int *setting_for(const RuntimeUiItem *item);

  RecompRuntimeUi *menu_ = nullptr;
};

// The fixture picture: eight vertical colour bars over the whole buffer.
uint32_t test_picture_pixel(int x, int y, int width, int height);
std::vector<uint32_t> test_picture(int width, int height);
