// Start-up of the desktop host, one step per function, in the order
// vornak_desktop_main calls them: descriptor, titles and rate, crash hooks,
// command line, configuration, ROM resolution, SDL, window, renderer,
// machine, saved state, diagnostics and the clock. A step that ends
// start-up returns false with the exit code in the host state.
#include "host/host_startup.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/host_contract.h"
#include "host/framedump.h"
#include "host/host_die.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/host_rom_file.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "host/host_launcher_run.h"
#include "host/snes_runahead.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "runtime/tier2_capture.h"
#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "mods/mod_runtime.h"
#include "host/sdl_renderer.h"
#include "host/rom_image_verify.h"
#include "host/snes_osd.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "runtime/util.h"
#include "snes/msu1.h"
#include "snes/snes.h"

namespace {

// Handed to setvbuf, which keeps using them, so they must live as long as the streams do.
char g_stdout_buf[4096], g_stderr_buf[4096];

// Shown by FailStartUp and installed as Die's message box. It reads g_window_title when called, so
// the title has to be derived before a failure can be shown under it.
void DieMessageBox(const char *message) {
  sdl3::ShowSimpleMessageBox(sdl3::kMessageBoxError, g_window_title, message, nullptr);
}

// The warning boxes of ROM verification ("Wrong ROM"): the same SDL message
// box Die shows, with the warning icon and no owner window. Without a
// display the message has already gone to stderr.
void WarningMessageBox(const char *title, const char *text) {
  sdl3::ShowSimpleMessageBox(sdl3::kMessageBoxWarning, title, text, nullptr);
}

// A failure that ends start-up with exit code 1: the reason goes into the
// breadcrumbs and into the error box Die shows, so the player who started
// the game from a desktop sees why it closed (stdout and stderr carry it
// as well, as before).
bool FailStartUp(HostState &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The result is false in every case, so a step can write `return FailStartUp(...)`. Text beyond
// 1023 characters is cut.
bool FailStartUp(HostState &s, const char *format, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  // Recorded and flushed before the box opens, because the box blocks until the player closes it.
  host_report_breadcrumb("start-up failed: %s", message);
  fflush(stdout);
  fflush(stderr);
  DieMessageBox(message);
  s.exit_code = 1;
  return false;
}

// Gives -1 for anything that is not a hex digit, which HostParseRomIdentity uses as its validity
// test.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unscaled window size of one scale step.
int WindowStepWidth() {
  // Without a hook the width is 5/4 of the frame width, rounded to the nearest pixel: 256 gives
  // (1280 + 2) / 4 = 320, which with the default height of 240 makes a 4:3 window.
  return g_game->window_width ? g_game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
}
int WindowStepHeight() { return g_game->window_height ? g_game->window_height() : 240; }

}  // namespace

// Takes exactly 64 and 8 hex digits. All of them are checked before anything is written, so on
// false `sha` and `crc` keep their old contents.
bool HostParseRomIdentity(const char *sha_hex, const char *crc_hex, uint8_t sha[32],
                          uint32_t *crc) {
  if (!sha_hex || !crc_hex || strlen(sha_hex) != 64 || strlen(crc_hex) != 8) return false;
  for (int i = 0; i < 64; ++i)
    if (HexDigit(sha_hex[i]) < 0) return false;
  for (int i = 0; i < 8; ++i)
    if (HexDigit(crc_hex[i]) < 0) return false;
  // The first digit of each pair is the high half of the byte: "a5" becomes 0xA5.
  for (int i = 0; i < 32; ++i) sha[i] = (uint8_t)(HexDigit(sha_hex[2 * i]) << 4 | HexDigit(sha_hex[2 * i + 1]));
  uint32_t c = 0;
  for (int i = 0; i < 8; ++i) c = c << 4 | (uint32_t)HexDigit(crc_hex[i]);
  *crc = c;
  return true;
}

// ---- Descriptor, process and command line --------------------------------------

bool host_check_descriptor(HostState &s, const DesktopGameHost *game) {
  // Later steps use g_game without a null check, so it is set only once the descriptor has passed.
  // A bad descriptor ends with exit code 2.
  if (!game || !game->game_info || !game->display_name) {
    fprintf(stderr, "vornak_desktop_main: descriptor needs display_name and game_info\n");
    s.exit_code = 2;
    return false;
  }
  g_game = game;
  return true;
}

// An empty title counts as missing and is built from display_name. Zero or negative sizes and
// rates fall back to 256 by 224 and the default rate.
void host_derive_titles_and_rate(void) {
  const DesktopGameHost *game = g_game;
  if (game->window_title && game->window_title[0])
    snprintf(g_window_title, sizeof(g_window_title), "%s", game->window_title);
  else
    snprintf(g_window_title, sizeof(g_window_title), "%s (Recompiled)", game->display_name);
  if (game->launcher_title && game->launcher_title[0])
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s", game->launcher_title);
  else
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s \xE2\x80\x94 Launcher",
             game->display_name);
  g_snes_width = game->frame_width > 0 ? game->frame_width : 256;
  g_snes_height = game->frame_height > 0 ? game->frame_height : 224;
  g_simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
  vornak_opengl_set_viewport(game->viewport);
}

void host_install_crash_hooks(void) {
  // Static, so the pointer given to the report stays valid after this function returns.
  static const HostReportMediaProbe kSdlProbe = {sdl3::CompiledVersion, sdl3::LinkedVersion,
                                                 sdl3::GetCurrentVideoDriver, sdl3::GetCurrentAudioDriver};
  host_report_set_media_probe(&kSdlProbe);
  host_report_install_crash_handlers();
  host_die_set_message_box_hook(DieMessageBox);
  vornak_set_warning_box_hook(WarningMessageBox);
}

void host_start_report(void) {
  // setvbuf has to come before other use of the stream. From here on output waits in the buffers,
  // which is why steps that end start-up or report something urgent call fflush.
  setvbuf(stdout, g_stdout_buf, _IOFBF, sizeof(g_stdout_buf));
  setvbuf(stderr, g_stderr_buf, _IOFBF, sizeof(g_stderr_buf));
  host_report_init(g_game->display_name, g_game->version ? g_game->version : "dev");
  HostSetEnvPrefix(g_game->env_prefix);
}

bool host_parse_command_line(HostState &s) {
  g_program_path = s.argc > 0 ? s.argv[0] : nullptr;
  // A negative code means carry on; any other value is the exit code of a run that ends here. The
  // argument count and vector go in by address, so the call can change them.
  int code = vornak_host_args_handle(&s.argc, &s.argv, &s.args);
  if (code < 0) {
    // No configuration has been read yet, so -1 takes its place; host_configure_capture repeats
    // the call with the real values.
    tier2_capture_configure(s.args.expose_coverage_mod, -1, s.args.coverage_capture);
    return true;
  }
  fflush(stdout);
  fflush(stderr);
  s.exit_code = code;
  return false;
}

// ---- Configuration ---------------------------------------------------------------

void host_configure_capture(const HostState &s) {
  // Either the command line or the configuration can switch this on; neither can switch off what
  // the other asked for.
  const int expose = s.args.expose_coverage_mod ? 1 : (g_config.ExposeCoverageMod ? 1 : 0);
  tier2_capture_configure(expose, g_config.CoverageCapture, s.args.coverage_capture);
}

void host_read_configuration(HostState &s) {
  const DesktopGameHost *game = g_game;
  // A configuration file named on the command line leaves the working directory as it is.
  if (!s.args.config) ConfigPrepareWorkingDirectory(game->default_config_text, game->state_menu_keys != 0);
  if (game->state_menu_keys) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ParseConfigFile(s.args.config);
  // WriteConfigFile is later given this pointer, which is null when no file was named.
  g_active_config_file = s.args.config;
  if (HostFileReadable("config.local.ini")) ParseConfigFile("config.local.ini");
  if (game->offer_rewind) ConfigEnableRewindKeys();
  if (game->after_config) game->after_config();
  if (g_config.Volume < 0) g_config.Volume = 0;
  if (g_config.Volume > 100) g_config.Volume = 100;
  g_sdl_audio_mixer_volume.store(HostMixerVolume(g_config.Volume), std::memory_order_relaxed);
  if (HostGetenv("KEYMAP_DUMP")) ConfigDumpKeyMap();
}

// Must run after the configuration is parsed, as it asks what the parser had to move. Each
// migration writes the file by itself, so it is written twice when both apply.
void host_migrate_configuration(void) {
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / "
                           "Keypad - (rewriting config.ini)");
    WriteConfigFile(g_active_config_file);
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to "
                           "%d (10%%) (rewriting config.ini)", 3277);
    WriteConfigFile(g_active_config_file);
  }
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d "
                         "freq=%d samples=%d",
                         g_config.OutputMethod, g_config.NewRenderer, g_config.WindowScale,
                         g_config.Fullscreen, g_config.EnableAudio, g_config.AudioFreq,
                         g_config.AudioSamples);
}

// ---- Mods ----------------------------------------------------------------------------

int32_t g_mods_ready;
// Longer than `root` in host_start_mods, so that a full 1023-character root and "/state.toml"
// still fit.
char g_mod_state_path[1100];

// Mods are optional here: without a variant id, a folder path or a working runtime, g_mods_ready
// stays 0 and start-up goes on. With a named configuration file the folder is relative to the
// working directory, otherwise it lies beside the executable.
void host_start_mods(const HostState &s) {
  const DesktopGameHost *game = g_game;
  if (!game->variant_id || !game->variant_id[0]) return;
  char root[1024];
  if (s.args.config)
    snprintf(root, sizeof root, "%s", "mods/preloaded");
  else if (!vornak_exe_dir_path("mods/preloaded", root, sizeof root))
    return;
  g_mods_ready = snes_mod_runtime_initialize_c(root, game->variant_id, game->rom_sha256 ? game->rom_sha256 : "");
  if (!g_mods_ready) {
    fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
    return;
  }
  snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s/state.toml", root);
}

// Needs g_rom_path, so the ROM must be resolved first. Unlike a runtime that fails to start, a
// rejected plan ends start-up, because the player chose those mods.
bool host_commit_mods(HostState &s) {
  if (!g_mods_ready || snes_mod_runtime_commit_c(g_rom_path)) return true;
  fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
  return FailStartUp(s, "The mods chosen for this game cannot be used: %s", snes_mod_runtime_last_error_c());
}

void host_activate_mods(void) {
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
}

// ---- ROM ---------------------------------------------------------------------------

void host_find_default_rom(HostState &s) {
  const DesktopGameHost *game = g_game;
  // When the descriptor has no well-formed identity this is 0, and the later steps load the ROM
  // without comparing digests.
  g_rom_identity_ok = HostParseRomIdentity(game->rom_sha256, game->rom_crc32, g_rom_sha256,
                                           &g_rom_crc32) ? 1 : 0;
  // Emptied first, because host_resolve_rom reads an empty string as "no default".
  s.default_rom[0] = 0;
  if (s.args.rom || !game->default_rom_file || !game->default_rom_file[0]) return;
  char beside[1024];
  // A file beside the executable wins over one of the same name in the working directory.
  if (vornak_exe_dir_path(game->default_rom_file, beside, sizeof(beside)) && HostFileReadable(beside))
    snprintf(s.default_rom, sizeof(s.default_rom), "%s", beside);
  else if (HostFileReadable(game->default_rom_file))
    snprintf(s.default_rom, sizeof(s.default_rom), "%s", game->default_rom_file);
}

// Start-up's launcher decision: runs, dry runs and named ROMs skip the
// launcher, as does SkipLauncher with a cached ROM that opens; otherwise the
// launcher runs. False when start-up must end (the player quit).
bool host_decide_launcher(HostState &s) {
  const HostArgs &a = s.args;
  const bool rom_named = a.rom != nullptr;
  const char *vd = getenv("SDL_VIDEODRIVER");
  const char *nl = getenv("VORNAK_NO_LAUNCHER");
  // The launcher flag overrides only a named ROM. Scripts, frame dumps, a paused start, the dummy
  // video driver and both no-launcher switches still skip the launcher.
  bool skip = a.script || a.framedump || a.paused || (vd && strcmp(vd, "dummy") == 0) ||
              a.no_launcher || (nl && nl[0]) || (rom_named && !a.launcher);
  if (skip) return true;
  char cached[1024];
  // The cached path is taken only if the file still opens; otherwise the launcher runs. Setting
  // rom_accepted makes host_resolve_rom return at once and keep this path.
  if (!rom_named && !a.launcher && g_config.SkipLauncher &&
      vornak_rom_cache_read(cached, sizeof(cached)) && HostFileReadable(cached)) {
    snprintf(g_rom_path, sizeof(g_rom_path), "%s", cached);
    s.rom_accepted = true;
    host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    return true;
  }
  return host_run_launcher(s);
}

bool host_resolve_rom(HostState &s) {
  if (s.rom_accepted) return true;
  // A ROM from the command line comes first, then the default found earlier, then none.
  const char *named = s.args.rom && s.args.rom[0] ? s.args.rom : (s.default_rom[0] ? s.default_rom : nullptr);
  // Laid out like an argument vector, since the resolver takes one: program name, optional ROM and
  // a closing null that the count passed below leaves out.
  char *list[3] = {const_cast<char *>(s.argc > 0 && s.argv[0] ? s.argv[0] : "vornak"),
                   const_cast<char *>(named), nullptr};
  char resolved[1024];
  // The expected digest is passed only if it parsed; null means there is none to compare with.
  if (!vornak_launcher_resolve_rom_sha256(named ? 2 : 1, list, resolved, sizeof(resolved),
                                          g_rom_identity_ok ? g_rom_sha256 : nullptr)) {
    vornak_host_args_usage(list[0], nullptr);
    fprintf(stderr, "\nYou must legally own a copy of %s.\n", g_game->display_name);
    fflush(stderr);
    s.exit_code = 1;
    return false;
  }
  host_report_breadcrumb("rom resolved: %s", resolved);
  snprintf(g_rom_path, sizeof(g_rom_path), "%s", resolved);
  return true;
}

// ---- Settings that SDL and the window need ---------------------------------------

void host_check_debug_port(void) {
  // This only warns; the number is not stored. Base 0 also accepts hex such as 0x1F90, and
  // trailing characters make the value invalid.
  const char *port = getenv("VORNAK_DEBUG_PORT");
  if (!port || !port[0]) return;
  char *end = nullptr;
  long v = strtol(port, &end, 0);
  if (*end != 0 || v < 1 || v > 65535)
    fprintf(stderr, "[main] Ignoring invalid VORNAK_DEBUG_PORT='%s'\n", port);
}

void host_apply_setting_clamps(void) {
  g_ppu_render_flags = (g_config.NoSpriteLimits ? 8 : 0) | (g_config.NewRenderer ? 1 : 0);
  g_win_flags = sdl3::kWindowResizable;
  if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2) g_win_flags |= sdl3::kWindowFullscreen;
  // Scale 0 stands for the default of 2, and anything above 10 becomes 10.
  g_current_window_scale = g_config.WindowScale == 0 ? 2 : g_config.WindowScale > 10 ? 10 : g_config.WindowScale;
  // A rate outside 11025 to 48000 goes to 44100, not to the nearer limit.
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels != 1 && g_config.AudioChannels != 2) g_config.AudioChannels = 2;
  // The sample count must be a power of two. n & (n - 1) clears the lowest set bit, so 2048 gives
  // 0 and is kept, while 1000 gives 992 and is replaced by 2048.
  if (g_config.AudioSamples == 0 || (g_config.AudioSamples & (g_config.AudioSamples - 1)))
    g_config.AudioSamples = 2048;
}

bool host_init_sdl(HostState &s) {
  sdl3::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  // Tells SDL that the program brings its own main function; it has to come before Init.
  sdl3::SetMainReady();
  if (!sdl3::Init(sdl3::kInitAudio | sdl3::kInitVideo | sdl3::kInitGamepad)) {
    // Without a sound device SDL's audio part cannot start; the game then
    // runs silent (host_start_audio says so) rather than not at all.
    snprintf(s.audio_problem, sizeof s.audio_problem, "%s", sdl3::GetError());
    // The second try leaves audio out, so only a failure of video or gamepads ends start-up. The
    // first error was copied above because this call can replace it.
    if (!sdl3::Init(sdl3::kInitVideo | sdl3::kInitGamepad)) {
      host_report_breadcrumb("SDL_Init FAILED: %s", sdl3::GetError());
      printf("Failed to init SDL: %s\n", sdl3::GetError());
      return FailStartUp(s, "Failed to init SDL: %s", sdl3::GetError());
    }
  }
  const char *v = sdl3::GetCurrentVideoDriver();
  const char *a = sdl3::GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", v ? v : "(none)", a ? a : "(none)");
  keybinds_init(g_program_path);
  return true;
}

void host_compute_window_size(HostState &s) {
  // Both sizes must be set; one alone is ignored. Otherwise the step size is multiplied by the
  // scale: 320 by 240 at scale 2 gives 640 by 480.
  if (g_config.window_width && g_config.window_height) {
    s.win_w = g_config.window_width;
    s.win_h = g_config.window_height;
  } else {
    s.win_w = WindowStepWidth() * g_current_window_scale;
    s.win_h = WindowStepHeight() * g_current_window_scale;
  }
}

// OpenGL gets a window with the OpenGL flag and the vsync choice; every
// other choice presents through the SDL renderer.
void host_choose_renderer(void) {
  // Runs before host_open_window, since SDL needs the OpenGL flag when the window is created. It
  // also fills g_renderer_funcs, which host_init_renderer calls.
  RendererApply(RendererChoice());
  if (g_config.OutputMethod == 2) {
    g_win_flags |= sdl3::kWindowOpenGL;
    vornak_opengl_set_vsync(RendererVsyncMode());
    OpenGLRenderer_Create(&g_renderer_funcs);
    return;
  }
  g_renderer_funcs = {SdlRenderer_Init, SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
                      SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure};
}

// ---- Machine, window and renderer --------------------------------------------------

namespace {
// The ROM file, read once: the copy that resolution verified when it was
// for this path, else read now. `known` gets the SHA-256 of its image when
// one is needed (an identity to check) or already there; false without one.
uint8_t *ReadRomOnce(const char *path, size_t *size, RtlKnownRomDigest *known) {
  uint8_t *rom = nullptr;
  // Reusing the verified copy saves a second read and a second hash. Either way the caller owns
  // the buffer and releases it with free.
  if (rom_image_take_verified(path, &rom, size, known->sha256)) {
    known->image_offset = rom_copier_header_bytes(*size);
    return rom;
  }
  rom = ReadWholeFile(path, size);
  // Leaving here keeps image_offset at SIZE_MAX, which tells the caller that there is no digest.
  if (!rom || *size == 0 || !g_rom_identity_ok) return rom;
  rom_image_sha256(rom, *size, known->sha256);
  known->image_offset = rom_copier_header_bytes(*size);
  return rom;
}

// Does not return, so the code after a call can rely on the condition that was checked.
[[noreturn]] void DieRom(const char *reason) {
  char message[1200];
  snprintf(message, sizeof message, "cannot load the ROM %s: %s", g_rom_path, reason);
  Die(message);
}
}  // namespace

void host_load_rom_and_machine(void) {
  // Looks only at the file's type and size, so a folder or an oversized file is refused before
  // anything is read into memory.
  if (const char *problem = HostRomFileProblem(g_rom_path)) DieRom(problem);
  size_t rom_size = 0;
  RtlKnownRomDigest known{};
  known.image_offset = SIZE_MAX;  // none yet
  uint8_t *rom = ReadRomOnce(g_rom_path, &rom_size, &known);
  if (!rom || rom_size == 0) DieRom("cannot be read");
  const bool have_digest = known.image_offset != SIZE_MAX;
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  // The title's hook sees the ROM, and the game and MSU-1 path are registered, before the machine
  // is built from the same buffer.
  if (g_game->rom_loaded) g_game->rom_loaded(rom, (uint32_t)rom_size);
  RtlRegisterGame(g_game->game_info);
  msu1_set_rom_path(g_rom_path);
  Snes *snes = SnesInitWithDigest(rom, rom_size, have_digest ? &known : nullptr);
  host_report_breadcrumb("SnesInit: %s", snes ? "ok" : "FAILED");
  // The image (without a copier header) has the expected SHA-256, or no
  // identity is known.
  const bool expected = !g_rom_identity_ok || (have_digest && memcmp(known.sha256, g_rom_sha256, 32) == 0);
  // Released before the null check because DieRom does not return. The comparison above uses the
  // digest in `known`, not this buffer.
  free(rom);
  if (!snes) DieRom("unknown header");
  // Only a ROM that loaded, and is the dump this build expects, is
  // remembered for the next start: a wrong dump would meet the "Wrong ROM"
  // box and the file dialog there.
  if (expected) vornak_rom_cache_write(g_rom_path);
  // Done only once the machine exists. The configured run-ahead count goes in first so that the
  // environment can replace it.
  FrameBlendConfigure();
  snes_runahead_set_frames(g_config.RunAhead);
  snes_runahead_configure();  // the environment wins
}

bool host_open_window(HostState &s) {
  g_window = sdl3::CreateWindow(g_window_title, s.win_w, s.win_h, g_win_flags);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", sdl3::GetError());
    printf("Failed to create window: %s\n", sdl3::GetError());
    return FailStartUp(s, "Failed to create window: %s", sdl3::GetError());
  }
  sdl3::SetWindowHitTest(g_window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", s.win_w, s.win_h, (unsigned)g_win_flags);
  return true;
}

// Needs the window from host_open_window and the function table from host_choose_renderer.
bool host_init_renderer(HostState &s) {
  if (!g_renderer_funcs.Init(g_window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    return FailStartUp(s, "The renderer could not be started (OutputMethod = %d): %s", g_config.OutputMethod,
                       sdl3::GetError());
  }
  host_report_breadcrumb("renderer initialized: %s", g_config.OutputMethod == 2   ? "opengl"
                                                     : g_config.OutputMethod == 1 ? "sdl-software"
                                                                                  : "sdl");
  if (g_config.OutputMethod == 2) OpenGLRenderer_ReportDriver();
  return true;
}

void host_start_spc_player(void) {
  if (!g_game->create_spc_player) return;
  if (DesktopSpcPlayer *p = g_game->create_spc_player()) {
    g_spc_player = p;  // RtlReset resets it with the rest of the audio state
    // Table entry 2 is called as the player's initialiser when it is there; a title without a
    // player skips all of this.
    if (p->vtable && p->vtable[2]) p->vtable[2](p);
    host_report_breadcrumb("SPC player initialized");
  }
}

void host_read_sram(void) {
  PreparePpuFrame();
  // The folder must exist before SRAM is read and before the write probe. A failed probe only
  // warns, and the game stays playable.
  MkDir("saves");
  RtlReadSram();
  // Said now, once, rather than at the exit after the whole play.
  char why[1200];
  if (!RtlProbeSramWritable(why, sizeof why)) {
    printf("[saves] The game's progress cannot be saved: %s\n", why);
    fflush(stdout);
    snes_osd_push("Saves cannot be written", 8000);
  }
}

// ---- Saved state, scripts, diagnostics and clock -------------------------------------

void host_restore_saved_state(HostState &s) {
  // The autosave slot is loaded first, so a resume state named on the command line replaces it.
  if (g_config.Autosave) {
    RtlSaveLoad(2, 0);
    HostAfterRestore();
  }
  const char *resume = s.args.resume_state;
  if (!resume) return;
  if (RtlLoadSnapshot(resume)) {
    HostAfterRestore();
    host_report_breadcrumb("resume state %s: %s", resume, "loaded");
    // Removed only after a successful load, so the state is used once; one that fails to load
    // stays on disk.
    remove(resume);
  } else {
    host_report_breadcrumb("resume state %s: %s", resume, "FAILED to load (kept)");
  }
}

bool host_load_script(HostState &s) {
  // No script counts as success. LoadInputScript has already printed the reason for a failure, so
  // only the buffered stderr needs flushing.
  if (!s.args.script || LoadInputScript(s.args.script)) return true;
  fflush(stderr);
  s.exit_code = 1;
  return false;
}

void host_start_frame_dump(HostState &s) {
  if (s.args.framedump) FrameDump_Init(s.args.framedump);
  RtlEnableExtendedFrameTiming();
  // The capture callback is given the address of the frame counter, so the host state must outlive
  // run-ahead.
  snes_runahead_set_capture(RunaheadCapture, &s.frames);
}

void host_read_diagnostic_switches(HostState &s) {
  if (const char *v = HostGetenv("RUN_FRAMES")) s.run_frames = (uint32_t)strtoul(v, nullptr, 10);
  // If the file cannot be opened the pointer is null, which CloseStateTrace accepts.
  if (const char *v = HostGetenv("STATE_TRACE")) s.state_trace = fopen(v, "w");
  if (const char *v = HostGetenv("HOST_PROFILE")) s.profile_enabled = strtol(v, nullptr, 0) != 0;
  s.frame_timing_path = HostGetenv("FRAME_TIMING");
  if (s.frame_timing_path) {
    // If the allocation fails the pointer stays null and WriteFrameTiming does nothing at exit.
    g_frame_timings = static_cast<HostFrameTiming *>(calloc(kHostFrameTimingMax, sizeof(HostFrameTiming)));
    s.profile_enabled = true;
  }
  if (const char *v = HostGetenv("VOLUME_DEMO")) s.volume_demo_frame = strtol(v, nullptr, 0);
  const char *osd_fps = HostGetenv("OSD_FPS");
  if (g_config.DisplayPerfInTitle || (osd_fps && strtol(osd_fps, nullptr, 0) != 0))
    snes_osd_set_fps_visible(1);
  if (const char *v = HostGetenv("HOST_PROFILE_START_FRAME")) {
    s.profile_start = (uint32_t)strtoul(v, nullptr, 0);
    // Frame 0 is moved to 1. Text that is not a number parses as 0 and so starts at 1 as well.
    if (s.profile_start == 0) s.profile_start = 1;
  }
}

void host_start_clock(HostState &s) {
  s.presentation_hz = HostPresentationRate(HostDisplayRate());
  // The clock starts from the time read here, after the slow steps, so loading does not count as
  // time to catch up.
  snes_host_clock_reset(&s.clock, HostSeconds(), g_simulation_hz, s.presentation_hz);
  if (g_game->offer_rewind)
    snes_rewind_set_defaults(g_config.rewind_enabled ? 1 : 0, g_config.rewind_depth, g_config.rewind_interval);
  // Runs for every title, after the configured defaults have been handed over for those that offer
  // rewind.
  snes_rewind_configure();
  g_state_generation = RtlStateGeneration();
  host_report_breadcrumb("entering main loop");
  // The reason ReportTotals prints if nothing sets another one before the exit.
  s.exit_reason = "loop ended";
}
