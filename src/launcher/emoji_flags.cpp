// The country-flag sheet: decoded once with stb_image into RGBA, checked to
// be a 26 x 26 grid, and indexed by which cells hold any visible pixel. A
// cell is drawn at a requested height with an alpha-weighted box filter, so
// transparent edges keep their colour.
#include "launcher/emoji_flags.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kGrid = 26;
// Renders are glyphs in the launcher's atlas; nothing larger is useful.
constexpr int kMaxExtent = 1024;

// Pixels owned by this file: load replaces them, unload frees them, and null means that no sheet
// is loaded.
uint8_t *g_sheet = nullptr;
int g_sheet_w = 0;
int g_cell_w = 0, g_cell_h = 0;
// Indexed [first letter][second letter]. Load fills it so that a lookup needn't scan the cell's
// pixels again.
uint8_t g_present[kGrid][kGrid];

// 0..25 for A..Z or a..z, -1 otherwise.
int letter_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

// Rows are packed at 4 bytes per pixel. There is no bounds check, so callers must stay inside the
// sheet.
const uint8_t *pixel(int x, int y) { return g_sheet + (static_cast<size_t>(y) * g_sheet_w + x) * 4; }

bool cell_has_ink(int row, int col) {
  for (int y = 0; y < g_cell_h; y++)
    for (int x = 0; x < g_cell_w; x++)
      if (pixel(col * g_cell_w + x, row * g_cell_h + y)[3] != 0) return true;
  return false;
}

// One output pixel: the alpha-weighted mean colour and the mean alpha of the
// source box [x0, x1) x [y0, y1) in sheet coordinates.
void box_pixel(int x0, int x1, int y0, int y1, uint8_t *d) {
  // Colours are summed weighted by alpha, so the hidden colour of transparent pixels doesn't bleed
  // in. One opaque red pixel beside one fully transparent pixel gives r = 255 / 1 = 255 and alpha
  // = 1 / 2 * 255 + 0.5, stored as 128.
  float r = 0, g = 0, b = 0, a = 0;
  int n = 0;
  for (int y = y0; y < y1; y++)
    for (int x = x0; x < x1; x++, n++) {
      const uint8_t *s = pixel(x, y);
      float w = s[3] / 255.0f;
      r += s[0] * w;
      g += s[1] * w;
      b += s[2] * w;
      a += w;
    }
  // With no visible pixel the weight sum is zero, and the divisions below would have no valid
  // result.
  if (n == 0 || a <= 0) {
    memset(d, 0, 4);
    return;
  }
  d[0] = static_cast<uint8_t>(static_cast<int>(r / a + 0.5f));
  d[1] = static_cast<uint8_t>(static_cast<int>(g / a + 0.5f));
  d[2] = static_cast<uint8_t>(static_cast<int>(b / a + 0.5f));
  d[3] = static_cast<uint8_t>(static_cast<int>(a / n * 255 + 0.5f));
}

}  // namespace

int recomp_emoji_flags_load(const char *path) {
  if (!path || !*path) return 0;
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  int w = 0, h = 0, channels = 0;
  // The final 4 asks stb_image for RGBA whatever channels the file has, which the 4-byte stride in
  // pixel() relies on.
  uint8_t *data = stbi_load_from_file(f, &w, &h, &channels, 4);
  fclose(f);
  if (!data) {
    fprintf(stderr, "[lth] flag sheet %s cannot be decoded\n", path);
    return 0;
  }
  // Checked before any global changes, so a rejected image leaves the earlier sheet usable. A 520
  // x 260 image passes and gives cells of 20 x 10.
  if (w < kGrid || h < kGrid || w % kGrid || h % kGrid) {
    fprintf(stderr, "[lth] flag sheet %s is %d x %d, not a grid of 26 x 26 cells\n", path, w, h);
    stbi_image_free(data);
    return 0;
  }
  stbi_image_free(g_sheet);
  g_sheet = data;
  g_sheet_w = w;
  g_cell_w = w / kGrid;
  g_cell_h = h / kGrid;
  // The sheet pointer and cell sizes must be set by now, because cell_has_ink reads through them.
  for (int row = 0; row < kGrid; row++)
    for (int col = 0; col < kGrid; col++) g_present[row][col] = cell_has_ink(row, col) ? 1 : 0;
  return 1;
}

int recomp_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

void recomp_emoji_flags_unload(void) {
  stbi_image_free(g_sheet);
  g_sheet = nullptr;
  g_sheet_w = g_cell_w = g_cell_h = 0;
  memset(g_present, 0, sizeof g_present);
}

int recomp_emoji_flags_code(const char *utf8, size_t length, char *first, char *second) {
  // A regional indicator takes four bytes in UTF-8, so a pair is exactly eight.
  if (!utf8 || length != 8) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  // U+1F1E6 to U+1F1FF encode as F0 9F 87 A6 to F0 9F 87 BF, so the last byte alone selects the
  // letter: A9 - A6 = 3 gives 'D'.
  for (int i = 0; i < 2; i++, p += 4)
    if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
  // The loop moved p past both indicators, so it is set back to the first.
  p = reinterpret_cast<const unsigned char *>(utf8);
  if (first) *first = static_cast<char>('A' + (p[3] - 0xA6));
  if (second) *second = static_cast<char>('A' + (p[7] - 0xA6));
  return 1;
}

int recomp_emoji_flags_has(char first, char second) {
  int row = letter_index(first), col = letter_index(second);
  // The index tests come before the table access, since letter_index gives -1 for anything but a
  // letter.
  return g_sheet && row >= 0 && col >= 0 && g_present[row][col] ? 1 : 0;
}

int recomp_emoji_flags_render(char first, char second, int px, EmojiBitmap *out) {
  if (!out) return 0;
  *out = EmojiBitmap{};
  if (!recomp_emoji_flags_has(first, second) || px <= 0 || px > kMaxExtent) return 0;
  int row = letter_index(first), col = letter_index(second);
  // Keeps the cell's proportions: a 30 x 20 cell at px 16 becomes 24 wide.
  int w = static_cast<int>(static_cast<float>(g_cell_w) * px / g_cell_h + 0.5f);
  if (w <= 0 || w > kMaxExtent) return 0;
  uint8_t *pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(w) * px * 4));
  if (!pixels) return 0;
  float sx = static_cast<float>(g_cell_w) / w, sy = static_cast<float>(g_cell_h) / px;
  int ox = col * g_cell_w, oy = row * g_cell_h;
  for (int i = 0; i < px; i++) {
    // Each box spans at least one source row, even when enlarging. With 20 source rows and px 40,
    // sy is 0.5 and output row 1 reads [0, 1); with px 16, sy is 1.25 and row 3 reads [3, 5).
    int y0 = std::min(static_cast<int>(i * sy), g_cell_h - 1);
    int y1 = std::min(std::max(static_cast<int>((i + 1) * sy), y0 + 1), g_cell_h);
    for (int j = 0; j < w; j++) {
      int x0 = std::min(static_cast<int>(j * sx), g_cell_w - 1);
      int x1 = std::min(std::max(static_cast<int>((j + 1) * sx), x0 + 1), g_cell_w);
      box_pixel(ox + x0, ox + x1, oy + y0, oy + y1, pixels + (static_cast<size_t>(i) * w + j) * 4);
    }
  }
  *out = EmojiBitmap{w, px, pixels};
  return 1;
}
