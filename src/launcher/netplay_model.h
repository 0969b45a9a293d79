// The netplay session glue: the model fields the netplay screens share and
// the helpers between those screens and the netplay provider (effective
// name, advertised addresses, connect and list, the provider's error codes,
// automatch, the block list, the network settings file, joining a lobby and
// taking over a started match). Every helper does nothing unless netplay is
// available and the provider table is present.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/netplay_callbacks.h"

struct LauncherModel;

constexpr int kNetplayMaxLocalAddresses = 8;

// The netplay fields of the launcher model beyond the ones the model's start
// fills (lobby name, server text as the lobby URL, port and advertised
// address texts, room size, rollback, delay and prediction, selection).
struct NetplaySession {
  bool name_prompt_open, name_prompt_shown;
  char name_error[128];
  char lobby_name_error[128];
  bool host_dialog_open, join_password_prompt_open, moderation_list_open, report_open;
  char join_password[64];
  bool lan_room;     // the current room is a LAN / Direct IP room
  int browse_mode;   // 1 LAN / Direct IP, 2 online
  char preferred_address[64];
  int local_address_count;
  NetplayLocalAddress local_addresses[kNetplayMaxLocalAddresses];
  char room_address[96];  // address:port of the current LAN room
  bool host_lan_scope;
  bool listed_once;
  char status_line[160];
  int max_players_choice;
  bool manual_delay, manual_prediction;
  // The room page's dialogs, the lobby chat and the report dialog.
  bool lobby_settings_open, lobby_mods_open;
  char lobby_chat_input[256];
  int lobby_chat_last_seq;
  bool lobby_chat_focus;
  char server_chat_input[256];
  int server_chat_last_seq;
  bool server_chat_focus;
  char report_message_id[40];
  char report_author[64];
  int report_reason;
  char report_note[512];
  char report_error[160];
  char public_address[64];
  bool public_address_asked;
  char relay_text[200];
  char mod_error[256];
};

// The name other players see: the signed-in account name, else the player name.
const char *np_effective_name(const LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
void np_connect_and_list(LauncherModel *m);
void np_ingest_last_error(LauncherModel *m, const RecompLauncherCNetplayCallbacks *cb);
void np_automatch_queue(LauncherModel *m, const char *queue_id);
// Sends the blocked ids when they changed, and again after every reconnection.
void np_push_blocks(LauncherModel *m);
// "saves/netplay/network settings": lobby_url, preferred_ip, preferred_port.
void np_save_network_settings(LauncherModel *m);
// Once per process: reads the network settings file, sends a lobby URL it
// held, then refreshes the local addresses.
void np_load_network_settings_once(LauncherModel *m);
// Forgets that the settings file was read and which block list was sent, as
// at process start (tests).
void np_reset_once_state(void);
void np_join_selected(LauncherModel *m);
void np_try_launch(LauncherModel *m);
