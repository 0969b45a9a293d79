// Emoji in ImGui text: every emoji cluster of a peer's text (names, lobby
// names, chat) becomes one private-use code point that the font atlas maps
// to a colour bitmap of that cluster, and back again before the text is
// sent. ImWchar is 16 bits in this ImGui build, so sprites take U+EC00 plus
// their index (1,024 slots, 3 bytes of UTF-8).
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/emoji.h"
#include "launcher/ui/launcher_theme.h"

struct EmojiSprite {
  std::string cluster;  // the cluster's UTF-8 text
  uint32_t codepoint = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA, straight alpha
  bool ready = false;           // the cluster was rendered
  int glyph_id = -1;            // atlas custom rect, -1 until placed
};

constexpr uint32_t kEmojiSpriteBase = 0xEC00;
constexpr size_t kEmojiSpriteMax = 1024;
constexpr size_t kEmojiSpriteByteLimit = 8388607;  // no new sprite beyond this
constexpr size_t kEmojiTextMax = 1024;

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, size_t> g_emoji_lookup;
extern int g_emoji_px;  // 0 or less: emoji support not set up yet
extern size_t g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;

// The cluster renderer (recomp_emoji_render unless replaced).
using EmojiRenderFn = int (*)(const char *cluster, size_t length, int px, EmojiBitmap *out);
extern EmojiRenderFn g_emoji_render_fn;
// Whether the colour-font backend works (recomp_emoji_backend_available
// unless replaced).
extern int (*g_emoji_backend_available_fn)();

// Copies text into out (out_size bytes incl. terminator) with clusters
// replaced by sprite code points; returns the end of the written text.
char *emoji_display(const char *text, char *out, size_t out_size);
// The same for text that goes into an input field: every cluster (within
// the sprite limits) becomes a sprite code point even before it could be
// rendered, so the field, which holds 16-bit characters, keeps it; the
// atlas draws it once it renders.
char *emoji_input_text(const char *text, char *out, size_t out_size);
// The inverse into a kEmojiTextMax-byte buffer; returns out.
char *emoji_restore(const char *text, char *out);
// Typed text (after emoji_input_text) that holds sprite code points, which
// ImGui's input queue would drop, is kept for the emoji field that has the
// keyboard; true when it was kept (text typed after it in the same frame is
// kept too, in order). Kept text that no field took by the next frame goes
// into ImGui's queue as it is.
bool emoji_queue_typed_text(const char *text);
// InputText callback (flags CallbackEdit | CallbackAlways): kept typed text
// goes in at the cursor, new clusters become sprites at once
// (emoji_input_text) and the cursor stays after them.
constexpr ImGuiInputTextFlags kEmojiInputFlags = ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways;
int emoji_input_callback(ImGuiInputTextCallbackData *data);
// A text input over a UTF-8 field of `size` bytes that takes what is typed
// as it was typed, emoji included: the field is displayed through
// emoji_input_text and an edit is restored into it, cut to the field's
// size on a character boundary; `hint` shows while it is empty. Returns
// InputText's answer. Every free-text field of the launcher uses it.
bool emoji_text_input(const char *id, char *text, size_t size, ImGuiInputTextFlags flags = 0,
                      const char *hint = nullptr);
// Forgets every sprite (a new pixel size or a new context).
void emoji_sprites_reset();

// Font rebuild steps: re-render every sprite when the pixel size changed
// and add each ready sprite to the base font as a custom glyph (before the
// atlas is built), then copy the sprites' pixels into the built atlas and
// clear the dirty flag. px is the atlas pixel size of the base font.
void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *base, float px);
void emoji_atlas_copy_pixels(ImFontAtlas *atlas);
// Once per process: "[lth] color emoji backend: %s; flags: %s".
void emoji_log_backend_once();

// A two-letter country code as a flag (or "[XY]"), the next item on the
// same line 6 pixels to the right. Codes shorter than two or with a
// non-letter draw nothing.
void np_draw_country_flag(const LauncherTheme &th, const char *code);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char *id, const char *text, size_t size, const LauncherTheme &th);
