// The launcher's images: files decoded to 8-bit RGBA (stb_image: PNG, TGA,
// JPEG and the other formats it knows), an optional colour key that makes
// the top-left pixel's colour transparent, and upload as OpenGL textures on
// the launcher's context.
#pragma once
#include <cstdint>

struct LauncherTexture {
  unsigned id;  // GL texture, 0 for none
  int width, height;
};

// The file as it is; a missing or undecodable file gives an all-zero record.
LauncherTexture *launcher_texture_load(LauncherTexture *texture, const char *path);
// With the colour key at `tolerance` (negative counts as 0).
LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *texture, const char *path, int tolerance);
// Deletes the GL texture (id 0 afterwards; the size stays). Null-safe.
void launcher_texture_free(LauncherTexture *texture);

// Every pixel whose largest channel distance (r, g, b) to the top-left
// pixel is at most `tolerance` gets alpha 0, the top-left pixel included.
void launcher_color_key_apply(uint8_t *rgba, int width, int height, int tolerance);

// 4-channel pixels of an image file, or null (null or empty path, failed
// decode, zero size); width and height are written only on success.
uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height);
void launcher_image_free(uint8_t *pixels);
