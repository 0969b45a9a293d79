// The sign-in page and the netplay screens' clock and text helpers.
#include "launcher/ui/netplay_signin.h"

#include <chrono>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"

namespace {

// Draws the sign-in page from the provider's sign-in state, read afresh each frame, and supplies
// the time its retry prompt depends on. The page polls first, then either leaves for the netplay
// view, shows the waiting text or offers the sign-in button. What lasts between frames is the
// file-level clock pointer and the start of the current wait. Time is read through np_ui_now, so a
// replaced clock also drives the retry delay.
double steady_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Never null: np_ui_set_clock puts steady_now back when given null, so np_ui_now can call it
// unchecked.
double (*g_clock)() = steady_now;

// When the sign-in wait began; not waiting while unset.
bool s_signin_waiting = false;
double s_signin_waiting_since = 0.0;

constexpr double kRetryAfterSeconds = 10.0;

void begin_sign_in(const RecompLauncherCNetplayCallbacks *cb) {
  if (cb->sign_in_begin) cb->sign_in_begin(cb->user);
}

void draw_waiting(const RecompLauncherCNetplayCallbacks *cb, const LauncherTheme &th) {
  double now = np_ui_now();
  // The first waiting frame stamps the start; later frames only compare with it. A wait begun at
  // 100.0 shows no retry at 109.9 and offers it from 110.0.
  if (!s_signin_waiting) {
    s_signin_waiting = true;
    s_signin_waiting_since = now;
  }
  ImGui::TextColored(th.accent_alt, "%s", "Waiting for Discord…");
  ImGui::TextColored(th.text_muted, "%s",
                     "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
  if (now - s_signin_waiting_since < kRetryAfterSeconds) return;
  ImGui::TextColored(th.text_muted, "%s",
                     "Still waiting. If the browser never opened, or you closed the page, start again:");
  if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
    begin_sign_in(cb);
    // Restarting the count hides the retry button for another ten seconds, which keeps repeated
    // clicks from starting several sign-ins in a row.
    s_signin_waiting_since = np_ui_now();
  }
}

}  // namespace

double np_ui_now() { return g_clock(); }

void np_ui_set_clock(double (*now)()) { g_clock = now ? now : steady_now; }

const RecompLauncherCNetplayCallbacks *np_ui_provider(const LauncherModel *m) {
  return m && m->netplay_available ? m->netplay_callbacks : nullptr;
}

void np_emoji_text(const ImVec4 &color, const char *text) {
  char shown[kEmojiTextMax];
  emoji_display(text ? text : "", shown, sizeof shown);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(shown);
  ImGui::PopStyleColor();
}

void draw_netplay_signin_page(LauncherModel *m, const LauncherTheme &th) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  // Polled before the state is read, so a change it brings in shows in this same frame.
  if (cb->poll) cb->poll(cb->user);
  int state = cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
  if (state == 2) {
    // Cleared on leaving, so a later wait is timed from its own start.
    s_signin_waiting = false;
    m->np.browse_mode = 2;
    m->np.listed_once = false;
    safe_copy(m->np.status_line, sizeof m->np.status_line, "Connecting to lobby server…");
    launcher_model_set_view(m, kViewNetplay);
    return;
  }
  ImGui::TextColored(th.accent_alt, "%s", "SIGN IN");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, th.text);
  ImGui::TextWrapped("%s",
                     "Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                     "server and any other that uses it.");
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
  ImGui::TextWrapped("%s",
                     "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those "
                     "to play without signing in.");
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 16));
  if (state == 1) {
    draw_waiting(cb, th);
  } else {
    // Any state other than waiting or signed in ends the wait; a failed attempt followed by a new
    // one gets the full ten seconds again.
    s_signin_waiting = false;
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40))) begin_sign_in(cb);
    const char *error = state == 3 && cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
    // The provider's text goes through "%s", so a percent sign in it is printed and not read as a
    // format.
    if (error && *error) ImGui::TextColored(th.warning, "%s", error);
  }
  ImGui::Dummy(ImVec2(0, 20));
  // Back cancels nothing: a pending wait keeps its start time, and returning while it is still
  // pending counts from there.
  if (ImGui::Button("Back", ImVec2(120, 34))) launcher_model_set_view(m, kViewNetplayMode);
}
