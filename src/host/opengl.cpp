// The OpenGL backend behind RendererFuncs: one texture that takes the host
// picture each presentation, a letterboxed quad or the shader preset to
// draw it, swap-interval control, and window screenshots as BMP files with
// a fading white flash after each.
#include "host/opengl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/gl_functions.h"
#include "host/glsl_shader.h"
#include "host/host_die.h"
#include "host/host_report.h"
#include "host/qir_config.h"

namespace {

// Borrowed from the caller of Init: Destroy clears the pointer but leaves the window alone.
sdl3::Window *g_window_gl;
sdl3::GLContext g_context;
// Once set, g_vsync_override wins over DisableFrameDelay; nothing here clears it again.
bool g_vsync_set;
int g_vsync_override;
OpenGLViewportHook g_compute_viewport;
// Plain host memory, independent of the GL context, so Destroy leaves it in place for a later
// Init.
uint32_t *g_screen_buffer;
size_t g_screen_buffer_size;  // capacity in pixels; only grows
// Size of the last picture BeginDraw gave a buffer for; EndDraw uploads and letterboxes with it.
int g_draw_width, g_draw_height;
GlTextureRecord g_texture;
GLuint g_VAO, g_VBO, g_program, g_flash_program;
GLint g_flash_color = -1;
GlslShader *g_glsl_shader;
// The setting g_glsl_shader was made from. g_shader_resolved tells "nothing tried yet" apart from
// "tried with an empty path".
char g_shader_path[1024];
bool g_shader_resolved;
bool g_want_screenshot;
// A NowSeconds() value while a flash is running, negative when there is none.
double g_screenshot_flash_start_time = -1;

constexpr double kFlashSeconds = 0.15;

// x, y, z, u, v: a triangle strip over the whole viewport, texture row 0
// (the picture's top row) at the top.
const float kVertices[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};

const char kVertexSource[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() { gl_Position = vec4(aPos, 1.0); TexCoord = aTexCoord; }\n";
const char kPictureSource[] =
    "#version 330 core\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "void main() { FragColor = vec4(texture(texture1, TexCoord).rgb, 1.0); }\n";
const char kFlashSource[] =
    "#version 330 core\n"
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() { FragColor = color; }\n";

// The counter's starting point is arbitrary, so only differences between two results mean
// anything.
double NowSeconds() {
  return (double)sdl3::GetPerformanceCounter() / (double)sdl3::GetPerformanceFrequency();
}

// Acts on the current context, so Init calls it after creating one and Reconfigure after making it
// current.
void ApplySwapInterval() {
  if (g_vsync_set) {
    if (!sdl3::GL_SetSwapInterval(g_vsync_override) && g_vsync_override < 0) sdl3::GL_SetSwapInterval(1);
  } else {
    sdl3::GL_SetSwapInterval(g_config.DisableFrameDelay ? 0 : 1);
  }
}

void ApplyShaderSetting() {
  const char *want = g_config.Shader ? g_config.Shader : "";
  // The path is remembered even when loading gave null, so a preset that failed is not tried again
  // on each Reconfigure, only once the setting changes or after Destroy.
  if (g_shader_resolved && strcmp(want, g_shader_path) == 0) return;
  GlslShader_Destroy(g_glsl_shader);
  g_glsl_shader = nullptr;
  snprintf(g_shader_path, sizeof g_shader_path, "%s", want);
  g_shader_resolved = true;
  if (want[0]) g_glsl_shader = GlslShader_CreateFromFile(want);
}

// A failed compile or link prints the driver's log; the backend goes on.
GLuint CompileStage(GLenum stage, const char *source) {
  GLuint shader = gl.CreateShader(stage);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    printf("%s\n", log);
  }
  // The caller owns the shader object, even one that did not compile, and has to delete it.
  return shader;
}

// Both programs share the vertex shader, so it stays the caller's to delete; the fragment shader
// belongs to this call alone.
GLuint BuildProgram(GLuint vertex, const char *fragment_source) {
  GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, fragment_source);
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vertex);
  gl.AttachShader(program, fragment);
  gl.LinkProgram(program);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
    printf("%s\n", log);
  }
  // GL only marks an attached shader for deletion: it lives on until the program lets go of it.
  gl.DeleteShader(fragment);
  return program;
}

void CreateQuadAndPrograms() {
  gl.GenTextures(1, &g_texture.gl_texture);
  gl.GenBuffers(1, &g_VBO);
  gl.GenVertexArrays(1, &g_VAO);
  gl.BindVertexArray(g_VAO);
  gl.BindBuffer(GL_ARRAY_BUFFER, g_VBO);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  // A vertex is five floats, 20 bytes apart: the position starts at byte 0 and the texture
  // coordinate at byte 12.
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void *>(3 * sizeof(float)));
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  gl.BindVertexArray(0);
  // The vertex array has already recorded which buffer its attributes read, so unbinding the
  // buffer here loses nothing.
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
  GLuint vertex = CompileStage(GL_VERTEX_SHADER, kVertexSource);
  g_program = BuildProgram(vertex, kPictureSource);
  g_flash_program = BuildProgram(vertex, kFlashSource);
  gl.DeleteShader(vertex);
  g_flash_color = gl.GetUniformLocation(g_flash_program, "color");
}

// Same size as the texture's storage: replace its contents; otherwise
// define new storage. The host's 0xAARRGGBB words read as BGRA bytes.
void UploadPicture() {
  // Without a picture the texture keeps what it had, and EndDraw draws that.
  if (!g_screen_buffer || g_draw_width <= 0 || g_draw_height <= 0) return;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, g_texture.gl_texture);
  // For example, a 256 x 224 picture after a 512 x 448 one defines new storage, and the next 256 x
  // 224 picture only replaces the contents.
  if (g_draw_width == g_texture.width && g_draw_height == g_texture.height) {
    // No row length is given to GL, so rows have to be packed; that matches the pitch of width * 4
    // handed out by BeginDraw.
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g_draw_width, g_draw_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     g_screen_buffer);
  } else {
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, g_draw_width, g_draw_height, 0, GL_BGRA,
                  GL_UNSIGNED_INT_8_8_8_8_REV, g_screen_buffer);
    g_texture.width = (uint16_t)g_draw_width;
    g_texture.height = (uint16_t)g_draw_height;
  }
}

// The rectangle's y counts from the window's top and GL's from the bottom: with a window 720 high,
// y 10 and height 600, the viewport starts at 720 - 10 - 600 = 110.
void DrawPlainQuad(const sdl3::Rect &r, int window_h) {
  gl.Viewport(r.x, window_h - r.y - r.h, r.w, r.h);
  gl.UseProgram(g_program);
  const GLint filter = g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, g_texture.gl_texture);
  // Set on each draw, so a changed LinearFiltering shows in the next picture without a
  // Reconfigure.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // Clamping keeps linear filtering from blending an edge pixel with the opposite edge of the
  // picture.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.BindVertexArray(g_VAO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(0);
}

// White over the whole window, fading from alpha 0.5 to 0 in 0.15 s.
void DrawFlash(int window_w, int window_h) {
  if (g_screenshot_flash_start_time < 0) return;
  const double t = NowSeconds() - g_screenshot_flash_start_time;
  if (t >= kFlashSeconds) {
    g_screenshot_flash_start_time = -1;
    return;
  }
  // The picture may have left the viewport at its letterboxed rectangle; the flash covers the bars
  // as well.
  gl.Viewport(0, 0, window_w, window_h);
  gl.Enable(GL_BLEND);
  gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.UseProgram(g_flash_program);
  // At t = 0.05 s a third of the time has passed, so alpha is (1 - 1/3) * 0.5, about 0.33.
  gl.Uniform4f(g_flash_color, 1, 1, 1, (float)((1.0 - t / kFlashSeconds) * 0.5));
  gl.BindVertexArray(g_VAO);
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl.BindVertexArray(0);
  // Blending is on for the flash alone; left enabled, it would mix the next picture with what lies
  // beneath it.
  gl.Disable(GL_BLEND);
}

// Stores the low byte first, as BMP requires, whatever the host's byte order or the alignment of
// p: 54 becomes 36 00 in hex.
void PutU16(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void PutU32(uint8_t *p, uint32_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, v >> 16);
}

// Opens <stem>.bmp, else <stem>_2.bmp, <stem>_3.bmp..., never an existing
// file. -1 (after the message) when none could be created.
int CreateExclusive(const char *stem, char *path, size_t size) {
  // Tries the plain name and then suffixes _2 to _999 before giving up.
  for (int n = 1; n < 1000; ++n) {
    if (n == 1) snprintf(path, size, "%s.bmp", stem);
    else snprintf(path, size, "%s_%d.bmp", stem, n);
    // O_EXCL makes the check for an existing file and its creation one step, so a file that
    // appears in between is not overwritten.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Any other error, such as a missing directory, would hit the next name too.
    if (errno != EEXIST) break;
  }
  fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
  return -1;
}

}  // namespace

// ---- Table and settings -------------------------------------------------------------------

void OpenGLRenderer_Create(RendererFuncs *funcs) {
  sdl3::GL_SetCoreProfile(3, 3);
  *funcs = {OpenGLRenderer_Init, OpenGLRenderer_Destroy, OpenGLRenderer_GetOutputSize,
            OpenGLRenderer_BeginDraw, OpenGLRenderer_EndDraw, OpenGLRenderer_Reconfigure};
}

// The hook receives the letterboxed rectangle in EndDraw and may change it in place; null goes
// back to plain letterboxing.
extern "C" void vornak_opengl_set_viewport(OpenGLViewportHook hook) { g_compute_viewport = hook; }

// Only stores the value: it takes effect at the next Init or Reconfigure.
extern "C" void vornak_opengl_set_vsync(int interval) {
  g_vsync_set = true;
  g_vsync_override = interval;
}

// A flag rather than a count, so several requests before one EndDraw give one screenshot.
void OpenGLRenderer_RequestScreenshot(void) { g_want_screenshot = true; }

const GlslShader *OpenGLRenderer_Shader(void) { return g_glsl_shader; }

bool OpenGLRenderer_Init(sdl3::Window *window) {
  g_window_gl = window;
  g_context = sdl3::GL_CreateContext(window);
  if (!g_context) {
    printf("Failed to create OpenGL context: %s\n", sdl3::GetError());
    return false;
  }
  ApplySwapInterval();
  // The gl table can be filled only once a context is current, and everything below calls through
  // it.
  if (!GlLoadFunctions() || GlContextVersion() < 33) Die("You need OpenGL 3.3");
  CreateQuadAndPrograms();
  ApplyShaderSetting();
  return true;
}

void OpenGLRenderer_ReportDriver(void) {
  // The table entry is null until GlLoadFunctions has filled it.
  if (!gl.GetString) return;
  const char *renderer = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
  const char *version = reinterpret_cast<const char *>(gl.GetString(GL_VERSION));
  host_report_breadcrumb("GL_RENDERER: %s", renderer ? renderer : "(unknown)");
  host_report_breadcrumb("GL_VERSION: %s", version ? version : "(unknown)");
}

// Frees what Init made in its context, then the context, so a later Init
// (on another window) starts from nothing of the old context's.
void OpenGLRenderer_Destroy(void) {
  // Covers a second Destroy and an Init that got no context.
  if (!g_context) return;
  // GL deletes objects of the current context, so this one has to be current before the calls
  // below.
  sdl3::GL_MakeCurrent(g_window_gl, g_context);
  GlslShader_Destroy(g_glsl_shader);
  g_glsl_shader = nullptr;
  // Forgetting the path makes the next Init load the preset again; otherwise an unchanged setting
  // would look done while no shader exists.
  g_shader_resolved = false;
  g_shader_path[0] = 0;
  gl.DeleteProgram(g_program);
  gl.DeleteProgram(g_flash_program);
  gl.DeleteVertexArrays(1, &g_VAO);
  gl.DeleteBuffers(1, &g_VBO);
  gl.DeleteTextures(1, &g_texture.gl_texture);
  g_program = g_flash_program = g_VAO = g_VBO = 0;
  g_flash_color = -1;
  // The recorded size has to go with the texture: a stale one could send the next upload to
  // TexSubImage2D on a texture without storage.
  g_texture = GlTextureRecord{};
  sdl3::GL_DestroyContext(g_context);
  g_context = nullptr;
  g_window_gl = nullptr;
}

bool OpenGLRenderer_GetOutputSize(int *width, int *height) {
  return g_window_gl && sdl3::GetWindowSizeInPixels(g_window_gl, width, height);
}

// The argument is ignored; the interval comes from the override or g_config.
void OpenGLRenderer_Reconfigure(int) {
  if (!g_context) return;
  sdl3::GL_MakeCurrent(g_window_gl, g_context);
  ApplySwapInterval();
  ApplyShaderSetting();
}

// ---- Presentation --------------------------------------------------------------------------

void OpenGLRenderer_BeginDraw(int width, int height, uint32_t **pixels, int *pitch) {
  *pixels = nullptr;
  // The caller recognises failure by the null pixels; pitch is not written then.
  if (width <= 0 || height <= 0) return;
  const size_t need = (size_t)width * (size_t)height;
  if (need > g_screen_buffer_size) {
    // The old picture is not carried over, so no copy is needed. Pixel pointers from earlier
    // BeginDraw calls are invalid after this.
    free(g_screen_buffer);
    g_screen_buffer = static_cast<uint32_t *>(malloc(need * 4));
    // A capacity of 0 after a failed allocation makes the next BeginDraw try again.
    g_screen_buffer_size = g_screen_buffer ? need : 0;
    if (!g_screen_buffer) return;
  }
  g_draw_width = width;
  g_draw_height = height;
  *pixels = g_screen_buffer;
  *pitch = width * 4;
}

void OpenGLRenderer_EndDraw(void) {
  int W = 0, H = 0;
  // An unknown window size counts as 0 x 0, and SaveScreenshotBmp then writes nothing.
  if (!sdl3::GetWindowSizeInPixels(g_window_gl, &W, &H)) W = H = 0;
  sdl3::Rect r = RendererLetterbox(g_draw_width, g_draw_height, W, H, g_config.DisplayAspect,
                                   g_config.IgnoreAspectRatio);
  if (g_compute_viewport) {
    DesktopViewportRect v{r.x, r.y, r.w, r.h};
    g_compute_viewport(g_draw_width, g_draw_height, W, H, &v);
    r = {v.x, v.y, v.w, v.h};
  }
  UploadPicture();
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // Clearing ignores the viewport, so this also blackens the bars around the picture.
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  // The rectangle counts rows from the top; GL's viewport from the bottom.
  if (g_glsl_shader)
    GlslShader_Render(g_glsl_shader, &g_texture, r.x, H - r.y - r.h, r.w, r.h);
  else
    DrawPlainQuad(r, H);
  // Has to come before the flash, which would otherwise be in the image, and before the swap,
  // after which the back buffer's contents are undefined.
  if (g_want_screenshot) {
    g_want_screenshot = false;
    SaveScreenshotBmp(W, H);
  }
  DrawFlash(W, H);
  sdl3::GL_SwapWindow(g_window_gl);
}

// ---- Screenshots -----------------------------------------------------------------------------

bool WriteScreenshotBmp(const char *stem, const uint8_t *bgra, int width, int height, char *path_out,
                        size_t path_size) {
  // From here on the file exists, so each failure below removes it rather than leave an empty or
  // partial one.
  const int fd = CreateExclusive(stem, path_out, path_size);
  if (fd < 0) return false;
  FILE *f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    remove(path_out);
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path_out);
    return false;
  }
  // A 1280 x 720 window gives 3686400 bytes of pixels and a file of 3686454.
  const uint32_t image_size = (uint32_t)width * (uint32_t)height * 4;
  uint8_t header[54] = {'B', 'M'};
  PutU32(header + 2, image_size + 54);
  // The pixels start after the 14-byte file header and the 40-byte info header.
  PutU32(header + 10, 54);
  PutU32(header + 14, 40);
  PutU32(header + 18, (uint32_t)width);
  PutU32(header + 22, (uint32_t)height);  // positive: rows bottom-up
  PutU16(header + 26, 1);
  // Pixels of 32 bits make each row a multiple of four bytes, so BMP's row padding is not needed.
  // The fields left at zero include the compression, where 0 means uncompressed.
  PutU16(header + 28, 32);
  PutU32(header + 34, image_size);
  bool ok = fwrite(header, 1, sizeof header, f) == sizeof header &&
            fwrite(bgra, 1, image_size, f) == image_size;
  // fclose is called first so that the file is closed even after a failed write; buffered data may
  // also fail only here.
  ok = fclose(f) == 0 && ok;
  if (!ok) {
    remove(path_out);
    fprintf(stderr, "Screenshot: couldn't write '%s'\n", path_out);
  }
  return ok;
}

void SaveScreenshotBmp(int width, int height) {
  if (width <= 0 || height <= 0) return;
  uint8_t *pixels = static_cast<uint8_t *>(malloc((size_t)width * (size_t)height * 4));
  if (!pixels) return;
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL returns the bottom row first, the order a BMP of positive height stores, so no flip is
  // needed.
  gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  // The result is not checked: if the directory is missing, creating the file fails and is
  // reported there.
  MkDir("screenshots");
  struct tm tm_now{};
  const time_t t = time(nullptr);
  if (!localtime_r(&t, &tm_now)) tm_now = tm{};  // 1900, 1, 0, 0:00:00
  char stem[96], path[128];
  snprintf(stem, sizeof stem, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d", tm_now.tm_year + 1900,
           tm_now.tm_mon + 1, tm_now.tm_mday, tm_now.tm_hour, tm_now.tm_min, tm_now.tm_sec);
  const bool ok = WriteScreenshotBmp(stem, pixels, width, height, path, sizeof path);
  free(pixels);
  if (!ok) return;
  printf("Screenshot saved: %s\n", path);
  // Starts the flash only for a saved file; EndDraw draws its first step in the same presentation.
  g_screenshot_flash_start_time = NowSeconds();
}
