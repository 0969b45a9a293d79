// Colour emoji for the launcher's text: a scanner that finds emoji clusters
// in UTF-8 text (with joiners, keycaps, skin tones, tag runs and flags) and
// a renderer that turns one cluster into a straight-alpha RGBA bitmap, from
// the country-flag sheet when it has the flag, otherwise through the colour
// font backend (FreeType and HarfBuzz over Noto Color Emoji).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// One rendering, owned by the caller: width x height pixels of R, G, B, A
// (straight alpha), rows top to bottom without padding, from malloc.
// A zeroed record means nothing was rendered.
struct EmojiBitmap {
  int32_t width;
  int32_t height;
  uint8_t *pixels;
};

// 1 with the first cluster at or after start (its offset and byte length).
int recomp_emoji_scan(const char *text, size_t length, size_t start, size_t *out_start, size_t *out_length);
// 1 when a bitmap was produced; size 0 or less leaves out untouched.
int recomp_emoji_render(const char *cluster, size_t length, int px, EmojiBitmap *out);
void recomp_emoji_free(EmojiBitmap *bitmap);
// The colour-font backend, probed once on first use.
int recomp_emoji_backend_available(void);
const char *recomp_emoji_backend_name(void);

// The FreeType backend: "freetype" when its font loads, else "none".
int recomp_emoji_render_freetype(const char *utf8, size_t length, int px, EmojiBitmap *out);
const char *recomp_emoji_freetype_name(void);
}
