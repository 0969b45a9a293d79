// The record the desktop host zeroes and fills before each launcher run:
// titles, the console name, the accepted ROM digests, the settings rows and
// sections it offers, option lists, hooks, the code-generation group and the
// providers. Texts and lists are borrowed and stay valid while the launcher
// runs; flags are ints, non-zero meaning on; null hooks are skipped.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_settings.h"

struct RecompLauncherCModProvider;
struct RecompLauncherCNetplayCallbacks;
struct BiosVerdict;
struct DiscIdentity;
struct LauncherPrepJob;

typedef void (*LauncherProgressFn)(LauncherPrepJob *job, float fraction, const char *text);
// (input path, result, result capacity, message, message capacity, progress, job) -> 1 ok
typedef int (*LauncherJobFn)(const char *input, char *result, size_t result_capacity, char *message,
                             size_t message_capacity, LauncherProgressFn progress, LauncherPrepJob *job);

// What a host's memory-card inspector reports.
struct MemcardInfo {
  int valid;
  uint8_t reserved[4];
  uint8_t block_used[15];  // blocks 0..14
  uint8_t tail;
};
static_assert(sizeof(MemcardInfo) == 24, "MemcardInfo is shared with hosts");

// A transfer pak's description, filled by the host and shown as it is.
struct TpakInfo {
  char text[152];
};

// One disc slot a multi-disc host offers.
struct DiscSlotSpec {
  int number;  // 0 or below: position + 1
  const char *label;
  const char *default_path;
};

struct LauncherHostConfig {
  // Identity and paths.
  const char *title;
  const char *subtitle;
  const char *console_name;
  const char *system_id;
  const char *media_noun;
  const char *config_path;
  const char *keybinds_path;
  const char *window_icon;
  const char *sram_path;
  int launched_in_game;
  int in_game_launcher_offered;

  // Accepted ROM digests.
  uint32_t rom_crc32;
  int rom_crc32_valid;
  const uint8_t (*rom_sha256_list)[32];
  int rom_sha256_count;
  const char *const *rom_sha1_list;  // 40 hex digits, either case
  int rom_sha1_count;

  // Offered rows and sections.
  int widescreen_offered, frame_blend_offered, run_ahead_offered, vsync_offered, renderer_offered;
  int shader_offered, display_aspect_offered, msu1_patch_offered, rewind_offered;
  int pad_modes_offered, pad_mode_selectable, window_size_offered, internal_resolution_offered;
  int antialiasing_offered, texture_filter_offered, screen_kind_offered, interp_offered, spu_hq_offered;
  int skip_fmv_offered, perspective_offered, fmv_filter_offered, scanlines_offered, deadzone_offered;
  int sharp_scaling_offered, affine_filter_offered, mouse_offered, gyro_offered, integer_scale_offered;
  int hdpack_offered, solar_offered, light_gun_offered, virtual_stylus_offered, adaptive_view_offered;
  int rom_patch_offered, bindings_hidden, player_panels_hidden, assist_offered, netplay_offered;
  int identity_offered, bios_supported;

  // Counts and option lists (a null list or a count below 1: built-in behaviour).
  int players;  // 0 means 2
  int default_pad_mode;
  uint32_t aspect_mask;  // bit 1 16:9, bit 2 21:9
  int pak_port_limit;
  const char *const *language_labels;
  int language_count;
  const char *const *aspect_labels;
  int aspect_count;
  const char *aspect_title, *aspect_help;
  int aspect_experimental;  // the aspect row is marked EXPERIMENTAL
  const char *const *layout_labels;
  int layout_count;
  const char *const *audio_devices;
  int audio_device_count;
  const char *const *renderer_labels;
  int renderer_count;
  const char *const *renderer_ids;
  const char *renderer_note;
  const char *const *internal_resolution_labels;
  const int *internal_resolution_values;
  int internal_resolution_count;
  const char *internal_resolution_note;
  const char *const *media_patterns;
  int media_pattern_count;
  const char *media_filter_label;
  const char *const *netplay_regions;
  int netplay_region_count;
  const char *identity_note;

  // Hooks.
  int (*memcard_inspect)(const char *path, MemcardInfo *info);
  int (*tpak_inspect)(const char *rom, const char *save, TpakInfo *info);
  int (*bios_check)(const char *bios_path, BiosVerdict *verdict);
  int (*bios_verify)(void *user, const char *bios_path, const char *media_path, BiosVerdict *verdict);
  void *bios_verify_user;
  int (*bios_prepare_job)(const char *bios_path, char *message, size_t capacity, LauncherProgressFn progress,
                          LauncherPrepJob *job);
  const char *bios_prepare_title, *bios_prepare_note, *bios_prepare_button, *bios_prepare_busy_text,
      *bios_prepare_done_text;
  const char *bios_missing_hint;
  const char *bios_name;  // the BIOS the host names ("System Card"); null: the console's own BIOS rows
  const char *const *bios_hints;
  int bios_hint_count;
  int (*disc_identify)(const char *path, DiscIdentity *identity);
  int (*sbi_resolve)(const char *disc_path, const char *sbi_path, char *result, size_t result_capacity, char *error,
                     size_t error_capacity);
  // Told the media (or every disc of a set) and the BIOS path, "" for none.
  void (*media_saved)(void *user, const char *path, const char *bios_path);
  void (*disc_set_saved)(void *user, const char *const *paths, int count, const char *bios_path);
  void *media_user;
  void (*netplay_presence)(int present);
  int (*toolchain_dir_text)(char *out, size_t capacity);
  const char *password_text_path, *password_save_path, *password_label, *password_title;
  int password_file_size;
  int password_offset;
  int assist_wording;
  const char *assist_description;
  const char *const *assist_names;
  int assist_count;
  const char *assist_help;
  int ff_speed_min, ff_speed_max;
  const int *assist_default_keys;
  const int *assist_default_pads;
  const LauncherSettings *settings_defaults;
  const char *rom_cache_name;  // null means "rom.cfg"
  int host_saves_media;
  const DiscSlotSpec *disc_table;
  int disc_table_count;
  const char *patch_cache_dir;
  const char *patched_rom_sha1;
  const char *msu1_patch_path;
  const char *msu1_offer_text;  // the MSU-1 patch offer's text; null: the built-in one
  const char *msu1_help;        // the MSU-1 row's "(?)" help; null: none
  const char *rom_patch_note;
  int netplay_autostart;
  const char *netplay_lobby;

  // Code generation (filled by the code-generation host only).
  int force_setup;
  const char *setup_title;  // the progress modal's title when the job has none
  const char *generate_label, *generate_tooltip;
  int generate_offered;
  const char *generate_step_label;
  LauncherJobFn prepare_job;
  const char *prepare_busy_text, *prepare_done_text;
  LauncherJobFn rebuild_job;
  const char *rebuild_busy_text, *rebuild_done_text;
  int rebuild_after_prepare, relaunch_after_rebuild, setup_requires_generate, toolchain_step_offered;
  int (*toolchain_ready)(void);
  int (*ensure_toolchain)(int mode, const char *zip, char *message, size_t capacity, LauncherProgressFn progress,
                          LauncherPrepJob *job);
  int (*toolchain_update_check)(char *installed, size_t installed_capacity, char *latest, size_t latest_capacity);
  // Non-zero when this build has no toolchain download address: nothing can
  // be downloaded, only the tools on PATH, a placed pack or a chosen zip.
  int toolchain_download_missing;
  // 1 when the build tools come from a portable pack, 0 when from PATH;
  // null when the host cannot say.
  int (*toolchain_pack_found)(void);
  int codegen_offered;
  LauncherJobFn prepare_job_simple, pgo_job, fmv_timing_job;
  const char *prepare_simple_busy_text, *pgo_busy_text, *pgo_done_text, *fmv_timing_busy_text,
      *fmv_timing_done_text, *job_error_title;

  // Providers.
  RecompLauncherCModProvider *mod_provider;
  RecompLauncherCNetplayCallbacks *netplay_callbacks;
};
