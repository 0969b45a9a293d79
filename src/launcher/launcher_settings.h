// The settings block the desktop host and the launcher exchange, the table
// that ties 26 of its fields to config.ini keys, and the loader and saver of
// those keys. The block is flat and copied whole.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherHostConfig;

struct LauncherSettings {
  int output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  int window_scale;
  int fullscreen;  // 0 off, 1 borderless, 2 exclusive
  int ignore_aspect_ratio;
  int linear_filtering;
  int widescreen;
  int enable_audio;
  int audio_freq;
  int volume;
  int input_source[8];  // 0 none, 1 keyboard, 2 gamepad
  int deadzone[8];      // percent
  int skip_launcher;
  int msu1_enabled;
  char msu1_dir[512];
  int pad_mode[8];
  int display_aspect;
  int window_size;
  int renderer_index;
  int supersampling;
  int antialiasing;
  int texture_filter;
  int screen_kind;
  int frame_interpolation;
  int interpolation_rate;
  int spu_hq;
  int skip_fmv;
  int turbo_loads;
  int language;
  char bios_path[512];
  char memcard_path[2][512];
  int memcard_enabled[2];
  char audio_device[128];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int mouse_enabled;
  float mouse_sensitivity;
  int mouse_invert_x, mouse_invert_y;
  int mouse_buttons[3];
  int integer_scale;
  int hdpack_enabled;
  char hdpack_dir[512];
  int widescreen_cells;
  int adaptive_view;
  char player_name[64];
  uint8_t netplay_session[244];
  char controller_guid[8][40];
  float gyro_sensitivity;
  int sharp_scaling;
  int affine_filter;
  char solar_zip[16];
  char solar_country[8];
  int solar_source, solar_manual_step, solar_full_sun;
  int display_layout;
  int geometry_correction, perspective_correct;
  int multitap, multitap_analog;
  int assist_enabled;
  int key_bindings[8][24];
  int pad_bindings[8][24];
  int ff_speed;
  int assist_keys[8];
  int assist_pads[8];
  int rewind_depth;
  int rewind_interval;
  char shader_preset[512];
  int fmv_filter;  // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
  int vsync;       // 1 on, 2 off, 3 adaptive
  int rom_patch_enabled;
  char rom_patch_path[512];
  char patched_from[512];
  char patched_sha1[41];
  char patched_crc32[9];
  int rewind_enabled;
  int disc_number;
  int virtual_stylus;  // -1 off, 1 on
  int frame_blend;
  int run_ahead;
  char renderer_id[64];
  int gamepad_slot[8];  // instance id + 1, 0 none
  int scanlines;
  int scanline_strength;
  int netplay_region;
  int internal_resolution;
};

// Value kinds of a settings row.
enum LauncherSettingKind {
  kSettingInt = 0,
  kSettingBool = 1,
  kSettingText = 2,
  kSettingOutputMethod = 3,
  kSettingVsync = 4,
  kSettingDisplayAspect = 5,
};

struct LauncherSettingSpec {
  const char *section;
  const char *key;
  size_t offset;  // of the field in LauncherSettings
  size_t size;    // bytes of the field
  size_t offered_offset;  // of the int flag in LauncherHostConfig, or kSettingAlways
  int kind;
  int min, max;
};

constexpr size_t kSettingAlways = SIZE_MAX;
extern const LauncherSettingSpec kSettings[26];
constexpr int kSettingsCount = 26;

// Whether the configuration names the console "SUPER NINTENDO" (any case).
bool launcher_settings_supported(const LauncherHostConfig *host);
// Reads the kSettings keys of config.ini (its include lines, then
// config.local.ini) into settings.
void launcher_settings_load(LauncherSettings *settings, const LauncherHostConfig *host);
// Writes the keys whose values differ between current and reference, each
// into the file that supplied it (config.ini when none did).
void launcher_settings_save(const LauncherSettings *current, const LauncherSettings *reference,
                            const LauncherHostConfig *host);
