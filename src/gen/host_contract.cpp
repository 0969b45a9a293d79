// The title's descriptor for the desktop host and its prepare-frame hook.
#include "gen/host_contract.h"

#include <cstdlib>
#include <string>

#include "gen/game_rtl.h"
#include "host/present.h"

#include "gen/rom_identity.h"

// Digests of the accepted ROM image: those of the ROM the translated code was
// generated from, unless the build overrides them (BWK_ROM_SHA256,
// BWK_ROM_CRC32).
#ifndef BWK_ROM_SHA256
#define BWK_ROM_SHA256 VORNAK_GENERATED_ROM_SHA256
#endif
#ifndef BWK_ROM_CRC32
#define BWK_ROM_CRC32 VORNAK_GENERATED_ROM_CRC32
#endif

int32_t bwk_frame_width_for(const char *ws_width_env, int widescreen_on, int32_t win_w, int32_t win_h) {
  int32_t want;
  if (ws_width_env) {
    // atoi's reading, without its undefined result for out-of-range numbers.
    const long v = strtol(ws_width_env, nullptr, 10);
    want = v < 0 ? 0 : v > 4096 ? 4096 : (int32_t)v;
  } else {
    if (!widescreen_on || win_w <= 0 || win_h <= 0) return 256;
    want = (int32_t)((int64_t)win_w * 192 / win_h);
  }
  if (want < 256) return 256;
  if (want > 512) return 512;
  return want & ~1;
}

namespace {
// BWK_WS_WIDTH, read once per process at the first picture. A copy of its
// value, not a pointer into the environment that a later change may free.
struct WidthSwitch {
  bool read = false;
  bool set = false;
  std::string value;
};
WidthSwitch s_ws_width;
}  // namespace

void bwk_ws_width_reset(void) { s_ws_width = WidthSwitch{}; }

int32_t bwk_prepare_frame(int32_t win_w, int32_t win_h, int32_t *out_w, int32_t *out_h) {
  if (!s_ws_width.read) {
    const char *v = getenv("BWK_WS_WIDTH");
    s_ws_width.read = true;
    s_ws_width.set = v != nullptr;
    s_ws_width.value = v ? v : "";
  }
  const char *ws_env = s_ws_width.set ? s_ws_width.value.c_str() : nullptr;
  const int32_t w = bwk_frame_width_for(ws_env, ws_env ? 0 : vornak_desktop_widescreen_enabled(), win_w, win_h);
  if (out_w) *out_w = w;
  if (out_h) *out_h = 224;
  return 0;
}

extern const DesktopGameHost kGameHost = {
    "Brasswick",        // display_name
    "Brasswick",        // window_title
    nullptr,            // launcher_title
    "JPN",              // region_label
    "bwk_jp.sfc",       // default_rom_file
    BWK_ROM_SHA256,     // rom_sha256
    BWK_ROM_CRC32,      // rom_crc32
    "brasswick-jpn",    // variant_id
    "0.1.0",            // version
    nullptr,            // env_prefix
    "saves/save.srm",   // sram_path
    nullptr,            // default_config_text
    &kGameInfo,         // game_info
    2,                  // players
    1,                  // launcher_wide_layout
    0,                  // offer_msu1
    0.0,                // simulation_hz (default)
    0,                  // frame_width (256)
    0,                  // frame_height (224)
    1,                  // widescreen_capable
    0,                  // state_menu_keys
    0,                  // offer_display_aspect
    0,                  // offer_shader
    nullptr,            // create_spc_player
    nullptr,            // mod_provider
    nullptr,            // after_config
    nullptr,            // rom_loaded
    nullptr,            // state_restored
    nullptr,            // before_frame
    nullptr,            // frame_stats
    nullptr,            // on_schedule
    bwk_prepare_frame,  // prepare_frame
    nullptr,            // before_draw
    nullptr,            // after_draw
    nullptr,            // present_override
    nullptr,            // presentation_hz
    nullptr,            // window_width
    nullptr,            // window_height
    nullptr,            // viewport
    nullptr,            // aspect_labels
    0,                  // aspect_label_count
    nullptr,            // aspect_title
    nullptr,            // aspect_help
    nullptr,            // rom_sha1_list
    0,                  // rom_sha1_count
    0,                  // offer_rewind
    0,                  // ingame_launcher
    nullptr,            // launcher_config_hook
};
