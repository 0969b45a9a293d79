// The text the last ImGui frame drew, read back from the glyph quads of its
// draw lists with each glyph's colour (spaces draw nothing, so they are left
// out; compare against texts with their spaces removed).
#pragma once
#include <imgui.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

struct DrawnText {
  std::string text;            // UTF-8, one line per draw list
  std::vector<ImU32> colours;  // colour of the glyph that starts at each byte

  static std::string squeeze(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  }
  bool has(const char *needle) const { return text.find(squeeze(needle)) != std::string::npos; }
  // Colour of the first glyph of needle's first occurrence; 0 when absent.
  ImU32 colour_of(const char *needle) const {
    size_t at = text.find(squeeze(needle));
    return at == std::string::npos ? 0 : colours[at];
  }
};

inline DrawnText read_drawn_text() {
  std::map<std::pair<float, float>, unsigned> glyphs;
  for (ImFont *font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph &g : font->Glyphs)
      if (g.Visible) glyphs[{g.U0, g.V0}] = g.Codepoint;
  DrawnText out;
  auto put = [&out](char c, ImU32 col) {
    out.text += c;
    out.colours.push_back(col);
  };
  ImDrawData *dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l) {
    const ImVector<ImDrawVert> &v = dd->CmdLists[l]->VtxBuffer;
    for (int i = 0; i + 3 < v.Size; ++i) {
      auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
      if (it == glyphs.end() || v[i + 2].uv.x <= v[i].uv.x) continue;
      unsigned c = it->second;
      ImU32 col = v[i].col;
      if (c < 0x80) {
        put((char)c, col);
      } else if (c < 0x800) {
        put((char)(0xC0 | (c >> 6)), col), put((char)(0x80 | (c & 0x3F)), col);
      } else {
        put((char)(0xE0 | (c >> 12)), col), put((char)(0x80 | ((c >> 6) & 0x3F)), col);
        put((char)(0x80 | (c & 0x3F)), col);
      }
      i += 3;
    }
    put('\n', 0);
  }
  return out;
}
