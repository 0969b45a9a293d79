/*
 * Watches top-level windows over one X connection, which the constructor opens and the destructor
 * closes. Map events on the root window feed LatestMapped, and NextMapped repeats it, checking
 * between rounds whether the child has exited and then pausing in Idle. ShootWhenDrawn polls the
 * window's own pixels the same way before it captures the root window. Everything that talks to
 * the server needs a non-null display_, so callers must check ok() first.
 */
#include "hostmain_x11.h"

#include <poll.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>

// Xlib last: its macros (None, Bool, Status) would rename other names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace hostmain {

namespace {
// A window may be unmapped again between an event and a request (SDL
// recreates its window for the renderer): such requests fail harmlessly.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// The window's title as the window manager reads it: _NET_WM_NAME, else
// WM_NAME, in whatever 8-bit encoding it was stored.
std::string Property(Display *x, Window w, const char *name, Atom *type_out = nullptr) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::string out;
  // The limit of 1024 counts 32-bit units, so at most 4096 bytes of a title are read. Formats
  // other than 8 hold shorts or longs, for which count would not be a byte count.
  if (XGetWindowProperty(x, w, XInternAtom(x, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success && data && format == 8)
    out.assign(reinterpret_cast<char *>(data), count);
  if (data) XFree(data);
  if (type_out) *type_out = type;
  return out;
}

bool HasTitle(Display *x, Window w, const char *title) {
  std::string name = Property(x, w, "_NET_WM_NAME");
  if (name.empty()) name = Property(x, w, "WM_NAME");
  return name == title;
}
}  // namespace

XWatch::XWatch() {
  display_ = XOpenDisplay(nullptr);
  if (!display_) return;
  // The handler is process-wide. Xlib's default one would end the process on the first failed
  // request.
  XSetErrorHandler(IgnoreXError);
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  // The round trip makes sure the server has the event selection before a child can map a window.
  XSync(display_, False);
}

XWatch::~XWatch() {
  if (display_) XCloseDisplay(display_);
}

std::string XWatch::Utf8Name(unsigned long window) {
  Atom type = 0;
  std::string name = Property(display_, window, "_NET_WM_NAME", &type);
  return type == XInternAtom(display_, "UTF8_STRING", False) ? name : std::string();
}

// A successful waitpid also reaps the child, so a second call for the same pid gives false;
// callers must keep the first result.
bool XWatch::Exited(int pid, int *status) { return waitpid(pid, status, WNOHANG) == pid; }

void XWatch::Idle() {
  // The timeout matters even without X traffic, because a child's exit does not wake this poll.
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  poll(&fd, 1, 100);
}

unsigned long XWatch::LatestMapped(const char *title, unsigned long current) {
  // Each queued event is consumed, so a window that maps under another title is not looked at
  // again later.
  while (XPending(display_)) {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.type == MapNotify && HasTitle(display_, e.xmap.window, title)) current = e.xmap.window;
  }
  return current;
}

unsigned long XWatch::NextMapped(const char *title, int pid, int *status) {
  for (;;) {
    if (unsigned long w = LatestMapped(title, 0)) return w;
    if (Exited(pid, status)) return 0;
    Idle();
  }
}

void XWatch::Key(unsigned long window, unsigned long keysym, bool down) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XKeyEvent k{};
  k.type = down ? KeyPress : KeyRelease;
  k.display = display_;
  k.window = window;
  k.root = DefaultRootWindow(display_);
  k.time = CurrentTime;
  k.same_screen = True;
  k.keycode = XKeysymToKeycode(display_, keysym);
  // With propagation on, the event climbs to an ancestor if no client selected it on this window.
  XSendEvent(display_, window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent *>(&k));
  XFlush(display_);
}

namespace {
bool Drawn(Display *x, Window w) {
  XWindowAttributes a{};
  // XGetImage fails on a window that is not viewable, so an unmapped one counts as not drawn yet.
  if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) return false;
  XImage *image = XGetImage(x, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  bool any = false;
  for (int y = 0; y < a.height && !any; ++y)
    for (int i = 0; i < a.width && !any; ++i) any = XGetPixel(image, i, y) != 0;
  XDestroyImage(image);
  return any;
}

bool WriteScreen(Display *x, const std::filesystem::path &png) {
  Window root = DefaultRootWindow(x);
  XWindowAttributes a{};
  XGetWindowAttributes(x, root, &a);
  XImage *image = XGetImage(x, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  std::vector<unsigned char> rgb((size_t)a.width * a.height * 3);
  for (int y = 0; y < a.height; ++y)
    for (int i = 0; i < a.width; ++i) {
      unsigned long p = XGetPixel(image, i, y);
      unsigned char *o = &rgb[((size_t)y * a.width + i) * 3];
      // Shifting by the mask's trailing zeros brings the channel down to bit 0: with mask 0xFF0000
      // the shift is 16, and pixel 0x123456 gives 0x12.
      o[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      o[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      o[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
    }
  XDestroyImage(image);
  return stbi_write_png(png.c_str(), a.width, a.height, 3, rgb.data(), a.width * 3) != 0;
}
}  // namespace

bool XWatch::ShootWhenDrawn(unsigned long window, const std::filesystem::path &png) {
  for (;;) {
    XSync(display_, False);
    XWindowAttributes a{};
    // Only a vanished window ends the wait with false; an unmapped or black one is polled again.
    if (!XGetWindowAttributes(display_, window, &a)) return false;
    if (Drawn(display_, window)) return WriteScreen(display_, png);
    Idle();
  }
}

}  // namespace hostmain
