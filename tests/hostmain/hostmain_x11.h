// The test's X display as the window tests see it: top-level windows being
// mapped (waited for by title, never by time), key presses sent to a
// window, and a PNG shot of the whole screen.
#pragma once
#include <filesystem>
#include <string>

struct _XDisplay;

namespace hostmain {

class XWatch {
 public:
  // Opens $DISPLAY and starts watching the root window's children; call
  // before starting the child whose windows are awaited.
  XWatch();
  ~XWatch();
  XWatch(const XWatch &) = delete;
  XWatch &operator=(const XWatch &) = delete;
  bool ok() const { return display_ != nullptr; }

  // The next top-level window mapped with this title (X window id); 0 when
  // the child `pid` exits first, its wait status then in *status.
  unsigned long NextMapped(const char *title, int pid, int *status);
  // The events so far: the last window mapped with this title since the
  // previous call, else `current` (SDL may replace its window, e.g. when it
  // recreates it for the renderer).
  unsigned long LatestMapped(const char *title, unsigned long current);
  // A window's _NET_WM_NAME when it is stored as UTF8_STRING, else "".
  std::string Utf8Name(unsigned long window);
  // Whether the child has exited, without waiting (status in *status).
  bool Exited(int pid, int *status);
  // Focuses the window and sends it the key (an X keysym) going down or up.
  void Key(unsigned long window, unsigned long keysym, bool down);
  // Blocks until an X event arrives or 100 ms pass.
  void Idle();
  // Writes the whole screen as a PNG once the window shows anything but
  // black (it is drawn after it is mapped); false when it is gone first.
  bool ShootWhenDrawn(unsigned long window, const std::filesystem::path &png);

 private:
  _XDisplay *display_ = nullptr;
};

}  // namespace hostmain
