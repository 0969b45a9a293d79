// The player menu, the chat panel and the report dialog. Names, chat lines
// and notes come from other players: they are drawn as text through the
// emoji display, never used as a format, and copied with their field size.
#include "launcher/ui/netplay_chat.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/moderation.h"
#include "launcher/netplay_model.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/ui/netplay_signin.h"

// Draws the chat log and input line, the player menu and the report dialog, which share state in
// m->np. The log is read again from the ChatPanelIo slots on each frame, and ignored authors are
// skipped as their lines are drawn. A right click on an author opens the menu, which changes
// moderation levels or copies the message id and author into the report fields and raises
// report_open. The report dialog opens from that flag and sends the stored id with the chosen
// reason. report_reason is an index into this table, so entry order and kReasonCount must stay in
// step.
const NetplayReportReason kReasons[kReasonCount] = {
    {"harassment", "Harassment"},       {"hate_speech", "Hate speech"},   {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

const RecompLauncherCNetplayCallbacks *provider(const LauncherModel *m) { return np_ui_provider(m); }


// A peer's text through the emoji display, in one colour, never a format.
void peer_text(const char *text, const ImVec4 &colour, size_t buffer = 256) {
  // The array bounds what a caller may ask for: a larger buffer argument is cut to 640, and the
  // default shows at most 256 bytes, terminator included.
  char shown[640];
  emoji_display(text ? text : "", shown, std::min(buffer, sizeof shown));
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(shown);
  ImGui::PopStyleColor();
}

void muted(const LauncherTheme &th, const char *text) { ImGui::TextColored(th.text_muted, "%s", text); }

// Works on three levels: 0 nothing, 1 ignored, 2 blocked. Ignore toggles 0 and 1 and is disabled
// at 2. Block sets 2 from either lower level, and unblocking goes to 0, so an ignore set before
// the block does not come back. np_push_blocks follows each change so the provider side sees the
// new list.
void moderation_items(LauncherModel *m, const char *account_id, const char *name) {
  int level = recomp_moderation_level(account_id);
  bool blocked = level == 2;
  const char *label = name ? name : "";
  if (ImGui::MenuItem("Ignore Player", nullptr, level == 1 || blocked, !blocked)) {
    recomp_moderation_set(account_id, label, level == 0 ? 1 : 0);
    np_push_blocks(m);
  }
  item_tooltip(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.",
               true);
  if (ImGui::MenuItem("Block Player", nullptr, blocked)) {
    recomp_moderation_set(account_id, label, blocked ? 0 : 2);
    np_push_blocks(m);
  }
  item_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
}

void report_item(LauncherModel *m, const char *name, const char *message_id) {
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  // Lines without a message id, or a provider without the report slot, get no report item, not
  // even the separator.
  if (!message_id || !*message_id || !cb || !cb->report_message) return;
  ImGui::Separator();
  if (ImGui::MenuItem("Report Message...")) {
    NetplaySession &np = m->np;
    // Copied rather than pointed to: the message lives on chat_log's stack for one loop pass,
    // while the dialog stays open over many frames.
    np_copy_field(np.report_message_id, message_id);
    np_copy_field(np.report_author, name && *name ? name : "Player");
    np.report_note[0] = '\0';
    np.report_error[0] = '\0';
    np.report_reason = 0;
    np.report_open = true;
  }
  item_tooltip(
      "Send this line to the server's moderation queue. The server records what IT relayed, not text from here.");
}

// Leading spaces skipped, trailing ones removed, then back to emoji text
// and sent; an empty line stays in the field.
void send_line(LauncherModel *m, const ChatPanelIo &io, const char *failure_text, char *input) {
  const char *begin = input;
  while (*begin == ' ') ++begin;
  // Only spaces are trimmed. "  hi  " starts at the h and n drops from 4 to 2; a line of spaces
  // reaches 0 and is not sent.
  size_t n = strlen(begin);
  while (n && begin[n - 1] == ' ') --n;
  if (!n) return;
  char trimmed[kEmojiTextMax];
  // Leaves room for the terminator; longer text is cut to fit.
  n = std::min(n, sizeof trimmed - 1);
  memcpy(trimmed, begin, n);
  trimmed[n] = '\0';
  char restored[kEmojiTextMax];
  emoji_restore(trimmed, restored);
  // A missing send slot counts as a failure. The input is left as typed, so the player can try
  // again.
  if (!io.send || io.send(io.user, restored) != 0) {
    np_copy_field(m->np.status_line, failure_text);
    return;
  }
  input[0] = '\0';
}

void chat_message(LauncherModel *m, const LauncherTheme &th, int index, const NetplayChatMessage &msg) {
  if (msg.system) {
    peer_text(msg.text, th.text_muted, 640);
    return;
  }
  // System lines have already returned and own lines skip the check, so neither can be hidden by
  // the moderation list.
  if (!msg.own && recomp_moderation_is_ignored(msg.author_account_id)) return;
  // Every row uses the same popup name, so the index keeps one author's menu apart from the next.
  ImGui::PushID(index);
  peer_text(msg.author[0] ? msg.author : "?", msg.own ? th.success : th.accent);
  // Must come straight after the author's text, because the popup attaches to the last item drawn.
  if (!msg.own) np_player_menu(m, th, msg.author_account_id, msg.author, msg.message_id);
  ImGui::SameLine(0, 6);
  peer_text(msg.text, th.text);
  ImGui::PopID();
}

void chat_log(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *empty_text,
              int *last_sequence) {
  // Keeps one input row plus 10 pixels free below the log, but never goes under 80. With 400
  // available and a 20 pixel row the log gets 370; with 90 available it gets 80.
  float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10.0f);
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  ImGui::PushTextWrapPos(0.0f);
  int count = io.count ? io.count(io.user) : 0;
  bool read_any = false;
  int sequence = 0;
  for (int i = 0; i < count && io.message; ++i) {
    NetplayChatMessage msg;
    // Zeroed before the call and terminated after it, so a callback that fills a field to its last
    // byte still leaves readable strings.
    memset(&msg, 0, sizeof msg);
    if (!io.message(io.user, i, &msg)) continue;
    msg.author[sizeof msg.author - 1] = msg.message_id[sizeof msg.message_id - 1] = '\0';
    msg.author_account_id[sizeof msg.author_account_id - 1] = msg.text[sizeof msg.text - 1] = '\0';
    // Set before the ignore check, so a hidden message also counts as new for the scrolling below.
    read_any = true;
    sequence = msg.sequence;
    chat_message(m, th, i, msg);
  }
  if (count <= 0) muted(th, empty_text);
  // Scrolls only when the last message read has a new sequence number; otherwise the log would
  // jump to the end on every frame and nobody could read back.
  if (read_any && sequence != *last_sequence) {
    ImGui::SetScrollHereY(1.0f);
    *last_sequence = sequence;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

}  // namespace

void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *account_id, const char *name,
                    const char *message_id) {
  if (!provider(m) || m->np.browse_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  peer_text(name && *name ? name : "Player", th.text_muted);
  ImGui::Separator();
  // Moderation is stored by account id, so without one the menu shows only this notice, with no
  // report item either.
  if (!account_id || !*account_id) {
    muted(th, "Signed-out players cannot be ignored:");
    muted(th, "there is no account to remember.");
  } else {
    moderation_items(m, account_id, name);
    report_item(m, name, message_id);
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) m->np.moderation_list_open = true;
  }
  ImGui::EndPopup();
}

void draw_chat_panel(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, size_t input_size, int *last_sequence, bool *focus) {
  // Both chats use the same inner widget names; the caller's id keeps their scroll and edit state
  // separate.
  ImGui::PushID(id);
  ImGui::TextColored(th.accent_alt, "%s", title);
  ImGui::Spacing();
  chat_log(m, th, io, empty_text, last_sequence);
  // The 80 pixels are the 72 pixel Send button and the 8 pixel gap before it.
  float w = ImGui::GetContentRegionAvail().x - 80.0f;
  // Focus applies to the next widget, so this has to stay ahead of the input field.
  if (*focus) {
    ImGui::SetKeyboardFocusHere();
    *focus = false;
  }
  ImGui::SetNextItemWidth(w);
  bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                                        ImGuiInputTextFlags_EnterReturnsTrue | kEmojiInputFlags,
                                        emoji_input_callback);
  ImGui::SameLine(0, 8);
  bool send = ImGui::Button("Send", ImVec2(72, 0));
  // Enter ends editing, so focus is requested for the next frame and the player can go on typing.
  // A click on Send does not ask for it.
  if (enter) *focus = true;
  if (enter || send) send_line(m, io, failure_text, input);
  ImGui::PopID();
}

void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &th) {
  NetplaySession &np = m->np;
  const char *name = "Report Message";
  // The menu only raises a flag because popup ids depend on the id stack: opening has to happen
  // here, in the same scope as BeginPopupModal.
  if (np.report_open && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // An empty item that holds the auto-sized window at least 520 wide.
  ImGui::Dummy(ImVec2(520, 0));
  muted(th, "Reporting a message from");
  ImGui::SameLine(0, 5);
  peer_text(np.report_author, th.text);
  // Must run before the combo and the send call, which both index kReasons with this value.
  if (np.report_reason < 0 || np.report_reason >= kReasonCount) np.report_reason = 0;
  ImGui::TextUnformatted("Reason");
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", kReasons[np.report_reason].label)) {
    for (int i = 0; i < kReasonCount; ++i)
      if (ImGui::Selectable(kReasons[i].label, i == np.report_reason)) np.report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::SetNextItemWidth(460);
  emoji_text_input("##report_note", np.report_note, sizeof np.report_note, 0, "What happened, in a sentence");
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextColored(th.text_muted, "%s",
                     "The server already has the message and records its own copy, along with a little of the "
                     "conversation around it. Nothing is sent from here except the reason and your note.");
  ImGui::PopTextWrapPos();
  if (np.report_error[0]) ImGui::TextColored(th.warning, "%s", np.report_error);
  if (ImGui::Button("Cancel", ImVec2(120, 0))) {
    // Both steps are needed: with the flag still set, the dialog would open again on the next
    // frame.
    np.report_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const RecompLauncherCNetplayCallbacks *cb = provider(m);
  bool can_send = cb && cb->report_message && np.report_message_id[0];
  ImGui::BeginDisabled(!can_send);
  if (ImGui::Button("Send Report", ImVec2(150, 0)) && can_send) {
    const char *ids[1] = {np.report_message_id};
    // On failure the dialog stays open with the note and reason intact, so the report can be sent
    // again.
    if (cb->report_message(cb->user, ids, 1, kReasons[np.report_reason].code, np.report_note) != 0) {
      np_copy_field(np.report_error, "Could not send the report. Are you still connected?");
    } else {
      np.report_open = false;
      np_copy_field(np.status_line, "Report sent to the moderation queue.");
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
