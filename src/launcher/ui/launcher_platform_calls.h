// Calls the launcher UI makes into the launcher's platform services that
// are declared here until their own headers land: the text hook and boot
// marks of the run flow, the launcher's textures and the native file
// dialogs. One declaration each, with the run flow's and platform's names.
#pragma once
#include <cstddef>

// Every visible launcher text passes through here (translation hook; the
// text itself today, "" for null).
const char *launcher_i18n_text(const char *text);
// A boot-timing mark ("lth:..."); prints only when boot timing is on.
void launcher_boot_timing_mark(const char *label);

// An OpenGL texture of the launcher window; id 0 is no texture.
struct LauncherTexture {
  unsigned id;
  int width, height;
};
LauncherTexture *launcher_texture_load(LauncherTexture *t, const char *path);
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *t);

// The desktop's native dialogs. The try variants answer 1 chosen, 0
// cancelled or refused, anything else when the dialog could not run.
bool launcher_native_file_picker_available(void);
int launcher_try_pick_file(const char *title, const char *const *patterns, int count, const char *description,
                           char *buf, size_t size);
int launcher_try_pick_save_file(const char *title, const char *const *patterns, int count,
                                const char *description, char *buf, size_t size);
int launcher_try_pick_folder(const char *title, char *buf, size_t size);
