// GLSL shader presets: the preset reader (keys, look-up textures,
// parameters), the source reader with #include and #pragma parameter, the
// pass compiler, and the renderer that runs the passes every presentation
// with a ring of earlier pictures for shaders that read them.
#include "host/glsl_shader.h"

#include <stb_image.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/config_text.h"
#include "host/gl_functions.h"
#include "host/qir_config.h"
#include "platform/sdl/sdl3.h"

namespace {

// Both stages are compiled from the same source text; these defines let it choose its vertex or
// fragment half and declare its parameters as uniforms.
const char kVertexPrefix[] = "#define VERTEX\n#define PARAMETER_UNIFORM\n";
const char kFragmentPrefix[] = "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
// Two sets of texture coordinates for the unit-square strip: upright for
// passes that draw into a texture, flipped for the last pass, which draws
// into the window (its row 0 is at the bottom).
const GLfloat kTexCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Column-major matrix that maps the unit square onto clip space: x becomes 2x - 1 and y becomes 2y
// - 1, so (0,0) lands at (-1,-1) and (1,1) at (1,1).
const GLfloat kMvpMatrixOrtho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
constexpr GLintptr kLastPassCoordOffset = 8 * sizeof(GLfloat);

// ---- Small text helpers --------------------------------------------------------------

// Reads a preset or source file. A file that is missing says "Unable to
// read file"; one that exists but is refused (a FIFO, a device, a file over
// the limit) adds why. Returns the status either way.
TextFileStatus ReadText(const std::string &path, std::string *out) {
  std::string why;
  const TextFileStatus status = ReadTextFile(path.c_str(), kGlslMaxTextBytes, out, &why);
  if (status == TextFileStatus::kMissing) fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
  if (status == TextFileStatus::kRefused) fprintf(stderr, "Unable to read file '%s': %s\n", path.c_str(), why.c_str());
  return status;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && (IsSpace(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A name after a directive: quoted (up to the next quote) or up to white
// space. *p moves past it.
std::string TakeName(const char **p) {
  const char *s = *p;
  while (IsSpace(*s)) ++s;
  std::string name;
  if (*s == '"') {
    const char *end = strchr(s + 1, '"');
    name.assign(s + 1, end ? end : s + strlen(s));
    s = end ? end + 1 : s + strlen(s);
  } else {
    const char *b = s;
    while (*s && !IsSpace(*s) && *s != '\r') ++s;
    name.assign(b, s);
  }
  *p = s;
  return name;
}

// name relative to the directory of the file `from`.
std::string RelativeTo(const std::string &from, const std::string &name) {
  // An absolute name stands as it is. Otherwise the part of `from` up to its last slash goes in
  // front: "/a/b.glslp" with "c.glsl" gives "/a/c.glsl".
  if (!name.empty() && name[0] == '/') return name;
  const size_t slash = from.find_last_of('/');
  return slash == std::string::npos ? name : from.substr(0, slash + 1) + name;
}

std::vector<std::string> SplitList(const std::string &value) {
  std::vector<std::string> out;
  size_t start = 0;
  // Empty items are dropped, so "a; b;;c" gives a, b and c. The last item sets start to size + 1,
  // which ends the loop.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string item = Trim(value.substr(start, end - start));
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

bool ParseBool(const std::string &v) {
  const char *s = v.c_str();
  return !strcasecmp(s, "1") || !strcasecmp(s, "true") || !strcasecmp(s, "yes") || !strcasecmp(s, "on");
}

// "clamp" means clamp to edge: the old clamp value is not a wrap mode of a
// core-profile context, which would keep the texture at its default.
GLint ParseWrapMode(const std::string &v) {
  const char *s = v.c_str();
  if (!strcasecmp(s, "repeat")) return GL_REPEAT;
  if (!strcasecmp(s, "clamp_to_edge") || !strcasecmp(s, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

// An unknown word gives kScaleUnset, the same as no key, and ScaledSize then chooses by the pass's
// place in the chain.
uint8_t ParseScaleType(const std::string &v) {
  const char *s = v.c_str();
  if (!strcasecmp(s, "source")) return kScaleSource;
  if (!strcasecmp(s, "viewport")) return kScaleViewport;
  if (!strcasecmp(s, "absolute")) return kScaleAbsolute;
  return kScaleUnset;
}

// Both results are nonzero, so a pass whose filter is still 0 is one the preset said nothing
// about; SetInputSampling relies on that.
GLint ParseFilter(const std::string &v) { return ParseBool(v) ? GL_LINEAR : GL_NEAREST; }

// ---- Shader object lists ----------------------------------------------------------------

GlslParam *FindParam(GlslShader *s, const std::string &name) {
  for (GlslParam *p = s->first_param; p; p = p->next)
    if (p->name == name) return p;
  return nullptr;
}

// Returns the existing entry when the name is known, so passes that declare the same parameter
// share one value. New entries go to the tail, keeping the order of declaration.
GlslParam *AddParam(GlslShader *s, const std::string &name) {
  if (GlslParam *p = FindParam(s, name)) return p;
  GlslParam *p = new GlslParam{};
  p->name = name;
  GlslParam **tail = &s->first_param;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  return p;
}

GlslTexture *FindTexture(GlslShader *s, const std::string &name) {
  for (GlslTexture *t = s->first_texture; t; t = t->next)
    if (t->name == name) return t;
  return nullptr;
}

// A texture's place in this list is also its index in each pass's lut_sampler, so the count limit
// bounds that index too. A repeated name or one past the limit is dropped.
void AddTexture(GlslShader *s, const std::string &name) {
  int count = 0;
  GlslTexture **tail = &s->first_texture;
  for (; *tail; tail = &(*tail)->next) {
    if ((*tail)->name == name) return;
    ++count;
  }
  if (count >= kGlslMaxTextures) return;
  GlslTexture *t = new GlslTexture{};
  t->name = name;
  t->filter = GL_NEAREST;
  t->wrap_mode = GL_CLAMP_TO_BORDER;
  *tail = t;
}

// Real passes are numbered from 1. pass[0] stands for the picture handed to the renderer, so
// pass[i - 1].output is the input of pass i for the first pass as well.
GlslShader *NewShader(int n_pass) {
  GlslShader *s = new GlslShader{};
  s->n_pass = n_pass;
  for (int i = 1; i <= n_pass; ++i) {
    s->pass[i].scale_x = s->pass[i].scale_y = 1.0f;
    s->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
  }
  return s;
}

// ---- Preset reader ----------------------------------------------------------------------

// A key naming a texture listed by `textures`, alone or with a suffix.
bool ApplyTextureKey(GlslShader *s, const std::string &key, const std::string &value,
                     const std::string &preset_path) {
  // The whole key is tried as a name before any suffix is cut, so a texture that is itself called
  // "x_linear" can still be given its path.
  if (GlslTexture *t = FindTexture(s, key)) {
    t->path = RelativeTo(preset_path, value);
    return true;
  }
  static const char *const kSuffixes[] = {"_wrap_mode", "_mipmap", "_linear"};
  for (int i = 0; i < 3; ++i) {
    // With a texture "mask", the key "mask_linear" loses its 7-character suffix and sets that
    // texture's filter. A key that is nothing but a suffix is passed over.
    const size_t n = strlen(kSuffixes[i]);
    if (key.size() <= n || key.compare(key.size() - n, n, kSuffixes[i]) != 0) continue;
    GlslTexture *t = FindTexture(s, key.substr(0, key.size() - n));
    if (!t) continue;
    if (i == 0) t->wrap_mode = ParseWrapMode(value);
    else if (i == 1) t->mipmap = ParseBool(value);
    else t->filter = ParseFilter(value);
    return true;
  }
  return false;
}

// ParseConfigKeyPass accepts only digits after the prefix, so "scale_x0" cannot match "scale" and
// the order of these tests does not matter. `alias` is accepted and has no effect. False means the
// key is not a pass key, or its number is outside the preset's passes.
bool ApplyPassKey(GlslShader *s, const char *key, const std::string &value, const std::string &preset_path) {
  GlslPass *p;
  if ((p = ParseConfigKeyPass(s, key, "shader"))) p->path = RelativeTo(preset_path, value);
  else if ((p = ParseConfigKeyPass(s, key, "filter_linear"))) p->filter = ParseFilter(value);
  else if ((p = ParseConfigKeyPass(s, key, "scale_type"))) p->scale_type_x = p->scale_type_y = ParseScaleType(value);
  else if ((p = ParseConfigKeyPass(s, key, "scale_type_x"))) p->scale_type_x = ParseScaleType(value);
  else if ((p = ParseConfigKeyPass(s, key, "scale_type_y"))) p->scale_type_y = ParseScaleType(value);
  else if ((p = ParseConfigKeyPass(s, key, "scale"))) p->scale_x = p->scale_y = strtof(value.c_str(), nullptr);
  else if ((p = ParseConfigKeyPass(s, key, "scale_x"))) p->scale_x = strtof(value.c_str(), nullptr);
  else if ((p = ParseConfigKeyPass(s, key, "scale_y"))) p->scale_y = strtof(value.c_str(), nullptr);
  else if ((p = ParseConfigKeyPass(s, key, "wrap_mode"))) p->wrap_mode = ParseWrapMode(value);
  else if ((p = ParseConfigKeyPass(s, key, "mipmap_input"))) p->mipmap_input = ParseBool(value);
  else if ((p = ParseConfigKeyPass(s, key, "frame_count_mod"))) p->frame_count_mod = (int)strtol(value.c_str(), nullptr, 10);
  else if ((p = ParseConfigKeyPass(s, key, "float_framebuffer"))) p->float_framebuffer = ParseBool(value);
  else if ((p = ParseConfigKeyPass(s, key, "srgb_framebuffer"))) p->srgb_framebuffer = ParseBool(value);
  else if ((p = ParseConfigKeyPass(s, key, "alias"))) {
  } else {
    return false;
  }
  return true;
}

// The preset's key = value lines. Null when the first key is not a valid
// `shaders` count (reported by the caller).
GlslShader *ReadPreset(const char *path, const std::string &text) {
  GlslShader *s = nullptr;
  bool textures_seen = false;
  int line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_no);
      continue;
    }
    const std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (!value.empty() && value[0] == '"') {
      const size_t q = value.find('"', 1);
      value = value.substr(1, q == std::string::npos ? std::string::npos : q - 1);
    }
    // The pass count must come first because the per-pass keys are checked against it. Nothing has
    // been allocated yet, so both failures can simply return.
    if (!s) {
      if (key != "shaders") {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_no);
        return nullptr;
      }
      const long n = strtol(value.c_str(), nullptr, 10);
      if (n < 1 || n > kGlslMaxPasses) return nullptr;
      s = NewShader((int)n);
      continue;
    }
    if (ApplyPassKey(s, key.c_str(), value, path)) continue;
    if (key == "textures") {
      // Only the first `textures` line counts; later ones are accepted and ignored.
      if (!textures_seen)
        for (const std::string &name : SplitList(value)) AddTexture(s, name);
      textures_seen = true;
      continue;
    }
    if (ApplyTextureKey(s, key, value, path)) continue;
    if (key == "parameters") {
      for (const std::string &name : SplitList(value)) AddParam(s, name);
      continue;
    }
    // Only names already on the list are found, so a parameter's value has to come after the
    // `parameters` line that names it; earlier it is reported as an unknown key. The same holds
    // for textures and their list.
    if (GlslParam *p = FindParam(s, key)) {
      p->value = strtof(value.c_str(), nullptr);
      p->set_by_preset = true;
      continue;
    }
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_no, key.c_str());
  }
  return s;
}

// ---- Source reader ------------------------------------------------------------------------

void ReadPragmaParameter(GlslShader *s, const char *rest) {
  const std::string name = TakeName(&rest);
  if (name.empty()) return;
  TakeName(&rest);  // the description
  char *end = nullptr;
  // Reads default, minimum and maximum in turn. strtof leaves end at its start when it finds no
  // number, so each missing one reads as 0. Anything after the maximum is ignored.
  const float def = strtof(rest, &end);
  rest = end;
  const float min = strtof(rest, &end);
  rest = end;
  const float max = strtof(rest, &end);
  GlslParam *p = AddParam(s, name);
  // A value set by the preset outranks the source's default. The range always comes from the
  // source, and when several passes declare the parameter the last one read wins.
  if (!p->set_by_preset) p->value = def;
  p->min = min;
  p->max = max;
}

// Canonical name of a file for the include-loop check.
std::string CanonicalName(const std::string &path) {
  char resolved[PATH_MAX];
  // Symbolic links and ".." are resolved, so a loop is found under another spelling of the path.
  // When that fails, as for a missing file, the path itself serves.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// One pass's source being read: the include chain (by canonical name) and
// what its includes may still open and read, so a fan-out of includes ends.
struct SourceRead {
  std::vector<std::string> open_files;
  IncludeBudget budget{kGlslMaxSourceFiles, kGlslMaxSourceBytes};
};

// False ends the pass's load: an include loop, too deep or too much to
// read, or a file that is refused. A missing file only warns.
bool ReadSource(GlslShader *s, const std::string &path, std::string *buffer, SourceRead *read) {
  std::vector<std::string> *open_files = &read->open_files;
  const std::string id = CanonicalName(path);
  for (const std::string &f : *open_files)
    if (f == id) {
      fprintf(stderr, "Shader file '%s' includes itself\n", path.c_str());
      return false;
    }
  // The pass's own file is read with an empty chain, so the size here is the number of includes
  // above this file, and exactly kGlslMaxIncludeDepth of them are allowed.
  if ((int)open_files->size() > kGlslMaxIncludeDepth) {
    fprintf(stderr, "Shader includes nested deeper than %d levels at file '%s'\n", kGlslMaxIncludeDepth,
            path.c_str());
    return false;
  }
  if (read->budget.Spent()) {
    fprintf(stderr, "Shader includes stopped at file '%s': one pass may read at most %d files or %zu bytes\n",
            path.c_str(), kGlslMaxSourceFiles, kGlslMaxSourceBytes);
    return false;
  }
  std::string text;
  const TextFileStatus status = ReadText(path, &text);
  // Charged before the status is looked at, so missing and refused files use up the file count
  // too. Their text is still empty and costs no bytes.
  read->budget.Charge(text.size());
  // A missing file counts as success and adds nothing. If it is the pass's own file, BuildPass
  // stops at the empty source instead.
  if (status != TextFileStatus::kRead) return status == TextFileStatus::kMissing;
  // On the chain only while its own lines are read: including a file twice side by side is fine,
  // including it from within itself is not.
  open_files->push_back(id);
  bool ok = true;
  size_t start = 0;
  while (ok && start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Only a directive at the very start of the line is seen; an indented one goes through to the
    // GLSL compiler as ordinary text. The included file's lines take the place of this line.
    if (line.rfind("#include", 0) == 0) {
      const char *rest = line.c_str() + 8;
      const std::string name = TakeName(&rest);
      ok = ReadSource(s, RelativeTo(path, name), buffer, read);
    } else if (line.rfind("#pragma parameter", 0) == 0) {
      ReadPragmaParameter(s, line.c_str() + 17);
    } else {
      buffer->append(line);
      buffer->push_back('\n');
    }
  }
  open_files->pop_back();
  return ok;
}

// ---- Pass building -------------------------------------------------------------------------

bool LinkPass(GlslPass *p) {
  gl.LinkProgram(p->program);
  GLint ok = 0, len = 0;
  char log[256];
  gl.GetProgramiv(p->program, GL_LINK_STATUS, &ok);
  gl.GetProgramInfoLog(p->program, sizeof log, &len, log);
  if (len < 0) len = 0;
  // Terminates the log at the length the driver reported. An empty log becomes "" here, so the
  // test below never reads uninitialised bytes.
  log[len < (GLint)sizeof log ? len : (GLint)sizeof log - 1] = 0;
  if (!ok || log[0])
    fprintf(stderr, "%s linking shader in file '%s':\n%s\n", ok ? "While" : "Error", p->path.c_str(), log);
  return ok != 0;
}

bool BuildPass(GlslShader *s, int index) {
  GlslPass *p = &s->pass[index];
  if (p->path.empty()) {
    fprintf(stderr, "shader%d attribute missing\n", index - 1);
    return false;
  }
  std::string source;
  // Reading the source also adds its parameters to s, which is why ranges and uniform locations
  // are dealt with only after every pass has been built.
  if (!GlslShader_ReadShaderFile(s, p->path.c_str(), &source)) return false;
  if (source.empty()) {
    fprintf(stderr, "Couldn't read shader in file '%s'\n", p->path.c_str());
    return false;
  }
  // Stored in the pass before anything can fail, so GlslShader_Destroy deletes it when compiling
  // or linking does not succeed.
  p->program = gl.CreateProgram();
  if (!GlslPass_Compile(p, GL_VERTEX_SHADER, source.data(), source.size()) ||
      !GlslPass_Compile(p, GL_FRAGMENT_SHADER, source.data(), source.size()) || !LinkPass(p))
    return false;
  gl.GenFramebuffers(1, &p->framebuffer);
  gl.GenTextures(1, &p->output.gl_texture);
  gl.BindTexture(GL_TEXTURE_2D, p->output.gl_texture);
  // OpenGL's default minifying filter expects mipmaps, and without them the texture would be
  // incomplete when sampled. Storage is given later, by BindTarget.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  return true;
}

// For the minifying filter only: OpenGL accepts no mipmap modes for magnification.
GLint MinFilter(GLint filter, bool mipmap) {
  if (!mipmap) return filter;
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Look-up textures are decoded to four channels whatever the file stores.
void LoadLookupTextures(GlslShader *s) {
  for (GlslTexture *t = s->first_texture; t; t = t->next) {
    gl.GenTextures(1, &t->gl_texture);
    gl.BindTexture(GL_TEXTURE_2D, t->gl_texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->wrap_mode);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->wrap_mode);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(t->filter, t->mipmap));
    if (t->path.empty()) continue;
    int w = 0, h = 0, channels = 0;
    std::string file, why;
    stbi_uc *data = nullptr;
    // The decoder takes the length as an int, hence the INT_MAX test.
    if (ReadTextFile(t->path.c_str(), kGlslMaxImageBytes, &file, &why) == TextFileStatus::kRead &&
        file.size() <= INT_MAX)
      data = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(file.data()), (int)file.size(), &w, &h,
                                   &channels, 4);
    // A picture that cannot be used costs only itself: the texture object stays without an image
    // and the shader still loads. `why` is empty when the file was read but could not be decoded
    // or has unsuitable dimensions.
    if (!data || w < 1 || h < 1 || w > s->max_texture_size || h > s->max_texture_size) {
      if (why.empty()) fprintf(stderr, "Unable to read PNG '%s'\n", t->path.c_str());
      else fprintf(stderr, "Unable to read PNG '%s': %s\n", t->path.c_str(), why.c_str());
      stbi_image_free(data);
      continue;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    stbi_image_free(data);
    if (t->mipmap) gl.GenerateMipmap(GL_TEXTURE_2D);
  }
  gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Runs after all sources are read, when the ranges are known: 0.8 from the preset with a range of
// 0 to 0.7 becomes 0.7. NaN fails both comparisons and becomes max.
void ClampParameters(GlslShader *s) {
  for (GlslParam *p = s->first_param; p; p = p->next)
    p->value = p->value < p->min ? p->min : (p->value < p->max ? p->value : p->max);
}

// Looks up the names a shader uses for one input picture: an empty prefix gives "Texture" and
// "TexCoord", "Orig" gives "OrigTexture" and "OrigTexCoord". A name the linked program does not
// use yields -1, which the drawing code takes as "skip".
GlslTextureUniforms LookUpBlock(GLuint program, const char *prefix) {
  char name[64];
  GlslTextureUniforms u;
  snprintf(name, sizeof name, "%sTexture", prefix);
  u.texture = gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", prefix);
  u.input_size = gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", prefix);
  u.texture_size = gl.GetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", prefix);
  u.tex_coord = gl.GetAttribLocation(program, name);
  return u;
}

void LookUpLocations(GlslShader *s, int index) {
  GlslPass *p = &s->pass[index];
  const GLuint prog = p->program;
  // glUniform calls act on the program in use. The matrix never changes and a program keeps its
  // uniforms, so setting it once here is enough.
  gl.UseProgram(prog);
  const GLint mvp = gl.GetUniformLocation(prog, "MVPMatrix");
  if (mvp >= 0) gl.UniformMatrix4fv(mvp, 1, GL_FALSE, kMvpMatrixOrtho);
  p->input = LookUpBlock(prog, "");
  p->output_size = gl.GetUniformLocation(prog, "OutputSize");
  p->frame_count = gl.GetUniformLocation(prog, "FrameCount");
  p->frame_direction = gl.GetUniformLocation(prog, "FrameDirection");
  p->lut_tex_coord = gl.GetAttribLocation(prog, "LUTTexCoord");
  p->vertex_coord = gl.GetAttribLocation(prog, "VertexCoord");
  p->orig = LookUpBlock(prog, "Orig");
  char prefix[32];
  // "Prev" is the picture one frame back and "Prev1" to "Prev6" are two to seven frames back.
  for (int k = 0; k < 7; ++k) {
    if (k == 0) snprintf(prefix, sizeof prefix, "Prev");
    else snprintf(prefix, sizeof prefix, "Prev%d", k);
    p->prev[k] = LookUpBlock(prog, prefix);
    // The history is as deep as the furthest picture any pass samples: "Prev2Texture" is k = 2 and
    // asks for 3 frames. Only the sampler counts, not sizes or coordinates on their own.
    if (p->prev[k].texture >= 0 && s->max_prev_frame < k + 1) s->max_prev_frame = k + 1;
  }
  for (int k = 0; k < s->n_pass; ++k) {
    snprintf(prefix, sizeof prefix, "Pass%d", k);
    p->pass[k] = LookUpBlock(prog, prefix);
    snprintf(prefix, sizeof prefix, "PassPrev%d", k);
    p->pass_prev[k] = LookUpBlock(prog, prefix);
  }
  int j = 0;
  for (GlslTexture *t = s->first_texture; t; t = t->next) p->lut_sampler[j++] = gl.GetUniformLocation(prog, t->name.c_str());
  // Stored per pass index because the same parameter has a different location in each program.
  for (GlslParam *q = s->first_param; q; q = q->next) q->uniform[index] = gl.GetUniformLocation(prog, q->name.c_str());
}

bool BuildAll(GlslShader *s) {
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &s->max_texture_size);
  gl.GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &s->max_texture_units);
  if (s->max_texture_size < 1) s->max_texture_size = 1;
  // Output sizes are kept as uint16_t, so a larger driver limit must not get past this point.
  if (s->max_texture_size > 65535) s->max_texture_size = 65535;
  for (int i = 1; i <= s->n_pass; ++i)
    if (!BuildPass(s, i)) return false;
  LoadLookupTextures(s);
  ClampParameters(s);
  // A second loop, after all passes are built, because a parameter declared in the last pass's
  // source may also be a uniform of the first pass.
  for (int i = 1; i <= s->n_pass; ++i) LookUpLocations(s, i);
  gl.UseProgram(0);
  // Gives the ring one spare texture per remembered frame. They sit in the top slots because those
  // are the ones handed out first: with a power-of-two slot count, frame 0 minus max_prev_frame
  // wraps round to slot kGlslHistorySlots - max_prev_frame.
  for (int i = 0; i < s->max_prev_frame; ++i) gl.GenTextures(1, &s->prev_frame[kGlslHistorySlots - 1 - i].gl_texture);
  gl.GenVertexArrays(1, &s->vertex_array);
  gl.GenBuffers(1, &s->vertex_buffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, s->vertex_buffer);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kTexCoords, kTexCoords, GL_STATIC_DRAW);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// "assets/shaders/..." is looked up beside the executable first.
std::string ResolvePresetPath(const char *path) {
  if (strncmp(path, "assets/shaders/", 15) == 0) {
    if (const char *base = sdl3::GetBasePath()) {
      // Only asked whether it may be read: opening a FIFO would wait.
      std::string full = std::string(base) + path;
      if (access(full.c_str(), R_OK) == 0) return full;
    }
  }
  return path;
}

// ---- Rendering ---------------------------------------------------------------------------

// Texture units and vertex attributes of one pass being drawn.
struct PassBinding {
  // `unit` is the next free texture unit; `enabled` remembers the attribute arrays switched on, so
  // DrawPass can switch them off after the draw.
  int unit, max_units;
  GLintptr coord_offset;
  GLint enabled[48];
  int n_enabled;
};

// The offset counts bytes into the buffer bound to GL_ARRAY_BUFFER, so GlslShader_Render must have
// bound the vertex buffer already. A location of -1 is skipped.
void EnableCoords(PassBinding &b, GLint location, GLintptr offset) {
  if (location < 0) return;
  gl.EnableVertexAttribArray((GLuint)location);
  gl.VertexAttribPointer((GLuint)location, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(offset));
  if (b.n_enabled < (int)(sizeof b.enabled / sizeof b.enabled[0])) b.enabled[b.n_enabled++] = location;
}

// Gives picture t the next free unit. When the shader does not sample it, or the units have run
// out, its sizes and coordinates are left unset as well and no unit is used up. Both size uniforms
// get the same numbers.
void BindBlock(PassBinding &b, const GlslTextureUniforms &u, const GlTextureRecord &t) {
  if (u.texture < 0 || b.unit >= b.max_units) return;
  gl.ActiveTexture(GL_TEXTURE0 + b.unit);
  gl.BindTexture(GL_TEXTURE_2D, t.gl_texture);
  gl.Uniform1i(u.texture, b.unit);
  b.unit++;
  if (u.input_size >= 0) gl.Uniform2f(u.input_size, t.width, t.height);
  if (u.texture_size >= 0) gl.Uniform2f(u.texture_size, t.width, t.height);
  EnableCoords(b, u.tex_coord, b.coord_offset);
}

// Sizes are worked out in double and clamped before they become integers:
// a preset's scale may be anything, NaN included.
int ClampSize(double v, int max) {
  // Written as a negated test so that NaN ends up at 1 along with zero, negative and fractional
  // sizes.
  if (!(v >= 1.0)) return 1;
  return v > max ? max : (int)v;
}

// One side of a pass's output, before clamping. `prev` is the same side of the input: 256 at
// source scale 2 gives 512. With no scale type, the last pass takes the viewport and ignores the
// scale, while earlier passes scale their input.
double ScaledSize(uint8_t type, float scale, int viewport, int prev, bool last) {
  switch (type) {
    case kScaleViewport: return (double)viewport * scale;
    case kScaleAbsolute: return scale;
    case kScaleSource: return (double)prev * scale;
    default: return last ? viewport : (double)prev * scale;
  }
}

// A pass that draws into a texture of its own is kept within
// kGlslMaxPassSide per side and kGlslMaxPassPixels in all, keeping its
// shape, so a preset cannot make one frame take seconds; the cut is said
// once per pass. The last pass draws the viewport whatever its size says.
void LimitPassSize(GlslPass *p, int index) {
  const int w = p->output.width, h = p->output.height;
  int nw = w < kGlslMaxPassSide ? w : kGlslMaxPassSide;
  int nh = h < kGlslMaxPassSide ? h : kGlslMaxPassSide;
  if ((long)nw * nh > kGlslMaxPassPixels) {
    // Area grows with the square of the sides, so each is multiplied by the square root of the
    // excess: an area four times the limit halves both. The loop below trims what is left when a
    // side was raised to 1.
    const double f = sqrt((double)kGlslMaxPassPixels / ((double)nw * nh));
    nw = nw * f >= 1.0 ? (int)(nw * f) : 1;
    nh = nh * f >= 1.0 ? (int)(nh * f) : 1;
    while ((long)nw * nh > kGlslMaxPassPixels) (nw > nh ? nw : nh)--;
  }
  if (nw == w && nh == h) return;
  if (!p->size_limit_reported)
    fprintf(stderr, "Shader pass %d: output of %dx%d is drawn at %dx%d (at most %d per side and %ld pixels)\n",
            index - 1, w, h, nw, nh, kGlslMaxPassSide, kGlslMaxPassPixels);
  p->size_limit_reported = true;
  // Stored back in the pass so that the texture, the viewport, the OutputSize uniform and any
  // later pass that scales from this one all use the reduced size.
  p->output.width = (uint16_t)nw;
  p->output.height = (uint16_t)nh;
}

// The pass's target: the caller's framebuffer for the last pass, else its
// own texture at the output size.
void BindTarget(GlslPass *p, bool last, GLint caller_fbo, int x, int y, int w, int h) {
  // The last pass fills the caller's rectangle, not its own output size, and its own texture gets
  // no storage.
  if (last) {
    gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)caller_fbo);
    gl.Viewport(x, y, w, h);
    return;
  }
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, p->output.gl_texture);
  // The storage is defined anew on every draw, so a changed window or input size needs no separate
  // handling. The old contents are lost, which does no harm since the strip covers the whole
  // viewport. sRGB wins when both formats are asked for.
  if (p->srgb_framebuffer) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p->output.width, p->output.height, 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, nullptr);
    gl.Enable(GL_FRAMEBUFFER_SRGB);
  } else if (p->float_framebuffer) {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p->output.width, p->output.height, 0, GL_RGBA, GL_FLOAT, nullptr);
  } else {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p->output.width, p->output.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  nullptr);
  }
  gl.Viewport(0, 0, p->output.width, p->output.height);
  gl.BindFramebuffer(GL_FRAMEBUFFER, p->framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->output.gl_texture, 0);
}

// Filter and wrap mode belong to the texture object in OpenGL, not to the program, so they are set
// on the input before each pass, replacing what an earlier use of the texture left there.
void SetInputSampling(const GlslPass *p, const GlTextureRecord &in, bool last) {
  GLint filter = p->filter;
  // Without a filter from the preset, only the last pass follows the user's linear filtering
  // setting; the others stay sharp.
  if (!filter) filter = last && g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, in.gl_texture);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilter(filter, p->mipmap_input));
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p->wrap_mode);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p->wrap_mode);
  // The input has new contents every frame, so its smaller levels must be rebuilt each time. A
  // width of 0 means there is no picture to build them from.
  if (p->mipmap_input && in.width > 0) gl.GenerateMipmap(GL_TEXTURE_2D);
}

// Draws pass i (from 1) with the previous pass's output as input. Passes must run in ascending
// order, because each one's size and picture depend on those before it.
void DrawPass(GlslShader *s, int i, GLint caller_fbo, int x, int y, int w, int h) {
  GlslPass *p = &s->pass[i];
  const GlslPass *prev = &s->pass[i - 1];
  const bool last = i == s->n_pass;
  p->output.width = (uint16_t)ClampSize(ScaledSize(p->scale_type_x, p->scale_x, w, prev->output.width, last),
                                        s->max_texture_size);
  p->output.height = (uint16_t)ClampSize(ScaledSize(p->scale_type_y, p->scale_y, h, prev->output.height, last),
                                         s->max_texture_size);
  if (!last) LimitPassSize(p, i);
  BindTarget(p, last, caller_fbo, x, y, w, h);
  // Comes after BindTarget, which leaves the target's own texture on unit 0; binding the input
  // here keeps the pass from sampling the texture it draws into.
  SetInputSampling(p, prev->output, last);
  gl.UseProgram(p->program);

  PassBinding b{};
  b.max_units = s->max_texture_units;
  b.coord_offset = last ? kLastPassCoordOffset : 0;
  // First to take a unit, so the main input gets unit 0 when the shader samples it; the optional
  // pictures share whatever units remain.
  BindBlock(b, p->input, prev->output);
  if (p->output_size >= 0) gl.Uniform2f(p->output_size, p->output.width, p->output.height);
  // With a modulus of 60, frame 125 is passed as 5; a modulus of 0 passes the running count.
  if (p->frame_count >= 0)
    gl.Uniform1i(p->frame_count, (GLint)(p->frame_count_mod ? s->frame_count % (uint32_t)p->frame_count_mod
                                                            : s->frame_count));
  if (p->frame_direction >= 0) gl.Uniform1i(p->frame_direction, 1);
  EnableCoords(b, p->lut_tex_coord, b.coord_offset);
  EnableCoords(b, p->vertex_coord, 0);
  BindBlock(b, p->orig, s->pass[0].output);
  for (int k = 0; k < s->max_prev_frame; ++k) {
    // k = 0 is the latest earlier picture: at frame_count 6 it is the one stored by frame 5, and k
    // = 1 the one from frame 4. Slots not yet filled have width 0 and are skipped.
    const GlTextureRecord &t = s->prev_frame[(s->frame_count - 1 - (uint32_t)k) % kGlslHistorySlots];
    if (t.width) BindBlock(b, p->prev[k], t);
  }
  int j = 0;
  for (GlslTexture *t = s->first_texture; t; t = t->next, ++j) {
    // The loop header advances j even when a texture is skipped, which keeps it in step with the
    // list order used by LookUpLocations.
    if (p->lut_sampler[j] < 0 || b.unit >= b.max_units) continue;
    gl.ActiveTexture(GL_TEXTURE0 + b.unit);
    gl.BindTexture(GL_TEXTURE_2D, t->gl_texture);
    gl.Uniform1i(p->lut_sampler[j], b.unit++);
  }
  // Pass<k> counts from the first pass and PassPrev<k> backwards from this one: in pass 3, Pass1
  // and PassPrev2 are both the output of pass 1. Only finished passes are reachable.
  for (int k = 1; k < i; ++k) {
    BindBlock(b, p->pass[k], s->pass[k].output);
    BindBlock(b, p->pass_prev[k], s->pass[i - k].output);
  }
  for (GlslParam *q = s->first_param; q; q = q->next)
    if (q->uniform[i] >= 0) gl.Uniform1f(q->uniform[i], q->value);

  gl.ActiveTexture(GL_TEXTURE0);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // All passes share one vertex array object, so an attribute left enabled would carry over into
  // the next program's draw.
  for (int k = 0; k < b.n_enabled; ++k) gl.DisableVertexAttribArray((GLuint)b.enabled[k]);
  // Undoes the switch made in BindTarget, under the same condition, so later passes and the
  // caller's drawing are not sRGB-encoded.
  if (!last && p->srgb_framebuffer) gl.Disable(GL_FRAMEBUFFER_SRGB);
}

}  // namespace

// ---- Interface -------------------------------------------------------------------------------

GlslPass *ParseConfigKeyPass(GlslShader *shader, const char *key, const char *prefix) {
  // The key must be the prefix followed by digits alone. "shader0" is the first pass and gives
  // pass[1], while "shaders" gives null.
  const size_t n = strlen(prefix);
  if (strncmp(key, prefix, n) != 0) return nullptr;
  const char *digits = key + n;
  // At most three digits, so atoi cannot overflow.
  if (!*digits || strlen(digits) > 3) return nullptr;
  for (const char *c = digits; *c; ++c)
    if (*c < '0' || *c > '9') return nullptr;
  const int index = atoi(digits);
  if (index >= shader->n_pass) return nullptr;
  return &shader->pass[index + 1];
}

bool GlslShader_ReadShaderFile(GlslShader *shader, const char *path, std::string *buffer) {
  // A new chain and a full budget for every call, so one pass's includes do not count against the
  // next.
  SourceRead read;
  return ReadSource(shader, path, buffer, &read);
}

// Compiles the source for one stage and attaches it to pass->program, which must exist already.
// Warnings are printed even on success.
bool GlslPass_Compile(GlslPass *pass, GLenum stage, const char *source, size_t length) {
  const char *version = "#version 330\n";
  size_t version_len = strlen(version);
  if (length >= 8 && strncmp(source, "#version", 8) == 0) {
    const char *nl = static_cast<const char *>(memchr(source, '\n', length));
    // GLSL requires #version ahead of everything but comments and blanks, so the source's own line
    // is split off and the defines go in after it. "#version 130\n" moves 13 bytes; without a line
    // end the whole text is the version line.
    version = source;
    version_len = nl ? (size_t)(nl - source) + 1 : length;
    source += version_len;
    length -= version_len;
  }
  const char *prefix = stage == GL_VERTEX_SHADER ? kVertexPrefix : kFragmentPrefix;
  const GLchar *strings[3] = {version, prefix, source};
  const GLint lengths[3] = {(GLint)version_len, (GLint)strlen(prefix), (GLint)length};
  const GLuint shader = gl.CreateShader(stage);
  gl.ShaderSource(shader, 3, strings, lengths);
  gl.CompileShader(shader);
  GLint ok = 0, len = 0;
  char log[256];
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  gl.GetShaderInfoLog(shader, sizeof log, &len, log);
  if (len < 0) len = 0;
  log[len < (GLint)sizeof log ? len : (GLint)sizeof log - 1] = 0;
  const char *stage_name = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  if (!ok || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", stage_name,
            pass->path.c_str(), log);
  if (ok) gl.AttachShader(pass->program, shader);
  // An attached shader is only marked here and lives on until its program is deleted; one that
  // failed to compile goes at once.
  gl.DeleteShader(shader);
  return ok != 0;
}

GlslShader *GlslShader_CreateFromFile(const char *path_in) {
  const std::string path = ResolvePresetPath(path_in);
  GlslShader *s = nullptr;
  const size_t len = path.size();
  // A bare .glsl file becomes a one-pass preset without scale keys, so it draws straight into the
  // viewport. The ending is case-sensitive; anything else is read as a preset.
  if (len > 4 && path.compare(len - 5, 5, ".glsl") == 0) {
    s = NewShader(1);
    s->pass[1].path = path;
  } else {
    std::string text;
    if (ReadText(path, &text) != TextFileStatus::kRead) return nullptr;
    s = ReadPreset(path.c_str(), text);
    if (!s) {
      fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
      return nullptr;
    }
  }
  // Destroy tests each object name for 0, so it can also clean up a shader that was only partly
  // built.
  if (!BuildAll(s)) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  return s;
}

// Draws *input through all passes into the rectangle of the framebuffer bound on entry. When a
// pass samples earlier frames the shader keeps the input texture and puts a different one into
// *input, so the caller must use the record as it stands after the call, whose width may be 0.
void GlslShader_Render(GlslShader *s, GlTextureRecord *input, int x, int y, int w, int h) {
  s->pass[0].output = *input;
  GLint caller_fbo = 0;
  gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &caller_fbo);
  gl.BindVertexArray(s->vertex_array);
  gl.BindBuffer(GL_ARRAY_BUFFER, s->vertex_buffer);
  for (int i = 1; i <= s->n_pass; ++i) DrawPass(s, i, caller_fbo, x, y, w, h);
  gl.BindFramebuffer(GL_FRAMEBUFFER, (GLuint)caller_fbo);
  gl.UseProgram(0);
  gl.BindTexture(GL_TEXTURE_2D, 0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  gl.BindVertexArray(0);
  // The picture just drawn joins the history; the caller gets the texture
  // of the picture that has just left it.
  if (s->max_prev_frame > 0) {
    // With max_prev_frame 2 at frame 5, picture 5 goes in and picture 3 comes out, leaving 4 and 5
    // for frame 6. The incoming picture must not land on the outgoing slot, so the ring needs more
    // slots than max_prev_frame.
    s->prev_frame[s->frame_count % kGlslHistorySlots] = *input;
    GlTextureRecord &oldest = s->prev_frame[(s->frame_count - (uint32_t)s->max_prev_frame) % kGlslHistorySlots];
    *input = oldest;
    // The texture now belongs to the caller; clearing the slot keeps Destroy from deleting it.
    oldest = GlTextureRecord{};
  }
  s->frame_count++;
}

void GlslShader_Destroy(GlslShader *s) {
  if (!s) return;
  // Starts at 1 because pass[0].output is only a copy of the record passed to Render, not a
  // texture this shader made.
  for (int i = 1; i <= s->n_pass; ++i) {
    GlslPass *p = &s->pass[i];
    if (p->program) gl.DeleteProgram(p->program);
    if (p->framebuffer) gl.DeleteFramebuffers(1, &p->framebuffer);
    if (p->output.gl_texture) gl.DeleteTextures(1, &p->output.gl_texture);
  }
  for (GlslTexture *t = s->first_texture; t;) {
    GlslTexture *next = t->next;
    if (t->gl_texture) gl.DeleteTextures(1, &t->gl_texture);
    delete t;
    t = next;
  }
  for (GlslParam *p = s->first_param; p;) {
    GlslParam *next = p->next;
    delete p;
    p = next;
  }
  // Covers both the pictures taken over from the caller and the spare textures not yet handed out.
  for (GlTextureRecord &r : s->prev_frame)
    if (r.gl_texture) gl.DeleteTextures(1, &r.gl_texture);
  if (s->vertex_buffer) gl.DeleteBuffers(1, &s->vertex_buffer);
  if (s->vertex_array) gl.DeleteVertexArrays(1, &s->vertex_array);
  delete s;
}
