// Pad gestures: button combinations of player 1 that open rewind and the
// in-game launcher. A gesture is configured from a '+'-separated text of
// button words, and fires once per hold.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "host/host_gamepad.h"

// PadGestureConfigure turns the text into two masks: pad_bits for the word passed to
// PadGestureTick and raw_mask for the held buttons of g_gamepad[0], which is how l3 and r3 are
// matched. PadGestureTick compares both with the current state and keeps a latch in the gesture.
// It must therefore also run while the buttons are up, or the latch never clears and the gesture
// cannot fire again.
PadGesture g_rewind_gesture, g_launcher_gesture;

namespace {

constexpr size_t kMaxWord = 23;  // longer words are cut
constexpr uint16_t kRawLeftStick = 1u << 7, kRawRightStick = 1u << 8;

struct GestureWord {
  const char *name;
  uint16_t pad_bits;
  uint16_t raw_bits;
};
constexpr GestureWord kNames[] = {
    {"b", 0x1, 0},     {"y", 0x2, 0},      {"select", 0x4, 0}, {"back", 0x4, 0},
    {"start", 0x8, 0}, {"up", 0x10, 0},    {"down", 0x20, 0},  {"left", 0x40, 0},
    {"right", 0x80, 0}, {"a", 0x100, 0},   {"x", 0x200, 0},    {"l", 0x400, 0},
    {"r", 0x800, 0},   {"l3", 0, kRawLeftStick}, {"r3", 0, kRawRightStick},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const GestureWord *FindWord(const char *word) {
  for (const GestureWord &w : kNames)
    if (strcasecmp(w.name, word) == 0) return &w;
  return nullptr;
}

}  // namespace

// Bits are added to gesture and raw_mask without clearing, so the caller zeroes both first. One
// unknown word makes the result -1, although the bits of the known words stay set.
int PadGestureParse(const char *text, PadGesture *gesture, uint16_t *raw_mask, const char *name,
                    const char *key) {
  int count = 0;
  bool unknown = false;
  const char *p = text ? text : "";
  while (*p) {
    while (IsBlank(*p)) ++p;
    char word[kMaxWord + 1];
    size_t n = 0;
    // Characters past the limit are still consumed, so a long word cannot spill into the next one.
    for (; *p && !IsBlank(*p) && *p != '+'; ++p)
      if (n < kMaxWord) word[n++] = *p;
    word[n] = 0;
    while (*p && *p != '+') ++p;  // anything after a blank up to the next '+'
    if (*p == '+') ++p;
    // An empty word, as in "l++r", is unknown too; a '+' at the very end just ends the loop.
    if (const GestureWord *w = FindWord(word)) {
      gesture->pad_bits |= w->pad_bits;
      *raw_mask |= w->raw_bits;
      ++count;
    } else {
      fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", name, word, key);
      unknown = true;
    }
  }
  return unknown ? -1 : count;
}

void PadGestureConfigure(PadGesture *gesture, const char *configured, const char *default_text,
                         const char *name, const char *key) {
  *gesture = PadGesture{};
  char text[64];
  snprintf(text, sizeof text, "%s", configured && configured[0] ? configured : default_text);
  for (char *c = text; *c; ++c) *c = (char)tolower((unsigned char)*c);
  if (strcmp(text, "none") == 0) {
    printf("[%s] pad gesture disabled ([Controller] %s = none)\n", name, key);
    return;
  }
  uint16_t raw = 0;
  // "select+r3" gives 2 with pad_bits 0x4 and raw 0x100; "select" alone gives 1 and falls back to
  // the default.
  if (PadGestureParse(text, gesture, &raw, name, key) < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", name, text, default_text);
    *gesture = PadGesture{};
    raw = 0;
    PadGestureParse(default_text, gesture, &raw, name, key);
  }
  gesture->raw_mask = raw;
  gesture->enabled = true;
}

bool PadGestureTick(PadGesture *gesture, uint32_t pad) {
  if (!gesture->enabled) return false;
  // Extra buttons held at the same time do not block the gesture.
  const bool held = (pad & gesture->pad_bits) == gesture->pad_bits &&
                    (g_gamepad[0].held & gesture->raw_mask) == gesture->raw_mask;
  if (!held) {
    gesture->latched = false;
    return false;
  }
  if (gesture->latched) return false;
  gesture->latched = true;
  return true;
}
