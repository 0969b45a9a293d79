// The emoji cluster scanner as one table of cases, and the colour-font
// backend over the installed Noto Color Emoji font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/emoji.h"

namespace {

// UTF-8 of a code point.
std::string u8(uint32_t cp) {
  // Each continuation byte carries six bits and the lead byte takes the rest. U+2764 becomes E2 9D
  // A4: 0x2764 >> 12 is 2, the middle six bits are 0x1D and the low six are 0x24.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Concatenates the encoded code points, so the offsets expected in the table count bytes, not code
// points.
std::string seq(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t cp : cps) s += u8(cp);
  return s;
}

// Adding 0xE0000 moves an ASCII letter into the tag block: 'g' (0x67) becomes U+E0067, four bytes
// long. The closing U+E007F is left to the caller, so that a run without it can be tested too.
std::string tags(const char *letters) {
  std::string s;
  for (const char *p = letters; *p; p++) s += u8(0xE0000 + static_cast<unsigned char>(*p));
  return s;
}

// from, start and length are byte positions in text. start and length count only when found is 1.
struct ScanCase {
  const char *name;
  std::string text;
  size_t from;
  int found;
  size_t start, length;
};

// Expected lengths are sums of UTF-8 sizes. The heart case starts at 1, after the "A", and spans 3
// + 3 + 3 + 4 = 13 bytes. The subdivision flag is 4 bytes, five tags of 4 and a 4-byte cancel, 28
// in all. Without the cancel only the first 4 bytes belong to the cluster.
TEST(EmojiScan, Table) {
  const ScanCase cases[] = {
      {"joined heart on fire", std::string("A") + seq({0x2764, 0xFE0F, 0x200D, 0x1F525}) + "B", 0, 1, 1, 13},
      {"family", seq({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 0, 1, 0, 18},
      {"joiner before a letter", seq({0x1F468, 0x200D}) + "A", 0, 1, 0, 4},
      {"two joiners", seq({0x1F468, 0x200D, 0x200D, 0x1F469}), 0, 1, 0, 4},
      // No cluster at the finger; the lone tone after it is one of its own.
      {"text default without selector", seq({0x261D, 0x1F3FB}), 0, 1, 3, 4},
      {"text default with selector and tone", seq({0x261D, 0xFE0F, 0x1F3FB}), 0, 1, 0, 10},
      {"two tones", seq({0x1F3FB, 0x1F3FC}), 0, 1, 0, 4},
      {"two tones, second", seq({0x1F3FB, 0x1F3FC}), 4, 1, 4, 4},
      {"thumbs up with tone", seq({0x1F44D, 0x1F3FD}), 0, 1, 0, 8},
      {"subdivision flag", u8(0x1F3F4) + tags("gbeng") + u8(0xE007F), 0, 1, 0, 28},
      {"tag run without cancel", u8(0x1F3F4) + tags("gbeng"), 0, 1, 0, 4},
      {"keycap", seq({'1', 0x20E3}), 0, 1, 0, 4},
      {"keycap with selector", seq({'#', 0xFE0F, 0x20E3}), 0, 1, 0, 7},
      {"digit and selector only", seq({'1', 0xFE0F}), 0, 0, 0, 0},
      {"lone number sign", "#", 0, 0, 0, 0},
      {"umbrella", u8(0x2614), 0, 1, 0, 3},
      {"text default alone", u8(0x26A2), 0, 0, 0, 0},
      {"text default with selector", seq({0x26A2, 0xFE0F}), 0, 1, 0, 6},
      {"replacement character", u8(0xFFFD), 0, 0, 0, 0},
      {"three indicators", seq({0x1F1FA, 0x1F1F8, 0x1F1EB}), 0, 1, 0, 8},
      {"three indicators, third", seq({0x1F1FA, 0x1F1F8, 0x1F1EB}), 8, 1, 8, 4},
      {"malformed bytes before", std::string("\xF0\x9F\x98") + u8(0x1F600), 0, 1, 3, 4},
      {"truncated at the end", "ab\xF0\x9F", 0, 0, 0, 0},
      {"plain text", "hello", 0, 0, 0, 0},
      {"start past the end", u8(0x1F600), 9, 0, 0, 0},
  };
  for (const ScanCase &c : cases) {
    // No row expects 99, so a scan that reports a cluster without writing both outputs fails the
    // comparison.
    size_t start = 99, length = 99;
    int found = recomp_emoji_scan(c.text.data(), c.text.size(), c.from, &start, &length);
    EXPECT_EQ(found, c.found) << c.name;
    if (found && c.found) {
      EXPECT_EQ(start, c.start) << c.name;
      EXPECT_EQ(length, c.length) << c.name;
    }
  }
  size_t s, l;
  // A null text is refused even with a non-zero size, and so is a missing output pointer.
  EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &s, &l), 0);
  EXPECT_EQ(recomp_emoji_scan("x", 1, 0, nullptr, &l), 0);
}

struct Stats {
  int opaque = 0, coloured = 0;
  double edge_max_sum = 0;
  int edge = 0;
};

// Sorts pixels by alpha, the fourth byte. Fully opaque ones count as coloured unless their three
// channels are equal, and partly covered ones feed the edge average. Alpha below 32 or from 161 to
// 254 lands in neither group.
Stats measure(const EmojiBitmap &b) {
  Stats s;
  for (int i = 0; i < b.width * b.height; i++) {
    const uint8_t *p = b.pixels + i * 4;
    if (p[3] == 255) {
      s.opaque++;
      if (p[0] != p[1] || p[1] != p[2]) s.coloured++;
    } else if (p[3] >= 32 && p[3] <= 160) {
      s.edge++;
      s.edge_max_sum += std::max({p[0], p[1], p[2]});
    }
  }
  return s;
}

TEST(EmojiRender, FreeTypeBackendDrawsColourGlyphs) {
  EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
  EXPECT_EQ(recomp_emoji_backend_available(), 1);

  std::string grin = u8(0x1F600);
  EmojiBitmap one{};
  ASSERT_EQ(recomp_emoji_render(grin.data(), grin.size(), 32, &one), 1);
  EXPECT_GE(one.width, 1);
  EXPECT_LE(one.width, 1024);
  EXPECT_GE(one.height, 1);
  EXPECT_LE(one.height, 1024);
  Stats s = measure(one);
  EXPECT_GT(s.opaque, one.width * one.height / 4);
  EXPECT_GT(s.coloured, s.opaque / 2);
  // Straight alpha: the face's half-covered rim keeps its bright yellow
  // instead of fading to black, as premultiplied colour would.
  ASSERT_GT(s.edge, 0);
  // Edge pixels have an alpha of at most 160, so premultiplied channels could not exceed 160 and
  // their mean would miss 180.
  EXPECT_GT(s.edge_max_sum / s.edge, 180.0);

  // Joiner sequences, keycaps and flags shape to one glyph (the font draws
  // the family in grey, so only the others must be coloured).
  const std::string sequences[] = {
      seq({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}),
      seq({'1', 0xFE0F, 0x20E3}),
      seq({0x1F1FA, 0x1F1F8}),
      seq({0x1F44D, 0x1F3FD}),
  };
  for (const std::string &text : sequences) {
    EmojiBitmap b{};
    ASSERT_EQ(recomp_emoji_render(text.data(), text.size(), 32, &b), 1) << text;
    // Parts drawn side by side would come out about twice as wide as a single emoji, so one and a
    // half widths separates the two outcomes.
    EXPECT_LT(b.width, one.width * 3 / 2) << text;
    Stats bs = measure(b);
    EXPECT_GT(bs.opaque, b.width * b.height / 4) << text;
    if (text != sequences[0]) {
      EXPECT_GT(bs.coloured, bs.opaque / 2) << text;
    }
    recomp_emoji_free(&b);
  }
  // Freeing also resets the struct, which the next two checks rely on, and a null argument is
  // accepted.
  recomp_emoji_free(&one);
  EXPECT_EQ(one.pixels, nullptr);
  EXPECT_EQ(one.width, 0);
  recomp_emoji_free(nullptr);
}

TEST(EmojiRender, ArgumentsAndExtent) {
  std::string grin = u8(0x1F600);
  uint8_t marker = 7;
  // The recognisable values show whether a refused call touched the output. marker lives on the
  // stack, so this bitmap must not be passed to recomp_emoji_free.
  EmojiBitmap out{5, 6, &marker};
  EXPECT_EQ(recomp_emoji_render(grin.data(), grin.size(), 0, &out), 0);
  EXPECT_EQ(out.width, 5);  // size 0 leaves the output as it was
  EXPECT_EQ(out.pixels, &marker);
  EXPECT_EQ(recomp_emoji_render(nullptr, 4, 32, &out), 0);
  EXPECT_EQ(recomp_emoji_render(grin.data(), 0, 32, &out), 0);
  EXPECT_EQ(recomp_emoji_render(grin.data(), grin.size(), 32, nullptr), 0);

  // An extent past 1024 pixels is not drawn, and the output is zeroed.
  EXPECT_EQ(recomp_emoji_render(grin.data(), grin.size(), 4000, &out), 0);
  EXPECT_EQ(out.pixels, nullptr);
  EXPECT_EQ(out.width, 0);
  EmojiBitmap big{};
  // Size 1000 still succeeds, which places the refusal between it and 4000. Both sides of the
  // result must stay within 1024.
  ASSERT_EQ(recomp_emoji_render(grin.data(), grin.size(), 1000, &big), 1);
  EXPECT_LE(big.width, 1024);
  EXPECT_LE(big.height, 1024);
  recomp_emoji_free(&big);
}

}  // namespace
