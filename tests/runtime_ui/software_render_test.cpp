// The software renderer, by pure pixels.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "launcher/ui/recomp_runtime_ui.h"
#include "launcher/ui/recomp_runtime_ui_state.h"
#include "launcher/ui/runtime_ui_font.h"
#include "runtime_ui/test_host.h"

namespace {

// Outlines are drawn in exactly this opaque colour, so the tests find edges by comparing whole
// pixels.
constexpr uint32_t kAccent = 0xFF9A5CFF;  // default palette

// A pixel buffer prefilled with the test picture; a pitch wider than the width leaves guard
// columns at the right of each row.
struct Frame {
  int width, height, pitch;  // pitch in pixels
  std::vector<uint32_t> pixels;
  // A pitch of 0 means no guard columns. The vector is sized by pitch and not by width, so the
  // guard pixels are real memory that a test can compare.
  Frame(int w, int h, int pitch_pixels = 0) : width(w), height(h), pitch(pitch_pixels ? pitch_pixels : w) {
    pixels.resize(static_cast<size_t>(pitch) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < pitch; ++x) pixels[static_cast<size_t>(y) * pitch + x] = test_picture_pixel(x % w, y, w, h);
  }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * pitch + x]; }
  // The renderer takes its pitch in bytes, so the pixel pitch is multiplied by 4.
  void render(RecompRuntimeUi *ui) { recomp_runtime_ui_render_argb8888(ui, pixels.data(), width, height, pitch * 4); }
};

// A menu of action items in one section, labels "ITEM <n>".
struct ActionMenu {
  std::vector<std::string> labels;
  std::vector<RuntimeUiItem> items;
  RecompRuntimeUi *ui = nullptr;
  ActionMenu(int first, int count, const char *title = "Settings", const char *subtitle = nullptr) {
    labels.reserve(count);
    // All labels are in place before the first c_str() is taken below; adding one later could move
    // the strings and leave an item pointing at freed memory.
    for (int i = 0; i < count; ++i) labels.push_back("ITEM " + std::to_string(first + i));
    for (int i = 0; i < count; ++i) {
      RuntimeUiItem item{};
      item.id = "test.action";
      item.label = labels[i].c_str();
      // The same help for every item, so two menus' pictures can differ only through their labels
      // and not through the help line.
      item.help = "SAME HELP";
      item.kind = RUNTIME_UI_ACTION;
      items.push_back(item);
    }
    RecompRuntimeUiDesc desc{};
    desc.title = title;
    desc.subtitle = subtitle;
    desc.items = items.data();
    desc.item_count = items.size();
    ui = recomp_runtime_ui_create(&desc);
  }
  // The destructor body runs before the members are destroyed, so the menu is gone before the
  // labels and items it points to.
  ~ActionMenu() { recomp_runtime_ui_destroy(ui); }
  // The cursor starts on item 0 and moves once per press; a cursor at or beyond the item count
  // would wrap round to the top.
  void open_at(int cursor) {
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, 0);
    for (int i = 0; i < cursor; ++i) recomp_runtime_ui_handle_input(ui, RUNTIME_UI_EVENT_DOWN, 1, 0);
  }
};

TEST(RuntimeUiSoftware, PanelGeometryByScale) {
  struct Case {
    int width, height;
    // right and bottom are the last pixels of the panel, not one past it: 249 - 6 + 1 = 244. At
    // scale 3 the width is 732, so left is (1280 - 732) / 2 = 274, and the outline is 3 thick.
    int left, right, top, bottom, thickness;
  } cases[] = {
      {256, 224, 6, 249, 6, 217, 1},     // s = 1: 244 wide
      {1280, 720, 274, 1005, 18, 701, 3},  // s = 3: 732 wide
      {200, 224, 6, 193, 6, 217, 1},     // narrow: width - 12
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    TestHost host;
    recomp_runtime_ui_open(host.menu());
    Frame frame(c.width, c.height);
    frame.render(host.menu());
    int mid = c.height / 2;
    for (int t = 0; t < c.thickness; ++t) {
      EXPECT_EQ(frame.at(c.left + t, mid), kAccent);
      EXPECT_EQ(frame.at(c.right - t, mid), kAccent);
      EXPECT_EQ(frame.at(c.width / 2, c.top + t), kAccent);
      EXPECT_EQ(frame.at(c.width / 2, c.bottom - t), kAccent);
    }
    // One pixel outside each side and one just inside the left outline must differ, which pins
    // down the position and the thickness.
    EXPECT_NE(frame.at(c.left - 1, mid), kAccent);
    EXPECT_NE(frame.at(c.right + 1, mid), kAccent);
    EXPECT_NE(frame.at(c.left + c.thickness, mid), kAccent);
    // Outside the panel the picture is darkened by the backdrop (alpha 130).
    uint32_t picture = test_picture_pixel(0, 0, c.width, c.height);  // white
    EXPECT_EQ(picture, 0xFFFFFFFFu);
    EXPECT_EQ(frame.at(0, mid), 0xFF7D7D7Du);  // 255 * 125 / 255
  }
}

TEST(RuntimeUiSoftware, BufferNarrowerThanMarginsWritesNothingOutside) {
  TestHost host;
  recomp_runtime_ui_open(host.menu());
  recomp_runtime_ui_set_toast(host.menu(), "TOAST", "BODY");
  // The panel is normally the width less 12, which would be -2 here, so the renderer must cope
  // with a negative size. A write past column 9 lands in the guard pixels and not outside the
  // vector.
  Frame frame(10, 224, 16);  // 10 pixels drawn, 6 guard pixels per row
  Frame untouched = frame;
  frame.render(host.menu());
  for (int y = 0; y < 224; ++y)
    for (int x = 10; x < 16; ++x) ASSERT_EQ(frame.at(x, y), untouched.at(x, y)) << x << "," << y;
}

TEST(RuntimeUiSoftware, TwoByteCharacterLeavesNoGap) {
  RuntimeUiItem plain{}, accented{};
  plain.kind = accented.kind = RUNTIME_UI_ACTION;
  plain.label = "CAFX";
  // The character after the escape must not be a hex digit, or the compiler would read it as part
  // of \xA9; X ends it.
  accented.label = "CAF\xC3\xA9X";
  RecompRuntimeUiDesc desc{};
  desc.item_count = 1;
  desc.items = &plain;
  RecompRuntimeUi *a = recomp_runtime_ui_create(&desc);
  // The descriptor is changed while the first menu lives on, so that menu must keep its own copy
  // of the fields to draw "CAFX".
  desc.items = &accented;
  RecompRuntimeUi *b = recomp_runtime_ui_create(&desc);
  recomp_runtime_ui_open(a);
  recomp_runtime_ui_open(b);
  recomp_runtime_ui_enter_section(a, 0);
  recomp_runtime_ui_enter_section(b, 0);
  Frame fa(256, 224), fb(256, 224);
  fa.render(a);
  fb.render(b);
  // Identical pictures mean that neither byte of the accented letter draws anything or moves the
  // pen.
  EXPECT_EQ(fa.pixels, fb.pixels);
  recomp_runtime_ui_destroy(a);
  recomp_runtime_ui_destroy(b);
}

TEST(RuntimeUiSoftware, ListScrollsToKeepTheCursorShown) {
  // 256 x 224 leaves room for 10 rows: with 20 items and the cursor on
  // item 15 the rows are items 6 to 15, the same picture as a menu of just
  // those ten with the cursor on its last row.
  ActionMenu twenty(0, 20), ten(6, 10);
  twenty.open_at(15);
  ten.open_at(9);
  Frame a(256, 224), b(256, 224);
  a.render(twenty.ui);
  b.render(ten.ui);
  EXPECT_EQ(a.pixels, b.pixels);
  // Items 5 to 14, one row off: this picture must differ, which proves that the comparison above
  // can tell labels apart.
  ActionMenu other(5, 10);
  other.open_at(9);
  Frame c(256, 224);
  c.render(other.ui);
  EXPECT_NE(a.pixels, c.pixels);
}

TEST(RuntimeUiSoftware, ClosedMenuDrawsOnlyTheToast) {
  TestHost host;
  Frame frame(256, 224);
  Frame picture = frame;
  frame.render(host.menu());
  EXPECT_EQ(frame.pixels, picture.pixels);

  // The newline at the end of the body must not add an empty third line; the box height below
  // allows for two.
  recomp_runtime_ui_set_toast(host.menu(), "SAVED", "Slot 1\n");
  frame.render(host.menu());
  // Title 5 and body 6 characters: 36 + 8 wide, two lines: 24 high.
  const int box_x = (256 - 44) / 2, box_y = 4, box_w = 44, box_h = 24;
  int changed_inside = 0;
  for (int y = 0; y < 224; ++y) {
    for (int x = 0; x < 256; ++x) {
      bool inside = x >= box_x && x < box_x + box_w && y >= box_y && y < box_y + box_h;
      if (inside)
        changed_inside += frame.at(x, y) != picture.at(x, y);
      else
        ASSERT_EQ(frame.at(x, y), picture.at(x, y)) << x << "," << y;
    }
  }
  // All 44 * 24 = 1056 pixels of the box must change, so no hole may let the picture through.
  EXPECT_EQ(changed_inside, box_w * box_h);
  EXPECT_EQ(frame.at(box_x, box_y + 10), kAccent);
  EXPECT_EQ(frame.at(box_x + box_w - 1, box_y + 10), kAccent);
}

TEST(RuntimeUiSoftware, RefusedBuffersAreLeftAlone) {
  TestHost host;
  recomp_runtime_ui_open(host.menu());
  Frame frame(256, 224);
  Frame picture = frame;
  // One pixel short of a full row: 1020 bytes where 256 pixels need 1024. Drawing would make rows
  // overlap, so the call must do nothing.
  recomp_runtime_ui_render_argb8888(host.menu(), frame.pixels.data(), 256, 224, 256 * 4 - 4);
  recomp_runtime_ui_render_argb8888(host.menu(), frame.pixels.data(), 0, 224, 256 * 4);
  recomp_runtime_ui_render_argb8888(host.menu(), frame.pixels.data(), 256, -1, 256 * 4);
  recomp_runtime_ui_render_argb8888(nullptr, frame.pixels.data(), 256, 224, 256 * 4);
  // There is no buffer to compare here; the call only has to return.
  recomp_runtime_ui_render_argb8888(host.menu(), nullptr, 256, 224, 256 * 4);
  EXPECT_EQ(frame.pixels, picture.pixels);
}

TEST(RuntimeUiSoftware, StatusCountsDownPerRender) {
  TestHost host;
  recomp_runtime_ui_set_status(host.menu(), "HELLO");
  Frame frame(256, 224);
  frame.render(host.menu());
  EXPECT_EQ(host.menu()->status_timer, 180);  // closed: not drawn, not counted
  recomp_runtime_ui_open(host.menu());
  frame.render(host.menu());
  // The timer drops by one per render of the open menu, so how long a status stays depends on the
  // frame rate.
  EXPECT_EQ(host.menu()->status_timer, 179);
}

// Turns 35 characters, seven rows of five, into glyph bits. Each row takes five bits from the top
// row up, with the leftmost column highest: ".###." as the first row gives binary 01110, or 14.
// The shift needs 64 bits, because the last row reaches bit 34.
uint64_t picture_code(const char *rows) {
  uint64_t code = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 5; ++x)
      if (rows[y * 5 + x] == '#') code |= uint64_t{1} << (5 * y + 4 - x);
  return code;
}

TEST(RuntimeUiSoftware, GlyphBits) {
  const uint64_t a = picture_code(".###." "#...#" "#...#" "#####" "#...#" "#...#" "#...#");
  const uint64_t zero = picture_code(".###." "#...#" "#..##" "#.#.#" "##..#" "#...#" ".###.");
  const uint64_t question = picture_code(".###." "#...#" "...#." "..#.." "..#.." "....." "..#..");
  EXPECT_EQ(runtime_ui_glyph('A'), a);
  EXPECT_EQ(runtime_ui_glyph('a'), a);
  EXPECT_EQ(runtime_ui_glyph('0'), zero);
  EXPECT_EQ(runtime_ui_glyph('?'), question);
  // Characters without a picture of their own, control codes included, fall back to the question
  // mark.
  for (unsigned char c : {'"', '$', '&', '*', ';', '@', '\\', '^', '{', '~', '\x01', '\x7f'})
    EXPECT_EQ(runtime_ui_glyph(c), question) << int(c);
  for (int c = 32; c < 96; ++c) {
    if (c == '?') continue;
    // Lists the characters from 32 to 95 that have no glyph; one that gains a picture must be
    // taken out here and above.
    bool own = std::string("\"$&*;@\\^").find(static_cast<char>(c)) == std::string::npos;
    if (own && c != ' ') {
      EXPECT_NE(runtime_ui_glyph(static_cast<unsigned char>(c)), question) << c;
    }
    // A glyph has 5 * 7 = 35 pixels, so no higher bit may be set.
    EXPECT_LT(runtime_ui_glyph(static_cast<unsigned char>(c)), uint64_t{1} << 35);
  }
}

TEST(RuntimeUiSoftware, WritesPictureForAHumanLook) {
  TestHost host;
  recomp_runtime_ui_open(host.menu());
  host.press(kKeyDown);
  host.press(kKeyDown);
  host.press(kKeyReturn);  // Audio
  host.press(kKeyDown);
  host.press(kKeyLeft);  // Volume 95
  recomp_runtime_ui_set_toast(host.menu(), "Runtime menu", "Software renderer\nscale 1");
  Frame frame(256, 224);
  frame.render(host.menu());
  std::vector<uint8_t> rgba;
  // Turns each ARGB value into the R, G, B, A byte order the PNG writer expects, with the alpha
  // forced to opaque.
  for (uint32_t p : frame.pixels) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0xFF});
  // The frame has no guard columns, so a row is 256 * 4 bytes. Only the writing is checked, a 0
  // meaning failure; the picture itself is left for a person to judge.
  EXPECT_NE(stbi_write_png("runtime_ui_software.png", 256, 224, 4, rgba.data(), 256 * 4), 0);
}

}  // namespace
