// Launcher hand-off mappings. BuildLauncherConfig fills the launcher's
// settings from the host configuration (with the launcher's codings of
// player sources, deadzone percent and VSync) and its host record from the
// descriptor; ApplyLauncherSettings maps the returned settings back, always
// switching audio on, and writes and reloads the configuration.
#include "host/host_launcher_settings.h"

#include <cstdio>
#include <cstring>

#include "gen/host_contract.h"
#include "host/host_audio_output.h"
#include "host/host_main.h"
#include "host/host_state.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "launcher/codegen_host.h"
#include "launcher/launcher_host_config.h"
#include "launcher/launcher_settings.h"
#include "mods/mod_runtime.h"

namespace {

constexpr int kShaderPathBytes = 512;
// The deadzone is stored as a share of this value, so 100 percent is 32767 and 0 percent is 0.
constexpr int kDeadzoneFull = 32767;

// Texts the host record borrows, and the shader path the configuration
// points at after the launcher changed it.
char s_subtitle[64];
// Static because g_config.Shader keeps pointing here after ApplyVideo returns; a later apply
// rewrites the text in place.
char s_shader_path[kShaderPathBytes];

// The position is the stored display_aspect value, 0 to 2, so the order here, the range check in
// DisplayAspectOrDefault and the aspect_count of 3 must change together.
const char *const kAspectLabels[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
constexpr const char *kAspectHelp =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. "
    "Also controls pixel proportions in adaptive widescreen.";

// Out-of-range values such as -1 or 3 become 0, the 4:3 entry, so the result can index
// kAspectLabels.
int DisplayAspectOrDefault(int aspect) { return aspect >= 0 && aspect < 3 ? aspect : 0; }

// Host VSync 0 off, 1 on, 2 adaptive; launcher 1 on, 2 off, 3 adaptive.
int VsyncToLauncher(int host) { return host == 0 ? 2 : host == 2 ? 3 : 1; }
// Inverse of VsyncToLauncher: 0, 1 and 2 go out as 2, 1 and 3 and come back unchanged. An unknown
// value in either direction means on.
int VsyncFromLauncher(int launcher) { return launcher == 2 ? 0 : launcher == 3 ? 2 : 1; }

// Cuts text that is too long and still terminates it; a null source gives an empty string.
void CopyText(char *dst, size_t size, const char *src) { snprintf(dst, size, "%s", src ? src : ""); }

// ---- Settings from the host configuration ----------------------------------

void FillSettings(LauncherSettings *s, const HostConfig &c, const DesktopGameHost *game) {
  // Fields skipped below rely on this zeroing: the shader text stays empty without a configured
  // shader, and the rewind values stay 0 when rewind is not offered.
  memset(s, 0, sizeof *s);
  s->output_method = c.OutputMethod;
  s->window_scale = c.WindowScale ? c.WindowScale : 2;
  s->fullscreen = c.Fullscreen;
  s->ignore_aspect_ratio = c.IgnoreAspectRatio;
  s->linear_filtering = c.LinearFiltering;
  s->display_aspect = DisplayAspectOrDefault(c.DisplayAspect);
  if (c.Shader) CopyText(s->shader_preset, sizeof s->shader_preset, c.Shader);
  s->enable_audio = c.EnableAudio;
  s->audio_freq = c.AudioFreq;
  s->volume = c.Volume;
  s->run_ahead = c.RunAhead;
  s->frame_blend = c.FrameBlend;
  s->skip_launcher = c.SkipLauncher;
  s->msu1_enabled = 0;
  // Without an explicit source in the configuration, the older gamepad switches decide: player 1
  // gets 1 or 2, player 2 gets 0 or 2. Source 2 is the one ApplyAudioAndInput turns back into an
  // enabled gamepad.
  s->input_source[0] = ConfigHasPlayerSource(0) ? c.SourceP1 : 1 + (c.EnableGamepad1 ? 1 : 0);
  s->input_source[1] = ConfigHasPlayerSource(1) ? c.SourceP2 : 2 * (c.EnableGamepad2 ? 1 : 0);
  // Adding half the divisor rounds to the nearest percent: 10000 gives 1016383 / 32767 = 31. Both
  // players start from the one host value.
  s->deadzone[0] = s->deadzone[1] = (c.GamepadDeadzone * 100 + kDeadzoneFull / 2) / kDeadzoneFull;
  s->vsync = VsyncToLauncher(c.VSync);
  s->renderer_index = RendererChoice();
  if (game->offer_rewind) {
    s->rewind_enabled = c.rewind_enabled;
    s->rewind_depth = c.rewind_depth;
    s->rewind_interval = c.rewind_interval;
  }
}

// ---- Host record from the descriptor ----------------------------------------

void FillIdentity(LauncherHostConfig *h, const DesktopGameHost *game, int ingame) {
  h->console_name = "SUPER NINTENDO";
  h->media_noun = "ROM";
  h->title = game->display_name;
  // The buffer is shared by all calls, so it is emptied first; a title without a region label then
  // gets a null subtitle instead of the previous text.
  s_subtitle[0] = 0;
  if (game->region_label && game->region_label[0])
    snprintf(s_subtitle, sizeof s_subtitle, "(%s)", game->region_label);
  h->subtitle = s_subtitle[0] ? s_subtitle : nullptr;
  // For the in-game launcher the path stays null from the zeroing in BuildLauncherConfig.
  if (!ingame) h->sram_path = game->sram_path;
  h->players = game->players > 1 ? game->players : 1;
  h->rom_crc32 = g_rom_crc32;
  h->rom_crc32_valid = g_rom_identity_ok ? 1 : 0;
  // A list of one digest that borrows the global array; it is null with count 0 unless the ROM's
  // identity was established.
  h->rom_sha256_list = g_rom_identity_ok ? &g_rom_sha256 : nullptr;
  h->rom_sha256_count = g_rom_identity_ok ? 1 : 0;
  h->rom_sha1_list = game->rom_sha1_list;
  h->rom_sha1_count = game->rom_sha1_list ? game->rom_sha1_count : 0;
}

void FillOffers(LauncherSettings *s, LauncherHostConfig *h, const HostConfig &c, const DesktopGameHost *game) {
  h->widescreen_offered = game->launcher_wide_layout ? 1 : 0;
  h->msu1_patch_offered = game->offer_msu1 ? 1 : 0;
  h->frame_blend_offered = h->run_ahead_offered = h->vsync_offered = h->renderer_offered = 1;
  h->rewind_offered = game->offer_rewind ? 1 : 0;
  h->shader_offered = game->offer_shader ? 1 : 0;
  if (h->shader_offered) CopyText(s->shader_preset, sizeof s->shader_preset, c.Shader);
  // The title's own labels take precedence over the built-in three, and display_aspect_offered
  // then stays 0. With neither, the aspect fields stay null and 0.
  if (game->aspect_labels && game->aspect_label_count > 0) {
    h->aspect_labels = game->aspect_labels;
    h->aspect_count = game->aspect_label_count;
    h->aspect_title = game->aspect_title ? game->aspect_title : "Aspect ratio";
    h->aspect_help = game->aspect_help;
  } else if (game->offer_display_aspect) {
    h->display_aspect_offered = 1;
    s->display_aspect = DisplayAspectOrDefault(c.DisplayAspect);
    h->aspect_labels = kAspectLabels;
    h->aspect_count = 3;
    h->aspect_title = "Display aspect";
    h->aspect_help = kAspectHelp;
  }
}

void FillListsAndProviders(LauncherHostConfig *h, const DesktopGameHost *game, const char *config_path,
                           int ingame) {
  // Must precede the two reads below, which hand out the count and labels; a list that is already
  // filled is kept.
  if (g_renderer_count == 0) RendererEnumerate();
  h->renderer_count = g_renderer_count;
  h->renderer_labels = g_renderer_label_ptr;
  h->config_path = config_path;
  h->mod_provider = game->mod_provider ? game->mod_provider() : nullptr;
  // The mod runtime's provider is only a fallback, used when the title supplies none and the mods
  // are ready.
  if (!h->mod_provider && g_mods_ready) h->mod_provider = snes_mod_runtime_launcher_provider_c();
  h->launched_in_game = ingame ? 1 : 0;
  h->in_game_launcher_offered = game->ingame_launcher ? 1 : 0;
}

// ---- Settings back into the host configuration ------------------------------

void ApplyVideo(HostConfig &c, const LauncherSettings &s, const DesktopGameHost *game) {
  c.OutputMethod = (uint8_t)s.output_method;
  c.WindowScale = (uint8_t)s.window_scale;
  c.Fullscreen = (uint8_t)s.fullscreen;
  c.IgnoreAspectRatio = s.ignore_aspect_ratio != 0;
  c.LinearFiltering = s.linear_filtering != 0;
  // A title that does not offer the choice keeps its configured aspect; the shader below follows
  // the same rule.
  if (game->offer_display_aspect) c.DisplayAspect = (uint8_t)DisplayAspectOrDefault(s.display_aspect);
  if (game->offer_shader) {
    CopyText(s_shader_path, sizeof s_shader_path, s.shader_preset);
    // An empty preset becomes null, the configuration's form of no shader, which FillSettings
    // tests for.
    c.Shader = s_shader_path[0] ? s_shader_path : nullptr;
  }
  c.VSync = (uint8_t)VsyncFromLauncher(s.vsync);
}

void ApplyAudioAndInput(HostConfig &c, const LauncherSettings &s) {
  c.EnableAudio = true;
  c.AudioFreq = (uint16_t)s.audio_freq;
  // Limited to 0 to 100 before the mixer volume is derived from it on the next line.
  c.Volume = s.volume < 0 ? 0 : s.volume > 100 ? 100 : s.volume;
  g_sdl_audio_mixer_volume.store(HostMixerVolume(c.Volume), std::memory_order_relaxed);
  c.SourceP1 = s.input_source[0];
  c.SourceP2 = s.input_source[1];
  // The switches are derived from the sources so that the two cannot disagree: only source 2
  // enables a gamepad.
  c.EnableGamepad1 = s.input_source[0] == 2;
  c.EnableGamepad2 = s.input_source[1] == 2;
  // Rounded back from percent: 31 gives 1015827 / 100 = 10158, so a raw 10000 settles on the
  // nearest whole percent and then stays there.
  c.GamepadDeadzone = (s.deadzone[0] * kDeadzoneFull + 50) / 100;
}

void ApplyFeatures(HostConfig &c, const LauncherSettings &s, const DesktopGameHost *game) {
  c.RunAhead = s.run_ahead;
  c.SkipLauncher = s.skip_launcher != 0;
  c.FrameBlend = s.frame_blend != 0;
  // Everything below is rewind only; settings that apply to every title belong above this return.
  if (!game->offer_rewind) return;
  c.rewind_enabled = s.rewind_enabled != 0;
  // Zero or less keeps the configured depth, and likewise the interval, so an unset field cannot
  // wipe a working value.
  if (s.rewind_depth > 0) c.rewind_depth = s.rewind_depth;
  if (s.rewind_interval > 0) c.rewind_interval = s.rewind_interval;
}

}  // namespace

void BuildLauncherConfig(LauncherSettings *settings, LauncherHostConfig *host, const char *config_path,
                         int ingame) {
  // Settings come before FillOffers, which overwrites some of them; the host record must be zeroed
  // before the first fill, since the fills leave out what does not apply.
  FillSettings(settings, g_config, g_game);
  memset(host, 0, sizeof *host);
  FillIdentity(host, g_game, ingame);
  FillOffers(settings, host, g_config, g_game);
  FillListsAndProviders(host, g_game, config_path, ingame);
  if (!ingame) vornak_codegen_host_autowire(host, g_game->display_name);
  // Runs last so that the title's hook sees the filled record and its changes are not overwritten.
  if (g_game->launcher_config_hook) g_game->launcher_config_hook(host);
}

void ApplyLauncherSettings(const LauncherSettings *settings, const char *config_path) {
  ApplyVideo(g_config, *settings, g_game);
  ApplyAudioAndInput(g_config, *settings);
  ApplyFeatures(g_config, *settings, g_game);
  RendererApply(settings->renderer_index);
  // The configuration must be complete by now, and the file written before the two reloads, which
  // read the key and gamepad maps from the same path.
  WriteConfigFile(config_path);
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}
