// Variant selector: the group of the active variant rebuilt every frame,
// edge-detected buttons (a button already held when the banner appears does
// not count, and a consumed button stays hidden from the game until it is
// released), and the banner drawn with the overlay primitives.
#include "runtime/variant_selector.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/snes_overlay_draw.h"
#include "runtime/content_variant.h"

namespace {

constexpr uint32_t kButtons = 0xFFF;
constexpr uint32_t kB = 1u << 0, kY = 1u << 1, kStart = 1u << 3, kUp = 1u << 4, kDown = 1u << 5,
                   kLeft = 1u << 6, kRight = 1u << 7, kA = 1u << 8, kX = 1u << 9;
// While browsing, every button but Select, L and R is withheld from the game.
constexpr uint32_t kWithheldWhileBrowsing = 0x3FB;
// Highest offset in the 128 KiB of work RAM. gate_open tests against it before indexing, so a
// larger gate address keeps the banner closed.
constexpr uint32_t kGateAddressMax = 0x1FFFF;

constexpr uint32_t kBannerColour = 0xC0101018;
constexpr uint32_t kActiveTitle = 0xFF6BE06B;
constexpr uint32_t kText = 0xFFF0F0F0;
constexpr uint32_t kArrow = 0xFFFFD24D;
constexpr uint32_t kDim = 0xFF8A8A96;
constexpr uint32_t kUnavailable = 0xFFFF8A6B;

ContentVariant *s_group[kContentVariantMax];
int s_group_count;
bool s_visible;
int s_highlight;
int s_profile = 1;
// Buttons down in the previous frame, recorded with the gate closed too; that is why a button held
// while the banner appears is not fresh.
uint32_t s_prev;
// Consumed buttons that are still down. A bit leaves when its button is released or when
// snes_variant_selector_sync clears the guard.
uint32_t s_guard;
uint32_t s_frame;
bool s_switch_pending;
ContentVariant *s_switch_variant;
int s_switch_profile;

// Members of the active variant's group by ascending order, equal orders in
// registration order.
void rebuild_group() {
  s_group_count = 0;
  const ContentVariant *active = snes_variant_active();
  if (!active) return;
  for (uint32_t k = 0; k < snes_variant_count(); k++) {
    ContentVariant *v = snes_variant_at(k);
    if (strcmp(v->group, active->group) != 0) continue;
    int at = s_group_count++;
    // Insertion from the end; the strict comparison keeps equal orders in registration order.
    // Orders 2, 1, 2 end as 1, first 2, second 2.
    while (at > 0 && s_group[at - 1]->order > v->order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = v;
  }
}

int active_index() {
  const ContentVariant *active = snes_variant_active();
  for (int k = 0; k < s_group_count; k++)
    if (s_group[k] == active) return k;
  return -1;
}

bool gate_open(const uint8_t *wram) {
  const ContentVariant *a = snes_variant_active();
  // A group of one offers nothing to switch to. The null and range tests have to stay ahead of the
  // wram read.
  return s_group_count > 1 && a && a->selector_gate && wram && a->gate_address <= kGateAddressMax &&
         wram[a->gate_address] == a->gate_value;
}

// The second modulo repairs C++'s negative remainder: wrap(-1, 3) is (-1 + 3) % 3 = 2. n must not
// be 0; browse runs only with the gate open, so it passes at least 2.
int wrap(int v, int n) { return ((v % n) + n) % n; }

// The browsing step of a visible selector; returns the buttons it consumed.
uint32_t browse(uint32_t fresh) {
  const int a = active_index();
  const int n = s_group_count;
  if (fresh & (kLeft | kRight)) {
    // Left wins when both are fresh, and the early return leaves the frame's other fresh buttons
    // without effect on the selector.
    const uint32_t button = fresh & kLeft ? kLeft : kRight;
    s_highlight = wrap(s_highlight + (button == kLeft ? -1 : 1), n);
    s_profile = s_highlight == a ? snes_variant_active_profile() : 1;
    return button;
  }
  // With the active variant highlighted, only Left and Right belong to the selector; the rest go
  // on to the game.
  if (s_highlight == a) return 0;
  uint32_t used = 0;
  if (fresh & kUp) {
    s_profile = s_profile <= 1 ? 3 : s_profile - 1;
    used |= kUp;
  }
  if (fresh & kDown) {
    s_profile = s_profile >= 3 ? 1 : s_profile + 1;
    used |= kDown;
  }
  if (fresh & (kA | kStart)) {
    ContentVariant *v = s_group[s_highlight];
    // On an unavailable variant the button is still consumed, but no switch is requested.
    if (v->available) {
      s_switch_pending = true;
      s_switch_variant = v;
      s_switch_profile = s_profile;
    }
    used |= fresh & (kA | kStart);
  }
  if (fresh & (kB | kY | kX)) {
    // A switch requested above in the same frame stays pending, since it holds its own copy of
    // variant and profile.
    if (a >= 0) s_highlight = a;
    s_profile = snes_variant_active_profile();
    used |= fresh & (kB | kY | kX);
  }
  return used;
}

// Cuts the text to size - 1 characters, so size must be at least 1. The unsigned char cast keeps
// bytes above 0x7F within toupper's valid range.
void upper(char *dst, size_t size, const char *src) {
  size_t n = 0;
  for (; src[n] && n + 1 < size; n++) dst[n] = (char)toupper((unsigned char)src[n]);
  dst[n] = 0;
}

int text_width(const char *s, int scale) { return (int)strlen(s) * 8 * scale; }

}  // namespace

extern "C" {

uint32_t snes_variant_selector_filter_input(uint32_t input, const uint8_t *wram) {
  s_frame++;
  rebuild_group();
  const uint32_t pressed = input & kButtons;
  // Released buttons leave the guard before browse can add new ones, and fresh must be taken
  // before s_prev is overwritten.
  s_guard &= pressed;
  const uint32_t fresh = pressed & ~s_prev;
  s_prev = pressed;
  if (!gate_open(wram)) {
    s_visible = false;
    s_highlight = active_index();
    // The guard still applies with the gate closed, so a button consumed just before does not
    // reach the game until released.
    return input & ~s_guard;
  }
  s_visible = true;
  if (s_highlight < 0) s_highlight = 0;
  if (s_highlight >= s_group_count) s_highlight = s_group_count - 1;
  s_guard |= browse(fresh);
  // Tested after browse, because that call may have moved the highlight onto or off the active
  // variant.
  if (s_highlight == active_index()) return input & ~s_guard;
  return input & ~(s_guard | kWithheldWhileBrowsing);
}

void snes_variant_selector_draw(uint32_t *pixels, int pitch_bytes, int width, int height) {
  if (!s_visible || !pixels || width <= 0 || height <= 0 || s_highlight < 0 || s_highlight >= s_group_count) return;
  // Pitch in pixels, never below the width: 2048 bytes give 512.
  const int stride = pitch_bytes / 4 >= width ? pitch_bytes / 4 : width;
  const int s = width < 512 ? 1 : 2;
  const int top = 4 * s, banner_h = 26 * s;
  snes_ovl_fill_rect(pixels, stride, height, 0, top, width, banner_h, kBannerColour);

  const ContentVariant *v = s_group[s_highlight];
  const bool is_active = v == snes_variant_active();
  const bool browsing = !is_active;
  // Bit 4 of the frame counter blinks the arrows, 16 frames off and 16 on; while browsing they
  // stay lit.
  const bool arrows_on = browsing || (s_frame & 16) != 0;

  char title[96];
  upper(title, sizeof title, v->display_name);
  const int title_x = (width - text_width(title, s)) / 2;
  snes_ovl_draw_text(pixels, stride, height, title_x, 7 * s, title, is_active ? kActiveTitle : kText, s);
  if (s_group_count > 1 && arrows_on) {
    snes_ovl_draw_char(pixels, stride, height, title_x - 16 * s, 7 * s, '<', kArrow, s);
    snes_ovl_draw_char(pixels, stride, height, title_x + text_width(title, s) + 8 * s, 7 * s, '>', kArrow, s);
  }

  char status[200];
  uint32_t colour;
  if (is_active) {
    snprintf(status, sizeof status, "PLAYING  PROFILE %d", snes_variant_active_profile());
    colour = kDim;
  } else if (v->available) {
    snprintf(status, sizeof status, "PROFILE %d/%d  A: PLAY  B: BACK", s_profile, 3);
    colour = kText;
  } else {
    upper(status, sizeof status, v->status);
    colour = kUnavailable;
  }
  if (!arrows_on) colour = kDim;
  int status_x = (width - text_width(status, s)) / 2;
  if (status_x < 0) status_x = 0;
  snes_ovl_draw_text(pixels, stride, height, status_x, 17 * s, status, colour, s);

  const int marker_w = 4 * s, gap = 6 * s;
  // Markers 4 wide at a step of 6: three at scale 1 take 12 + 4 = 16 pixels and start at x = 120
  // in a 256-pixel picture.
  const int row_w = s_group_count * marker_w + (s_group_count - 1) * (gap - marker_w);
  int mx = (width - row_w) / 2;
  for (int k = 0; k < s_group_count; k++, mx += gap)
    snes_ovl_fill_rect(pixels, stride, height, mx, top + banner_h - 3 * s, marker_w, 2 * s,
                       k == s_highlight ? kArrow : kDim);
}

int snes_variant_selector_take_switch(ContentVariant **variant, int *profile) {
  if (!s_switch_pending) return 0;
  // The request is cleared even when the caller passes null for the outputs.
  s_switch_pending = false;
  if (variant) *variant = s_switch_variant;
  if (profile) *profile = s_switch_profile;
  return 1;
}

void snes_variant_selector_sync(void) {
  rebuild_group();
  s_highlight = active_index();
  s_profile = snes_variant_active_profile();
  s_switch_pending = false;
  s_switch_variant = nullptr;
  s_guard = 0;
}

void snes_variant_selector_reset(void) {
  s_visible = false;
  // Unlike a plain sync, this makes a button that is still down count as fresh in the next frame.
  s_prev = 0;
  s_frame = 0;
  snes_variant_selector_sync();
}

int snes_variant_selector_visible(void) { return s_visible ? 1 : 0; }
int snes_variant_selector_highlight_index(void) { return s_highlight; }
int snes_variant_selector_highlight_profile(void) { return s_profile; }

}  // extern "C"
