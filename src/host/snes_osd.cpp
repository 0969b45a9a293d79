/*
 * Holds everything the display shows in one global record and turns it into pixels only on
 * request. The setters and snes_osd_note_frame change the record and mark a panel dirty; the image
 * functions and snes_osd_draw_sdl rebuild a dirty panel before handing it out. There is no timer:
 * an expired message or volume bar is noticed by the next call that looks at it. Taking something
 * off the screen sets needs_clear, which keeps asking for a presentation until one has erased it.
 */
#include "host/snes_osd.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "host/snes_overlay_draw.h"
#include "platform/sdl/sdl3.h"

namespace {

// Counts the terminating null, so a line shows at most 63 characters.
constexpr int kMaxChars = 64;
constexpr int kRing = 64;
constexpr int kCharSize = 16;  // 8 x 8 glyphs at 2 x 2
// The height holds two 16-pixel lines set 18 apart with a margin of 4: 4 + 18 + 16 + 4 = 42.
constexpr int kTextPanelMaxW = kCharSize * kMaxChars + 8, kTextPanelMaxH = 42;
constexpr int kVolW = 60, kVolH = 160;
constexpr int kDefaultMessageMs = 2000, kVolumeMs = 1500;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t SdlTicks() { return (uint32_t)sdl3::GetTicks(); }
uint64_t SdlCounter() { return sdl3::GetPerformanceCounter(); }
uint64_t SdlFrequency() { return sdl3::GetPerformanceFrequency(); }

// Members without an initialiser start at zero, both in the static record and after
// snes_osd_reset.
struct Osd {
  SnesOsdClock clock{SdlTicks, SdlCounter, SdlFrequency};
  bool fps_visible, turbo;
  char status[kMaxChars];
  bool status_active;
  uint64_t prev_counter;
  bool have_prev;
  // The last 64 frame rates; average is their sum divided by 64, even while part of the ring is
  // still zero.
  float ring[kRing];
  int ring_pos;
  bool ring_filled;
  float average;
  char message[kMaxChars];
  bool message_active;
  uint32_t message_expiry;
  // -1 differs from every level that can be noted, so even a first level of 0 marks the volume
  // panel dirty.
  int volume = -1;
  bool volume_active, volume_dirty;
  uint32_t volume_expiry;
  uint32_t panel[kTextPanelMaxW * kTextPanelMaxH];
  int panel_w, panel_h;
  bool panel_dirty = true;
  uint32_t volume_panel[kVolW * kVolH];
  bool needs_clear;
  // snes_osd_draw_sdl's texture
  sdl3::Renderer *sdl_renderer;
  sdl3::Texture *sdl_texture;
  int sdl_w, sdl_h;
};
Osd g_osd;

// The signed difference survives the wrap of the 32-bit clock: at 0xFFFFFFF0 an expiry of 0x10
// gives -32, not yet due. It holds for spans below 2^31 ms, about 24 days.
bool Expired(uint32_t expiry) { return (int32_t)(g_osd.clock.ticks_ms() - expiry) >= 0; }

void RefreshStatus() {
  char text[kMaxChars];
  const int rate = (int)(snes_osd_fps() + 0.5f);
  if (g_osd.fps_visible)
    snprintf(text, sizeof(text), g_osd.turbo ? "%d FPS  TURBO" : "%d FPS", rate);
  else
    snprintf(text, sizeof(text), "%s", g_osd.turbo ? "TURBO" : "");
  // Runs for each frame while the rate is visible, so unchanged text must stop here or the panel
  // would be redrawn every time.
  if (strcmp(text, g_osd.status) == 0) return;
  const bool was_active = g_osd.status_active;
  memcpy(g_osd.status, text, sizeof(text));
  g_osd.status_active = text[0] != 0;
  // Only a line that was showing leaves something to erase.
  if (was_active && !g_osd.status_active) g_osd.needs_clear = true;
  g_osd.panel_dirty = true;
}

void ClearMessage() {
  g_osd.message[0] = 0;
  g_osd.message_active = false;
  g_osd.needs_clear = true;
  g_osd.panel_dirty = true;
}

void ExpireMessage() {
  if (g_osd.message_active && Expired(g_osd.message_expiry)) ClearMessage();
}

void RestartMeasurement() {
  memset(g_osd.ring, 0, sizeof(g_osd.ring));
  g_osd.ring_pos = 0;
  g_osd.ring_filled = false;
  g_osd.average = 0;
  g_osd.prev_counter = 0;
  // Makes the next noted frame a mere starting point, so the time before the restart is not
  // measured as one long frame.
  g_osd.have_prev = false;
}

// The text panel: status line, then message; 16 x 16 characters in white on
// opaque dark grey.
void BuildTextPanel() {
  // Needs at least one active line, which TextPanelReady makes sure of.
  const char *lines[2];
  int n = 0;
  if (g_osd.status_active) lines[n++] = g_osd.status;
  if (g_osd.message_active) lines[n++] = g_osd.message;
  size_t longest = 0;
  for (int i = 0; i < n; ++i)
    if (strlen(lines[i]) > longest) longest = strlen(lines[i]);
  // The image is packed at its current width, so the row stride changes with the text. "60 FPS"
  // alone gives 16 * 6 + 8 = 104 by 24 pixels.
  g_osd.panel_w = kCharSize * (int)longest + 8;
  g_osd.panel_h = n == 1 ? 24 : 42;
  snes_ovl_fill_rect(g_osd.panel, g_osd.panel_w, g_osd.panel_h, 0, 0, g_osd.panel_w, g_osd.panel_h,
                     0xFF202020u);
  for (int i = 0; i < n; ++i) {
    int x = 4;
    for (const char *c = lines[i]; *c; ++c, x += kCharSize) {
      // The unsigned char step keeps bytes above 127 from becoming negative; they fall outside the
      // font and are drawn as '?'.
      const unsigned ch = (unsigned char)*c;
      const uint8_t *glyph = FONT8X8[(ch >= kFont8First && ch <= kFont8x8Last ? ch : '?') - kFont8First];
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
          if (glyph[row] >> col & 1)
            snes_ovl_fill_rect(g_osd.panel, g_osd.panel_w, g_osd.panel_h, x + col * 2,
                               4 + i * 18 + row * 2, 2, 2, kWhite);
    }
  }
  g_osd.panel_dirty = false;
}

// Whether the text panel is to be shown; rebuilds it when dirty.
bool TextPanelReady() {
  // Must come first: it may hide the message and mark the panel dirty, and both are tested below.
  ExpireMessage();
  if (!g_osd.message_active && !g_osd.status_active) return false;
  if (g_osd.panel_dirty) BuildTextPanel();
  return true;
}

void DrawVolumeText(const char *text) {
  const int len = (int)strlen(text);
  // Centres the text on an even pixel. "50%" starts at 6, while "100%" is 64 pixels wide in a
  // panel of 60 and starts at -2, where the fill clips the overhang.
  int x = 2 * ((30 - 8 * len) >> 1);
  for (const char *c = text; *c; ++c, x += kCharSize) {
    // No range check, since the text holds only digits and a percent sign.
    const uint8_t *glyph = FONT8X8[(unsigned char)*c - kFont8First];
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (glyph[row] >> col & 1)
          snes_ovl_fill_rect(g_osd.volume_panel, kVolW, kVolH, x + col * 2, 138 + row * 2, 2, 2, kWhite);
  }
}

void BuildVolumePanel() {
  uint32_t *img = g_osd.volume_panel;
  snes_ovl_fill_rect(img, kVolW, kVolH, 0, 0, kVolW, kVolH, 0xC0202020u);
  snes_ovl_fill_rect(img, kVolW, kVolH, 22, 4, 16, 128, 0xFF505050u);
  const int v = g_osd.volume;
  if (v > 0) {
    // c is the top of the bar in two-pixel units, rounded to the nearest. At 50, c = 66 - 32 = 34,
    // so the bar starts at row 68 and is 64 of the 128 rows high; at 100 it starts at row 4 and
    // fills the track.
    const int c = 66 - (64 * v + 50) / 100;
    snes_ovl_fill_rect(img, kVolW, kVolH, 22, 2 * c, 16, 132 - 2 * c, kWhite);
  }
  // The rows where the bar's top stands at 75, 50 and 25 percent.
  static const int kTickRows[] = {36, 68, 100};
  for (int row : kTickRows) {
    snes_ovl_fill_rect(img, kVolW, kVolH, 20, row, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(img, kVolW, kVolH, 38, row, 2, 2, 0xFFC0C0C0u);
  }
  char text[8];
  snprintf(text, sizeof(text), "%d%%", v);
  DrawVolumeText(text);
  g_osd.volume_dirty = false;
}

int NoImage(const uint32_t **pixels, int *width, int *height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}

}  // namespace

void snes_osd_set_fps_visible(int visible) {
  g_osd.fps_visible = visible != 0;
  // Also restarts when the rate was already visible; the line then reads 0 FPS until two frames
  // have been noted.
  if (g_osd.fps_visible) RestartMeasurement();
  RefreshStatus();
}
void snes_osd_toggle_fps(void) { snes_osd_set_fps_visible(!g_osd.fps_visible); }
int snes_osd_fps_visible(void) { return g_osd.fps_visible ? 1 : 0; }

void snes_osd_note_frame(void) {
  const uint64_t c = g_osd.clock.counter(), f = g_osd.clock.frequency();
  // Without these tests a zero frequency would give a rate of 0, and an unchanged counter would
  // divide by zero.
  if (f != 0 && g_osd.have_prev && c != g_osd.prev_counter) {
    const float rate = (float)((double)f / (double)(c - g_osd.prev_counter));
    const int old = g_osd.ring_pos;
    // Replaces the oldest rate's share of the mean, so the ring is never summed again.
    g_osd.average += (rate - g_osd.ring[old]) / kRing;
    g_osd.ring[old] = rate;
    g_osd.ring_pos = (old + 1) % kRing;
    if (old == kRing - 1) g_osd.ring_filled = true;
  }
  if (g_osd.fps_visible) RefreshStatus();
  g_osd.prev_counter = c;
  g_osd.have_prev = true;
}

float snes_osd_fps(void) {
  // Must be tested before ring_pos, which is 0 again each time a full ring wraps.
  if (g_osd.ring_filled) return g_osd.average;
  if (g_osd.ring_pos == 0) return 0.0f;
  // Scales the mean up to the entries present: ten frames at 60 give an average of 600 / 64 =
  // 9.375, and 64 * 9.375 / 10 = 60.
  return kRing * g_osd.average / g_osd.ring_pos;
}

void snes_osd_set_turbo(int on) {
  if (g_osd.turbo == (on != 0)) return;
  g_osd.turbo = on != 0;
  RefreshStatus();
}
int snes_osd_turbo(void) { return g_osd.turbo ? 1 : 0; }

// A new message replaces the current one, with no queue, and is cut to 63 characters. Null or
// empty text is ignored and leaves the current message in place.
void snes_osd_push(const char *text, int milliseconds) {
  if (!text || !text[0]) return;
  snprintf(g_osd.message, sizeof(g_osd.message), "%s", text);
  g_osd.message_active = true;
  g_osd.message_expiry =
      g_osd.clock.ticks_ms() + (uint32_t)(milliseconds > 0 ? milliseconds : kDefaultMessageMs);
  // The active message already makes snes_osd_needs_present return 1, and its presentation
  // replaces the old picture.
  g_osd.needs_clear = false;
  g_osd.panel_dirty = true;
}

namespace {
// format must hold exactly one %d.
void PushSlot(const char *format, int slot) {
  char text[kMaxChars];
  snprintf(text, sizeof(text), format, slot);
  snes_osd_push(text, kDefaultMessageMs);
}
}  // namespace
void snes_osd_push_slot_saved(int slot) { PushSlot("Slot %d saved", slot); }
void snes_osd_push_slot_loaded(int slot) { PushSlot("Slot %d loaded", slot); }
void snes_osd_push_slot_empty(int slot) { PushSlot("Slot %d empty", slot); }

void snes_osd_note_volume(int percent) {
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  // Repeating the same level only extends the time on screen, without a redraw.
  if (percent != g_osd.volume) g_osd.volume_dirty = true;
  g_osd.volume = percent;
  g_osd.volume_active = true;
  g_osd.volume_expiry = g_osd.clock.ticks_ms() + kVolumeMs;
}

int snes_osd_image(const uint32_t **pixels, int *width, int *height) {
  if (!TextPanelReady()) return NoImage(pixels, width, height);
  // Points into the global record, so a later rebuild overwrites the pixels the caller holds.
  if (pixels) *pixels = g_osd.panel;
  if (width) *width = g_osd.panel_w;
  if (height) *height = g_osd.panel_h;
  return 1;
}

int snes_osd_volume_image(const uint32_t **pixels, int *width, int *height) {
  if (!g_osd.volume_active) return NoImage(pixels, width, height);
  if (Expired(g_osd.volume_expiry)) {
    g_osd.volume_active = false;
    g_osd.needs_clear = true;
    return NoImage(pixels, width, height);
  }
  if (g_osd.volume_dirty) BuildVolumePanel();
  if (pixels) *pixels = g_osd.volume_panel;
  if (width) *width = kVolW;
  if (height) *height = kVolH;
  return 1;
}

// Answers 1 as long as anything is shown, and after that until needs_clear is dropped. It also
// expires the message and the volume bar itself, so they vanish even if no image is requested.
int snes_osd_needs_present(void) {
  if (g_osd.message_active) {
    if (!Expired(g_osd.message_expiry)) return 1;
    ClearMessage();
  }
  if (g_osd.status_active) return 1;
  if (!g_osd.volume_active) return g_osd.needs_clear ? 1 : 0;
  if (Expired(g_osd.volume_expiry)) {
    g_osd.volume_active = false;
    g_osd.needs_clear = true;
  }
  return 1;
}

void snes_osd_present_done(void) { g_osd.needs_clear = false; }

void snes_osd_draw_sdl(sdl3::Renderer *renderer) {
  if (!renderer) return;
  // Read before TextPanelReady, which resets the flag when it rebuilds the panel.
  const bool rebuilt = g_osd.panel_dirty;
  if (!TextPanelReady()) {
    g_osd.needs_clear = false;
    return;
  }
  bool upload = rebuilt;
  if (!g_osd.sdl_texture || g_osd.sdl_renderer != renderer || g_osd.sdl_w != g_osd.panel_w ||
      g_osd.sdl_h != g_osd.panel_h) {
    // A texture of a previous renderer went with it; only our own is freed.
    if (g_osd.sdl_texture && g_osd.sdl_renderer == renderer) sdl3::DestroyTexture(g_osd.sdl_texture);
    g_osd.sdl_texture = sdl3::CreateTexture(renderer, sdl3::kPixelFormatARGB8888,
                                            sdl3::kTextureAccessStreaming, g_osd.panel_w, g_osd.panel_h);
    g_osd.sdl_renderer = renderer;
    g_osd.sdl_w = g_osd.panel_w;
    g_osd.sdl_h = g_osd.panel_h;
    // The next call tries again, because the missing texture fails the test above whatever size
    // was recorded.
    if (!g_osd.sdl_texture) return;
    sdl3::SetTextureBlendModeBlend(g_osd.sdl_texture);
    // A new texture has no picture yet, even when the panel itself did not change.
    upload = true;
  }
  if (upload) sdl3::UpdateTexture(g_osd.sdl_texture, g_osd.panel, g_osd.panel_w * 4);
  const sdl3::FRect dst{8.0f, 8.0f, (float)g_osd.panel_w, (float)g_osd.panel_h};
  sdl3::RenderTexture(renderer, g_osd.sdl_texture, nullptr, &dst);
  g_osd.needs_clear = false;
}

void snes_osd_set_clock(const SnesOsdClock *clock) {
  // Each entry falls back on its own, and a null clock restores all three.
  g_osd.clock.ticks_ms = clock && clock->ticks_ms ? clock->ticks_ms : SdlTicks;
  g_osd.clock.counter = clock && clock->counter ? clock->counter : SdlCounter;
  g_osd.clock.frequency = clock && clock->frequency ? clock->frequency : SdlFrequency;
}

void snes_osd_reset(void) {
  const SnesOsdClock clock = g_osd.clock;
  // Call this while the renderer last drawn on still exists, as its textures go with it.
  if (g_osd.sdl_texture) sdl3::DestroyTexture(g_osd.sdl_texture);
  g_osd.~Osd();
  new (&g_osd) Osd{};  // in place: the record is too large for a temporary
  g_osd.clock = clock;
}
