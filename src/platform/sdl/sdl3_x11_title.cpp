/*
 * Replaces a window's two X11 title properties with the raw UTF-8 bytes, using the display and
 * window handles SDL reports, and flushes so the change goes out at once.
 */
#include "platform/sdl/sdl3_x11_title.h"

#include <SDL_syswm.h>

#include <cstring>

// Xlib last: its macros (None, Bool, Status) would rename SDL's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace sdl3 {

void StoreUtf8WindowTitle(SDL_Window *window, const char *title) {
  if (!window || !title) return;
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs the caller's SDL version in the struct before the call and fails
  // without it.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display *display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const auto *bytes = reinterpret_cast<const unsigned char *>(title);
  const int length = (int)strlen(title);
  XChangeProperty(display, xwindow, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace, bytes,
                  length);
  XChangeProperty(display, xwindow, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, length);
  XFlush(display);
}

}  // namespace sdl3
