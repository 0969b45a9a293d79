// Window titles on X11 as UTF-8: SDL2 stores the title in WM_NAME as if it
// were Latin-1 text and, outside a UTF-8 locale, sets no _NET_WM_NAME, so a
// window manager shows "—" as "â". This stores both properties as UTF8_STRING.
#pragma once
#include <SDL.h>

namespace sdl3 {

// Does nothing unless the window is an X11 window.
void StoreUtf8WindowTitle(SDL_Window *window, const char *title);

}  // namespace sdl3
