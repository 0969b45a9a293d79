// Emoji clusters to atlas sprites and back, the input-field filter, the
// country-flag label and the copyable read-only field.
#include "launcher/ui/emoji_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/emoji_flags.h"
#include "launcher/launcher_model.h"

// A sprite's index fixes its code point, kEmojiSpriteBase + index, so entries may only be appended
// or all dropped together. Removing or reordering one would make text that already holds sprite
// code points show and restore as a different cluster.
std::vector<EmojiSprite> g_emoji_sprites;
// Indexes g_emoji_sprites by cluster bytes; the two are filled and cleared together, because a
// stale index would point at the wrong entry or past the end.
std::unordered_map<std::string, size_t> g_emoji_lookup;
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
EmojiRenderFn g_emoji_render_fn = recomp_emoji_render;
int (*g_emoji_backend_available_fn)() = recomp_emoji_backend_available;

namespace {

// Writes one code point as 1 to 4 bytes without a terminator and returns the count. Sprite code
// points take the three-byte branch: U+EC05 becomes EE B0 85.
size_t encode_utf8(uint32_t cp, char *out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The sprite index for a cluster, -1 when it stays text. For display a
// sprite that did not render stays text; for input every cluster within the
// limits keeps a sprite (rendered when the pixel size is known), because an
// input field of this ImGui build holds 16-bit characters only.
long sprite_for(const char *cluster, size_t length, bool for_input) {
  std::string key(cluster, length);
  auto found = g_emoji_lookup.find(key);
  // Short of a reset, a known cluster whose render failed gets its next chance only when
  // emoji_atlas_add_glyphs sees a new pixel size.
  if (found != g_emoji_lookup.end())
    return for_input || g_emoji_sprites[found->second].ready ? static_cast<long>(found->second) : -1;
  // The byte total is tested before the new bitmap is added, so the last sprite accepted may carry
  // it past the limit. Known clusters were looked up above and still resolve once the table is
  // full.
  if (g_emoji_sprites.size() >= kEmojiSpriteMax || g_emoji_sprite_bytes > kEmojiSpriteByteLimit) return -1;
  size_t index = g_emoji_sprites.size();
  EmojiSprite sprite;
  sprite.cluster = key;
  sprite.codepoint = kEmojiSpriteBase + static_cast<uint32_t>(index);
  EmojiBitmap bitmap{};
  if (g_emoji_px > 0 && g_emoji_render_fn(cluster, length, g_emoji_px, &bitmap) && bitmap.pixels &&
      bitmap.width > 0 && bitmap.height > 0) {
    size_t bytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
    sprite.width = bitmap.width;
    sprite.height = bitmap.height;
    sprite.pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
    sprite.ready = true;
    g_emoji_atlas_dirty = true;
    g_emoji_sprite_bytes += bytes;
  }
  // Runs whether or not a render took place, which is why bitmap starts zeroed. The pixels have
  // been copied by now, so the sprite does not rely on the renderer's buffer.
  recomp_emoji_free(&bitmap);
  // A failed render is stored too; otherwise the renderer would be called again each time the same
  // cluster is displayed.
  g_emoji_sprites.push_back(std::move(sprite));
  g_emoji_lookup.emplace(std::move(key), index);
  return for_input || g_emoji_sprites[index].ready ? static_cast<long>(index) : -1;
}

// Length of the UTF-8 sequence at p by its lead byte; a truncated sequence
// counts as one byte.
size_t sequence_length(const char *p) {
  unsigned char lead = static_cast<unsigned char>(p[0]);
  size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  // The terminator is not a continuation byte, so a string that ends inside a sequence stops the
  // check before anything beyond it is read.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  return n;
}

// The sprite whose code point the 3-byte sequence at p encodes, or -1.
long sprite_at(const char *p) {
  // Callers must have measured three bytes with sequence_length first, so that u[1] and u[2] are
  // readable. EE B0 85 gives 0xEC05, which is sprite 5 if at least six exist.
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  const uint32_t cp = (uint32_t(u[0] & 0x0F) << 12) | (uint32_t(u[1] & 0x3F) << 6) | uint32_t(u[2] & 0x3F);
  if (cp < kEmojiSpriteBase || cp >= kEmojiSpriteBase + g_emoji_sprites.size()) return -1;
  return long(cp - kEmojiSpriteBase);
}

}  // namespace

// Indices start again from 0, so text that still holds sprite code points has to be restored
// before this call. g_emoji_px is kept, and clusters met afterwards render at that size.
void emoji_sprites_reset() {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = true;
}

namespace {

// Alternates between copying the plain run before the next cluster and writing that cluster, as a
// sprite code point or as its own bytes. It stops at the first piece that does not fit. Null text
// gives an empty string, and an out_size of 0 writes nothing at all.
char *replace_clusters(const char *text, char *out, size_t out_size, bool for_input) {
  if (out_size == 0) return out;
  char *w = out;
  char *end = out + out_size - 1;  // room for the terminator
  size_t length = text ? strlen(text) : 0;
  size_t pos = 0;
  while (pos < length && w < end) {
    size_t cstart = 0, clen = 0;
    bool found = recomp_emoji_scan(text, length, pos, &cstart, &clen) != 0;
    // With no further cluster, the rest of the text becomes the plain run and goes through the
    // same copy.
    if (!found) cstart = length;
    size_t before = cstart - pos;
    size_t room = static_cast<size_t>(end - w);
    if (before > room) before = room;
    memcpy(w, text + pos, before);
    w += before;
    if (!found || before < cstart - pos) break;
    // Without the pixel size check, display text would fill sprite slots with clusters that cannot
    // be rendered yet.
    long sprite = g_emoji_px > 0 || for_input ? sprite_for(text + cstart, clen, for_input) : -1;
    if (sprite < 0) {
      size_t n = clen;
      if (n > static_cast<size_t>(end - w)) n = static_cast<size_t>(end - w);
      memcpy(w, text + cstart, n);
      w += n;
      if (n < clen) break;
    } else {
      char buf[4];
      size_t n = encode_utf8(g_emoji_sprites[static_cast<size_t>(sprite)].codepoint, buf);
      // A sprite code point is written whole or not at all, since emoji_restore could not
      // recognise part of one.
      if (n > static_cast<size_t>(end - w)) break;
      memcpy(w, buf, n);
      w += n;
    }
    pos = cstart + clen;
  }
  *w = '\0';
  return w;
}

}  // namespace

char *emoji_display(const char *text, char *out, size_t out_size) {
  return replace_clusters(text, out, out_size, false);
}

char *emoji_input_text(const char *text, char *out, size_t out_size) {
  return replace_clusters(text, out, out_size, true);
}

// Walks the text one sequence at a time and swaps each sprite code point for its stored cluster.
// The result can be longer than the input, as three bytes may become the eight of a flag. It ends
// before the first piece that does not fit, so no cluster is split.
char *emoji_restore(const char *text, char *out) {
  char *w = out;
  char *end = out + kEmojiTextMax - 1;
  const char *p = text ? text : "";
  while (*p) {
    size_t n = sequence_length(p);
    const char *piece = p;
    size_t piece_len = n;
    if (const long k = n == 3 ? sprite_at(p) : -1; k >= 0) {
      const std::string &cluster = g_emoji_sprites[size_t(k)].cluster;
      piece = cluster.data();
      piece_len = cluster.size();
    }
    if (piece_len > static_cast<size_t>(end - w)) break;
    memcpy(w, piece, piece_len);
    w += piece_len;
    p += n;
  }
  *w = '\0';
  return out;
}

namespace {

// Typed text that holds sprite code points waits here for the emoji field
// that has the keyboard: ImGui drops private-use characters that come
// through its input queue. Text typed after it in the same frame waits too,
// so the order stays.
std::string g_typed;
// Frame of the latest addition to g_typed; text from any other frame counts as left over.
int g_typed_frame = -1;

bool holds_sprite(const char *text) {
  for (const char *p = text; *p;) {
    const size_t n = sequence_length(p);
    if (n == 3 && sprite_at(p) >= 0) return true;
    p += n;
  }
  return false;
}

// Typed text into the field at its cursor (over its selection), as far as
// the field has room.
void insert_typed(ImGuiInputTextCallbackData *data) {
  if (data->HasSelection()) {
    // A selection made backwards has its start above its end, while DeleteChars needs the lower
    // position and a length.
    int lo = std::min(data->SelectionStart, data->SelectionEnd), hi = std::max(data->SelectionStart, data->SelectionEnd);
    data->DeleteChars(lo, hi - lo);
    data->CursorPos = lo;
  }
  size_t room = static_cast<size_t>(data->BufSize - 1 - data->BufTextLen);
  // If not everything fits, n backs up to the start of a character. With room for 4 bytes and two
  // three-byte sprites waiting, n goes from 4 to 3 and one sprite is inserted.
  size_t n = std::min(room, g_typed.size());
  while (n > 0 && n < g_typed.size() && (static_cast<unsigned char>(g_typed[n]) & 0xC0) == 0x80) --n;
  if (n) data->InsertChars(data->CursorPos, g_typed.data(), g_typed.data() + n);
  data->SelectionStart = data->SelectionEnd = data->CursorPos;
  // Whatever did not fit is dropped here; kept text would be inserted again by the next callback.
  g_typed.clear();
}

}  // namespace

// On false nothing was kept, and the caller still has to hand the text to ImGui itself.
bool emoji_queue_typed_text(const char *text) {
  int frame = ImGui::GetFrameCount();
  if (!g_typed.empty() && g_typed_frame != frame) {
    // No emoji field took it: the characters ImGui keeps go in as usual.
    ImGui::GetIO().AddInputCharactersUTF8(g_typed.c_str());
    g_typed.clear();
  }
  // Plain text is kept only behind text that already waits: a letter typed after a sprite would
  // otherwise reach the field by another route and could land before it.
  if (g_typed.empty() && !holds_sprite(text)) return false;
  g_typed += text;
  g_typed_frame = frame;
  return true;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  bool edit = data->EventFlag == ImGuiInputTextFlags_CallbackEdit;
  if (!edit && data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
  // Kept text is taken on either event. An Always call with nothing waiting returns early, so the
  // conversion below runs only after a change.
  if (!g_typed.empty()) insert_typed(data);
  else if (!edit) return 0;
  char restored[kEmojiTextMax];
  char shown[kEmojiTextMax];
  // Restoring everything before replacing again lets a sprite and the characters typed next to it
  // be scanned as one longer cluster.
  emoji_restore(data->Buf, restored);
  emoji_input_text(restored, shown, sizeof(shown));
  size_t shown_len = strlen(shown);
  // Unchanged text is left alone because a rewrite would drop the user's selection. Text too long
  // for the field is left alone too: the old text is deleted before the insert, and a refused
  // insert would leave the field empty.
  if (strcmp(shown, data->Buf) == 0 || shown_len + 1 > static_cast<size_t>(data->BufSize)) return 0;
  int cursor = data->CursorPos;
  if (cursor < 0) cursor = 0;
  if (cursor > data->BufTextLen) cursor = data->BufTextLen;
  if (cursor > static_cast<int>(kEmojiTextMax) - 1) cursor = static_cast<int>(kEmojiTextMax) - 1;
  // The new cursor is the length of the converted text in front of the old one. If an eight-byte
  // flag before the cursor becomes a sprite, the cursor moves from 8 to 3.
  char head[kEmojiTextMax];
  memcpy(head, data->Buf, static_cast<size_t>(cursor));
  head[cursor] = '\0';
  char head_restored[kEmojiTextMax];
  char head_shown[kEmojiTextMax];
  emoji_restore(head, head_restored);
  emoji_input_text(head_restored, head_shown, sizeof(head_shown));
  int new_cursor = static_cast<int>(strlen(head_shown));
  // DeleteChars and InsertChars keep ImGui's text length and change flag in step with the buffer,
  // which direct writes to Buf would not.
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

bool emoji_text_input(const char *id, char *text, size_t size, ImGuiInputTextFlags flags, const char *hint) {
  char shown[kEmojiTextMax];
  emoji_input_text(text, shown, sizeof shown);
  // The size limit applies to the sprite form, which can be shorter than the real text, so an
  // accepted edit may still need cutting after it is restored.
  bool answer = ImGui::InputTextWithHint(id, hint, shown, size < sizeof shown ? size : sizeof shown,
                                         flags | kEmojiInputFlags, emoji_input_callback);
  // Without an edit, text is not written, so drawing a field cannot alter what it stores.
  if (ImGui::IsItemEdited()) {
    char restored[kEmojiTextMax];
    emoji_restore(shown, restored);
    // Cut to the field on a character boundary.
    size_t n = strnlen(restored, sizeof restored - 1);
    if (n >= size) {
      // With a size of 8 and two four-byte emoji, n starts at 7, backs up to 4 and keeps the first
      // one.
      n = size - 1;
      while (n > 0 && (static_cast<unsigned char>(restored[n]) & 0xC0) == 0x80) --n;
      restored[n] = '\0';
    }
    safe_copy(text, size, restored);
  }
  return answer;
}

namespace {
// Renders into sprite (size, pixels, ready); the bitmap is freed here.
void render_sprite(EmojiSprite &sprite, int px) {
  // Clearing first means that a failed render leaves an empty sprite, not pixels of the previous
  // size.
  sprite.ready = false;
  sprite.pixels.clear();
  sprite.width = sprite.height = 0;
  EmojiBitmap bitmap{};
  if (g_emoji_render_fn(sprite.cluster.data(), sprite.cluster.size(), px, &bitmap) && bitmap.pixels &&
      bitmap.width > 0 && bitmap.height > 0) {
    sprite.width = bitmap.width;
    sprite.height = bitmap.height;
    sprite.pixels.assign(bitmap.pixels, bitmap.pixels + static_cast<size_t>(bitmap.width) * bitmap.height * 4);
    sprite.ready = true;
  }
  recomp_emoji_free(&bitmap);
}
}  // namespace

// Bitmaps are kept while the rounded size stays the same, but glyphs are added on every call
// because their rects belong to the atlas passed in.
void emoji_atlas_add_glyphs(ImFontAtlas *atlas, ImFont *base, float font_px) {
  int px = static_cast<int>(std::lround(font_px));
  if (px != g_emoji_px) {
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite &sprite : g_emoji_sprites) {
      // Sprites beyond the byte limit lose their pixels but keep their slot, so their code points
      // still restore to the right text.
      if (g_emoji_sprite_bytes >= 0x800000) {
        sprite.ready = false;
        sprite.pixels.clear();
        continue;
      }
      render_sprite(sprite, px);
      g_emoji_sprite_bytes += sprite.pixels.size();
    }
    g_emoji_px = px;
  }
  for (EmojiSprite &sprite : g_emoji_sprites) {
    // emoji_atlas_copy_pixels skips -1, so an id from an earlier atlas must not survive here.
    sprite.glyph_id = -1;
    if (!sprite.ready || !base) continue;
    // The advance leaves one pixel after the bitmap, and the offset centres it in the line: a
    // 20-pixel sprite in a 24-pixel font sits 2 pixels down.
    sprite.glyph_id = atlas->AddCustomRectFontGlyph(base, static_cast<ImWchar>(sprite.codepoint), sprite.width,
                                                    sprite.height, static_cast<float>(sprite.width + 1),
                                                    ImVec2(0.0f, (font_px - static_cast<float>(sprite.height)) / 2.0f));
  }
}

void emoji_atlas_copy_pixels(ImFontAtlas *atlas) {
  unsigned char *tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  for (const EmojiSprite &sprite : g_emoji_sprites) {
    if (sprite.glyph_id < 0 || !tex) continue;
    const ImFontAtlasCustomRect *rect = atlas->GetCustomRectByIndex(sprite.glyph_id);
    if (!rect || !rect->IsPacked()) continue;
    // The copy is held to the smaller of sprite and rect, and below to the texture, so a size
    // mismatch crops the image and does not spill into neighbouring glyphs.
    int w = sprite.width < rect->Width ? sprite.width : rect->Width;
    int h = sprite.height < rect->Height ? sprite.height : rect->Height;
    for (int y = 0; y < h && rect->Y + y < th; ++y) {
      int cols = rect->X + w <= tw ? w : tw - rect->X;
      if (cols <= 0) break;
      memcpy(tex + (static_cast<size_t>(rect->Y + y) * tw + rect->X) * 4,
             sprite.pixels.data() + static_cast<size_t>(y) * sprite.width * 4, static_cast<size_t>(cols) * 4);
    }
  }
  g_emoji_atlas_dirty = false;
}

void emoji_log_backend_once() {
  static bool logged = false;
  if (logged) return;
  logged = true;
  fprintf(stderr, "[lth] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
          recomp_emoji_flags_available() ? "bundled sheet" : "provider");
}

void np_draw_country_flag(const LauncherTheme &th, const char *code) {
  if (!code || !code[0] || !code[1]) return;
  char a = code[0], b = code[1];
  if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
  if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  // Either source is enough: the flag sheet can supply this pair even where the colour-font
  // backend does not work.
  if (recomp_emoji_flags_has(a, b) || g_emoji_backend_available_fn()) {
    // Two regional indicators of four bytes each and the terminator fill the nine bytes. "de"
    // becomes U+1F1E9 and U+1F1EA.
    char indicators[9];
    size_t n = encode_utf8(0x1F1E6u + static_cast<uint32_t>(a - 'A'), indicators);
    n += encode_utf8(0x1F1E6u + static_cast<uint32_t>(b - 'A'), indicators + n);
    indicators[n] = '\0';
    char shown[32];
    emoji_display(indicators, shown, sizeof(shown));
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(th.text_muted, "[%c%c]", a, b);
  }
  ImGui::SameLine(0.0f, 6.0f);
}

void np_copyable_readonly_input(const char *id, const char *text, size_t size, const LauncherTheme &th) {
  ImVec4 frame = th.control;
  frame.x *= 0.65f;
  frame.y *= 0.65f;
  frame.z *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_Text, th.text_muted);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  // The const_cast relies on the ReadOnly flag, under which ImGui does not write to the buffer;
  // removing the flag would let edits reach const text.
  ImGui::InputText(id, const_cast<char *>(text), size, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}
