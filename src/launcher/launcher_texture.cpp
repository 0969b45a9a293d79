// Launcher images: stb_image decodes, the colour key runs on the decoded
// pixels, and the texture is made with the GL entry points the platform
// layer loaded for the launcher's context.
#include "launcher/launcher_texture.h"

#include <cstdlib>
#include <stb/stb_image.h>

#include "host/gl_functions.h"

namespace {

// The largest of the three colour differences, with alpha ignored: (10, 20, 30) against (12, 15,
// 30) gives 5.
int channel_distance(const uint8_t *a, const uint8_t *b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) {
    int v = abs((int)a[c] - (int)b[c]);
    if (v > d) d = v;
  }
  return d;
}

unsigned upload_rgba(const uint8_t *pixels, int width, int height) {
  if (!gl.GenTextures || !gl.TexImage2D) return 0;
  GLuint id = 0;
  gl.GenTextures(1, &id);
  if (!id) return 0;
  // Rows arrive packed at width * 4 bytes; an alignment of 8 left set elsewhere would skew images
  // of odd width.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.BindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so without this
  // line the texture would be incomplete.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return id;
}

// Shared by both loads; tolerance < 0 loads the file as it is.
LauncherTexture *load_impl(LauncherTexture *texture, const char *path, int tolerance) {
  if (!texture) return texture;
  *texture = LauncherTexture{};
  int w = 0, h = 0;
  uint8_t *pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return texture;
  // The key edits the decoded pixels, so it has to run before the upload.
  if (tolerance >= 0) launcher_color_key_apply(pixels, w, h, tolerance);
  unsigned id = upload_rgba(pixels, w, h);
  // glTexImage2D has copied the pixels by now, so they are freed whether or not the upload worked.
  launcher_image_free(pixels);
  if (id) *texture = LauncherTexture{id, w, h};
  return texture;
}

}  // namespace

LauncherTexture *launcher_texture_load(LauncherTexture *texture, const char *path) {
  return load_impl(texture, path, -1);
}

LauncherTexture *launcher_texture_load_colorkey(LauncherTexture *texture, const char *path, int tolerance) {
  // Clamped because load_impl takes a negative tolerance to mean no colour key at all.
  return load_impl(texture, path, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture *texture) {
  if (!texture || texture->id == 0) return;
  GLuint id = texture->id;
  if (gl.DeleteTextures) gl.DeleteTextures(1, &id);
  // Clearing the id makes a second call do nothing.
  texture->id = 0;
}

void launcher_color_key_apply(uint8_t *rgba, int width, int height, int tolerance) {
  if (!rgba || width < 1 || height < 1 || tolerance < 0) return;
  uint8_t key[3] = {rgba[0], rgba[1], rgba[2]};
  // Widened before multiplying, so large dimensions do not overflow int.
  size_t count = (size_t)width * (size_t)height;
  for (size_t i = 0; i < count; ++i) {
    uint8_t *p = rgba + i * 4;
    // Matches count anywhere in the image, not just those joined to the corner. With key (255, 0,
    // 255) and tolerance 8, (250, 6, 255) is 6 away and turns transparent, while (240, 0, 255) is
    // 15 away and keeps its alpha.
    if (channel_distance(p, key) <= tolerance) p[3] = 0;
  }
}

uint8_t *launcher_image_load_rgba(const char *path, int *width, int *height) {
  if (!path || !*path) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA output whatever the file holds; channels receives the file's own count
  // and is not used.
  uint8_t *pixels = stbi_load(path, &w, &h, &channels, 4);
  if (!pixels) return nullptr;
  if (w < 1 || h < 1) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return pixels;
}

void launcher_image_free(uint8_t *pixels) {
  if (pixels) stbi_image_free(pixels);
}
