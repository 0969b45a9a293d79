// The runtime menu's software renderer: draws the menu and its toast into a
// 32-bit ARGB frame buffer with four primitives (blended rectangle, outline,
// solid fill, 5 x 7 bitmap text), everything scaled by an integer factor
// taken from the buffer height so the menu keeps its proportions from a
// 224-line console picture up. Integer blending only; nothing is allocated.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/recomp_runtime_ui_state.h"
#include "launcher/ui/runtime_ui_font.h"

namespace {

// Height of the console picture the layout is drawn for at scale 1.
constexpr int kBaseHeight = 224;
// At scale 1 a 256-pixel-wide buffer leaves 6 pixels on each side of the panel: 244 + 2 * 6 = 256.
constexpr int kPanelWidth = 244;  // at scale 1
constexpr int kRowPitch = 15;     // list rows, at scale 1
// Counts the title too, and sizes the array in draw_toast; body lines past the limit are dropped.
constexpr int kToastMaxLines = 8;
constexpr int kBackdropAlpha = 130;  // at the default backdrop alpha
constexpr int kPanelAlpha = 238;
constexpr int kToastAlpha = 230;
const char kDefaultHint[] = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";

// Colours are 0xRRGGBB without alpha; blend_rect sets the top byte itself. A family added to the
// enum without a row in the table below would get all zeros, black text on a black panel.
struct Palette {
  uint32_t panel, accent, separator, highlight, dim, text;
};

// In LauncherConsoleFamily order.
const Palette kPalettes[kConsoleFamilyCount] = {
    {0x131A28, 0x9A5CFF, 0x2B3550, 0x242F46, 0x8690A8, 0xEBEDF6},  // default
    {0x121725, 0x2D7CFF, 0x283147, 0x202C45, 0x7D89A2, 0xE8EBF5},  // PS
    {0x17152A, 0x766CF0, 0x342F52, 0x292545, 0x8582A4, 0xEBEAF4},  // GBA
    {0x1A121D, 0x9A5CFF, 0x3B2943, 0x2D1F34, 0x97899E, 0xEEEAF0},  // GBC
    {0x141A0F, 0x9A5CFF, 0x2D381F, 0x232C18, 0x8A9279, 0xE9ECDF},  // GB
    {0x111725, 0x16A1E6, 0x25344B, 0x1F2C43, 0x7E8AA3, 0xE9ECF5},  // GE
    {0x13151A, 0x5392EC, 0x343B44, 0x212A30, 0x8E97A2, 0xEBEFF4},  // NDS
    {0x181A1D, 0x3473DF, 0x34363B, 0x2C2E34, 0x898E97, 0xECEDF0},  // N64
    {0x181B1E, 0xE43127, 0x33373C, 0x2C2F36, 0x898E95, 0xEBEBED},  // NES
};

// ---- Primitives -------------------------------------------------------------

struct Surface {
  // Byte pointer rather than pixel pointer, because pitch counts bytes and may include padding
  // after the last pixel of a row.
  uint8_t *bytes;
  int width, height, pitch;
};

// Rows may start at any byte offset the host's pitch gives.
uint32_t load_pixel(const uint8_t *p) {
  uint32_t v;
  // memcpy keeps the access legal when the pitch leaves a row off a 4-byte boundary, where a
  // uint32_t dereference would not be.
  memcpy(&v, p, sizeof v);
  return v;
}

void store_pixel(uint8_t *p, uint32_t v) { memcpy(p, &v, sizeof v); }

// Mixes one 8-bit channel and returns it in place. The alpha must lie in 0 to 255, since 255 -
// alpha is used in unsigned arithmetic. With colour 200, old 100 and alpha 130 the sum is 26000 +
// 12500 = 38500, and / 255 gives 150.
uint32_t blend_channel(uint32_t colour, uint32_t old, int shift, int alpha) {
  uint32_t c = (colour >> shift) & 0xFF, o = (old >> shift) & 0xFF;
  return ((c * alpha + o * (255 - alpha)) / 255) << shift;
}

// Clipped to the surface; a width or height of 0 or less draws nothing.
void blend_rect(const Surface &s, int x, int y, int w, int h, uint32_t rgb, int alpha) {
  if (w <= 0 || h <= 0 || alpha <= 0) return;
  int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
  // The far edges come from the unclipped x and y, so a rectangle starting at -3 with width 10
  // still ends at column 7. One wholly outside leaves x1 <= x0 or y1 <= y0 and the loops do
  // nothing.
  int x1 = x + w > s.width ? s.width : x + w, y1 = y + h > s.height ? s.height : y + h;
  for (int row = y0; row < y1; ++row) {
    uint8_t *p = s.bytes + static_cast<size_t>(row) * s.pitch + static_cast<size_t>(x0) * 4;
    for (int col = x0; col < x1; ++col, p += 4) {
      // Opaque pixels are written without reading the old one; everything drawn through fill_rect
      // takes this path.
      if (alpha >= 255) {
        store_pixel(p, 0xFF000000u | rgb);
        continue;
      }
      uint32_t old = load_pixel(p);
      store_pixel(p, 0xFF000000u | blend_channel(rgb, old, 16, alpha) | blend_channel(rgb, old, 8, alpha) |
                         blend_channel(rgb, old, 0, alpha));
    }
  }
}

void fill_rect(const Surface &s, int x, int y, int w, int h, uint32_t rgb) { blend_rect(s, x, y, w, h, rgb, 255); }

// Four opaque bands t pixels thick along the inside of the rectangle.
void outline_rect(const Surface &s, int x, int y, int w, int h, int t, uint32_t rgb) {
  if (w <= 0 || h <= 0) return;
  fill_rect(s, x, y, w, t, rgb);
  fill_rect(s, x, y + h - t, w, t, rgb);
  fill_rect(s, x, y, t, h, rgb);
  fill_rect(s, x + w - t, y, t, h, rgb);
}

// Bytes 0x80 and above (UTF-8 sequences) take no room.
int text_width(const char *text, size_t len, int scale) {
  int chars = 0;
  // The comparison adds 1 for an ASCII byte and 0 otherwise. draw_text skips the same bytes, so
  // the measured width and the drawn text agree.
  for (size_t i = 0; i < len; ++i) chars += static_cast<unsigned char>(text[i]) < 0x80;
  return chars * kRuntimeUiGlyphAdvance * scale;
}

int text_width(const char *text, int scale) { return text_width(text, strlen(text), scale); }

// Stops before a character whose box would end beyond right_limit.
void draw_text(const Surface &s, int x, int y, int scale, uint32_t rgb, const char *text, size_t len,
               int right_limit) {
  int pen = x;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) continue;
    // Tests the glyph's width, not its advance, so the last character may touch the limit without
    // room for the gap after it. At scale 2 a 5-pixel glyph needs 10 pixels: with the limit at
    // 100, a pen at 90 still draws and one at 91 ends the text.
    if (pen + kRuntimeUiGlyphWidth * scale > right_limit) return;
    uint64_t code = runtime_ui_glyph(c);
    // Each set font pixel becomes a scale x scale square. Clipping at the buffer edges is left to
    // fill_rect.
    for (int gy = 0; gy < kRuntimeUiGlyphHeight; ++gy)
      for (int gx = 0; gx < kRuntimeUiGlyphWidth; ++gx)
        if (runtime_ui_glyph_pixel(code, gx, gy)) fill_rect(s, pen + gx * scale, y + gy * scale, scale, scale, rgb);
    pen += kRuntimeUiGlyphAdvance * scale;
  }
}

void draw_text(const Surface &s, int x, int y, int scale, uint32_t rgb, const char *text, int right_limit) {
  draw_text(s, x, y, scale, rgb, text, strlen(text), right_limit);
}

// Rounds, then clamps to the range blend_channel needs: 238 at factor 0.5 gives 119, while 238 at
// factor 2 gives 476 and is cut to 255.
int scaled_alpha(int full, float factor) {
  long a = lroundf(static_cast<float>(full) * factor);
  return a < 0 ? 0 : a > 255 ? 255 : static_cast<int>(a);
}

// ---- Toast ------------------------------------------------------------------

struct Line {
  const char *text;
  size_t len;
};

// Splits the toast into lines that point into the ui's own strings, so they hold only while those
// strings stay unchanged. An empty title takes no line. "a\n\nb" gives three lines with an empty
// one in the middle, but a newline at the very end adds none.
int toast_lines(const RecompRuntimeUi *ui, Line *lines) {
  int count = 0;
  if (ui->toast_title[0]) lines[count++] = {ui->toast_title, strlen(ui->toast_title)};
  const char *p = ui->toast_body;
  while (*p && count < kToastMaxLines) {
    const char *newline = strchr(p, '\n');
    size_t len = newline ? static_cast<size_t>(newline - p) : strlen(p);
    lines[count++] = {p, len};
    if (!newline) break;
    p = newline + 1;
  }
  return count;
}

void draw_toast(const RecompRuntimeUi *ui, const Surface &s, int d, const Palette &pal) {
  Line lines[kToastMaxLines];
  int count = toast_lines(ui, lines);
  if (count == 0) return;
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    int w = text_width(lines[i].text, lines[i].len, d);
    if (w > widest) widest = w;
  }
  // The text gets 4 * d of padding on each side. A box too wide for the buffer is narrowed to
  // leave d pixels at either edge, and draw_text then cuts the lines at the padding.
  int box_w = widest + 8 * d < s.width - 2 * d ? widest + 8 * d : s.width - 2 * d;
  // At d = 1 two lines give 9 * 2 + 6 = 24. The box starts at 4 and the text at 8, so the second
  // line's 7-pixel glyphs end at 24 and 4 pixels remain above the box's end at 28.
  int box_h = 9 * d * count + 6 * d;
  int x = (s.width - box_w) / 2, y = 4 * d;
  blend_rect(s, x, y, box_w, box_h, pal.panel, scaled_alpha(kToastAlpha, ui->panel_alpha));
  // Half the scale, but at least one pixel, since d / 2 is 0 at scale 1.
  outline_rect(s, x, y, box_w, box_h, d == 1 ? 1 : d / 2, pal.accent);
  bool has_title = ui->toast_title[0] != 0;
  for (int i = 0; i < count; ++i) {
    uint32_t colour = (i == 0 && has_title) ? pal.accent : pal.text;
    draw_text(s, x + 4 * d, 8 * d + 9 * d * i, d, colour, lines[i].text, lines[i].len, x + box_w - 4 * d);
  }
}

// ---- Menu -------------------------------------------------------------------

struct Layout {
  int s;              // scale
  int x0, y0, w, h;   // panel
  int left, right;    // text columns
  int shift;          // 10s when the subtitle takes a second line
};

// Places the panel 6 * s from the top and bottom and centres it. On a 256 x 224 buffer at scale 1
// that gives x0 = 6, w = 244, h = 212 and text columns from 14 to 242. The shift starts at 0 and
// is settled by draw_header.
Layout menu_layout(const Surface &surf, int s) {
  Layout l{};
  l.s = s;
  l.w = kPanelWidth * s < surf.width - 12 * s ? kPanelWidth * s : surf.width - 12 * s;
  l.x0 = (surf.width - l.w) / 2;
  l.y0 = 6 * s;
  l.h = surf.height - 12 * s;
  l.left = l.x0 + 8 * s;
  l.right = l.x0 + l.w - 8 * s;
  return l;
}

void draw_panel(const RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal) {
  // Dividing by the default makes the default setting yield exactly kBackdropAlpha; other settings
  // scale it in proportion.
  int backdrop = scaled_alpha(kBackdropAlpha, ui->backdrop_alpha / kRuntimeUiDefaultBackdrop);
  blend_rect(surf, 0, 0, surf.width, surf.height, 0x000000, backdrop);
  blend_rect(surf, l.x0, l.y0, l.w, l.h, pal.panel, scaled_alpha(kPanelAlpha, ui->panel_alpha));
  outline_rect(surf, l.x0, l.y0, l.w, l.h, l.s, pal.accent);
}

// Title and subtitle; sets the layout's shift when the subtitle needs a
// line of its own.
void draw_header(const RecompRuntimeUi *ui, const Surface &surf, Layout *l, const Palette &pal) {
  int s = l->s;
  const char *title = ui->desc.title ? ui->desc.title : "Settings";
  draw_text(surf, l->left, 14 * s, s, pal.accent, title, l->right);
  const char *subtitle = ui->desc.subtitle;
  if (subtitle && subtitle[0]) {
    int sub_w = text_width(subtitle, s);
    int y = 14 * s;
    // Both texts share the first line only if they fit between the text columns with a gap of 4 *
    // s. Otherwise the subtitle drops by 10 * s, and the separator and list follow through shift.
    if (text_width(title, s) + sub_w + 4 * s > l->w - 16 * s) {
      y = 24 * s;
      l->shift = 10 * s;
    }
    // Right-aligned, but a subtitle wider than the column starts at the left edge and loses its
    // end instead of its beginning.
    int x = l->right - sub_w > l->left ? l->right - sub_w : l->left;
    draw_text(surf, x, y, s, pal.dim, subtitle, l->right);
  }
  fill_rect(surf, l->left, 30 * s + l->shift, l->w - 16 * s, s, pal.separator);
}

// The text an item row shows at its right.
const char *item_value_text(const RecompRuntimeUi *ui, const RuntimeUiItem *item, char *buf, size_t size) {
  if (item->kind == RUNTIME_UI_ACTION) return ">";
  int value = 0;
  if (!recomp_runtime_ui_current_value(ui, item, &value)) return "?";
  if (item->kind == RUNTIME_UI_TOGGLE) return value ? "On" : "Off";
  if (runtime_ui_choice_has_labels(item)) {
    const char *label = runtime_ui_choice_label(item, value);
    return label ? label : "?";
  }
  snprintf(buf, size, "%d", value);
  return buf;
}

void draw_section_row(const RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal,
                      int index, int y, bool under_cursor) {
  int s = l.s;
  draw_text(surf, l.left, y, s, under_cursor ? pal.text : pal.dim, ui->sections[index], l.right - 12 * s);
  // The arrow is one glyph wide and ends exactly at the right column; the name above stops 12 * s
  // short of it.
  draw_text(surf, l.right - 5 * s, y, s, under_cursor ? pal.accent : pal.dim, ">", l.right);
}

void draw_item_row(const RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal,
                   const RuntimeUiItem *item, int y, bool under_cursor) {
  int s = l.s;
  // Room for the longest int, "-2147483648", which takes 12 bytes with its terminator.
  char number[16];
  const char *value = item_value_text(ui, item, number, sizeof number);
  // The value is placed first and the label is cut 8 * s before it, so a long label can't run into
  // the value.
  int value_x = l.right - text_width(value, s);
  // A disabled item under the cursor still gets the highlight bar from draw_list, but its text
  // stays dim.
  bool lit = under_cursor && recomp_runtime_ui_item_enabled(ui, item);
  draw_text(surf, l.left, y, s, lit ? pal.text : pal.dim, item->label ? item->label : "", value_x - 8 * s);
  draw_text(surf, value_x, y, s, lit ? pal.accent : pal.dim, value, l.right);
}

// Sections on the section list, the current section's items inside one;
// scrolled so the cursor row is always shown.
void draw_list(const RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal) {
  int s = l.s;
  int top = 38 * s + l.shift;
  // The 34 * s keeps the rows clear of the footer. At 224 lines and scale 1, (224 - 34 - 38) / 15
  // gives 10 rows, or 9 with a shift of 10.
  int visible = (surf.height - 34 * s - top) / (kRowPitch * s);
  if (visible < 1) visible = 1;
  bool in_section = ui->in_section != 0;
  int count = in_section ? recomp_runtime_ui_section_item_count(ui, ui->section_cursor) : ui->section_count;
  int cursor = in_section ? ui->item_cursor : ui->section_cursor;
  // Once the cursor passes the first page it stays on the bottom row: with 10 visible rows and
  // cursor 12, first is 3 and rows 3 to 12 are drawn.
  int first = cursor < visible ? 0 : cursor - visible + 1;
  for (int row = 0; row < visible && first + row < count; ++row) {
    int index = first + row;
    int y = top + row * kRowPitch * s;
    bool under_cursor = index == cursor;
    if (under_cursor) fill_rect(surf, l.x0 + 4 * s, y - 3 * s, l.w - 8 * s, kRowPitch * s, pal.highlight);
    if (in_section)
      draw_item_row(ui, surf, l, pal, recomp_runtime_ui_section_item(ui, ui->section_cursor, index), y,
                    under_cursor);
    else
      draw_section_row(ui, surf, l, pal, index, y, under_cursor);
  }
}

void draw_footer(const RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal) {
  int s = l.s;
  const char *hint = kDefaultHint;
  // Item help replaces the key hint only inside a section; an item without help keeps the hint.
  if (ui->in_section) {
    const RuntimeUiItem *item = runtime_ui_cursor_item(ui);
    if (item && item->help && item->help[0]) hint = item->help;
  }
  fill_rect(surf, l.left, surf.height - 38 * s, l.w - 16 * s, s, pal.separator);
  draw_text(surf, l.left, surf.height - 31 * s, s, pal.dim, hint, l.right);
}

void draw_status(RecompRuntimeUi *ui, const Surface &surf, const Layout &l, const Palette &pal) {
  if (ui->status_timer <= 0) return;
  int s = l.s;
  draw_text(surf, l.right - text_width(ui->status, s), surf.height - 18 * s, s, pal.accent, ui->status, l.right);
  // Drawing advances the countdown, so it runs in rendered frames with the menu open, not in time.
  // This is why the function takes a non-const ui.
  --ui->status_timer;
}

}  // namespace

extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                                  int pitch) {
  // The pitch is in bytes and must hold a full row: 1280 pixels need at least 5120. Since width is
  // positive, this also turns away a negative pitch.
  if (!ui || !pixels || width <= 0 || height <= 0 || pitch / 4 < width) return;
  Surface surf{reinterpret_cast<uint8_t *>(pixels), width, height, pitch};
  // Whole steps only: 1080 / 224 gives 4, and a buffer lower than 448 lines stays at 1.
  int s = height / kBaseHeight > 1 ? height / kBaseHeight : 1;
  const Palette &pal = kPalettes[launcher_console_family(ui->desc.system_name)];
  if (ui->open) {
    Layout layout = menu_layout(surf, s);
    draw_panel(ui, surf, layout, pal);
    // Has to run before draw_list, which reads the shift set here.
    draw_header(ui, surf, &layout, pal);
    draw_list(ui, surf, layout, pal);
    draw_footer(ui, surf, layout, pal);
    draw_status(ui, surf, layout, pal);
  }
  // Drawn last so it lies over the menu, and also shown while the menu is closed.
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, surf, s, pal);
}
