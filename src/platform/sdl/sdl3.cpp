// SDL3-style operations over SDL2 (see sdl3.h). The translation is kept
// literal: flags and event numbers are mapped both ways, the audio stream is
// a byte queue that SDL2's pull callback drains, and everything SDL3 would
// report as a bool is reported as a bool.
#include "platform/sdl/sdl3.h"
#include "platform/sdl/sdl3_gamepad.h"
#include "platform/sdl/sdl3_x11_title.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace sdl3 {

// Wraps SDL2 handles in small heap structs and offers window, event, renderer, texture, audio and
// OpenGL calls over them. A Create call that gets its native object but cannot allocate the
// wrapper destroys the native object and returns null. Polled and awaited events both pass through
// TranslateEvent, and the Push functions queue events with SDL, so those come back by the same
// path. Audio is pulled: SDL2's callback drains the stream's byte queue and calls the host's
// producer, which refills it through PutAudioStreamData. Init comes before the calls that need a
// subsystem.
struct Window {
  SDL_Window *w;
  // The size before fullscreen, put back on leaving it: without a window
  // manager SDL2 leaves the window at the display's size.
  int windowed_w = 0, windowed_h = 0;
};
struct Renderer { SDL_Renderer *r; };
// The size is kept from creation, so GetTextureSize answers without asking SDL.
struct Texture { SDL_Texture *t; int w, h; };

// Shared between the host and SDL2's audio thread. Once the device runs, queue and read_pos may be
// touched only inside the audio callback or with the device locked.
struct AudioStream {
  SDL_AudioDeviceID device = 0;
  AudioStreamCallback callback = nullptr;
  void *userdata = nullptr;
  AudioSpec wanted{};
  AudioSpec obtained{};
  // Bytes put by the callback beyond what SDL2 asked for; drained first by
  // the next request. clear() keeps the capacity, so the steady state does
  // not allocate.
  std::vector<uint8_t> queue;
  // Bytes before read_pos have already been played. It never passes queue.size(), and both go back
  // to zero together once the queue is drained.
  size_t read_pos = 0;
};

// ---- Init ----------------------------------------------------------------
static uint32_t InitFlagsToSdl2(uint32_t flags) {
  uint32_t f = 0;
  if (flags & kInitAudio) f |= SDL_INIT_AUDIO;
  if (flags & kInitVideo) f |= SDL_INIT_VIDEO;
  if (flags & kInitGamepad) f |= SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK;
  if (flags & kInitSensor) f |= SDL_INIT_SENSOR;
  return f;
}

bool Init(uint32_t flags) { return SDL_Init(InitFlagsToSdl2(flags)) == 0; }
void Quit() { SDL_Quit(); }
void SetMainReady() { SDL_SetMainReady(); }
const char *GetError() { return SDL_GetError(); }
bool SetHint(const char *name, const char *value) { return SDL_SetHint(name, value) == SDL_TRUE; }
const char *GetCurrentVideoDriver() { return SDL_GetCurrentVideoDriver(); }
const char *GetCurrentAudioDriver() { return SDL_GetCurrentAudioDriver(); }
int CompiledVersion() { return SDL_MAJOR_VERSION * 1000000 + SDL_MINOR_VERSION * 1000 + SDL_PATCHLEVEL; }
int LinkedVersion() {
  SDL_version v;
  SDL_GetVersion(&v);
  return v.major * 1000000 + v.minor * 1000 + v.patch;
}

// Judges by environment variables alone and opens nothing, so it works before Init. A driver
// choice without a visible screen rules a display out first; otherwise a non-empty DISPLAY or
// WAYLAND_DISPLAY is enough. An empty variable counts as unset.
bool DisplayUsable() {
  const char *drv = getenv("SDL_VIDEODRIVER");
  if (drv && (strcmp(drv, "dummy") == 0 || strcmp(drv, "offscreen") == 0 ||
              strcmp(drv, "evdev") == 0))
    return false;
  const char *x = getenv("DISPLAY");
  const char *wl = getenv("WAYLAND_DISPLAY");
  return (x && x[0]) || (wl && wl[0]);
}

bool ShowSimpleMessageBox(uint32_t flags, const char *title, const char *message, Window *window) {
  // Without a display there is nobody to see or dismiss the box, so the caller gets false and can
  // report the message some other way.
  if (!DisplayUsable()) return false;
  uint32_t f = 0;
  if (flags & 0x10) f |= SDL_MESSAGEBOX_ERROR;
  if (flags & 0x20) f |= SDL_MESSAGEBOX_WARNING;
  if (flags & 0x40) f |= SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(f, title ? title : "", message ? message : "",
                                  window ? window->w : nullptr) == 0;
}

// ---- Time ----------------------------------------------------------------
uint64_t GetPerformanceCounter() { return SDL_GetPerformanceCounter(); }
uint64_t GetPerformanceFrequency() { return SDL_GetPerformanceFrequency(); }
uint64_t GetTicks() { return SDL_GetTicks64(); }
void Delay(uint32_t ms) { SDL_Delay(ms); }

// ---- Windows -------------------------------------------------------------
static uint32_t WindowFlagsToSdl2(uint64_t flags) {
  uint32_t f = 0;
  if (flags & kWindowFullscreen) f |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (flags & kWindowOpenGL) f |= SDL_WINDOW_OPENGL;
  if (flags & kWindowHidden) f |= SDL_WINDOW_HIDDEN;
  if (flags & kWindowBorderless) f |= SDL_WINDOW_BORDERLESS;
  if (flags & kWindowResizable) f |= SDL_WINDOW_RESIZABLE;
  if (flags & kWindowMinimized) f |= SDL_WINDOW_MINIMIZED;
  if (flags & kWindowMaximized) f |= SDL_WINDOW_MAXIMIZED;
  if (flags & kWindowHighPixelDensity) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  return f;
}

// Not an exact inverse of WindowFlagsToSdl2: input focus is reported here but cannot be requested
// there, and SDL2 bits without a mapping are left out.
static uint64_t WindowFlagsFromSdl2(uint32_t f) {
  uint64_t flags = 0;
  if (f & SDL_WINDOW_FULLSCREEN) flags |= kWindowFullscreen;  // also covers _DESKTOP
  if (f & SDL_WINDOW_OPENGL) flags |= kWindowOpenGL;
  if (f & SDL_WINDOW_HIDDEN) flags |= kWindowHidden;
  if (f & SDL_WINDOW_BORDERLESS) flags |= kWindowBorderless;
  if (f & SDL_WINDOW_RESIZABLE) flags |= kWindowResizable;
  if (f & SDL_WINDOW_MINIMIZED) flags |= kWindowMinimized;
  if (f & SDL_WINDOW_MAXIMIZED) flags |= kWindowMaximized;
  if (f & SDL_WINDOW_INPUT_FOCUS) flags |= kWindowInputFocus;
  if (f & SDL_WINDOW_ALLOW_HIGHDPI) flags |= kWindowHighPixelDensity;
  return flags;
}

Window *CreateWindow(const char *title, int w, int h, uint64_t flags) {
  // Created hidden and shown once its title is stored as UTF-8, so the
  // window manager never sees the title SDL2 stores.
  const uint32_t sdl_flags = WindowFlagsToSdl2(flags);
  SDL_Window *sw = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                    sdl_flags | SDL_WINDOW_HIDDEN);
  if (!sw) return nullptr;
  StoreUtf8WindowTitle(sw, title);
  // Tests the flags the caller asked for, since the window itself was created hidden in either
  // case.
  if (!(sdl_flags & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(sw);
  Window *win = new (std::nothrow) Window{sw};
  if (!win) {
    SDL_DestroyWindow(sw);
    SDL_SetError("out of memory");
  }
  return win;
}

void DestroyWindow(Window *window) {
  if (!window) return;
  SDL_DestroyWindow(window->w);
  delete window;
}

uint64_t GetWindowFlags(Window *window) {
  return window ? WindowFlagsFromSdl2(SDL_GetWindowFlags(window->w)) : 0;
}

uint32_t GetWindowPixelFormat(Window *window) {
  if (!window) return 0;
  const uint32_t format = SDL_GetWindowPixelFormat(window->w);
  return format == SDL_PIXELFORMAT_UNKNOWN ? 0 : format;
}

// The outputs are written even for a null window, as zeros, so a caller that ignores the result
// does not read stale values.
bool GetWindowSize(Window *window, int *w, int *h) {
  int ww = 0, hh = 0;
  if (window) SDL_GetWindowSize(window->w, &ww, &hh);
  if (w) *w = ww;
  if (h) *h = hh;
  return window != nullptr;
}

bool SetWindowSize(Window *window, int w, int h) {
  if (!window) return false;
  SDL_SetWindowSize(window->w, w, h);
  return true;
}

bool SetWindowBordered(Window *window, bool bordered) {
  if (!window) return false;
  SDL_SetWindowBordered(window->w, bordered ? SDL_TRUE : SDL_FALSE);
  return true;
}

// The size is saved only on the step from windowed to fullscreen; a repeated request would
// otherwise store the display's size over it. A 1280x720 window thus records 1280x720 on entry and
// is set back to it on leaving. A window that was fullscreen from creation has nothing saved, so
// the zero check skips the resize.
bool SetWindowFullscreen(Window *window, bool fullscreen) {
  if (!window) return false;
  const bool was_fullscreen = (SDL_GetWindowFlags(window->w) & SDL_WINDOW_FULLSCREEN) != 0;
  if (fullscreen && !was_fullscreen) SDL_GetWindowSize(window->w, &window->windowed_w, &window->windowed_h);
  if (SDL_SetWindowFullscreen(window->w, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  if (!fullscreen && was_fullscreen && window->windowed_w > 0 && window->windowed_h > 0)
    SDL_SetWindowSize(window->w, window->windowed_w, window->windowed_h);
  return true;
}

bool ShowWindow(Window *window) {
  if (!window) return false;
  SDL_ShowWindow(window->w);
  return true;
}

bool HideWindow(Window *window) {
  if (!window) return false;
  SDL_HideWindow(window->w);
  return true;
}

bool RaiseWindow(Window *window) {
  if (!window) return false;
  SDL_RaiseWindow(window->w);
  return true;
}

// Zero stands for an unknown rate as well as for a failed lookup, so callers need a default before
// they divide by it.
float GetWindowDisplayRefreshRate(Window *window) {
  if (!window) return 0.0f;
  int idx = SDL_GetWindowDisplayIndex(window->w);
  if (idx < 0) return 0.0f;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(idx, &mode) != 0) return 0.0f;
  return mode.refresh_rate > 0 ? (float)mode.refresh_rate : 0.0f;
}

// SDL2 counts displays from 0, but here 0 means no display, so ids are the index plus one: index 0
// becomes id 1. GetDisplayUsableBounds and GetDisplayContentScale subtract the one again.
DisplayID GetDisplayForWindow(Window *window) {
  if (!window) return 0;
  int idx = SDL_GetWindowDisplayIndex(window->w);
  return idx < 0 ? 0 : (DisplayID)idx + 1;
}

bool GetDisplayUsableBounds(DisplayID display, Rect *rect) {
  if (display == 0 || !rect) return false;
  SDL_Rect r;
  // An empty rectangle counts as failure, so on success the width and height are positive. On
  // failure rect is left as it was.
  if (SDL_GetDisplayUsableBounds((int)display - 1, &r) != 0 || r.w <= 0 || r.h <= 0) return false;
  *rect = {r.x, r.y, r.w, r.h};
  return true;
}

bool GetWindowBordersSize(Window *window, int *top, int *left, int *bottom, int *right) {
  if (!window) return false;
  return SDL_GetWindowBordersSize(window->w, top, left, bottom, right) == 0;
}

bool SetWindowPosition(Window *window, int x, int y) {
  if (!window) return false;
  SDL_SetWindowPosition(window->w, x, y);
  return true;
}

void GetGlobalMouseState(float *x, float *y) {
  int ix = 0, iy = 0;
  SDL_GetGlobalMouseState(&ix, &iy);
  if (x) *x = (float)ix;
  if (y) *y = (float)iy;
}

// SDL2 returns the resulting show state, or a negative number on error, so hiding the cursor gives
// 0 and still counts as success.
bool ShowCursor(bool show) { return SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE) >= 0; }

namespace {
// SDL2 passes its callback only the native window, so this carries the wrapper along with the
// host's callback and its data.
struct HitTestBinding {
  Window *window;
  HitTest callback;
  void *data;
};
SDL_HitTestResult HitTestTrampoline(SDL_Window *, const SDL_Point *area, void *data) {
  const HitTestBinding *b = static_cast<const HitTestBinding *>(data);
  Point p{area->x, area->y};
  // SDL2 and SDL3 list the results in the same order.
  return static_cast<SDL_HitTestResult>(b->callback(b->window, &p, b->data));
}
// One binding per process is enough: the host has one window.
HitTestBinding g_hit_test_binding;
}  // namespace

bool SetWindowHitTest(Window *window, HitTest callback, void *data) {
  if (!window) return false;
  if (!callback) return SDL_SetWindowHitTest(window->w, nullptr, nullptr) == 0;
  // SDL2 keeps the pointer it is given, so the binding has to be a global rather than a local.
  // Setting a test on another window replaces the binding that the first window uses too.
  g_hit_test_binding = {window, callback, data};
  return SDL_SetWindowHitTest(window->w, HitTestTrampoline, &g_hit_test_binding) == 0;
}

// ---- Events --------------------------------------------------------------
static void TranslateEvent(const SDL_Event &e, Event *event) {
  memset(event, 0, sizeof(*event));
  event->native_type = e.type;
  if (ConvertDeviceEvent(&e, event)) return;  // joysticks and gamepads
  switch (e.type) {
    case SDL_QUIT:
      event->type = kEventQuit;
      break;
    case SDL_WINDOWEVENT:
      // Only the close request gets a type. Other window events come through as type 0 but still
      // carry their window id.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) event->type = kEventWindowCloseRequested;
      event->window_id = e.window.windowID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event->type = e.type == SDL_KEYDOWN ? kEventKeyDown : kEventKeyUp;
      event->window_id = e.key.windowID;
      event->key.key = e.key.keysym.sym;
      event->key.scancode = e.key.keysym.scancode;
      event->key.mod = e.key.keysym.mod;
      event->key.repeat = e.key.repeat != 0;
      break;
    case SDL_TEXTINPUT:
      event->type = kEventTextInput;
      event->window_id = e.text.windowID;
      static_assert(sizeof(event->text.text) == sizeof(e.text.text), "text event size");
      memcpy(event->text.text, e.text.text, sizeof(event->text.text));
      // Guarantees a terminator even if SDL2 filled the whole array.
      event->text.text[sizeof(event->text.text) - 1] = 0;
      break;
    case SDL_MOUSEMOTION:
      event->type = kEventMouseMotion;
      event->window_id = e.motion.windowID;
      event->motion = {(float)e.motion.x, (float)e.motion.y, (float)e.motion.xrel, (float)e.motion.yrel};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      event->type = e.type == SDL_MOUSEBUTTONDOWN ? kEventMouseButtonDown : kEventMouseButtonUp;
      event->window_id = e.button.windowID;
      event->button.button = e.button.button;
      event->button.clicks = e.button.clicks;
      event->button.x = (float)e.button.x;
      event->button.y = (float)e.button.y;
      break;
    case SDL_MOUSEWHEEL:
      event->type = kEventMouseWheel;
      event->window_id = e.wheel.windowID;
      // A flipped direction means the sign is inverted, so it is turned back: -2 when flipped is
      // reported as +2.
      event->wheel.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY
                                                                    : e.wheel.preciseY;
      break;
    case SDL_USEREVENT:
      event->type = kEventUser;
      event->user.code = e.user.code;
      break;
    default:
      event->type = 0;
      break;
  }
}

// True means an event left the queue, not that it was translated, so a draining loop should ignore
// type 0 and carry on. With a null event the next one is still removed and then dropped.
bool PollEvent(Event *event) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  if (event) TranslateEvent(e, event);
  return true;
}

// Handles just the three types tested here; for another type nothing is flushed and no error is
// given.
void FlushEvent(uint32_t type) {
  if (type == kEventQuit) SDL_FlushEvent(SDL_QUIT);
  else if (type == kEventKeyDown) SDL_FlushEvent(SDL_KEYDOWN);
  else if (type == kEventKeyUp) SDL_FlushEvent(SDL_KEYUP);
}

bool PushQuitEvent() {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_QUIT;
  return SDL_PushEvent(&e) == 1;
}

const uint8_t *GetKeyboardState(int *numkeys) { return SDL_GetKeyboardState(numkeys); }
uint16_t GetModState() { return static_cast<uint16_t>(SDL_GetModState()); }
const char *GetKeyName(int32_t key) { return SDL_GetKeyName(key); }

// ---- Launcher window -------------------------------------------------------
float GetDisplayContentScale(DisplayID display) {
  float ddpi = 0.0f;
  if (display == 0 || SDL_GetDisplayDPI((int)display - 1, &ddpi, nullptr, nullptr) != 0 || !(ddpi > 0.0f))
    return 1.0f;
  return ddpi / 96.0f;
}

DisplayID GetPrimaryDisplay() { return SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }
const char *GetRevision() { return SDL_GetRevision(); }

uint32_t GetWindowID(Window *window) { return window ? SDL_GetWindowID(window->w) : 0; }

bool GetWindowPosition(Window *window, int *x, int *y) {
  int xx = 0, yy = 0;
  if (window) SDL_GetWindowPosition(window->w, &xx, &yy);
  if (x) *x = xx;
  if (y) *y = yy;
  return window != nullptr;
}

bool MaximizeWindow(Window *window) {
  if (!window) return false;
  SDL_MaximizeWindow(window->w);
  return true;
}

// Expects four bytes per pixel in R, G, B, A order with no padding between rows, so a
// 32-pixel-wide icon has rows of 128 bytes.
bool SetWindowIcon(Window *window, const void *rgba, int width, int height) {
  if (!window || !rgba || width < 1 || height < 1) return false;
  // The surface borrows the caller's pixels instead of copying them. SDL_SetWindowIcon makes its
  // own converted copy, so the surface can be freed right after and the caller keeps ownership of
  // rgba.
  SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void *>(rgba), width, height, 32,
                                                            width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return false;
  SDL_SetWindowIcon(window->w, surface);
  SDL_FreeSurface(surface);
  return true;
}

// False covers both a timeout and an SDL error. A timeout of -1 waits without limit, as in SDL2.
bool WaitEventTimeout(Event *event, int32_t timeout_ms) {
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, timeout_ms)) return false;
  if (event) TranslateEvent(e, event);
  return true;
}

bool WarpMouseInWindow(Window *window, float x, float y) {
  if (!window) return false;
  SDL_WarpMouseInWindow(window->w, (int)x, (int)y);
  return true;
}

// Zero serves for a null, empty or unknown name, so callers have a single value to test.
int32_t GetKeyFromName(const char *name) {
  if (!name || !*name) return 0;
  SDL_Keycode k = SDL_GetKeyFromName(name);
  return k == SDLK_UNKNOWN ? 0 : (int32_t)k;
}

// SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
// number on error; only the first counts as success.
static bool Push(SDL_Event *e) { return SDL_PushEvent(e) == 1; }

// Queues an event without moving the real pointer, so SDL's own mouse state does not change. The
// relative motion stays zero, and fractions are cut off: 10.9 becomes 10.
bool PushMouseMotionEvent(Window *window, float x, float y) {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEMOTION;
  e.motion.timestamp = SDL_GetTicks();
  e.motion.windowID = window ? SDL_GetWindowID(window->w) : 0;
  e.motion.x = (int)x;
  e.motion.y = (int)y;
  return Push(&e);
}

bool PushMouseButtonEvent(Window *window, bool down, uint8_t button, uint8_t clicks, float x, float y) {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.timestamp = SDL_GetTicks();
  e.button.windowID = window ? SDL_GetWindowID(window->w) : 0;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = (int)x;
  e.button.y = (int)y;
  return Push(&e);
}

// The scancode is looked up from the keycode under the current layout. The modifiers are the ones
// SDL holds at this moment; pushing a modifier key's event does not change them for the pushes
// that follow.
bool PushKeyEvent(Window *window, bool down, int32_t key) {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = window ? SDL_GetWindowID(window->w) : 0;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = (Uint16)SDL_GetModState();
  return Push(&e);
}

// Splits text over as many events as it needs, since one SDL2 text event holds 31 bytes plus a
// terminator: 40 ASCII characters go out as 31 and then 9. A failed push does not stop the rest
// but makes the result false. Empty text sends nothing and returns true.
bool PushTextInputEvent(Window *window, const char *text) {
  if (!text) return false;
  size_t len = strlen(text), at = 0;
  bool ok = true;
  while (at < len) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_TEXTINPUT;
    e.text.timestamp = SDL_GetTicks();
    e.text.windowID = window ? SDL_GetWindowID(window->w) : 0;
    size_t n = len - at;
    if (n > sizeof(e.text.text) - 1) {
      n = sizeof(e.text.text) - 1;
      // Never split a UTF-8 character: back up over continuation bytes.
      while (n > 0 && ((unsigned char)text[at + n] & 0xC0) == 0x80) --n;
      // Text that is nothing but continuation bytes would back up to zero and loop forever, so it
      // is cut at the full 31 bytes instead.
      if (n == 0) n = sizeof(e.text.text) - 1;
    }
    // No terminator is copied: n is at most 31 and the event was zeroed above.
    memcpy(e.text.text, text + at, n);
    at += n;
    ok = Push(&e) && ok;
  }
  return ok;
}

bool PushUserEvent(int32_t code) {
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_USEREVENT;
  e.user.timestamp = SDL_GetTicks();
  e.user.code = code;
  return Push(&e);
}

// ---- Renderer ------------------------------------------------------------
int GetNumRenderDrivers() { return SDL_GetNumRenderDrivers(); }

const char *GetRenderDriver(int index) {
  SDL_RendererInfo info;
  if (SDL_GetRenderDriverInfo(index, &info) != 0) return nullptr;
  // The name points to a string SDL keeps, not into the local info, so it outlives this call.
  return info.name;
}

// A missing or empty name leaves index at -1, which lets SDL2 pick a driver. A given name has to
// match one of SDL2's drivers exactly; otherwise the call fails with an error instead of quietly
// using another driver.
Renderer *CreateRenderer(Window *window, const char *name) {
  if (!window) {
    SDL_SetError("no window");
    return nullptr;
  }
  int index = -1;
  uint32_t flags = 0;
  if (name && name[0]) {
    if (strcmp(name, "software") == 0) flags = SDL_RENDERER_SOFTWARE;
    for (int i = 0, n = SDL_GetNumRenderDrivers(); i < n; ++i) {
      SDL_RendererInfo info;
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && strcmp(info.name, name) == 0) {
        index = i;
        break;
      }
    }
    if (index < 0) {
      SDL_SetError("render driver '%s' not available", name);
      return nullptr;
    }
  }
  SDL_Renderer *r = SDL_CreateRenderer(window->w, index, flags);
  if (!r) return nullptr;
  Renderer *out = new (std::nothrow) Renderer{r};
  if (!out) {
    SDL_DestroyRenderer(r);
    SDL_SetError("out of memory");
  }
  return out;
}

// Destroy its textures first: SDL2 frees them along with the renderer, and a Texture wrapper left
// over would then hold a dead pointer.
void DestroyRenderer(Renderer *renderer) {
  if (!renderer) return;
  SDL_DestroyRenderer(renderer->r);
  delete renderer;
}

const char *GetRendererName(Renderer *renderer) {
  if (!renderer) return nullptr;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer->r, &info) != 0) return nullptr;
  return info.name;
}

bool SetRenderVSync(Renderer *renderer, int vsync) {
  if (!renderer) return false;
  // SDL2's call knows only on and off, so other intervals are refused with an error and the
  // current setting stays as it is.
  if (vsync != 0 && vsync != 1) {
    SDL_SetError("vsync mode %d is not supported", vsync);
    return false;
  }
  return SDL_RenderSetVSync(renderer->r, vsync) == 0;
}

bool GetRenderVSync(Renderer *renderer, int *vsync) {
  if (!renderer) return false;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer->r, &info) != 0) return false;
  if (vsync) *vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0;
  return true;
}

bool GetRenderOutputSize(Renderer *renderer, int *w, int *h) {
  int ww = 0, hh = 0;
  bool ok = renderer && SDL_GetRendererOutputSize(renderer->r, &ww, &hh) == 0;
  if (w) *w = ok ? ww : 0;
  if (h) *h = ok ? hh : 0;
  return ok;
}

bool RenderClear(Renderer *renderer) {
  if (!renderer) return false;
  // Sets the colour to opaque black every time, because SDL2 clears with whatever draw colour is
  // current. The renderer's draw colour stays black afterwards.
  SDL_SetRenderDrawColor(renderer->r, 0, 0, 0, 255);
  return SDL_RenderClear(renderer->r) == 0;
}

bool RenderTexture(Renderer *renderer, Texture *texture, const FRect *src, const FRect *dst) {
  if (!renderer || !texture) return false;
  // SDL2 takes an integer source rectangle.
  SDL_Rect s;
  SDL_Rect *sp = nullptr;
  if (src) {
    // Fractions are cut toward zero, so a source x of 10.9 reads from 10. The destination keeps
    // its fractions. A null rectangle on either side means the whole area.
    s = {(int)src->x, (int)src->y, (int)src->w, (int)src->h};
    sp = &s;
  }
  SDL_FRect d;
  SDL_FRect *dp = nullptr;
  if (dst) {
    d = {dst->x, dst->y, dst->w, dst->h};
    dp = &d;
  }
  return SDL_RenderCopyF(renderer->r, texture->t, sp, dp) == 0;
}

bool RenderReadPixelsARGB(Renderer *renderer, const Rect *rect, uint32_t *pixels, int pitch) {
  if (!renderer || !pixels) return false;
  SDL_Rect r;
  SDL_Rect *rp = nullptr;
  if (rect) {
    r = {rect->x, rect->y, rect->w, rect->h};
    rp = &r;
  }
  return SDL_RenderReadPixels(renderer->r, rp, SDL_PIXELFORMAT_ARGB8888, pixels, pitch) == 0;
}

bool RenderPresent(Renderer *renderer) {
  if (!renderer) return false;
  SDL_RenderPresent(renderer->r);
  return true;
}

Texture *CreateTexture(Renderer *renderer, uint32_t format, int access, int w, int h) {
  if (!renderer) return nullptr;
  // The format value goes to SDL2 unchanged, which works only while both libraries use the same
  // numbers; the build stops if they ever differ.
  static_assert(kPixelFormatARGB8888 == SDL_PIXELFORMAT_ARGB8888 &&
                kPixelFormatXRGB8888 == SDL_PIXELFORMAT_XRGB8888);
  if (format != kPixelFormatARGB8888 && format != kPixelFormatXRGB8888) {
    SDL_SetError("unsupported texture format");
    return nullptr;
  }
  // An access mode other than streaming becomes a static texture. LockTexture needs a streaming
  // one, so textures that will be locked must ask for that here.
  SDL_Texture *t = SDL_CreateTexture(renderer->r, format,
                                     access == kTextureAccessStreaming ? SDL_TEXTUREACCESS_STREAMING
                                                                       : SDL_TEXTUREACCESS_STATIC,
                                     w, h);
  if (!t) return nullptr;
  Texture *out = new (std::nothrow) Texture{t, w, h};
  if (!out) {
    SDL_DestroyTexture(t);
    SDL_SetError("out of memory");
  }
  return out;
}

void DestroyTexture(Texture *texture) {
  if (!texture) return;
  SDL_DestroyTexture(texture->t);
  delete texture;
}

bool GetTextureSize(Texture *texture, float *w, float *h) {
  if (!texture) return false;
  if (w) *w = (float)texture->w;
  if (h) *h = (float)texture->h;
  return true;
}

bool SetTextureBlendModeNone(Texture *texture) {
  return texture && SDL_SetTextureBlendMode(texture->t, SDL_BLENDMODE_NONE) == 0;
}

bool SetTextureBlendModeBlend(Texture *texture) {
  return texture && SDL_SetTextureBlendMode(texture->t, SDL_BLENDMODE_BLEND) == 0;
}

bool UpdateTexture(Texture *texture, const void *pixels, int pitch) {
  return texture && pixels && SDL_UpdateTexture(texture->t, nullptr, pixels, pitch) == 0;
}

bool SetTextureScaleMode(Texture *texture, ScaleMode mode) {
  return texture && SDL_SetTextureScaleMode(texture->t, mode == kScaleModeLinear
                                                            ? SDL_ScaleModeLinear
                                                            : SDL_ScaleModeNearest) == 0;
}

// The locked memory is for writing: SDL2 does not promise that it holds the old pixels, so fill
// the whole locked area. Pair each successful lock with UnlockTexture, which is what makes the new
// pixels take effect.
bool LockTexture(Texture *texture, const Rect *rect, void **pixels, int *pitch) {
  if (!texture) return false;
  SDL_Rect r;
  SDL_Rect *rp = nullptr;
  if (rect) {
    r = {rect->x, rect->y, rect->w, rect->h};
    rp = &r;
  }
  return SDL_LockTexture(texture->t, rp, pixels, pitch) == 0;
}

void UnlockTexture(Texture *texture) {
  if (texture) SDL_UnlockTexture(texture->t);
}

// ---- Audio ---------------------------------------------------------------
int GetAudioPlaybackDevices(const char **names, int max) {
  int n = SDL_GetNumAudioDevices(0);
  if (n < 0) n = 0;
  for (int i = 0; i < n && i < max; ++i) {
    if (names) names[i] = SDL_GetAudioDeviceName(i, 0);
  }
  return n;
}

// Fills one device request. With 1000 bytes left over and 4096 wanted, it copies the 1000 and asks
// the producer for 3096. If the producer then puts 4000, 3096 are copied and 904 stay queued for
// the next request. This runs on SDL2's audio thread with the device locked.
static void Sdl2AudioCallback(void *userdata, Uint8 *out, int len) {
  AudioStream *s = static_cast<AudioStream *>(userdata);
  int done = 0;
  for (int rounds = 0; done < len; ++rounds) {
    // Worked out afresh each round, because the producer appends to this same queue and may make
    // it reallocate.
    size_t have = s->queue.size() - s->read_pos;
    if (have > 0) {
      size_t n = have < (size_t)(len - done) ? have : (size_t)(len - done);
      memcpy(out + done, s->queue.data() + s->read_pos, n);
      s->read_pos += n;
      done += (int)n;
      if (s->read_pos == s->queue.size()) {
        s->queue.clear();
        s->read_pos = 0;
      }
      continue;
    }
    // Ask the producer at most twice per request: once for the whole gap,
    // once more if it answered short; then pad with silence.
    if (rounds >= 2 || !s->callback) break;
    s->callback(s->userdata, s, len - done, len - done);
    if (s->queue.size() == s->read_pos) break;
  }
  // Zero is silence for signed 16-bit samples, so whatever the producer did not fill plays as a
  // gap rather than as stale memory.
  if (done < len) memset(out + done, 0, (size_t)(len - done));
}

AudioStream *OpenAudioDeviceStream(AudioDeviceID device, const AudioSpec *wanted_format,
                                   AudioStreamCallback callback, void *userdata) {
  // Only signed 16-bit little-endian sound with 1 to 8 channels is accepted; nothing here converts
  // samples.
  if (!wanted_format || wanted_format->format != kAudioS16LE || wanted_format->channels < 1 ||
      wanted_format->channels > 8) {
    SDL_SetError("unsupported audio format");
    return nullptr;
  }
  AudioStream *s = new (std::nothrow) AudioStream;
  if (!s) {
    SDL_SetError("out of memory");
    return nullptr;
  }
  s->callback = callback;
  s->userdata = userdata;
  s->wanted = *wanted_format;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = wanted_format->freq;
  want.format = AUDIO_S16LSB;
  want.channels = (Uint8)wanted_format->channels;
  // Counted in sample frames, not bytes: for stereo, 1024 frames of two 2-byte samples make a
  // request of 4096 bytes.
  want.samples = 1024;
  want.callback = Sdl2AudioCallback;
  want.userdata = s;
  const char *name = nullptr;  // device ids other than the default are not enumerated here
  (void)device;
  // Only the rate may differ: format and channel count stay what the host feeds.
  s->device = SDL_OpenAudioDevice(name, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (s->device == 0) {
    delete s;
    return nullptr;
  }
  s->obtained = {kAudioS16LE, have.channels, have.freq};
  // Room for 65536 bytes, or 16 stereo requests of 4096. Doing this after the open does not race
  // with the callback, because the device is still paused.
  s->queue.reserve(1 << 16);
  return s;  // SDL2 opens devices paused, as SDL3 streams start
}

AudioDeviceID GetAudioStreamDevice(AudioStream *stream) { return stream ? stream->device : 0; }

// Both sides report the obtained format, because queued bytes go to the device unconverted.
bool GetAudioStreamFormat(AudioStream *stream, AudioSpec *src, AudioSpec *dst) {
  if (!stream) return false;
  if (src) *src = stream->obtained;
  if (dst) *dst = stream->obtained;
  return true;
}

// Takes no lock itself. Inside the producer callback SDL2 already holds the device lock; a call
// from elsewhere has to hold it, or the append could move the queue while the audio thread reads
// it.
bool PutAudioStreamData(AudioStream *stream, const void *buf, int len) {
  if (!stream || len < 0 || (len > 0 && !buf)) return false;
  const uint8_t *p = static_cast<const uint8_t *>(buf);
  stream->queue.insert(stream->queue.end(), p, p + len);
  return true;
}

bool ClearAudioStream(AudioStream *stream) {
  if (!stream) return false;
  // Keeps the audio callback out while the queue and its read position change together; between
  // the two steps read_pos could lie beyond the end.
  SDL_LockAudioDevice(stream->device);
  stream->queue.clear();
  stream->read_pos = 0;
  SDL_UnlockAudioDevice(stream->device);
  return true;
}

bool PauseAudioDevice(AudioDeviceID device) {
  if (device == 0) return false;
  SDL_PauseAudioDevice(device, 1);
  return true;
}

bool ResumeAudioDevice(AudioDeviceID device) {
  if (device == 0) return false;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void DestroyAudioStream(AudioStream *stream) {
  if (!stream) return;
  // The device has to be closed before the delete, because its callback still uses the stream.
  SDL_CloseAudioDevice(stream->device);  // waits for a running callback to finish
  delete stream;
}

// Adds src onto what dst already holds, with len in bytes. A volume of zero, below zero or NaN
// leaves dst untouched and still counts as success.
bool MixAudio(uint8_t *dst, const uint8_t *src, uint32_t format, uint32_t len, float volume) {
  if (!dst || !src) return false;
  if (format != kAudioS16LE) return false;
  if (!(volume > 0.0f)) return true;
  // SDL2's full volume is 128, so 0.5 becomes 64; values above 1 are held at 128 by the next line.
  int v = (int)lroundf(volume * SDL_MIX_MAXVOLUME);
  if (v > SDL_MIX_MAXVOLUME) v = SDL_MIX_MAXVOLUME;
  SDL_MixAudioFormat(dst, src, AUDIO_S16LSB, len, v);
  return true;
}

// ---- OpenGL --------------------------------------------------------------
struct GLContextState { SDL_GLContext c; };

// Sets attributes for windows and contexts created later, so call it before CreateWindow. It stops
// at the first attribute SDL refuses, which leaves the earlier ones set.
bool GL_SetCoreProfile(int major, int minor) {
  return SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor) == 0 &&
         SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0;
}

bool GL_SetDepthSize(int bits) { return SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, bits) == 0; }

GLContext GL_CreateContext(Window *window) {
  if (!window) {
    SDL_SetError("no window");
    return nullptr;
  }
  SDL_GLContext c = SDL_GL_CreateContext(window->w);
  if (!c) return nullptr;
  GLContext ctx = new (std::nothrow) GLContextState{c};
  if (!ctx) {
    SDL_GL_DeleteContext(c);
    SDL_SetError("out of memory");
  }
  return ctx;
}

// A null context detaches the current one from the calling thread.
bool GL_MakeCurrent(Window *window, GLContext context) {
  return SDL_GL_MakeCurrent(window ? window->w : nullptr, context ? context->c : nullptr) == 0;
}

// Frees the wrapper too, so the handle must not be used again; a null context reports false.
bool GL_DestroyContext(GLContext context) {
  if (!context) return false;
  SDL_GL_DeleteContext(context->c);
  delete context;
  return true;
}

bool GL_SetSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

// Reports true in every case, since SDL2 returns 0 both for no vsync and when there is no current
// context to ask.
bool GL_GetSwapInterval(int *interval) {
  if (interval) *interval = SDL_GL_GetSwapInterval();
  return true;
}

bool GL_SwapWindow(Window *window) {
  if (!window) return false;
  SDL_GL_SwapWindow(window->w);
  return true;
}

// Counts in pixels, whereas GetWindowSize counts in window units: on a high-density display at
// scale 2, an 800-wide window can report 1600 here. Use this one for the GL viewport.
bool GetWindowSizeInPixels(Window *window, int *w, int *h) {
  int ww = 0, hh = 0;
  if (window) SDL_GL_GetDrawableSize(window->w, &ww, &hh);
  if (w) *w = ww;
  if (h) *h = hh;
  return window != nullptr;
}

void *GL_GetProcAddress(const char *name) { return SDL_GL_GetProcAddress(name); }

const char *GetBasePath() {
  // SDL2 hands out a fresh string each call; keep one copy for the process.
  static char *const cached = SDL_GetBasePath();
  return cached;
}

// ---- Gamepad control names -------------------------------------------------
const char *GetGamepadStringForButton(int button) {
  // The range check comes before the cast, so the enum only ever holds a real button; invalid
  // numbers give null.
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
  return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}

const char *GetGamepadStringForAxis(int axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
  return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

}  // namespace sdl3
