// The netplay mode page, lobby browser, host dialog, name, sign-in and
// automatch dialogs and the browser's footer in windowless frames, driven
// by the fake provider and a test clock. Texts are read back through
// ImGui's text log; controls are found through ImGui's item data.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawn_text.h"
#include "launcher/moderation.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/netplay_browser.h"
#include "launcher/ui/netplay_host_dialog.h"
#include "launcher/ui/netplay_player_modals.h"
#include "launcher/ui/netplay_signin.h"
#include "net/fake_netplay_provider.h"
#include "ui_frames.h"

namespace {

// These tests drive the netplay screens without a window: a test changes the model m_, the fake
// client or server and the clock g_now, draws one or more frames, then checks the drawn text, the
// view or the calls the client logged. Screens read time through test_clock, so a wait of seconds
// is one assignment to g_now. Text checks rebuild strings from the last frame's glyph quads, and
// clicks aim at rectangles or glyphs found in a frame already drawn. State changes take effect
// only when a frame runs, so each change must be followed by a frame before its result is read.
double g_now = 0.0;
double test_clock() { return g_now; }

// Fixture with one local player, Ann, on a fake server. Tests that need more players construct
// further clients on the same server_ as locals, which are gone before TearDown runs.
class NetplayScreens : public UiFrames {
 protected:
  void SetUp() override {
    UiFrames::SetUp();
    g_now = 0.0;
    np_ui_set_clock(test_clock);
    // These flags are globals and outlive a test, so a window left open by an earlier test would
    // otherwise be drawn in this one.
    g_np_automatch_open = g_np_network_settings_open = g_np_join_direct_open = false;
    recomp_moderation_load(".");
    // With a delay of 1,000 seconds a sign-in that was begun stays pending, and the tests move
    // sign_in_state by hand.
    server_.sign_in_delay_ms = 1000000;
    client_ = std::make_unique<FakeNetplayClient>(&server_, "Ann", "acc-ann");
    client_->sign_in_offered = false;
    host_.netplay_offered = 1;
    // The launcher gets a pointer to the table inside client_. A test that replaces an entry, such
    // as kind, therefore changes what the next frame calls.
    host_.netplay_callbacks = &client_->table;
    init_model();
    // A stored name keeps the name prompt from opening when the browser is entered; with an empty
    // name the prompt would cover the screens under test.
    snprintf(m_.settings.player_name, sizeof m_.settings.player_name, "%s", "Ann");
  }
  void TearDown() override {
    // The UI must let go of the test clock here, or later users of it would read a g_now that
    // stands still.
    np_ui_set_clock(nullptr);
    client_.reset();
    UiFrames::TearDown();
  }

  // One glyph of the last frame's draw data: its character and the top left
  // of its line.
  struct Glyph {
    std::string utf8;
    ImVec2 at;
  };
  // The glyph quads of the last frame, read back from the draw lists through
  // the atlas coordinates of every font's glyphs, in drawing order.
  static std::vector<Glyph> drawn_glyphs() {
    // Keyed by the exact texture coordinates of a glyph's top left corner. Comparing floats for
    // equality works because a text quad copies these values unchanged from the font. Invisible
    // glyphs such as the space have no quad, which is why the texts read back have no spaces. If
    // two fonts share a coordinate pair, the first one entered stays.
    std::map<std::pair<float, float>, const ImFontGlyph *> glyph_at;
    for (ImFont *font : ImGui::GetIO().Fonts->Fonts)
      for (const ImFontGlyph &g : font->Glyphs)
        if (g.Visible) glyph_at.emplace(std::make_pair(g.U0, g.V0), &g);
    std::vector<Glyph> out;
    ImDrawData *dd = ImGui::GetDrawData();
    // Without draw data, as before the first rendered frame, the loop is skipped and the result is
    // empty.
    for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
      const ImDrawList *dl = dd->CmdLists[l];
      const ImDrawIdx *ix = dl->IdxBuffer.Data;
      // The step depends on what is found: six indices for a glyph, three for anything else.
      for (int k = 0; k + 6 <= dl->IdxBuffer.Size;) {
        unsigned a = ix[k];
        // A rectangle is two triangles over four consecutive vertices, for example 8, 9, 10 and 8,
        // 10, 11. Vertex a is its top left corner, so its coordinates are the lookup key.
        bool quad = ix[k + 1] == a + 1 && ix[k + 2] == a + 2 && ix[k + 3] == a && ix[k + 4] == a + 2 &&
                    ix[k + 5] == a + 3;
        auto it = quad ? glyph_at.find({dl->VtxBuffer[a].uv.x, dl->VtxBuffer[a].uv.y}) : glyph_at.end();
        if (it == glyph_at.end()) {
          // Moving on by one triangle, not two, keeps the search in step after shapes with an odd
          // number of triangles.
          k += 3;
          continue;
        }
        ImVec2 p = dl->VtxBuffer[a].pos;
        // Y0 is the glyph's offset below the line's top. A glyph drawn at y 103 with Y0 3 gives
        // 100, the same as its taller or lower neighbours, so one line's glyphs compare as level.
        // This holds for text drawn at the font's own size.
        p.y -= it->second->Y0;  // the line's top
        char utf8[5] = {};
        // The conversion gets no end pointer and stops at the zero.
        ImWchar ws[2] = {static_cast<ImWchar>(it->second->Codepoint), 0};
        ImTextStrToUtf8(utf8, sizeof utf8, ws, nullptr);
        out.push_back({utf8, p});
        k += 6;
      }
    }
    return out;
  }

  // One frame, and the text it drew, without spaces; a new line wherever a
  // glyph does not follow the previous one on its line.
  std::string frame_text() {
    frame();
    std::string text;
    // The far-off start makes the first glyph count as a new line, so any non-empty text begins
    // with a newline.
    ImVec2 last(-1e9f, -1e9f);
    for (const Glyph &g : drawn_glyphs()) {
      // Heights up to 4 pixels apart count as the same line: 100 and 103 join, 100 and 105 do not.
      // Columns further right on a row join without a break, so a whole table row can be searched
      // as one string.
      if (std::fabs(g.at.y - last.y) > 4.0f || g.at.x < last.x) text += '\n';
      last = g.at;
      text += g.utf8;
    }
    return text;
  }

  // A point inside the first glyph of the first run of glyphs spelling
  // `word` (no spaces) in the last frame; (-1, -1) when not drawn.
  static ImVec2 glyph_point(const char *word) {
    // Reads the draw data as it stands and draws nothing itself, so a frame must have been drawn
    // since the last change.
    std::vector<Glyph> gs = drawn_glyphs();
    std::string w = word;
    for (size_t i = 0; i < gs.size(); ++i) {
      std::string run;
      // Glyphs are joined from i on until the run is at least as long as the word in bytes, then
      // compared whole. Words inside longer words match too, and the earliest in drawing order
      // wins.
      for (size_t j = i; j < gs.size() && run.size() < w.size(); ++j) run += gs[j].utf8;
      // The small offset moves the point from the glyph's top left edge to its inside, where a
      // click hits the text.
      if (run == w) return ImVec2(gs[i].at.x + 3.0f, gs[i].at.y + 6.0f);
    }
    return ImVec2(-1, -1);
  }

  void right_click(ImVec2 at) {
    // The frames after the click let a popup open and be drawn before the caller reads the text.
    click_events(at, 3);
    frames(2);
  }

  ImRect body_item(const char *label) {
    // A view that was just set is laid out by these frames; only then does the body hold the
    // control.
    frames(2);
    return item(window("body"), label);
  }
  // Each call draws a frame, so it also lets the UI take up a changed clock or client state. The
  // wanted text is squeezed because drawn text has no spaces.
  bool shows(const char *text) { return frame_text().find(DrawnText::squeeze(text)) != std::string::npos; }
  bool has(const std::string &drawn, const char *text) {
    bool found = drawn.find(DrawnText::squeeze(text)) != std::string::npos;
    // With NP_DUMP set in the environment, a miss prints what was drawn, including misses that a
    // test expects.
    if (!found && getenv("NP_DUMP")) fprintf(stderr, "DRAWN[[%s]]\n", drawn.c_str());
    return found;
  }

  // Mode 1 is the LAN browser and mode 2 the online one.
  void open_browser(int mode) {
    m_.np.browse_mode = mode;
    m_.view = kViewNetplay;
    frames(2);
  }

  // The body's inner width for a display width.
  float body_width() {
    // A new display width reaches the body's layout only through a frame, so one is drawn before
    // measuring. Without a body the width is 0.
    frame();
    ImGuiWindow *body = window("body");
    return body ? body->WorkRect.GetWidth() : 0.0f;
  }

  // Declared before client_, which holds its address, so that the server is destroyed after it.
  FakeNetplayServer server_;
  std::unique_ptr<FakeNetplayClient> client_;
};

// ---- Mode page ---------------------------------------------------------------

TEST_F(NetplayScreens, SavedSignInKeepsOnlineCardDisabledUntilFiveSecondsPassed) {
  client_->sign_in_offered = true;
  m_.view = kViewNetplayMode;
  ImRect online = body_item("online");
  ASSERT_GT(online.GetWidth(), 0.0f);

  // State 1 is a sign-in under way; with sign_in_started at 0 it is the check of the saved sign-in
  // and not one the player began.
  client_->sign_in_state = 1;
  client_->sign_in_started = 0;
  // (This test's font has no "…" or "—": they draw as "?".)
  EXPECT_TRUE(shows("Checking your saved sign-in?"));
  // The check was first drawn at time 0, so exactly 5 seconds have passed. The limit is exclusive:
  // the card opens at 5.01 but not at 5.0.
  g_now = 5.0;
  click(online.GetCenter());
  EXPECT_EQ(m_.view, kViewNetplayMode) << "still disabled at exactly 5 s";

  g_now = 5.01;
  // This frame must come before the click, since the card is enabled only once it is drawn at the
  // new time.
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "Still checking your saved sign-in ? you can continue as a guest."));
  click(online.GetCenter());
  EXPECT_EQ(m_.view, kViewSignIn) << "enabled after 5 s; signing in is still offered";
}

TEST_F(NetplayScreens, ModeCardsChooseLanOrOnlineAndShowTheAccount) {
  m_.view = kViewNetplayMode;
  ImRect lan = body_item("lan");
  click(lan.GetCenter());
  EXPECT_EQ(m_.view, kViewNetplay);
  EXPECT_EQ(m_.np.browse_mode, 1);

  client_->sign_in_offered = true;
  // State 2 is signed in, so the online card leads straight to the browser and skips the sign-in
  // page.
  client_->sign_in_state = 2;
  // The LAN click left the mode page, so it has to be shown again.
  m_.view = kViewNetplayMode;
  EXPECT_TRUE(shows("Signed in as acc-ann"));
  click(body_item("online").GetCenter());
  EXPECT_EQ(m_.np.browse_mode, 2);
  EXPECT_EQ(m_.view, kViewNetplay);
}

// ---- Lobby browser -------------------------------------------------------------

TEST_F(NetplayScreens, PlayersOnlineNeedEightHundredEightyPixels) {
  client_->connected = true;
  open_browser(2);
  // The part of the display width that is not body. If a 1000 pixel display leaves 960 for the
  // body, the offset is 40 and a display of 919 gives the 879 wanted. The width check after the
  // first resize confirms that the offset stays the same.
  float offset = width_ - body_width();
  set_width(879 + offset);
  frames(2);
  EXPECT_FLOAT_EQ(body_width(), 879.0f);
  // window() gives null for a window that was not drawn.
  EXPECT_EQ(window("netplay_online"), nullptr);
  set_width(880 + offset);
  frames(2);
  EXPECT_NE(window("netplay_online"), nullptr);
  EXPECT_NE(window("netplay_server_chat"), nullptr) << "connected online with server chat";
  open_browser(1);
  EXPECT_EQ(window("netplay_online"), nullptr) << "LAN mode lists no players online";
  EXPECT_EQ(window("netplay_server_chat"), nullptr);
}

TEST_F(NetplayScreens, LobbyRowsNameTagsSpectatorsAndLatency) {
  // Kind 1 adds the console tag and a password adds the lock, in that order. An open lobby of kind
  // 0 gets an empty tag, not a null one.
  struct Case {
    int kind;
    bool locked;
    const char *tag;
  } cases[] = {{0, false, ""}, {0, true, "  [locked]"}, {1, false, "  [DED-Ezed]"}, {1, true, "  [DED-Ezed] [locked]"}};
  for (const Case &c : cases) EXPECT_STREQ(np_lobby_tag(c.kind, c.locked), c.tag);

  FakeRoom unnamed;
  unnamed.id = "room-a";
  // A latency of -1 is unknown. The other room leaves the field alone, and the 20 ms checked below
  // is its.
  unnamed.latency_ms = -1;
  FakeRoom linked;
  linked.id = "room-b";
  linked.name = "Ed";
  linked.kind = 1;
  linked.password = "pw";
  linked.spectators_allowed = true;
  // No spectator has joined, so the row's count reads 0/4.
  linked.spectator_capacity = 4;
  server_.rooms = {unnamed, linked};
  open_browser(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "Unnamed lobby")) << text;
  EXPECT_TRUE(has(text, "Ed   [DED-Ezed] [locked]")) << text;
  EXPECT_TRUE(has(text, "0/4")) << "spectators of the linked lobby";
  EXPECT_TRUE(has(text, "20 ms")) << "a known latency";
  EXPECT_FALSE(has(text, "No lobbies yet"));
}

TEST_F(NetplayScreens, BlockedPlayersAreHiddenButNeverTheLocalPlayer) {
  // Being constructed on server_ is enough to be listed as online; neither of these two is marked
  // connected.
  FakeNetplayClient bo(&server_, "Bo", "acc-bo");
  FakeNetplayClient cy(&server_, "Cy", "acc-cy");
  // Level 2 blocks and level 1 ignores. A blocked player leaves the list, an ignored one stays
  // with a suffix, and the local player stays even at level 2.
  recomp_moderation_set("acc-bo", "Bo", 2);
  recomp_moderation_set("acc-ann", "Ann", 2);
  recomp_moderation_set("acc-cy", "Cy", 1);
  client_->connected = true;
  // Wide enough for the players-online panel, which needs a body of 880 pixels.
  set_width(1200);
  open_browser(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "Ann (you)")) << text;
  EXPECT_TRUE(has(text, "Cy (ignored)")) << text;
  EXPECT_FALSE(has(text, "Bo")) << text;
}

TEST_F(NetplayScreens, CouldNotReachOnlyAfterConnectAndList) {
  server_.reachable = false;
  m_.view = kViewNetplayMode;
  m_.np.browse_mode = 2;
  safe_copy(m_.np.status_line, sizeof m_.np.status_line, "Connecting to lobby server…");
  // The online mode is chosen already, but the mode page must neither connect nor touch the status
  // line, however many frames pass.
  frames(3);
  EXPECT_STREQ(m_.np.status_line, "Connecting to lobby server…") << "the mode page lists nothing";
  EXPECT_EQ(client_->count("connect"), 0);

  m_.view = kViewNetplay;
  // A single browser frame makes the attempt and reports its failure.
  frame();
  EXPECT_EQ(client_->count("connect"), 1);
  EXPECT_STREQ(m_.np.status_line, "Could not reach lobby server.");

  server_.reachable = true;
  // The browser lists once and remembers it in this flag. Clearing it makes the next frame try
  // again, now with a server that answers.
  m_.np.listed_once = false;
  frames(2);
  EXPECT_STREQ(m_.np.status_line, "") << "a connection clears the connecting line";
}

TEST_F(NetplayScreens, DoubleClickOnARowJoins) {
  FakeRoom locked;
  locked.id = "room-a";
  locked.name = "Locked";
  // The password makes a join visible: the prompt opens, and no room has to be entered.
  locked.password = "pw";
  server_.rooms = {locked};
  client_->connected = true;
  open_browser(2);
  ImGuiWindow *lobbies = window("netplay_lobbies");
  ASSERT_NE(lobbies, nullptr);
  // The row's id is rebuilt by hashing in the order the browser nests its ids: window, table, row
  // number, label. If that nesting changes, the ids here must change with it, or the focus check
  // below fails.
  ImGuiID table = ImHashStr("netplay_lobby_table", 0, lobbies->ID);
  int row = 0;
  ImGuiID row_id = ImHashStr("##lobby_row", 0, ImHashData(&row, sizeof row, table));
  // ImGui records the rectangle of the item that has navigation focus, which is how the row's
  // place is learned.
  ImGui::SetFocusID(row_id, lobbies);
  // An impossible rectangle goes in first, so a changed value proves that the row was really drawn
  // in the next frame.
  lobbies->NavRectRel[0] = ImRect(-1e6f, -1e6f, -1e6f, -1e6f);
  frame();
  ASSERT_EQ(GImGui->NavId, row_id);
  ASSERT_GT(lobbies->NavRectRel[0].Min.x, -1e6f);
  ImVec2 at = ImGui::WindowRectRelToAbs(lobbies, lobbies->NavRectRel[0]).GetCenter();
  at.x -= 100;  // off the Join button
  click(at);
  EXPECT_EQ(m_.lobby_selection, 0);
  EXPECT_FALSE(m_.np.join_password_prompt_open) << "one click selects";
  // The second click falls on the same point shortly after the first in ImGui's time, so the two
  // count as a double click.
  click(at);
  EXPECT_TRUE(m_.np.join_password_prompt_open) << "a double click joins (a locked lobby asks its password)";
}

// ---- Host Lobby ------------------------------------------------------------------

TEST_F(NetplayScreens, CreateLobbyNeedsAPortInDigitsAndAnAddress) {
  // Ports 1 and 65535 are the ends of the valid range, and 0 and 65536 lie just outside. In 7a77
  // the leading digit must not be enough. The two placeholder words and an empty text are no
  // address to host on.
  struct Case {
    const char *port, *address;
    bool enabled;
  } cases[] = {{"0", "10.0.0.2", false},     {"65536", "10.0.0.2", false}, {"7a77", "10.0.0.2", false},
               {"", "10.0.0.2", false},      {"65535", "10.0.0.2", true},  {"7777", "Detecting...", false},
               {"7777", "Unavailable", false}, {"7777", "", false},         {"1", "10.0.0.2", true}};
  for (const Case &c : cases) {
    safe_copy(m_.port_text, sizeof m_.port_text, c.port);
    safe_copy(m_.address_text, sizeof m_.address_text, c.address);
    EXPECT_EQ(np_host_create_enabled(&m_), c.enabled) << c.port << " " << c.address;
  }
}

TEST_F(NetplayScreens, LinkedLobbyTypeFixesFourPlayers) {
  client_->table.kind = [](void *) { return 1; };
  // Hosting online, where the lobby type comes from the provider's kind.
  m_.np.host_lan_scope = false;
  m_.view = kViewNetplay;
  m_.np.browse_mode = 2;
  np_host_dialog_open(&m_);
  frames(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "(set by lobby type)")) << text;
  EXPECT_TRUE(has(text, "P1/P2 on console A, P3/P4 on console B"));
  EXPECT_EQ(m_.np.max_players_choice, 4);

  // The type changes while the dialog is open. The next frame reads it again and brings the choice
  // down from 4 to 2.
  client_->table.kind = [](void *) { return 0; };
  text = frame_text();
  EXPECT_TRUE(has(text, "(one console seats 2)")) << text;
  EXPECT_EQ(m_.np.max_players_choice, 2);
}

// ---- Name, sign-in, automatch and footer -----------------------------------------

TEST_F(NetplayScreens, SavingANameRenamesOnlyTheDefaultLobbyName) {
  // This is the default built from the current name Ann, so a rename to Bo carries it along. A
  // name the player made up, such as Fun room below, is kept.
  safe_copy(m_.lobby_name, sizeof m_.lobby_name, "Ann's Lobby");
  np_open_name_editor(&m_, "Bo");
  ASSERT_TRUE(np_save_player_name(&m_));
  EXPECT_STREQ(m_.lobby_name, "Bo's Lobby");
  EXPECT_STREQ(m_.settings.player_name, "Bo");
  EXPECT_EQ(client_->count("set_player_name(Bo"), 1);
  EXPECT_FALSE(m_.np.name_prompt_open);

  safe_copy(m_.lobby_name, sizeof m_.lobby_name, "Fun room");
  np_open_name_editor(&m_, "Cy");
  ASSERT_TRUE(np_save_player_name(&m_));
  EXPECT_STREQ(m_.lobby_name, "Fun room");

  // The provider refuses this name. The save then reports an error and leaves the stored name as
  // it was, here Cy from the save before.
  server_.rejected_names = {"Bad"};
  np_open_name_editor(&m_, "Bad");
  EXPECT_FALSE(np_save_player_name(&m_));
  EXPECT_STREQ(m_.np.name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m_.settings.player_name, "Cy");
}

// An emoji typed or pasted reaches the launcher as SDL text input; ImGui's
// input queue holds 16-bit characters, so the glue hands it sprite code
// points and the stored name is the emoji as typed, with or without a
// colour bitmap for it.
TEST_F(NetplayScreens, TypedEmojiNameIsStoredAndSentByteForByte) {
  // 15 bytes: two letters, a 4-byte emoji, a space and a flag made of two 4-byte code points. Both
  // halves of the flag must survive for the comparison to hold.
  const std::string name = "Jo\xF0\x9F\x98\x80 \xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";  // "Jo😀 🇸🇪"
  struct Case {
    const char *what;
    // The first case takes the renderer in place before the loop changes the global, so it also
    // serves to restore it at the end.
    EmojiRenderFn render;
  } cases[] = {
      {"colour glyphs", g_emoji_render_fn},
      {"no colour glyphs", [](const char *, size_t, int, EmojiBitmap *) { return 0; }},
  };
  // The client's call log is kept across both cases, so the expected count grows by one each time.
  int sent = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_emoji_render_fn = c.render;
    // Sprites made with the previous renderer must go, or the second case would still use them.
    emoji_sprites_reset();
    np_open_name_editor(&m_, "");
    frames(2);
    ImRect field = item(window("Player Name"), "##player_name");
    ASSERT_GT(field.GetWidth(), 0.0f);
    click(field.GetCenter());
    // The text arrives in three events, each followed by a frame that takes it in, and the two
    // code points of the flag come together in one.
    for (const char *typed : {"Jo", "\xF0\x9F\x98\x80", " \xF0\x9F\x87\xB8\xF0\x9F\x87\xAA"}) {
      imgui_glue::Event e{};
      e.kind = imgui_glue::kTextInput;
      snprintf(e.text, sizeof e.text, "%s", typed);
      event(e);
      frame();
    }
    frames(2);
    ImRect save = item(window("Player Name"), "Save");
    ASSERT_GT(save.GetWidth(), 0.0f);
    click(save.GetCenter());
    EXPECT_EQ(std::string(m_.settings.player_name), name);
    EXPECT_EQ(client_->count("set_player_name(" + name), ++sent);
    EXPECT_FALSE(m_.np.name_prompt_open);
  }
  g_emoji_render_fn = cases[0].render;  // the renderer the fixture had
  emoji_sprites_reset();
}

TEST_F(NetplayScreens, CancellingTheFirstNamePromptReturnsToTheDashboard) {
  // With no stored name the browser asks for one at once. Cancelling leaves the player nameless,
  // so the browser is left too.
  m_.settings.player_name[0] = '\0';
  open_browser(1);
  ASSERT_TRUE(m_.np.name_prompt_open);
  frames(2);
  ImRect cancel = item(window("Player Name"), "Cancel");
  ASSERT_GT(cancel.GetWidth(), 0.0f);
  click(cancel.GetCenter());
  EXPECT_EQ(m_.view, kViewDashboard);
  EXPECT_FALSE(m_.np.name_prompt_open);
}

TEST_F(NetplayScreens, AutomatchQueueWithoutTitleShowsItsId) {
  // Zeroed structs leave the title of the first queue empty, which is the case where the id is
  // shown in its place.
  NetplayAutomatchQueue plain{}, titled{};
  snprintf(plain.id, sizeof plain.id, "%s", "ranked-1v1");
  snprintf(titled.id, sizeof titled.id, "%s", "casual");
  snprintf(titled.title, sizeof titled.title, "%s", "Casual");
  snprintf(titled.release, sizeof titled.release, "%s", "1.2");
  server_.queues = {plain, titled};
  g_np_automatch_open = true;
  frames(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "ranked-1v1")) << text;
  EXPECT_TRUE(has(text, "Casual"));
  EXPECT_TRUE(has(text, "Release 1.2"));
}

TEST_F(NetplayScreens, MatchCountdownWarnsFromFiveSeconds) {
  // Addresses are compared because the function returns a reference into the theme. Two colours
  // that happen to be equal could not hide a wrong choice.
  EXPECT_EQ(&np_match_countdown_colour(g_th, 5), &g_th.warning);
  EXPECT_EQ(&np_match_countdown_colour(g_th, 6), &g_th.text);
}

TEST_F(NetplayScreens, InputDelayAndPredictionForTheHostStart) {
  // A ping of -1 is unknown and gives 4 either way. At known pings rollback gets by with less
  // delay: 49 ms gives 4 against 5, and 700 ms gives 10 against 20.
  struct Case {
    int ping;
    bool rollback;
    int delay;
  } cases[] = {{-1, true, 4}, {-1, false, 4}, {49, true, 4}, {49, false, 5}, {79, true, 5},
               {79, false, 6}, {700, true, 10}, {700, false, 20}, {119, true, 7}, {199, true, 9}};
  for (const Case &c : cases) EXPECT_EQ(np_auto_input_delay(c.ping, c.rollback), c.delay) << c.ping << c.rollback;
  // The window does not grow one for one with its argument: 1 gives 6 and 15 gives 16.
  EXPECT_EQ(np_auto_prediction_window(1), 6);
  EXPECT_EQ(np_auto_prediction_window(15), 16);
}

TEST_F(NetplayScreens, NarrowBrowserFooterShowsTheActionsMenu) {
  client_->connected = true;
  open_browser(2);
  EXPECT_FALSE(shows("Actions"));
  EXPECT_TRUE(shows("Network Settings"));
  ImGuiWindow *launcher = window("##launcher");
  ASSERT_NE(launcher, nullptr);
  // The bracket is the launcher's padding, added so that its inner width comes to 700. If the
  // padding is 16, the display is set to 716.
  set_width(700 + (width_ - launcher->WorkRect.GetWidth()));
  frames(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "Actions")) << text;
  // In the narrow footer this button moves into the closed menu, so its text is not drawn.
  EXPECT_FALSE(has(text, "Network Settings"));
}

TEST_F(NetplayScreens, SignInRetryAppearsAfterTenSecondsAndRestartsTheClock) {
  client_->sign_in_offered = true;
  client_->sign_in_state = 1;
  m_.view = kViewSignIn;
  // This first frame in state 1, drawn at time 0, also starts the ten-second wait.
  EXPECT_FALSE(shows("Retry Discord Sign In"));
  g_now = 9.0;
  EXPECT_FALSE(shows("Retry Discord Sign In"));
  g_now = 11.0;
  EXPECT_TRUE(shows("Retry Discord Sign In"));
  ImRect retry = body_item("Retry Discord Sign In");
  ASSERT_GT(retry.GetWidth(), 0.0f);
  // The retry at 11 s starts the wait anew. At 20 s only 9 have passed and the button stays
  // hidden; at 21.5 s it is 10.5 and the button is back.
  click(retry.GetCenter());
  EXPECT_EQ(client_->count("sign_in_begin"), 1);
  g_now = 20.0;
  EXPECT_FALSE(shows("Retry Discord Sign In"));
  g_now = 21.5;
  EXPECT_TRUE(shows("Retry Discord Sign In"));

  client_->sign_in_state = 2;
  // One frame is enough for the page to notice the finished sign-in and move on.
  frame();
  EXPECT_EQ(m_.view, kViewNetplay) << "signed in: on to the online browser";
  EXPECT_EQ(m_.np.browse_mode, 2);
}

}  // namespace

namespace {

TEST_F(NetplayScreens, NameButtonEditsTheAccountNameWhenSignedIn) {
  m_.view = kViewNetplayMode;
  frames(2);
  // ImGui hashes only the part from ### on, so the button is found whatever name it shows.
  click(item(window("##launcher"), "###np_name_button").GetCenter());
  EXPECT_TRUE(m_.np.name_prompt_open);
  EXPECT_STREQ(np_name_draft(), "Ann");
  m_.np.name_prompt_open = false;

  client_->sign_in_offered = true;
  client_->sign_in_state = 2;
  // The prompt was closed through its flag. These frames let it disappear, since an open modal
  // would swallow the click on the button behind it.
  frames(2);
  click(item(window("##launcher"), "###np_name_button").GetCenter());
  EXPECT_TRUE(m_.np.name_prompt_open);
  EXPECT_STREQ(np_name_draft(), "acc-ann");
}

TEST_F(NetplayScreens, LobbyFollowingSwitchesIntoAndOutOfTheRoom) {
  client_->connected = true;
  open_browser(2);
  g_lobby_settings_synced = true;
  // The view follows the client's room_id: setting it enters the lobby at the next frame, and
  // clearing it leads back to the browser.
  client_->room_id = "room-x";
  FakeRoom room;
  room.id = "room-x";
  server_.rooms = {room};
  frame();
  EXPECT_EQ(m_.view, kViewLobby);
  EXPECT_FALSE(g_lobby_settings_synced);
  // Entering cleared the flag, so it is set again to show that leaving clears it as well.
  g_lobby_settings_synced = true;
  client_->room_id.clear();
  frame();
  EXPECT_EQ(m_.view, kViewNetplay);
  EXPECT_FALSE(g_lobby_settings_synced);
}

// ---- Server chat and the players-online menu ------------------------------------------

TEST_F(NetplayScreens, ServerChatHidesIgnoredAuthorsAndSendsTrimmed) {
  FakeNetplayClient bo(&server_, "Bo", "acc-bo");
  FakeNetplayClient cy(&server_, "Cy", "acc-cy");
  bo.connected = cy.connected = client_->connected = true;
  // Called as the launcher does it, through the table with the client's user pointer as first
  // argument.
  bo.table.server_chat_send(bo.table.user, "from bo");
  cy.table.server_chat_send(cy.table.user, "from cy");
  // Bo is ignored only after his line was sent, so hiding must also cover lines written earlier.
  recomp_moderation_set("acc-bo", "Bo", 1);
  set_width(1200);
  open_browser(2);
  std::string text = frame_text();
  EXPECT_TRUE(has(text, "SERVER CHAT")) << text;
  EXPECT_TRUE(has(text, "from cy")) << text;
  EXPECT_FALSE(has(text, "from bo")) << text;

  ImGuiWindow *chat = window("netplay_server_chat");
  ASSERT_NE(chat, nullptr);
  snprintf(m_.np.server_chat_input, sizeof m_.np.server_chat_input, "%s", "  hey  ");
  // Send is under the panel's id: found through navigation focus as item() does.
  ImGuiID send_id = ImHashStr("Send", 0, ImHashStr("server_chat", 0, chat->ID));
  ImGui::SetFocusID(send_id, chat);
  // As with the lobby row, the impossible rectangle is replaced once the button is drawn with
  // focus.
  chat->NavRectRel[0] = ImRect(-1e6f, -1e6f, -1e6f, -1e6f);
  frame();
  ASSERT_EQ(GImGui->NavId, send_id);
  click(ImGui::WindowRectRelToAbs(chat, chat->NavRectRel[0]).GetCenter());
  // The spaces around the text are gone in the call, and the input is emptied after sending.
  EXPECT_EQ(client_->count("server_chat_send(hey)"), 1);
  EXPECT_STREQ(m_.np.server_chat_input, "");
  EXPECT_TRUE(has(frame_text(), "Ann hey"));
}

TEST_F(NetplayScreens, RightClickOnAnOnlineNameOpensThePlayerMenu) {
  FakeNetplayClient bo(&server_, "Bo", "acc-bo");
  client_->connected = true;
  set_width(1200);
  open_browser(2);
  // Drawn only to give glyph_point fresh draw data; the text itself is not needed.
  frame_text();
  ImVec2 at = glyph_point("Bo");
  ASSERT_GE(at.x, 0.0f);
  right_click(at);
  std::string text = frame_text();
  ASSERT_TRUE(has(text, "Ignore Player")) << text;
  EXPECT_TRUE(has(text, "Block Player")) << text;

  // The local player's own name carries no menu.
  ImGui::ClosePopupToLevel(0, false);
  frames(2);
  frame_text();
  at = glyph_point("Ann(you)");
  ASSERT_GE(at.x, 0.0f);
  right_click(at);
  EXPECT_FALSE(has(frame_text(), "Ignore Player"));
}

}  // namespace
