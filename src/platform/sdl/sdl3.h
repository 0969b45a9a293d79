// The SDL layer of the program: the SDL3-style operations the host uses
// (window, events, keyboard, renderer by name, vsync 0/1, audio device
// streams, audio mixing, message boxes, hints, performance counter), built
// over SDL2. Results follow SDL3: true on success. Only this layer includes
// SDL headers; everything else calls through namespace sdl3.
//
// Flag and event numbers are SDL3's, so call sites read as SDL3 code.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sdl3 {

struct Window;
struct Renderer;
struct Texture;
struct AudioStream;

// ---- Init ----------------------------------------------------------------
constexpr uint32_t kInitAudio = 0x10, kInitVideo = 0x20, kInitGamepad = 0x2000;

bool Init(uint32_t flags);
void Quit();
void SetMainReady();
const char *GetError();
bool SetHint(const char *name, const char *value);
const char *GetCurrentVideoDriver();  // null when video is not initialised
const char *GetCurrentAudioDriver();
// SDL's version as major * 1000000 + minor * 1000 + micro: the headers the
// program was compiled with, and the library it runs with.
int CompiledVersion();
int LinkedVersion();
// Whether a message box could be shown: a real video driver and a display.
bool DisplayUsable();
// SDL3 message-box flag: error 0x10. Suppressed (false) when no display is
// usable, so headless runs never block on a dialog.
constexpr uint32_t kMessageBoxError = 0x10;
constexpr uint32_t kMessageBoxWarning = 0x20;
bool ShowSimpleMessageBox(uint32_t flags, const char *title, const char *message, Window *window);

// ---- Time ----------------------------------------------------------------
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();
uint64_t GetTicks();  // milliseconds since Init
void Delay(uint32_t ms);

// ---- Windows -------------------------------------------------------------
constexpr uint64_t kWindowFullscreen = 0x1, kWindowOpenGL = 0x2, kWindowHidden = 0x8,
                   kWindowBorderless = 0x10, kWindowResizable = 0x20, kWindowMinimized = 0x40,
                   kWindowMaximized = 0x80;

Window *CreateWindow(const char *title, int w, int h, uint64_t flags);
void DestroyWindow(Window *window);
uint64_t GetWindowFlags(Window *window);
// The pixel format of the window's surface (0 when unknown).
uint32_t GetWindowPixelFormat(Window *window);
bool GetWindowSize(Window *window, int *w, int *h);
bool SetWindowSize(Window *window, int w, int h);
bool SetWindowBordered(Window *window, bool bordered);
bool SetWindowFullscreen(Window *window, bool fullscreen);
bool ShowWindow(Window *window);
bool HideWindow(Window *window);
bool RaiseWindow(Window *window);
// Refresh rate of the window's display, 0 when unknown.
float GetWindowDisplayRefreshRate(Window *window);
bool ShowCursor(bool show);
// Displays are numbered from 1; 0 means none.
typedef uint32_t DisplayID;
DisplayID GetDisplayForWindow(Window *window);
struct Rect;
// The display's area without task bars and docks.
bool GetDisplayUsableBounds(DisplayID display, Rect *rect);
// Decoration sizes around the client area; false when the system does not
// tell (some window managers, the dummy driver).
bool GetWindowBordersSize(Window *window, int *top, int *left, int *bottom, int *right);
constexpr int kWindowPosCentered = 0x2FFF0000;
bool SetWindowPosition(Window *window, int x, int y);
// Pointer position on the whole desktop.
void GetGlobalMouseState(float *x, float *y);

// Hit-test results, SDL3 order.
enum HitTestResult {
  kHitTestNormal = 0, kHitTestDraggable, kHitTestResizeTopLeft, kHitTestResizeTop,
  kHitTestResizeTopRight, kHitTestResizeRight, kHitTestResizeBottomRight, kHitTestResizeBottom,
  kHitTestResizeBottomLeft, kHitTestResizeLeft,
};
struct Point { int x, y; };
typedef HitTestResult (*HitTest)(Window *window, const Point *area, void *data);
bool SetWindowHitTest(Window *window, HitTest callback, void *data);

// ---- Events --------------------------------------------------------------
constexpr uint32_t kEventQuit = 0x100, kEventWindowCloseRequested = 0x210, kEventKeyDown = 0x300,
                   kEventKeyUp = 0x301, kEventTextInput = 0x303, kEventMouseMotion = 0x400,
                   kEventMouseButtonDown = 0x401, kEventMouseButtonUp = 0x402,
                   kEventMouseWheel = 0x403, kEventUser = 0x8000;
// Key modifier bits (the same numbers in SDL2 and SDL3).
constexpr uint16_t kModLShift = 0x1, kModRShift = 0x2, kModLCtrl = 0x40, kModRCtrl = 0x80,
                   kModLAlt = 0x100, kModRAlt = 0x200;
constexpr uint16_t kModShift = kModLShift | kModRShift, kModCtrl = kModLCtrl | kModRCtrl;

struct Event {
  uint32_t type;  // one of the kEvent* values, 0 for anything else
  uint32_t window_id;  // window events, keys, text and mouse events; 0 otherwise
  struct {
    int32_t key;       // keycode (SDL numbering)
    int32_t scancode;
    uint16_t mod;
    bool repeat;
  } key;
  struct {
    uint8_t button;  // 1 left
    uint8_t clicks;
    float x, y;      // window coordinates
  } button;
  struct {
    float x, y, xrel, yrel;  // window coordinates
  } motion;
  struct {
    char text[32];  // UTF-8, NUL-terminated
  } text;
  struct {
    int32_t code;
  } user;
  struct {
    float y;  // positive away from the user
  } wheel;
  // Joystick and gamepad events (numbers and conversion in sdl3_gamepad.*).
  struct {
    uint32_t which;  // instance id of the device
    uint8_t button;
    uint8_t axis;
    int16_t value;  // axis position
  } pad;
  uint32_t native_type;  // the underlying event number
};

bool PollEvent(Event *event);
void FlushEvent(uint32_t type);
bool PushQuitEvent();
// Keyboard state indexed by scancode; *numkeys gets the array length.
const uint8_t *GetKeyboardState(int *numkeys);
uint16_t GetModState();
// Name of a keycode ("" when none).
const char *GetKeyName(int32_t key);

// ---- Launcher window -------------------------------------------------------
// What the launcher's window needs beyond the host's: sensors at start-up,
// SDL3's high-density flag, the display's content scale, window ids and
// positions, the icon, and injected input for scripted runs.
constexpr uint32_t kInitSensor = 0x8000;
constexpr uint64_t kWindowHighPixelDensity = 0x2000;
// Reported by GetWindowFlags while the window has the keyboard focus.
constexpr uint64_t kWindowInputFocus = 0x200;

// The display's content scale. SDL2 has none: its diagonal DPI over 96, and
// 1.0 when SDL cannot tell.
float GetDisplayContentScale(DisplayID display);
DisplayID GetPrimaryDisplay();
// SDL's source revision text of the linked library.
const char *GetRevision();
uint32_t GetWindowID(Window *window);  // 0 for null
bool GetWindowPosition(Window *window, int *x, int *y);
bool MaximizeWindow(Window *window);
// rgba: width x height pixels of 4 bytes (R, G, B, A in memory), pitch w x 4.
bool SetWindowIcon(Window *window, const void *rgba, int width, int height);
// Waits up to `timeout_ms` for an event; false when none arrived.
bool WaitEventTimeout(Event *event, int32_t timeout_ms);
// Moves the pointer inside the window (window coordinates).
bool WarpMouseInWindow(Window *window, float x, float y);
// Keycode of an SDL key name ("Return", "F5", "a"), 0 when SDL knows none.
int32_t GetKeyFromName(const char *name);
// Events injected into the queue, addressed to the window; true when queued.
bool PushMouseMotionEvent(Window *window, float x, float y);
bool PushMouseButtonEvent(Window *window, bool down, uint8_t button, uint8_t clicks, float x, float y);
bool PushKeyEvent(Window *window, bool down, int32_t key);
// Longer texts arrive as several events of whole UTF-8 characters.
bool PushTextInputEvent(Window *window, const char *text);
bool PushUserEvent(int32_t code);

// ---- Renderer ------------------------------------------------------------
int GetNumRenderDrivers();
const char *GetRenderDriver(int index);
// name null: SDL's choice (steered by the SDL_RENDER_DRIVER hint).
Renderer *CreateRenderer(Window *window, const char *name);
void DestroyRenderer(Renderer *renderer);
const char *GetRendererName(Renderer *renderer);
// 0 off, 1 on; -1 (adaptive) is refused by this layer.
bool SetRenderVSync(Renderer *renderer, int vsync);
bool GetRenderVSync(Renderer *renderer, int *vsync);
bool GetRenderOutputSize(Renderer *renderer, int *w, int *h);
bool RenderClear(Renderer *renderer);
struct FRect { float x, y, w, h; };
struct Rect { int x, y, w, h; };
bool RenderTexture(Renderer *renderer, Texture *texture, const FRect *src, const FRect *dst);
// The render target's pixels in rect (null: all of it) as 0xAARRGGBB words.
bool RenderReadPixelsARGB(Renderer *renderer, const Rect *rect, uint32_t *pixels, int pitch);
bool RenderPresent(Renderer *renderer);

// The two 32-bit layouts that read a 0xAARRGGBB word alike; XRGB8888
// ignores the top byte.
constexpr uint32_t kPixelFormatARGB8888 = 0x16362004u;
constexpr uint32_t kPixelFormatXRGB8888 = 0x16161804u;
enum TextureAccess { kTextureAccessStatic = 0, kTextureAccessStreaming = 1 };
enum ScaleMode { kScaleModeNearest = 0, kScaleModeLinear = 1 };
// format: kPixelFormatARGB8888 or kPixelFormatXRGB8888.
Texture *CreateTexture(Renderer *renderer, uint32_t format, int access, int w, int h);
void DestroyTexture(Texture *texture);
bool GetTextureSize(Texture *texture, float *w, float *h);
bool SetTextureBlendModeNone(Texture *texture);
bool SetTextureBlendModeBlend(Texture *texture);  // alpha blending
bool UpdateTexture(Texture *texture, const void *pixels, int pitch);  // whole texture
bool SetTextureScaleMode(Texture *texture, ScaleMode mode);
bool LockTexture(Texture *texture, const Rect *rect, void **pixels, int *pitch);
void UnlockTexture(Texture *texture);

// ---- Audio ---------------------------------------------------------------
constexpr uint32_t kAudioS16LE = 0x8010;
struct AudioSpec {
  uint32_t format;
  int channels;
  int freq;
};
typedef uint32_t AudioDeviceID;
constexpr AudioDeviceID kAudioDeviceDefaultPlayback = 0xFFFFFFFFu;
// Names of the playback devices (at most `max` written); the count.
int GetAudioPlaybackDevices(const char **names, int max);
// Called on the audio thread when the device wants `additional` more bytes;
// the callback answers with PutAudioStreamData.
typedef void (*AudioStreamCallback)(void *userdata, AudioStream *stream, int additional, int total);
// Opens the device with a stream in front of it; the device starts paused.
AudioStream *OpenAudioDeviceStream(AudioDeviceID device, const AudioSpec *wanted_format,
                                   AudioStreamCallback callback, void *userdata);
AudioDeviceID GetAudioStreamDevice(AudioStream *stream);
// The format the device actually runs at (what the stream's source feeds).
bool GetAudioStreamFormat(AudioStream *stream, AudioSpec *src, AudioSpec *dst);
bool PutAudioStreamData(AudioStream *stream, const void *buf, int len);
// Drops what the stream holds. Takes the device lock: never call it while
// holding a lock the audio callback takes.
bool ClearAudioStream(AudioStream *stream);
bool PauseAudioDevice(AudioDeviceID device);
bool ResumeAudioDevice(AudioDeviceID device);
void DestroyAudioStream(AudioStream *stream);
// Mixes len bytes of src into dst at volume 0..1 (1 = unchanged level).
bool MixAudio(uint8_t *dst, const uint8_t *src, uint32_t format, uint32_t len, float volume);

// ---- OpenGL --------------------------------------------------------------
// A window made with kWindowOpenGL can carry a context. Call
// GL_SetCoreProfile before CreateWindow so the window's pixel format and the
// context agree; the context is double-buffered.
struct GLContextState;
typedef GLContextState *GLContext;
bool GL_SetCoreProfile(int major, int minor);
// Depth buffer bits of windows created afterwards (0: none).
bool GL_SetDepthSize(int bits);
GLContext GL_CreateContext(Window *window);  // made current on success
bool GL_MakeCurrent(Window *window, GLContext context);
bool GL_DestroyContext(GLContext context);
// 0 off, 1 every vertical blank, -1 adaptive (drivers may refuse it: false).
bool GL_SetSwapInterval(int interval);
bool GL_GetSwapInterval(int *interval);
bool GL_SwapWindow(Window *window);
// The drawable's size in pixels (differs from the window size on high-DPI
// displays).
bool GetWindowSizeInPixels(Window *window, int *w, int *h);
// Entry point of the current context's driver, null when it has none.
void *GL_GetProcAddress(const char *name);
// Directory of the running executable with a trailing separator; the layer
// keeps the string (SDL3 semantics), null when unknown.
const char *GetBasePath();

// ---- Gamepad control names -------------------------------------------------
// SDL's gamepad string of a button or axis index ("a", "dpup", "leftx",
// "lefttrigger", ...); null when SDL has none. Table look-ups: no SDL
// start-up needed.
const char *GetGamepadStringForButton(int button);
const char *GetGamepadStringForAxis(int axis);

}  // namespace sdl3
