// The player name dialog and the automatch pair.
#include "launcher/ui/netplay_player_modals.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/netplay_model.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/netplay_signin.h"

// Runs the player name dialog, the automatch queue picker and the match offer popup. The name
// dialog edits a file-level draft that reaches the account or the settings only when
// np_save_player_name accepts it; its open flag and error text live in the model. The picker is
// controlled by this global flag, while the offer popup follows the provider's automatch state and
// needs no flag from a caller. Buttons clear a flag first, and the popup is closed at the end of
// the same draw.
bool g_np_automatch_open = false;

namespace {

constexpr const char *kNameRejected = "That name can't be used. Please pick another one.";

// Survives between frames and is separate from the saved name, so typing changes nothing until it
// is saved.
char s_name_draft[kNetplayNameDraftSize];

void centre_next() {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Opens the popup while its flag is set, closes it when the flag was
// cleared elsewhere; true while it is shown.
bool begin_modal(const char *name, bool open) {
  if (open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  centre_next();
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  if (open) return true;
  // ImGui can close a popup only while it is being drawn, so a cleared flag still goes through
  // BeginPopupModal once. EndPopup is called here because the false result tells the caller not
  // to.
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return false;
}

void wrapped(const ImVec4 &color, float width, const char *text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

bool sign_in_offered(const RecompLauncherCNetplayCallbacks *cb) {
  return cb && cb->sign_in_state && cb->sign_in_offered && cb->sign_in_offered(cb->user);
}

// Without a provider or the callback the state is 0, which matches none of the states tested in
// this file: 1 waiting, 2 signed in, 3 failed.
int sign_in_state(const RecompLauncherCNetplayCallbacks *cb) {
  return cb && cb->sign_in_state ? cb->sign_in_state(cb->user) : 0;
}

// Used on a successful save. It only clears the model's fields; draw_netplay_player_modal sees the
// cleared flag and closes the popup.
void close_name_prompt(LauncherModel *m) {
  m->np.name_prompt_open = false;
  m->np.name_error[0] = '\0';
}

// The sign-in block above the name field; returns the field's label.
const char *sign_in_block(LauncherModel *m, const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  // When sign-in isn't offered nothing is drawn, and the dialog is just a name field.
  if (!sign_in_offered(cb)) return "Player name";
  int state = sign_in_state(cb);
  if (state == 2) {
    const char *account = cb->account_name ? cb->account_name(cb->user) : nullptr;
    if (!account || !*account) account = "Signed in";
    ImGui::TextColored(th.text_muted, "%s", "Signed in as");
    ImGui::SameLine(0, 6);
    np_emoji_text(th.success, account);
    const char *handle = cb->account_handle ? cb->account_handle(cb->user, account) : nullptr;
    if (handle && *handle) {
      ImGui::SameLine();
      char text[80];
      // The precision caps the handle at 70 bytes, so with "@" and the terminator at most 72 of
      // the 80 bytes are used.
      snprintf(text, sizeof text, "@%.70s", handle);
      np_emoji_text(th.text_muted, text);
    }
    if (ImGui::Button("Sign out", ImVec2(120, 0))) {
      if (cb->sign_out) cb->sign_out(cb->user);
      m->np.name_error[0] = '\0';
    }
    ImGui::Separator();
    return "Display name (other players see this)";
  }
  if (state == 1) {
    ImGui::TextColored(th.accent_alt, "%s", "Waiting for Discord…");
    wrapped(th.text_muted, 360, "Finish signing in on the page that opened in your browser, then come back here.");
    return "Player name";
  }
  wrapped(th.text_muted, 360,
          "Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest.");
  if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
    // A non-zero result means the sign-in did not start. The provider's own message is preferred,
    // with a fixed text when it is null or empty.
    if (cb->sign_in_begin && cb->sign_in_begin(cb->user) != 0) {
      const char *error = cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
      safe_copy(m->np.name_error, sizeof m->np.name_error,
                error && *error ? error : "Could not start the sign-in.");
    } else {
      m->np.name_error[0] = '\0';
    }
  }
  // The provider's stored error is shown only in state 3, apart from name_error, which the dialog
  // draws below the field.
  const char *error = state == 3 && cb->sign_in_error ? cb->sign_in_error(cb->user) : nullptr;
  if (error && *error) wrapped(th.warning, 360, error);
  ImGui::Separator();
  return "Player name";
}

// ---- Match found ------------------------------------------------------------

bool s_match_found_shown = false;

// Draws the offer for state 2, with Accept and Decline, or state 3, where the player waits for the
// other side. A missing offer record still leaves a usable popup with general wording.
void match_offer_block(const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb, int state) {
  NetplayMatchOffer offer;
  memset(&offer, 0, sizeof offer);
  bool has = cb->automatch_offer_record && cb->automatch_offer_record(cb->user, &offer);
  // The strings come from a C callback, so each is terminated before it is read. On a zeroed
  // record this changes nothing.
  offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = '\0';
  offer.country[sizeof offer.country - 1] = offer.queue[sizeof offer.queue - 1] = '\0';
  if (has) {
    np_draw_country_flag(th, offer.country);
    np_emoji_text(th.text, offer.name[0] ? offer.name : "Opponent");
    char line[96];
    if (offer.handle[0]) {
      snprintf(line, sizeof line, "@%s", offer.handle);
      np_emoji_text(th.text_muted, line);
    }
    if (offer.queue[0]) {
      snprintf(line, sizeof line, "Queue: %s", offer.queue);
      np_emoji_text(th.text_muted, line);
    }
    // A negative latency stands for an unknown one; 0 is shown as a real estimate.
    if (offer.latency_ms >= 0)
      ImGui::TextColored(th.text_muted, "Estimated latency: ~%d ms", offer.latency_ms);
    else
      ImGui::TextColored(th.text_muted, "%s", "Estimated latency: unknown");
  } else {
    ImGui::TextColored(th.text, "%s", "An opponent is ready.");
  }
  // In this state the answer has already been given, so the function returns before the countdown
  // and the buttons.
  if (state == 3) {
    char waiting[128];
    snprintf(waiting, sizeof waiting, "Waiting for %s to accept...", has && offer.name[0] ? offer.name : "the other player");
    np_emoji_text(th.accent_alt, waiting);
    ImGui::TextColored(th.text_muted, "%s", "If they decline you go back to the front of the queue, not the back.");
    return;
  }
  // Without a record seconds_left would just be the zero from memset, so no countdown is shown.
  if (has)
    ImGui::TextColored(np_match_countdown_colour(th, offer.seconds_left), "Auto-declines in %ds", offer.seconds_left);
  // Button comes first in the condition so that it is drawn even if the provider has no answer
  // callback. 1 accepts and 0 declines.
  if (ImGui::Button("Accept", ImVec2(140, 34)) && cb->automatch_answer) cb->automatch_answer(cb->user, 1);
  ImGui::SameLine();
  if (ImGui::Button("Decline", ImVec2(140, 34)) && cb->automatch_answer) cb->automatch_answer(cb->user, 0);
  ImGui::TextColored(th.text_muted, "%s", "Declining or letting this lapse puts you on a short queue cooldown.");
}

// Called every frame, with or without an offer, because it also has to close the popup once the
// offer ends.
void draw_match_found(const LauncherTheme &th, const RecompLauncherCNetplayCallbacks *cb) {
  int state = cb->automatch_state ? cb->automatch_state(cb->user) : 0;
  bool offer = state == 2 || state == 3;
  // Opens the popup once per offer. Going from state 2 to 3 keeps the same popup, and leaving both
  // states resets the latch so the next offer can open it again.
  if (offer && !s_match_found_shown) {
    s_match_found_shown = true;
    ImGui::OpenPopup("Match found");
  }
  if (!offer) s_match_found_shown = false;
  centre_next();
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (offer)
    match_offer_block(th, cb, state);
  else
    ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

// The warning colour starts at exactly 5 seconds: 6 is still normal text.
const ImVec4 &np_match_countdown_colour(const LauncherTheme &th, int seconds_left) {
  return seconds_left > 5 ? th.text : th.warning;
}

// A null initial name starts an empty draft. The old error is cleared so that it doesn't appear
// beside the new text.
void np_open_name_editor(LauncherModel *m, const char *initial) {
  safe_copy(s_name_draft, sizeof s_name_draft, initial ? initial : "");
  m->np.name_error[0] = '\0';
  m->np.name_prompt_open = true;
}

// Returns the live buffer, not a copy: writes through it change what the dialog shows and saves.
// It holds kNetplayNameDraftSize bytes including the terminator.
char *np_name_draft() { return s_name_draft; }

// Stores the draft and closes the prompt, returning true. An empty or rejected name returns false
// and leaves the prompt open; only a rejection sets an error text.
bool np_save_player_name(LauncherModel *m) {
  if (!s_name_draft[0]) return false;
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (cb && cb->name_rejected && cb->name_rejected(cb->user, s_name_draft)) {
    safe_copy(m->np.name_error, sizeof m->np.name_error, kNameRejected);
    return false;
  }
  // When signed in the name goes to the account, and the local player name and lobby name are left
  // as they are. set_player_name is used only if the provider can't set an account name.
  if (cb && sign_in_state(cb) == 2) {
    if (cb->set_account_name) {
      if (cb->set_account_name(cb->user, s_name_draft) != 0) {
        safe_copy(m->np.name_error, sizeof m->np.name_error, kNameRejected);
        return false;
      }
    } else if (cb->set_player_name) {
      cb->set_player_name(cb->user, s_name_draft);
    }
    close_name_prompt(m);
    return true;
  }
  // Built from the old player name, so it must run before the settings are overwritten below. Its
  // size matches lobby_name, so a long default is cut at the same place and still compares equal.
  char old_default[sizeof m->lobby_name];
  snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.player_name);
  // Only an empty or default lobby name follows the rename. Changing Fox to Owl turns "Fox's
  // Lobby" into "Owl's Lobby", but "Friday Games" stays.
  if (!m->lobby_name[0] || strcmp(m->lobby_name, old_default) == 0)
    snprintf(m->lobby_name, sizeof m->lobby_name, "%s's Lobby", s_name_draft);
  safe_copy(m->settings.player_name, sizeof m->settings.player_name, s_name_draft);
  if (cb && cb->set_player_name) cb->set_player_name(cb->user, s_name_draft);
  close_name_prompt(m);
  return true;
}

// Puts the draft back to the name in effect. If there is no such name, the player is also sent
// back to the dashboard, since cancelling leaves nothing to play under, and name_prompt_shown is
// cleared.
void np_cancel_player_name(LauncherModel *m) {
  const char *name = np_effective_name(m);
  safe_copy(s_name_draft, sizeof s_name_draft, name);
  m->np.name_error[0] = '\0';
  m->np.name_prompt_open = false;
  if (name[0]) return;
  m->np.name_prompt_shown = false;
  launcher_model_set_view(m, kViewDashboard);
}

// The sign-in block is drawn first because it picks the label for the field below it.
void draw_netplay_player_modal(LauncherModel *m, const LauncherTheme &th) {
  if (!begin_modal("Player Name", m->np.name_prompt_open)) return;
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  const char *label = sign_in_block(m, th, cb);
  ImGui::TextColored(th.text_muted, "%s", label);
  ImGui::SetNextItemWidth(320.0f);
  bool enter = emoji_text_input("##player_name", s_name_draft, sizeof s_name_draft, ImGuiInputTextFlags_EnterReturnsTrue);
  // An edit clears the error at once, so a rejection stays visible only until the player changes
  // the name.
  if (ImGui::IsItemEdited()) {
    m->np.name_error[0] = '\0';
  } else if (m->np.name_error[0]) {
    wrapped(th.warning, 320, m->np.name_error);
  }
  if (ImGui::Button("Cancel", ImVec2(120, 0))) np_cancel_player_name(m);
  ImGui::SameLine();
  ImGui::BeginDisabled(!s_name_draft[0]);
  bool save = ImGui::Button("Save", ImVec2(120, 0));
  ImGui::EndDisabled();
  // Enter bypasses the disabled Save button, so the draft is tested for emptiness again.
  if ((save || enter) && s_name_draft[0]) np_save_player_name(m);
  // Cancel and a successful save both only clear the flag; this closes the popup for either of
  // them in the same frame.
  if (!m->np.name_prompt_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Draws two separate popups: the queue picker while its flag is set, and the match offer whenever
// the provider reports one.
void draw_netplay_automatch_modal(LauncherModel *m, const LauncherTheme &th) {
  const RecompLauncherCNetplayCallbacks *cb = np_ui_provider(m);
  if (!cb) return;
  if (begin_modal("Automatch", g_np_automatch_open)) {
    wrapped(th.text, 420,
            "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
            "queueing here, so neither side can change them once a pair is found.");
    int count = cb->automatch_queue_count ? cb->automatch_queue_count(cb->user) : 0;
    for (int i = 0; i < count; ++i) {
      NetplayAutomatchQueue q;
      memset(&q, 0, sizeof q);
      // A queue whose record can't be read is skipped, and the others are still listed.
      if (!cb->automatch_queue_record || !cb->automatch_queue_record(cb->user, i, &q)) continue;
      q.id[sizeof q.id - 1] = q.title[sizeof q.title - 1] = '\0';
      q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = '\0';
      char label[kEmojiTextMax + 16];
      // emoji_display is limited to kEmojiTextMax, which leaves 16 bytes for the suffix written at
      // the returned end. ImGui hides everything from "##" on but uses it in the id, so two queues
      // with the same title remain separate buttons.
      char *end = emoji_display(q.title[0] ? q.title : q.id, label, kEmojiTextMax);
      snprintf(end, label + sizeof label - end, "##queue%d", i);
      if (ImGui::Button(label, ImVec2(280, 34))) {
        np_automatch_queue(m, q.id);
        // Only the flag changes here, so the remaining queues are still drawn this frame and the
        // popup closes after the loop.
        g_np_automatch_open = false;
      }
      if (q.description[0]) np_emoji_text(th.text_muted, q.description);
      if (q.release[0]) {
        char release[64];
        snprintf(release, sizeof release, "Release %s", q.release);
        np_emoji_text(th.text_muted, release);
      }
      ImGui::Spacing();
    }
    // Also reached when the provider has no queue count callback, because count is then 0.
    if (count <= 0) ImGui::TextColored(th.warning, "%s", "This server has no automatch queues.");
    if (ImGui::Button("Cancel", ImVec2(120, 0))) g_np_automatch_open = false;
    if (!g_np_automatch_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Sits outside the picker's block, so an offer appears even when the picker is closed, as it is
  // after a queue has been chosen.
  draw_match_found(th, cb);
}
