// The colour-font backend: HarfBuzz shapes the cluster over Noto Color Emoji
// (joiner sequences, keycaps, skin tones and flags become one glyph),
// FreeType loads each glyph's colour bitmap from the font's fixed strike
// (FT_LOAD_COLOR), the glyphs are composed premultiplied at strike size,
// box-filtered to the requested size (the font size is the pixel size over
// 1.33, as a 96-DPI layout measures it) and turned into straight alpha.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/emoji.h"

namespace {

constexpr const char *kFontPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr float kPixelsPerPoint = 1.33f;
constexpr int kMaxExtent = 1024;

struct Font {
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t *shaper = nullptr;
};

// Opened on first use and kept for the process lifetime.
Font &font() {
  static Font f;
  if (f.tried) return f;
  f.tried = true;
  if (FT_Init_FreeType(&f.library) != 0) return f;
  if (FT_New_Face(f.library, kFontPath, 0, &f.face) != 0) {
    f.face = nullptr;
    return f;
  }
  // The colour bitmaps come in fixed strikes; take the largest.
  if (f.face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < f.face->num_fixed_sizes; i++)
      if (f.face->available_sizes[i].y_ppem > f.face->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(f.face, best) != 0) {
      FT_Done_Face(f.face);
      f.face = nullptr;
      return f;
    }
  } else if (FT_Set_Pixel_Sizes(f.face, 0, 128) != 0) {
    FT_Done_Face(f.face);
    f.face = nullptr;
    return f;
  }
  f.shaper = hb_ft_font_create_referenced(f.face);
  return f;
}

// A premultiplied BGRA canvas at strike size.
struct Canvas {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  void blend(const FT_Bitmap &bm, int left, int top) {
    for (unsigned y = 0; y < bm.rows; y++) {
      int dy = top + static_cast<int>(y);
      if (dy < 0 || dy >= h) continue;
      const uint8_t *src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      for (unsigned x = 0; x < bm.width; x++) {
        int dx = left + static_cast<int>(x);
        if (dx < 0 || dx >= w) continue;
        uint8_t *d = &px[(static_cast<size_t>(dy) * w + dx) * 4];
        const uint8_t *s = src + x * 4;
        unsigned inv = 255u - s[3];
        for (int c = 0; c < 4; c++) d[c] = static_cast<uint8_t>(s[c] + (d[c] * inv + 127) / 255);
      }
    }
  }
};

struct Shaped {
  hb_buffer_t *buf;
  unsigned count;
  hb_glyph_info_t *info;
  hb_glyph_position_t *pos;
};

bool compose(FT_Face face, const Shaped &s, int ascender, Canvas *canvas) {
  int pen = 0;
  for (unsigned i = 0; i < s.count; i++) {
    if (FT_Load_Glyph(face, s.info[i].codepoint, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot g = face->glyph;
    if (g->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(g, FT_RENDER_MODE_NORMAL) != 0) return false;
    int x = (pen + s.pos[i].x_offset) / 64 + g->bitmap_left;
    int y = ascender - s.pos[i].y_offset / 64 - g->bitmap_top;
    if (g->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) canvas->blend(g->bitmap, x, y);
    pen += s.pos[i].x_advance;
  }
  return true;
}

// Box filter from the strike canvas to w x h; each output pixel averages
// its source box premultiplied, then becomes straight RGBA.
void downsample(const Canvas &src, int w, int h, uint8_t *out) {
  float sx = static_cast<float>(src.w) / w, sy = static_cast<float>(src.h) / h;
  for (int i = 0; i < h; i++) {
    int y0 = std::min(static_cast<int>(i * sy), src.h - 1);
    int y1 = std::min(std::max(static_cast<int>((i + 1) * sy), y0 + 1), src.h);
    for (int j = 0; j < w; j++) {
      int x0 = std::min(static_cast<int>(j * sx), src.w - 1);
      int x1 = std::min(std::max(static_cast<int>((j + 1) * sx), x0 + 1), src.w);
      uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++, n++)
          for (int c = 0; c < 4; c++) sum[c] += src.px[(static_cast<size_t>(y) * src.w + x) * 4 + c];
      uint8_t *d = out + (static_cast<size_t>(i) * w + j) * 4;
      unsigned a = n ? (sum[3] + n / 2) / n : 0;
      unsigned b = n ? (sum[0] + n / 2) / n : 0, g = n ? (sum[1] + n / 2) / n : 0, r = n ? (sum[2] + n / 2) / n : 0;
      if (a != 0 && a != 255) {
        r = std::min(255u, r * 255 / a);
        g = std::min(255u, g * 255 / a);
        b = std::min(255u, b * 255 / a);
      }
      d[0] = static_cast<uint8_t>(r);
      d[1] = static_cast<uint8_t>(g);
      d[2] = static_cast<uint8_t>(b);
      d[3] = static_cast<uint8_t>(a);
    }
  }
}

}  // namespace

int recomp_emoji_render_freetype(const char *utf8, size_t length, int px, EmojiBitmap *out) {
  if (!utf8 || length == 0 || px <= 0 || !out) return 0;
  *out = EmojiBitmap{};
  Font &f = font();
  if (!f.shaper) return 0;

  Shaped s{hb_buffer_create(), 0, nullptr, nullptr};
  hb_buffer_add_utf8(s.buf, utf8, static_cast<int>(length), 0, static_cast<int>(length));
  hb_buffer_guess_segment_properties(s.buf);
  hb_shape(f.shaper, s.buf, nullptr, 0);
  s.info = hb_buffer_get_glyph_infos(s.buf, &s.count);
  s.pos = hb_buffer_get_glyph_positions(s.buf, &s.count);

  // Layout extent at strike size (26.6 units), then at the requested size.
  const FT_Size_Metrics &m = f.face->size->metrics;
  long advance = 0;
  for (unsigned i = 0; i < s.count; i++) advance += s.pos[i].x_advance;
  int ascender = static_cast<int>(m.ascender / 64), descender = static_cast<int>(-m.descender / 64);
  float scale = (static_cast<float>(px) / kPixelsPerPoint) / static_cast<float>(m.y_ppem);
  int w = static_cast<int>(std::ceil(advance / 64.0f * scale));
  int h = static_cast<int>(std::ceil((ascender + descender) * scale));

  int ok = 0;
  Canvas canvas;
  canvas.w = static_cast<int>((advance + 63) / 64);
  canvas.h = ascender + descender;
  if (s.count > 0 && w >= 1 && w <= kMaxExtent && h >= 1 && h <= kMaxExtent && canvas.w > 0 && canvas.h > 0) {
    canvas.px.assign(static_cast<size_t>(canvas.w) * canvas.h * 4, 0);
    uint8_t *pixels = compose(f.face, s, ascender, &canvas)
                          ? static_cast<uint8_t *>(malloc(static_cast<size_t>(w) * h * 4))
                          : nullptr;
    if (pixels) {
      downsample(canvas, w, h, pixels);
      *out = EmojiBitmap{w, h, pixels};
      ok = 1;
    }
  }
  hb_buffer_destroy(s.buf);
  return ok;
}

const char *recomp_emoji_freetype_name(void) { return font().shaper ? "freetype" : "none"; }
