#include "host/host_main.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/host_contract.h"
#include "host/apu_lock.h"
#include "host/audio_trace.h"
#include "host/crc32.h"
#include "host/framedump.h"
#include "host/host_args.h"
#include "host/host_clock.h"
#include "host/host_die.h"
#include "host/host_paths.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "host/sdl_renderer.h"
#include "runtime/audio_render.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/rtl_savestate.h"
#include "runtime/rtl_sram.h"
#include "runtime/util.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/snes.h"

char g_window_title[128];
char g_launcher_title[160];
const char *g_program_path;
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32;
int32_t g_rom_identity_ok;
char g_rom_path[1024];
uint64_t g_win_flags;
uint8_t g_current_window_scale = 2;
int32_t g_sdl_audio_mixer_volume = 128;
uint64_t g_state_generation;

sdl3::AudioStream *g_audio_stream;
sdl3::AudioDeviceID g_audio_device;
int32_t g_audio_channels;
int32_t g_frames_per_block;
int16_t *g_audiobuffer;

namespace {
// One-block buffer read position and end, in samples; primed output flag.
// Touched only under the APU lock.
int32_t g_audiobuffer_cur, g_audiobuffer_end;
bool g_audio_primed;
// The callback's scratch buffer (audio thread only).
uint8_t *g_audio_stream_buffer;
int g_audio_stream_buffer_size;
std::atomic<bool> g_first_callback_seen{false};

char g_stdout_buf[4096], g_stderr_buf[4096];

// Crash hooks. The reports are written by the crash handler and the
// post-mortem writer; until those exist the handler only ends the process
// with the conventional code.
void CrashHandler(int sig) { _exit(128 + sig); }
void PostMortemAtExit(void) {}

void DieMessageBox(const char *message) {
  sdl3::ShowSimpleMessageBox(sdl3::kMessageBoxError, g_window_title, message, nullptr);
}

uint32_t DspBufferedFrames(void) {
  return g_snes && g_snes->apu && g_snes->apu->dsp ? dsp_available(g_snes->apu->dsp) : 0;
}

double NowSeconds() {
  return (double)sdl3::GetPerformanceCounter() / (double)sdl3::GetPerformanceFrequency();
}

bool FileReadable(const char *path) {
  if (!path || !path[0]) return false;
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

double PresentationRate(double display_hz) {
  if (g_game->presentation_hz) {
    double r = g_game->presentation_hz(display_hz);
    if (r > 0) return r;
  }
  return g_simulation_hz;
}

double DisplayRate() {
  float hz = sdl3::GetWindowDisplayRefreshRate(g_window);
  return hz > 0 ? hz : 60.0;
}

// ---- Hotkey command hooks ----
void HookLoadSlot(int slot) { RtlSaveLoad(2, slot); }
void HookSaveSlot(int slot) { RtlSaveLoad(1, slot); }
void HookReset(void) {
  host_report_breadcrumb("console reset");
  RtlReset(1);
}
int HookToggleFullscreen(void) {
  bool full = (sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen) != 0;
  sdl3::SetWindowFullscreen(g_window, !full);
  sdl3::ShowCursor(full);
  return full ? 0 : 1;
}
void HookVolumeChanged(int volume) { g_sdl_audio_mixer_volume = HostMixerVolume(volume); }
void HookChangeWindowScale(int delta) { ChangeWindowScale(delta); }

void StateTraceLine(FILE *f, uint32_t frame) {
  fprintf(f, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame,
          crc32_compute(g_ram, sizeof(g_ram)), g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D,
          g_cpu.DB, g_cpu.PB, g_cpu.P);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// ---- Audio output ------------------------------------------------------------

int HostFramesPerBlock(int rate) { return (int)(((int64_t)rate * 534 + 16020) / 32040); }

void HostAudioDropBlock(void) {
  g_audiobuffer_cur = g_audiobuffer_end;
  g_audio_primed = false;
}

void AudioStreamCallback(void *, sdl3::AudioStream *stream, int additional, int) {
  if (additional <= 0) return;
  if (additional > g_audio_stream_buffer_size) {
    uint8_t *p = static_cast<uint8_t *>(realloc(g_audio_stream_buffer, (size_t)additional));
    if (!p) return;
    g_audio_stream_buffer = p;
    g_audio_stream_buffer_size = additional;
  }
  bool expected = false;
  if (g_first_callback_seen.compare_exchange_strong(expected, true))
    host_report_breadcrumb("first audio callback (len=%d)", additional);
  const int channels = g_audio_channels > 0 ? g_audio_channels : 2;
  const int block_samples = g_frames_per_block * channels;
  RtlApuLock();
  apu_lock_note_audio_callback();
  uint8_t *out = g_audio_stream_buffer;
  int wanted = additional / 2;  // 16-bit samples
  int done = 0;
  while (done < wanted && g_audiobuffer && block_samples > 0) {
    if (g_audiobuffer_cur >= g_audiobuffer_end) {
      uint32_t available = DspBufferedFrames();
      if (g_audio_primed || available > 2135) {
        g_audio_primed = true;
        RtlRenderAudio(g_audiobuffer, g_frames_per_block, channels);
        if (DspBufferedFrames() <= 3) g_audio_primed = false;
      } else {
        memset(g_audiobuffer, 0, (size_t)block_samples * 2);
        audio_trace_on_output_underflow(available, (uint32_t)g_frames_per_block);
      }
      g_audiobuffer_cur = 0;
      g_audiobuffer_end = block_samples;
    }
    int n = g_audiobuffer_end - g_audiobuffer_cur;
    if (n > wanted - done) n = wanted - done;
    const uint8_t *src = reinterpret_cast<const uint8_t *>(g_audiobuffer + g_audiobuffer_cur);
    if (g_sdl_audio_mixer_volume == 128) {
      memcpy(out + done * 2, src, (size_t)n * 2);
    } else {
      memset(out + done * 2, 0, (size_t)n * 2);
      sdl3::MixAudio(out + done * 2, src, sdl3::kAudioS16LE, (uint32_t)n * 2,
                     (float)g_sdl_audio_mixer_volume / 128.0f);
    }
    g_audiobuffer_cur += n;
    done += n;
  }
  if (done < wanted) memset(out + done * 2, 0, (size_t)(wanted - done) * 2);
  RtlApuUnlock();
  sdl3::PutAudioStreamData(stream, out, wanted * 2);
}

bool HostParseRomIdentity(const char *sha_hex, const char *crc_hex, uint8_t sha[32],
                          uint32_t *crc) {
  if (!sha_hex || !crc_hex || strlen(sha_hex) != 64 || strlen(crc_hex) != 8) return false;
  for (int i = 0; i < 64; ++i)
    if (HexDigit(sha_hex[i]) < 0) return false;
  for (int i = 0; i < 8; ++i)
    if (HexDigit(crc_hex[i]) < 0) return false;
  for (int i = 0; i < 32; ++i) sha[i] = (uint8_t)(HexDigit(sha_hex[2 * i]) << 4 | HexDigit(sha_hex[2 * i + 1]));
  uint32_t c = 0;
  for (int i = 0; i < 8; ++i) c = c << 4 | (uint32_t)HexDigit(crc_hex[i]);
  *crc = c;
  return true;
}

void ChangeWindowScale(int direction) {
  if (!g_window || direction == 0) return;
  uint64_t flags = sdl3::GetWindowFlags(g_window);
  if (flags & (sdl3::kWindowFullscreen | sdl3::kWindowMinimized | sdl3::kWindowMaximized)) return;
  int scale = g_current_window_scale + direction;
  if (scale < 1) scale = 1;
  if (scale > 10) scale = 10;
  if (scale == g_current_window_scale) return;
  g_current_window_scale = (uint8_t)scale;
  int uw = g_game->window_width ? g_game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
  int uh = g_game->window_height ? g_game->window_height() : 240;
  sdl3::SetWindowSize(g_window, uw * scale, uh * scale);
}

// ---- Entry ---------------------------------------------------------------------

extern "C" int vornak_desktop_main(const DesktopGameHost *game, int argc, char **argv) {
  // 1. Descriptor.
  if (!game || !game->game_info || !game->display_name) {
    fprintf(stderr, "vornak_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = game;
  // 2. Titles.
  if (game->window_title && game->window_title[0])
    snprintf(g_window_title, sizeof(g_window_title), "%s", game->window_title);
  else
    snprintf(g_window_title, sizeof(g_window_title), "%s (Recompiled)", game->display_name);
  if (game->launcher_title && game->launcher_title[0])
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s", game->launcher_title);
  else
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s \xE2\x80\x94 Launcher",
             game->display_name);
  // 3. Geometry and rate.
  g_snes_width = game->frame_width > 0 ? game->frame_width : 256;
  g_snes_height = game->frame_height > 0 ? game->frame_height : 224;
  g_simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : kHostDefaultSimulationHz;
  // 4. Crash hooks.
  signal(SIGABRT, CrashHandler);
  atexit(PostMortemAtExit);
  host_die_set_message_box_hook(DieMessageBox);
  // 5. Full buffering.
  setvbuf(stdout, g_stdout_buf, _IOFBF, sizeof(g_stdout_buf));
  setvbuf(stderr, g_stderr_buf, _IOFBF, sizeof(g_stderr_buf));
  // 6. Host report.
  host_report_init(game->display_name, game->version ? game->version : "dev");
  HostSetEnvPrefix(game->env_prefix);
  // 7. Command line.
  g_program_path = argc > 0 ? argv[0] : nullptr;
  HostArgs args;
  memset(&args, 0, sizeof(args));
  {
    int code = vornak_host_args_handle(&argc, &argv, &args);
    if (code >= 0) {
      fflush(stdout);
      fflush(stderr);
      return code;
    }
  }
  // 8. Configuration directory and file.
  if (!args.config) ConfigPrepareWorkingDirectory(game->default_config_text, game->state_menu_keys != 0);
  if (game->state_menu_keys) ConfigUseStateMenuDefaults();
  if (game->ingame_launcher) ConfigUseInGameLauncherDefaults();
  ParseConfigFile(args.config);
  g_active_config_file = args.config;
  if (FileReadable("config.local.ini")) ParseConfigFile("config.local.ini");
  if (game->offer_rewind) ConfigEnableRewindKeys();
  if (game->after_config) game->after_config();
  // 9. Volume.
  if (g_config.Volume < 0) g_config.Volume = 0;
  if (g_config.Volume > 100) g_config.Volume = 100;
  g_sdl_audio_mixer_volume = HostMixerVolume(g_config.Volume);
  // 10. Key-map dump.
  if (HostGetenv("KEYMAP_DUMP")) ConfigDumpKeyMap();
  // 11. Migrations.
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
  // 12.
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d "
                         "freq=%d samples=%d",
                         g_config.OutputMethod, g_config.NewRenderer, g_config.WindowScale,
                         g_config.Fullscreen, g_config.EnableAudio, g_config.AudioFreq,
                         g_config.AudioSamples);
  // 16. ROM identity.
  g_rom_identity_ok = HostParseRomIdentity(game->rom_sha256, game->rom_crc32, g_rom_sha256,
                                           &g_rom_crc32) ? 1 : 0;
  // 17. Default ROM.
  char default_rom[1024] = "";
  const bool rom_named = args.rom != nullptr;
  if (!rom_named && game->default_rom_file && game->default_rom_file[0]) {
    char beside[1024];
    if (vornak_exe_dir_path(game->default_rom_file, beside, sizeof(beside)) && FileReadable(beside))
      snprintf(default_rom, sizeof(default_rom), "%s", beside);
    else if (FileReadable(game->default_rom_file))
      snprintf(default_rom, sizeof(default_rom), "%s", game->default_rom_file);
  }
  // 18. Launcher decision. The launcher window is not part of this build: a
  // run that would open it goes on to ROM resolution, as when its window
  // cannot open.
  bool rom_accepted = false;
  {
    const char *vd = getenv("SDL_VIDEODRIVER");
    const char *nl = getenv("VORNAK_NO_LAUNCHER");
    bool skip = args.script || args.framedump || args.paused || (vd && strcmp(vd, "dummy") == 0) ||
                args.no_launcher || (nl && nl[0]) || (rom_named && !args.launcher);
    char cached[1024];
    if (!skip && !rom_named && !args.launcher && g_config.SkipLauncher &&
        vornak_rom_cache_read(cached, sizeof(cached)) && FileReadable(cached)) {
      snprintf(g_rom_path, sizeof(g_rom_path), "%s", cached);
      rom_accepted = true;
      host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    }
  }
  // 19. ROM resolution.
  if (!rom_accepted) {
    const char *named = args.rom && args.rom[0] ? args.rom : (default_rom[0] ? default_rom : nullptr);
    char *list[3] = {const_cast<char *>(argc > 0 && argv[0] ? argv[0] : "vornak"),
                     const_cast<char *>(named), nullptr};
    char resolved[1024];
    if (!vornak_launcher_resolve_rom_sha256(named ? 2 : 1, list, resolved, sizeof(resolved),
                                            g_rom_identity_ok ? g_rom_sha256 : nullptr)) {
      vornak_host_args_usage(list[0], nullptr);
      fprintf(stderr, "\nYou must legally own a copy of %s.\n", game->display_name);
      fflush(stderr);
      return 1;
    }
    host_report_breadcrumb("rom resolved: %s", resolved);
    snprintf(g_rom_path, sizeof(g_rom_path), "%s", resolved);
  }
  // 21. Debug port check.
  if (const char *port = getenv("VORNAK_DEBUG_PORT"); port && port[0]) {
    char *end = nullptr;
    long v = strtol(port, &end, 0);
    if (*end != 0 || v < 1 || v > 65535)
      fprintf(stderr, "[main] Ignoring invalid VORNAK_DEBUG_PORT='%s'\n", port);
  }
  // 22. Render flags, window flags and scale.
  g_ppu_render_flags = (g_config.NoSpriteLimits ? 8 : 0) | (g_config.NewRenderer ? 1 : 0);
  g_win_flags = sdl3::kWindowResizable;
  if (g_config.Fullscreen == 1 || g_config.Fullscreen == 2) g_win_flags |= sdl3::kWindowFullscreen;
  g_current_window_scale = g_config.WindowScale == 0 ? 2 : g_config.WindowScale > 10 ? 10 : g_config.WindowScale;
  // 23. Audio clamps.
  if (g_config.AudioFreq < 11025 || g_config.AudioFreq > 48000) g_config.AudioFreq = 44100;
  if (g_config.AudioChannels != 1 && g_config.AudioChannels != 2) g_config.AudioChannels = 2;
  if (g_config.AudioSamples == 0 || (g_config.AudioSamples & (g_config.AudioSamples - 1)))
    g_config.AudioSamples = 2048;
  // 24. SDL.
  sdl3::SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  sdl3::SetMainReady();
  if (!sdl3::Init(sdl3::kInitAudio | sdl3::kInitVideo | sdl3::kInitGamepad)) {
    host_report_breadcrumb("SDL_Init FAILED: %s", sdl3::GetError());
    printf("Failed to init SDL: %s\n", sdl3::GetError());
    fflush(stdout);
    return 1;
  }
  {
    const char *v = sdl3::GetCurrentVideoDriver();
    const char *a = sdl3::GetCurrentAudioDriver();
    host_report_breadcrumb("SDL init ok: video=%s audio=%s", v ? v : "(none)", a ? a : "(none)");
  }
  // 25.
  keybinds_init(g_program_path);
  // 26. Window size.
  int win_w, win_h;
  if (g_config.window_width && g_config.window_height) {
    win_w = g_config.window_width;
    win_h = g_config.window_height;
  } else {
    int uw = game->window_width ? game->window_width(g_snes_width) : (5 * g_snes_width + 2) / 4;
    int uh = game->window_height ? game->window_height() : 240;
    win_w = uw * g_current_window_scale;
    win_h = uh * g_current_window_scale;
  }
  // 27. Renderer choice. The OpenGL backend is not part of this build: an
  // OpenGL choice is presented through the SDL renderer.
  RendererApply(RendererChoice());
  if (g_config.OutputMethod == 2) {
    fprintf(stderr, "[video] OpenGL output is not available in this build; using the SDL renderer\n");
    g_config.OutputMethod = 0;
  }
  g_renderer_funcs = {SdlRenderer_Init, SdlRenderer_Destroy, SdlRenderer_GetOutputSize,
                      SdlRenderer_BeginDraw, SdlRenderer_EndDraw, SdlRenderer_Reconfigure};
  // 28. ROM and machine.
  size_t rom_size = 0;
  uint8_t *rom = ReadWholeFile(g_rom_path, &rom_size);
  // An empty file is no ROM: the machine would otherwise start without one.
  if (!rom || rom_size == 0) Die("unable to load rom");
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  if (game->rom_loaded) game->rom_loaded(rom, (uint32_t)rom_size);
  RtlRegisterGame(game->game_info);
  Snes *snes = SnesInit(rom, rom_size);
  host_report_breadcrumb("SnesInit: %s", snes ? "ok" : "FAILED");
  if (!snes) Die("unable to load rom");
  free(rom);
  // 31. Window.
  g_window = sdl3::CreateWindow(g_window_title, win_w, win_h, g_win_flags);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", sdl3::GetError());
    printf("Failed to create window: %s\n", sdl3::GetError());
    fflush(stdout);
    return 1;
  }
  sdl3::SetWindowHitTest(g_window, HitTestCallback, nullptr);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, (unsigned)g_win_flags);
  // 32. Renderer.
  if (!g_renderer_funcs.Init(g_window)) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    return 1;
  }
  host_report_breadcrumb("renderer initialized: %s", g_config.OutputMethod == 1 ? "sdl-software" : "sdl");
  // 33. The audio lock's mutex is owned by the lock itself and exists from
  // the start; the host tells it how to read the ring.
  apu_lock_set_buffered_frames_query(DspBufferedFrames);
  // 34. SPC player.
  if (game->create_spc_player) {
    if (DesktopSpcPlayer *p = game->create_spc_player()) {
      if (p->vtable && p->vtable[2]) p->vtable[2](p);
      host_report_breadcrumb("SPC player initialized");
    }
  }
  // 35. Audio.
  int output_rate = 0;
  if (g_config.EnableAudio) {
    const char *names[8];
    int n = sdl3::GetAudioPlaybackDevices(names, 8);
    host_report_breadcrumb("audio outputs: %d device(s)", n);
    for (int i = 0; i < n && i < 8; ++i) host_report_breadcrumb("audio output[%d]: %s", i, names[i] ? names[i] : "");
    sdl3::AudioSpec spec{sdl3::kAudioS16LE, 2, g_config.AudioFreq};
    g_audio_stream = sdl3::OpenAudioDeviceStream(sdl3::kAudioDeviceDefaultPlayback, &spec,
                                                 AudioStreamCallback, nullptr);
    if (!g_audio_stream) {
      host_report_breadcrumb("audio device open FAILED: %s", sdl3::GetError());
      printf("Failed to open audio device: %s\n", sdl3::GetError());
      fflush(stdout);
      return 1;
    }
    g_audio_device = sdl3::GetAudioStreamDevice(g_audio_stream);
    sdl3::AudioSpec have{};
    sdl3::GetAudioStreamFormat(g_audio_stream, &have, nullptr);
    output_rate = have.freq;
    g_audio_channels = 2;
    RtlSetAudioOutputRate(output_rate);
    g_frames_per_block = HostFramesPerBlock(output_rate);
    g_audiobuffer = static_cast<int16_t *>(calloc((size_t)g_frames_per_block * g_audio_channels, 2));
    if (!g_audiobuffer) Die("malloc failed");
    RtlApuLock();
    g_audiobuffer_cur = g_audiobuffer_end = 0;
    RtlApuUnlock();
    apu_lock_set_audio_device_open(1);
    host_report_breadcrumb("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d",
                           output_rate, g_config.AudioFreq, g_audio_channels, g_config.AudioSamples,
                           g_frames_per_block);
  } else {
    host_report_breadcrumb("audio disabled in config");
  }
  // 36. Frame geometry, saves, SRAM.
  PreparePpuFrame();
  MkDir("saves");
  RtlReadSram();
  // Hotkey commands reach the machine and the window through these.
  static HostCommandHooks hooks;
  hooks = {};
  hooks.load_slot = HookLoadSlot;
  hooks.save_slot = HookSaveSlot;
  hooks.toggle_fullscreen = HookToggleFullscreen;
  hooks.reset = HookReset;
  hooks.after_restore = HostAfterRestore;
  hooks.change_window_scale = HookChangeWindowScale;
  hooks.volume_changed = HookVolumeChanged;
  hooks.ingame_launcher = game->ingame_launcher != 0;
  HostSetCommandHooks(&hooks);
  // 39. Autosave.
  if (g_config.Autosave) {
    RtlSaveLoad(2, 0);
    HostAfterRestore();
  }
  // 40. Resume state.
  if (args.resume_state) {
    bool ok = RtlLoadSnapshot(args.resume_state);
    if (ok) {
      HostAfterRestore();
      host_report_breadcrumb("resume state %s: %s", args.resume_state, "loaded");
      remove(args.resume_state);
    } else {
      host_report_breadcrumb("resume state %s: %s", args.resume_state, "FAILED to load (kept)");
    }
  }
  // 41. Script and frame dump.
  if (args.script) LoadInputScript(args.script);
  if (args.framedump) FrameDump_Init(args.framedump);
  // 43.
  RtlEnableExtendedFrameTiming();
  // 44. Diagnostics.
  uint32_t run_frames = 0;
  if (const char *v = HostGetenv("RUN_FRAMES")) run_frames = (uint32_t)strtoul(v, nullptr, 10);
  FILE *state_trace = nullptr;
  if (const char *v = HostGetenv("STATE_TRACE")) state_trace = fopen(v, "w");
  bool profile_enabled = false;
  if (const char *v = HostGetenv("HOST_PROFILE")) profile_enabled = strtol(v, nullptr, 0) != 0;
  const char *frame_timing_path = HostGetenv("FRAME_TIMING");
  if (frame_timing_path) {
    g_frame_timings = static_cast<HostFrameTiming *>(calloc(kHostFrameTimingMax, sizeof(HostFrameTiming)));
    profile_enabled = true;
  }
  long volume_demo_frame = -1;
  if (const char *v = HostGetenv("VOLUME_DEMO")) volume_demo_frame = strtol(v, nullptr, 0);
  uint32_t profile_start = 1;
  if (const char *v = HostGetenv("HOST_PROFILE_START_FRAME")) {
    profile_start = (uint32_t)strtoul(v, nullptr, 0);
    if (profile_start == 0) profile_start = 1;
  }
  // 45. Clock.
  HostClock clock;
  double presentation_hz = PresentationRate(DisplayRate());
  snes_host_clock_reset(&clock, NowSeconds(), g_simulation_hz, presentation_hz);
  // 46.
  g_state_generation = RtlStateGeneration();
  host_report_breadcrumb("entering main loop");
  const char *exit_reason = "loop ended";

  // ---- Main loop ----
  uint32_t frames = 0;
  uint64_t presentations = 0;
  bool running = true;
  bool last_paused = true;  // so that the first pass resumes the stream
  const bool decoupled_hook = game->presentation_hz && game->presentation_hz(0.0) > 0;
  double next_display_check = 0;
  const double loop_start = NowSeconds();
  uint32_t profile_first_frame = 0;
  uint64_t profile_first_presentations = 0;
  while (running) {
    // 1. Profiling start.
    if (profile_enabled && !g_profiling && frames + 1 >= profile_start) {
      g_profiling = true;
      g_profile_start_time = HostNowSeconds();
      profile_first_frame = frames + 1;
      profile_first_presentations = presentations;
    }
    // 2. State generation change.
    uint64_t gen = RtlStateGeneration();
    if (gen != g_state_generation) {
      RtlApuLock();
      HostAudioDropBlock();
      RtlApuUnlock();
      // Never with the APU lock held: the stream's device lock is taken by
      // the audio thread before it takes the APU lock.
      if (g_audio_stream) sdl3::ClearAudioStream(g_audio_stream);
      g_state_generation = gen;
    }
    // 4. Events.
    double t_events = g_profiling ? NowSeconds() : 0;
    sdl3::Event ev;
    while (sdl3::PollEvent(&ev)) {
      switch (ev.type) {
        case sdl3::kEventQuit:
          exit_reason = "SDL_QUIT event";
          running = false;
          break;
        case sdl3::kEventKeyDown:
        case sdl3::kEventKeyUp: {
          int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
          if (cmd) HandleCommand((uint32_t)cmd, ev.type == sdl3::kEventKeyDown);
          break;
        }
        case sdl3::kEventMouseButtonDown:
          if (ev.button.button == 1 && ev.button.clicks == 2 &&
              (sdl3::GetModState() & sdl3::kModShift) &&
              !(sdl3::GetWindowFlags(g_window) & sdl3::kWindowFullscreen)) {
            g_win_flags ^= sdl3::kWindowBorderless;
            sdl3::SetWindowBordered(g_window, !(g_win_flags & sdl3::kWindowBorderless));
          }
          break;
        case sdl3::kEventMouseWheel:
          if (sdl3::GetModState() & sdl3::kModCtrl) {
            int d = ev.wheel.y > 0 ? 1 : ev.wheel.y < 0 ? -1 : 0;
            if (d) ChangeWindowScale(d);
          }
          break;
        default:
          break;
      }
    }
    if (g_profiling) HostProfileAdd(kStageEventPump, NowSeconds() - t_events);
    // 5.
    if (!running) break;
    // 6. Diagnostics of the pass.
    if (volume_demo_frame >= 0 && (long)frames == volume_demo_frame) {
      volume_demo_frame = -1;
      int v = g_config.Volume - 5;
      g_config.Volume = v < 0 ? 0 : v > 100 ? 100 : v;
      g_sdl_audio_mixer_volume = HostMixerVolume(g_config.Volume);
      g_volume_changed = true;
    }
    // 7. Pause edge.
    if (g_paused != last_paused) {
      last_paused = g_paused;
      if (g_audio_device) {
        if (g_paused) sdl3::PauseAudioDevice(g_audio_device);
        else sdl3::ResumeAudioDevice(g_audio_device);
      }
    }
    // The modal screens (save-state browser, rewind strip, in-game launcher)
    // are not part of this build; their one-shot requests are dropped.
    g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = false;
    // 8. Paused.
    if (g_paused) {
      snes_host_clock_reset(&clock, NowSeconds(), g_simulation_hz, presentation_hz);
      sdl3::Delay(16);
      continue;
    }
    const bool pacing = !g_turbo && !g_config.DisableFrameDelay;
    const bool decoupled = pacing && decoupled_hook;
    double now = NowSeconds();
    // 10. Display check every 0.25 s.
    if (now >= next_display_check) {
      next_display_check = now + 0.25;
      double r = PresentationRate(DisplayRate());
      if (r != presentation_hz) {
        presentation_hz = r;
        clock.presentation_hz = r;
        clock.next_presentation = now;
      }
    }
    // 11.
    if (g_reset_clock) {
      snes_host_clock_reset(&clock, now, g_simulation_hz, presentation_hz);
      g_reset_clock = false;
    }
    // 12. Pacing wait.
    if (pacing && !snes_host_clock_simulation_due(&clock, now)) {
      double deadline;
      if (decoupled && snes_host_clock_presentation_due(&clock, now)) {
        g_present_alpha = presentation_hz != g_simulation_hz ? snes_host_clock_alpha(&clock, now) : 1.0;
        DrawPpuFrameWithPerf();
        presentations++;
        snes_host_clock_presentation_done(&clock, now);
        deadline = snes_host_clock_next_deadline(&clock);
      } else {
        deadline = decoupled ? snes_host_clock_next_deadline(&clock) : clock.next_simulation;
      }
      double t_wait = g_profiling ? NowSeconds() : 0;
      for (double t = NowSeconds(); t < deadline; t = NowSeconds()) {
        double remaining_ms = (deadline - t) * 1000.0;
        sdl3::Delay(remaining_ms > 1.5 ? (uint32_t)(remaining_ms - 0.5) : 0);
      }
      if (g_profiling) HostProfileAdd(kStageDeadlineWait, NowSeconds() - t_wait);
      continue;
    }
    // 13. Keyboard input.
    const uint8_t *keys = sdl3::GetKeyboardState(nullptr);
    uint32_t kb = 0;
    if (g_config.SourceP1 == 1) kb |= keybinds_read_player_runner(keys, 1) & 0xFFFF;
    if (g_config.SourceP2 == 1) kb |= keybinds_read_player_runner(keys, 2) << 12;
    g_input_state = kb;
    // 14. Guest input (gamepads are not part of this build).
    uint32_t pad_bits = g_input_state;
    // 19. Input script.
    uint32_t script_bits = TickScript();
    if (g_script_quit) {
      exit_reason = g_script_failed ? "script until timed out" : "script quit";
      break;
    }
    // 20. Frame.
    if (game->before_frame) game->before_frame();
    apu_lock_set_producer(pacing && g_audio_stream ? 1 : 0);
    // The audio renderer trims what turbo piled up once it is released.
    if (g_audio_stream) RtlAudioSetFastForward(g_turbo);
    uint32_t presence = (g_config.SourceP1 == 1 ? 1u : 0u) | (g_config.SourceP2 == 1 ? 2u : 0u) |
                        g_script_controllers;
    uint32_t word = pad_bits | script_bits | (presence & 3u) << 30;
    double t_guest = g_profiling ? NowSeconds() : 0;
    RtlRunFrame(word);
    if (g_profiling) HostProfileAdd(kStageGuest, NowSeconds() - t_guest);
    // 21. Script force-pokes.
    ScriptApplyForcePokes();
    // 22.
    frames++;
    g_present_frame = frames;
    if (game->frame_stats) {
      DesktopFrameStats st{frames, NowSeconds() - loop_start, NowSeconds() - now, output_rate};
      game->frame_stats(&st);
    }
    if (frames == 1) host_report_breadcrumb("first frame simulated");
    if (frames % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", frames);
    // 23. Turbo frame skip.
    if (g_snes) g_snes->turbo = (g_turbo && frames % 16 != 0) ? 1 : 0;
    // 24. Drawing.
    PreparePpuFrame();
    if (game->before_draw) game->before_draw(frames);
    if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    if (game->after_draw) game->after_draw(g_my_pixels, frames);
    apu_lock_set_producer(0);
    // 26. State trace.
    if (state_trace) StateTraceLine(state_trace, frames);
    // 27. Clock and presentation.
    now = NowSeconds();
    if (pacing) {
      bool on_schedule = game->on_schedule ? game->on_schedule() != 0 : false;
      snes_host_clock_simulation_done(&clock, now, on_schedule, RtlLastFramePeriods());
    } else {
      snes_host_clock_reset(&clock, now, g_simulation_hz, presentation_hz);
    }
    const bool limit_reached = run_frames && frames >= run_frames;
    if (!(g_snes && g_snes->turbo)) {
      bool present = !decoupled || snes_host_clock_presentation_due(&clock, now) || limit_reached;
      if (present) {
        g_present_alpha = decoupled && presentation_hz != g_simulation_hz
                              ? snes_host_clock_alpha(&clock, now) : 1.0;
        DrawPpuFrameWithPerf();
        presentations++;
        snes_host_clock_presentation_done(&clock, now);
      }
    }
    if (limit_reached) {
      exit_reason = "RUN_FRAMES reached";
      break;
    }
  }

  // ---- Shutdown ----
  if (state_trace) fclose(state_trace);
  if (g_frame_timings) {
    FILE *f = fopen(frame_timing_path, "w");
    if (f) {
      fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,"
            "present_ms,trace_ms,hook_ms,events_ms,wait_ms\n", f);
      for (uint32_t i = 0; i < g_frame_timing_count; ++i) {
        const HostFrameTiming &t = g_frame_timings[i];
        fprintf(f, "%u,%.9f,%.6f", t.frame, t.present_time, t.guest_periods);
        for (int k = 0; k < kHostProfileStages; ++k) fprintf(f, ",%.6f", t.stage[k] * 1e3);
        fputc('\n', f);
      }
      fclose(f);
    } else {
      host_report_breadcrumb("could not write frame timing file: %s", frame_timing_path);
    }
    free(g_frame_timings);
    g_frame_timings = nullptr;
  }
  host_report_breadcrumb("exit: %s after %u frames", exit_reason, frames);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", frames,
                         (unsigned long long)presentations, NowSeconds() - loop_start);
  if (g_profiling) {
    host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u",
                           profile_first_frame, frames, HostNowSeconds() - g_profile_start_time,
                           (unsigned)(presentations - profile_first_presentations));
    for (int i = 0; i < kHostProfileStages; ++i) {
      const HostStageTiming &t = g_timings[i];
      host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                             kHostProfileStageNames[i], t.count, t.total * 1e3,
                             t.count ? t.total * 1e3 / t.count : 0.0, t.longest * 1e3, t.longest_frame);
    }
  }
  if (g_config.Autosave) RtlSaveLoad(1, 0);
  if (g_volume_changed || g_fullscreen_changed) WriteConfigFile(g_active_config_file);
  RtlWriteSram();
  if (g_audio_stream) {
    apu_lock_set_audio_device_open(0);
    sdl3::PauseAudioDevice(g_audio_device);
    sdl3::DestroyAudioStream(g_audio_stream);
    g_audio_stream = nullptr;
    g_audio_device = 0;
  }
  RtlApuLock();
  free(g_audiobuffer);
  g_audiobuffer = nullptr;
  g_audiobuffer_cur = g_audiobuffer_end = 0;
  RtlApuUnlock();
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  sdl3::DestroyWindow(g_window);
  g_window = nullptr;
  sdl3::Quit();
  fflush(stdout);
  fflush(stderr);
  return g_script_failed ? 3 : 0;
}
