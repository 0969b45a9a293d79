// Shader presets in a hidden OpenGL window: the preset reader's keys and
// messages, includes, pass sizes, FrameCount, the history ring and look-up
// textures, and the backend's screenshot file naming. ctest runs this
// binary under Xvfb.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/gl_functions.h"
#include "host/glsl_shader.h"
#include "host/opengl.h"
#include "host/qir_config.h"
#include "platform/sdl/sdl3.h"
#include "support/scratch_dirs.h"

namespace fs = std::filesystem;

namespace {

// One hidden window and context for the whole binary, and a 64x64 RGBA8
// framebuffer the tests render into and read back.
class GlShader : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo)) << sdl3::GetError();
    ASSERT_TRUE(sdl3::GL_SetCoreProfile(3, 3));
    window_ = sdl3::CreateWindow("glsl test", 64, 64, sdl3::kWindowOpenGL | sdl3::kWindowHidden);
    ASSERT_NE(window_, nullptr) << sdl3::GetError();
    context_ = sdl3::GL_CreateContext(window_);
    ASSERT_NE(context_, nullptr) << sdl3::GetError();
    ASSERT_TRUE(GlLoadFunctions());
    ASSERT_GE(GlContextVersion(), 33);
    gl.GenTextures(1, &target_texture_);
    gl.BindTexture(GL_TEXTURE_2D, target_texture_);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &target_fbo_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_texture_, 0);
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
  }
  // The window and context stay until the process ends: SDL_Quit would
  // unload the display libraries before the leak check, leaving their
  // exit-time allocations without a module name to suppress them by.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("glsl_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    remove_scratch_dir_at_exit(dir_);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
  }
  void TearDown() override { EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR); }

  std::string Write(const std::string &name, const std::string &text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  // Loads a preset written from text; stderr goes to *err.
  GlslShader *Load(const std::string &text, std::string *err, const std::string &name = "p.glslp") {
    const std::string path = Write(name, text);
    testing::internal::CaptureStderr();
    GlslShader *s = GlslShader_CreateFromFile(path.c_str());
    *err = testing::internal::GetCapturedStderr();
    return s;
  }
  // A texture of w x h pixels of one colour (RGBA bytes).
  static GlTextureRecord Picture(int w, int h, uint32_t rgba) {
    std::vector<uint32_t> px((size_t)w * h, rgba);
    GlTextureRecord r{0, (uint16_t)w, (uint16_t)h};
    gl.GenTextures(1, &r.gl_texture);
    Upload(r, rgba);
    return r;
  }
  static void Upload(GlTextureRecord &r, uint32_t rgba) {
    if (!r.width) r.width = 4, r.height = 4;
    std::vector<uint32_t> px((size_t)r.width * r.height, rgba);
    gl.BindTexture(GL_TEXTURE_2D, r.gl_texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.width, r.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  }
  // The RGBA bytes at (x, y) of the test framebuffer, as 0xAABBGGRR.
  static uint32_t ReadBack(int x = 8, int y = 8) {
    uint32_t v = 0;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target_fbo_);
    gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &v);
    return v;
  }

  static inline sdl3::Window *window_;
  static inline sdl3::GLContext context_;
  static inline GLuint target_texture_, target_fbo_;
  fs::path dir_;
};

// A pass whose fragment colour is `expr` (of vTex, Texture, FrameCount and
// whatever `decls` declares); `pragmas` come first.
std::string PassSource(const std::string &decls, const std::string &expr, const std::string &pragmas = "") {
  return pragmas +
         "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\nin vec2 TexCoord;\nout vec2 vTex;\nuniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; vTex = TexCoord; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 vTex;\nout vec4 FragColor;\nuniform sampler2D Texture;\n" +
         decls + "void main() { FragColor = " + expr + "; }\n#endif\n";
}

const std::string kCopy = PassSource("", "texture(Texture, vTex)");

TEST_F(GlShader, PresetReaderMessages) {
  Write("copy.glsl", kCopy);
  Write("bad_frag.glsl", PassSource("", "vec4(1.0) +"));
  const std::string p = (dir_ / "p.glslp").string();
  struct Case {
    const char *what;
    std::string text;
    bool loads;
    std::vector<std::string> messages;
  } cases[] = {
      {"no passes", "shaders = 0\n", false, {"Unable to read file '" + p + "'\n"}},
      {"too many passes", "shaders = 21\nshader0 = copy.glsl\n", false, {"Unable to read file '" + p + "'\n"}},
      {"first key", "# comment\n\nscale0 = 2\nshaders = 1\n", false,
       {p + ":3: Expecting 'shaders'\n", "Unable to read file '" + p + "'\n"}},
      {"line without '='", "shaders = 1\nshader0 = copy.glsl\njust words\n", true,
       {p + ":3: Expecting key=value\n"}},
      {"index past the passes", "shaders = 1\nshader0 = copy.glsl\nscale1 = 2\n", true,
       {p + ":3: Unknown key 'scale1'\n"}},
      {"parameter not listed", "shaders = 1\nshader0 = copy.glsl\nGAIN = 2\n", true,
       {p + ":3: Unknown key 'GAIN'\n"}},
      {"missing shader path", "shaders = 2\nshader0 = copy.glsl\n", false, {"shader1 attribute missing\n"}},
      {"missing source", "shaders = 1\nshader0 = none.glsl\n", false,
       {"Unable to read file '" + (dir_ / "none.glsl").string() + "'\n",
        "Couldn't read shader in file '" + (dir_ / "none.glsl").string() + "'\n"}},
      {"fragment syntax error", "shaders = 1\nshader0 = bad_frag.glsl\n", false,
       {"Error compiling fragment shader in file '" + (dir_ / "bad_frag.glsl").string() + "':\n"}},
  };
  for (const Case &c : cases) {
    std::string err;
    GlslShader *s = Load(c.text, &err);
    EXPECT_EQ(s != nullptr, c.loads) << c.what << "\n" << err;
    for (const std::string &m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << c.what << "\n" << err;
    GlslShader_Destroy(s);
  }
}

TEST_F(GlShader, PresetValuesAndParameters) {
  Write("copy.glsl", PassSource("uniform float GAIN;\n", "texture(Texture, vTex) * GAIN",
                                "#pragma parameter GAIN \"Gain\" 0.5 0.0 2.0 0.1\n"));
  std::string err;
  GlslShader *s = Load(
      "shaders = 3  # three passes\n"
      "shader0 = \"copy.glsl\"\nshader1 = copy.glsl\nshader2 = copy.glsl\n"
      "wrap_mode0 = mirrored_repeat\nwrap_mode1 = CLAMP\nwrap_mode2 = repeat\n"
      "scale_type_x0 = absolute\nscale_x0 = 40\nscale_type_y0 = Source\nscale_y0 = 3\n"
      "filter_linear1 = yes\nfloat_framebuffer1 = true\nmipmap_input1 = on\nalias0 = first\n"
      "frame_count_mod2 = 5\n"
      "parameters = GAIN; UNUSED\nGAIN = 9\nUNUSED = 4\n",
      &err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(err, "");
  ASSERT_EQ(s->n_pass, 3);
  EXPECT_EQ(s->pass[1].path, (dir_ / "copy.glsl").string());
  EXPECT_EQ(s->pass[1].wrap_mode, GL_CLAMP_TO_BORDER);
  EXPECT_EQ(s->pass[2].wrap_mode, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(s->pass[3].wrap_mode, GL_REPEAT);
  EXPECT_EQ(s->pass[1].scale_type_x, kScaleAbsolute);
  EXPECT_EQ(s->pass[1].scale_type_y, kScaleSource);
  EXPECT_EQ(s->pass[2].filter, GL_LINEAR);
  EXPECT_TRUE(s->pass[2].float_framebuffer);
  EXPECT_TRUE(s->pass[2].mipmap_input);
  EXPECT_EQ(s->pass[3].frame_count_mod, 5);
  // GAIN: the preset's 9 clamped to the declared maximum; UNUSED, declared
  // by no pass, to the empty range [0, 0].
  ASSERT_NE(s->first_param, nullptr);
  EXPECT_EQ(s->first_param->name, "GAIN");
  EXPECT_FLOAT_EQ(s->first_param->value, 2.0f);
  ASSERT_NE(s->first_param->next, nullptr);
  EXPECT_EQ(s->first_param->next->name, "UNUSED");
  EXPECT_FLOAT_EQ(s->first_param->next->value, 0.0f);

  // Pass 1 is 40 x (3 x 4); the last pass fills the viewport.
  GlTextureRecord in = Picture(4, 4, 0xFF804020u);
  GlslShader_Render(s, &in, 0, 0, 32, 32);
  EXPECT_EQ(s->pass[1].output.width, 40);
  EXPECT_EQ(s->pass[1].output.height, 12);
  EXPECT_EQ(s->pass[3].output.width, 32);
  EXPECT_EQ(s->pass[3].output.height, 32);
  // Three passes at gain 2: 0x20 -> 0x40 -> 0x80 -> 0xFF (saturated).
  EXPECT_EQ(ReadBack(), 0xFFFFFFFFu);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

TEST_F(GlShader, PassSizesFollowScaleTypes) {
  Write("copy.glsl", kCopy);
  std::string err;
  GlslShader *s = Load("shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\nscale_type0 = viewport\n"
                       "scale0 = 0.5\n",
                       &err);
  ASSERT_NE(s, nullptr) << err;
  GlTextureRecord in = Picture(256, 224, 0xFF00FF00u);
  GlslShader_Render(s, &in, 0, 0, 960, 720);
  EXPECT_EQ(s->pass[1].output.width, 480);
  EXPECT_EQ(s->pass[1].output.height, 360);
  EXPECT_EQ(ReadBack(), 0xFF00FF00u);
  GlslShader_Destroy(s);

  // A single pass scaled by its source still draws the whole viewport;
  // sizes beyond the largest texture, or not a number, are clamped.
  s = Load("shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\nscale_type0 = source\nscale0 = 3\n"
           "scale_type_x1 = absolute\nscale_x1 = 1e9\nscale_type_y1 = absolute\nscale_y1 = nan\n",
           &err);
  ASSERT_NE(s, nullptr) << err;
  GlslShader_Render(s, &in, 0, 0, 64, 64);
  EXPECT_EQ(s->pass[1].output.width, 768);
  EXPECT_EQ(s->pass[1].output.height, 672);
  EXPECT_EQ(s->pass[2].output.width, s->max_texture_size);
  EXPECT_EQ(s->pass[2].output.height, 1);
  EXPECT_EQ(ReadBack(63, 63), 0xFF00FF00u);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

TEST_F(GlShader, FrameCountModulus) {
  Write("count.glsl", PassSource("uniform int FrameCount;\n", "vec4(float(FrameCount) / 255.0, 0.0, 0.0, 1.0)"));
  std::string err;
  GlslShader *s = Load("shaders = 1\nshader0 = count.glsl\nframe_count_mod0 = 2\n", &err);
  ASSERT_NE(s, nullptr) << err;
  GlTextureRecord in = Picture(4, 4, 0xFF000000u);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 4; ++i) {
    GlslShader_Render(s, &in, 0, 0, 16, 16);
    seen.push_back(ReadBack() & 0xFF);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 0, 1}));
  EXPECT_EQ(s->frame_count, 4u);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

// Prev's size is (0, 0) until a previous picture is bound: the pass shows
// magenta then, else the previous picture.
TEST_F(GlShader, HistoryRingHandsBackTheOldestTexture) {
  Write("prev.glsl", PassSource("uniform sampler2D PrevTexture;\nuniform vec2 PrevTextureSize;\n",
                                "PrevTextureSize.x == 0.0 ? vec4(1.0, 0.0, 1.0, 1.0) : "
                                "texture(PrevTexture, vTex) + 0.0 * texture(Texture, vTex)"));
  std::string err;
  GlslShader *s = Load("shaders = 1\nshader0 = prev.glsl\n", &err, "prev.glslp");
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(s->max_prev_frame, 1);
  GlTextureRecord in = Picture(4, 4, 0xFF0000FFu);  // red
  const GLuint first = in.gl_texture;
  GlslShader_Render(s, &in, 0, 0, 16, 16);
  EXPECT_EQ(ReadBack(), 0xFFFF00FFu);
  EXPECT_NE(in.gl_texture, first);  // the caller now uploads elsewhere
  EXPECT_EQ(in.width, 0);
  Upload(in, 0xFF00FF00u);  // green
  GlslShader_Render(s, &in, 0, 0, 16, 16);
  EXPECT_EQ(ReadBack(), 0xFF0000FFu);  // the first picture
  EXPECT_EQ(in.gl_texture, first);
  Upload(in, 0xFFFF0000u);  // blue
  GlslShader_Render(s, &in, 0, 0, 16, 16);
  EXPECT_EQ(ReadBack(), 0xFF00FF00u);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

TEST_F(GlShader, IncludesLoopsAndDepth) {
  // A chain of includes of the given depth ending in the fragment body.
  auto chain = [&](const std::string &stem, int depth) {
    for (int i = 0; i < depth; ++i)
      Write(stem + std::to_string(i) + ".inc",
            i + 1 < depth ? "#include \"" + stem + std::to_string(i + 1) + ".inc\"\n" : "// end\n");
    return "#include \"" + stem + "0.inc\"\n";
  };
  Write("deep16.glsl", chain("a", 16) + kCopy);
  Write("deep17.glsl", chain("b", 17) + kCopy);
  Write("self.glsl", "#include \"self.glsl\"\n" + kCopy);
  Write("x.inc", "#include y.inc\n");
  Write("y.inc", "#include \"x.inc\"\n");
  Write("mutual.glsl", "#include x.inc\n" + kCopy);
  struct Case {
    const char *file;
    bool loads;
    std::string message;
  } cases[] = {
      {"deep16.glsl", true, ""},
      {"deep17.glsl", false,
       "Shader includes nested deeper than 16 levels at file '" + (dir_ / "b16.inc").string() + "'\n"},
      {"self.glsl", false, "Shader file '" + (dir_ / "self.glsl").string() + "' includes itself\n"},
      {"mutual.glsl", false, "Shader file '" + (dir_ / "x.inc").string() + "' includes itself\n"},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr();
    GlslShader *s = GlslShader_CreateFromFile((dir_ / c.file).c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s != nullptr, c.loads) << c.file << "\n" << err;
    EXPECT_EQ(err, c.message) << c.file;
    GlslShader_Destroy(s);
  }
}

// A device or a FIFO named as a pass source or as the preset itself is
// refused with one line, without waiting on the FIFO; so is a fan-out of
// includes (ten files, each including the next eight times: 8^9 files read
// in full), which stops at the pass's read limit. The load fails, so the
// backend keeps its plain picture.
TEST_F(GlShader, SpecialFilesAndIncludeFanOutsEnd) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.glsl").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "pipe.glslp").c_str(), 0600), 0);
  for (int i = 0; i < 10; ++i) {
    const std::string next = std::to_string(i + 1);
    std::string text = "// part\n";
    for (int k = 0; i < 9 && k < 8; ++k) text += "#include \"f" + next + ".inc\"\n";
    Write(std::string("f") + std::to_string(i) + ".inc", text);
  }
  Write("fan.glsl", "#include \"f0.inc\"\n" + kCopy);
  Write("zero.glslp", "shaders = 1\nshader0 = /dev/zero\n");
  Write("fifo.glslp", "shaders = 1\nshader0 = pipe.glsl\n");
  const struct {
    std::string file, message;
  } cases[] = {
      {"zero.glslp", "Unable to read file '/dev/zero': not a regular file\n"},
      {"fifo.glslp", "Unable to read file '" + (dir_ / "pipe.glsl").string() + "': not a regular file\n"},
      {"pipe.glslp", "Unable to read file '" + (dir_ / "pipe.glslp").string() + "': not a regular file\n"},
      {"fan.glsl", "one pass may read at most 256 files or 16777216 bytes\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    GlslShader *s = GlslShader_CreateFromFile((dir_ / c.file).c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, nullptr) << c.file;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.file << "\n" << err;
    EXPECT_TRUE(err.size() >= c.message.size() && err.compare(err.size() - c.message.size(), c.message.size(),
                                                              c.message) == 0)
        << c.file << "\n" << err;
    GlslShader_Destroy(s);
  }
}

// A pass that draws into its own texture is kept within 8192 per side and
// 4096 x 2048 pixels, keeping its shape, with one line however often it is
// drawn; the picture still comes through.
TEST_F(GlShader, IntermediatePassSizeIsLimited) {
  Write("copy.glsl", kCopy);
  std::string err;
  GlslShader *s = Load("shaders = 2\nshader0 = copy.glsl\nshader1 = copy.glsl\nscale_type0 = absolute\n"
                       "scale_x0 = 8192\nscale_y0 = 4096\n",
                       &err);
  ASSERT_NE(s, nullptr) << err;
  ASSERT_GE(s->max_texture_size, 8192);
  GlTextureRecord in = Picture(256, 224, 0xFF0000FFu);
  testing::internal::CaptureStderr();
  GlslShader_Render(s, &in, 0, 0, 64, 64);
  GlslShader_Render(s, &in, 0, 0, 64, 64);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Shader pass 0: output of 8192x4096 is drawn at 4096x2048 (at most 8192 per side and 8388608 "
            "pixels)\n");
  EXPECT_EQ(s->pass[1].output.width, 4096);
  EXPECT_EQ(s->pass[1].output.height, 2048);
  EXPECT_EQ(ReadBack(), 0xFF0000FFu);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

// A one-channel PNG look-up texture reads as grey with full alpha, and a
// missing one is named.
TEST_F(GlShader, LookupTexturesDecodeToFourChannels) {
  const unsigned char grey[4] = {200, 200, 200, 200};
  ASSERT_NE(stbi_write_png((dir_ / "grey.png").c_str(), 2, 2, 1, grey, 2), 0);
  Write("lut.glsl", PassSource("uniform sampler2D LUT;\n", "texture(LUT, vec2(0.5))"));
  std::string err;
  GlslShader *s = Load("shaders = 1\nshader0 = lut.glsl\ntextures = LUT; GONE\nLUT = grey.png\nLUT_linear = true\n"
                       "LUT_wrap_mode = clamp\nGONE = gone.png\n",
                       &err);
  ASSERT_NE(s, nullptr) << err;
  EXPECT_EQ(err, "Unable to read PNG '" + (dir_ / "gone.png").string() + "'\n");
  ASSERT_NE(s->first_texture, nullptr);
  EXPECT_EQ(s->first_texture->filter, GL_LINEAR);
  EXPECT_EQ(s->first_texture->wrap_mode, GL_CLAMP_TO_EDGE);
  GlTextureRecord in = Picture(4, 4, 0xFF000000u);
  GlslShader_Render(s, &in, 0, 0, 16, 16);
  EXPECT_EQ(ReadBack(), 0xFFC8C8C8u);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

TEST_F(GlShader, SingleGlslFileIsOnePass) {
  Write("one.glsl", PassSource("", "vec4(1.0, 0.0, 0.0, 1.0)"));
  GlslShader *s = GlslShader_CreateFromFile((dir_ / "one.glsl").c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_pass, 1);
  GlTextureRecord in = Picture(4, 4, 0xFF000000u);
  GlslShader_Render(s, &in, 0, 0, 16, 16);
  EXPECT_EQ(ReadBack(), 0xFF0000FFu);
  GlslShader_Destroy(s);
  gl.DeleteTextures(1, &in.gl_texture);
}

// Screenshot names are never reused: a second file in the same second gets
// "_2", then "_3"; a file where the directory should be is reported.
TEST_F(GlShader, ScreenshotFilesAreCreatedExclusively) {
  const uint8_t px[2 * 2 * 4] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  const std::string stem = (dir_ / "shot").string();
  char path[512];
  for (const char *suffix : {".bmp", "_2.bmp", "_3.bmp"}) {
    ASSERT_TRUE(WriteScreenshotBmp(stem.c_str(), px, 2, 2, path, sizeof path));
    EXPECT_EQ(std::string(path), stem + suffix);
    EXPECT_EQ(fs::file_size(path), 2u * 2 * 4 + 54);
  }
  std::ofstream(dir_ / "blocked") << "a file, not a directory";
  const std::string blocked = (dir_ / "blocked" / "shot").string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteScreenshotBmp(blocked.c_str(), px, 2, 2, path, sizeof path));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Screenshot: couldn't open '" + blocked + ".bmp' for writing\n");
}

// The backend on a window of its own: the Shader setting is applied once
// per value, a cleared value drops the preset, and a presentation leaves no
// GL error behind.
TEST_F(GlShader, BackendAppliesTheShaderSettingOncePerValue) {
  Write("one.glsl", kCopy);
  const std::string path = (dir_ / "one.glsl").string();
  RendererFuncs funcs{};
  OpenGLRenderer_Create(&funcs);
  sdl3::Window *w = sdl3::CreateWindow("backend", 256, 224, sdl3::kWindowOpenGL | sdl3::kWindowHidden);
  ASSERT_NE(w, nullptr) << sdl3::GetError();
  g_config.Shader = path.c_str();
  ASSERT_TRUE(funcs.Init(w));
  const GlslShader *first = OpenGLRenderer_Shader();
  ASSERT_NE(first, nullptr);
  funcs.Reconfigure(1);
  EXPECT_EQ(OpenGLRenderer_Shader(), first);
  uint32_t *pixels = nullptr;
  int pitch = 0;
  funcs.BeginDraw(256, 224, &pixels, &pitch);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pitch, 1024);
  for (int i = 0; i < 256 * 224; ++i) pixels[i] = 0xFF102030u;
  funcs.EndDraw();
  EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
  g_config.Shader = nullptr;
  funcs.Reconfigure(1);
  EXPECT_EQ(OpenGLRenderer_Shader(), nullptr);
  funcs.BeginDraw(256, 224, &pixels, &pitch);
  funcs.EndDraw();
  EXPECT_EQ(gl.GetError(), (GLenum)GL_NO_ERROR);
  funcs.Destroy();
  sdl3::DestroyWindow(w);
  ASSERT_TRUE(sdl3::GL_MakeCurrent(window_, context_));
}

}  // namespace
