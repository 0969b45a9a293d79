// The ImGui renderer on a real window under Xvfb: an OpenGL 3.3 core
// context through the SDL layer, the fixture picture blitted into the back
// buffer, the menu drawn over it with ImGui's OpenGL3 backend, and the
// frame read back. The same test host sequence drawn by the software
// renderer puts its panel at the same place.
#include <GL/glcorearb.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/recomp_runtime_ui_state.h"
#include "platform/sdl/sdl3.h"
#include "runtime_ui/test_host.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb rgb_of(uint32_t argb) { return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)}; }

bool near(const Rgb &a, const Rgb &b, int tolerance) {
  return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

std::string text_of(const Rgb &c) {
  char buf[48];
  snprintf(buf, sizeof buf, "(%d,%d,%d)", c.r, c.g, c.b);
  return buf;
}

// GL entry points through the SDL layer.
struct Gl {
  PFNGLGENTEXTURESPROC GenTextures;
  PFNGLBINDTEXTUREPROC BindTexture;
  PFNGLTEXIMAGE2DPROC TexImage2D;
  PFNGLTEXPARAMETERIPROC TexParameteri;
  PFNGLDELETETEXTURESPROC DeleteTextures;
  PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
  PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
  PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
  PFNGLBLITFRAMEBUFFERPROC BlitFramebuffer;
  PFNGLVIEWPORTPROC Viewport;
  PFNGLREADPIXELSPROC ReadPixels;
  PFNGLREADBUFFERPROC ReadBuffer;
  PFNGLGETERRORPROC GetError;

  bool load() {
    auto get = [](const char *name) { return sdl3::GL_GetProcAddress(name); };
    GenTextures = reinterpret_cast<PFNGLGENTEXTURESPROC>(get("glGenTextures"));
    BindTexture = reinterpret_cast<PFNGLBINDTEXTUREPROC>(get("glBindTexture"));
    TexImage2D = reinterpret_cast<PFNGLTEXIMAGE2DPROC>(get("glTexImage2D"));
    TexParameteri = reinterpret_cast<PFNGLTEXPARAMETERIPROC>(get("glTexParameteri"));
    DeleteTextures = reinterpret_cast<PFNGLDELETETEXTURESPROC>(get("glDeleteTextures"));
    GenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(get("glGenFramebuffers"));
    BindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(get("glBindFramebuffer"));
    FramebufferTexture2D = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(get("glFramebufferTexture2D"));
    DeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(get("glDeleteFramebuffers"));
    BlitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(get("glBlitFramebuffer"));
    Viewport = reinterpret_cast<PFNGLVIEWPORTPROC>(get("glViewport"));
    ReadPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(get("glReadPixels"));
    ReadBuffer = reinterpret_cast<PFNGLREADBUFFERPROC>(get("glReadBuffer"));
    GetError = reinterpret_cast<PFNGLGETERRORPROC>(get("glGetError"));
    return GenTextures && BindTexture && TexImage2D && TexParameteri && DeleteTextures && GenFramebuffers &&
           BindFramebuffer && FramebufferTexture2D && DeleteFramebuffers && BlitFramebuffer && Viewport &&
           ReadPixels && ReadBuffer && GetError;
  }
};

// SDL video comes up once and is never shut down: the display connection
// and the GL driver it loaded stay mapped until the leak check at exit, so
// what the display stack keeps until then stays attributable to it (and
// suppressed), instead of showing as allocations of an unloaded module.
class SdlVideo : public testing::Environment {
 public:
  void SetUp() override { up_ = sdl3::Init(sdl3::kInitVideo); }
  bool up() const { return up_; }

 private:
  bool up_ = false;
};

SdlVideo *const g_sdl_video = static_cast<SdlVideo *>(testing::AddGlobalTestEnvironment(new SdlVideo));

// A window with a GL context and an ImGui context on its OpenGL3 backend.
class GlImGuiWindow {
 public:
  bool open(int width, int height, std::string *error) {
    if (!g_sdl_video->up()) return fail(error, "SDL init");
    if (!sdl3::GL_SetCoreProfile(3, 3)) return fail(error, "core profile");
    window_ = sdl3::CreateWindow("runtime menu", width, height, sdl3::kWindowOpenGL);
    if (!window_) return fail(error, "window");
    context_ = sdl3::GL_CreateContext(window_);
    if (!context_ || !sdl3::GL_MakeCurrent(window_, context_)) return fail(error, "context");
    if (!gl.load()) return fail(error, "GL entry points");
    if (!sdl3::GetWindowSizeInPixels(window_, &width_, &height_)) return fail(error, "drawable size");
    imgui_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(float(width_), float(height_));
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail(error, "ImGui OpenGL3 backend");
    backend_up_ = true;
    return true;
  }
  ~GlImGuiWindow() {
    if (backend_up_) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_) ImGui::DestroyContext(imgui_);
    if (context_) sdl3::GL_DestroyContext(context_);
    if (window_) sdl3::DestroyWindow(window_);
  }

  // Draws the picture (top row first, 0xAARRGGBB) over the whole back
  // buffer, then one ImGui frame with the menu; returns the frame read
  // back, top row first, as 0xFFRRGGBB.
  std::vector<uint32_t> draw(const std::vector<uint32_t> &picture, RecompRuntimeUi *menu) {
    blit_picture(picture);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(menu);
    ImGui::Render();
    gl.Viewport(0, 0, width_, height_);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> rgba(size_t(width_) * height_ * 4);
    gl.ReadBuffer(GL_BACK);
    gl.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    sdl3::GL_SwapWindow(window_);
    std::vector<uint32_t> frame(size_t(width_) * height_);
    for (int y = 0; y < height_; ++y) {
      const uint8_t *row = &rgba[size_t(height_ - 1 - y) * width_ * 4];
      for (int x = 0; x < width_; ++x) {
        const uint8_t *p = row + x * 4;
        frame[size_t(y) * width_ + x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
    }
    return frame;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  Gl gl{};

 private:
  static bool fail(std::string *error, const char *what) {
    *error = std::string(what) + ": " + sdl3::GetError();
    return false;
  }
  void blit_picture(const std::vector<uint32_t> &picture) {
    GLuint texture = 0, fbo = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Texture row 0 is the picture's top row: flip it onto the window.
    gl.BlitFramebuffer(0, 0, width_, height_, 0, height_, width_, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &texture);
  }

  bool backend_up_ = false;
  sdl3::Window *window_ = nullptr;
  sdl3::GLContext context_ = nullptr;
  ImGuiContext *imgui_ = nullptr;
  int width_ = 0, height_ = 0;
};

void write_png(const char *path, const std::vector<uint32_t> &frame, int width, int height) {
  std::vector<uint8_t> rgba;
  rgba.reserve(frame.size() * 4);
  for (uint32_t p : frame) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 0xFF});
  EXPECT_NE(stbi_write_png(path, width, height, 4, rgba.data(), width * 4), 0) << path;
}

// Backdrop alphas: the ImGui renderer's 150/255, the software renderer's 130.
constexpr int kImGuiBackdrop = 150, kSoftwareBackdrop = 130;

// The picture under a black backdrop.
Rgb darkened(uint32_t picture, int alpha = kImGuiBackdrop) {
  Rgb c = rgb_of(picture);
  int keep = 255 - alpha;
  return {c.r * keep / 255, c.g * keep / 255, c.b * keep / 255};
}

TEST(RuntimeUiWindow, MenuOverPictureOnOpenGl) {
  GlImGuiWindow window;
  std::string error;
  ASSERT_TRUE(window.open(1024, 768, &error)) << error;
  const int w = window.width(), h = window.height();
  ASSERT_EQ(w, 1024);
  ASSERT_EQ(h, 768);
  std::vector<uint32_t> picture = test_picture(w, h);
  TestHost host;
  recomp_runtime_ui_open(host.menu());
  std::vector<uint32_t> frame = window.draw(picture, host.menu());
  EXPECT_EQ(window.gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));
  write_png("runtime_ui_imgui.png", frame, w, h);

  // The window is 780 x 680, centred: (122, 44) to (902, 724).
  const int left = (w - 780) / 2, top = (h - 680) / 2, right = left + 780, bottom = top + 680;
  struct Probe {
    int x, y;
  } outside[] = {{10, 10}, {100, 400}, {200, 20}, {500, 740}, {950, 300}, {1010, 760}};
  for (const Probe &p : outside) {
    Rgb got = rgb_of(frame[size_t(p.y) * w + p.x]), want = darkened(picture[size_t(p.y) * w + p.x]);
    EXPECT_TRUE(near(got, want, 2)) << p.x << "," << p.y << " got " << text_of(got) << " want " << text_of(want);
  }
  // Inside, in the window's padding: the default palette's bg at 0.98.
  const Rgb bg = {int(0.039f * 255 + 0.5f), int(0.051f * 255 + 0.5f), int(0.086f * 255 + 0.5f)};
  Probe inside[] = {{left + 12, (top + bottom) / 2}, {right - 12, (top + bottom) / 2}, {(left + right) / 2, bottom - 8},
                    {left + 12, top + 60}};
  for (const Probe &p : inside) {
    Rgb got = rgb_of(frame[size_t(p.y) * w + p.x]);
    EXPECT_TRUE(near(got, bg, 2 + int(0.02f * 255 + 0.5f)))
        << p.x << "," << p.y << " got " << text_of(got) << " want " << text_of(bg);
  }
}

// A capture of one renderer over the picture, with that renderer's
// backdrop.
struct Capture {
  const std::vector<uint32_t> &frame, &picture;
  int w, h, backdrop;
  bool backdrop_only(int x, int y) const {
    size_t i = size_t(y) * w + x;
    return near(rgb_of(frame[i]), darkened(picture[i], backdrop), 8);
  }
  // First column from the left (or right) on row y that is more than the
  // darkened picture: the panel's edge.
  int edge_column(int y, bool from_left) const {
    for (int i = 0; i < w; ++i) {
      int x = from_left ? i : w - 1 - i;
      if (!backdrop_only(x, y)) return x;
    }
    return -1;
  }
  int edge_row(int x) const {
    for (int y = 0; y < h; ++y)
      if (!backdrop_only(x, y)) return y;
    return -1;
  }
};

TEST(RuntimeUiWindow, BothRenderersPlaceThePanelAlike) {
  // 780 x 720: the software panel is 732 wide at scale 3 (x 24..755), and
  // the ImGui window min(780 - 48, 780) = 732 wide, centred the same way.
  const int w = 780, h = 720;
  GlImGuiWindow window;
  std::string error;
  ASSERT_TRUE(window.open(w, h, &error)) << error;
  ASSERT_EQ(window.width(), w);
  ASSERT_EQ(window.height(), h);
  std::vector<uint32_t> picture = test_picture(w, h);

  TestHost host;
  for (int32_t key : {kKeyEscape, kKeyDown, kKeyDown, kKeyReturn, kKeyDown, kKeyLeft, kKeyLeft})
    EXPECT_TRUE(host.press(key));
  std::vector<uint32_t> software = picture;
  recomp_runtime_ui_render_argb8888(host.menu(), software.data(), w, h, w * 4);
  std::vector<uint32_t> imgui = window.draw(picture, host.menu());
  write_png("runtime_ui_both_software.png", software, w, h);
  write_png("runtime_ui_both_imgui.png", imgui, w, h);
  EXPECT_TRUE(host.press(kKeyEscape));
  EXPECT_EQ(host.settings.volume, 90);
  EXPECT_EQ(host.changed_calls, 2);
  EXPECT_EQ(host.opened_calls, 1);
  EXPECT_EQ(host.closed_calls, 1);

  // Software: the accent outline at x 24 and 755, thickness 3.
  const int mid = h / 2;
  Capture soft{software, picture, w, h, kSoftwareBackdrop}, gl{imgui, picture, w, h, kImGuiBackdrop};
  EXPECT_EQ(software[size_t(mid) * w + 24], 0xFF9A5CFFu);
  EXPECT_EQ(software[size_t(mid) * w + 755], 0xFF9A5CFFu);
  EXPECT_EQ(soft.edge_column(mid, true), 24);
  EXPECT_EQ(soft.edge_column(mid, false), 755);
  // ImGui: the window's edge on the same columns.
  EXPECT_NEAR(gl.edge_column(mid, true), 24, 1);
  EXPECT_NEAR(gl.edge_column(mid, false), 755, 1);
  // Vertically the software panel keeps 6s = 18 rows of margin, the ImGui
  // window 24: the same place within one software scale step (s = 3) of
  // two.
  int software_top = soft.edge_row(w / 2);
  EXPECT_EQ(software_top, 18);
  EXPECT_NEAR(gl.edge_row(w / 2), software_top, 6);
}

}  // namespace
