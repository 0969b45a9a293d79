// Operations the pages call on the model: views and settings (display,
// audio, rewind, vsync, renderer, filters), input sources and binding
// capture, and the update-check latch. Gated operations do nothing while the
// host's offer is off; label operations return constants or a static buffer
// valid until the same operation is called again.
#pragma once
#include "launcher/launcher_model.h"

// Rewind depth snaps to 50/100/150/200 (else 50), the interval to
// 1/4/8/12/15/30 (else 15).
void launcher_snap_rewind(LauncherSettings *s);

// Views and flow.
void launcher_model_set_view(LauncherModel *m, int view);
void launcher_model_open_config(LauncherModel *m, int player);
bool launcher_model_can_restore_defaults(const LauncherModel *m);
void launcher_model_request_restore_defaults(LauncherModel *m);
void launcher_model_restore_defaults(LauncherModel *m);
void launcher_model_cancel_restore_defaults(LauncherModel *m);

// Display.
void launcher_model_cycle_scale(LauncherModel *m);
void launcher_model_set_scale(LauncherModel *m, int v);
const char *launcher_model_scale_label(const LauncherModel *m);
void launcher_model_toggle_filter(LauncherModel *m);
void launcher_model_cycle_scaling_filter(LauncherModel *m);
const char *launcher_model_scaling_filter_label(const LauncherModel *m);
void launcher_model_toggle_affine_filter(LauncherModel *m);
void launcher_model_toggle_frame_blend(LauncherModel *m);
void launcher_model_set_run_ahead(LauncherModel *m, int v);
void launcher_model_toggle_widescreen(LauncherModel *m);
void launcher_model_toggle_adaptive_view(LauncherModel *m);
void launcher_model_cycle_view_mode(LauncherModel *m);
const char *launcher_model_view_mode_label(const LauncherModel *m);
void launcher_model_cycle_display_layout(LauncherModel *m);
const char *launcher_model_display_layout_label(const LauncherModel *m);
void launcher_model_ws_cells_delta(LauncherModel *m, int d);
const char *launcher_model_ws_cells_label(const LauncherModel *m);
bool launcher_model_aspect_offered(const LauncherModel *m, int i);
void launcher_model_cycle_aspect(LauncherModel *m);
const char *launcher_model_aspect_label(const LauncherModel *m);
void launcher_model_cycle_window_size(LauncherModel *m);
const char *launcher_model_window_size_label(const LauncherModel *m);
void launcher_model_cycle_fullscreen(LauncherModel *m);
const char *launcher_model_fullscreen_label(const LauncherModel *m);
void launcher_model_set_fullscreen(LauncherModel *m, int v);
void launcher_model_toggle_fullscreen(LauncherModel *m);

// Audio and general.
void launcher_model_cycle_freq(LauncherModel *m);
const char *launcher_model_freq_label(const LauncherModel *m);
void launcher_model_volume_delta(LauncherModel *m, int d);
void launcher_model_toggle_spu_hq(LauncherModel *m);
void launcher_model_toggle_skip_fmv(LauncherModel *m);
void launcher_model_toggle_turbo_loads(LauncherModel *m);
void launcher_model_cycle_language(LauncherModel *m);
const char *launcher_model_language_label(const LauncherModel *m);
void launcher_model_cycle_deadzone_pct(LauncherModel *m);
const char *launcher_model_deadzone_pct_label(const LauncherModel *m);

// Rewind and vsync.
void launcher_model_toggle_rewind_enabled(LauncherModel *m);
void launcher_model_cycle_rewind_depth(LauncherModel *m);
const char *launcher_model_rewind_depth_label(const LauncherModel *m);
void launcher_model_cycle_rewind_interval(LauncherModel *m);
const char *launcher_model_rewind_interval_label(const LauncherModel *m);
void launcher_model_set_vsync(LauncherModel *m, int v);
void launcher_model_cycle_vsync(LauncherModel *m);
const char *launcher_model_vsync_label(const LauncherModel *m);
void launcher_model_toggle_vsync(LauncherModel *m);

// Renderer.
void launcher_model_apply_renderer_settings(LauncherModel *m);
void launcher_model_toggle_renderer(LauncherModel *m);
int launcher_model_renderer_count(const LauncherModel *m);
bool launcher_model_renderer_offered(const LauncherModel *m);
const char *launcher_model_renderer_id(const LauncherModel *m);
void launcher_model_set_renderer_id(LauncherModel *m, const char *id);
const char *launcher_model_renderer_note(const LauncherModel *m);
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i);
void launcher_model_set_renderer(LauncherModel *m, int i);
const char *launcher_model_renderer_label(const LauncherModel *m);

// Resolution, filters and effects.
void launcher_model_cycle_supersampling(LauncherModel *m);
const char *launcher_model_supersampling_label(const LauncherModel *m);
// The internal-resolution combo: offered with both host lists; an index
// outside the lists reads as an empty label or -1.
bool launcher_model_internal_resolution_offered(const LauncherModel *m);
int launcher_model_internal_resolution_count(const LauncherModel *m);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i);
int launcher_model_internal_resolution_index(const LauncherModel *m);
const char *launcher_model_internal_resolution_label(const LauncherModel *m);
void launcher_model_set_internal_resolution(LauncherModel *m, int i);
const char *launcher_model_internal_resolution_note(const LauncherModel *m);
void launcher_model_apply_internal_resolution_settings(LauncherModel *m);
void launcher_model_toggle_geometry_correction(LauncherModel *m);
void launcher_model_toggle_perspective_texturing(LauncherModel *m);
// Geometry correction is on but changes nothing at the current resolution.
bool launcher_model_geometry_correction_inert(const LauncherModel *m);
void launcher_model_cycle_aa(LauncherModel *m);
const char *launcher_model_aa_label(const LauncherModel *m);
void launcher_model_toggle_texture_filter(LauncherModel *m);
const char *launcher_model_texture_filter_label(const LauncherModel *m);
void launcher_model_cycle_fmv_filter(LauncherModel *m);
const char *launcher_model_fmv_filter_label(const LauncherModel *m);
void launcher_model_set_shader_path(LauncherModel *m, const char *path);
void launcher_model_clear_shader_path(LauncherModel *m);
void launcher_model_toggle_scanlines(LauncherModel *m);
void launcher_model_set_scanline_strength_pct(LauncherModel *m, int v);
int launcher_model_scanline_strength_pct(const LauncherModel *m);
void launcher_model_toggle_frame_interp(LauncherModel *m);
void launcher_model_cycle_interp_fps(LauncherModel *m);
const char *launcher_model_interp_fps_label(const LauncherModel *m);
void launcher_model_cycle_screen_kind(LauncherModel *m);
const char *launcher_model_screen_kind_label(const LauncherModel *m);

// Sources, pad modes and tuning.
void launcher_model_set_source(LauncherModel *m, int player, int source, int instance, const char *name,
                               const char *guid);
void launcher_model_cycle_player_src(LauncherModel *m, int player);
void launcher_model_set_mouse_source(LauncherModel *m, bool with_mouse);
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode);
int launcher_model_active_button_count(const LauncherModel *m, int player);
const char *launcher_model_player_src_label(const LauncherModel *m, int player);
void launcher_model_set_deadzone(LauncherModel *m, int player, int v);
void launcher_model_deadzone_delta(LauncherModel *m, int player, int d);
void launcher_model_set_mouse_sensitivity(LauncherModel *m, float v);
void launcher_model_toggle_mouse_invert_x(LauncherModel *m);
void launcher_model_toggle_mouse_invert_y(LauncherModel *m);
void launcher_model_set_mouse_bind(LauncherModel *m, int mouse_button, int button);
void launcher_model_set_gyro_sensitivity(LauncherModel *m, float v);
void launcher_model_request_skip_toggle(LauncherModel *m);
void launcher_model_skip_confirm(LauncherModel *m);
void launcher_model_skip_cancel(LauncherModel *m);

// Binding capture.
void launcher_model_begin_capture(LauncherModel *m, int index);
void launcher_model_begin_capture_slot(LauncherModel *m, int index, int slot);
void launcher_model_begin_pad_capture(LauncherModel *m, int index);
void launcher_model_begin_map_all(LauncherModel *m);
void launcher_model_map_all_advance(LauncherModel *m);
void launcher_model_begin_assist_capture(LauncherModel *m, int index, bool pad);
void launcher_model_set_captured_key(LauncherModel *m, int code);
void launcher_model_set_captured_pad(LauncherModel *m, int code);
void launcher_model_cancel_capture(LauncherModel *m);
void launcher_model_begin_hk_capture(LauncherModel *m, int index);
void launcher_model_cancel_hk_capture(LauncherModel *m);
void launcher_model_begin_camera_capture(LauncherModel *m, int index);
void launcher_model_cancel_camera_capture(LauncherModel *m);
void launcher_model_reset_player_bindings(LauncherModel *m, int player);
void launcher_model_reset_assist_bindings(LauncherModel *m);
extern const int kPsxGamepadBindOrder[24];

// Input names.
const char *launcher_button_name(int index);
const char *launcher_hotkey_name(int index);
// Player 1's default SDL key name for SNES button index 0..11, else "".
const char *launcher_default_key_name(int index);

// Update check: init starts the host's check on a helper thread; the poll
// applies its answer on the main thread once it has arrived.
void launcher_update_check_start(LauncherModel *m);
// true when an answer was applied by this call.
bool launcher_model_poll_update_check(LauncherModel *m);
// True while the check's helper thread has not answered.
bool launcher_update_check_running(void);
// Joins the check's helper thread (the end of a launcher run; tests).
void launcher_update_check_join(void);

// ROM patches and the patched-ROM cache; the MSU-1 patch.
void launcher_model_set_rom_patch(LauncherModel *m, const char *path);
void launcher_model_clear_rom_patch(LauncherModel *m);
void launcher_model_toggle_rom_patch(LauncherModel *m);
// Makes the effective ROM ready for Play; false (with the status text) when
// the game must not start.
bool launcher_model_prepare_rom_patch(LauncherModel *m);
void launcher_model_apply_msu1_patch(LauncherModel *m);
void launcher_model_skip_msu1_patch(LauncherModel *m);

// Per-system options: memory cards, multitap, accessory paks, audio device,
// SRAM import and clear, MSU-1, solar sensor, display extras, game password.
void launcher_model_set_memcard_path(LauncherModel *m, int slot, const char *path);
void launcher_model_new_memcard(LauncherModel *m, int slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *m, int slot);
uint16_t launcher_model_memcard_blocks_used(const LauncherModel *m, int slot);
bool launcher_model_multitap_available(const LauncherModel *m);
bool launcher_model_multitap_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap(LauncherModel *m);
int launcher_model_visible_player_count(const LauncherModel *m);
bool launcher_model_multitap_analog_available(const LauncherModel *m);
bool launcher_model_multitap_analog_enabled(const LauncherModel *m);
void launcher_model_toggle_multitap_analog(LauncherModel *m);
bool launcher_model_virtual_stylus_available(const LauncherModel *m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *m);
void launcher_model_toggle_virtual_stylus(LauncherModel *m);
int launcher_model_pak_ports(const LauncherModel *m);
void launcher_model_set_tpak_rom(LauncherModel *m, int port, const char *path);
void launcher_model_set_tpak_save(LauncherModel *m, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *m, int port);
bool launcher_model_tpak_enabled(const LauncherModel *m, int port);
void launcher_model_toggle_tpak(LauncherModel *m, int port);
int lm_inspect_tpak(LauncherModel *m, int port);
void launcher_model_set_audio_device(LauncherModel *m, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *m);
// Replaces the SRAM file with path, keeping the old one as "<sram>.bak".
// Nothing changes when the backup fails or path is the SRAM file itself.
void launcher_model_import_sram(LauncherModel *m, const char *path);
// Deletes the SRAM file, only after its ".bak" copy succeeded.
void launcher_model_clear_sram(LauncherModel *m);
void launcher_model_toggle_msu1(LauncherModel *m);
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path);
void launcher_model_set_solar_zip(LauncherModel *m, const char *text);
void launcher_model_set_solar_country(LauncherModel *m, const char *text);
void launcher_model_set_solar_source(LauncherModel *m, int v);
void launcher_model_set_solar_manual_step(LauncherModel *m, int v);
void launcher_model_set_solar_full_sun(LauncherModel *m, int v);
void launcher_model_toggle_integer_scale(LauncherModel *m);
void launcher_model_toggle_hdpack(LauncherModel *m);
// Gated on light_gun_offered; both flags then go to the NES binding file.
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);
void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path);
void launcher_model_password_reload(LauncherModel *m);
void launcher_model_password_commit(LauncherModel *m, const char *text);

// A freshly formatted 128 KiB PlayStation memory card; 0 on success, -1 on
// failure (the file is replaced only by a complete image).
extern "C" int lanthorn_memcard_format_file(const char *path);

// BIOS choice and setup predicates.
void launcher_model_request_bios_path(LauncherModel *m, const char *path);
void launcher_model_bios_confirm_cancel(LauncherModel *m);
void launcher_model_bios_confirm_accept(LauncherModel *m);
void launcher_model_bios_play_prompt(LauncherModel *m);
void launcher_model_bios_play_cancel(LauncherModel *m);
void launcher_model_bios_play_use_openbios(LauncherModel *m);
void launcher_model_bios_play_generate(LauncherModel *m);
bool launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
bool launcher_model_setup_media_confirm_only(const LauncherModel *m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *m);
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
bool launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
bool launcher_model_netplay_disc_ok(const LauncherModel *m);
// Seats of a netplay room: the provider's LAN size for the scope when it says
// 2 or more (at most 8), else 2 for one player and the player count up to 8.
int launcher_model_netplay_room_max_players(const LauncherModel *m, bool lan);
bool launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
