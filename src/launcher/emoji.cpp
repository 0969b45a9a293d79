// Emoji clusters in UTF-8 text and their rendering. The scanner finds an
// element (keycap, flag pair, text-default emoji with its selector, or a
// presentation emoji with selector, skin tone and tag run) and extends it
// across zero-width joiners; the renderer tries the flag sheet for a flag
// pair and otherwise the colour-font backend, probed once per process.
#include "launcher/emoji.h"

#include <cstdlib>
#include <cstring>

#include "launcher/emoji_flags.h"

namespace {

struct Range {
  uint32_t lo, hi;
};

// Drawn as emoji without a selector.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// An emoji only when U+FE0F follows at once.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kVariationSelector16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kJoiner = 0x200D;
constexpr uint32_t kCancelTag = 0xE007F;

template <size_t N>
bool in_ranges(const Range (&table)[N], uint32_t cp) {
  for (const Range &r : table)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// Length of the UTF-8 sequence a lead byte announces; 0 for a stray byte.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Bytes of the well-formed sequence at p (continuations checked); 1 when
// malformed or truncated.
size_t step_length(const unsigned char *p, size_t remaining) {
  size_t n = sequence_length(p[0]);
  if (n <= 1 || n > remaining) return 1;
  for (size_t i = 1; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return n;
}

// The code point at p and its byte length (U+FFFD over one byte when malformed).
uint32_t decode(const unsigned char *p, size_t remaining, size_t *used) {
  size_t n = step_length(p, remaining);
  *used = n;
  if (n == 1) return p[0] < 0x80 ? p[0] : kReplacement;
  uint32_t cp = p[0] & (0x7F >> n);
  for (size_t i = 1; i < n; i++) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

struct Cursor {
  const unsigned char *text;
  size_t length;
  // The code point at pos, or false at the end of the text.
  bool peek(size_t pos, uint32_t *cp, size_t *used) const {
    if (pos >= length) return false;
    *cp = decode(text + pos, length - pos, used);
    return true;
  }
};

// Optional tag run ending in CANCEL TAG, taken whole or not at all.
size_t tag_run(const Cursor &c, size_t pos) {
  size_t p = pos, used;
  uint32_t cp;
  while (c.peek(p, &cp, &used)) {
    if (cp == kCancelTag) return p + used - pos;
    if (!is_tag(cp)) return 0;
    p += used;
  }
  return 0;
}

// Byte length of the element starting at pos, 0 when none starts there.
size_t element_length(const Cursor &c, size_t pos) {
  uint32_t base, cp;
  size_t used, p;
  if (!c.peek(pos, &base, &used)) return 0;
  p = pos + used;
  if (is_keycap_base(base)) {
    if (c.peek(p, &cp, &used) && cp == kVariationSelector16) p += used;
    if (!c.peek(p, &cp, &used) || cp != kKeycap) return 0;
    return p + used - pos;
  }
  if (is_regional(base)) {
    if (c.peek(p, &cp, &used) && is_regional(cp)) p += used;
    return p - pos;
  }
  if (in_ranges(kTextDefault, base)) {
    if (!c.peek(p, &cp, &used) || cp != kVariationSelector16) return 0;
    p += used;
    if (c.peek(p, &cp, &used) && is_skin_tone(cp)) p += used;
    return p - pos;
  }
  if (in_ranges(kPresentation, base)) {
    if (c.peek(p, &cp, &used) && cp == kVariationSelector16) p += used;
    if (!is_skin_tone(base) && c.peek(p, &cp, &used) && is_skin_tone(cp)) p += used;
    p += tag_run(c, p);
    return p - pos;
  }
  return 0;
}

// The element at pos extended across joiners that each lead to an element.
size_t cluster_length(const Cursor &c, size_t pos, size_t first) {
  size_t end = pos + first, used;
  uint32_t cp;
  while (c.peek(end, &cp, &used) && cp == kJoiner) {
    size_t next = element_length(c, end + used);
    if (!next) break;
    end += used + next;
  }
  return end - pos;
}

bool g_probed = false;
bool g_backend = false;

bool backend_works() {
  if (!g_probed) {
    g_probed = true;
    EmojiBitmap probe{};
    g_backend = recomp_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe) != 0;
    recomp_emoji_free(&probe);
  }
  return g_backend;
}

}  // namespace

int recomp_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start, size_t *out_length) {
  if (!text || !out_start || !out_length) return 0;
  Cursor c{reinterpret_cast<const unsigned char *>(text), length};
  for (size_t pos = start; pos < length;) {
    size_t first = element_length(c, pos);
    if (first) {
      *out_start = pos;
      *out_length = cluster_length(c, pos, first);
      return 1;
    }
    pos += step_length(c.text + pos, length - pos);
  }
  return 0;
}

int recomp_emoji_render(const char *cluster, size_t length, int px, EmojiBitmap *out) {
  if (!cluster || length == 0 || px <= 0 || !out) return 0;
  *out = EmojiBitmap{};
  char first, second;
  if (recomp_emoji_flags_code(cluster, length, &first, &second) && recomp_emoji_flags_has(first, second))
    return recomp_emoji_flags_render(first, second, px, out);
  return backend_works() ? recomp_emoji_render_freetype(cluster, length, px, out) : 0;
}

void recomp_emoji_free(EmojiBitmap *bitmap) {
  if (!bitmap) return;
  free(bitmap->pixels);
  bitmap->pixels = nullptr;
  bitmap->width = 0;
  bitmap->height = 0;
}

int recomp_emoji_backend_available(void) { return backend_works() ? 1 : 0; }

const char *recomp_emoji_backend_name(void) { return backend_works() ? recomp_emoji_freetype_name() : "none"; }
