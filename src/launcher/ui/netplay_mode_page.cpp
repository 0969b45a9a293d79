// The netplay mode page: two cards, LAN / Direct IP and online play.
#include "launcher/ui/netplay_mode_page.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_signin.h"

namespace {

// Lets the player choose between LAN and online play, and decides whether going online must pass
// through sign-in first. Each frame the page polls the provider, then takes one OnlineCard
// snapshot that drives the online card's text, its disabled state, the click target and the line
// below the cards. The time a sign-in check was first seen is kept in file-level state between
// frames, so a slow check holds the online card back only for the grace period. A chosen card sets
// the browse mode and switches the launcher's view.
constexpr float kCardHeight = 150.0f;
constexpr double kSavedSignInGraceSeconds = 5.0;

// Sign-in states of the provider.
constexpr int kSignInChecking = 1, kSignedIn = 2, kSignInFailed = 3;

const char *const kChecking = "Checking your saved sign-in…";
const char *const kGuestBody =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
const char *const kSignInBody =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";

// When the saved sign-in check was first seen; unset outside state 1.
bool s_check_seen = false;
// Measured on the np_ui_now clock, and meaningful only while s_check_seen is true.
double s_check_since = 0.0;

// GetColorU32 also applies the current style alpha, so shapes painted with it fade inside
// BeginDisabled along with the text.
ImU32 col(const ImVec4 &c) { return ImGui::GetColorU32(c); }

// Mode 2 is online; the LAN card sets mode 1. Both paths clear listed_once before changing the
// view.
void go_online(LauncherModel *m) {
  m->np.browse_mode = 2;
  m->np.listed_once = false;
  safe_copy(m->np.status_line, sizeof m->np.status_line, "Connecting to lobby server…");
  launcher_model_set_view(m, kViewNetplay);
}

// One frame's reading of the sign-in state. checking and check_overdue are never both true, and
// both are false unless sign-in is offered and the state is 1.
struct OnlineCard {
  bool sign_in_offered;
  int state;
  bool checking;  // a saved sign-in is still within its grace time
  bool check_overdue;
};

// Also advances the grace timer, so it has a side effect beyond reading the provider. A null
// provider gives a card with no sign-in and state 0.
OnlineCard online_card_state(const RecompLauncherCNetplayCallbacks *cb) {
  OnlineCard c{};
  // Sign-in counts as offered only if it can also be started and its state read; the server's own
  // answer is asked last.
  c.sign_in_offered = cb && cb->sign_in_begin && cb->sign_in_state && cb->sign_in_offered && cb->sign_in_offered(cb->user);
  c.state = cb && cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
  if (c.sign_in_offered && c.state == kSignInChecking) {
    double now = np_ui_now();
    if (!s_check_seen) {
      s_check_seen = true;
      s_check_since = now;
    }
    // A check first seen at 100.0 still holds the card at 105.0 and is overdue at 105.1.
    c.checking = now - s_check_since <= kSavedSignInGraceSeconds;
    c.check_overdue = !c.checking;
  } else {
    // Forgetting the start time here gives a later check a full grace period of its own.
    s_check_seen = false;
  }
  return c;
}

// cb is used without a null check in the later branches because a state of 2 or 3 can only have
// come from a provider.
void draw_sign_in_line(const RecompLauncherCNetplayCallbacks *cb, const OnlineCard &c, const LauncherTheme &th) {
  if (c.checking) {
    ImGui::TextColored(th.text_muted, "%s", kChecking);
  } else if (c.check_overdue) {
    ImGui::TextColored(th.text_muted, "%s", "Still checking your saved sign-in — you can continue as a guest.");
  } else if (c.state == kSignedIn) {
    ImGui::TextColored(th.text_muted, "%s", "Signed in as");
    ImGui::SameLine(0, 6);
    np_emoji_text(th.success, cb->account_name ? cb->account_name(cb->user) : "");
  } else if (c.state == kSignInFailed) {
    const char *error = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
    bool has = error && *error;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, th.warning);
    ImGui::TextWrapped("Not signed in%s%s", has ? " — " : "", has ? error : "");
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }
}

}  // namespace

void np_view_size_choice(LauncherModel *m) {
  if (!m->host || !m->host->netplay_regions || m->netplay_region_count <= 1) return;
  // A reference into the settings, so picking an entry below changes the setting directly.
  int &chosen = m->settings.netplay_region;
  int n = m->netplay_region_count;
  // An index outside the list, or a null entry, shows an empty preview instead of reading past the
  // names.
  const char *preview = chosen >= 0 && chosen < n && m->host->netplay_regions[chosen] ? m->host->netplay_regions[chosen] : "";
  ImGui::SetNextItemWidth(200.0f);
  if (ImGui::BeginCombo("Your display##netplay_view", preview)) {
    for (int i = 0; i < n; ++i) {
      const char *label = m->host->netplay_regions[i] ? m->host->netplay_regions[i] : "";
      ImGui::PushID(i);
      if (ImGui::Selectable(label, i == chosen)) chosen = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  item_tooltip("Only changes your view. Other players can use a different size.");
  ImGui::Spacing();
}

// An invisible button claims the area and handles input, and the card is then painted over it.
// Returns the button's click, so a card inside BeginDisabled never reports one.
bool np_mode_card(const LauncherTheme &th, const char *id, const char *title, const char *body, float width,
                  bool primary) {
  // The draw list works in screen coordinates, while the final cursor move uses window
  // coordinates, so both positions are taken before the button moves the cursor.
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImVec2 start = ImGui::GetCursorPos();
  bool clicked = ImGui::InvisibleButton(id, ImVec2(width, kCardHeight));
  bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImVec2 q(p.x + width, p.y + kCardHeight);
  dl->AddRectFilled(p, q, col(lit ? th.card : th.panel), 10.0f);
  ImVec4 border = lit ? (primary ? th.accent : th.info) : th.border;
  dl->AddRect(p, q, col(border), 10.0f, 0, lit ? 2.0f : 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 18));
  ImGui::TextColored(primary ? th.accent_alt : th.text, "%s", title);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 50));
  // The cursor already sits 20 pixels inside the card, so the text wraps 48 pixels before the
  // right edge: at x 372 of a 420-pixel card.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 20.0f - 48.0f);
  ImGui::TextColored(th.text_muted, "%s", body);
  ImGui::PopTextWrapPos();
  // Placing the cursor from the saved start keeps the spacing the same however many lines the body
  // takes.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + kCardHeight + 14.0f));
  return clicked;
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &th) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  np_view_size_choice(m);
  // Polling comes before online_card_state, so the card reflects whatever this poll changed.
  if (cb->poll) cb->poll(cb->user);
  eyebrow_tracked("NETPLAY");
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
  ImGui::TextColored(th.text_muted, "%s", "How do you want to play? You can change this any time by coming back here.");
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 18));

  // Wide windows get fixed 420-pixel cards. With 800 pixels available each card is 385 wide, and
  // the two plus the 24-pixel gap take 794.
  float width = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
  ImVec2 top = ImGui::GetCursorPos();
  if (np_mode_card(th, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   width, false)) {
    m->np.listed_once = false;
    m->np.browse_mode = 1;
    m->np.status_line[0] = '\0';
    launcher_model_set_view(m, kViewNetplay);
  }
  OnlineCard c = online_card_state(cb);
  const char *body = !c.sign_in_offered ? kGuestBody : c.checking ? kChecking : kSignInBody;
  ImGui::SetCursorPos(ImVec2(top.x + width + 24.0f, top.y));
  ImGui::BeginDisabled(c.checking);
  bool online = np_mode_card(th, "online", "Online Netplay", body, width, true);
  ImGui::EndDisabled();
  if (online && !c.checking) {
    // Guests and signed-in players go straight to the lobby list. Every other state, including an
    // overdue check, leads to the sign-in view.
    if (!c.sign_in_offered || c.state == kSignedIn)
      go_online(m);
    else
      launcher_model_set_view(m, kViewSignIn);
  }
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
  draw_sign_in_line(cb, c, th);
}
