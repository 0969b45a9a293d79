// The constant per-console profiles of the launcher (buttons, player limit,
// pad modes, binding grid, save kind, hotkeys, panels, media patterns) and
// their selection by the console name the host passes.
#pragma once
#include <cstdint>

struct LauncherHostConfig;

struct PadButtonSpec {
  const char *name;
  int index;
};

struct PadModeSpec {
  int id;
  const char *label;
  int active_buttons;
};

struct LauncherSystemProfile {
  const char *id;
  const char *console_name;
  const char *binding_key;
  const char *media_noun;
  const PadButtonSpec *buttons;
  int button_count;
  const char *pad_image;
  const char *analog_pad_image, *digital_pad_image;
  int max_players;
  int key_slots;
  const PadModeSpec *pad_modes;
  int pad_mode_count;
  int combined_bindings;
  const int *grid_order;
  int grid_columns, grid_rows;
  int per_player_paks;
  int save_kind;  // 0 none, 1 cartridge SRAM, 2 memory cards
  int memcard_slots;
  int (*memcard_hook)(int slot);
  int widescreen_cells_offered;
  int disc_media;
  int (*media_hook)(const char *path);
  uint32_t hotkey_mask;
  const char *const *dashboard_panels;
  const char *const *settings_panels;
  const char *const *controller_panels;
  const char *const *screen_kinds;
  int screen_kind_count;
  const char *const *media_patterns;
  int media_pattern_count;
  const char *media_filter_label;
  const char *const *renderer_labels;
  const char *brand_image, *wordmark_image;
};

// Screen-kind names used when a profile has none.
extern const char *const kBuiltinScreenKinds[4];

// 1 when a and b are equal with ASCII letters compared without case.
int lps_streq_ci(const char *a, const char *b);
// The profile for the host's console name (snes without a host).
const LauncherSystemProfile *launcher_profile_select(const LauncherHostConfig *host);
// The profile with the given id, or null.
const LauncherSystemProfile *launcher_profile_by_id(const char *id);
