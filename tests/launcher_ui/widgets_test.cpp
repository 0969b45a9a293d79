// Shared widgets as tables: asset paths, left elision by whole code points,
// the progress text's two-line cut, fitted images, and the shader-preset
// scan with its labels and stored paths.
#include "launcher/ui/launcher_settings_page.h"
#include "platform/sdl/sdl3.h"
#include "ui_frames.h"

#include <filesystem>

namespace {

// Checks the launcher's shared widget helpers against literal results, which are measured with the
// live font where text width matters. in_frame opens one ImGui frame holding a single plain window
// and runs the case's body there, because text measurement and image items need a current font and
// window. It does not go through frame(), so no launcher page is drawn and the model need not be
// set up. The path and shader cases run without a frame, but they read or rewrite the assets
// folder beside the test program.
class Widgets : public UiFrames {
 protected:
  // Runs body inside a window of one bare frame.
  template <typename F>
  void in_frame(F body) {
    imgui_glue::NewFrame(1.0f / 60.0f, 0, false);
    ImGui::NewFrame();
    ImGui::Begin("w");
    body();
    ImGui::End();
    ImGui::Render();
  }
};

TEST_F(Widgets, AssetResolvesAgainstTheProgramDirectory) {
  std::string base = sdl3::GetBasePath();
  ASSERT_FALSE(base.empty());
  ASSERT_EQ(base.back(), '/');
  struct Case {
    const char *in;
    std::string out;
  } cases[] = {
      {"assets\\img\\pad.tga", base + "assets/img/pad.tga"},
      {"assets/fonts/x.ttf", base + "assets/fonts/x.ttf"},
      {"", base},
      {nullptr, base},
      {"/abs/file", "/abs/file"},
      {"C:\\games\\rom.sfc", "C:/games/rom.sfc"},
  };
  // Backslashes become slashes in relative and absolute paths alike. A drive letter counts as
  // absolute on this platform too, so the base is not put before "C:/games/rom.sfc".
  for (const Case &c : cases) EXPECT_EQ(asset(c.in), c.out) << (c.in ? c.in : "(null)");
}

TEST_F(Widgets, ElideLeftKeepsTheLongestTailOfWholeCodePoints) {
  in_frame([] {
    char buf[512];
    const char *ell = "\xE2\x80\xA6";
    // Measuring the expected result gives a width that fits it exactly, so the case holds for any
    // font size, and a tail that just fits must be kept.
    float w = ImGui::CalcTextSize((std::string(ell) + "rom.sfc").c_str()).x;
    elide_left("/home/player/games/snes/collection/rom.sfc", w, buf, sizeof buf);
    EXPECT_STREQ(buf, (std::string(ell) + "rom.sfc").c_str());

    // The return value is the length in bytes, and text that fits gets no ellipsis.
    EXPECT_EQ(elide_left("short", 1000, buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "short");

    elide_left("/a/b/c", 1.0f, buf, sizeof buf);
    EXPECT_STREQ(buf, ell) << "no tail fits";

    // Two-byte letters: the cut never lands inside one.
    std::string wide = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    float two = ImGui::CalcTextSize((std::string(ell) + "\xC3\xA9\xC3\xA9").c_str()).x;
    // Five letters take ten bytes; two of them fit, so four bytes remain after the three-byte
    // ellipsis.
    elide_left(wide.c_str(), two, buf, sizeof buf);
    EXPECT_STREQ(buf, (std::string(ell) + "\xC3\xA9\xC3\xA9").c_str());

    // A long path still elides into a small buffer (no fixed 320-byte cut).
    std::string longer(900, 'x');
    longer += "/rom.sfc";
    elide_left(longer.c_str(), w, buf, sizeof buf);
    EXPECT_STREQ(buf, (std::string(ell) + "rom.sfc").c_str());
  });
}

TEST_F(Widgets, LongProgressTextIsCutToTwoLinesWithAnEllipsis) {
  in_frame([] {
    std::string text;
    while (text.size() < 500) text += "word ";
    text.resize(500);
    float wrap = 432;
    std::string shown = fit_two_lines(text.c_str(), wrap);
    // Stops the case on a shorter result, where size() - 3 would wrap round and substr would
    // throw.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    float line = ImGui::GetTextLineHeight();
    EXPECT_LE(ImGui::CalcTextSize(shown.c_str(), nullptr, false, wrap).y, 2 * line + 1);
    EXPECT_GT(ImGui::CalcTextSize(shown.c_str(), nullptr, false, wrap).y, line) << "uses both lines";
    EXPECT_EQ(fit_two_lines("Working", wrap), "Working");
  });
}

TEST_F(Widgets, ImageFitScalesUniformlyAndReservesTheBoxWithoutATexture) {
  in_frame([] {
    LauncherTexture none{};
    ImVec2 a = ImGui::GetCursorScreenPos();
    // A zeroed texture still takes up the full 120 x 40, so the layout does not move when an image
    // is absent.
    image_fit(none, 120, 40);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 120);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 40);
    (void)a;
    LauncherTexture tex{7, 100, 50};
    // 400 / 100 is 4 and 100 / 50 is 2; the smaller factor gives 200 x 100, and the item is that
    // size, not the 400 wide box.
    image_fit(tex, 400, 100);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 200) << "enlarged by min(4, 2)";
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 100);
  });
}

TEST_F(Widgets, ShaderScanLabelsSortsSkipsHiddenAndStoresRelativePaths) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(sdl3::GetBasePath()) / "assets" / "shaders";
  // The parent is the whole assets folder, so presets left by an aborted run cannot add to the
  // count.
  fs::remove_all(root.parent_path());
  fs::create_directories(root / "crt");
  fs::create_directories(root / "Shaders");
  fs::create_directories(root / "_x");
  for (const char *f : {"crt/crt-geom.glslp", "Shaders/CRT_Royale.GLSLP", "_x/hidden.glsl", ".dot.glsl",
                        "crt/.secret.glslp", "readme.txt"})
    write_text((root / f).string(), "x");
  // Six files leave two presets: names starting with a dot, the _x folder and the .txt file drop
  // out, while the upper-case .GLSLP is accepted.
  refresh_shader_presets();
  ASSERT_EQ(g_shader_presets.size(), 2u);
  EXPECT_EQ(g_shader_presets[0].label, "Crt Crt Geom");
  EXPECT_EQ(g_shader_presets[1].label, "Shaders CRT Royale");
  init_model();
  EXPECT_EQ(shader_stored_path(&m_, g_shader_presets[0].path), "assets/shaders/crt/crt-geom.glslp");
  EXPECT_TRUE(shader_path_matches(g_shader_presets[0].path, "assets/shaders/crt/crt-geom.glslp"))
      << "a relative path resolves against the program directory";
  EXPECT_FALSE(shader_path_matches(g_shader_presets[0].path, ""));
  fs::remove_all(root.parent_path());
  // The preset list is global, so this second scan also clears entries whose files are now gone.
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
}

}  // namespace
