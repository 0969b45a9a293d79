// The Settings page and its panels: video, audio, system, input, hotkeys
// and solar sensor, each a registry draw function over the model, and the
// shader-preset row of the video panel.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// True while the page lays its panels out in two columns (rewritten every
// frame before any panel is drawn).
extern bool g_settings_two_col;

void draw_settings(LauncherModel *m, const LauncherTheme &theme);

void panel_video_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_display_controls(LauncherModel *m, const LauncherTheme &theme);
void row_window_scale(LauncherModel *m, const LauncherTheme &theme);
void row_fullscreen(LauncherModel *m, const LauncherTheme &theme);
void row_run_ahead(LauncherModel *m, const LauncherTheme &theme);
void draw_aspect_row(LauncherModel *m, const LauncherTheme &theme);
// Whether the video panel uses its full layout (any of the rows only big
// hosts offer), and whether it is rich (fits its contents on the page).
bool video_full_layout(const LauncherModel *m);
bool video_rich(const LauncherModel *m);

void panel_audio_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_audio_controls(LauncherModel *m, const LauncherTheme &theme);
void panel_system_draw(LauncherModel *m, const LauncherTheme *theme);
void draw_system_controls(LauncherModel *m, const LauncherTheme &theme);
void panel_input_draw(LauncherModel *m, const LauncherTheme *theme);
void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *theme);
void panel_solar_draw(LauncherModel *m, const LauncherTheme *theme);
// Routes a BIOS file request (also used by the setup wizard).
void request_bios_picker(LauncherModel *m, const char *title, bool embedded);

// Shader presets under assets/shaders.
struct ShaderPresetEntry {
  std::string label;
  std::string path;
};
extern std::vector<ShaderPresetEntry> g_shader_presets;
void refresh_shader_presets();
bool shader_path_matches(const std::string &preset_path, const char *configured);
void draw_shader_row(LauncherModel *m, const LauncherTheme &theme);
// The path stored for a chosen preset.
std::string shader_stored_path(const LauncherModel *m, const std::string &preset_path);
