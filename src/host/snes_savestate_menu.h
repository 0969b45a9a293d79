// The save-state browser: twelve snapshot slots with a thumbnail each,
// opened in game with Select+R (or the SaveStateMenu hotkey) while the main
// loop freezes the guest. A loads, X saves, B closes, Up and Down move with
// key repeat; the number row jumps to a slot. Saving writes the slot's
// snapshot file and a "STHB" thumbnail file beside it: a 128 x 112
// reduction of the last guest picture drawn before the browser opened.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

// Pad button word of the host: bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up,
// 5 Down, 6 Left, 7 Right, 8 A, 9 X, 10 L, 11 R.
constexpr uint32_t kPadB = 1u << 0, kPadY = 1u << 1, kPadSelect = 1u << 2, kPadStart = 1u << 3,
                   kPadUp = 1u << 4, kPadDown = 1u << 5, kPadLeft = 1u << 6, kPadRight = 1u << 7,
                   kPadA = 1u << 8, kPadX = 1u << 9, kPadL = 1u << 10, kPadR = 1u << 11;
// The browser's open gesture, Select+R.
constexpr uint32_t kSaveStateMenuChord = kPadSelect | kPadR;  // 0x804

constexpr int kSaveStateSlots = 12;
// Thumbnails, in files and in rewind's ring: 128 x 112 pixels 0xAARRGGBB.
constexpr int kThumbWidth = 128, kThumbHeight = 112;
constexpr int kThumbPixels = kThumbWidth * kThumbHeight;
// The thumbnail file: "STHB", u32 width, u32 height, the pixels.
constexpr uint32_t kThumbMagic = 0x42485453u;  // "STHB" little-endian
constexpr size_t kThumbFileSize = 12 + (size_t)kThumbPixels * 4;  // 57,356
constexpr int kSaveStatePanelWidth = 512, kSaveStatePanelHeight = 448;

// Nearest-pixel reduction of a packed picture to a thumbnail: pixel (x, y)
// takes source pixel (x * width / 128, y * height / 112), alpha forced
// opaque. Shared with rewind.
void snes_thumb_reduce(const uint32_t *pixels, int width, int height, uint32_t *thumb);

// Called every guest frame with the pads' buttons (and with the chord by the
// hotkey): opens the browser on the press of Select+R.
void snes_savestate_menu_poll_open(uint32_t pad);
int snes_savestate_menu_is_open(void);
// One poll of the modal loop with the combined keyboard and pad buttons.
void snes_savestate_menu_poll_nav(uint32_t pad, uint32_t now_ms);
// Keyboard keys (SDL keycodes) while open; repeated key events are ignored.
void snes_savestate_menu_handle_key(int32_t key, int repeat);
void snes_savestate_menu_close(void);
// Closes the browser and forgets the selection, the status line, the
// thumbnails read from the slot files and the picture noted, as at process
// start (tests).
void snes_savestate_menu_reset(void);
// The pad word the guest may see: buttons held when the browser closed are
// withheld until released once.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t pad);
// Captures the thumbnail of a drawn guest picture (packed rows); nothing
// while the browser is open. The picture is reduced when the browser next
// opens, so it must stay in place until then or until the next call.
void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height);
// The 512 x 448 panel while open (redrawn when something changed): 1 with
// the image, else 0 with null and zero sizes.
int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
// The selected slot (0..11) and the status line, for the host's checks.
int snes_savestate_menu_selected(void);
const char *snes_savestate_menu_status(void);

// Reads a slot's ".thumb" file into 128 x 112 pixels; false when it is
// missing, short, or its magic or sizes differ (the pixels are then
// untouched).
bool read_thumb(int slot, uint32_t *pixels);
