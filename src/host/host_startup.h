// Start-up steps of the desktop host, in the order vornak_desktop_main runs
// them. A step returning bool ends start-up when it returns false, with the
// exit code left in the host state.
#pragma once
#include "host/host_state.h"

// The descriptor must carry display_name and game_info (else exit code 2).
bool host_check_descriptor(HostState &s, const DesktopGameHost *game);
// Window and launcher titles, initial frame size, simulation rate.
void host_derive_titles_and_rate(void);
void host_install_crash_hooks(void);
// Full buffering of stdout and stderr, the host report, the switch prefix.
void host_start_report(void);
// --help ends start-up with 0, a bad command line with 2.
bool host_parse_command_line(HostState &s);
// Working directory, config.ini (created when missing), config.local.ini,
// the title's defaults and hook, the volume clamp and the key-map dump.
void host_read_configuration(HostState &s);
// Hands the command line's and the configuration's coverage settings to the
// tier-2 capture (the command line's override wins).
void host_configure_capture(const HostState &s);
// Rewrites config.ini after the key-map and dead-zone migrations.
void host_migrate_configuration(void);
// The mod runtime under mods/preloaded for a title with a variant id; a
// failure only leaves the game without mods.
void host_start_mods(const HostState &s);
// The ROM identity from the descriptor and the default ROM file.
void host_find_default_rom(HostState &s);
// Reads the --script file before the ROM, the mod commit and the window; one
// that cannot be read (missing, a folder) ends start-up with 1.
bool host_load_script(HostState &s);
// Whether the launcher would run; with SkipLauncher a cached ROM is taken.
bool host_decide_launcher(HostState &s);
// The named, default, cached or picked ROM; none ends start-up with 1.
bool host_resolve_rom(HostState &s);
// Commits the mod selection with the ROM; a refusal ends start-up with 1.
bool host_commit_mods(HostState &s);
void host_check_debug_port(void);
// Render flags, window flags and scale, audio setting clamps.
void host_apply_setting_clamps(void);
// SDL (failure ends start-up with 1) and the keyboard bindings.
bool host_init_sdl(HostState &s);
void host_compute_window_size(HostState &s);
void host_choose_renderer(void);
// Reads the ROM, registers the title and creates the machine; a ROM that
// cannot be loaded ends the process through Die with the reason.
void host_load_rom_and_machine(void);
// Activates the committed plug-ins once the machine exists.
void host_activate_mods(void);
bool host_open_window(HostState &s);
bool host_init_renderer(HostState &s);
void host_start_spc_player(void);
// The first frame geometry, the saves folder and save.srm.
void host_read_sram(void);
// Autosave slot and --resume-state.
void host_restore_saved_state(HostState &s);
// --framedump and the extended APU frame timing.
void host_start_frame_dump(HostState &s);
void host_read_diagnostic_switches(HostState &s);
void host_start_clock(HostState &s);
