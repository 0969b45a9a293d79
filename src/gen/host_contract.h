// What the game module tells the desktop host and the launcher: the title's
// descriptor record. Constant data and optional hooks; a null hook is skipped
// by every caller, an absent text is a null pointer.
#pragma once
#include <cstdint>

#include "runtime/common_rtl.h"

struct LauncherHostConfig;
struct RecompLauncherCModProvider;

// Per-frame figures handed to the descriptor's frame_stats hook.
struct DesktopFrameStats {
  uint32_t frame;
  double seconds_since_start;
  double frame_seconds;
  int32_t audio_rate;  // 0 without audio
};

struct DesktopViewportRect {
  int32_t x, y, w, h;
};

struct DesktopGameHost {
  const char *display_name;          // required
  const char *window_title;          // absent or empty: "%s (Recompiled)"
  const char *launcher_title;        // absent or empty: "%s — Launcher"
  const char *region_label;
  const char *default_rom_file;
  const char *rom_sha256;            // 64 hex digits
  const char *rom_crc32;             // 8 hex digits
  const char *variant_id;            // absent or empty: no mod runtime
  const char *version;               // absent: "dev"
  const char *env_prefix;            // second prefix for host switches
  const char *sram_path;
  const char *default_config_text;   // absent: the built-in default
  const GameInfo *game_info;         // required
  int32_t players;
  int32_t launcher_wide_layout;
  int32_t offer_msu1;
  double simulation_hz;              // 0 or below: 60.098811862
  int32_t frame_width;               // 0 or below: 256
  int32_t frame_height;              // 0 or below: 224
  int32_t widescreen_capable;
  int32_t state_menu_keys;
  int32_t offer_display_aspect;
  int32_t offer_shader;
  DesktopSpcPlayer *(*create_spc_player)(void);
  RecompLauncherCModProvider *(*mod_provider)(void);
  void (*after_config)(void);
  void (*rom_loaded)(const uint8_t *rom, uint32_t size);
  void (*state_restored)(void);
  void (*before_frame)(void);
  void (*frame_stats)(const DesktopFrameStats *stats);
  int32_t (*on_schedule)(void);
  int32_t (*prepare_frame)(int32_t win_w, int32_t win_h, int32_t *out_w, int32_t *out_h);
  void (*before_draw)(uint32_t frame);
  void (*after_draw)(uint32_t *pixels, uint32_t frame);
  int32_t (*present_override)(void *target, int32_t pitch, const uint32_t *pixels, int32_t width,
                              int32_t height, double alpha);
  double (*presentation_hz)(double display_hz);
  int32_t (*window_width)(int32_t frame_width);
  int32_t (*window_height)(void);
  // Called with the guest frame size, the window size and the letterbox
  // rectangle the renderer computed; it may rewrite the rectangle.
  void (*viewport)(int32_t frame_w, int32_t frame_h, int32_t window_w, int32_t window_h,
                   DesktopViewportRect *rect);
  const char *const *aspect_labels;
  int32_t aspect_label_count;
  const char *aspect_title;          // absent: "Aspect ratio"
  const char *aspect_help;
  const char *const *rom_sha1_list;
  int32_t rom_sha1_count;
  int32_t offer_rewind;
  int32_t ingame_launcher;
  void (*launcher_config_hook)(LauncherHostConfig *config);
};

// The title's descriptor and its prepare-frame hook.
extern const DesktopGameHost kGameHost;
int32_t bwk_prepare_frame(int32_t win_w, int32_t win_h, int32_t *out_w, int32_t *out_h);
// The hook reads BWK_WS_WIDTH once per process; this forgets it, so the next
// picture reads it again.
void bwk_ws_width_reset(void);
// The width rule behind bwk_prepare_frame: `ws_width_env` is the value of
// BWK_WS_WIDTH (null when unset), `widescreen_on` the host's widescreen
// setting; returns 256..512, even.
int32_t bwk_frame_width_for(const char *ws_width_env, int widescreen_on, int32_t win_w, int32_t win_h);
