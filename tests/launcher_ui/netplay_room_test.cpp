// The lobby room in windowless frames over the fake netplay provider: seat
// drops (the decision table and a real drag), the row texts, the Lobby
// Settings clamps and re-reads, the swap decline, the lobby mods plan, the
// player menu, the chat line and the report dialog, and the host's PLAY.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/moderation.h"
#include "launcher/ui/netplay_chat.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_room.h"
#include "launcher/ui/netplay_signin.h"
#include "net/fake_netplay_provider.h"
#include "ui_frames.h"

namespace {

// Time for the swap decline rule. Tests advance it by hand, so a wait of thirty seconds costs
// nothing, and it is never set back between tests.
double g_now = 1000.0;
double fake_clock() { return g_now; }

// A mod provider with one listed feature whose enable always succeeds.
struct FakeMods {
  bool enabled = false;
  int enable_calls = 0;
  int options_read = 0;
};
// The callbacks below are lambdas without captures, as plain function pointers require, so their
// state has to live in a global. SetUp resets it for each test.
FakeMods g_mods;

// The struct starts zeroed, so callbacks that are not assigned here stay null. The get callbacks
// return 1 when they filled the record and 0 for an index past the single entry.
RecompLauncherCModProvider fake_mod_provider() {
  RecompLauncherCModProvider p{};
  p.feature_count = [](void *) { return 1; };
  p.feature_get = [](void *, int i, RecompLauncherCModFeature *out) {
    if (i != 0) return 0;
    snprintf(out->id, sizeof out->id, "%s", "speed");
    snprintf(out->package_id, sizeof out->package_id, "%s", "pkg");
    snprintf(out->name, sizeof out->name, "%s", "Speed Run");
    out->enabled = g_mods.enabled;
    out->option_count = 1;
    return 1;
  };
  p.feature_option_get = [](void *, const char *, const char *, int i, RecompLauncherCModOption *out) {
    if (i != 0) return 0;
    snprintf(out->id, sizeof out->id, "%s", "timer");
    snprintf(out->label, sizeof out->label, "%s", "Timer");
    snprintf(out->value, sizeof out->value, "%s", "true");
    g_mods.options_read++;
    return 1;
  };
  p.feature_enable = [](void *, const char *, const char *, int on) {
    g_mods.enable_calls++;
    // feature_get reads this flag back, so a click on the checkbox shows up in the next read of
    // the feature.
    g_mods.enabled = on != 0;
    return 1;
  };
  return p;
}

// Two clients, host_ and guest_, share one server in memory, while a single model is drawn. use()
// selects the client whose callback table the pages see, so a test can show the room as host or as
// guest; the other side acts by calling its own table directly. Frames, clicks and item lookup
// come from UiFrames.
class NetplayRoom : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    // The decline time outlives the fixture, so without this step a decline from one test could
    // answer a swap request in another.
    g_now += 1000.0;  // past any decline an earlier test left
    np_ui_set_clock(fake_clock);
    g_mods = FakeMods{};
    recomp_moderation_load(".");
    init_model();
    m_.netplay_available = true;
    // Player menus are not offered in mode 1, the LAN mode, so the tests start in mode 2.
    m_.np.browse_mode = 2;
    m_.view = kViewLobby;
    use(host_);
  }
  void TearDown() override {
    np_ui_set_clock(nullptr);
    UiFrames::TearDown();
  }

  void use(FakeNetplayClient &c) { m_.netplay_callbacks = &c.table; }

  // The host creates an online room of max seats; the guest joins it.
  void open_room(int max_players, bool guest_joins = true) {
    char endpoint[64] = "";
    host_.table.create_room(host_.table.user, "Room", endpoint, sizeof endpoint, "", nullptr, 0, max_players);
    if (!guest_joins) return;
    NetplayLobbyRecord rec{};
    // The room id exists only after create_room, so the guest can join only after the host has
    // created the room.
    snprintf(rec.id, sizeof rec.id, "%s", host_.room_id.c_str());
    ASSERT_EQ(guest_.table.join_room(guest_.table.user, &rec, "", ""), 0);
  }

  // The id of a label inside a seat row of a table drawn in window w.
  static ImGuiID row_item(ImGuiWindow *w, const char *table, int seat, const char *label) {
    // Ids nest as window, table name, seat number, label. For seat 3 the four bytes of the int 3
    // are hashed on top of the table id, so seat must stay an int to match PushID(int).
    ImGuiID t = ImHashStr(table, 0, w->ID);
    ImGuiID row = ImHashData(&seat, sizeof seat, t);
    return ImHashStr(label, 0, row);
  }

  void mouse(imgui_glue::EventKind kind, ImVec2 at) {
    imgui_glue::Event e{};
    e.kind = kind;
    e.x = at.x, e.y = at.y;
    e.button = 1;
    event(e);
  }

  // Opens the popup with this id before the next frame's pages are drawn.
  void open_popup_next_frame(ImGuiID id) {
    // The steps of a frame are written out here because OpenPopupEx has to run after NewFrame and
    // before the pages. The popup then appears only if a page really submits one with this id,
    // which is how the tests detect a menu that is not offered.
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    draw_ui(&m_, g_th, width_);
    ImGui::Render();
  }
  static ImGuiWindow *popup_window(ImGuiID id) {
    // ImGui names a popup window after its id in hex. The window object remains after the popup
    // closes, so Active decides whether it is on screen.
    char name[32];
    snprintf(name, sizeof name, "##Popup_%08x", id);
    ImGuiWindow *w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
  }

  // Types text into the item with this id: a click, then the characters.
  void type_into(ImGuiWindow *w, ImGuiID id, const char *text) {
    ImRect r = item_id(w, id);
    // An item that was not drawn has a rectangle of zero width. The assert leaves only this
    // helper, and the calling test goes on.
    ASSERT_FALSE(r.GetWidth() <= 0) << "field not found";
    click(r.GetCenter());
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(2);
    // Dropping the active id ends the edit without Enter, as if the focus had moved away. The
    // frames after it let the page process the value.
    ImGui::ClearActiveID();
    frames(2);
  }

  // Declared before the clients because they take its address, so it is built first and destroyed
  // last.
  FakeNetplayServer server_;
  FakeNetplayClient host_{&server_, "Ann", "acct-ann"};
  FakeNetplayClient guest_{&server_, "Bo", "acct-bo"};
};

// Seat numbers run across both tables, while row counts within one table. Spectators start at seat
// 8 here, so seat 9 with row 1 is labelled S2, and seat 1 with row 1 is P2.
LobbyDropSide seat(int seat_no, bool spectator, bool occupied, bool self, bool host, int row) {
  return LobbyDropSide{seat_no, spectator, occupied, self, host, "Name", spectator ? "S" : "P", row};
}

TEST_F(NetplayRoom, ViewSizeChoiceLeadsThePage) {
  static const char *const regions[] = {"Small", "Large"};
  // The fixture's own host_ is a netplay client and hides the base member of the same name, so the
  // launcher's host config needs the qualified name.
  UiFrames::host_.netplay_regions = regions;
  UiFrames::host_.netplay_region_count = 2;
  m_.netplay_region_count = 2;
  open_room(2);
  frames(2);
  EXPECT_GT(item(window("body"), "Your display##netplay_view").GetWidth(), 0.0f);
}

// ---- Seat drops ------------------------------------------------------------------------

TEST(LobbyDrop, DecisionTable) {
  // The two host sets differ only in the last field, whether the host may spectate. The two guest
  // sets differ only in the fourth, whether swaps are offered.
  const LobbyDropRules host_plain{true, true, true, true, false};
  const LobbyDropRules host_spectating{true, true, true, true, true};
  const LobbyDropRules guest_no_swap{false, false, true, false, false};
  const LobbyDropRules guest_swap{false, false, true, true, false};
  // This applies to a direct move and also to a swap that would push the host out: a guest in seat
  // 8 dropped on the host's seat 0 gets the same text.
  const char *kSpectatorRefused = "This room cannot run the match with the host in the spectator table.";
  // kRefuse comes with a message for the user, kNone ignores the drop silently. A seated guest
  // without swap gets kNone on a taken player seat, but "S2 is taken." on a taken spectator seat.
  struct Case {
    const char *what;
    LobbyDropSide source, target;
    LobbyDropRules rules;
    LobbyDrop want;
    const char *message;
  } cases[] = {
      {"host row onto spectator seat, host may not spectate", seat(0, false, true, true, true, 0),
       seat(8, true, false, false, false, 0), host_plain, LobbyDrop::kRefuse, kSpectatorRefused},
      {"host row onto spectator seat, host may spectate", seat(0, false, true, true, true, 0),
       seat(8, true, false, false, false, 0), host_spectating, LobbyDrop::kMove, ""},
      {"spectating guest onto taken P2 without swap", seat(8, true, true, true, false, 0),
       seat(1, false, true, false, false, 1), guest_no_swap, LobbyDrop::kRefuse, "P2 is taken."},
      {"spectating guest onto taken P2 with swap", seat(8, true, true, true, false, 0),
       seat(1, false, true, false, false, 1), guest_swap, LobbyDrop::kSwap, ""},
      {"spectating guest onto the host's seat", seat(8, true, true, true, false, 0),
       seat(0, false, true, false, true, 0), guest_swap, LobbyDrop::kRefuse, kSpectatorRefused},
      {"spectating guest onto an empty seat", seat(8, true, true, true, false, 0),
       seat(2, false, false, false, false, 2), guest_no_swap, LobbyDrop::kRequest, ""},
      {"seated guest onto an empty seat", seat(1, false, true, true, false, 1), seat(2, false, false, false, false, 2),
       guest_no_swap, LobbyDrop::kRequest, ""},
      {"seated guest onto a taken seat without swap", seat(1, false, true, true, false, 1),
       seat(0, false, true, false, true, 0), guest_no_swap, LobbyDrop::kNone, ""},
      {"seated guest onto a taken spectator seat without swap", seat(1, false, true, true, false, 1),
       seat(9, true, true, false, false, 1), guest_no_swap, LobbyDrop::kRefuse, "S2 is taken."},
      {"host moves another member", seat(1, false, true, false, false, 1), seat(3, false, false, false, false, 3),
       host_plain, LobbyDrop::kMove, ""},
      {"guest drags another member", seat(0, false, true, false, true, 0), seat(3, false, false, false, false, 3),
       guest_swap, LobbyDrop::kNone, ""},
      {"a seat onto itself", seat(1, false, true, true, false, 1), seat(1, false, true, true, false, 1), guest_swap,
       LobbyDrop::kNone, ""},
  };
  for (const Case &c : cases) {
    // Left uninitialised on purpose of the check below: the decision has to write an empty string
    // even when it has nothing to say.
    char message[160];
    EXPECT_EQ(lobby_drop_decide(c.source, c.target, c.rules, message, sizeof message), c.want) << c.what;
    EXPECT_STREQ(message, c.message) << c.what;
  }
}

TEST_F(NetplayRoom, HostOntoSpectatorSeatWithoutHostSpectatingSendsNothing) {
  open_room(2);
  host_.drop_slot(83);
  // Creating and joining the room was recorded too; from here on the list holds only what the drop
  // causes.
  host_.calls.clear();
  LobbyDropRules rules{true, true, true, true, false};
  lobby_drop_apply(&m_, &host_.table, seat(0, false, true, true, true, 0), seat(8, true, false, false, false, 0),
                   rules);
  EXPECT_STREQ(m_.np.status_line, "This room cannot run the match with the host in the spectator table.");
  // A drop could go out as any of these three requests, so their sum must be zero.
  EXPECT_EQ(host_.count("move_member") + host_.count("request_seat") + host_.count("swap_seat"), 0);
}

TEST_F(NetplayRoom, DraggingARowOntoAnotherMovesBothSeats) {
  host_.drop_slot(53);  // a standard four-seat room, not linked consoles
  open_room(4);
  frames(3);
  ImGuiWindow *seats = window("lobby_seats");
  ASSERT_NE(seats, nullptr);
  // The drag starts on the small handle of seat 1, but the whole row of seat 3 takes the drop.
  ImRect handle = item_id(seats, row_item(seats, "lobby_players", 1, "##member_drag_handle"));
  ImRect target = item_id(seats, row_item(seats, "lobby_players", 3, "##member_row_drop"));
  ASSERT_GT(handle.GetWidth(), 0);
  ASSERT_GT(target.GetWidth(), 0);
  host_.calls.clear();
  mouse(imgui_glue::kMouseMotion, handle.GetCenter());
  frame();
  mouse(imgui_glue::kMouseButtonDown, handle.GetCenter());
  frame();
  // A move of 12 pixels on each axis passes ImGui's default drag threshold of 6, so the press
  // becomes a drag before the pointer leaves for the target.
  mouse(imgui_glue::kMouseMotion, ImVec2(handle.GetCenter().x + 12, handle.GetCenter().y + 12));
  frame();
  mouse(imgui_glue::kMouseMotion, target.GetCenter());
  // ImGui delivers a payload only to a target that already accepted it in the frame before, so the
  // pointer rests on the row before the button goes up.
  frames(2);
  mouse(imgui_glue::kMouseButtonUp, target.GetCenter());
  frames(2);
  EXPECT_EQ(host_.count("move_member(1,3)"), 1);
}

TEST_F(NetplayRoom, RowTexts) {
  LobbyMember members[3]{};
  bool occupied[3] = {true, true, false};
  members[0].host = 1;
  members[0].latency_ms = 12;
  members[1].latency_ms = -1;
  LobbySeatView players{members, occupied, 3, 0, false, "P"};
  char text[16];
  // The result tells whether a number is shown. The host row gets a dash although 12 ms is stored,
  // and -1 means that no latency is known, which gives the dash as well.
  EXPECT_FALSE(lobby_latency_text(members[0], true, text, sizeof text));
  EXPECT_STREQ(text, "\xE2\x80\x94");
  EXPECT_FALSE(lobby_latency_text(members[1], true, text, sizeof text));
  EXPECT_STREQ(text, "\xE2\x80\x94");
  members[1].latency_ms = 48;
  EXPECT_TRUE(lobby_latency_text(members[1], true, text, sizeof text));
  EXPECT_STREQ(text, "48 ms");

  EXPECT_STREQ(lobby_kick_reason(players, 0, true, true), "Cannot kick the host");
  // Null means that the kick is allowed; any other result is the reason why it is not. The two
  // flags are whether the viewer is the host and whether kicking is available.
  EXPECT_EQ(lobby_kick_reason(players, 1, true, true), nullptr);
  EXPECT_STREQ(lobby_kick_reason(players, 1, false, true), "Only the host can kick");
  EXPECT_STREQ(lobby_kick_reason(players, 1, true, false), "Kick unavailable");
  EXPECT_STREQ(lobby_kick_reason(players, 2, true, true), "Open slot");

  LobbySnapshot linked{};
  linked.linked_consoles = true;
  // Seats 0 and 1 belong to the first console, seats 2 and 3 to the second. One player in either
  // of the last two is enough: seat 2 of three, or seat 3 of four with seat 2 free.
  linked.seat_count = 3;
  linked.player_occupied[0] = linked.player_occupied[1] = true;
  EXPECT_TRUE(lobby_console_b_empty(linked));
  linked.player_occupied[2] = true;
  EXPECT_FALSE(lobby_console_b_empty(linked));
  linked.seat_count = 4;
  linked.player_occupied[2] = false;
  linked.player_occupied[3] = true;
  EXPECT_FALSE(lobby_console_b_empty(linked));
}

TEST_F(NetplayRoom, OnlyOtherRowsOfferTheHostAKickButton) {
  open_room(2);
  frames(3);
  ImGuiWindow *seats = window("lobby_seats");
  ASSERT_NE(seats, nullptr);
  // The box is drawn on the host's own row too, so the zero width below means that the button is
  // left out and not that the row is missing.
  EXPECT_GT(item_id(seats, row_item(seats, "lobby_players", 0, "##kick_box")).GetWidth(), 0);
  EXPECT_EQ(item_id(seats, row_item(seats, "lobby_players", 0, "##kick")).GetWidth(), 0);
  ImRect kick = item_id(seats, row_item(seats, "lobby_players", 1, "##kick"));
  ASSERT_GT(kick.GetWidth(), 0);
  click(kick.GetCenter());
  EXPECT_EQ(host_.count("kick(1)"), 1);
}

TEST(LobbyBiosNote, PlayStationSeats) {
  auto seat_bios = [](LobbySnapshot &s, int i, bool host, bool known, bool scph, bool openbios) {
    s.player_occupied[i] = true;
    s.players[i].host = host;
    s.players[i].bios_known = known;
    s.players[i].has_scph_dump = scph;
    s.players[i].openbios = openbios;
  };
  // Unknown values are read in opposite ways. A host whose BIOS is unknown counts as using
  // OpenBIOS, which is fine for everyone, while a guest whose BIOS is unknown counts as lacking
  // the proprietary one.
  struct Case {
    const char *what;
    bool host_known, host_openbios, guest_known, guest_scph;
    const char *starts;
    bool ok;
  } cases[] = {
      {"host on OpenBIOS", true, true, true, true, "Host has selected OpenBIOS", true},
      {"host BIOS unknown", false, false, true, true, "Host has selected OpenBIOS", true},
      {"everyone has SCPH", true, false, true, true, "All users agree on proprietary BIOS", true},
      {"guest BIOS unknown", true, false, false, false, "1 or more users lacks proprietary BIOS", false},
      {"guest without SCPH", true, false, true, false, "1 or more users lacks proprietary BIOS", false},
  };
  for (const Case &c : cases) {
    LobbySnapshot s{};
    s.seat_count = 2;
    seat_bios(s, 0, true, c.host_known, true, c.host_openbios);
    seat_bios(s, 1, false, c.guest_known, c.guest_scph, false);
    // Starts as the opposite of the expected value, so a call that forgets to write it fails the
    // test.
    bool ok = !c.ok;
    const char *note = lobby_bios_note(s, &ok);
    ASSERT_NE(note, nullptr) << c.what;
    // rfind limited to position 0 is a prefix test; the rest of the note may vary.
    EXPECT_EQ(std::string(note).rfind(c.starts, 0), 0u) << c.what;
    EXPECT_EQ(ok, c.ok) << c.what;
  }
  LobbySnapshot no_host{};
  // Seat 0 is empty and the guest is no host, so there is no BIOS choice to describe and the note
  // is null.
  no_host.seat_count = 2;
  seat_bios(no_host, 1, false, true, true, false);
  bool ok = false;
  EXPECT_EQ(lobby_bios_note(no_host, &ok), nullptr);
}

// ---- Dialogs ---------------------------------------------------------------------------

TEST_F(NetplayRoom, MatchSettingsAreClampedWhenTyped) {
  open_room(2);
  m_.np.manual_delay = m_.np.manual_prediction = true;
  m_.rollback_on = true;
  host_.lobby_flag_a = host_.lobby_flag_b = 1;  // the room keeps them manual
  m_.np.lobby_settings_open = true;
  frames(3);
  ImGuiWindow *dialog = window("Lobby Settings");
  ASSERT_NE(dialog, nullptr);
  struct Case {
    const char *field, *typed;
    // Pointers, because the values are read only after typing. Each case checks both the model and
    // what reached the provider: 25 becomes 20 and 1 becomes 2 for the delay, 17 becomes 16 for
    // the prediction.
    int *stored;
    const int *sent;
    int want;
  } cases[] = {
      {"##lobby_input_delay", "25", &m_.netplay_delay_frames, &host_.delay, 20},
      {"##lobby_input_delay", "1", &m_.netplay_delay_frames, &host_.delay, 2},
      {"##lobby_input_prediction", "17", &m_.netplay_window_frames, &host_.prediction, 16},
  };
  for (const Case &c : cases) {
    type_into(window("Lobby Settings"), ImHashStr(c.field, 0, dialog->ID), c.typed);
    EXPECT_EQ(*c.stored, c.want) << c.field << " " << c.typed;
    EXPECT_EQ(*c.sent, c.want) << c.field << " " << c.typed;
  }
}

TEST_F(NetplayRoom, GuestRereadsMatchSettingsEveryFrameHostOncePerOpening) {
  open_room(2);
  ImGuiWindow *launcher = window("##launcher");
  frames(2);
  launcher = window("##launcher");
  ASSERT_NE(launcher, nullptr);
  ImRect settings = item(launcher, "Settings");
  ASSERT_GT(settings.GetWidth(), 0);
  // Cleared before the dialog opens, so the one read counted below is the one made by the opening.
  host_.calls.clear();
  click(settings.GetCenter());
  frames(5);
  EXPECT_NE(window("Lobby Settings"), nullptr);
  EXPECT_EQ(host_.count("delay_get"), 1);  // read once, when it opened
  host_.delay = 9;
  frames(2);
  // The host edits these values, so a change on the provider's side must not overwrite them while
  // the dialog is open.
  EXPECT_NE(m_.netplay_delay_frames, 9);

  m_.np.lobby_settings_open = false;
  frames(2);
  // The same model now shows the guest's view. The dialog was closed for two frames first, so this
  // counts as a new opening.
  use(guest_);
  m_.np.lobby_settings_open = true;
  guest_.delay = 7;
  frames(3);
  EXPECT_EQ(m_.netplay_delay_frames, 7);
  guest_.calls.clear();
  guest_.delay = 25;
  frames(4);
  // Four frames give at least four reads, and the limits hold for values that are read as well:
  // the 25 from the provider is shown as 20.
  EXPECT_GE(guest_.count("delay_get"), 4);
  EXPECT_EQ(m_.netplay_delay_frames, 20);
}

TEST_F(NetplayRoom, KeepMySeatDeclinesForThirtySeconds) {
  open_room(2);
  frames(2);
  // The guest asks for seat 0, which the host holds, so the question appears on the host's screen.
  guest_.table.swap_seat(guest_.table.user, 0);
  frames(2);
  ImGuiWindow *popup = window("Swap seats?");
  ASSERT_NE(popup, nullptr);
  ImRect keep = item(popup, "Keep my seat");
  ASSERT_GT(keep.GetWidth(), 0);
  click(keep.GetCenter());
  // Only the start of the recorded call is given, so the remaining arguments do not matter. The
  // first argument 0 is the refusal.
  EXPECT_EQ(host_.count("swap_answer(0"), 1);
  EXPECT_EQ(guest_.swap_status, -1);
  g_now += 0.5;
  // The cast drops the fraction and the 1 rounds up, as in a countdown: after 0.5 s there are 29.5
  // s left, 29 becomes 30. Ten seconds later 19.5 s are left, which gives 20.
  EXPECT_EQ(static_cast<int>(lobby_swap_decline_left()) + 1, 30);

  g_now += 10;
  guest_.table.swap_seat(guest_.table.user, 0);
  frames(2);
  EXPECT_EQ(host_.count("swap_answer(0"), 2);  // answered at once
  EXPECT_EQ(window("Swap seats?"), nullptr);
  EXPECT_EQ(static_cast<int>(lobby_swap_decline_left()) + 1, 20);

  // 31.5 s have now passed since the click. The time left stops at zero instead of going negative,
  // and the next request opens the question again.
  g_now += 21;
  EXPECT_EQ(lobby_swap_decline_left(), 0.0);
  guest_.table.swap_seat(guest_.table.user, 0);
  frames(2);
  EXPECT_NE(window("Swap seats?"), nullptr);
}

TEST(LobbyModsPlan, EntryTexts) {
  NetplayLobbyModEntry e{};
  snprintf(e.version, sizeof e.version, "1.2");
  EXPECT_STREQ(lobby_plan_entry_mark(e), "--");
  // The second argument is the download progress, where -2 is a failed download and -1 means none
  // is running.
  char detail[256];
  EXPECT_STREQ(lobby_plan_entry_detail(e, -2, detail, sizeof detail), "1.2  \xE2\x80\x94 download failed");
  EXPECT_STREQ(lobby_plan_entry_detail(e, -1, detail, sizeof detail), "1.2  \xE2\x80\x94 not installed");
  // A reason stored in the entry takes the place of the general "not installed" text.
  snprintf(e.reason, sizeof e.reason, "built for another image");
  EXPECT_STREQ(lobby_plan_entry_detail(e, -1, detail, sizeof detail), "1.2  \xE2\x80\x94 built for another image");
  e.reason[0] = '\0';
  // Once the entry is installed the progress no longer shows: the same -1 now gives only the
  // version and the built-in tag.
  e.installed = 1;
  e.built_in = 1;
  EXPECT_STREQ(lobby_plan_entry_mark(e), "OK");
  EXPECT_STREQ(lobby_plan_entry_detail(e, -1, detail, sizeof detail), "1.2  [built-in]");
}

TEST_F(NetplayRoom, FailedGuestDownloadOffersTheArrowAgain) {
  RecompLauncherCModProvider mods = fake_mod_provider();
  m_.mod_provider = &mods;
  open_room(2);
  NetplayLobbyModEntry e{};
  snprintf(e.id, sizeof e.id, "speedrun");
  snprintf(e.name, sizeof e.name, "Speed Run");
  snprintf(e.version, sizeof e.version, "1.0");
  // The entry goes straight into the room on the server, so the guest sees a plan without the
  // host's pages taking part.
  server_.room(host_.room_id)->mods_plan.push_back(e);
  guest_.mods_progress = -2;  // the last download failed
  use(guest_);
  m_.np.lobby_mods_open = true;
  frames(3);
  ImGuiWindow *list = window("##lobby_plan_list");
  ASSERT_NE(list, nullptr);
  int index = 0;
  // These rows hang directly on the list window, so the index is hashed on the window id, with no
  // table id between as in the seat rows.
  ImRect get = item_id(list, ImHashStr("##get", 0, ImHashData(&index, sizeof index, list->ID)));
  ASSERT_GT(get.GetWidth(), 0);
  guest_.calls.clear();
  click(get.GetCenter());
  EXPECT_EQ(guest_.count("lobby_mods_download(0)"), 1);  // only on the click
  EXPECT_EQ(guest_.count("lobby_mods_download_all"), 0);
}

TEST_F(NetplayRoom, HostPlanChangeTellsTheProvider) {
  RecompLauncherCModProvider mods = fake_mod_provider();
  m_.mod_provider = &mods;
  open_room(2);
  m_.np.lobby_mods_open = true;
  frames(3);
  // The host gets a list of its own features to switch on, in another window than the plan list
  // that the guest sees.
  ImGuiWindow *list = window("##lobby_mod_list");
  ASSERT_NE(list, nullptr);
  int index = 0;
  ImRect box = item_id(list, ImHashStr("##en", 0, ImHashData(&index, sizeof index, list->ID)));
  ASSERT_GT(box.GetWidth(), 0);
  host_.calls.clear();
  click(box.GetCenter());
  EXPECT_EQ(g_mods.enable_calls, 1);
  EXPECT_TRUE(g_mods.enabled);
  // Enabling the feature goes to the mod provider, but the other players learn of it through the
  // netplay provider, so one click must reach both, once each.
  EXPECT_EQ(host_.count("lobby_mods_changed"), 1);
  frames(2);
  EXPECT_GT(g_mods.options_read, 0);  // the enabled feature lists its options
}

// ---- Social ------------------------------------------------------------------------------

class NetplaySocial : public NetplayRoom {
 protected:
  // The player menu's popup id on chat message index i.
  ImGuiID chat_menu_id(int i) {
    ImGuiWindow *log = window("##chat_log");
    if (!log) return 0;
    return ImHashStr("##player_menu", 0, ImHashData(&i, sizeof i, log->ID));
  }
  // Returns null when the page submits no menu for message i, either because the line is hidden or
  // because menus are off. The index counts all messages in the room, hidden ones included.
  ImGuiWindow *open_chat_menu(int i) {
    ImGuiID id = chat_menu_id(i);
    open_popup_next_frame(id);
    frames(2);
    return popup_window(id);
  }
};

TEST_F(NetplaySocial, LanBrowseModeOpensNoMenu) {
  open_room(2);
  guest_.table.lobby_chat_send(guest_.table.user, "hello");
  frames(3);
  EXPECT_NE(open_chat_menu(0), nullptr);
  // Closes the popup that was forced open, so its id does not stay open for the next step.
  ImGui::ClosePopupToLevel(0, false);
  frames(2);
  m_.np.browse_mode = 1;
  frames(2);
  EXPECT_EQ(open_chat_menu(0), nullptr);
}

TEST_F(NetplaySocial, BlockedPlayerMenuUnblocks) {
  open_room(2);
  guest_.table.lobby_chat_send(guest_.table.user, "hello");
  // Level 2 is a block, level 1 only ignores.
  recomp_moderation_set("acct-bo", "Bo", 2);
  // A blocked author's lines are hidden: the menu of that line is not there.
  frames(3);
  EXPECT_EQ(open_chat_menu(0), nullptr);
  ImGui::ClosePopupToLevel(0, false);
  frames(2);
  // The seat row still carries the menu.
  ImGuiWindow *seats = window("lobby_seats");
  ASSERT_NE(seats, nullptr);
  ImGuiID id = row_item(seats, "lobby_players", 1, "##player_menu");
  open_popup_next_frame(id);
  frames(2);
  ImGuiWindow *menu = popup_window(id);
  ASSERT_NE(menu, nullptr);
  ImRect ignore = item_id(menu, ImHashStr("Ignore Player", 0, menu->ID));
  // A disabled entry may give no rectangle at all. If it does, the click must change nothing, so
  // the level is checked in both cases.
  if (ignore.GetWidth() > 0) click(ignore.GetCenter());
  EXPECT_EQ(recomp_moderation_level("acct-bo"), 2);  // disabled while blocked
  ImRect block = item_id(popup_window(id), ImHashStr("Block Player", 0, menu->ID));
  ASSERT_GT(block.GetWidth(), 0);
  // The block entry works as a toggle: on a player who is blocked already it goes from level 2 to
  // 0, which also takes the entry off the list.
  click(block.GetCenter());
  EXPECT_EQ(recomp_moderation_level("acct-bo"), 0);
  EXPECT_EQ(recomp_moderation_count(), 0);
}

TEST_F(NetplaySocial, IgnoringHidesEarlierLines) {
  open_room(2);
  guest_.table.lobby_chat_send(guest_.table.user, "one");
  frames(3);
  EXPECT_NE(open_chat_menu(0), nullptr);
  ImGui::ClosePopupToLevel(0, false);
  recomp_moderation_set("acct-bo", "Bo", 1);
  // One line came before the ignore and one comes after it. Both menus must be gone, so the filter
  // works on the lines when they are drawn and not when they arrive.
  guest_.table.lobby_chat_send(guest_.table.user, "two");
  frames(2);
  EXPECT_EQ(open_chat_menu(0), nullptr);
  ImGui::ClosePopupToLevel(0, false);
  frames(1);
  EXPECT_EQ(open_chat_menu(1), nullptr);
}

TEST_F(NetplaySocial, ChatLineIsTrimmedAndBlankLinesStay) {
  open_room(2);
  frames(3);
  ImGuiWindow *side = window("lobby_side");
  ASSERT_NE(side, nullptr);
  // The chat input pushes its own id between the side window and the button, so the label is
  // hashed on that.
  ImGuiID send_id = ImHashStr("Send", 0, ImHashStr("lobby_chat", 0, side->ID));
  ImRect send = item_id(side, send_id);
  ASSERT_GT(send.GetWidth(), 0);
  snprintf(m_.np.lobby_chat_input, sizeof m_.np.lobby_chat_input, "  hi  ");
  click(send.GetCenter());
  EXPECT_EQ(host_.count("lobby_chat_send(hi)"), 1);
  // The field is emptied only when something was sent. Blank input sends nothing and stays as
  // typed, and the count below remains 1 from the first click.
  EXPECT_STREQ(m_.np.lobby_chat_input, "");
  snprintf(m_.np.lobby_chat_input, sizeof m_.np.lobby_chat_input, "   ");
  click(send.GetCenter());
  EXPECT_EQ(host_.count("lobby_chat_send"), 1);
  EXPECT_STREQ(m_.np.lobby_chat_input, "   ");
}

TEST_F(NetplaySocial, ReportFromTheMenuIsSent) {
  open_room(2);
  host_.connected = true;
  guest_.table.lobby_chat_send(guest_.table.user, "rude");
  frames(3);
  ImGuiWindow *menu = open_chat_menu(0);
  ASSERT_NE(menu, nullptr);
  ImRect report = item_id(menu, ImHashStr("Report Message...", 0, menu->ID));
  ASSERT_GT(report.GetWidth(), 0);
  click(report.GetCenter());
  ASSERT_TRUE(m_.np.report_open);
  EXPECT_STREQ(m_.np.report_author, "Bo");
  m_.np.report_reason = 9;  // left from elsewhere
  // The dialog has to bring the reason back into range before it is used as an index into
  // kReasons; 9 becomes 0.
  frames(3);
  EXPECT_EQ(m_.np.report_reason, 0);
  EXPECT_STREQ(kReasons[m_.np.report_reason].label, "Harassment");
  ImGuiWindow *dialog = window("Report Message");
  ASSERT_NE(dialog, nullptr);
  ImRect send = item(dialog, "Send Report");
  ASSERT_GT(send.GetWidth(), 0);
  // With the connection gone the send fails. The dialog must stay open with its error line, so the
  // user can try again without typing anew.
  host_.connected = false;
  click(send.GetCenter());
  EXPECT_STREQ(m_.np.report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(m_.np.report_open);
  host_.connected = true;
  send = item(window("Report Message"), "Send Report");  // the error line moved it
  click(send.GetCenter());
  std::string msg_id = server_.room(host_.room_id)->chat[0].message_id;
  // Two, because the failed attempt is recorded as well. The text ends after the reason id, so the
  // arguments that follow are not compared.
  EXPECT_EQ(host_.count("report_message(" + msg_id + ",harassment,"), 2);
  EXPECT_FALSE(m_.np.report_open);
  EXPECT_STREQ(m_.np.status_line, "Report sent to the moderation queue.");
  frames(2);
  EXPECT_EQ(window("Report Message"), nullptr);
}

// ---- Footer --------------------------------------------------------------------------------

TEST(LobbyStart, InputDelayAndPredictionRules) {
  // A ping of -1 is unknown and gives 4 in both modes. Otherwise rollback needs less delay: 49 ms
  // gives 4 with it and 5 without. Very high pings stop at 10 with rollback and at 20 without, the
  // same 20 that limits typed values.
  struct Case {
    int ping;
    bool rollback;
    int delay;
  } cases[] = {{-1, true, 4}, {-1, false, 4}, {49, true, 4},  {49, false, 5},  {79, true, 5},
               {79, false, 6}, {119, true, 7}, {700, true, 10}, {700, false, 20}};
  for (const Case &c : cases)
    EXPECT_EQ(np_auto_input_delay(c.ping, c.rollback), c.delay) << c.ping << " " << c.rollback;
  // The two ends of the range: a small value is raised to 6 and a large one is held at 16.
  EXPECT_EQ(np_auto_prediction_window(1), 6);
  EXPECT_EQ(np_auto_prediction_window(15), 16);
}

TEST_F(NetplayRoom, HostPlayStartsTheMatchWithTwoSeated) {
  open_room(2, false);
  frames(2);
  ImGuiWindow *launcher = window("##launcher");
  ASSERT_NE(launcher, nullptr);
  ImRect play = item(launcher, "##lobby_play");
  // The disabled button still has a rectangle, so the click lands on it and must have no effect.
  ASSERT_GT(play.GetWidth(), 0);
  click(play.GetCenter());
  EXPECT_EQ(host_.count("start_match"), 0);  // alone: disabled

  NetplayLobbyRecord rec{};
  snprintf(rec.id, sizeof rec.id, "%s", host_.room_id.c_str());
  ASSERT_EQ(guest_.table.join_room(guest_.table.user, &rec, "", ""), 0);
  // Set before the click, since starting the match both sends this choice, as start_option(1), and
  // uses it to pick the automatic delay.
  m_.rollback_on = true;
  frames(2);
  click(play.GetCenter());
  // One click sends the settings and starts the match. The action checked last is what tells the
  // launcher to leave the pages and play.
  EXPECT_EQ(host_.count("start_match"), 1);
  EXPECT_EQ(host_.count("start_option(1)"), 1);
  EXPECT_EQ(host_.count("delay_set(4)"), 1);  // the guest's 0 ms
  EXPECT_EQ(host_.count("prediction_set(8)"), 1);
  EXPECT_EQ(m_.action, kActionPlay);
}

}  // namespace
