// Building the launcher model from the host's offer and settings block, and
// handing the settings back. launcher_model_init reads as its steps, each a
// function below, in the order they must run.
#include "launcher/launcher_model.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_text.h"
#include "launcher/launcher_operations.h"

namespace {

// Shown in every label slot that default_binding_texts has no default key for.
const char kUnbound[] = "(unbound)";

// Both ends are allowed values. The low end is tested first, so callers that pass count - 1 as hi
// check that the count is above 0 first; with a count of 0, a v of 0 would come back as -1.
int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
bool on(int flag) { return flag != 0; }

// Texts and paths are taken over as pointers, not copied, so the host's strings have to outlive
// the model. A missing title or subtitle gets a fallback here; the other pointers may stay null.
void copy_identity(LauncherModel *m, const LauncherHostConfig *h) {
  m->title = h->title ? h->title : "Unknown Game";
  m->subtitle = h->subtitle ? h->subtitle : "";
  m->console_name = h->console_name;
  m->rom_cache_name = h->rom_cache_name;
  m->widescreen_offered = on(h->widescreen_offered);
  m->msu1_offered = on(h->msu1_patch_offered);
  m->msu1_patch_path = h->msu1_patch_path;
  m->sram_present = h->sram_path != nullptr;
  m->sram_path = h->sram_path;
  m->solar_offered = on(h->solar_offered);
  m->launched_in_game = on(h->launched_in_game);
  m->in_game_launcher_offered = on(h->in_game_launcher_offered);
  m->integer_scale_offered = on(h->integer_scale_offered);
  m->hdpack_offered = on(h->hdpack_offered);
  m->password_text_path = h->password_text_path;
  m->password_label = h->password_label;
  m->password_save_path = h->password_save_path;
  m->password_title = h->password_title;
  m->password_file_size = h->password_file_size;
  m->password_offset = h->password_offset;
  m->light_gun_offered = on(h->light_gun_offered);
}

void copy_codegen_group(LauncherModel *m, const LauncherHostConfig *h) {
  // Copied ahead of the early return because it applies to hosts without code generation too.
  m->host_saves_media = on(h->host_saves_media);
  m->codegen_offered = on(h->codegen_offered);
  // Without the offer, the rest of the group keeps the zeros launcher_model_init wrote. The job
  // callbacks then stay null, which makes the start functions in launcher_jobs.cpp return without
  // creating a worker.
  if (!m->codegen_offered) return;
  m->generate_offered = on(h->generate_offered);
  m->rebuild_after_prepare = on(h->rebuild_after_prepare);
  m->relaunch_after_rebuild = on(h->relaunch_after_rebuild);
  m->setup_requires_generate = on(h->setup_requires_generate);
  m->toolchain_step_offered = on(h->toolchain_step_offered);
  m->prepare_job = h->prepare_job;
  m->prepare_job_simple = h->prepare_job_simple;
  m->rebuild_job = h->rebuild_job;
  m->pgo_job = h->pgo_job;
  m->fmv_timing_job = h->fmv_timing_job;
  m->toolchain_ready = h->toolchain_ready;
  m->ensure_toolchain = h->ensure_toolchain;
  m->toolchain_update_check = h->toolchain_update_check;
  m->generate_label = h->generate_label;
  m->generate_step_label = h->generate_step_label;
  m->prepare_busy_text = h->prepare_busy_text;
  m->prepare_done_text = h->prepare_done_text;
  m->rebuild_busy_text = h->rebuild_busy_text;
  m->rebuild_done_text = h->rebuild_done_text;
}

void copy_lists_and_offers(LauncherModel *m, const LauncherHostConfig *h) {
  // At most 4, the same number of ports that launcher_model_init inspects.
  m->pak_port_limit = limit(h->pak_port_limit, 0, 4);
  m->audio_devices = h->audio_devices;
  m->audio_device_count = h->audio_device_count;
  m->renderer_labels = h->renderer_labels;
  m->renderer_count = h->renderer_count;
  m->renderer_ids = h->renderer_ids;
  m->internal_resolution_labels = h->internal_resolution_labels;
  m->internal_resolution_values = h->internal_resolution_values;
  m->internal_resolution_count = h->internal_resolution_count;
  m->bindings_hidden = on(h->bindings_hidden);
  m->mouse_offered = on(h->mouse_offered);
  m->gyro_offered = on(h->gyro_offered);
  m->sharp_scaling_offered = on(h->sharp_scaling_offered);
  m->affine_filter_offered = on(h->affine_filter_offered);
  m->frame_blend_offered = on(h->frame_blend_offered);
  m->run_ahead_offered = on(h->run_ahead_offered);
  m->shader_offered = on(h->shader_offered);
  m->netplay_callbacks = h->netplay_callbacks;
  m->netplay_presence = h->netplay_presence;
  // Needs both the offer and the callback table. The table itself is copied even without the
  // offer, so code that tests only netplay_callbacks can still call into a host that does not
  // offer netplay.
  m->netplay_available = on(h->netplay_offered) && h->netplay_callbacks;
  // Stays 0 unless netplay is available and a region list exists; copy_settings then resets any
  // stored region to 0.
  m->netplay_region_count = m->netplay_available && h->netplay_regions ? limit(h->netplay_region_count, 0, 16) : 0;
  m->mod_provider = h->mod_provider;
  m->rom_patch_offered = on(h->rom_patch_offered);
  m->aspect_labels = h->aspect_labels;
  m->aspect_count = h->aspect_count;
  m->layout_labels = h->layout_labels;
  m->layout_count = h->layout_count;
  m->adaptive_view_offered = on(h->adaptive_view_offered);
  m->virtual_stylus_offered = on(h->virtual_stylus_offered);
  m->assist_offered = on(h->assist_offered);
  m->assist_count = limit(h->assist_count, 0, 8);
  // A minimum below 1 becomes 2, and the maximum is raised to at least the minimum. Host values 0
  // and 0 give the range 2..2, and 3 and 2 give 3..3, so normalise_assist never clamps against a
  // reversed range.
  m->ff_speed_min = h->ff_speed_min < 1 ? 2 : h->ff_speed_min;
  m->ff_speed_max = std::max(h->ff_speed_max, m->ff_speed_min);
  // 0 means the host did not say and gives 2; other values are held to 1..8, so -1 gives 1 and 12
  // gives 8. choose_profile may lower the result to the profile's maximum.
  m->players = h->players == 0 ? 2 : limit(h->players, 1, 8);
  m->rom_crc32 = h->rom_crc32;
  m->rom_crc32_valid = on(h->rom_crc32_valid);
  m->rom_sha256_list = h->rom_sha256_list;
  // The count is 0 whenever the list is null, so a loop over the count never touches a null list.
  // The SHA-1 list below follows the same rule.
  m->rom_sha256_count = h->rom_sha256_list ? std::max(h->rom_sha256_count, 0) : 0;
  m->rom_sha1_list = h->rom_sha1_list;
  m->rom_sha1_count = h->rom_sha1_list ? std::max(h->rom_sha1_count, 0) : 0;
  m->pad_modes_offered = on(h->pad_modes_offered);
  m->pad_mode_selectable = on(h->pad_mode_selectable);
  m->default_pad_mode = limit(h->default_pad_mode, 0, 2);
  m->player_panels_hidden = on(h->player_panels_hidden);
  m->aspect_mask = h->aspect_mask;
  m->window_size_offered = on(h->window_size_offered);
  m->renderer_offered = on(h->renderer_offered);
  m->internal_resolution_offered = on(h->internal_resolution_offered);
  m->antialiasing_offered = on(h->antialiasing_offered);
  m->texture_filter_offered = on(h->texture_filter_offered);
  m->fmv_filter_offered = on(h->fmv_filter_offered);
  m->screen_kind_offered = on(h->screen_kind_offered);
  m->scanlines_offered = on(h->scanlines_offered);
  m->media_pattern_count = h->media_patterns && h->media_pattern_count > 0 ? h->media_pattern_count : 0;
  m->interp_offered = on(h->interp_offered);
  m->spu_hq_offered = on(h->spu_hq_offered);
  m->rewind_offered = on(h->rewind_offered);
  m->vsync_offered = on(h->vsync_offered);
  m->skip_fmv_offered = on(h->skip_fmv_offered);
  m->perspective_offered = on(h->perspective_offered);
  m->bios_supported = on(h->bios_supported);
  // An empty name is stored as null, so readers need only one test for "no name".
  m->bios_name = h->bios_name && *h->bios_name ? h->bios_name : nullptr;
  m->deadzone_offered = on(h->deadzone_offered);
  m->media_noun = h->media_noun ? h->media_noun : "ROM";
  m->language_labels = h->language_labels;
  m->language_count = h->language_count;
  int discs = 0;
  // Counting stops at the first entry whose default path is null or empty, so entries after a gap
  // are dropped: with four entries and the third one empty, disc_count is 2.
  if (h->disc_table)
    while (discs < std::min(h->disc_table_count, kLauncherMaxDiscs) && h->disc_table[discs].default_path &&
           *h->disc_table[discs].default_path)
      discs++;
  m->disc_count = discs;
  // Null whenever disc_count is 0, so a table that is set has at least one usable entry.
  m->disc_table = discs ? h->disc_table : nullptr;
}

// Step 2: the host's fields of the first seven groups.
void copy_host(LauncherModel *m, const LauncherHostConfig *h) {
  // Without a host, only the fields that must not be zero or null are filled; every offer stays
  // off and every callback null from the memset. The speed range 2..2 keeps the clamp in
  // normalise_assist valid.
  if (!h) {
    m->title = "Unknown Game";
    m->subtitle = "";
    m->media_noun = "ROM";
    m->players = 2;
    m->ff_speed_min = m->ff_speed_max = 2;
    return;
  }
  copy_identity(m, h);
  copy_codegen_group(m, h);
  copy_lists_and_offers(m, h);
}

// Step 3.
void copy_settings(LauncherModel *m, const LauncherSettings *s) {
  // Null settings leave the zeroed block in place, so the normalising steps that follow also serve
  // as the source of defaults for a first start.
  if (s) m->settings = *s;
  LauncherSettings &st = m->settings;
  // The max with 1 lets only region 0 through when there are no regions. With three regions, 0 to
  // 2 are kept and 3 falls back to 0. This needs netplay_region_count, so copy_host must have run.
  if (st.netplay_region < 0 || st.netplay_region >= std::max(m->netplay_region_count, 1)) st.netplay_region = 0;
  // disc_number counts from 1 and selected_disc from 0, with -1 for a host without discs. With
  // three discs, number 0 selects index 0 and number 5 selects index 2.
  m->selected_disc = m->disc_count ? limit(st.disc_number - 1, 0, m->disc_count - 1) : -1;
}

// Step 5: a patch is on only with a file, and never without the offer; the
// record of an earlier prepared patch is always dropped.
void normalise_patch(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  if (m->rom_patch_offered) {
    // The path is kept when the patch is off, so it can be switched on again without choosing the
    // file anew.
    s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
  } else {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = '\0';
  }
  s.patched_from[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
}

// Steps 6 and 7.
void normalise_assist(LauncherModel *m, const LauncherHostConfig *h) {
  LauncherSettings &s = m->settings;
  // An unset speed (below 1) takes the minimum; others are clamped. In a 2..8 range, 0 gives 2 and
  // 10 gives 8.
  s.ff_speed = s.ff_speed < 1 ? m->ff_speed_min : limit(s.ff_speed, m->ff_speed_min, m->ff_speed_max);
  // The host's defaults count only when both tables are given. The loop reads eight entries from
  // each whatever assist_count is, so both tables must be that long.
  bool host_defaults = h && h->assist_default_keys && h->assist_default_pads;
  for (int i = 0; i < 8; i++) {
    // Without host tables, the bindings as they came in from the settings serve as the defaults.
    m->assist_default_keys[i] = host_defaults ? h->assist_default_keys[i] : s.assist_keys[i];
    m->assist_default_pads[i] = host_defaults ? h->assist_default_pads[i] : s.assist_pads[i];
  }
  if (!host_defaults) return;
  // Only offered assists are filled in. A binding of 0 counts as unset and takes the host's
  // default, so a stored 0 does not survive as "no key" when the host supplies a non-zero one.
  for (int i = 0; i < m->assist_count; i++) {
    if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
    if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
  }
}

// Step 8.
void normalise_offered_display(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  if (m->sharp_scaling_offered) {
    s.linear_filtering = s.linear_filtering ? 1 : 0;
    // Linear filtering and sharp scaling exclude each other, and linear wins: settings with both
    // on come out as linear 1, sharp 0.
    s.sharp_scaling = s.linear_filtering ? 0 : (s.sharp_scaling ? 1 : 0);
  }
  if (m->frame_blend_offered) s.frame_blend = s.frame_blend ? 1 : 0;
  if (m->run_ahead_offered) s.run_ahead = limit(s.run_ahead, 0, 4);
}

// Steps 9 and 10.
void start_netplay_texts(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  // A session text from stored settings is not carried into a new run.
  memset(s.netplay_session, 0, sizeof s.netplay_session);
  const RecompLauncherCNetplayCallbacks *cb = m->netplay_callbacks;
  // The host is asked for a name only when the settings hold none. The answer goes into the
  // settings, so launcher_model_commit hands it back with the rest.
  if (!s.player_name[0] && cb && cb->player_name) {
    const char *name = cb->player_name(cb->user);
    safe_copy(s.player_name, sizeof s.player_name, name ? name : "");
  }
  safe_copy(m->netplay_player_name, sizeof m->netplay_player_name, s.player_name);
  if (cb && cb->server_text) safe_copy(m->server_text, sizeof m->server_text, cb->server_text(cb->user));
  // The precision keeps at most 63 bytes of the name. Without a name, lobby_name stays empty.
  if (s.player_name[0]) snprintf(m->lobby_name, sizeof m->lobby_name, "%.63s's Lobby", s.player_name);
  safe_copy(m->port_text, sizeof m->port_text, "7777");
  safe_copy(m->address_text, sizeof m->address_text, "Detecting...");
  safe_copy(m->direct_host, sizeof m->direct_host, "127.0.0.1");
  safe_copy(m->direct_port, sizeof m->direct_port, "7777");
  // Starting values only. choose_profile may replace rollback_on, and start_netplay may replace
  // both it and the delay with the room's own values, so both must run after this.
  m->netplay_delay_frames = 6;
  m->netplay_window_frames = 10;
  m->rollback_on = true;
  m->lobby_selection = -1;
}

// Step 11.
void normalise_adaptive_and_cards(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  s.adaptive_view = m->adaptive_view_offered ? (s.adaptive_view ? 1 : 0) : 0;
  // Only a negative value means off; 0, as in a zeroed settings block, becomes 1.
  for (int &e : s.memcard_enabled) e = e >= 0 ? 1 : 0;
}

// Step 13.
void choose_profile(LauncherModel *m, const LauncherHostConfig *h) {
  // From here on m->profile is set. The pad mode, screen kind, widescreen and button label steps
  // read it, so they have to come later.
  m->profile = launcher_profile_select(h);
  // The room size asked for below is worked out after this cap, so the profile's limit is already
  // in m->players.
  m->players = std::min(m->players, m->profile->max_players);
  const RecompLauncherCNetplayCallbacks *cb = m->netplay_callbacks;
  m->room_max_players = launcher_model_netplay_room_max_players(m, false);
  if (cb && cb->set_max_players) {
    int answer = cb->set_max_players(cb->user, m->room_max_players);
    // A negative answer leaves the rollback default alone; 0 turns rollback off and a positive
    // value turns it on.
    if (answer >= 0) m->rollback_on = answer != 0;
  }
}

// Step 28: a host that starts straight into netplay opens the netplay page.
void start_netplay(LauncherModel *m, const LauncherHostConfig *h) {
  // netplay_available implies a callback table, which is why cb is used below without a null test.
  if (!h || !h->netplay_autostart || !m->netplay_available) return;
  m->netplay_presence_reported = true;
  if (m->netplay_presence) m->netplay_presence(1);
  // Replaces the dashboard view that start_flow chose, so start_flow must run first.
  m->view = kViewNetplay;
  m->lobby_open_on_start = true;
  const RecompLauncherCNetplayCallbacks *cb = m->netplay_callbacks;
  // When the host is not in a room yet, the netplay page still opens, but with the default delay
  // and the rollback choice made so far.
  if (!cb->in_room || !cb->in_room(cb->user)) return;
  safe_copy(m->lobby_text, sizeof m->lobby_text, h->netplay_lobby ? h->netplay_lobby : "");
  m->lobby_text_present = m->lobby_text[0] != '\0';
  if (cb->rollback_get) m->rollback_on = cb->rollback_get(cb->user) != 0;
  if (cb->delay_get) {
    int delay = cb->delay_get(cb->user);
    // A room delay below 2 frames is taken as unset and becomes 6; 2 and above are used as they
    // are.
    m->netplay_delay_frames = delay < 2 ? 6 : delay;
  }
}

bool mode_listed(const LauncherSystemProfile *p, int mode) {
  for (int i = 0; i < p->pad_mode_count; i++)
    if (p->pad_modes[i].id == mode) return true;
  return false;
}

// Step 14.
void normalise_pad_modes(LauncherModel *m) {
  if (!m->pad_modes_offered) return;
  LauncherSettings &s = m->settings;
  const LauncherSystemProfile *p = m->profile;
  for (int i = 0; i < 8; i++) {
    // Three cases: a host without a choice forces its default on all eight players; a profile with
    // a mode list replaces an unlisted mode with its first entry; without a list, the fixed modes
    // below apply.
    if (!m->pad_mode_selectable) {
      s.pad_mode[i] = m->default_pad_mode;
    } else if (p->pad_modes && p->pad_mode_count > 0) {
      if (!mode_listed(p, s.pad_mode[i])) s.pad_mode[i] = p->pad_modes[0].id;
    } else {
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      // Comes after the zero test so that input source 1 has the last word: its mode is 2 whatever
      // was stored.
      if (s.input_source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

// Steps 16 and 17.
void normalise_aspect_and_layout(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  // A list of labels takes precedence over the mask, and the setting is then an index into it.
  // With neither, the stored aspect is left as it is.
  if (m->aspect_labels && m->aspect_count > 0) {
    s.display_aspect = limit(s.display_aspect, 0, m->aspect_count - 1);
  } else if (m->aspect_mask) {
    int a = s.display_aspect;
    if (a != 0) {
      // Mask bit 2 permits aspect 1 and bit 4 permits aspect 2, while 0 needs no bit. With only
      // bit 2 set, a stored 3 is first cut to 2, then falls to 1 because bit 4 is missing. With
      // only bit 4 set, a stored 1 falls to 0.
      a = std::min(a, 2);
      if (a == 1 && !(m->aspect_mask & 2)) a = 0;
      if (a == 2 && !(m->aspect_mask & 4)) a = (m->aspect_mask & 2) ? 1 : 0;
    }
    s.display_aspect = a;
  }
  s.display_layout = m->layout_labels && m->layout_count > 0 ? limit(s.display_layout, 0, m->layout_count - 1) : 0;
}

bool listed(int v, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Step 18.
void normalise_video_rows(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  if (m->window_size_offered && !listed(s.window_size, {960, 1280, 1600, 1920})) s.window_size = 960;
  if (m->internal_resolution_offered) {
    // 0 means unset and becomes 1; a stored 7 becomes 4.
    s.supersampling = s.supersampling == 0 ? 1 : limit(s.supersampling, 1, 4);
    if (m->internal_resolution_values && m->internal_resolution_count > 0) {
      const int *v = m->internal_resolution_values;
      // The setting holds the resolution value itself, not its index, so it is searched for in the
      // host's list and replaced by the first entry when absent.
      if (std::find(v, v + m->internal_resolution_count, s.internal_resolution) == v + m->internal_resolution_count)
        s.internal_resolution = v[0];
    }
  }
  if (m->screen_kind_offered) {
    // A profile without its own list has three screen kinds, 0 to 2.
    int n = m->profile->screen_kinds ? m->profile->screen_kind_count : 3;
    s.screen_kind = limit(s.screen_kind, 0, n - 1);
  }
  if (m->texture_filter_offered) s.texture_filter = s.texture_filter ? 1 : 0;
  // Anything outside 1..4 becomes 4, so a zeroed settings block starts with filter 4.
  if (m->fmv_filter_offered && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

// Steps 20 to 23.
void normalise_rates_and_input(LauncherModel *m) {
  LauncherSettings &s = m->settings;
  if (m->interp_offered && !listed(s.interpolation_rate, {0, 90, 120, 144, 165, 240})) s.interpolation_rate = 0;
  if (m->vsync_offered && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
  // Without a language list there is no upper bound to check, so only negative values are raised
  // to 0.
  s.language = m->language_labels && m->language_count > 0 ? limit(s.language, 0, m->language_count - 1)
                                                            : std::max(s.language, 0);
  // Integer division rounds down to a step of 5 before the clamp: 13 becomes 10 and 57 becomes 50.
  // The first stick's value is written to both entries, so a different second value is lost.
  if (m->deadzone_offered) s.deadzone[0] = s.deadzone[1] = limit(s.deadzone[0] / 5 * 5, 0, 50);
  if (m->mouse_offered) {
    // A sensitivity of 0 or less marks mouse settings that were never stored. The whole group,
    // including player one's input source and the buttons, is then overwritten, so stored mouse
    // choices survive only with a positive sensitivity.
    if (s.mouse_sensitivity <= 0) {
      s.input_source[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0, s.mouse_invert_y = 1;
      s.mouse_buttons[0] = 0, s.mouse_buttons[1] = 2, s.mouse_buttons[2] = -1;
    } else {
      s.mouse_sensitivity = std::clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  // 0 or less means unset and gives 1.0; other values are held to 0.25..4.
  if (m->gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0 ? 1.0f : std::clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  // 0 means unset and gives 8 cells; 20 would become 16.
  if (m->profile->widescreen_cells_offered)
    s.widescreen_cells = s.widescreen_cells == 0 ? 8 : limit(s.widescreen_cells, 1, 16);
}

// Step 24: the ROM handed over when it opens, else the first sidecar that
// names a file that does.
void choose_initial_media(LauncherModel *m, const char *rom_path) {
  const char *cache = m->rom_cache_name && *m->rom_cache_name ? m->rom_cache_name : "rom.cfg";
  if (rom_path && *rom_path) {
    // A regular file that opens; the open never waits on a FIFO.
    TextFileStatus status;
    std::string why;
    // The file is opened only to prove that it can be; the descriptor is closed at once and the
    // path is what gets passed on. On failure the sidecars below are tried instead.
    if (const int fd = OpenRegularFile(rom_path, (size_t)-1, &status, &why); fd >= 0) {
      close(fd);
      return launcher_model_set_rom(m, rom_path);
    }
  }
  char found[1024];
  // The host's own sidecar is tried first, then rom.cfg, then disc.cfg. The name comparisons skip
  // a generic sidecar that the first attempt has already covered.
  bool ok = lm_try_cached_rom_name(cache, found, sizeof found) ||
            (!lm_same_cache_name(cache, "rom.cfg") && lm_try_cached_rom_name("rom.cfg", found, sizeof found)) ||
            (!lm_same_cache_name(cache, "disc.cfg") && lm_try_cached_rom_name("disc.cfg", found, sizeof found));
  // With no usable sidecar, the path handed over is passed on even though it is null, empty or did
  // not open, so launcher_model_set_rom runs on every way through this function.
  launcher_model_set_rom(m, ok ? found : rom_path);
}

// Steps 26 and 27.
void start_flow(LauncherModel *m) {
  m->view = kViewDashboard;
  m->action = kActionNone;
  m->selected_player = 0;
  m->setup_step = 1;
  m->job_progress = -1;
  // Dropping the callbacks ensures that no later step asks the host about tools it does not offer
  // to manage.
  if (!m->toolchain_step_offered) {
    m->toolchain_ready = nullptr;
    m->ensure_toolchain = nullptr;
    m->toolchain_update_check = nullptr;
  }
  // Refreshed before start_setup_wizard, which weighs the BIOS state when it decides whether setup
  // is needed.
  launcher_model_refresh_bios_status(m);
}

// Step 29, without the update check, which runs on its own thread and is
// applied by launcher_model_poll_update_check.
void start_setup_wizard(LauncherModel *m, const LauncherHostConfig *h) {
  // A BIOS that only needs preparing does not force the wizard open; one that is neither usable
  // nor preparable does.
  bool bios_blocks = m->bios_supported && !m->bios_usable && !m->bios_needs_preparation;
  // Setup is needed only with code generation on offer, and then for missing media, a size label
  // of "--", a blocking BIOS or a host that forces it. It reads media_chosen, so the initial media
  // must have been chosen.
  m->setup_needed = m->codegen_offered && (!m->media_chosen || strcmp(m->size_label, "--") == 0 || bios_blocks ||
                                           (h && h->force_setup));
  m->setup_shown = m->setup_needed;  // the wizard opens when setup is needed
  if (!m->toolchain_step_offered) {
    m->toolchain_ready_flag = true;
    m->setup_step = 1;
    return;
  }
  // A host without this callback counts as having no tools.
  m->toolchain_ready_flag = m->toolchain_ready && m->toolchain_ready();
  if (!m->toolchain_ready_flag) {
    m->installed_version[0] = m->latest_version[0] = '\0';
    char dir[256];
    // The directory is shown only when the host reports success and wrote a non-empty text; dir is
    // not read otherwise.
    if (h && h->toolchain_dir_text && h->toolchain_dir_text(dir, sizeof dir) && dir[0])
      safe_copy(m->toolchain_dir, sizeof m->toolchain_dir, dir);
    // Step 0 is the toolchain step. It comes first only when the wizard opens anyway; missing
    // tools alone do not open it.
    m->setup_step = m->setup_needed ? 0 : 1;
    return;
  }
  m->setup_step = 1;
  // Reached only with tools present, since an update check has nothing to compare against without
  // them.
  if (m->toolchain_update_check) launcher_update_check_start(m);
}

// Step 30.
void default_binding_texts(LauncherModel *m) {
  // The label arrays are filled for at most 24 buttons, or 12 without a profile.
  int buttons = m->profile ? std::min(m->profile->button_count, 24) : 12;
  for (int b = 0; b < buttons; b++) {
    // Default key names exist for the first 12 buttons and only in the first key column; the
    // second column and both gamepad columns start unbound.
    safe_copy(m->key_labels[0][b], 32, b < 12 ? launcher_default_key_name(b) : kUnbound);
    safe_copy(m->key_labels[1][b], 32, kUnbound);
    safe_copy(m->pad_labels[0][b], 32, kUnbound);
    safe_copy(m->pad_labels[1][b], 32, kUnbound);
  }
  for (auto &label : m->hotkey_labels) label[0] = '\0';
}

}  // namespace

// The order carries dependencies: the host's counts and offers come before the settings they
// bound, the profile before the steps that read it, and media and BIOS before the setup decision.
// A step moved ahead of its source would see only zeros.
void launcher_model_init(LauncherModel *m, const LauncherSettings *settings, const LauncherHostConfig *host,
                         const char *rom_path) {
  if (!m) return;
  // Clears the model bytewise, which requires it to hold plain data only. Later steps rely on the
  // zeros for whatever the host leaves out.
  memset(m, 0, sizeof *m);
  // The pointer is kept, and the job code reads texts and callbacks through it later, so the host
  // block must stay valid as long as the model is used.
  m->host = host;
  copy_host(m, host);
  copy_settings(m, settings);
  launcher_snap_rewind(&m->settings);
  normalise_patch(m);
  normalise_assist(m, host);
  normalise_offered_display(m);
  start_netplay_texts(m);
  normalise_adaptive_and_cards(m);
  if (host && host->settings_defaults) {
    // Copied exactly as the host gives them; the normalising steps work on m->settings and not on
    // these defaults.
    m->defaults = *host->settings_defaults;
    m->defaults_available = true;
  }
  choose_profile(m, host);
  normalise_pad_modes(m);
  normalise_aspect_and_layout(m);
  normalise_video_rows(m);
  launcher_model_apply_renderer_settings(m);
  normalise_rates_and_input(m);
  for (int port = 0; port < 4; port++) lm_inspect_tpak(m, port);
  choose_initial_media(m, rom_path);
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; slot++) launcher_model_set_memcard_path(m, slot, m->settings.memcard_path[slot]);
  start_flow(m);
  start_netplay(m, host);
  start_setup_wizard(m, host);
  default_binding_texts(m);
}

// Hands back the settings as normalised and edited. With a null dest they are dropped, but the
// cartridge ROM record is still persisted.
void launcher_model_commit(LauncherModel *m, LauncherSettings *dest) {
  if (!m) return;
  if (dest) *dest = m->settings;
  lm_persist_cart_rom(m);
}

const char *launcher_view_name(int view) {
  // Indexed by the view number, so the order must match the view constants; a number outside 0..7
  // gives "?".
  static const char *const kNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                       "Mods",      "Assist Tools", "Credits", "Lobby"};
  return view >= 0 && view < 8 ? kNames[view] : "?";
}

int lm_same_cache_name(const char *a, const char *b) {
  // A null or empty name matches nothing, not even another empty one.
  if (!a || !b || !*a || !*b) return 0;
  auto base = [](const char *p) {
    // Takes the later of the two separators, so mixed paths work: "a/b\rom.cfg" is compared as
    // "rom.cfg". Two sidecars in different directories therefore count as the same name.
    const char *s = std::max(strrchr(p, '/'), strrchr(p, '\\'));
    return s ? s + 1 : p;
  };
  return lps_streq_ci(base(a), base(b));
}
