// The netplay screens' shared pieces: the one monotonic clock their timers
// read (replaceable by tests), the provider lookup, peer text drawn through
// emoji display, and the sign-in page (view 9) with its retry timer.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstring>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

// Seconds on a monotonic clock: the one clock every netplay screen timer
// reads (saved sign-in check, sign-in retry, seat-swap decline). Tests
// replace it; np_ui_set_clock(null) restores the steady clock.
double np_ui_now();
void np_ui_set_clock(double (*now)());

// The provider table when netplay is enabled, else null.
const RecompLauncherCNetplayCallbacks *np_ui_provider(const LauncherModel *m);

// Copies text (null: empty) into a fixed field, cut to the field's size.
template <size_t N>
void np_copy_field(char (&out)[N], const char *text) {
  size_t n = text ? strnlen(text, N - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

// A peer's text (name, lobby name) drawn as text in the colour, with its
// emoji clusters as sprites. Never a format string.
void np_emoji_text(const ImVec4 &color, const char *text);

// View 9: polls the provider, moves on to the online browser once signed
// in, else offers the sign-in and, after 10 s of waiting, a retry.
void draw_netplay_signin_page(LauncherModel *m, const LauncherTheme &th);
