/*
 * Connects a standard runtime menu to a plain settings record, so tests can drive the menu with
 * key events and check the outcome in public fields. Keys enter through press or handle_event and
 * go to the menu as navigation codes. The menu answers through the static callbacks registered at
 * construction, which find the host again through the user pointer and then read or write settings
 * or bump a counter. A separate pair of functions builds the colour-bar picture.
 */
#include "runtime_ui/test_host.h"

#include <cstring>

TestHost::TestHost(uint64_t capabilities) {
  RecompRuntimeUiStandardDesc desc{};
  desc.base.title = "Brasswick";
  // The callbacks are static and cast this pointer back to TestHost, so the host must stay at one
  // address while the menu exists.
  desc.base.user_data = this;
  desc.base.get_value = get_value;
  desc.base.set_value = set_value;
  desc.base.activate = activate;
  desc.base.on_changed = on_changed;
  desc.base.on_open_changed = on_open_changed;
  desc.base.system_name = "SUPER NINTENDO";
  desc.capabilities = capabilities;
  desc.view_mode_flags = RECOMP_RUNTIME_UI_VIEW_FIXED | RECOMP_RUNTIME_UI_VIEW_ADAPTIVE;
  menu_ = recomp_runtime_ui_create_standard(&desc);
}

TestHost::~TestHost() { recomp_runtime_ui_destroy(menu_); }

// Looks the item's id up in a table of member pointers and returns the address of the matching
// field in settings, or nullptr for an id without a value. Reads and writes both come through
// here, so they cannot disagree on a binding.
int *TestHost::setting_for(const RuntimeUiItem *item) {
  struct Binding {
    const char *id;
    int TestHostSettings::*field;
  };
  static const Binding kBindings[] = {
      {"display.fullscreen", &TestHostSettings::fullscreen},
      {"display.window_scale", &TestHostSettings::window_scale},
      {"display.view_mode", &TestHostSettings::view_mode},
      {"graphics.linear_filter", &TestHostSettings::linear_filter},
      {"audio.enabled", &TestHostSettings::audio_enabled},
      {"audio.volume", &TestHostSettings::volume},
  };
  for (const Binding &b : kBindings)
    if (strcmp(item->id, b.id) == 0) return &(settings.*b.field);
  return nullptr;
}

int TestHost::get_value(void *user, const RuntimeUiItem *item, int *out) {
  int *setting = static_cast<TestHost *>(user)->setting_for(item);
  // An unknown id reports 0 and leaves *out untouched.
  if (!setting) return 0;
  *out = *setting;
  return 1;
}

int TestHost::set_value(void *user, const RuntimeUiItem *item, int value) {
  int *setting = static_cast<TestHost *>(user)->setting_for(item);
  if (!setting) return 0;
  *setting = value;
  return 1;
}

int TestHost::activate(void *user, const RuntimeUiItem *item) {
  auto *host = static_cast<TestHost *>(user);
  if (strcmp(item->id, "system.resume") == 0) {
    recomp_runtime_ui_close(host->menu_);
  } else if (strcmp(item->id, "system.save_state") == 0) {
    ++host->settings.saves;
  } else if (strcmp(item->id, "system.load_state") == 0) {
    ++host->settings.loads;
  } else if (strcmp(item->id, "system.reset") == 0) {
    ++host->settings.resets;
  } else {
    return 0;
  }
  return 1;
}

void TestHost::on_changed(void *user) { ++static_cast<TestHost *>(user)->changed_calls; }

void TestHost::on_open_changed(void *user, int open) {
  auto *host = static_cast<TestHost *>(user);
  // The conditional yields the counter itself, so exactly one of the two is incremented.
  ++(open ? host->opened_calls : host->closed_calls);
}

bool TestHost::handle_event(const sdl3::Event &event) {
  if (event.type != sdl3::kEventKeyDown && event.type != sdl3::kEventKeyUp) return false;
  int code;
  switch (event.key.key) {
    case kKeyEscape: code = RUNTIME_UI_EVENT_MENU; break;
    case kKeyBackspace: code = RUNTIME_UI_EVENT_BACK; break;
    case kKeyUp: code = RUNTIME_UI_EVENT_UP; break;
    case kKeyDown: code = RUNTIME_UI_EVENT_DOWN; break;
    case kKeyLeft: code = RUNTIME_UI_EVENT_LEFT; break;
    case kKeyRight: code = RUNTIME_UI_EVENT_RIGHT; break;
    case kKeyReturn: code = RUNTIME_UI_EVENT_ACCEPT; break;
    default: return false;
  }
  return recomp_runtime_ui_handle_input(menu_, code, event.type == sdl3::kEventKeyDown, event.key.repeat) != 0;
}

// The result is the menu's answer to the key down alone; the answer to the key up is dropped.
bool TestHost::press(int32_t key, bool repeat) {
  sdl3::Event event{};
  event.type = sdl3::kEventKeyDown;
  event.key.key = key;
  event.key.repeat = repeat;
  bool consumed = handle_event(event);
  event.type = sdl3::kEventKeyUp;
  event.key.repeat = false;
  handle_event(event);
  return consumed;
}

uint32_t test_picture_pixel(int x, int, int width, int) {
  static const uint32_t kBars[8] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                    0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFFC0C0C0};
  // Needs 0 <= x < width, as x == width would index past the table. With width 780, x = 97 gives
  // 776 / 780 = bar 0 and x = 98 gives 784 / 780 = bar 1.
  return kBars[(x * 8) / width];
}

std::vector<uint32_t> test_picture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = test_picture_pixel(x, y, width, height);
  return pixels;
}
