// The social parts of the netplay screens: the right-click menu on a
// player's name (ignore, block, report, the moderation list), the chat
// panel of the server and lobby chats, and the "Report Message" dialog.
#pragma once
#include <cstddef>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;

// A chat source: the provider's user data and its three chat slots.
struct ChatPanelIo {
  void *user;
  int (*send)(void *user, const char *text);  // 0 on success
  int (*count)(void *user);
  int (*message)(void *user, int index, NetplayChatMessage *out);  // non-zero when filled
};

struct NetplayReportReason {
  const char *code;   // sent to the provider
  const char *label;  // shown
};
constexpr int kReasonCount = 7;
extern const NetplayReportReason kReasons[kReasonCount];

// Attaches the player menu to the item drawn just before (right click).
void np_player_menu(LauncherModel *m, const LauncherTheme &th, const char *account_id, const char *name,
                    const char *message_id);
void draw_chat_panel(LauncherModel *m, const LauncherTheme &th, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *failure_text,
                     char *input, size_t input_size, int *last_sequence, bool *focus);
void draw_netplay_report_modal(LauncherModel *m, const LauncherTheme &th);
