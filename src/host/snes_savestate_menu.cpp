// The save-state browser: opening on the Select+R press, navigation with key
// repeat, loading and saving the selected slot's snapshot file with its
// "STHB" thumbnail beside it, the guard that keeps buttons used in the
// browser from the guest, and the 512 x 448 panel the frozen picture is
// overlaid with.
#include "host/snes_savestate_menu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "runtime/util.h"

namespace {

constexpr int kRepeatDelayMs = 350;   // first repeat of a held direction
constexpr int kRepeatPeriodMs = 90;   // every further repeat
// Cards drawn at once. DrawPanel clamps its first slot to kSaveStateSlots minus this, so the
// window never runs past the last slot.
constexpr int kShownSlots = 3;
constexpr int kKeyEscape = 27, kKeyBackspace = 8;

// Panel colours.
constexpr uint32_t kBackground = 0xFF0F1118u, kBar = 0xFF171B25u, kGold = 0xFFFFD24Du,
                   kHint = 0xFFB8BDC8u, kDim = 0xFF7F8796u, kLabel = 0xFFE2E5EBu,
                   kCardSelected = 0xFF2B2830u, kCard = 0xFF191D27u, kCardEdge = 0xFF303746u,
                   kThumbEdge = 0xFF3A4352u, kThumbEmpty = 0xFF242A35u, kSavedWord = 0xFF9AA3B2u,
                   kNewWord = 0xFF707887u, kWhite = 0xFFFFFFFFu, kDateText = 0xFFB2B8C2u,
                   kBadgeA = 0xFF6BE06Bu, kBadgeX = 0xFF5FA8FFu, kBadgeB = 0xFFFF6B6Bu;

bool s_open;
int s_selected;
// Pad word of the latest poll, shared by poll_open and poll_nav. Both find new presses against it,
// so a chord that opened the browser is not seen as a fresh press by the first navigation poll.
uint32_t s_prev_inputs;
// Buttons withheld from the guest after closing; a bit clears once the filter sees that button up.
uint32_t s_input_guard;
// Direction being repeated: -1 up, 1 down, 0 none. s_repeat_next has meaning only while this is
// not 0.
int s_repeat_dir;
uint32_t s_repeat_next;
char s_status[48];
// Set by whatever changes the panel's content and cleared at the end of DrawPanel, so an unchanged
// panel is not redrawn on each overlay request.
bool s_dirty = true;
uint32_t s_live_thumb[kThumbPixels];
bool s_have_live_thumb;
// The last picture drawn while closed: reduced to the live thumbnail only
// when the menu opens, the one time the thumbnail can be used. The picture
// buffer holds it until the next frame is drawn, and no frame is drawn
// between the last note and the opening.
const uint32_t *s_live_picture;
int s_live_width, s_live_height;
uint32_t s_thumbs[kSaveStateSlots][kThumbPixels];
// Tells whether s_thumbs holds valid pixels for the slot; a failed read leaves old pixels there,
// so test this flag first.
bool s_have_thumb[kSaveStateSlots];
bool s_thumbs_scanned;
uint32_t s_panel[kSaveStatePanelWidth * kSaveStatePanelHeight];

// ---- Slot files ----------------------------------------------------------------------------

bool SlotPath(int slot, char *path, size_t size) { return RtlSaveSlotPath(slot, path, size) > 0 && path[0]; }

bool ThumbPath(int slot, char *path, size_t size) {
  char base[512];
  if (!SlotPath(slot, base, sizeof(base))) return false;
  // snprintf returns the full length it wanted to write, so a result of size or more means the
  // path was cut and is refused.
  return snprintf(path, size, "%s.thumb", base) < (int)size;
}

// The slot file's modification time when it exists with a size above 0.
bool SlotFileInUse(int slot, time_t *mtime) {
  // A missing path, a failed stat, a non-regular file and an empty file all count as an unused
  // slot. mtime may be null when the caller needs just the yes or no.
  char path[512];
  struct stat st;
  if (!SlotPath(slot, path, sizeof(path)) || stat(path, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= 0)
    return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

// Rereads all the slots' thumbnail files. DrawPanel runs it once per opening, and a save runs it
// again so the new picture appears.
void ScanThumbs() {
  for (int k = 0; k < kSaveStateSlots; ++k) s_have_thumb[k] = read_thumb(k, s_thumbs[k]);
  s_thumbs_scanned = true;
}

// Stores the low byte first whatever the host's byte order: kThumbMagic 0x42485453 becomes 53 54
// 48 42, which reads "STHB".
void PutU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// Written through a ".tmp" beside it; a failure leaves any older thumbnail.
void WriteThumb(int slot, const uint32_t *thumb) {
  char path[540];
  if (!ThumbPath(slot, path, sizeof(path))) return;
  // Static because 57,356 bytes is a lot for the stack; this makes the function unfit for
  // concurrent calls.
  static uint8_t file[kThumbFileSize];
  PutU32(file, kThumbMagic);
  PutU32(file + 4, kThumbWidth);
  PutU32(file + 8, kThumbHeight);
  for (int i = 0; i < kThumbPixels; ++i) PutU32(file + 12 + (size_t)i * 4, thumb[i]);
  WriteFileAtomic(path, file, sizeof(file), false);
}

// ---- Opening, closing, navigation ----------------------------------------------------------

void SetStatus(const char *format, int slot_number) {
  // The format must take exactly one int. Text beyond 47 characters is cut.
  snprintf(s_status, sizeof(s_status), format, slot_number);
  s_dirty = true;
}

void ClearStatus() {
  s_status[0] = 0;
  s_dirty = true;
}

// The live thumbnail of the picture last noted while closed.
void TakeLiveThumb() {
  // With no picture noted since the last opening, the earlier live thumbnail, if there is one,
  // stays in use.
  if (!s_live_picture) return;
  snes_thumb_reduce(s_live_picture, s_live_width, s_live_height, s_live_thumb);
  s_have_live_thumb = true;
  s_live_picture = nullptr;
}

void Open() {
  // Must come before the guest can draw again, since the noted pointer refers to a picture buffer
  // owned elsewhere.
  TakeLiveThumb();
  s_open = true;
  s_status[0] = 0;
  // Makes the first redraw read the thumbnail files afresh, so changes made on disk while closed
  // show up.
  s_thumbs_scanned = false;
  s_repeat_dir = 0;
  s_dirty = true;
}

// Every way out of the browser passes here with the buttons down at that moment. They become the
// guard, so the A that loaded a slot or the B that closed does not also act in the game.
void CloseHolding(uint32_t held) {
  s_open = false;
  s_repeat_dir = 0;
  s_input_guard = held;
  s_status[0] = 0;
  s_dirty = true;
}

void Select(int slot) {
  s_selected = slot;
  ClearStatus();
}

void LoadSelected() {
  const int number = s_selected + 1;
  RtlEnsureSaveDir();
  char path[512];
  // The file is checked first so an unused slot gets its own message instead of a load failure.
  // Both failures leave the browser open with the status line showing.
  if (!SlotPath(s_selected, path, sizeof(path)) || !SlotFileInUse(s_selected, nullptr)) {
    SetStatus("SLOT %02d IS EMPTY", number);
    snes_osd_push_slot_empty(number);
    return;
  }
  if (!RtlLoadSnapshot(path)) {
    SetStatus("LOAD FAILED: SLOT %02d", number);
    return;
  }
  snes_osd_push_slot_loaded(number);
  // poll_nav has already stored the current pad word in s_prev_inputs, so the button that asked
  // for the load is included in the guard.
  CloseHolding(s_prev_inputs);
}

void SaveSelected() {
  const int number = s_selected + 1;
  RtlEnsureSaveDir();
  char path[512];
  if (!SlotPath(s_selected, path, sizeof(path)) || !RtlSaveSnapshot(path)) {
    SetStatus("SAVE FAILED: SLOT %02d", number);
    return;
  }
  // Written only after the snapshot succeeded, so a failed save leaves the slot's old thumbnail
  // alone. The browser stays open after saving.
  if (s_have_live_thumb) WriteThumb(s_selected, s_live_thumb);
  ScanThumbs();
  SetStatus("SAVED SLOT %02d", number);
  snes_osd_push_slot_saved(number);
}

// A or X on the selected slot.
void menu_submit(bool save) {
  if (save) SaveSelected();
  else LoadSelected();
}

// Up and Down: a new direction steps at once, a held one after 350 ms and
// then every 90 ms. Down wins when both are held.
void StepWithRepeat(uint32_t held, uint32_t now) {
  if (!(held & (kPadUp | kPadDown))) {
    // Letting go resets the direction, so the next press steps at once instead of waiting for the
    // old deadline.
    s_repeat_dir = 0;
    return;
  }
  const int d = (held & kPadDown) ? 1 : -1;
  if (d == s_repeat_dir) {
    // The signed difference keeps the comparison right when the millisecond counter wraps: now
    // 0xFFFFFFF0 against a deadline of 0x10 gives -32, still waiting.
    if ((int32_t)(now - s_repeat_next) < 0) return;
    // Counted from now, not from the old deadline, so a late poll gives one step and no burst. A
    // press at 1000 ms steps at 1000, 1350 and 1440 if polled at those times.
    s_repeat_next = now + kRepeatPeriodMs;
  } else {
    s_repeat_dir = d;
    s_repeat_next = now + kRepeatDelayMs;
  }
  // Adding the slot count keeps the remainder from going negative: up from slot 0 gives (0 - 1 +
  // 12) % 12 = 11, and down from 11 gives 0.
  Select((s_selected + d + kSaveStateSlots) % kSaveStateSlots);
}

// ---- Panel ----------------------------------------------------------------------------------

constexpr int kPW = kSaveStatePanelWidth, kPH = kSaveStatePanelHeight;

void Text(int x, int y, const char *text, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_panel, kPW, kPH, x, y, text, colour, scale);
}

void DrawThumbBox(int slot, int y) {
  constexpr int kBoxX = 108, kBoxW = 116, kBoxH = 100;
  const int top = y + 3;
  if (s_have_thumb[slot]) {
    const uint32_t *t = s_thumbs[slot];
    for (int j = 0; j < kBoxH; ++j) {
      // Rows outside the panel are skipped because this loop writes to s_panel directly. Columns
      // need no test: the box ends at 108 + 116 = 224, well inside 512.
      if (top + j < 0 || top + j >= kPH) continue;
      uint32_t *row = &s_panel[(size_t)(top + j) * kPW + kBoxX];
      // Nearest-pixel scaling from 128 x 112 to 116 x 100: box row 99 reads thumbnail row 99 * 112
      // / 100 = 110, so the source index stays in range.
      const uint32_t *src = &t[(size_t)(j * kThumbHeight / kBoxH) * kThumbWidth];
      for (int i = 0; i < kBoxW; ++i) row[i] = src[i * kThumbWidth / kBoxW] | 0xFF000000u;
    }
    snes_ovl_stroke_rect(s_panel, kPW, kPH, kBoxX, top, kBoxW, kBoxH, kThumbEdge);
    return;
  }
  snes_ovl_fill_rect(s_panel, kPW, kPH, kBoxX, top, kBoxW, kBoxH, kThumbEmpty);
  snes_ovl_stroke_rect(s_panel, kPW, kPH, kBoxX, top, kBoxW, kBoxH, kThumbEdge);
  // Without a thumbnail the box still tells a slot that has a snapshot from an unused one.
  if (SlotFileInUse(slot, nullptr)) Text(142, y + 46, "SAVED", kSavedWord);
  else Text(142, y + 46, "NEW", kNewWord);
}

void DrawCard(int slot, int row) {
  const bool selected = slot == s_selected;
  // Card tops fall at 52, 164 and 276; the last card ends at 382, just above the footer bar at
  // 388.
  const int y = 52 + 112 * row;
  snes_ovl_fill_rect(s_panel, kPW, kPH, 20, y, 472, 106, selected ? kCardSelected : kCard);
  snes_ovl_stroke_rect(s_panel, kPW, kPH, 20, y, 472, 106, selected ? kGold : kCardEdge);
  char text[32];
  snprintf(text, sizeof(text), "SLOT %02d", slot + 1);
  Text(32, y + 14, text, selected ? kGold : kLabel);
  DrawThumbBox(slot, y);
  time_t mtime = 0;
  // The file is looked up at each redraw, not cached, so the date after a save is the new one.
  if (SlotFileInUse(slot, &mtime)) {
    struct tm local;
    localtime_r(&mtime, &local);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M", &local);
  } else {
    snprintf(text, sizeof(text), "NEW SLOT");
  }
  Text(242, y + 42, text, selected ? kWhite : kDateText);
  if (selected) Text(420, y + 84, "SELECT", kGold);
}

void DrawPanel() {
  snes_ovl_fill_rect(s_panel, kPW, kPH, 0, 0, kPW, kPH, kBackground);
  snes_ovl_fill_rect(s_panel, kPW, kPH, 0, 0, 512, 40, kBar);
  Text(20, 12, "SAVE STATES", kGold, 2);
  Text(384, 16, "SELECT+R MENU", kHint);
  if (!s_thumbs_scanned) ScanThumbs();
  // Puts the selection in the middle row where possible. Index 5 gives first = 4 and "05-07 / 12";
  // index 0 is clamped to first = 0, and index 11 to first = 9, showing "10-12 / 12".
  int first = s_selected - 1;
  first = first < 0 ? 0 : first > kSaveStateSlots - kShownSlots ? kSaveStateSlots - kShownSlots : first;
  char range[32];
  snprintf(range, sizeof(range), "%02d-%02d / %02d", first + 1, first + kShownSlots, kSaveStateSlots);
  Text(20, 42, range, kDim);
  for (int r = 0; r < kShownSlots; ++r) DrawCard(first + r, r);
  snes_ovl_fill_rect(s_panel, kPW, kPH, 0, 388, 512, 60, kBar);
  snes_ovl_draw_button(s_panel, kPW, kPH, 20, 398, 'A', kBadgeA);
  Text(44, 402, "LOAD", kLabel);
  snes_ovl_draw_button(s_panel, kPW, kPH, 116, 398, 'X', kBadgeX);
  Text(140, 402, "SAVE", kLabel);
  snes_ovl_draw_button(s_panel, kPW, kPH, 212, 398, 'B', kBadgeB);
  Text(236, 402, "BACK", kLabel);
  Text(316, 402, "UP DOWN SLOT", kDim);
  Text(20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  1-9 JUMP", kHint);
  if (s_status[0]) Text(20, 436, s_status, kGold);
  s_dirty = false;
}

}  // namespace

void snes_thumb_reduce(const uint32_t *pixels, int width, int height, uint32_t *thumb) {
  for (int y = 0; y < kThumbHeight; ++y) {
    // Rows are taken as packed, width pixels apart. For a 256 x 224 picture, thumbnail pixel (1,
    // 1) takes source pixel (2, 2).
    const uint32_t *row = pixels + (size_t)(y * height / kThumbHeight) * width;
    for (int x = 0; x < kThumbWidth; ++x)
      thumb[y * kThumbWidth + x] = row[x * width / kThumbWidth] | 0xFF000000u;
  }
}

bool read_thumb(int slot, uint32_t *pixels) {
  char path[540];
  if (slot < 0 || slot >= kSaveStateSlots || !ThumbPath(slot, path, sizeof(path))) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  static uint8_t file[kThumbFileSize];
  const size_t got = fread(file, 1, sizeof(file), f);
  fclose(f);
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not
  // shift into an int's sign bit.
  auto u32 = [](const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; };
  if (got != sizeof(file) || u32(file) != kThumbMagic || u32(file + 4) != (uint32_t)kThumbWidth ||
      u32(file + 8) != (uint32_t)kThumbHeight)
    return false;
  // Reached only after the length and header checks pass, which is what keeps the caller's pixels
  // untouched on failure.
  for (int i = 0; i < kThumbPixels; ++i) pixels[i] = u32(file + 12 + (size_t)i * 4);
  return true;
}

void snes_savestate_menu_poll_open(uint32_t pad) {
  const uint32_t before = s_prev_inputs;
  // Recorded even while open, before the early return, so a chord held across calls is not taken
  // for a new press.
  s_prev_inputs = pad;
  if (s_open) return;
  // Opens on the change to both buttons down, in either order: Select alone (0x004) followed by
  // Select and R (0x804) opens once, and holding them does nothing more.
  if ((pad & kSaveStateMenuChord) == kSaveStateMenuChord &&
      (before & kSaveStateMenuChord) != kSaveStateMenuChord)
    Open();
}

int snes_savestate_menu_is_open(void) { return s_open ? 1 : 0; }

void snes_savestate_menu_poll_nav(uint32_t pad, uint32_t now_ms) {
  const uint32_t pressed = pad & ~s_prev_inputs;
  s_prev_inputs = pad;
  if (!s_open) return;
  // Closing by chord needs both buttons down and at least one newly pressed, so the chord still
  // held from opening does not close the browser. Closing is tested before A, X and movement.
  if (((pressed & kSaveStateMenuChord) && (pad & kSaveStateMenuChord) == kSaveStateMenuChord) ||
      (pressed & kPadB)) {
    CloseHolding(pad);
    return;
  }
  if (pressed & kPadA) menu_submit(false);
  else if (pressed & kPadX) menu_submit(true);
  else StepWithRepeat(pad, now_ms);
}

void snes_savestate_menu_handle_key(int32_t key, int repeat) {
  if (!s_open || repeat) return;
  if (key == kKeyEscape || key == kKeyBackspace) {
    // A key event carries no pad word, so the last polled one serves as the guard.
    CloseHolding(s_prev_inputs);
    return;
  }
  // Follows the number row from left to right: 1 to 9 give indexes 0 to 8, then 0, minus and
  // equals give 9, 10 and 11.
  if (key >= '1' && key <= '9') Select(key - '1');
  else if (key == '0') Select(9);
  else if (key == '-') Select(10);
  else if (key == '=') Select(11);
}

void snes_savestate_menu_close(void) { CloseHolding(s_prev_inputs); }

void snes_savestate_menu_reset(void) {
  s_open = false;
  s_selected = 0;
  s_prev_inputs = s_input_guard = 0;
  s_repeat_dir = 0;
  s_repeat_next = 0;
  s_status[0] = '\0';
  s_dirty = true;
  s_have_live_thumb = false;
  s_live_picture = nullptr;
  s_live_width = s_live_height = 0;
  // Clearing the flags is enough; the stale pixels in s_thumbs are not read while their flag is
  // false.
  memset(s_have_thumb, 0, sizeof s_have_thumb);
  s_thumbs_scanned = false;
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t pad) {
  // Guard bits can only be dropped here, never added. With A (0x100) guarded, a held A yields 0, a
  // poll without it clears the bit, and the next press passes. Other buttons pass at once.
  s_input_guard &= pad;
  return pad & ~s_input_guard;
}

void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height) {
  // A rejected picture leaves the previously noted one in place. Ignoring calls while open keeps
  // the panel itself from becoming a thumbnail.
  if (!pixels || width < 1 || height < 1 || s_open) return;
  s_live_picture = pixels;
  s_live_width = width;
  s_live_height = height;
}

int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // Drawing happens on request, so several changes between two calls cost one redraw. The image
  // returned is the shared s_panel buffer, which a later redraw overwrites. Each output pointer
  // may be null.
  if (s_dirty) DrawPanel();
  if (pixels) *pixels = s_panel;
  if (width) *width = kPW;
  if (height) *height = kPH;
  return 1;
}

int snes_savestate_menu_selected(void) { return s_selected; }
// Points at the live buffer, empty when there is no message; its text changes with later menu
// actions.
const char *snes_savestate_menu_status(void) { return s_status; }
