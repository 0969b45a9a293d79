// The ImGui renderer in ImGui frames without a window: geometry by display
// size and layout, and mouse and key input through the toolkit's own hit
// testing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "launcher/ui/recomp_runtime_ui.h"
#include "launcher/ui/recomp_runtime_ui_state.h"

namespace {

// Runs the menu renderer in complete ImGui frames and checks what comes out. Frames owns the ImGui
// context, sets the input state and draws; VideoMenu owns the menu and backs its callbacks with
// plain fields. The tests look up the resulting windows by name to check their geometry, or hover,
// click and type, then read the effect from VideoMenu's fields and the menu's own state. Input is
// set before a frame is drawn, since ImGui reads it when the frame starts.
constexpr int kEscapeKey = 27, kEnterKey = 13;

// One ImGui context with a built font atlas and no backend.
class Frames {
 public:
  // CreateContext makes the new context current only if there is none, and the calls below act on
  // the current one, so only one Frames may live at a time.
  Frames(float width, float height) : context_(ImGui::CreateContext()) {
    ImGuiIO &io = ImGui::GetIO();
    // Without this ImGui would load and save window settings in a file, and one run could affect
    // the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    unsigned char *pixels;
    int w, h;
    // Fetching the pixels builds the font atlas, which a backend would otherwise do; NewFrame
    // needs it built. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~Frames() { ImGui::DestroyContext(context_); }

  void frame(RecompRuntimeUi *ui) {
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  void mouse(RecompRuntimeUi *ui, float x, float y, bool down) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    ImGui::GetIO().MouseDown[0] = down;
    frame(ui);
  }
  // ImGui finds presses and releases by comparing a frame with the one before, so each state needs
  // its own frame. The first one puts the pointer over the target before the button goes down.
  void click(RecompRuntimeUi *ui, float x, float y) {
    mouse(ui, x, y, false);
    mouse(ui, x, y, true);
    mouse(ui, x, y, false);
  }
  void key(RecompRuntimeUi *ui, int key) {
    ImGui::GetIO().KeysDown[key] = true;
    frame(ui);
    ImGui::GetIO().KeysDown[key] = false;
    frame(ui);
  }
  // A window drawn in the last frame whose name contains the text.
  static ImGuiWindow *window(const char *name) {
    // ImGui keeps windows it no longer draws, hence the Active test. Child window names include
    // the parent's name and an id, hence the substring search. The first match wins:
    // "##recomp-runtime-ui" also matches the toast, so checks that the menu is absent use
    // FindWindowByName with the full name.
    for (ImGuiWindow *w : GImGui->Windows)
      if (w->Active && strstr(w->Name, name)) return w;
    return nullptr;
  }

 private:
  ImGuiContext *context_;
};

// Section "Video" with a toggle, a range (with help) and a text item.
struct VideoMenu {
  // The callbacks tell items apart by their address in this array and get the object itself as
  // user data, so a VideoMenu must not be copied or moved while its menu exists.
  RuntimeUiItem items[3] = {};
  int vsync = 0, brightness = 4, changed = 0, set_text_calls = 0;
  std::string name = "Player";
  RecompRuntimeUi *ui = nullptr;

  explicit VideoMenu(uint32_t flags = 0) {
    items[0] = {"video.vsync", "Video", "VSync", nullptr, RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
    items[1] = {"video.brightness", "Video", "Brightness", "Picture brightness.", RUNTIME_UI_RANGE, 0, 10, 1,
                nullptr, 0, nullptr};
    items[2] = {"video.name", "Video", "Name", nullptr, RUNTIME_UI_TEXT, 0, 0, 0, nullptr, 0, nullptr};
    RecompRuntimeUiDesc desc{};
    desc.items = items;
    desc.item_count = 3;
    desc.user_data = this;
    desc.flags = flags;
    desc.get_value = [](void *u, const RuntimeUiItem *item, int *out) {
      auto *m = static_cast<VideoMenu *>(u);
      *out = item == &m->items[0] ? m->vsync : m->brightness;
      return 1;
    };
    desc.set_value = [](void *u, const RuntimeUiItem *item, int v) {
      auto *m = static_cast<VideoMenu *>(u);
      (item == &m->items[0] ? m->vsync : m->brightness) = v;
      return 1;
    };
    desc.get_text = [](void *u, const RuntimeUiItem *, char *buf, size_t size) {
      snprintf(buf, size, "%s", static_cast<VideoMenu *>(u)->name.c_str());
      return 1;
    };
    desc.set_text = [](void *u, const RuntimeUiItem *, const char *text) {
      auto *m = static_cast<VideoMenu *>(u);
      // Counted apart from the name, so that a cancelled entry which stored the same text again
      // would still be noticed.
      ++m->set_text_calls;
      m->name = text;
      return 1;
    };
    desc.on_changed = [](void *u) { ++static_cast<VideoMenu *>(u)->changed; };
    ui = recomp_runtime_ui_create(&desc);
    recomp_runtime_ui_open(ui);
  }
  ~VideoMenu() { recomp_runtime_ui_destroy(ui); }
};

// The vertical middle of item row j, found by hovering down the items pane
// (hovering a row moves the item cursor to it; the cursor stays when the
// pointer moves on below the last row, so a row counts only while hovered).
float row_middle(Frames &frames, RecompRuntimeUi *ui, int j) {
  ImGuiWindow *pane = Frames::window("##items");
  if (!pane) return -1.0f;
  float x = pane->Pos.x + 40.0f, first = -1.0f, last = -1.0f;
  for (float y = pane->Pos.y; y < pane->Pos.y + pane->Size.y; y += 2.0f) {
    frames.mouse(ui, x, y, false);
    if (ui->in_section && ui->item_cursor == j && GImGui->HoveredId != 0) {
      if (first < 0) first = y;
      last = y;
    }
  }
  // The middle of the hovered span: a row hovered from y 100 to 130 gives 115. The scan goes on to
  // the bottom of the pane, so the item cursor may end on a later row than j.
  return first < 0 ? -1.0f : (first + last) * 0.5f;
}

TEST(RuntimeUiImGui, WindowGeometryByDisplay) {
  // Without touch the window leaves 24 pixels on each side, up to 780 by 680: 800x600 gives
  // 752x552, while 600x800 gives 552 wide and the full 680 high. In the touch case the margin is
  // 27 pixels and that limit does not apply. A window 552 wide gets the single content pane.
  struct Case {
    float width, height;
    bool touch;
    float expect_w, expect_h;
    bool two_panes;
  } cases[] = {
      {1920, 1080, false, 780, 680, true},
      {800, 600, false, 752, 552, true},
      {600, 800, false, 552, 680, false},
      {1920, 1080, true, 1866, 1026, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)) + (c.touch ? " touch" : ""));
    VideoMenu menu(c.touch ? RECOMP_RUNTIME_UI_FLAG_TOUCH : 0);
    Frames frames(c.width, c.height);
    frames.frame(menu.ui);
    // ImGui can size windows from contents measured in the previous frame, so the geometry is read
    // after a second one.
    frames.frame(menu.ui);
    ImGuiWindow *window = Frames::window("##recomp-runtime-ui");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, c.expect_w);
    EXPECT_FLOAT_EQ(window->Size.y, c.expect_h);
    EXPECT_FLOAT_EQ(window->Pos.x, (c.width - c.expect_w) / 2);
    EXPECT_FLOAT_EQ(window->Pos.y, (c.height - c.expect_h) / 2);
    EXPECT_EQ(Frames::window("##sections") != nullptr, c.two_panes);
    EXPECT_EQ(Frames::window("##items") != nullptr, c.two_panes);
    EXPECT_EQ(Frames::window("##content") != nullptr, !c.two_panes);
  }
}

TEST(RuntimeUiImGui, NoDisplayNoWindow) {
  VideoMenu menu;
  recomp_runtime_ui_set_toast(menu.ui, "Toast", "body");
  recomp_runtime_ui_set_status(menu.ui, "Status");
  Frames frames(0, 0);
  frames.frame(menu.ui);
  EXPECT_EQ(ImGui::FindWindowByName("##recomp-runtime-ui"), nullptr);
  EXPECT_EQ(ImGui::FindWindowByName("##recomp-runtime-ui-toast"), nullptr);
  EXPECT_EQ(menu.ui->status_timer, 180);
  // Called outside a frame, where ImGui windows cannot be begun, so a null menu has to return
  // before drawing.
  recomp_runtime_ui_render_imgui(nullptr);
}

TEST(RuntimeUiImGui, ClosedMenuShowsOnlyTheToast) {
  VideoMenu menu;
  recomp_runtime_ui_close(menu.ui);
  recomp_runtime_ui_set_toast(menu.ui, "Saved", "Slot 1");
  Frames frames(1280, 720);
  frames.frame(menu.ui);
  frames.frame(menu.ui);
  EXPECT_EQ(Frames::window("##recomp-runtime-ui-toast") != nullptr, true);
  EXPECT_EQ(ImGui::FindWindowByName("##recomp-runtime-ui"), nullptr);
  ImGuiWindow *toast = Frames::window("##recomp-runtime-ui-toast");
  EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
  EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 640.0f, 1.0f);
}

TEST(RuntimeUiImGui, ClickingRows) {
  VideoMenu menu;
  Frames frames(1920, 1080);
  frames.frame(menu.ui);
  ImGuiWindow *pane = Frames::window("##items");
  ASSERT_NE(pane, nullptr);
  float pane_left = pane->Pos.x, pane_right = pane->Pos.x + pane->Size.x;

  // A toggle row flips once and says so.
  float toggle_y = row_middle(frames, menu.ui, 0);
  ASSERT_GT(toggle_y, 0.0f);
  EXPECT_EQ(menu.vsync, 0);
  frames.click(menu.ui, pane_left + 40.0f, toggle_y);
  frames.frame(menu.ui);
  EXPECT_EQ(menu.vsync, 1);
  EXPECT_EQ(menu.changed, 1);
  EXPECT_STREQ(menu.ui->status, "Saved");
  EXPECT_GT(menu.ui->status_timer, 0);

  // A range row only selects; its "+" button, the first button from the
  // right edge of the row, steps it.
  float range_y = row_middle(frames, menu.ui, 1);
  ASSERT_GT(range_y, 0.0f);
  frames.click(menu.ui, pane_left + 40.0f, range_y);
  EXPECT_EQ(menu.brightness, 4);
  EXPECT_EQ(menu.ui->item_cursor, 1);
  EXPECT_EQ(menu.changed, 1);
  // Clicks leftwards from the edge and stops at the first change. Had another button stepped the
  // value down first, brightness would be 3 and the check below would fail.
  for (float x = pane_right - 2.0f; x > pane_left + 40.0f && menu.brightness == 4; x -= 2.0f)
    frames.click(menu.ui, x, range_y);
  EXPECT_EQ(menu.brightness, 5);
  EXPECT_EQ(menu.changed, 2);
}

TEST(RuntimeUiImGui, TextEntryEscapeKeepsTheStoredText) {
  VideoMenu menu;
  Frames frames(1920, 1080);
  frames.frame(menu.ui);
  float text_y = row_middle(frames, menu.ui, 2);
  ASSERT_GT(text_y, 0.0f);
  float x = Frames::window("##items")->Pos.x + 40.0f;
  frames.click(menu.ui, x, text_y);
  ASSERT_TRUE(recomp_runtime_ui_wants_text_input(menu.ui));
  // Moves the pointer off the window so that hovering plays no part while the field takes the
  // keyboard.
  frames.mouse(menu.ui, -100.0f, -100.0f, false);
  frames.frame(menu.ui);
  EXPECT_TRUE(ImGui::IsAnyItemActive());  // the field took the keyboard
  ImGui::GetIO().AddInputCharacter('Z');
  frames.frame(menu.ui);
  frames.key(menu.ui, kEscapeKey);
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(menu.ui));
  EXPECT_EQ(menu.name, "Player");
  EXPECT_EQ(menu.set_text_calls, 0);
  frames.frame(menu.ui);
  EXPECT_FALSE(ImGui::IsAnyItemActive());

  // Enter commits what was typed.
  frames.click(menu.ui, x, text_y);
  ASSERT_TRUE(recomp_runtime_ui_wants_text_input(menu.ui));
  frames.mouse(menu.ui, -100.0f, -100.0f, false);
  frames.frame(menu.ui);
  ImGui::GetIO().AddInputCharacter('Q');
  frames.frame(menu.ui);
  frames.key(menu.ui, kEnterKey);
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(menu.ui));
  EXPECT_EQ(menu.set_text_calls, 1);
  // The typed letter replaces the stored name instead of extending it, and the Z from the
  // cancelled entry has not survived.
  EXPECT_EQ(menu.name, "Q");
  EXPECT_STREQ(menu.ui->status, "Saved");
}

TEST(RuntimeUiImGui, ResumeButtonCloses) {
  VideoMenu menu;
  Frames frames(800, 600);
  frames.frame(menu.ui);
  ImGuiWindow *window = Frames::window("##recomp-runtime-ui");
  ASSERT_NE(window, nullptr);
  // Right-aligned in the footer: scan the bottom band from the right.
  float bottom = window->Pos.y + window->Size.y;
  // Tries up to 14 heights, from 24 to 76 pixels above the bottom edge, and stops once the menu
  // closes. The window pointer stays valid after that, as ImGui keeps the window until the context
  // is destroyed.
  for (float y = bottom - 24.0f; y > bottom - 80.0f && recomp_runtime_ui_is_open(menu.ui); y -= 4.0f)
    frames.click(menu.ui, window->Pos.x + window->Size.x - 24.0f - 10.0f, y);
  EXPECT_FALSE(recomp_runtime_ui_is_open(menu.ui));
}

}  // namespace
