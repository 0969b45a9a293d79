// GLSL shader presets for the OpenGL backend: a single ".glsl" source or a
// preset file chaining up to 20 passes, each with its own source, output
// scale, filtering, wrap mode and framebuffer format, plus look-up textures
// and tunable float parameters. Rendering feeds every pass the unprocessed
// picture, earlier pictures (history), earlier pass outputs and the look-up
// textures through uniforms of fixed names.
#pragma once
#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kGlslMaxPasses = 20;
constexpr int kGlslMaxTextures = 10;
constexpr int kGlslHistorySlots = 8;
constexpr int kGlslMaxIncludeDepth = 16;
// Limits on what a preset may make the program read and draw: the size of
// one preset, source or image file; the files and bytes one pass's source
// may pull in through its includes; and the pixels of a pass that draws into
// a texture of its own (4096 x 2048, a 4K screen's worth, which a software
// rasteriser still draws in reasonable time).
constexpr size_t kGlslMaxTextBytes = 4u << 20;
constexpr size_t kGlslMaxImageBytes = 64u << 20;
constexpr int kGlslMaxSourceFiles = 256;
constexpr size_t kGlslMaxSourceBytes = 16u << 20;
constexpr int kGlslMaxPassSide = 8192;
constexpr long kGlslMaxPassPixels = 4096L * 2048L;

// A texture object and the size of its storage (width 0: empty).
struct GlTextureRecord {
  uint32_t gl_texture;
  uint16_t width, height;
};

// Locations of one texture block: prefix + Texture, InputSize, TextureSize
// (uniforms) and TexCoord (attribute); -1 when the program lacks it.
struct GlslTextureUniforms {
  GLint texture, input_size, texture_size, tex_coord;
};

enum GlslScaleType : uint8_t { kScaleUnset = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

struct GlslPass {
  std::string path;  // resolved relative to the preset file
  uint8_t scale_type_x, scale_type_y;
  bool float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  GLint wrap_mode;
  int frame_count_mod;
  GLuint program, framebuffer;
  GLint filter;  // 0 unset, else GL_NEAREST or GL_LINEAR
  GlTextureRecord output;
  GlslTextureUniforms input;
  GLint output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  GlslTextureUniforms orig;
  GlslTextureUniforms prev[7];  // Prev, Prev1..Prev6
  GlslTextureUniforms pass[kGlslMaxPasses], pass_prev[kGlslMaxPasses];
  GLint lut_sampler[kGlslMaxTextures];
  bool size_limit_reported;  // the pass's size was cut to the limits once already
};

struct GlslParam {
  GlslParam *next;
  std::string name;
  bool set_by_preset;
  float value, min, max;
  GLint uniform[kGlslMaxPasses + 1];  // per pass record
};

struct GlslTexture {
  GlslTexture *next;
  std::string name, path;
  GLint filter;  // GL_NEAREST by default
  GLuint gl_texture;
  GLint wrap_mode;
  bool mipmap;
};

struct GlslShader {
  int n_pass;
  GlslPass pass[kGlslMaxPasses + 1];  // [0] the unprocessed input
  GlslParam *first_param;
  GlslTexture *first_texture;
  GLuint vertex_array, vertex_buffer;
  int max_prev_frame;  // history depth 0..7
  GlTextureRecord prev_frame[kGlslHistorySlots];
  uint32_t frame_count;
  GLint max_texture_size, max_texture_units;
};

// Loads a preset or a single ".glsl" file and builds its programs; the
// OpenGL context must be current. Null (after one message on stderr) when
// anything fails.
GlslShader *GlslShader_CreateFromFile(const char *path);
// Runs the passes on the input texture; the last pass draws into the
// framebuffer bound by the caller at the viewport (x, y, w, h) in GL's
// bottom-left coordinates. With history in use, *input is replaced by a
// texture that holds no needed picture: the caller uploads the next
// picture into whatever record it holds.
void GlslShader_Render(GlslShader *shader, GlTextureRecord *input, int x, int y, int w, int h);
void GlslShader_Destroy(GlslShader *shader);
// Appends one source file with its includes to buffer and records its
// parameters; false when an include loops or nests too deep.
bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, std::string *buffer);
// Compiles one stage of a pass and attaches it; false on a compile error.
bool GlslPass_Compile(GlslPass *pass, GLenum stage, const char *source, size_t length);
// The pass named by key = prefix + decimal index (0-based) with nothing
// after it; null when the key is not of that form or out of range.
GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix);
