// The country-flag sheet: a PNG grid of 26 x 26 equal cells (row = first
// letter, column = second letter of a country code) from which a pair of
// regional indicators, or a two-letter code, is drawn at any height.
#pragma once
#include <cstddef>

#include "launcher/emoji.h"

extern "C" {
// 1 when the sheet was decoded and its size is a multiple of 26 in both
// directions; otherwise 0 and an earlier sheet stays.
int recomp_emoji_flags_load(const char *path);
int recomp_emoji_flags_available(void);
// Forgets the loaded sheet, as at start (tests).
void recomp_emoji_flags_unload(void);
// 1 when the bytes are exactly two regional indicators; the letters come
// back upper-case ("A" for U+1F1E6).
int recomp_emoji_flags_code(const char *utf8, size_t length, char *first, char *second);
// 1 when the loaded sheet's cell for the letters (either case) holds a flag.
int recomp_emoji_flags_has(char first, char second);
// The cell scaled to height px (alpha-weighted box filter); 1 on success.
int recomp_emoji_flags_render(char first, char second, int px, EmojiBitmap *out);
}
