// The launcher's debug script: "DUV_SCRIPT" split into up to 64 commands,
// one run per frame after the frame is drawn and before it is presented, so
// a "shot:" captures exactly the frame the script has reached. Commands
// switch views, start captures, resize the window, inject input into SDL's
// queue, wait (a number of frames, or until the picture has a size), capture
// PNGs and quit.
#include "launcher/launcher_debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stb/stb_image_write.h>
#include <vector>

#include "host/gl_functions.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/launcher_platform.h"
#include "runtime/util.h"

namespace {

// Script text past this length is cut off by the snprintf in launcher_debug_init.
constexpr size_t kScriptChars = 2047;
constexpr int kMaxCommands = 64;
constexpr size_t kTextChars = 255;

// The entries of commands point into text, so text must stay untouched once it is split. next is
// the index of the command to run, and wait counts the frames still to skip.
struct Script {
  char text[kScriptChars + 1];
  const char *commands[kMaxCommands];
  int count, next, wait;
  // While positive, the script holds until a frame is drawn at this size
  // (a resize reaches the window after a window-system round trip).
  int hold_width, hold_height;
  bool active;
  // Static storage keeps the pointer handed to PushTextInputEvent valid after run_text returns;
  // the next "text:" command overwrites it.
  char injected_text[kTextChars + 1];
};
Script g_script;

// Sets *rest to what follows the prefix, and only on a match.
bool starts_with(const char *s, const char *prefix, const char **rest) {
  size_t n = strlen(prefix);
  if (strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

// Cuts the text in place by turning each ';' into a terminator. Leading blanks are skipped,
// trailing ones stay part of the command, and empty pieces are dropped: "view:settings;
// wait:3;;quit" gives "view:settings", "wait:3" and "quit". Pieces beyond kMaxCommands are
// ignored.
void split_commands(Script &s) {
  char *cursor = s.text;
  while (cursor && s.count < kMaxCommands) {
    char *end = strchr(cursor, ';');
    if (end) *end = '\0';
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    if (*cursor) s.commands[s.count++] = cursor;
    cursor = end ? end + 1 : nullptr;
  }
}

// A name missing from the table leaves the view as it is, without a message.
void run_view(LauncherModel *m, const char *name) {
  static const struct { const char *name; int view; } kViews[] = {
      {"dashboard", kViewDashboard}, {"settings", kViewSettings}, {"controller", kViewController},
      {"netplay", kViewNetplay},     {"assist_tools", kViewAssist}, {"credits", kViewCredits},
      {"lobby", kViewLobby},         {"netplay_mode", kViewNetplayMode},
  };
  for (const auto &v : kViews) {
    if (strcmp(name, v.name) != 0) continue;
    if (v.view == kViewNetplay) {
      // The netplay page starts over: nothing listed yet, no status line.
      m->np.listed_once = false;
      m->np.status_line[0] = '\0';
    }
    launcher_model_set_view(m, v.view);
    return;
  }
}

// Takes a size such as "1280x720"; a malformed or non-positive one is ignored.
void run_size(LauncherPlatform *p, const char *arg) {
  int w = 0, h = 0;
  if (sscanf(arg, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !p || !p->window) return;
  sdl3::SetWindowSize(p->window, w, h);
  launcher_platform_refresh_metrics(p);
}

// Only records the size; holding_for_size compares it with the platform's pixel size on later
// steps. The numbers are pixels, while "size:" sets window units, so the two differ where a window
// unit covers more than one pixel.
void run_wait_size(LauncherPlatform *p, const char *arg) {
  int w = 0, h = 0;
  if (sscanf(arg, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || !p || !p->window) return;
  g_script.hold_width = w;
  g_script.hold_height = h;
}

// True while a "waitsize:" has not yet seen a frame drawn at its size.
bool holding_for_size(const LauncherPlatform *p) {
  if (g_script.hold_width <= 0) return false;
  // Without a platform there is no size to compare, so the hold is released instead of blocking
  // the script forever.
  if (p && (p->pixel_width != g_script.hold_width || p->pixel_height != g_script.hold_height)) return true;
  // Clearing the hold makes it one-shot, and the next command runs in this same step.
  g_script.hold_width = g_script.hold_height = 0;
  return false;
}

void run_click(LauncherPlatform *p, const char *arg) {
  float x = 0, y = 0;
  if (sscanf(arg, "%f,%f", &x, &y) != 2 || !p) return;
  sdl3::WarpMouseInWindow(p->window, x, y);
  // The motion is queued ahead of the press, so the queue's reader meets the new position before
  // the button goes down.
  sdl3::PushMouseMotionEvent(p->window, x, y);
  sdl3::PushMouseButtonEvent(p->window, true, 1, 1, x, y);
  sdl3::PushMouseButtonEvent(p->window, false, 1, 1, x, y);
}

void run_key(LauncherPlatform *p, const char *name) {
  int32_t key = sdl3::GetKeyFromName(strcmp(name, "escape") == 0 ? "Escape" : name);
  // Zero means the name matched no key; the script reports it and carries on.
  if (!key) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  sdl3::PushKeyEvent(p ? p->window : nullptr, true, key);
  sdl3::PushKeyEvent(p ? p->window : nullptr, false, key);
}

void run_text(LauncherPlatform *p, const char *text) {
  snprintf(g_script.injected_text, sizeof g_script.injected_text, "%s", text);
  sdl3::PushTextInputEvent(p ? p->window : nullptr, g_script.injected_text);
}

// The colon belongs to each prefix, so "wait:" cannot match a "waitsize:" command.
void run_command(LauncherPlatform *p, LauncherModel *m, const char *cmd) {
  const char *arg = nullptr;
  if (starts_with(cmd, "view:", &arg)) {
    run_view(m, arg);
  } else if (starts_with(cmd, "player:", &arg)) {
    int n = atoi(arg);
    // Clamped to 0..7: "player:9" selects 7 and "player:-2" selects 0.
    m->selected_player = n < 0 ? 0 : n > 7 ? 7 : n;
  } else if (starts_with(cmd, "capbtn:", &arg)) {
    launcher_model_begin_capture(m, atoi(arg));
  } else if (starts_with(cmd, "caphk:", &arg)) {
    launcher_model_begin_hk_capture(m, atoi(arg));
  } else if (starts_with(cmd, "size:", &arg)) {
    run_size(p, arg);
  } else if (starts_with(cmd, "click:", &arg)) {
    run_click(p, arg);
  } else if (starts_with(cmd, "key:", &arg)) {
    run_key(p, arg);
  } else if (starts_with(cmd, "text:", &arg)) {
    run_text(p, arg);
  } else if (starts_with(cmd, "waitsize:", &arg)) {
    run_wait_size(p, arg);
  } else if (starts_with(cmd, "wait:", &arg)) {
    int n = atoi(arg);
    // With "wait:3" the next three steps only count down, and the fourth runs the following
    // command.
    g_script.wait = n > 0 ? n : 0;
  } else if (starts_with(cmd, "shot:", &arg)) {
    if (p) launcher_capture_png(arg, p->pixel_width, p->pixel_height);
  } else if (strcmp(cmd, "quit") == 0) {
    m->action = kActionQuit;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

// Appends, so the PNG comes out whole however many pieces the encoder delivers.
void write_png_to(void *context, void *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// The framebuffer as 8-bit RGB rows, top row first (GL's rows start at the
// bottom).
bool read_frame_rgb(int width, int height, std::vector<uint8_t> *rgb) {
  if (!gl.ReadPixels || !gl.PixelStorei) return false;
  size_t w = (size_t)width, h = (size_t)height;
  std::vector<uint8_t> rgba(w * h * 4);
  rgb->resize(w * h * 3);
  // Rows must be tightly packed to fit rgba. Under an alignment of 8, an odd width would pad each
  // row by four bytes and write past the buffer.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  for (size_t y = 0; y < h; ++y) {
    // Flips the picture: with h = 720, output row 0 comes from GL row 719.
    const uint8_t *src = rgba.data() + (h - 1 - y) * w * 4;
    uint8_t *dst = rgb->data() + y * w * 3;
    for (size_t x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 0];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 2];
    }
  }
  return true;
}

}  // namespace

void launcher_debug_init(void) {
  g_script = Script{};
  const char *text = getenv("DUV_SCRIPT");
  if (!text || !*text) return;
  snprintf(g_script.text, sizeof g_script.text, "%s", text);
  split_commands(g_script);
  // A script made only of separators and blanks has no commands and stays inactive.
  g_script.active = g_script.count > 0;
  if (g_script.active) fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

bool launcher_debug_active(void) { return g_script.active; }

void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model) {
  // Once an action is chosen, by the script or by the player, no further command runs.
  if (!g_script.active || !model || model->action != kActionNone) return;
  if (g_script.wait > 0) {
    --g_script.wait;
    return;
  }
  if (holding_for_size(platform)) return;
  if (g_script.next >= g_script.count) {
    // Running off the end quits the launcher, so a script needs no closing "quit".
    model->action = kActionQuit;
    return;
  }
  run_command(platform, model, g_script.commands[g_script.next++]);
}

bool launcher_capture_png(const char *path, int pixel_width, int pixel_height) {
  if (pixel_width < 1 || pixel_height < 1 || !path) return false;
  bool ok = false;
  try {
    std::vector<uint8_t> rgb, png;
    // The PNG is encoded in memory first, so the file is written only after reading and encoding
    // have both succeeded.
    ok = read_frame_rgb(pixel_width, pixel_height, &rgb) &&
         stbi_write_png_to_func(write_png_to, &png, pixel_width, pixel_height, 3, rgb.data(), pixel_width * 3) &&
         WriteFileAtomic(path, png.data(), png.size(), false);
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  if (ok) fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, pixel_width, pixel_height);
  else fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}
