// The shader row of the video panel: the presets found under
// assets/shaders (rescanned every frame the row is drawn), a file picker for
// any other preset, the preset folder, and Clear.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_settings_page.h"
#include "launcher/ui/launcher_widgets.h"
#include "platform/posix_process.h"

namespace fs = std::filesystem;

// Rebuilt in place by refresh_shader_presets, so references to entries don't survive a refresh.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

const fs::path &preset_root() {
  // Resolved on first use and kept for the rest of the process.
  static const fs::path root = asset("assets/shaders");
  return root;
}

// Any folder or the file itself hidden ('_' or '.' first)?
bool hidden_component(const fs::path &rel) {
  for (const fs::path &part : rel) {
    std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

// Turns a relative path into a title: "crt/crt-geom.glslp" loses its extension, becomes "crt crt
// geom" and ends as "Crt Crt Geom". Only the first letter of each word is changed.
std::string preset_label(const fs::path &rel) {
  fs::path no_ext = rel;
  no_ext.replace_extension();
  std::string label = no_ext.generic_string();
  for (char &c : label)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool word_start = true;
  for (char &c : label) {
    if (c == ' ') {
      word_start = true;
      continue;
    }
    if (word_start) c = (char)toupper((unsigned char)c);
    word_start = false;
  }
  return label;
}

bool regular_file(const fs::directory_entry &e) {
  std::error_code ec;
  fs::file_type type = e.symlink_status(ec).type();
  // The entry's own type settles ordinary files and folders. Symlinks and types the file system
  // doesn't report go on to the check below, which follows links, so a link to a regular file
  // counts.
  if (!ec && type != fs::file_type::none && type != fs::file_type::unknown && type != fs::file_type::symlink)
    return type == fs::file_type::regular;
  std::error_code sec;
  return fs::is_regular_file(e.path(), sec) && !sec;
}

void open_folder(const fs::path &folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Without xdg-open the folder is only created.
  const std::string opener = platform::find_in_path("xdg-open");
  if (!opener.empty()) platform::spawn_process(opener, {"xdg-open", folder.string()}, nullptr, nullptr);
}

}  // namespace

void refresh_shader_presets() {
  // Cleared before any check, so a missing preset folder leaves an empty list rather than the
  // previous one.
  g_shader_presets.clear();
  const fs::path &root = preset_root();
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec)) || ec) return;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  // The error_code form of increment ends the scan on a failure instead of throwing; presets found
  // up to then are kept and sorted.
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry &e = *it;
    if (!regular_file(e)) continue;
    std::string ext = e.path().extension().string();
    for (char &c : ext) c = (char)tolower((unsigned char)c);
    if (ext != ".glsl" && ext != ".glslp") continue;
    // Kept apart from ec, so one path that can't be made relative is skipped without ending the
    // loop.
    std::error_code rec;
    fs::path rel = fs::relative(e.path(), root, rec);
    if (rec || rel.empty() || hidden_component(rel)) continue;
    g_shader_presets.push_back({preset_label(rel), e.path().generic_string()});
  }
  // Directory iteration has no defined order; sorting keeps the rows steady between the rescans.
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry &a, const ShaderPresetEntry &b) { return a.label < b.label; });
}

// Compares the files themselves, not the spelling of their paths. The configured path is tried as
// given, which for a relative one means from the working directory, and then as an asset path. A
// file that doesn't exist makes equivalent report an error and counts as no match.
bool shader_path_matches(const std::string &preset_path, const char *configured) {
  if (!configured || !*configured) return false;
  std::error_code ec;
  if (fs::equivalent(preset_path, configured, ec) && !ec) return true;
  std::error_code ec2;
  return fs::equivalent(preset_path, asset(configured), ec2) && !ec2;
}

// Picks the form in which a preset is saved. For the console named here it is relative to the
// preset root with the prefix put back, such as "assets/shaders/crt/a.glslp"; for others it is
// relative to the working directory. If no relative path can be formed, the path is kept as it
// came.
std::string shader_stored_path(const LauncherModel *m, const std::string &preset_path) {
  std::error_code ec;
  bool snes = m->console_name && strcmp(m->console_name, "SUPER NINTENDO") == 0;
  fs::path base = snes ? preset_root() : fs::current_path(ec);
  fs::path rel = ec ? fs::path() : fs::relative(preset_path, base, ec);
  if (ec || rel.empty()) return fs::path(preset_path).generic_string();
  return snes ? (fs::path("assets/shaders") / rel).generic_string() : rel.generic_string();
}

void draw_shader_row(LauncherModel *m, const LauncherTheme &t) {
  if (!m->shader_offered) return;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(t.text_muted, "%s", launcher_i18n_text("Shader"));
  ImGui::SameLine(0, t.space_md);
  refresh_shader_presets();
  const char *configured = m->settings.shader_preset;
  // Taken once per draw, so the combo entries and the Clear button below all work from the state
  // at the start of the row.
  bool any = configured[0] != '\0';
  std::string preview = launcher_i18n_text(any ? "Custom" : "None");
  for (const ShaderPresetEntry &e : g_shader_presets)
    if (shader_path_matches(e.path, configured)) {
      // Copies the label, so the preview stays valid when the open combo refreshes the list.
      preview = e.label;
      break;
    }
  // The constants are the widths of the three buttons below and must change with them. With 500
  // pixels left and a gap of 8, the combo gets 500 - 214 - 24 = 262; it doesn't shrink below 120.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * t.space_sm));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    refresh_shader_presets();
    if (ImGui::Selectable(launcher_i18n_text("None"), !any)) launcher_model_clear_shader_path(m);
    bool matched = false;
    for (const ShaderPresetEntry &e : g_shader_presets) {
      bool match = shader_path_matches(e.path, configured);
      matched |= match;
      if (ImGui::Selectable(e.label.c_str(), match))
        launcher_model_set_shader_path(m, shader_stored_path(m, e.path).c_str());
      item_tooltip(e.path.c_str());
    }
    // A configured shader that matches no preset is shown as a selected entry that can't be
    // clicked, so the list still reflects the setting.
    if (any && !matched) ImGui::Selectable(launcher_i18n_text("Custom"), true, ImGuiSelectableFlags_Disabled);
    ImGui::EndCombo();
  }
  if (any) item_tooltip(configured);
  ImGui::SameLine(0, t.space_sm);
  // The picked path goes to the model as it is, without shader_stored_path, and a null path
  // changes nothing. The callback holds the model pointer, so the model must still exist when the
  // picker answers.
  if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(78, 30)))
    ui_pick_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                 [m](const char *path) {
                   if (path) launcher_model_set_shader_path(m, path);
                 });
  ImGui::SameLine(0, t.space_sm);
  if (ImGui::Button(launcher_i18n_text("Folder"), ImVec2(72, 30))) open_folder(preset_root());
  item_tooltip(launcher_i18n_text("Open assets/shaders to add presets."));
  ImGui::SameLine(0, t.space_sm);
  ImGui::BeginDisabled(!any);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(m);
  ImGui::EndDisabled();
}
