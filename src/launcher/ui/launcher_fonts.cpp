// Fonts and style of the launcher window (see launcher_fonts.h).
#include "launcher/ui/launcher_fonts.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>

#include "launcher/ui/emoji_display.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// ImWchar is 16 bits in this ImGui build: the emoji planes are out of reach.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Pairs of first and last code point, closed by a zero. ImGui keeps the pointer until the atlas is
// built, so the table must outlive the calls that add the fonts.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                 0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

float g_built_scale = 0.0f;  // 0: nothing built yet
// Not cleared by launcher_fonts_reset, so the boot timing mark is set once per process, not once
// per ImGui context.
bool g_first_build_marked = false;

// Tested before a font is added, because ImGui asserts on a font file it cannot open.
bool readable(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

ImFontConfig font_config(float s, bool merge, bool snap) {
  ImFontConfig c;
  c.OversampleH = 2;
  c.OversampleV = 2;
  c.MergeMode = merge;
  c.PixelSnapH = snap;
  (void)s;
  return c;
}

}  // namespace

void launcher_apply_theme_style(const LauncherTheme &t) {
  // Starts from a fresh style and replaces the current one as a whole, so nothing from an earlier
  // theme remains.
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.WindowPadding = ImVec2(t.space_lg, t.space_lg);
  style.WindowRounding = style.ChildRounding = t.radius_lg;
  style.FrameRounding = style.GrabRounding = t.radius_sm;
  style.FramePadding = ImVec2(t.space_md, t.space_sm);
  style.ItemSpacing = ImVec2(t.space_md, t.space_sm);
  style.ChildBorderSize = style.FrameBorderSize = 1.0f;
  ImVec4 *c = style.Colors;
  c[ImGuiCol_Text] = t.text;
  c[ImGuiCol_TextDisabled] = t.text_muted;
  c[ImGuiCol_WindowBg] = t.bg;
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = t.panel;
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = t.border;
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = t.control;
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
      c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = t.control_hover;
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = t.accent;
  c[ImGuiCol_NavHighlight] = t.info;
  ImGui::GetStyle() = style;
}

void apply_scale(const LauncherTheme &t, float s, bool with_gl) {
  if (s <= 0.0f) s = 1.0f;
  ImGuiIO &io = ImGui::GetIO();
  ImFontAtlas *atlas = io.Fonts;
  // Drops the fonts of the previous build, which would otherwise pile up. ImGui locks the atlas
  // during a frame, so this must run between frames.
  atlas->Clear();
  // A font size of 16 at scale 1.5 is rasterised at 24 pixels. The global scale of 1 / 1.5 set
  // below brings it back to 16 units, so layout sizes do not change with the display scale.
  float px = t.font_size * s;
  std::string base = asset("assets/fonts/LatoLatin-Regular.ttf");
  ImFontConfig cfg = font_config(s, false, false);
  if (!readable(base) || !atlas->AddFontFromFileTTF(base.c_str(), px, &cfg, kRanges)) {
    // The fonts below are merged into the one before them, so the atlas needs a base font even
    // when the Lato file is missing.
    ImFontConfig def;
    def.SizePixels = px;
    atlas->AddFontDefault(&def);
  }
  std::string jp = asset("assets/fonts/NotoSansJP-Subset.ttf");
  if (readable(jp)) {
    ImFontConfig merge = font_config(s, true, false);
    atlas->AddFontFromFileTTF(jp.c_str(), px, &merge, atlas->GetGlyphRangesJapanese());
  }
  std::string symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
  if (readable(symbols)) {
    ImFontConfig merge = font_config(s, true, true);
    atlas->AddFontFromFileTTF(symbols.c_str(), px, &merge, kSymbolRanges);
  }
  emoji_atlas_add_glyphs(atlas, atlas->Fonts.empty() ? nullptr : atlas->Fonts[0], px);
  // Build packs the atlas, so the emoji glyphs are added before it and their pixels are copied in
  // after it.
  atlas->Build();
  emoji_atlas_copy_pixels(atlas);
  emoji_log_backend_once();
  io.FontGlobalScale = 1.0f / s;
  // The old texture no longer matches the new glyph positions. Without a renderer there is no
  // texture to replace.
  if (with_gl) {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  launcher_apply_theme_style(t);
  g_built_scale = s;
  if (!g_first_build_marked) {
    g_first_build_marked = true;
    launcher_boot_timing_mark("lth:fonts_built");
  }
}

bool launcher_fonts_follow_scale(const LauncherTheme &t, float s, bool with_gl) {
  if (s <= 0.0f) s = 1.0f;
  // A changed emoji atlas forces a rebuild even at the same scale. The zero left by a reset never
  // equals s, which is positive by now.
  if (g_built_scale == s && !g_emoji_atlas_dirty) return false;
  apply_scale(t, s, with_gl);
  return true;
}

void launcher_fonts_reset(void) { g_built_scale = 0.0f; }
