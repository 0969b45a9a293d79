// SDL2 events into the launcher's event record, and that record into Dear
// ImGui 1.86's input fields. See imgui_sdl_glue.h for why this is ours and
// not the packaged SDL2 backend: that one polls SDL's own mouse and modifier
// state (which injected events never change) and loses a press and release
// that arrive within one frame.
#include "platform/sdl/imgui_sdl_glue.h"

#include <SDL.h>
#include <imgui.h>

#include <cstring>

namespace imgui_glue {

// ---- SDL side -------------------------------------------------------------
namespace {

// Turns SDL2 events into plain Event records and feeds those records into Dear ImGui's io fields.
// WaitEvent and PollEvent both translate through from_sdl, so the UI loop can route or rescale an
// Event before it gives it to ProcessEvent. ProcessEvent gathers keys, buttons, wheel and
// modifiers in the shared g_latch, while text and pointer position go straight to io. NewFrame
// then copies the latch into io once per frame. Init needs a live ImGui context and comes first;
// NewFrame runs before ImGui::NewFrame and UpdateMouseCursor after it. Nothing locks the latch, so
// these calls belong on one thread.
void from_sdl(const SDL_Event &e, Event *out) {
  // Zeroing first gives unused fields a known value and makes the kind kNone, which is what window
  // events other than close and focus changes keep.
  memset(out, 0, sizeof(*out));
  switch (e.type) {
    case SDL_QUIT:
      out->kind = kQuit;
      break;
    case SDL_WINDOWEVENT:
      out->window_id = e.window.windowID;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) out->kind = kWindowClose;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) out->kind = kFocusGained;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out->kind = kFocusLost;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out->kind = e.type == SDL_KEYDOWN ? kKeyDown : kKeyUp;
      out->window_id = e.key.windowID;
      out->key = e.key.keysym.sym;
      out->scancode = e.key.keysym.scancode;
      out->mod = e.key.keysym.mod;
      out->repeat = e.key.repeat != 0;
      break;
    case SDL_TEXTINPUT:
      out->kind = kTextInput;
      out->window_id = e.text.windowID;
      static_assert(sizeof(out->text) == sizeof(e.text.text), "text-input size");
      memcpy(out->text, e.text.text, sizeof(out->text));
      out->text[sizeof(out->text) - 1] = '\0';
      break;
    case SDL_MOUSEMOTION:
      out->kind = kMouseMotion;
      out->window_id = e.motion.windowID;
      out->x = (float)e.motion.x;
      out->y = (float)e.motion.y;
      out->xrel = (float)e.motion.xrel;
      out->yrel = (float)e.motion.yrel;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->kind = e.type == SDL_MOUSEBUTTONDOWN ? kMouseButtonDown : kMouseButtonUp;
      out->window_id = e.button.windowID;
      out->button = e.button.button;
      out->clicks = e.button.clicks;
      out->x = (float)e.button.x;
      out->y = (float)e.button.y;
      break;
    case SDL_MOUSEWHEEL: {
      out->kind = kMouseWheel;
      out->window_id = e.wheel.windowID;
      // A flipped wheel reports inverted signs, so a preciseY of -1 with the flipped direction
      // becomes +1 and scrolls like a normal wheel.
      float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      out->wheel_x = flip * e.wheel.preciseX;
      out->wheel_y = flip * e.wheel.preciseY;
      int mx = 0, my = 0;
      // The position is the one SDL holds when the event is translated, which may be later than
      // the wheel turn itself.
      SDL_GetMouseState(&mx, &my);
      out->x = (float)mx;
      out->y = (float)my;
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      out->kind = e.type == SDL_CONTROLLERBUTTONDOWN ? kPadButtonDown : kPadButtonUp;
      out->instance_id = (uint32_t)e.cbutton.which;
      out->button = e.cbutton.button;
      break;
    case SDL_CONTROLLERAXISMOTION:
      out->kind = kPadAxis;
      out->instance_id = (uint32_t)e.caxis.which;
      out->axis = e.caxis.axis;
      out->axis_value = e.caxis.value;
      break;
    case SDL_JOYBUTTONDOWN:
      out->kind = kJoyButtonDown;
      out->instance_id = (uint32_t)e.jbutton.which;
      out->button = e.jbutton.button;
      break;
    default:
      out->kind = kNone;
      break;
  }
}

}  // namespace

// True means an event was taken, even one that translates to kNone, so callers should go on
// draining rather than stop at kNone.
bool WaitEvent(Event *out, int timeout_ms) {
  SDL_Event e;
  if (!SDL_WaitEventTimeout(&e, timeout_ms)) return false;
  from_sdl(e, out);
  return true;
}

bool PollEvent(Event *out) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  from_sdl(e, out);
  return true;
}

uint32_t CurrentWindowId() {
  SDL_Window *w = SDL_GL_GetCurrentWindow();
  return w ? SDL_GetWindowID(w) : 0;
}

bool CurrentWindowHasKeyboardFocus() {
  SDL_Window *w = SDL_GL_GetCurrentWindow();
  return w && SDL_GetKeyboardFocus() == w;
}

bool CurrentWindowMinimized() {
  SDL_Window *w = SDL_GL_GetCurrentWindow();
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

// Gives the pointer relative to the window's top-left corner: pointer 500,300 with the window at
// 450,100 gives 50,200. The result is true even when the pointer lies outside, so values may be
// negative or beyond the window's size. Without a current GL window it returns false and leaves x
// and y unwritten.
bool GlobalMouseInWindow(float *x, float *y) {
  SDL_Window *w = SDL_GL_GetCurrentWindow();
  if (!w) return false;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(w, &wx, &wy);
  *x = (float)(gx - wx);
  *y = (float)(gy - wy);
  return true;
}

const char *VideoDriverName() {
  const char *name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

// ---- ImGui side -------------------------------------------------------------
namespace {

// ImGui 1.86's io.KeysDown also has 512 entries, so a scancode that passes the kKeys check fits
// both arrays.
constexpr int kKeys = 512, kButtons = 5;

// What the next frame shows, and the releases that wait one frame because
// their press arrived in the same frame.
struct Latch {
  // Key arrays are indexed by SDL scancode, mouse arrays by SDL button number minus one.
  bool state[kKeys];
  bool pressed_this_frame[kKeys];
  bool release_next[kKeys];
  bool mouse_state[kButtons];
  bool mouse_pressed_this_frame[kButtons];
  bool mouse_release_next[kButtons];
  uint16_t mod;
  uint32_t pad_mask, pad_pressed;  // held buttons, and those new this frame
  float wheel_x, wheel_y;
  // Owned here: the last text SDL handed out, freed by the next get_clipboard or by Shutdown.
  char *clipboard;
  SDL_Cursor *cursors[ImGuiMouseCursor_COUNT];
};
Latch g_latch;

// Dropping a waiting release means that down, up, down within one frame ends with the key held.
void press(bool *state, bool *pressed, bool *release_next, int i) {
  state[i] = true;
  pressed[i] = true;
  release_next[i] = false;
}

// A press and release in one frame leave state true and release_next true. NewFrame shows the key
// down once, then clears state, so the following frame shows it up. A key pressed in an earlier
// frame is released at once.
void release(bool *state, const bool *pressed, bool *release_next, int i) {
  if (pressed[i]) {
    release_next[i] = true;  // the press shows first, on this frame
  } else {
    state[i] = false;
  }
}

ClipboardMap g_clip_to_imgui, g_clip_to_system;
constexpr size_t kClipboardMapped = 4096;
char g_clip_mapped[kClipboardMapped];

// The returned pointer stays owned here, either as SDL's string or as the shared buffer, and holds
// only until the next clipboard call.
const char *get_clipboard(void *) {
  if (g_latch.clipboard) SDL_free(g_latch.clipboard);
  g_latch.clipboard = SDL_GetClipboardText();
  // Text too long for the map's buffer passes unchanged rather than cut.
  if (!g_clip_to_imgui || !g_latch.clipboard || strlen(g_latch.clipboard) >= sizeof g_clip_mapped)
    return g_latch.clipboard;
  g_clip_to_imgui(g_latch.clipboard, g_clip_mapped, sizeof g_clip_mapped);
  return g_clip_mapped;
}

void set_clipboard(void *, const char *text) {
  // The length test leaves room for the terminator: 4095 bytes still go through the map, 4096 are
  // passed on as they are.
  if (!g_clip_to_system || !text || strlen(text) >= sizeof g_clip_mapped) return void(SDL_SetClipboardText(text));
  g_clip_to_system(text, g_clip_mapped, sizeof g_clip_mapped);
  SDL_SetClipboardText(g_clip_mapped);
}

void key_modifiers(ImGuiIO &io, uint16_t mod) {
  io.KeyShift = (mod & (kModLShift | kModRShift)) != 0;
  io.KeyCtrl = (mod & (kModLCtrl | kModRCtrl)) != 0;
  io.KeyAlt = (mod & (kModLAlt | kModRAlt)) != 0;
  io.KeySuper = (mod & (kModLGui | kModRGui)) != 0;
}

}  // namespace

// The maps live outside g_latch, so Init and Shutdown leave them alone and they can be set before
// or after Init. A null map turns off rewriting in that direction.
void SetClipboardMaps(ClipboardMap to_imgui, ClipboardMap to_system) {
  g_clip_to_imgui = to_imgui;
  g_clip_to_system = to_system;
}

void Init() {
  // This forgets the clipboard and cursor pointers without freeing them, so a second Init needs a
  // Shutdown before it.
  memset(&g_latch, 0, sizeof g_latch);
  ImGuiIO &io = ImGui::GetIO();
  io.BackendPlatformName = "vornak_imgui_sdl_glue";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
  // Without SDL video, ImGui keeps its own clipboard functions and every cursor slot stays null,
  // which UpdateMouseCursor tolerates.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    io.GetClipboardTextFn = get_clipboard;
    io.SetClipboardTextFn = set_clipboard;
    g_latch.cursors[ImGuiMouseCursor_Arrow] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    g_latch.cursors[ImGuiMouseCursor_TextInput] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    g_latch.cursors[ImGuiMouseCursor_ResizeAll] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    g_latch.cursors[ImGuiMouseCursor_ResizeNS] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
    g_latch.cursors[ImGuiMouseCursor_ResizeEW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
    g_latch.cursors[ImGuiMouseCursor_ResizeNESW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENESW);
    g_latch.cursors[ImGuiMouseCursor_ResizeNWSE] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
    g_latch.cursors[ImGuiMouseCursor_Hand] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    g_latch.cursors[ImGuiMouseCursor_NotAllowed] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
  }
}

// Call it while SDL video is still up, since the cursors belong to it. The ImGui context may
// already be gone; only the io fields are skipped then.
void Shutdown() {
  if (g_latch.clipboard) SDL_free(g_latch.clipboard);
  for (SDL_Cursor *c : g_latch.cursors)
    if (c) SDL_FreeCursor(c);
  memset(&g_latch, 0, sizeof g_latch);
  if (ImGui::GetCurrentContext()) {
    ImGuiIO &io = ImGui::GetIO();
    io.BackendPlatformName = nullptr;
    io.GetClipboardTextFn = nullptr;
    io.SetClipboardTextFn = nullptr;
  }
}

void ProcessEvent(const Event &e) {
  ImGuiIO &io = ImGui::GetIO();
  Latch &l = g_latch;
  switch (e.kind) {
    case kKeyDown:
    case kKeyUp:
      // Stored before the range check, so a key whose scancode does not fit the latch still
      // updates the modifiers.
      l.mod = e.mod;
      if (e.scancode < 0 || e.scancode >= kKeys) break;
      if (e.kind == kKeyDown)
        press(l.state, l.pressed_this_frame, l.release_next, e.scancode);
      else
        release(l.state, l.pressed_this_frame, l.release_next, e.scancode);
      break;
    case kTextInput:
      io.AddInputCharactersUTF8(e.text);
      break;
    case kMouseMotion:
      io.MousePos = ImVec2(e.x, e.y);
      break;
    case kMouseButtonDown:
    case kMouseButtonUp:
      // A click carries its own position, so it lands in the right place even when no motion event
      // came before it.
      io.MousePos = ImVec2(e.x, e.y);
      if (e.button < 1 || e.button > kButtons) break;
      if (e.kind == kMouseButtonDown)
        press(l.mouse_state, l.mouse_pressed_this_frame, l.mouse_release_next, e.button - 1);
      else
        release(l.mouse_state, l.mouse_pressed_this_frame, l.mouse_release_next, e.button - 1);
      break;
    case kMouseWheel:
      // Wheel steps add up until NewFrame takes them, whereas for pointer motion the last position
      // wins.
      l.wheel_x += e.wheel_x;
      l.wheel_y += e.wheel_y;
      break;
    case kFocusLost:
      // A key released while another window had the focus never reports.
      memset(l.state, 0, sizeof l.state);
      memset(l.mouse_state, 0, sizeof l.mouse_state);
      l.mod = 0;
      break;
    default:
      break;
  }
}

void NewFrame(float delta_seconds, uint32_t pad_mask, bool have_pad) {
  ImGuiIO &io = ImGui::GetIO();
  Latch &l = g_latch;
  // ImGui asserts on a step that is not positive after its first frame, so zero, negative and NaN
  // steps become a sixtieth of a second.
  io.DeltaTime = delta_seconds > 0.0f ? delta_seconds : 1.0f / 60.0f;
  // SDL numbers the shoulder buttons after the ones ImGui's mouse uses
  // (left, right, middle); SDL's are left, middle, right.
  static const int kImguiButton[kButtons] = {0, 2, 1, 3, 4};
  for (int i = 0; i < kKeys; ++i) {
    // The copy must come before the delayed release is applied; in the other order a quick tap
    // would never reach ImGui.
    io.KeysDown[i] = l.state[i];
    if (l.release_next[i]) l.state[i] = false;
    l.pressed_this_frame[i] = l.release_next[i] = false;
  }
  for (int i = 0; i < kButtons; ++i) {
    io.MouseDown[kImguiButton[i]] = l.mouse_state[i];
    if (l.mouse_release_next[i]) l.mouse_state[i] = false;
    l.mouse_pressed_this_frame[i] = l.mouse_release_next[i] = false;
  }
  io.MouseWheel = l.wheel_y;
  io.MouseWheelH = l.wheel_x;
  l.wheel_x = l.wheel_y = 0;
  key_modifiers(io, l.mod);

  // Bits set now but not last frame: an old mask of 0011 and a new one of 0110 give 0100. It is
  // worked out before the early return below, so PadButtonPressed answers even with gamepad
  // navigation off.
  l.pad_pressed = pad_mask & ~l.pad_mask;
  l.pad_mask = pad_mask;
  if (have_pad)
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  else
    io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
  if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) || !have_pad) return;
  // SDL gamepad buttons: A 0, B 1, X 2, Y 3, shoulders 9 and 10, d-pad 11..14.
  struct { int nav, button; } const kMap[] = {
      {ImGuiNavInput_Activate, 0},    {ImGuiNavInput_Cancel, 1},      {ImGuiNavInput_Menu, 2},
      {ImGuiNavInput_Input, 3},       {ImGuiNavInput_DpadUp, 11},     {ImGuiNavInput_DpadDown, 12},
      {ImGuiNavInput_DpadLeft, 13},   {ImGuiNavInput_DpadRight, 14},  {ImGuiNavInput_FocusPrev, 9},
      {ImGuiNavInput_FocusNext, 10},  {ImGuiNavInput_TweakSlow, 9},   {ImGuiNavInput_TweakFast, 10},
  };
  // Only held buttons are written, because ImGui zeroes NavInputs at the end of each frame.
  // Buttons 9 and 10 each feed two inputs, so holding 9 sets both FocusPrev and TweakSlow.
  for (const auto &m : kMap)
    if (pad_mask & (1u << m.button)) io.NavInputs[m.nav] = 1.0f;
}

// The range check keeps the shift below the mask's 32 bits. The answer stays the same until the
// next NewFrame.
bool PadButtonPressed(int button) {
  return button >= 0 && button < 32 && (g_latch.pad_pressed & (1u << button)) != 0;
}

void UpdateMouseCursor() {
  ImGuiIO &io = ImGui::GetIO();
  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
  ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
  // ImGuiMouseCursor_None is -1, so this return also keeps it from being used as an index into
  // cursors.
  if (io.MouseDrawCursor || cursor == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_FALSE);
    return;
  }
  // A shape whose system cursor could not be created falls back to the arrow.
  SDL_Cursor *c = g_latch.cursors[cursor] ? g_latch.cursors[cursor] : g_latch.cursors[ImGuiMouseCursor_Arrow];
  if (c) SDL_SetCursor(c);
  SDL_ShowCursor(SDL_TRUE);
}

}  // namespace imgui_glue
