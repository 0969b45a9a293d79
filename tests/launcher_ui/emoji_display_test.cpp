// Emoji clusters to sprites and back over a counting fake renderer: the
// pixel-size switch, the sprite limit, round trips, tight buffers, unknown
// private-use points, the input filter's cursor and the country-flag label.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/emoji.h"
#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_theme.h"

namespace {

// Shared by the fixture, the fake renderer and the tests: SetUp zeroes it, and a test compares it
// before and after a call to tell a table lookup from a new render.
int g_renders = 0;

// A 2 x 2 opaque red square for any cluster.
int counting_render(const char *, size_t, int px, EmojiBitmap *out) {
  // Sizes of zero or less return before the count, so g_renders moves only when a picture is
  // produced.
  if (px <= 0) return 0;
  ++g_renders;
  out->width = 2;
  out->height = 2;
  // 2 x 2 pixels at 4 bytes each give the 16. Nothing here frees the block; it passes to the
  // caller along with the bitmap.
  out->pixels = static_cast<uint8_t *>(malloc(16));
  for (int i = 0; i < 4; ++i) {
    out->pixels[i * 4 + 0] = 255;
    out->pixels[i * 4 + 1] = 0;
    out->pixels[i * 4 + 2] = 0;
    out->pixels[i * 4 + 3] = 255;
  }
  return 1;
}

// Encodes the three- and four-byte forms only, so callers must pass 0x800 or above. U+EC00 gives
// EE B0 80: 0xE0 | 0xE, then 0x80 | 0x30, then 0x80 | 0. The zeroed array supplies the terminator
// for either length.
std::string utf8(uint32_t cp) {
  char b[5] = {};
  if (cp < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return b;
}

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600

class EmojiDisplay : public ::testing::Test {
 protected:
  // The sprite table and these globals outlive a test, so they are put into a known state here.
  // The non-zero pixel size is what turns sprite replacement on; a test that wants plain text sets
  // it back to 0.
  void SetUp() override {
    emoji_sprites_reset();
    g_emoji_atlas_dirty = false;
    g_emoji_render_fn = counting_render;
    g_emoji_px = 32;
    g_renders = 0;
  }
  // Empties the table before the usual renderer returns, so no fake red square is left for
  // whatever runs next.
  void TearDown() override {
    emoji_sprites_reset();
    g_emoji_render_fn = recomp_emoji_render;
    g_emoji_px = 0;
  }
  // size is the limit handed to emoji_display and may be smaller than the array, which is how the
  // tight-buffer test works. It must not exceed kEmojiTextMax, the array's real length.
  static std::string display(const std::string &s, size_t size = kEmojiTextMax) {
    char out[kEmojiTextMax];
    emoji_display(s.c_str(), out, size);
    return out;
  }
  // The result becomes a std::string before out leaves scope, so nothing points into the dead
  // array.
  static std::string restore(const std::string &s) {
    char out[kEmojiTextMax];
    return emoji_restore(s.c_str(), out);
  }
};

TEST_F(EmojiDisplay, WithoutPixelSizeTextIsCopiedAndNothingRenders) {
  // Overrides the 32 from SetUp. With no pixel size the text passes through unchanged and the
  // table stays empty, even though a renderer is installed.
  g_emoji_px = 0;
  std::string text = std::string("hi ") + kGrin + " there";
  EXPECT_EQ(display(text), text);
  EXPECT_EQ(g_renders, 0);
  EXPECT_TRUE(g_emoji_sprites.empty());
  EXPECT_EQ(display(""), "");
}

TEST_F(EmojiDisplay, ClustersBecomeSpritesRenderedOnceAndRestoreRoundTrips) {
  // Three clusters follow the letters, but only two are distinct. The flag is two code points,
  // U+1F1FA and U+1F1F8, that must end up as a single sprite.
  std::string text = std::string("a") + kGrin + "b" + kGrin + "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8";  // + US flag
  std::string shown = display(text);
  // Code points are handed out from U+EC00 in order of first appearance: the grin takes EC00 and
  // reuses it after the b, then the flag takes EC01.
  EXPECT_EQ(shown, std::string("a") + utf8(0xEC00) + "b" + utf8(0xEC00) + utf8(0xEC01));
  EXPECT_EQ(g_renders, 2);
  EXPECT_TRUE(g_emoji_atlas_dirty);
  // Two sprites of 16 bytes each.
  EXPECT_EQ(g_emoji_sprite_bytes, 32u);
  EXPECT_EQ(restore(shown), text);
  display(text);
  EXPECT_EQ(g_renders, 2);  // later frames only look up
}

TEST_F(EmojiDisplay, ThousandTwentyFifthClusterStaysText) {
  // 1,024 distinct clusters: regional-indicator pairs, then single pictographs.
  size_t made = 0;
  // Both loops test the limit, but 26 x 26 pairs stop at 676, short of it. The assertion below
  // pins that number because the next two loops build on it.
  for (uint32_t a = 0; a < 26 && made < kEmojiSpriteMax; ++a)
    for (uint32_t b = 0; b < 26 && made < kEmojiSpriteMax; ++b, ++made)
      display(utf8(0x1F1E6 + a) + utf8(0x1F1E6 + b));
  ASSERT_EQ(made, 676u);
  // U+1F900 to U+1F9FF raise the total from 676 to 932.
  for (uint32_t i = 0; i < 256; ++i, ++made) display(utf8(0x1F900 + i));
  // The last 92 come from U+1F680 to U+1F6DB. The ranges must not overlap, since a repeated
  // cluster would be looked up, not added, and the table would end up short of its limit.
  for (uint32_t i = 0; made < kEmojiSpriteMax; ++i, ++made) display(utf8(0x1F680 + i));
  ASSERT_EQ(g_emoji_sprites.size(), kEmojiSpriteMax);
  int before = g_renders;
  // U+1F600 lies outside the ranges used above, so this is a new cluster meeting a full table: it
  // must come back as its own text with no render attempted.
  std::string extra = kGrin;
  EXPECT_EQ(display(extra), extra);
  EXPECT_EQ(g_renders, before);
}

TEST_F(EmojiDisplay, TightBuffersAndUnknownPrivateUsePoints) {
  // Puts the grin into the table first, so the calls below differ in buffer size alone.
  display(kGrin);
  EXPECT_EQ(display(kGrin, 3), "");  // a 3-byte code point needs a 4th for the end
  EXPECT_EQ(display(kGrin, 4), utf8(0xEC00));
  // The terminator is counted in the size, so 4 bytes hold three letters.
  EXPECT_EQ(display("abcdef", 4), "abc");
  // Only EC00 is assigned at this point. EC05 is in the sprite range without a sprite, and E000
  // lies below the range; both must survive as they are.
  std::string unknown = utf8(0xEC05) + "x" + utf8(0xE000);
  EXPECT_EQ(restore(unknown), unknown);
  EXPECT_EQ(restore("\xE0\x80"), "\xE0\x80");  // truncated sequence copied byte by byte
}

TEST_F(EmojiDisplay, FailedRenderStaysTextWithoutRetry) {
  // The comma expression counts the call and then returns 0, the failure result. The count is what
  // shows whether a second attempt was made.
  g_emoji_render_fn = [](const char *, size_t, int, EmojiBitmap *) { return ++g_renders, 0; };
  EXPECT_EQ(display(kGrin), kGrin);
  // The second call must find the remembered failure; without that, a cluster that cannot be drawn
  // would be rendered again on each frame.
  EXPECT_EQ(display(kGrin), kGrin);
  EXPECT_EQ(g_renders, 1);
}

// The filter inside a real ImGui context: the field holds "ab" with a raw
// emoji typed between, cursor after it.
TEST_F(EmojiDisplay, InputFilterKeepsCursorAfterTypedEmoji) {
  ImGui::CreateContext();
  char buf[64];
  std::string typed = std::string("a") + kGrin + "b";
  strcpy(buf, typed.c_str());
  ImGuiInputTextCallbackData data;
  data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
  data.Buf = buf;
  data.BufSize = sizeof(buf);
  data.BufTextLen = static_cast<int>(typed.size());
  // Byte offset 5 is one byte for the a plus four for the raw grin.
  data.CursorPos = data.SelectionStart = data.SelectionEnd = 5;
  emoji_input_callback(&data);
  EXPECT_EQ(std::string(buf), std::string("a") + utf8(0xEC00) + "b");
  // The four-byte emoji became a three-byte sprite code point, so the offset after it moves from 5
  // to 1 + 3 = 4. Both selection ends have to move with it.
  EXPECT_EQ(data.CursorPos, 4);
  EXPECT_EQ(data.SelectionStart, 4);
  EXPECT_EQ(data.SelectionEnd, 4);
  data.EventFlag = ImGuiInputTextFlags_CallbackCharFilter;  // other events leave it
  // The first call rewrote the buffer, so the raw text is put back; finding it unchanged
  // afterwards shows that the event flag was checked.
  strcpy(buf, typed.c_str());
  emoji_input_callback(&data);
  EXPECT_EQ(std::string(buf), typed);
  ImGui::DestroyContext();
}

// Flag labels drawn in one headless frame, read back from the draw list's
// vertex count and the window's text.
TEST_F(EmojiDisplay, CountryFlagLabels) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // Keeps ImGui from reading or writing a settings file during the test.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(400, 300);
  unsigned char *px;
  int w, h;
  // Called for its side effect: it builds the font atlas, which must exist before NewFrame. The
  // returned values are not used.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  LauncherTheme th;
  launcher_theme_by_name(&th, nullptr);
  std::string logged;
  // Runs one complete frame per label and returns the vertices it added and whether the cursor
  // stayed on its line. The text goes out through logged.
  auto drawn = [&](const char *code) {
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("flags");
    ImDrawList *dl = ImGui::GetWindowDrawList();
    int before = dl->VtxBuffer.Size;
    float x = ImGui::GetCursorScreenPos().x;
    // Logging captures the text ImGui renders, which a vertex count cannot tell. The buffer has to
    // be read before LogFinish, which clears it.
    ImGui::LogToBuffer();
    np_draw_country_flag(th, code);
    logged = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    int vertices = dl->VtxBuffer.Size - before;
    // After an ordinary item the cursor returns to the line's left edge, so a larger x means the
    // label left room for something beside it.
    bool same_line = ImGui::GetCursorScreenPos().x > x;
    ImGui::End();
    ImGui::EndFrame();
    return std::make_pair(vertices, same_line);
  };
  // A digit in either place, a single letter and an empty code: none may draw, log or move the
  // cursor.
  for (const char *nothing : {"X1", "X", "1X", ""}) {
    auto r = drawn(nothing);
    EXPECT_EQ(r.first, 0) << nothing;
    EXPECT_FALSE(r.second) << nothing;
    EXPECT_EQ(logged, "") << nothing;
  }
  g_emoji_backend_available_fn = [] { return 0; };
  // Lower-case input still logs upper-case letters, and the bracketed text replaces the picture
  // without touching the renderer.
  auto xx = drawn("xx");  // no sheet loaded, no backend
  EXPECT_EQ(logged, "[XX]");
  EXPECT_TRUE(xx.second);
  EXPECT_EQ(g_renders, 0);
  g_emoji_backend_available_fn = [] { return 1; };
  auto us = drawn("us");  // through the sprite table
  EXPECT_GT(us.first, 0);
  EXPECT_EQ(g_renders, 1);
  ASSERT_EQ(g_emoji_sprites.size(), 1u);
  // Each letter maps to U+1F1E6 plus its place in the alphabet: u is 20, giving U+1F1FA, and s is
  // 18, giving U+1F1F8.
  EXPECT_EQ(g_emoji_sprites[0].cluster, "\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8");
  EXPECT_TRUE(us.second);
  // The fixture's TearDown does not reset this pointer, so the test does.
  g_emoji_backend_available_fn = recomp_emoji_backend_available;
  ImGui::DestroyContext();
}

// The rebuild steps: a new pixel size re-renders, the sprite becomes a
// glyph of the base font and its pixels land in the atlas.
TEST_F(EmojiDisplay, SpritesBecomeAtlasGlyphsWithTheirPixels) {
  display(kGrin);
  ASSERT_EQ(g_renders, 1);
  ImGui::CreateContext();
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ImFont *base = atlas->AddFontDefault();
  // Has to come before Build, which packs the rectangles reserved here; the pixels can be copied
  // only once each rectangle has its place.
  emoji_atlas_add_glyphs(atlas, base, 13.0f);
  EXPECT_EQ(g_renders, 2);  // 32 -> 13 px
  EXPECT_EQ(g_emoji_px, 13);
  ASSERT_GE(g_emoji_sprites[0].glyph_id, 0);
  atlas->Build();
  emoji_atlas_copy_pixels(atlas);
  EXPECT_FALSE(g_emoji_atlas_dirty);
  const ImFontGlyph *glyph = base->FindGlyphNoFallback(static_cast<ImWchar>(kEmojiSpriteBase));
  ASSERT_NE(glyph, nullptr);
  // One pixel more than the sprite's width of 2.
  EXPECT_EQ(glyph->AdvanceX, 3.0f);
  unsigned char *tex;
  int w, h;
  atlas->GetTexDataAsRGBA32(&tex, &w, &h);
  const ImFontAtlasCustomRect *rect = atlas->GetCustomRectByIndex(g_emoji_sprites[0].glyph_id);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      // Rows are w pixels of 4 bytes. With w = 512 and the rectangle at X 10, Y 20, pixel (1, 1)
      // starts at (21 * 512 + 11) * 4 = 43052.
      const unsigned char *p = tex + ((rect->Y + y) * w + rect->X + x) * 4;
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[3], 255);
    }
  emoji_atlas_add_glyphs(atlas, base, 13.0f);
  EXPECT_EQ(g_renders, 2);  // same size: no re-render
  ImGui::DestroyContext();
}

// The installed colour font through the same steps: the grinning face's
// glyph box in the atlas holds opaque coloured pixels.
TEST_F(EmojiDisplay, RealBackendGlyphBoxHasColour) {
  // Replaces the counting fake from SetUp, so g_renders says nothing in this test.
  g_emoji_render_fn = recomp_emoji_render;
  if (!recomp_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font";
  // Matches the 26.0f passed to emoji_atlas_add_glyphs below, so the size does not change between
  // the two steps.
  g_emoji_px = 26;
  ASSERT_EQ(display(kGrin), utf8(kEmojiSpriteBase));
  ImGui::CreateContext();
  ImFontAtlas *atlas = ImGui::GetIO().Fonts;
  ImFont *base = atlas->AddFontDefault();
  emoji_atlas_add_glyphs(atlas, base, 26.0f);
  atlas->Build();
  emoji_atlas_copy_pixels(atlas);
  unsigned char *tex;
  int w, h;
  atlas->GetTexDataAsRGBA32(&tex, &w, &h);
  const EmojiSprite &sprite = g_emoji_sprites[0];
  const ImFontAtlasCustomRect *rect = atlas->GetCustomRectByIndex(sprite.glyph_id);
  ASSERT_GT(sprite.width, 0);
  int coloured = 0, yellow = 0;
  for (int y = 0; y < sprite.height; ++y)
    for (int x = 0; x < sprite.width; ++x) {
      const unsigned char *p = tex + ((rect->Y + y) * w + rect->X + x) * 4;
      // Ordinary glyphs in ImGui's RGBA atlas are white with varying alpha, so an opaque pixel
      // whose channels differ can come only from a colour sprite.
      if (p[3] == 255 && (p[0] != p[1] || p[1] != p[2])) ++coloured;
      if (p[3] == 255 && p[0] > 200 && p[1] > 150 && p[2] < 100) ++yellow;
    }
  // A quarter of the box: a 26 x 26 sprite has 676 pixels and needs at least 170 coloured ones.
  EXPECT_GT(coloured, sprite.width * sprite.height / 4);
  EXPECT_GT(yellow, 0);
  // Optional aid for looking at the result: with the variable set, the sprite is written as a
  // binary PPM. That format has no alpha, hence 3 bytes written out of each 4.
  if (const char *dump = getenv("EMOJI_ATLAS_DUMP")) {
    FILE *f = fopen(dump, "wb");
    if (f) {
      fprintf(f, "P6\n%d %d\n255\n", sprite.width, sprite.height);
      for (int y = 0; y < sprite.height; ++y)
        for (int x = 0; x < sprite.width; ++x) fwrite(tex + ((rect->Y + y) * w + rect->X + x) * 4, 1, 3, f);
      fclose(f);
    }
  }
  ImGui::DestroyContext();
}

}  // namespace
