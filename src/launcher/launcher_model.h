// LauncherModel: everything the launcher knows while its window is open —
// the host's offers, the console profile, the chosen media and its verdicts,
// the settings being edited with the host's defaults, the view, the pending
// action and the binding texts. One flat record without heap allocations; the
// pages read it and change it only through launcher_model_* operations.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_host_config.h"
#include "launcher/launcher_settings.h"
#include "launcher/mod_provider.h"
#include "launcher/netplay_callbacks.h"
#include "launcher/netplay_model.h"
#include "launcher/system_profiles.h"

enum LauncherView {
  kViewDashboard = 0, kViewSettings, kViewController, kViewNetplay, kViewMods,
  kViewAssist, kViewCredits, kViewLobby, kViewNetplayMode, kViewSignIn,
};
enum LauncherAction { kActionNone = 0, kActionPlay = 1, kActionQuit = 2, kActionRelaunch = 3 };

// What the host's disc identification reports for an image.
struct DiscIdentity {
  char serial[16];
  char region[8];
  int iso_header_ok;
  int verdict;  // 0 not recognised, 1 verified, 2 with warnings, 3 failed
  int track_count;
  int tracks_consistent;
  char disc_id[65];
  char note[160];
  int sbi_state;  // 0 not applicable, 1 missing, 2 OK
};
static_assert(sizeof(DiscIdentity) == 272, "DiscIdentity is shared with hosts");
static_assert(offsetof(DiscIdentity, disc_id) == 40 && offsetof(DiscIdentity, note) == 105 &&
                  offsetof(DiscIdentity, sbi_state) == 268,
              "DiscIdentity layout");

// What a BIOS verifier reports.
struct BiosVerdict {
  int verified;
  int notice;
  char message[160];
  int needs_preparation;
  int built_in;
};
static_assert(sizeof(BiosVerdict) == 176, "BiosVerdict is shared with hosts");
static_assert(offsetof(BiosVerdict, needs_preparation) == 168 && offsetof(BiosVerdict, built_in) == 172,
              "BiosVerdict layout");

constexpr int kLauncherMaxDiscs = 8;
constexpr int kLauncherHotkeyCount = 18;

struct LauncherModel {
  // Host identity and offers.
  const char *title, *subtitle, *console_name, *rom_cache_name;
  const char *credits_text;  // the Credits page's text; none in this title
  bool widescreen_offered, msu1_offered;
  const char *msu1_patch_path;
  bool msu1_patch_taken, msu1_patch_declined, msu1_patch_offer;
  bool sram_present;
  const char *sram_path;
  bool solar_offered, launched_in_game, in_game_launcher_offered, integer_scale_offered, hdpack_offered;
  const char *password_text_path, *password_label, *password_save_path, *password_title;
  int password_file_size, password_offset;
  char password_text[128];
  bool light_gun_offered, light_gun_mouse, light_gun_crosshair;
  uint16_t memcard_block_mask[2];
  bool memcard_new[2], memcard_valid[2], memcard_inspected[2];

  // Host callbacks and the code-generation group.
  const LauncherHostConfig *host;
  bool host_saves_media;
  bool codegen_offered, generate_offered, rebuild_after_prepare, relaunch_after_rebuild,
      setup_requires_generate, toolchain_step_offered;
  LauncherJobFn prepare_job, prepare_job_simple, rebuild_job, pgo_job, fmv_timing_job;
  int (*toolchain_ready)(void);
  int (*ensure_toolchain)(int, const char *, char *, size_t, LauncherProgressFn, LauncherPrepJob *);
  int (*toolchain_update_check)(char *, size_t, char *, size_t);
  const char *generate_label, *generate_step_label, *prepare_busy_text, *prepare_done_text, *rebuild_busy_text,
      *rebuild_done_text;

  // Accessory paks.
  int pak_port_limit;
  char tpak_description[4][152];
  bool tpak_inspected[4];
  int tpak_enable[4];

  // Host lists.
  const char *const *audio_devices;
  int audio_device_count;
  const char *const *renderer_labels;
  int renderer_count;
  const char *const *renderer_ids;
  const char *const *internal_resolution_labels;
  const int *internal_resolution_values;
  int internal_resolution_count;

  // Offered rows.
  bool bindings_hidden, mouse_offered, gyro_offered, sharp_scaling_offered, affine_filter_offered,
      frame_blend_offered, run_ahead_offered, shader_offered;

  // Netplay and mods.
  bool netplay_available;
  bool netplay_presence_reported;
  void (*netplay_presence)(int present);
  bool lobby_open_on_start;
  int netplay_region_count;
  RecompLauncherCNetplayCallbacks *netplay_callbacks;
  RecompLauncherCModProvider *mod_provider;
  int mods_feature_index, mods_package_index;
  bool mods_packages_view;
  char mods_search[96];
  // Why the mods refused the last PLAY, shown beside it; with the feature
  // it names, so the text goes once that feature no longer needs attention.
  char play_refusal[256];
  char play_refusal_package[96], play_refusal_feature[96];

  // Texts, offers and lists of the pages.
  char error_text[256];
  char status_text[256];
  bool snes_console;
  bool rom_patch_offered;
  char patched_rom_path[512];
  char patched_sha1[41];
  char patch_status[256];
  const char *const *aspect_labels;
  int aspect_count;
  const char *const *layout_labels;
  int layout_count;
  bool adaptive_view_offered, virtual_stylus_offered, assist_offered;
  int assist_count, ff_speed_min, ff_speed_max;
  int assist_default_keys[8], assist_default_pads[8];
  int players;
  uint32_t rom_crc32;
  bool rom_crc32_valid;
  const uint8_t (*rom_sha256_list)[32];
  int rom_sha256_count;
  const char *const *rom_sha1_list;
  int rom_sha1_count;
  bool pad_modes_offered, pad_mode_selectable, player_panels_hidden;
  int default_pad_mode;
  uint32_t aspect_mask;
  bool window_size_offered, renderer_offered, internal_resolution_offered, antialiasing_offered,
      texture_filter_offered, fmv_filter_offered, screen_kind_offered, scanlines_offered;
  int media_pattern_count;
  bool interp_offered, spu_hq_offered, rewind_offered, vsync_offered, skip_fmv_offered, perspective_offered;
  bool bios_supported;
  const char *bios_name;  // the host's name for the BIOS, null when it names none
  bool deadzone_offered;
  const char *media_noun;
  const char *const *language_labels;
  int language_count;
  const LauncherSystemProfile *profile;

  // Media.
  bool media_chosen;
  char media_path[512];
  char display_name[128];
  char size_label[48];
  char sha1_text[41];
  bool crc32_ok, sha256_ok, sha1_ok;
  const DiscSlotSpec *disc_table;
  int disc_count;
  int selected_disc;
  char disc_user_paths[kLauncherMaxDiscs][512];
  char disc_labels[kLauncherMaxDiscs][32];
  DiscIdentity disc_identity;

  // Settings.
  LauncherSettings settings;
  LauncherSettings defaults;
  bool defaults_available;

  // Navigation and flow.
  int view, action, selected_player;
  bool skip_launcher_confirm;
  bool setup_needed;
  int setup_step;
  bool setup_shown;
  bool toolchain_ready_flag, update_available, update_skipped;
  char installed_version[64], latest_version[64];
  bool update_check_pending;
  bool job_running;
  float job_progress;
  float job_spinner;   // 0..1, advanced by each poll while a job runs
  char job_title[128];
  unsigned job_run;    // generation id of this run's jobs; 0 until its first job starts
  bool pgo_confirm, fmv_timing_confirm;
  bool toolchain_auto_download;
  char toolchain_zip[512];
  char toolchain_dir[256];
  char relaunch_path[512];  // left by a build job

  // BIOS.
  bool bios_usable, bios_notice, bios_needs_preparation, bios_built_in, bios_rejected;
  char bios_message[256];
  bool bios_confirm_requested;
  char bios_pending_path[512];
  bool bios_change_pending;
  char bios_previous_path[512];
  bool job_from_setup;
  bool bios_play_prompt;
  bool job_built;  // a build job has succeeded
  bool play_attempted;  // PLAY was clicked while code generation is offered
  bool closing;         // the window was closed; waiting for the running job before the run ends
  int job_kind;         // kind of the job that runs (LauncherJobKind)

  // Netplay screens.
  char lobby_text[96];
  bool lobby_text_present;
  char netplay_player_name[64];
  char server_text[256];
  char lobby_name[96];
  char port_text[16];
  char address_text[64];
  char direct_host[64];
  char direct_port[16];
  int netplay_delay_frames, netplay_window_frames;
  bool rollback_on;
  int lobby_selection;
  int room_max_players;
  NetplaySession np;  // the session glue's fields

  bool restore_defaults_confirm;

  // Input state.
  int gamepad_instance[8];
  char gamepad_name[8][64];
  struct {
    bool capturing;
    int index;
    int key_slot;
    bool pad;
    bool map_all;
    bool wait_release;
    int map_all_step;
    bool mouse_capturable;
    bool camera;
    int camera_index;
    bool assist;
    bool hotkey;
    int hotkey_index;
  } capture;
  char key_labels[8][24][32];
  char alt_key_labels[8][24][32];
  char pad_labels[8][24][32];
  char camera_labels[12][32];
  char hotkey_labels[kLauncherHotkeyCount][32];
};

void launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherHostConfig *host,
                         const char *rom_path);
// Settings out (when dest is given), then the cartridge ROM into its sidecar.
void launcher_model_commit(LauncherModel *m, LauncherSettings *dest);
const char *launcher_view_name(int view);
int lm_same_cache_name(const char *a, const char *b);

// Media.
void launcher_model_set_rom(LauncherModel *m, const char *path);
const char *launcher_model_rom_path(const LauncherModel *m);
const char *launcher_model_effective_rom_path(const LauncherModel *m);
bool launcher_model_rom_verified(const LauncherModel *m);
// Every digest the host gave matched; true when it gave none.
bool launcher_model_digests_pass(const LauncherModel *m);
// A cartridge console's readable ROM that fails a digest the host gave: it
// cannot be played, and the launcher never remembers it.
bool launcher_model_media_unrecognised(const LauncherModel *m);
// The media are one cartridge ROM (not a disc console, not a disc set).
bool launcher_model_cartridge_media(const LauncherModel *m);
int launcher_model_disc_count(const LauncherModel *m);
int launcher_model_disc_selected(const LauncherModel *m);
int launcher_model_disc_number(const LauncherModel *m, int i);
const char *launcher_model_disc_label(LauncherModel *m, int i);
const char *launcher_model_disc_path(const LauncherModel *m, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i);
bool launcher_model_disc_ready(const LauncherModel *m, int i);
int launcher_model_discs_ready_count(const LauncherModel *m);
void launcher_model_select_disc(LauncherModel *m, int index);
void launcher_model_set_disc_path(LauncherModel *m, int index, const char *path);
int launcher_model_autofill_sibling_discs(LauncherModel *m);

// BIOS and play predicates.
void launcher_model_refresh_bios_status(LauncherModel *m);
bool launcher_model_can_launch(const LauncherModel *m);
bool launcher_model_bios_applies(const LauncherModel *m);
bool launcher_model_bios_missing(const LauncherModel *m);
bool launcher_model_bios_blocks_play(const LauncherModel *m);
void launcher_model_set_bios_path(LauncherModel *m, const char *path);

// Sidecars and file helpers.
bool lm_try_cached_rom_name(const char *name, char *out, size_t out_size);
bool lm_cache_candidate_path(const char *dir, const char *name, char *buf, size_t size);
void lm_persist_cart_rom(LauncherModel *m);
void lm_persist_setup_sidecars(LauncherModel *m);
void lm_write_sidecar_in_dir(const char *dir, const char *name, const char *value);
// The whole file in a new malloc'd buffer (1 byte for an empty file).
bool lm_read_whole_file(const char *path, uint8_t **out, size_t *out_size);
// A complete copy through "<dst>.tmp" renamed over dst; false (dst as it
// was) on any failure.
bool lm_copy_file(const char *src, const char *dst);
size_t safe_copy(char *buf, size_t size, const char *text);
