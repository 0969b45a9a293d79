// Building the model: one row per initialisation step, then the settings
// cycles and labels, and the binding-capture scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/launcher_cache.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_operations.h"
#include "launcher_test_util.h"

namespace {

// Adds nothing to the base fixture and only names the suite. Tests write files with write_text and
// then hand the model the same bare name, such as "real.sfc", so both must resolve to the same
// directory.
class ModelTest : public LauncherDirTest {};

// One row of the step table. arrange edits a fresh host and settings before launcher_model_init,
// and check reads the finished model. A null arrange gives an empty std::function, which the loop
// takes as the order to pass null for both host and settings.
struct InitCase {
  const char *step;
  std::function<void(LauncherHostConfig &, LauncherSettings &)> arrange;
  std::function<void(const LauncherModel &)> check;
};

// One model shared by the tests that need one. Each of them calls launcher_model_init before
// reading it, so the checks also rely on init overwriting whatever an earlier test or row left
// behind.
LauncherModel g_model;

// Depth 120 and run-ahead 9 are values the model does not keep in live settings. That lets a test
// tell a raw copy of this block, where depth stays 120, from restored settings, where depth
// becomes 50 and run-ahead 4. Interval 30 passes through both.
const LauncherSettings kDefaults = [] {
  LauncherSettings d{};
  d.rewind_depth = 120;
  d.rewind_interval = 30;
  d.run_ahead = 9;
  return d;
}();

// Used for its address: the code-generation row hands it to the host and expects the model to end
// up with a null pointer.
int fake_ready() { return 1; }

// Runs launcher_model_init once per row and checks the fields that the numbered step settles. The
// lists above the table are static, so the captureless lambdas can name them and the pointers
// stored in the host stay valid.
TEST_F(ModelTest, InitStepTable) {
  static const char *const kRenderers[] = {"soft", "gl"};
  static const char *const kLayouts[] = {"A", "B"};
  static const char *const kLanguages[] = {"English", "Deutsch"};
  static const int kRes[] = {2, 3};
  static const char *const kResLabels[] = {"2x", "3x"};
  // Every row passes this file as the media path, so it has to exist before the loop. Row 24
  // checks the name the model takes from it.
  write_text("real.sfc", std::string(1024, 'r'));
  const InitCase cases[] = {
      {"1 zeroed, null host", nullptr,
       [](const LauncherModel &m) {
         EXPECT_STREQ(m.title, "Unknown Game");
         EXPECT_STREQ(m.subtitle, "");
         EXPECT_EQ(m.players, 2);
         EXPECT_STREQ(m.profile->id, "snes");
       }},
      {"2 players 0 means 2", [](auto &h, auto &) { h.players = 0; }, [](auto &m) { EXPECT_EQ(m.players, 2); }},
      {"2 players 9 limited, then the snes limit",
       [](auto &h, auto &) { h.players = 9; }, [](auto &m) { EXPECT_EQ(m.players, 2); }},
      {"2 players 9 on a psx host", [](auto &h, auto &) { h.players = 9, h.console_name = "PLAYSTATION"; },
       [](auto &m) { EXPECT_EQ(m.players, 8); }},
      {"2 clamps of pad mode, pak ports, assist, fast-forward",
       [](auto &h, auto &) {
         // Each value lies outside its range: pad mode 7 comes down to 2, pak ports 9 to 4 and
         // assist count 12 to 8. The speed minimum 0 rises to 2, and the maximum 1 rises to 2 as
         // well, so it does not end below the minimum.
         h.default_pad_mode = 7, h.pak_port_limit = 9, h.assist_count = 12, h.ff_speed_min = 0, h.ff_speed_max = 1;
       },
       [](auto &m) {
         EXPECT_EQ(m.default_pad_mode, 2);
         EXPECT_EQ(m.pak_port_limit, 4);
         EXPECT_EQ(m.assist_count, 8);
         EXPECT_EQ(m.ff_speed_min, 2);
         EXPECT_EQ(m.ff_speed_max, 2);
       }},
      {"2 no code-generation group without codegen_offered",
       [](auto &h, auto &) {
         // All three dependent fields are filled in while the row leaves codegen_offered alone, so
         // the check shows that init drops the callback and both offers together.
         h.toolchain_ready = fake_ready, h.toolchain_step_offered = 1, h.generate_offered = 1;
       },
       [](auto &m) {
         EXPECT_FALSE(m.codegen_offered);
         EXPECT_EQ(m.toolchain_ready, nullptr);
         EXPECT_FALSE(m.toolchain_step_offered);
         EXPECT_FALSE(m.generate_offered);
       }},
      {"3 settings copied, region index and disc clamped",
       [](auto &, auto &s) { s.volume = 77, s.netplay_region = 5, s.disc_number = 3; },
       [](auto &m) {
         // Volume is the control value that must pass through untouched. Region 5 ends as 0 and
         // disc 3 as -1, so these two are reset rather than moved to the nearest allowed value.
         EXPECT_EQ(m.settings.volume, 77);
         EXPECT_EQ(m.settings.netplay_region, 0);
         EXPECT_EQ(m.selected_disc, -1);
       }},
      {"4 rewind 120/30 snaps to 50 and keeps 30",
       [](auto &, auto &s) { s.rewind_depth = 120, s.rewind_interval = 30; },
       [](auto &m) {
         // Depth 120 is not a kept step and becomes 50, while 150 in the next row survives. The
         // interval is judged on its own, so 30 stays although the depth beside it changed.
         EXPECT_EQ(m.settings.rewind_depth, 50);
         EXPECT_EQ(m.settings.rewind_interval, 30);
       }},
      {"4 interval 7 becomes 15", [](auto &, auto &s) { s.rewind_interval = 7, s.rewind_depth = 150; },
       [](auto &m) {
         EXPECT_EQ(m.settings.rewind_interval, 15);
         EXPECT_EQ(m.settings.rewind_depth, 150);
       }},
      {"5 patch needs the offer and a file",
       [](auto &, auto &s) {
         // Flag, path and hash are all set but the host offers no patching. The three must be
         // cleared together, or a path or hash would remain for a patch that is switched off.
         s.rom_patch_enabled = 1, strcpy(s.rom_patch_path, "p.ips"), strcpy(s.patched_sha1, "ab");
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         EXPECT_STREQ(m.settings.rom_patch_path, "");
         EXPECT_STREQ(m.settings.patched_sha1, "");
       }},
      {"5 offered patch without a file is off",
       [](auto &h, auto &s) { h.rom_patch_offered = 1, s.rom_patch_enabled = 1; },
       [](auto &m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
      {"6 fast-forward below 1 takes the minimum",
       [](auto &h, auto &s) { h.ff_speed_min = 3, h.ff_speed_max = 8, s.ff_speed = 0; },
       [](auto &m) { EXPECT_EQ(m.settings.ff_speed, 3); }},
      {"7 zero assist bindings take the host defaults",
       [](auto &h, auto &s) {
         // Static because the host keeps only pointers to these arrays, and init reads them after
         // this lambda has returned.
         static const int keys[8] = {11, 12, 13, 14, 15, 16, 17, 18}, pads[8] = {21, 22, 23, 24, 25, 26, 27, 28};
         // Keys and pads are filled entry by entry. Key 0 is zero and takes 11, key 1 keeps its
         // own 99, and pad 1 is still zero and takes 22. With a count of 2 the filling stops
         // before entry 2, which stays 0.
         h.assist_count = 2, h.assist_default_keys = keys, h.assist_default_pads = pads, s.assist_keys[1] = 99;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.assist_keys[0], 11);
         EXPECT_EQ(m.settings.assist_keys[1], 99);
         EXPECT_EQ(m.settings.assist_pads[1], 22);
         EXPECT_EQ(m.settings.assist_keys[2], 0);
       }},
      {"8 offered rows normalised",
       [](auto &h, auto &s) {
         // Filtering 5 and blend 3 are treated as on and become 1, and run-ahead 7 is limited to
         // 4. Sharp scaling ends at 0 although it is offered and was requested, here together with
         // linear filtering.
         h.sharp_scaling_offered = 1, s.linear_filtering = 5, s.sharp_scaling = 1, s.frame_blend = 3, s.run_ahead = 7;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.linear_filtering, 1);
         EXPECT_EQ(m.settings.sharp_scaling, 0);
         EXPECT_EQ(m.settings.frame_blend, 1);
         EXPECT_EQ(m.settings.run_ahead, 4);
       }},
      {"9 netplay session record cleared", [](auto &, auto &s) { memset(s.netplay_session, 7, 244); },
       [](auto &m) { EXPECT_EQ(m.settings.netplay_session[243], 0); }},
      {"10 netplay texts", [](auto &, auto &s) { strcpy(s.player_name, "Ana"); },
       [](auto &m) {
         // The lobby name is built from the saved player name. The remaining texts and frame
         // counts are the starting values the model uses when the row supplies no netplay data.
         EXPECT_STREQ(m.lobby_name, "Ana's Lobby");
         EXPECT_STREQ(m.port_text, "7777");
         EXPECT_STREQ(m.address_text, "Detecting...");
         EXPECT_STREQ(m.direct_host, "127.0.0.1");
         EXPECT_EQ(m.netplay_delay_frames, 6);
         EXPECT_EQ(m.netplay_window_frames, 10);
         EXPECT_TRUE(m.rollback_on);
       }},
      {"11 adaptive view off without the offer; card enables",
       [](auto &, auto &s) { s.adaptive_view = 1, s.memcard_enabled[0] = -1, s.memcard_enabled[1] = 4; },
       [](auto &m) {
         EXPECT_EQ(m.settings.adaptive_view, 0);
         // The enables become plain 0 or 1, and a negative value counts as off: -1 gives 0 and 4
         // gives 1.
         EXPECT_EQ(m.settings.memcard_enabled[0], 0);
         EXPECT_EQ(m.settings.memcard_enabled[1], 1);
       }},
      {"12 defaults block copied", [](auto &h, auto &) { h.settings_defaults = &kDefaults; },
       [](auto &m) {
         // The block is copied as it stands, so depth is still 120 here. Snapping to 50 happens
         // only when the defaults are restored into the settings.
         EXPECT_TRUE(m.defaults_available);
         EXPECT_EQ(m.defaults.rewind_depth, 120);
       }},
      {"13 profile and room size", [](auto &h, auto &) { h.console_name = "super nintendo"; },
       [](auto &m) {
         // The lower-case name still selects the profile. The room size of 2 equals that profile's
         // player limit; a netplay provider can raise it, as the last test shows.
         EXPECT_STREQ(m.profile->id, "snes");
         EXPECT_EQ(m.room_max_players, 2);
       }},
      {"14 pad modes from the profile list",
       [](auto &h, auto &s) {
         // Both players get a selectable mode: 1 is in this profile's list and is kept, while 5 is
         // not and falls back to 0.
         h.console_name = "SEGA GENESIS", h.pad_modes_offered = 1, h.pad_mode_selectable = 1, s.pad_mode[0] = 1,
         s.pad_mode[1] = 5;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.pad_mode[0], 1);
         EXPECT_EQ(m.settings.pad_mode[1], 0);
       }},
      {"14 fixed pad mode", [](auto &h, auto &) { h.pad_modes_offered = 1, h.default_pad_mode = 2; },
       [](auto &m) { EXPECT_EQ(m.settings.pad_mode[7], 2); }},
      {"16 aspect by mask", [](auto &h, auto &s) { h.aspect_mask = 2, s.display_aspect = 2; },
       [](auto &m) { EXPECT_EQ(m.settings.display_aspect, 1); }},
      {"17 layout without a list", [](auto &, auto &s) { s.display_layout = 3; },
       [](auto &m) { EXPECT_EQ(m.settings.display_layout, 0); }},
      {"17 layout limited to the list",
       [](auto &h, auto &s) { h.layout_labels = kLayouts, h.layout_count = 2, s.display_layout = 3; },
       [](auto &m) { EXPECT_EQ(m.settings.display_layout, 1); }},
      {"18 window size", [](auto &h, auto &s) { h.window_size_offered = 1, s.window_size = 1000; },
       [](auto &m) { EXPECT_EQ(m.settings.window_size, 960); }},
      {"18 FMV filter", [](auto &h, auto &s) { h.fmv_filter_offered = 1, s.fmv_filter = 0; },
       [](auto &m) { EXPECT_EQ(m.settings.fmv_filter, 4); }},
      {"18 internal resolution",
       [](auto &h, auto &s) {
         // The list holds 2 and 3, so the saved 5 matches neither and is replaced by the first
         // listed value, 2, not by the nearest. Supersampling 0 is raised to 1.
         h.internal_resolution_offered = 1, h.internal_resolution_values = kRes,
         h.internal_resolution_labels = kResLabels, h.internal_resolution_count = 2, s.internal_resolution = 5,
         s.supersampling = 0;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.internal_resolution, 2);
         EXPECT_EQ(m.settings.supersampling, 1);
       }},
      {"19 renderer id not listed falls back to the first",
       [](auto &h, auto &s) {
         // The saved index 1 would be a valid entry, "gl", but the saved id is not in the list.
         // The id decides, so both fields are rewritten to entry 0 and agree again.
         h.renderer_ids = kRenderers, h.renderer_count = 2, strcpy(s.renderer_id, "vulkan"), s.renderer_index = 1;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.renderer_index, 0);
         EXPECT_STREQ(m.settings.renderer_id, "soft");
       }},
      {"20 rates, vsync, language",
       [](auto &h, auto &s) {
         // Three kinds of repair: rate 100 is not accepted and becomes 0, vsync 0 becomes 1, and
         // language 5 is limited to 1, the last index of a two-entry list.
         h.interp_offered = 1, s.interpolation_rate = 100, s.vsync = 0, h.language_labels = kLanguages,
         h.language_count = 2, s.language = 5;
       },
       [](auto &m) {
         EXPECT_EQ(m.settings.interpolation_rate, 0);
         EXPECT_EQ(m.settings.vsync, 1);
         EXPECT_EQ(m.settings.language, 1);
       }},
      {"21 deadzone 37 becomes 35 for both", [](auto &h, auto &s) { h.deadzone_offered = 1, s.deadzone[0] = 37; },
       [](auto &m) {
         // Values settle on steps of five, so 37 becomes 35. Only the first entry was set, yet the
         // second gets 35 too, because the first is applied to both players.
         EXPECT_EQ(m.settings.deadzone[0], 35);
         EXPECT_EQ(m.settings.deadzone[1], 35);
       }},
      {"21 deadzone 80 becomes 50", [](auto &h, auto &s) { h.deadzone_offered = 1, s.deadzone[0] = 80; },
       [](auto &m) { EXPECT_EQ(m.settings.deadzone[1], 50); }},
      {"21 deadzone kept without the row", [](auto &, auto &s) { s.deadzone[0] = 37; },
       [](auto &m) { EXPECT_EQ(m.settings.deadzone[0], 37); }},
      {"22 fresh mouse configuration", [](auto &h, auto &) { h.mouse_offered = 1; },
       [](auto &m) {
         // The settings block is zeroed apart from vsync and window size, and init treats such
         // mouse data as never configured and fills in these starting values.
         EXPECT_EQ(m.settings.input_source[0], 1);
         EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
         EXPECT_EQ(m.settings.mouse_invert_y, 1);
         EXPECT_EQ(m.settings.mouse_buttons[2], -1);
       }},
      {"22 gyro", [](auto &h, auto &s) { h.gyro_offered = 1, s.gyro_sensitivity = 9; },
       [](auto &m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f); }},
      {"23 widescreen cells", [](auto &h, auto &) { h.console_name = "SEGA GENESIS"; },
       [](auto &m) { EXPECT_EQ(m.settings.widescreen_cells, 8); }},
      {"24 media handed over", [](auto &, auto &) {},
       [](auto &m) {
         EXPECT_TRUE(m.media_chosen);
         EXPECT_STREQ(m.display_name, "real.sfc");
       }},
      {"26 flow state", [](auto &, auto &) {},
       [](auto &m) {
         EXPECT_EQ(m.view, 0);
         EXPECT_EQ(m.action, 0);
         EXPECT_EQ(m.setup_step, 1);
         EXPECT_FLOAT_EQ(m.job_progress, -1.0f);
       }},
      {"27 BIOS usable without BIOS support", [](auto &, auto &) {},
       [](auto &m) { EXPECT_TRUE(m.bios_usable); }},
      {"29 setup needed with code generation and no media",
       [](auto &h, auto &) { h.codegen_offered = 1, h.force_setup = 1; },
       [](auto &m) {
         // The row supplies no readiness callback of its own, and the ready flag is still expected
         // to be true. Setup then starts at step 1.
         EXPECT_TRUE(m.setup_needed);
         EXPECT_TRUE(m.toolchain_ready_flag);
         EXPECT_EQ(m.setup_step, 1);
       }},
      {"30 binding texts", [](auto &, auto &) {},
       [](auto &m) {
         // The settings carry no bindings, yet player one shows real keys, while player two and
         // the pads show the unbound text. An unset hotkey differs from both: its label is an
         // empty string.
         EXPECT_STREQ(m.key_labels[0][4], "X");
         EXPECT_STREQ(m.key_labels[0][11], "RShift");
         EXPECT_STREQ(m.key_labels[1][0], "(unbound)");
         EXPECT_STREQ(m.pad_labels[0][0], "(unbound)");
         EXPECT_STREQ(m.hotkey_labels[0], "");
       }},
  };
  // Host and settings are built anew for each row, so one row's arrangement cannot reach the next.
  // Only g_model is carried over. The trace puts the step name into any failure.
  for (const InitCase &c : cases) {
    SCOPED_TRACE(c.step);
    LauncherHostConfig host = snes_host();
    LauncherSettings settings{};
    // Zero is no neutral value for vsync, as row 20 shows, so the common starting point uses
    // accepted values for this field and the window size.
    settings.vsync = 1;
    settings.window_size = 960;
    if (c.arrange) c.arrange(host, settings);
    // A row that needs no arrangement but does want a host must give an empty lambda, as rows 24,
    // 26, 27 and 30 do. Leaving it null would run the row without host and settings.
    bool null_host = !c.arrange;
    launcher_model_init(&g_model, null_host ? nullptr : &settings, null_host ? nullptr : &host, "real.sfc");
    c.check(g_model);
  }
}

// Follows the search for the media path when the handed one cannot be used: first rom.cfg, then a
// sidecar file named by the host, and finally no source at all.
TEST_F(ModelTest, MissingRomPathFallsBackToRomCfg) {
  write_text("game.sfc", "rom");
  // An assertion rather than an expectation, since the next check has nothing to find unless this
  // write succeeded.
  ASSERT_EQ(vornak_rom_cache_write(path("game.sfc").c_str()), 1);
  LauncherHostConfig host = snes_host();
  launcher_model_init(&g_model, nullptr, &host, "missing.sfc");
  EXPECT_STREQ(g_model.media_path, path("game.sfc").c_str());
  // The sidecar named by the host is tried first; ROM.CFG is the same file
  // as rom.cfg and is not read twice.
  EXPECT_EQ(lm_same_cache_name("ROM.CFG", "dir/rom.cfg"), 1);
  // Only the file name counts, without its directory and regardless of case, and an empty name
  // does not match.
  EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
  // The line in the sidecar ends in CR LF, while the path expected in the model has neither
  // character.
  write_text("other.cfg", path("game.sfc") + "\r\n");
  host.rom_cache_name = "other.cfg";
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  EXPECT_STREQ(g_model.media_path, path("game.sfc").c_str());
  // Nothing found: the handed path stays, unverified.
  std::filesystem::remove("bin/rom.cfg");
  // A new host, without the sidecar name set above. The other.cfg file is still on disk, so
  // reusing the earlier host would find the game again.
  LauncherHostConfig plain = snes_host();
  launcher_model_init(&g_model, nullptr, &plain, "missing.sfc");
  EXPECT_STREQ(g_model.media_path, "missing.sfc");
  // With no file to measure, the size is shown as a placeholder text.
  EXPECT_STREQ(g_model.size_label, "--");
}

// An index outside the table on either side gives a printable "?" instead of a null pointer, so
// callers can show the result directly.
TEST_F(ModelTest, ViewNames) {
  EXPECT_STREQ(launcher_view_name(0), "Dashboard");
  EXPECT_STREQ(launcher_view_name(5), "Assist Tools");
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");
  EXPECT_STREQ(launcher_view_name(-1), "?");
}

// Console names are matched without regard to case. A name that matches nothing, or a null one,
// gives snes, unless the host offers a renderer choice, in which case the unknown name gives psx.
TEST_F(ModelTest, ProfileSelection) {
  LauncherHostConfig h{};
  const struct {
    const char *name;
    int renderer_offered;
    const char *id;
  } rows[] = {{"SUPER NINTENDO", 0, "snes"}, {"sUpEr NiNtEnDo", 0, "snes"}, {"GENESIS", 0, "genesis"},
              {"famicom", 0, "nes"},         {"GAME BOY COLOR", 0, "gbc"},  {"unknown", 0, "snes"},
              {"unknown", 1, "psx"},         {nullptr, 0, "snes"},          {"SUPER NINTENDO X", 0, "snes"}};
  for (const auto &r : rows) {
    h.console_name = r.name;
    h.renderer_offered = r.renderer_offered;
    // The failure message swaps a null name for text, because that row has no string to print.
    EXPECT_STREQ(launcher_profile_select(&h)->id, r.id) << (r.name ? r.name : "(null)");
  }
  EXPECT_STREQ(launcher_profile_select(nullptr)->id, "snes");
  EXPECT_EQ(lps_streq_ci("abc", "ABC"), 1);
  // Equality needs the same length as well; a matching beginning is not enough.
  EXPECT_EQ(lps_streq_ci("abc", "ABCD"), 0);
}

// ---- Settings operations ----

TEST_F(ModelTest, CyclesAndLabels) {
  LauncherHostConfig host = snes_host();
  // The rewind rows need this offer: the end of the test shows that the depth cycle leaves the
  // setting alone without it.
  host.rewind_offered = 1;
  host.fmv_filter_offered = 1;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  LauncherModel &m = g_model;
  // One press of a settings button: the loop writes from into the field, runs op once, and
  // compares both the stored value and the label read back from the model.
  struct Row {
    const char *what;
    int *field;
    void (*op)(LauncherModel *);
    const char *(*label)(const LauncherModel *);
    int from, to;
    const char *label_after;
  };
  // A reference into the shared model, so the field pointers in the rows and the direct writes
  // further down change the very settings that the operations read.
  LauncherSettings &s = m.settings;
  // An unlisted value need not land where wrapping does: frequency 48000 wraps to 32040, but 22050
  // goes to 32000, and window size 1920 wraps to 960 while 5 goes to 1280. The deadzone instead
  // climbs to the next step of five, 3 to 5 and 48 to 50, and then returns to 0.
  const Row rows[] = {
      {"scale wraps", &s.window_scale, launcher_model_cycle_scale, launcher_model_scale_label, 6, 1, "1x"},
      {"scale from 0", &s.window_scale, launcher_model_cycle_scale, launcher_model_scale_label, 0, 1, "1x"},
      {"freq other", &s.audio_freq, launcher_model_cycle_freq, launcher_model_freq_label, 22050, 32000, "32000 Hz"},
      {"freq wraps", &s.audio_freq, launcher_model_cycle_freq, launcher_model_freq_label, 48000, 32040, "32040 Hz"},
      {"fullscreen", &s.fullscreen, launcher_model_cycle_fullscreen, launcher_model_fullscreen_label, 2, 0, "Off"},
      {"window size", &s.window_size, launcher_model_cycle_window_size, launcher_model_window_size_label, 1920, 960,
       "960 \xC3\x97 720"},
      {"window size other", &s.window_size, launcher_model_cycle_window_size, launcher_model_window_size_label, 5,
       1280, "1280 \xC3\x97 960"},
      {"depth other", &s.rewind_depth, launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label, 7, 100,
       "100"},
      {"interval to 30", &s.rewind_interval, launcher_model_cycle_rewind_interval,
       launcher_model_rewind_interval_label, 15, 30, "30"},
      {"interval wraps", &s.rewind_interval, launcher_model_cycle_rewind_interval,
       launcher_model_rewind_interval_label, 30, 1, "1"},
      {"vsync other", &s.vsync, launcher_model_cycle_vsync, launcher_model_vsync_label, 9, 2, "Off"},
      {"vsync toggle from adaptive", &s.vsync, launcher_model_toggle_vsync, launcher_model_vsync_label, 3, 2, "Off"},
      {"deadzone 48", &s.deadzone[0], launcher_model_cycle_deadzone_pct, launcher_model_deadzone_pct_label, 48, 50,
       "50%"},
      {"deadzone 50", &s.deadzone[0], launcher_model_cycle_deadzone_pct, launcher_model_deadzone_pct_label, 50, 0,
       "0%"},
      {"deadzone 3", &s.deadzone[0], launcher_model_cycle_deadzone_pct, launcher_model_deadzone_pct_label, 3, 5,
       "5%"},
      {"aa", &s.antialiasing, launcher_model_cycle_aa, launcher_model_aa_label, 8, 0, "Off"},
      {"supersampling", &s.supersampling, launcher_model_cycle_supersampling, launcher_model_supersampling_label, 0,
       2, "2x"},
      {"fmv", &s.fmv_filter, launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label, 4, 1, "Nearest"},
      {"interp", &s.interpolation_rate, launcher_model_cycle_interp_fps, launcher_model_interp_fps_label, 240, 0,
       "Display refresh"},
      {"screen kind", &s.screen_kind, launcher_model_cycle_screen_kind, launcher_model_screen_kind_label, 3, 0,
       "Raw"},
  };
  // The rows run in order on one model that is not reset in between, so values left by earlier
  // rows remain. The deadzone check after the loop depends on this.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    *r.field = r.from;
    r.op(&m);
    EXPECT_EQ(*r.field, r.to);
    EXPECT_STREQ(r.label(&m), r.label_after);
  }
  // The 5 comes from the last deadzone row, which starts at 3. Adding or moving deadzone rows
  // changes the number expected here.
  EXPECT_EQ(s.deadzone[1], 5);  // the deadzone cycle sets both players
  // Label and cycle treat an unlisted vsync value differently: the label shows it as on, while the
  // cycle above sends 9 to 2, which is off.
  s.vsync = 7;
  EXPECT_STREQ(launcher_model_vsync_label(&m), "On");
  // Setting a scale directly stops at the top, so 9 becomes 6, whereas cycling on from 6 wraps to
  // 1.
  launcher_model_set_scale(&m, 9);
  EXPECT_EQ(s.window_scale, 6);
  // An interval outside the list is shown as 15, the same value that init puts in place of 7.
  s.rewind_interval = 2;
  EXPECT_STREQ(launcher_model_rewind_interval_label(&m), "15");

  // Gated operations do nothing without their offer.
  m.rewind_offered = false;
  s.rewind_depth = 50;
  launcher_model_cycle_rewind_depth(&m);
  EXPECT_EQ(s.rewind_depth, 50);
}

// Bit n of the mask allows aspect n, and aspect 0 is reachable even though neither mask used here
// has bit 0 set. The view-mode walk goes through the allowed aspects, then adaptive, then back to
// the start.
TEST_F(ModelTest, AspectAndViewModeWalks) {
  LauncherHostConfig host = snes_host();
  host.aspect_mask = 2;
  host.adaptive_view_offered = 1;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  LauncherModel &m = g_model;
  launcher_model_cycle_view_mode(&m);
  EXPECT_EQ(m.settings.display_aspect, 1);
  launcher_model_cycle_view_mode(&m);
  EXPECT_EQ(m.settings.adaptive_view, 1);
  // Turning adaptive on leaves the stored aspect at 1, so the label has to look at the adaptive
  // flag before the aspect.
  EXPECT_EQ(m.settings.display_aspect, 1);
  EXPECT_STREQ(launcher_model_view_mode_label(&m), "Adaptive");
  launcher_model_cycle_view_mode(&m);
  EXPECT_EQ(m.settings.display_aspect, 0);
  EXPECT_EQ(m.settings.adaptive_view, 0);

  // Mask 4 has only bit 2 set, so the walk from 0 skips aspect 1, lands on 2 and then wraps to 0.
  m.aspect_mask = 4;
  launcher_model_cycle_aspect(&m);
  EXPECT_EQ(m.settings.display_aspect, 2);
  launcher_model_cycle_aspect(&m);
  EXPECT_EQ(m.settings.display_aspect, 0);
}

// The internal-resolution list: offered only with both lists, positions and
// labels by value, out-of-range indexes ignored; geometry correction is
// inert at 1x (or below 2x supersampling without the lists).
TEST_F(ModelTest, InternalResolutionListAndGeometryCorrection) {
  // The gap in the middle checks that a null label is returned as an empty string. It is reached
  // by position 1, whose value is 2.
  static const char *const kLabels[] = {"Native", nullptr, "3x"};
  static const int kValues[] = {1, 2, 3};
  LauncherHostConfig host = snes_host();
  host.internal_resolution_offered = 1;
  host.internal_resolution_values = kValues;
  host.internal_resolution_count = 3;
  host.internal_resolution_note = "note";
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  // Refers to the shared model, so the later init calls on g_model are seen through it without
  // binding it again.
  LauncherModel &m = g_model;
  EXPECT_FALSE(launcher_model_internal_resolution_offered(&m)) << "no label list";
  EXPECT_EQ(launcher_model_internal_resolution_count(&m), 0);
  EXPECT_EQ(launcher_model_internal_resolution_note(&m), nullptr);
  launcher_model_set_internal_resolution(&m, 2);
  // Position 2 would store the value 3, so anything other than 3 shows that the call was ignored.
  EXPECT_NE(m.settings.internal_resolution, 3) << "nothing offered, nothing stored";

  // The offer is worked out during init, so adding the missing labels to the host takes effect
  // only after a second init.
  host.internal_resolution_labels = kLabels;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  ASSERT_TRUE(launcher_model_internal_resolution_offered(&m));
  EXPECT_EQ(launcher_model_internal_resolution_count(&m), 3);
  EXPECT_STREQ(launcher_model_internal_resolution_note(&m), "note");
  EXPECT_STREQ(launcher_model_internal_resolution_label_at(&m, 1), "") << "a null label";
  EXPECT_STREQ(launcher_model_internal_resolution_label_at(&m, 3), "");
  EXPECT_STREQ(launcher_model_internal_resolution_label_at(&m, -1), "");
  // The argument is a position and the setting holds a value: position 2 of 1, 2, 3 stores 3. The
  // index call turns it back by searching for the value.
  launcher_model_set_internal_resolution(&m, 2);
  EXPECT_EQ(m.settings.internal_resolution, 3);
  EXPECT_EQ(launcher_model_internal_resolution_index(&m), 2);
  EXPECT_STREQ(launcher_model_internal_resolution_label(&m), "3x");
  // Position 5 is past the three entries, so the earlier 3 stays instead of being limited to the
  // last position.
  launcher_model_set_internal_resolution(&m, 5);
  EXPECT_EQ(m.settings.internal_resolution, 3);
  // Writes an unlisted value straight into the settings, bypassing the setter. Index and label
  // report it as -1 and an empty string, and the apply step then repairs it to the first listed
  // value.
  m.settings.internal_resolution = 7;
  EXPECT_EQ(launcher_model_internal_resolution_index(&m), -1);
  EXPECT_STREQ(launcher_model_internal_resolution_label(&m), "");
  launcher_model_apply_internal_resolution_settings(&m);
  EXPECT_EQ(m.settings.internal_resolution, 1) << "a value not listed becomes the first";

  // Correction counts as inert only when it is switched on and has no effect, so it is not inert
  // while off, even at 1x.
  EXPECT_FALSE(launcher_model_geometry_correction_inert(&m)) << "off";
  launcher_model_toggle_geometry_correction(&m);
  EXPECT_EQ(m.settings.geometry_correction, 1);
  EXPECT_TRUE(launcher_model_geometry_correction_inert(&m)) << "on at 1x";
  // Position 1 is the value 2, and from 2x on the correction has an effect.
  launcher_model_set_internal_resolution(&m, 1);
  EXPECT_FALSE(launcher_model_geometry_correction_inert(&m));
  // Dropping the labels withdraws the resolution list, so the supersampling factor decides
  // instead, with the same limit of 2.
  host.internal_resolution_labels = nullptr;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  m.settings.geometry_correction = 1;
  m.settings.supersampling = 1;
  EXPECT_TRUE(launcher_model_geometry_correction_inert(&m)) << "without lists: supersampling below 2";
  m.settings.supersampling = 2;
  EXPECT_FALSE(launcher_model_geometry_correction_inert(&m));
  launcher_model_toggle_perspective_texturing(&m);
  EXPECT_EQ(m.settings.perspective_correct, 1);
  launcher_model_toggle_perspective_texturing(&m);
  EXPECT_EQ(m.settings.perspective_correct, 0);
}

// Restoring takes two calls: the request only raises the confirmation flag, and the second call
// applies the block and lowers it. The copied values are normalised on the way, so depth 120
// becomes 50 and run-ahead 9 becomes 4, while interval 30 is already acceptable.
TEST_F(ModelTest, RestoreDefaultsKeepsInterval30) {
  LauncherHostConfig host = snes_host();
  host.settings_defaults = &kDefaults;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  launcher_model_request_restore_defaults(&g_model);
  EXPECT_TRUE(g_model.restore_defaults_confirm);
  launcher_model_restore_defaults(&g_model);
  EXPECT_FALSE(g_model.restore_defaults_confirm);
  EXPECT_EQ(g_model.settings.rewind_interval, 30);
  EXPECT_EQ(g_model.settings.rewind_depth, 50);
  EXPECT_EQ(g_model.settings.run_ahead, 4);
}

TEST_F(ModelTest, ViewSwitching) {
  launcher_model_init(&g_model, nullptr, nullptr, nullptr);
  launcher_model_set_view(&g_model, 3);
  g_model.lobby_open_on_start = true;
  // Views 10 and -1 are out of range and ignored rather than limited, so view 3 from the first
  // call is still there.
  launcher_model_set_view(&g_model, 10);
  launcher_model_set_view(&g_model, -1);
  EXPECT_EQ(g_model.view, 3);
  // A valid switch also cancels the pending wish to open the lobby at start.
  launcher_model_set_view(&g_model, 1);
  EXPECT_FALSE(g_model.lobby_open_on_start);
  // Unlike the view, the player index is limited: 12 becomes 7, the last of eight players.
  launcher_model_open_config(&g_model, 12);
  EXPECT_EQ(g_model.view, 2);
  EXPECT_EQ(g_model.selected_player, 7);
}

// ---- Input ----

TEST_F(ModelTest, SourcesAndPadModes) {
  LauncherHostConfig host = snes_host();
  host.pad_modes_offered = 1;
  host.pad_mode_selectable = 1;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  LauncherModel &m = g_model;
  // Several arguments are out of range at once: player 9 becomes 7 and source 5 becomes 2. The
  // slot is stored one higher than given, so 3 reads back as 4. The null name is replaced by
  // "Gamepad", and the source label shows the GUID.
  launcher_model_set_source(&m, 9, 5, 3, nullptr, "03000000abcd");
  EXPECT_EQ(m.settings.input_source[7], 2);
  EXPECT_EQ(m.settings.gamepad_slot[7], 4);
  EXPECT_STREQ(m.gamepad_name[7], "Gamepad");
  EXPECT_STREQ(launcher_model_player_src_label(&m, 7), "03000000abcd");
  EXPECT_EQ(m.settings.pad_mode[7], 1);
  // Changing to the keyboard discards the GUID even though one is passed, and forces pad mode 2,
  // the only mode such a player may have.
  launcher_model_set_source(&m, 7, 1, 0, "Pad", "x");
  EXPECT_STREQ(m.settings.controller_guid[7], "");
  EXPECT_EQ(m.settings.pad_mode[7], 2);
  // Players 3 to 8 keep their own pad-mode entry.
  launcher_model_set_source(&m, 4, 2, 0, "Pad", "g");
  launcher_model_set_pad_mode(&m, 4, 2);
  EXPECT_EQ(m.settings.pad_mode[4], 2);
  EXPECT_EQ(m.settings.pad_mode[1], 1);
  launcher_model_set_pad_mode(&m, 7, 1);  // keyboard player: only 2
  EXPECT_EQ(m.settings.pad_mode[7], 2);

  // The lower limit is above zero, so a sensitivity of 0 becomes 0.01. The gyro call below tests
  // the other end, where 10 becomes 4.
  launcher_model_set_mouse_sensitivity(&m, 0);
  EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.01f);
  m.gyro_offered = true;
  launcher_model_set_gyro_sensitivity(&m, 10);
  EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f);
  // Hotkeys run from 0 to 17, so 18 is the first index without a name.
  EXPECT_STREQ(launcher_hotkey_name(18), "?");
  EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
  EXPECT_STREQ(launcher_button_name(11), "Select");
}

TEST_F(ModelTest, CaptureOnSnesProfile) {
  launcher_model_init(&g_model, nullptr, nullptr, nullptr);
  LauncherModel &m = g_model;
  // This profile has buttons 0 to 11, so 12 is refused here, while the next test accepts it on the
  // psx profile. The map-all run is refused on this profile too.
  launcher_model_begin_capture(&m, 12);
  EXPECT_FALSE(m.capture.capturing);
  launcher_model_begin_map_all(&m);
  EXPECT_FALSE(m.capture.map_all);

  // One capture kind at a time.
  launcher_model_begin_hk_capture(&m, 3);
  EXPECT_TRUE(m.capture.hotkey);
  launcher_model_begin_capture(&m, 4);
  EXPECT_TRUE(m.capture.capturing);
  EXPECT_FALSE(m.capture.hotkey);
  launcher_model_begin_camera_capture(&m, 2);
  EXPECT_TRUE(m.capture.camera);
  EXPECT_FALSE(m.capture.capturing);
  launcher_model_begin_hk_capture(&m, 5);
  EXPECT_FALSE(m.capture.camera);
  EXPECT_EQ(m.capture.hotkey_index, 5);

  launcher_model_begin_capture_slot(&m, 4, 1);
  EXPECT_EQ(m.capture.key_slot, 1);
  // The player is changed after the capture began, and the key still goes to player 1. The target
  // is therefore read when the key arrives, not when the capture starts.
  m.selected_player = 1;
  launcher_model_set_captured_key(&m, 44);
  EXPECT_EQ(m.settings.key_bindings[1][4], 44);
  launcher_model_cancel_capture(&m);
  EXPECT_FALSE(m.capture.capturing);
}

// Drives a complete map-all run the way the launcher would: store a key for the current entry,
// then advance, until the model ends the run itself.
TEST_F(ModelTest, MapAllWalksThePsxOrder) {
  LauncherHostConfig host = snes_host();
  host.console_name = "PLAYSTATION";
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  LauncherModel &m = g_model;
  launcher_model_begin_capture(&m, 12);
  EXPECT_EQ(m.capture.index, 12);
  launcher_model_cancel_capture(&m);

  // The second round starts from a finished run with every entry already bound, so it shows that
  // beginning again returns to the first entry.
  for (int round = 0; round < 2; round++) {
    launcher_model_begin_map_all(&m);
    std::vector<int> visited;
    // Only the advance call ends this loop, by clearing map_all after the last entry. The
    // assertion inside leaves the test if capturing stops early.
    while (m.capture.map_all) {
      ASSERT_TRUE(m.capture.capturing);
      EXPECT_FALSE(m.capture.pad);
      visited.push_back(m.capture.index);
      // Each key is derived from its entry, so a misplaced binding shows up: entry 13 must hold
      // 113 afterwards.
      launcher_model_set_captured_key(&m, 100 + m.capture.index);
      launcher_model_map_all_advance(&m);
    }
    // Comparing the whole sequence of 24 catches skipped, repeated and reordered entries, not just
    // a wrong count.
    EXPECT_EQ(visited, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    EXPECT_FALSE(m.capture.capturing);
    EXPECT_EQ(m.settings.key_bindings[0][13], 113);
  }

  // A gamepad player waits for release between entries and captures pads.
  launcher_model_set_source(&m, 0, 2, 0, "Pad", "guid");
  launcher_model_begin_map_all(&m);
  EXPECT_TRUE(m.capture.pad);
  // The order begins with entry 0, which is where this first code must be stored.
  launcher_model_set_captured_pad(&m, 1005);
  EXPECT_EQ(m.settings.pad_bindings[0][0], 1005);
  launcher_model_map_all_advance(&m);
  // Without the wait, a button still held from the last entry could be taken for the next one as
  // well.
  EXPECT_TRUE(m.capture.wait_release);
  EXPECT_EQ(m.capture.index, 1);
  EXPECT_TRUE(m.capture.pad);
}

TEST_F(ModelTest, AssistCaptureAndResets) {
  static const int keys[8] = {5, 6, 7, 8, 9, 10, 11, 12}, pads[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  LauncherHostConfig host = snes_host();
  host.assist_offered = 1;
  host.assist_count = 3;
  host.assist_default_keys = keys;
  host.assist_default_pads = pads;
  LauncherSettings defaults{};
  // A single marked binding for the second player, which the reset at the end of the test must
  // bring back.
  defaults.key_bindings[1][2] = 77;
  host.settings_defaults = &defaults;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  LauncherModel &m = g_model;
  // A count of 3 allows entries 0 to 2, so 3 is refused. The last argument chooses between key,
  // false, and pad, true.
  launcher_model_begin_assist_capture(&m, 3, false);
  EXPECT_FALSE(m.capture.capturing);
  launcher_model_begin_assist_capture(&m, 2, true);
  launcher_model_set_captured_pad(&m, 1003);
  EXPECT_EQ(m.settings.assist_pads[2], 1003);
  // Replaces the captured 1003 with the host's default for that entry, 3. The player reset below
  // draws on the settings defaults block instead.
  launcher_model_reset_assist_bindings(&m);
  EXPECT_EQ(m.settings.assist_pads[2], 3);
  launcher_model_reset_player_bindings(&m, 1);
  EXPECT_EQ(m.settings.key_bindings[1][2], 77);
}

}  // namespace

namespace {

// Both start at values the callbacks are not expected to report, so an untouched variable shows
// that the call was not made.
int g_presence = -1, g_max_asked = 0;
const char *np_name(void *) { return "Neo"; }
const char *np_server(void *) { return "lobby.example"; }
// Larger than the model's limit of eight players, so the room size expected below is 8 and not 12.
int np_lan(void *, int) { return 12; }
// Records the requested limit first and then returns 0, by way of the comma operator.
int np_set_max(void *, int n) { return g_max_asked = n, 0; }
int np_in_room(void *) { return 1; }
int np_rollback(void *) { return 1; }
int np_delay(void *) { return 1; }
void np_presence(int on) { g_presence = on; }

// Runs init twice on the same callback table, first without and then with the netplay offer, to
// separate what depends on the table from what depends on the offer.
TEST_F(ModelTest, NetplayStartFromAFakeProvider) {
  // The empty braces leave every callback that is not assigned below null, so the model has to
  // cope with a partly filled table.
  RecompLauncherCNetplayCallbacks cb{};
  cb.player_name = np_name;
  cb.server_text = np_server;
  cb.lan_size = np_lan;
  cb.set_max_players = np_set_max;
  cb.in_room = np_in_room;
  cb.rollback_get = np_rollback;
  cb.delay_get = np_delay;
  LauncherHostConfig host = snes_host();
  host.netplay_callbacks = &cb;
  host.netplay_presence = np_presence;
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  EXPECT_FALSE(g_model.netplay_available);  // offered flag missing
  EXPECT_EQ(g_max_asked, 2);                // asked anyway, since the table is there
  // The provider answers 1, but its answer is not taken up without the offer. Row 10 of the step
  // table, which sets up no callbacks, expects true instead.
  EXPECT_FALSE(g_model.rollback_on);

  host.netplay_offered = 1;
  host.netplay_autostart = 1;
  host.netplay_lobby = "Room 7";
  launcher_model_init(&g_model, nullptr, &host, nullptr);
  // No settings are passed, so the name comes from the provider, and the lobby name is built from
  // it as in row 10.
  EXPECT_STREQ(g_model.settings.player_name, "Neo");
  EXPECT_STREQ(g_model.lobby_name, "Neo's Lobby");
  EXPECT_STREQ(g_model.server_text, "lobby.example");
  EXPECT_EQ(g_model.room_max_players, 8);
  // With autostart the launcher opens in view 3 instead of view 0, and presence has already been
  // reported as on by the time init returns.
  EXPECT_EQ(g_model.view, 3);
  EXPECT_EQ(g_presence, 1);
  EXPECT_STREQ(g_model.lobby_text, "Room 7");
  EXPECT_TRUE(g_model.rollback_on);
  // The provider's delay callback returns 1, yet this field is expected to keep the starting value
  // 6.
  EXPECT_EQ(g_model.netplay_delay_frames, 6);
  // Leaving view 3 is what reports presence as off, so the view change has a side effect on the
  // host.
  launcher_model_set_view(&g_model, 0);
  EXPECT_EQ(g_presence, 0);
}

}  // namespace
