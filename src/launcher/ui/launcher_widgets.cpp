// Shared launcher widgets (see launcher_widgets.h).
#include "launcher/ui/launcher_widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "platform/sdl/sdl3.h"

LauncherTheme g_th;
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

namespace {

constexpr const char *kEllipsis = "\xE2\x80\xA6";  // "…"

ImU32 col(const ImVec4 &c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.x, c.y, c.z, c.w * alpha_scale));
}

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
int utf8_len(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

void state_mark(bool ok, const LauncherTheme &theme) {
  float h = ImGui::GetTextLineHeight();
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  auto at = [&](float fx, float fy) { return ImVec2(p.x + fx * h, p.y + fy * h); };
  if (ok) {
    ImU32 c = col(theme.success);
    dl->AddLine(at(0.16f, 0.5f), at(0.4f, 0.76f), c, 2.0f);
    dl->AddLine(at(0.4f, 0.76f), at(0.84f, 0.24f), c, 2.0f);
  } else {
    ImU32 c = col(theme.warning);
    dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), c, 2.0f);
    dl->AddLine(at(0.22f, 0.74f), at(0.78f, 0.26f), c, 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

void eyebrow_tracked(const char *text) {
  if (!text) text = "";
  float h = ImGui::GetTextLineHeight();
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  ImU32 c = col(g_th.accent_alt);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.90f * h), c, 1.5f);
  float x = p.x + 10.0f;
  for (const char *s = text; *s;) {
    int n = utf8_len((unsigned char)*s);
    int avail = (int)strnlen(s, 4);
    if (n > avail) n = avail;
    dl->AddText(ImVec2(x, p.y), c, s, s + n);
    x += ImGui::CalcTextSize(s, s + n).x + 2.2f;
    s += n;
  }
  ImGui::Dummy(ImVec2(x - p.x, h));
  ImGui::Spacing();
}

size_t elide_left(const char *text, float max_width, char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  if (!text) text = "";
  size_t len = strlen(text);
  auto put = [&](const char *prefix, const char *tail) {
    size_t n = snprintf(buf, size, "%s%s", prefix, tail);
    return std::min(n, size - 1);
  };
  if (ImGui::CalcTextSize(text).x <= max_width && len < size) return put("", text);
  float ell = ImGui::CalcTextSize(kEllipsis).x;
  // Tails start one whole code point later each time; the first that fits
  // (and fits the buffer) is the longest.
  for (size_t i = 0; i < len; i += utf8_len((unsigned char)text[i])) {
    const char *tail = text + i;
    if (i == 0) continue;
    if (strlen(kEllipsis) + (len - i) >= size) continue;
    if (ell + ImGui::CalcTextSize(tail).x <= max_width) return put(kEllipsis, tail);
  }
  return put(kEllipsis, "");
}

void image_fit(const LauncherTexture &texture, float max_w, float max_h) {
  if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) {
    ImGui::Dummy(ImVec2(max_w, max_h));
    return;
  }
  float s = std::min(max_w / (float)texture.width, max_h / (float)texture.height);
  ImGui::Image((ImTextureID)(intptr_t)texture.id, ImVec2(texture.width * s, texture.height * s));
}

std::string asset(const char *path) {
  std::string p = path ? path : "";
  std::replace(p.begin(), p.end(), '\\', '/');
  bool drive = p.size() >= 3 && isalpha((unsigned char)p[0]) && p[1] == ':' && p[2] == '/';
  if (!p.empty() && (p[0] == '/' || drive)) return p;
  const char *base_c = sdl3::GetBasePath();
  std::string base = base_c ? base_c : "";
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() != '/') base += '/';
  return base + p;
}

std::string fit_two_lines(const char *text, float wrap_width) {
  if (!text) text = "";
  float limit = ImGui::GetTextLineHeight() * 2.0f + 1.0f;
  auto height = [&](const std::string &s) { return ImGui::CalcTextSize(s.c_str(), nullptr, false, wrap_width).y; };
  std::string whole = text;
  if (height(whole) <= limit) return whole;
  // Halving search for the longest prefix that fits with the ellipsis.
  size_t lo = 0, hi = whole.size();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && (whole[mid] & 0xC0) == 0x80) --mid;  // code-point boundary
    if (mid <= lo) {
      hi = lo;
      break;
    }
    if (height(whole.substr(0, mid) + kEllipsis) <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && (whole[lo] & 0xC0) == 0x80) --lo;
  return whole.substr(0, lo) + kEllipsis;
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &theme) {
  if (!m) return;
  const char *name = "Setup progress";
  if (m->job_running) open_popup_once(name);
  ImGuiViewport *vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (!ImGui::BeginPopupModal(name, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse))
    return;
  const char *setup_title = m->host ? m->host->setup_title : nullptr;
  const char *title = m->job_title[0] ? m->job_title : setup_title && *setup_title ? setup_title : "Setup";
  ImGui::TextColored(theme.accent, "%s", launcher_i18n_text(title));
  const char *game = m->title && *m->title ? m->title : "this game";
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text_muted);
  ImGui::TextWrapped(launcher_i18n_text("Please wait \xE2\x80\x94 %s is working. Do not close this window."), game);
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 14));

  const char *status = m->status_text[0] ? m->status_text : launcher_i18n_text("Working\xE2\x80\xA6");
  bool warn = strncmp(status, "WARNING", 7) == 0 || strstr(status, "Do not close") || strstr(status, "DO NOT");
  float w = ImGui::GetContentRegionAvail().x;
  std::string shown = fit_two_lines(status, w);
  ImVec2 start = ImGui::GetCursorPos();
  ImGui::PushStyleColor(ImGuiCol_Text, warn ? theme.warning : theme.accent);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  ImGui::TextUnformatted(shown.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::SetCursorPos(ImVec2(start.x, start.y + ImGui::GetTextLineHeight() * 2.0f + 1.0f));
  ImGui::Dummy(ImVec2(0, 8));
  float progress = m->job_progress >= 0.0f ? m->job_progress : m->job_spinner;
  ImGui::ProgressBar(progress, ImVec2(-FLT_MIN, 14), "");
  if (m->error_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Text, theme.warning);
    ImGui::TextWrapped("%s", m->error_text);
    ImGui::PopStyleColor();
  }
  if (!m->job_running) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// ---- ImGui 1.86 helpers ------------------------------------------------------
namespace {

struct HoverClock {
  ImGuiID key;
  double since;
};
HoverClock g_hover;

ImGuiID item_key() {
  ImGuiID id = ImGui::GetItemID();
  if (id) return id;
  ImVec2 r[2] = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  return ImHashData(r, sizeof r, ImGui::GetID("##item_key"));
}

// Height of a fit child's contents, by child window id.
std::unordered_map<ImGuiID, float> &fit_heights() {
  static std::unordered_map<ImGuiID, float> heights;
  return heights;
}

struct FitFrame {
  ImGuiID id;
};
ImVector<FitFrame> g_fit_stack;

}  // namespace

bool item_tooltip(const char *text, bool allow_disabled, bool no_delay) {
  if (!text || !*text) return false;
  ImGuiHoveredFlags flags = allow_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
  ImGuiID key = item_key();
  if (!ImGui::IsItemHovered(flags)) {
    if (g_hover.key == key) g_hover.key = 0;
    return false;
  }
  double now = ImGui::GetTime();
  if (g_hover.key != key) {
    g_hover.key = key;
    g_hover.since = now;
  }
  if (!no_delay && now - g_hover.since < kTooltipDelay) return false;
  ImGui::SetTooltip("%s", text);
  return true;
}

bool text_link(const char *label) {
  ImGui::PushStyleColor(ImGuiCol_Text, g_th.accent_alt);
  ImGui::TextUnformatted(label);
  ImGui::PopStyleColor();
  bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1), ImVec2(b.x, b.y - 1), col(g_th.accent_alt), 1.0f);
  }
  return hovered && ImGui::IsMouseClicked(0);
}

bool begin_fit_child(const char *id, float width, bool border, ImGuiWindowFlags flags) {
  ImGuiID key = ImGui::GetID(id);
  auto &heights = fit_heights();
  auto it = heights.find(key);
  float h = it != heights.end() ? it->second : ImGui::GetFrameHeightWithSpacing();
  g_fit_stack.push_back(FitFrame{key});
  return ImGui::BeginChild(id, ImVec2(width, std::max(1.0f, h)), border,
                           flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
}

void end_fit_child() {
  ImGuiWindow *w = ImGui::GetCurrentWindow();
  float h = w->DC.CursorMaxPos.y - w->Pos.y + w->Scroll.y + w->WindowPadding.y;
  if (!g_fit_stack.empty()) {
    fit_heights()[g_fit_stack.back().id] = h;
    g_fit_stack.pop_back();
  }
  ImGui::EndChild();
}

void open_popup_once(const char *name) {
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
}

void row_label(const char *label, float control_width) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(g_th.text_muted, "%s", launcher_i18n_text(label));
  ImGui::SameLine(0, 0);
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(g_th.space_md, avail - control_width));
}
