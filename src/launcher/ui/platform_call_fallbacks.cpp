// Stand-in answers for the launcher platform services the UI calls, for a
// build that does not link the launcher's window, gamepad, picker and debug
// layers: text passes through unchanged, no boot marks, no native dialog
// (the built-in browser serves every request), no textures, no pads, no
// script. They are weak: the real layers' definitions take their place
// wherever those are linked.
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/launcher_platform_calls.h"

#define VORNAK_WEAK __attribute__((weak))

VORNAK_WEAK const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
VORNAK_WEAK void launcher_boot_timing_mark(const char *) {}

VORNAK_WEAK LauncherTexture *launcher_texture_load(LauncherTexture *t, const char *) {
  if (t) *t = LauncherTexture{};
  return t;
}
VORNAK_WEAK LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *t, const char *, int) {
  if (t) *t = LauncherTexture{};
  return t;
}
VORNAK_WEAK void launcher_texture_free(LauncherTexture *t) {
  if (t) t->id = 0;
}

VORNAK_WEAK bool launcher_native_file_picker_available(void) { return false; }
VORNAK_WEAK int launcher_try_pick_file(const char *, const char *const *, int, const char *, char *buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  return -2;
}
VORNAK_WEAK int launcher_try_pick_save_file(const char *, const char *const *, int, const char *, char *buf,
                                            size_t size) {
  if (buf && size) buf[0] = '\0';
  return -2;
}
VORNAK_WEAK int launcher_try_pick_folder(const char *, char *buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  return -2;
}

VORNAK_WEAK int launcher_input_poll(LauncherGamepadInfo *, int, bool) { return 0; }
VORNAK_WEAK uint32_t launcher_input_gamepad_button_mask(uint32_t) { return 0; }
VORNAK_WEAK bool launcher_input_gamepad_at_rest(uint32_t) { return true; }
VORNAK_WEAK void launcher_input_shutdown(void) {}

VORNAK_WEAK void launcher_platform_refresh_metrics(LauncherPlatform *) {}
VORNAK_WEAK void launcher_platform_present(LauncherPlatform *) {}
VORNAK_WEAK void launcher_debug_init(void) {}
VORNAK_WEAK void launcher_debug_step(LauncherPlatform *, LauncherModel *) {}
