// The table through which the netplay screens reach a netplay provider:
// entry 0 is the user data passed first to every call, entries 1..121 are
// named slots, each possibly empty (not offered). Every slot the launcher
// calls carries the type its callers use; the numbers the launcher does not
// use keep the generic slot type. Results are 0 for success or false and
// non-zero for failure or true unless a slot says otherwise; returned texts
// belong to the provider (null or empty means none). The records below are
// what the provider fills; each is zeroed by the caller before the call.
#pragma once
#include <cstddef>
#include <cstdint>

// The netplay screens and the provider share a binary contract here: fixed-size records and a flat
// table of function pointers, both found by position alone. A caller tests a slot for null, passes
// the user entry first, and either reads the result or has a zeroed record filled in. To reach a
// match, the launcher selects a lobby record, joins it, then asks for the session record until its
// ready flag is set; the hand-off path gives the provider a launch record instead and asks for the
// session once. The static assertions turn a moved, resized or dropped entry into a build error.
struct LauncherSettings;
struct LobbyMember;

// Placeholder type for entries that are not called through this table. It has pointer size, so it
// keeps the numbering intact, but such an entry must be cast to its real signature before any
// call.
typedef void (*NetplaySlot)(void);

// One lobby of the list (slot 10). LAN rooms have the id "lan:<address>:<port>".
struct NetplayLobbyRecord {
  // For LAN rooms, np_join_selected takes the text after the first four characters as the room
  // address, so the "lan:" prefix has to stay exactly as it is.
  char id[40];
  char name[160];
  int32_t players;
  // A value above 1 becomes the room size after joining; with 0 or 1 the launcher works out a size
  // of its own.
  int32_t max_players;
  // Non-zero makes np_join_selected open the password prompt and return without calling join_room.
  int32_t locked;
  int32_t latency_ms;  // negative: unknown
  int32_t kind;        // 1 linked consoles
  // Four bytes, not two, so the three integers that follow stay aligned without hidden padding.
  char country[4];     // two letters
  int32_t spectators_allowed;
  int32_t spectator_capacity;
  int32_t spectators;
};
// 40 + 160 bytes of text, five integers, the 4-byte country and three more integers: 200 + 20 + 4
// + 12 = 236.
static_assert(sizeof(NetplayLobbyRecord) == 236, "the lobby record is 236 bytes");
// The total size alone would not notice two swapped fields of equal size, so the start of each
// group of integers and the country are checked as well.
static_assert(offsetof(NetplayLobbyRecord, players) == 200 && offsetof(NetplayLobbyRecord, country) == 220 &&
                  offsetof(NetplayLobbyRecord, spectators) == 232,
              "lobby record layout");

// One address the host could advertise (slot 28).
struct NetplayLocalAddress {
  // Compared as exact text, both to drop duplicates and to find the preferred address again; an
  // empty address is skipped.
  char address[64];
  char label[64];
};
// Both fields are character arrays, so there is no alignment padding and the size is simply 64 +
// 64.
static_assert(sizeof(NetplayLocalAddress) == 128, "local address record");

// One player on the lobby server (slot 85).
struct NetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char room_name[64];
  int32_t in_room;
  int32_t hosting;
  int32_t self;
};
// The text fields add up to 64 + 40 + 4 + 64 = 172, already a multiple of 4, so in_room follows
// directly and three integers end the record at 184.
static_assert(sizeof(NetplayOnlinePlayer) == 184 && offsetof(NetplayOnlinePlayer, in_room) == 172,
              "online player record");

// One chat line (slots 82 and 88).
struct NetplayChatMessage {
  char author[64];
  char message_id[40];
  char author_account_id[40];
  char text[256];
  int32_t own;
  int32_t system;
  int32_t sequence;
};
// 64 + 40 + 40 + 256 = 400 bytes of text come before the three integers, which bring the record to
// 412.
static_assert(sizeof(NetplayChatMessage) == 412 && offsetof(NetplayChatMessage, own) == 400,
              "chat message record");

// One automatch queue (slot 103).
struct NetplayAutomatchQueue {
  char id[48];
  char title[64];
  char description[128];
  char release[48];
};
// Text only, so each offset is the sum of the sizes before it: 48, then 48 + 64 = 112, then 112 +
// 128 = 240, and 288 at the end.
static_assert(sizeof(NetplayAutomatchQueue) == 288 && offsetof(NetplayAutomatchQueue, title) == 48 &&
                  offsetof(NetplayAutomatchQueue, description) == 112 &&
                  offsetof(NetplayAutomatchQueue, release) == 240,
              "automatch queue record");

// An offered automatch opponent (slot 109).
struct NetplayMatchOffer {
  char name[64];
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;  // negative: unknown
  int32_t seconds_left;
};
// The 4-byte country puts queue at 64 + 64 + 4 = 132, and its 64 bytes end at 196, where the two
// integers begin without padding.
static_assert(sizeof(NetplayMatchOffer) == 204 && offsetof(NetplayMatchOffer, queue) == 132 &&
                  offsetof(NetplayMatchOffer, latency_ms) == 196 && offsetof(NetplayMatchOffer, seconds_left) == 200,
              "match offer record");

// One mod of the room's plan (slot 58).
struct NetplayLobbyModEntry {
  // Integers sit between the texts here, and every text length is a multiple of 4 to keep them
  // aligned: installed is at 96 + 32 + 64 = 192, built_in at 196 + 96 = 292, host_runs at 296, and
  // the record ends at 808.
  char id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char reason[96];  // why it is missing
  int32_t built_in;
  char host_runs[512];  // lines separated by LF
};

// The started match's session record (slot 27): the first 32-bit field is
// the ready flag.
constexpr size_t kNetplaySessionRecordSize = 244;

// Position is the whole contract: entry n lies n pointers from the start, so with 8-byte pointers
// launch_record is at byte 944. An entry may change its name freely, but not its place or its
// signature. Check the meaning of each result before using it: join_room and launch_record answer
// 0 for success, while lobby_record and session_record answer non-zero when they filled the
// record.
struct RecompLauncherCNetplayCallbacks {
  void *user;  // [0]
  const char *(*server_text)(void *user);  // [1]
  // np_load_network_settings_once passes the server text here after reading the settings file,
  // provided the text is not empty.
  int (*set_server_address)(void *user, const char *address);  // [2]
  // np_connect_and_list calls this only when the provider reports neither a connection nor an
  // attempt in progress.
  int (*connect)(void *user);  // [3]
  int (*connected)(void *user);  // [4]
  void (*poll)(void *user);  // [5]
  // Sent before the connection check in np_connect_and_list, so the provider has the name before a
  // connection attempt starts there. An empty name is not sent.
  int (*set_player_name)(void *user, const char *name);  // [6]
  const char *(*player_name)(void *user);  // [7]
  // Also called straight after connect, when the connection may still be pending, so a provider
  // has to cope with a request that comes that early.
  int (*refresh_list)(void *user);  // [8]
  int (*lobby_count)(void *user);  // [9]
  // Non-zero means the record was filled. Zero tells np_join_selected that the selected lobby has
  // gone from the list.
  int (*lobby_record)(void *user, int index, NetplayLobbyRecord *out);  // [10]
  // Fallback for providers whose slot 28 is empty or lists nothing; non-zero means an address was
  // written.
  int (*local_address)(void *user, char *out, size_t size);  // [11]
  int (*public_address)(void *user, char *out, size_t size);  // [12]
  int (*create_room)(void *user, const char *name, char *endpoint, size_t endpoint_size, const char *password,
                     const LauncherSettings *settings, int lan, int max_players);  // [13]
  // 0 means joined. -3 gets its own message about a missing LAN or direct-address lobby, and other
  // values share a general one. The bind text is the local UDP endpoint prepared just before the
  // call.
  int (*join_room)(void *user, const NetplayLobbyRecord *lobby, const char *password, const char *bind);  // [14]
  int (*leave_room)(void *user);  // [15]
  int (*in_room)(void *user);  // [16]
  int (*am_host)(void *user);  // [17]
  int (*member_count)(void *user);  // [18]
  int (*member_record)(void *user, int index, LobbyMember *out);  // [19]
  int (*move_member)(void *user, int from_seat, int to_seat);  // [20]
  // Reserved entries hold their place. Removing this one would move every later slot down by one
  // pointer, and calls would then land in the wrong functions.
  NetplaySlot reserved_21;  // [21]
  NetplaySlot reserved_22;  // [22]
  int (*start_option)(void *user, int mods_ready);  // [23]
  int (*start_match)(void *user, const LauncherSettings *settings);  // [24]
  int (*match_ready)(void *user);  // [25]
  // Optional notice, sent once the session record has been accepted and the mods step has passed.
  void (*started)(void *user);  // [26]
  // No size is passed, so the buffer must hold kNetplaySessionRecordSize bytes. A match is settled
  // only when the result is non-zero and the ready flag in the record is non-zero too.
  int (*session_record)(void *user, uint8_t *record);  // [27]
  // Asked with index 0, 1, 2 and so on until it answers zero or the launcher's address limit is
  // reached.
  int (*local_address_at)(void *user, int index, NetplayLocalAddress *out);  // [28]
  int (*kick)(void *user, int seat);  // [29]
  // Returns a short code such as "not_host", which the launcher turns into a sentence. The text
  // may vanish at clear_error, so it must be copied before that call.
  const char *(*last_error)(void *user);  // [30]
  // Called after a code has been handled; without it the next look at last_error would report the
  // same code again.
  void (*clear_error)(void *user);  // [31]
  int (*delay_get)(void *user);  // [32]
  int (*delay_set)(void *user, int frames);  // [33]
  int (*lobby_flag_a)(void *user);  // [34]
  NetplaySlot reserved_35;  // [35]
  int (*max_players)(void *user);  // [36]
  int (*lobby_flag_b)(void *user);  // [37]
  NetplaySlot reserved_38;  // [38]
  int (*rollback_get)(void *user);  // [39]
  int (*rollback_set)(void *user, int on);  // [40]
  int (*prediction_get)(void *user);  // [41]
  int (*prediction_set)(void *user, int frames);  // [42]
  int (*multitap_analog_get)(void *user);  // [43]
  int (*multitap_analog_set)(void *user, int on);  // [44]
  // Non-zero keeps np_connect_and_list from starting a second attempt while one is running.
  int (*connecting)(void *user);  // [45]
  NetplaySlot reserved_46;  // [46]
  NetplaySlot reserved_47;  // [47]
  NetplaySlot reserved_48;  // [48]
  NetplaySlot reserved_49;  // [49]
  int (*lobby_mods_cancel_download)(void *user);  // [50]
  int (*lobby_mods_progress)(void *user);  // [51]
  int (*lobby_mods_failure)(void *user, char *out, size_t size);  // [52]
  int (*kind_offered)(void *user);  // [53]
  int (*kind)(void *user);  // [54]
  int (*set_kind)(void *user, int kind);  // [55]
  int (*lobby_mods_changed)(void *user);  // [56]
  int (*lobby_mods_count)(void *user);  // [57]
  int (*lobby_mods_entry)(void *user, int index, NetplayLobbyModEntry *out);  // [58]
  int (*missing_mods)(void *user, int count_only);  // [59]
  int (*lobby_mods_download_all)(void *user);  // [60]
  int (*lobby_mods_downloads_supported)(void *user);  // [61]
  int (*lobby_mods_download)(void *user, int index);  // [62]
  int (*lobby_mods_entry_progress)(void *user, int index);  // [63]
  int (*request_seat)(void *user, int seat);  // [64]
  int (*swap_seat)(void *user, int seat);  // [65]
  int (*swap_offer)(void *user, char *name, size_t name_size, int *seat);  // [66]
  int (*swap_answer)(void *user, int accept);  // [67]
  int (*swap_status)(void *user);  // [68]
  void (*swap_clear)(void *user);  // [69]
  int (*spectators_allowed)(void *user);  // [70]
  int (*set_spectators_allowed)(void *user, int on);  // [71]
  int (*spectators_enabled)(void *user);  // [72]
  int (*spectator_capacity)(void *user);  // [73]
  NetplaySlot reserved_74;  // [74]
  NetplaySlot reserved_75;  // [75]
  int (*first_spectator_slot)(void *user, int table);  // [76]
  int (*memcard_offer)(void *user, int card_available, int offer);  // [77]
  int (*guest_cards_allowed)(void *user);  // [78]
  int (*set_guest_cards_allowed)(void *user, int on);  // [79]
  int (*lobby_chat_send)(void *user, const char *text);  // [80]
  int (*lobby_chat_count)(void *user);  // [81]
  int (*lobby_chat_message)(void *user, int index, NetplayChatMessage *out);  // [82]
  int (*host_may_spectate)(void *user);  // [83]
  int (*online_count)(void *user);  // [84]
  int (*online_record)(void *user, int index, NetplayOnlinePlayer *out);  // [85]
  int (*server_chat_send)(void *user, const char *text);  // [86]
  int (*server_chat_count)(void *user);  // [87]
  int (*server_chat_message)(void *user, int index, NetplayChatMessage *out);  // [88]
  int (*name_rejected)(void *user, const char *name);  // [89]
  int (*sign_in_offered)(void *user);  // [90]
  int (*sign_in_begin)(void *user);  // [91]
  // The value 2 makes np_effective_name prefer the account name over the locally entered one.
  int (*sign_in_state)(void *user);  // [92]
  const char *(*account_name)(void *user);  // [93]
  const char *(*account_handle)(void *user, const char *account_name);  // [94]
  const char *(*sign_in_error)(void *user);  // [95]
  int (*sign_out)(void *user);  // [96]
  int (*set_account_name)(void *user, const char *name);  // [97]
  int (*report_message)(void *user, const char *const *message_ids, int count, const char *reason,
                        const char *note);  // [98]
  // Receives the complete blocked list each time, not the changes, so an empty text means that
  // nobody is blocked.
  int (*blocked_ids)(void *user, const char *joined);  // [99]
  int (*browse_scope)(void *user, int scope);  // [100]
  int (*automatch_offered)(void *user);  // [101]
  int (*automatch_queue_count)(void *user);  // [102]
  int (*automatch_queue_record)(void *user, int index, NetplayAutomatchQueue *out);  // [103]
  // 0 means the queue was joined. np_automatch_queue turns a null queue id into an empty text
  // before calling.
  int (*automatch_join)(void *user, const char *queue_id);  // [104]
  int (*automatch_leave)(void *user);  // [105]
  int (*automatch_state)(void *user);  // [106]
  int (*automatch_seconds)(void *user);  // [107]
  int (*automatch_waiting)(void *user);  // [108]
  int (*automatch_offer_record)(void *user, NetplayMatchOffer *out);  // [109]
  int (*automatch_answer)(void *user, int accept);  // [110]
  // Asked for an explanation after a refused join and for the "cooldown" error; with no text, the
  // launcher shows a sentence of its own.
  const char *(*automatch_text)(void *user);  // [111]
  int (*connection_type_count)(void *user);  // [112]
  const char *(*connection_type_name)(void *user, int index, int *id);  // [113]
  int (*connection_type)(void *user);  // [114]
  int (*set_connection_type)(void *user, int id);  // [115]
  // lan is 1 for a LAN room and 0 otherwise. Answers below 2 are ignored and answers above 8 are
  // cut to 8.
  int (*lan_size)(void *user, int lan);  // [116]
  int (*set_max_players)(void *user, int players);  // [117]
  // 0 means accepted; otherwise the provider may explain itself in reason. The hand-off frees
  // content before it returns, so a provider that needs the text later must keep its own copy.
  int (*launch_record)(void *user, const char *content, char *reason, size_t reason_size);  // [118]
  NetplaySlot reserved_119;  // [119]
  NetplaySlot reserved_120;  // [120]
  int (*relay_text)(void *user, char *out, size_t size);  // [121]
};
// One user entry plus 121 slots makes 122. This catches an added or removed entry, and also a
// platform where function pointers and data pointers differ in size.
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == 122 * sizeof(void *), "one pointer-sized entry each");
// Stringizing n makes a failed check name its slot, as in "slot 27".
#define NETPLAY_SLOT_AT(field, n) \
  static_assert(offsetof(RecompLauncherCNetplayCallbacks, field) == (n) * sizeof(void *), "slot " #n)
// The size check would still pass if one entry were removed and another added elsewhere, or if two
// were swapped; the checks by position catch both. A new field needs its own line here with its
// number.
NETPLAY_SLOT_AT(user, 0);
NETPLAY_SLOT_AT(server_text, 1);
NETPLAY_SLOT_AT(set_server_address, 2);
NETPLAY_SLOT_AT(connect, 3);
NETPLAY_SLOT_AT(connected, 4);
NETPLAY_SLOT_AT(poll, 5);
NETPLAY_SLOT_AT(set_player_name, 6);
NETPLAY_SLOT_AT(player_name, 7);
NETPLAY_SLOT_AT(refresh_list, 8);
NETPLAY_SLOT_AT(lobby_count, 9);
NETPLAY_SLOT_AT(lobby_record, 10);
NETPLAY_SLOT_AT(local_address, 11);
NETPLAY_SLOT_AT(public_address, 12);
NETPLAY_SLOT_AT(create_room, 13);
NETPLAY_SLOT_AT(join_room, 14);
NETPLAY_SLOT_AT(leave_room, 15);
NETPLAY_SLOT_AT(in_room, 16);
NETPLAY_SLOT_AT(am_host, 17);
NETPLAY_SLOT_AT(member_count, 18);
NETPLAY_SLOT_AT(member_record, 19);
NETPLAY_SLOT_AT(move_member, 20);
// Reserved entries are checked as well, so a mistake is reported at the first slot that moved and
// not only at the next one in use.
NETPLAY_SLOT_AT(reserved_21, 21);
NETPLAY_SLOT_AT(reserved_22, 22);
NETPLAY_SLOT_AT(start_option, 23);
NETPLAY_SLOT_AT(start_match, 24);
NETPLAY_SLOT_AT(match_ready, 25);
NETPLAY_SLOT_AT(started, 26);
NETPLAY_SLOT_AT(session_record, 27);
NETPLAY_SLOT_AT(local_address_at, 28);
NETPLAY_SLOT_AT(kick, 29);
NETPLAY_SLOT_AT(last_error, 30);
NETPLAY_SLOT_AT(clear_error, 31);
NETPLAY_SLOT_AT(delay_get, 32);
NETPLAY_SLOT_AT(delay_set, 33);
NETPLAY_SLOT_AT(lobby_flag_a, 34);
NETPLAY_SLOT_AT(reserved_35, 35);
NETPLAY_SLOT_AT(max_players, 36);
NETPLAY_SLOT_AT(lobby_flag_b, 37);
NETPLAY_SLOT_AT(reserved_38, 38);
NETPLAY_SLOT_AT(rollback_get, 39);
NETPLAY_SLOT_AT(rollback_set, 40);
NETPLAY_SLOT_AT(prediction_get, 41);
NETPLAY_SLOT_AT(prediction_set, 42);
NETPLAY_SLOT_AT(multitap_analog_get, 43);
NETPLAY_SLOT_AT(multitap_analog_set, 44);
NETPLAY_SLOT_AT(connecting, 45);
NETPLAY_SLOT_AT(reserved_46, 46);
NETPLAY_SLOT_AT(reserved_47, 47);
NETPLAY_SLOT_AT(reserved_48, 48);
NETPLAY_SLOT_AT(reserved_49, 49);
NETPLAY_SLOT_AT(lobby_mods_cancel_download, 50);
NETPLAY_SLOT_AT(lobby_mods_progress, 51);
NETPLAY_SLOT_AT(lobby_mods_failure, 52);
NETPLAY_SLOT_AT(kind_offered, 53);
NETPLAY_SLOT_AT(kind, 54);
NETPLAY_SLOT_AT(set_kind, 55);
NETPLAY_SLOT_AT(lobby_mods_changed, 56);
NETPLAY_SLOT_AT(lobby_mods_count, 57);
NETPLAY_SLOT_AT(lobby_mods_entry, 58);
NETPLAY_SLOT_AT(missing_mods, 59);
NETPLAY_SLOT_AT(lobby_mods_download_all, 60);
NETPLAY_SLOT_AT(lobby_mods_downloads_supported, 61);
NETPLAY_SLOT_AT(lobby_mods_download, 62);
NETPLAY_SLOT_AT(lobby_mods_entry_progress, 63);
NETPLAY_SLOT_AT(request_seat, 64);
NETPLAY_SLOT_AT(swap_seat, 65);
NETPLAY_SLOT_AT(swap_offer, 66);
NETPLAY_SLOT_AT(swap_answer, 67);
NETPLAY_SLOT_AT(swap_status, 68);
NETPLAY_SLOT_AT(swap_clear, 69);
NETPLAY_SLOT_AT(spectators_allowed, 70);
NETPLAY_SLOT_AT(set_spectators_allowed, 71);
NETPLAY_SLOT_AT(spectators_enabled, 72);
NETPLAY_SLOT_AT(spectator_capacity, 73);
NETPLAY_SLOT_AT(reserved_74, 74);
NETPLAY_SLOT_AT(reserved_75, 75);
NETPLAY_SLOT_AT(first_spectator_slot, 76);
NETPLAY_SLOT_AT(memcard_offer, 77);
NETPLAY_SLOT_AT(guest_cards_allowed, 78);
NETPLAY_SLOT_AT(set_guest_cards_allowed, 79);
NETPLAY_SLOT_AT(lobby_chat_send, 80);
NETPLAY_SLOT_AT(lobby_chat_count, 81);
NETPLAY_SLOT_AT(lobby_chat_message, 82);
NETPLAY_SLOT_AT(host_may_spectate, 83);
NETPLAY_SLOT_AT(online_count, 84);
NETPLAY_SLOT_AT(online_record, 85);
NETPLAY_SLOT_AT(server_chat_send, 86);
NETPLAY_SLOT_AT(server_chat_count, 87);
NETPLAY_SLOT_AT(server_chat_message, 88);
NETPLAY_SLOT_AT(name_rejected, 89);
NETPLAY_SLOT_AT(sign_in_offered, 90);
NETPLAY_SLOT_AT(sign_in_begin, 91);
NETPLAY_SLOT_AT(sign_in_state, 92);
NETPLAY_SLOT_AT(account_name, 93);
NETPLAY_SLOT_AT(account_handle, 94);
NETPLAY_SLOT_AT(sign_in_error, 95);
NETPLAY_SLOT_AT(sign_out, 96);
NETPLAY_SLOT_AT(set_account_name, 97);
NETPLAY_SLOT_AT(report_message, 98);
NETPLAY_SLOT_AT(blocked_ids, 99);
NETPLAY_SLOT_AT(browse_scope, 100);
NETPLAY_SLOT_AT(automatch_offered, 101);
NETPLAY_SLOT_AT(automatch_queue_count, 102);
NETPLAY_SLOT_AT(automatch_queue_record, 103);
NETPLAY_SLOT_AT(automatch_join, 104);
NETPLAY_SLOT_AT(automatch_leave, 105);
NETPLAY_SLOT_AT(automatch_state, 106);
NETPLAY_SLOT_AT(automatch_seconds, 107);
NETPLAY_SLOT_AT(automatch_waiting, 108);
NETPLAY_SLOT_AT(automatch_offer_record, 109);
NETPLAY_SLOT_AT(automatch_answer, 110);
NETPLAY_SLOT_AT(automatch_text, 111);
NETPLAY_SLOT_AT(connection_type_count, 112);
NETPLAY_SLOT_AT(connection_type_name, 113);
NETPLAY_SLOT_AT(connection_type, 114);
NETPLAY_SLOT_AT(set_connection_type, 115);
NETPLAY_SLOT_AT(lan_size, 116);
NETPLAY_SLOT_AT(set_max_players, 117);
NETPLAY_SLOT_AT(launch_record, 118);
NETPLAY_SLOT_AT(reserved_119, 119);
NETPLAY_SLOT_AT(reserved_120, 120);
// Last entry: with 8-byte pointers it starts at 121 * 8 = 968 and ends at 976, the full size of
// the table.
NETPLAY_SLOT_AT(relay_text, 121);
#undef NETPLAY_SLOT_AT
