// The modal loops in process: the pad hooks the gamepad layer lends them
// drive the save-state browser and the rewind film strip from one pump to
// the next, and leaving a modal withholds the buttons still held, asks for
// a clock re-anchor and, after a rewind commit, keeps the ring.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "host/host_main.h"
#include "host/host_gamepad.h"
#include "host/host_modals.h"
#include "host/host_state.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl.h"
#include "states_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_workdir.h"

namespace {

// The pad word each pump sees: set by the pump before it.
std::map<uint32_t, uint32_t> s_script;
uint32_t s_pad;
uint32_t s_pumps;
uint32_t s_quit_after = ~0u;  // the pump after which a quit event arrives
uint32_t ScriptedPad() { return s_pad; }
void ScriptTick(uint32_t pump) {
  s_pumps = pump + 1;
  if (pump == s_quit_after) {
    EXPECT_TRUE(sdl3::PushQuitEvent());
  }
  auto it = s_script.find(pump);
  if (it != s_script.end()) s_pad = it->second;
  if (pump >= 200) {
    ADD_FAILURE() << "the modal never closed";
    snes_savestate_menu_close();
    snes_rewind_close();
  }
}

class ModalLoop : public TempWorkDirTest {
 protected:
  ModalLoop() : TempWorkDirTest("states_modal", "") {}
  void SetUp() override {
    TempWorkDirTest::SetUp();
    for (const char *v : {"VORNAK_REWIND", "VORNAK_REWIND_DEPTH", "VORNAK_REWIND_INTERVAL"}) env_.unset(v);
    states_install_renderer();
    HostModalHooks hooks{};
    hooks.pad_bits = ScriptedPad;
    hooks.pump_tick = ScriptTick;
    host_modals_set_hooks(&hooks);
    s_pad = 0;
    s_pumps = 0;
    s_quit_after = ~0u;
    g_input_state = 0;
  }
  void TearDown() override {
    host_modals_set_hooks(nullptr);
    snes_rewind_shutdown();
    TempWorkDirTest::TearDown();
  }
  HostState s_;
  ScopedEnv env_;
};

TEST_F(ModalLoop, BrowserHotkeyRunsTheBrowserUntilPadBClosesIt) {
  ASSERT_TRUE(states_boot());
  states_run_frames(5);
  s_script = {{0, kPadDown}, {1, 0}, {2, kPadX}, {3, 0}, {4, kPadB}};
  g_savestate_menu_hotkey = true;
  g_reset_clock = false;
  s_.pad_bits = 0;
  host_modal_requests(s_);
  EXPECT_FALSE(g_savestate_menu_hotkey);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_FALSE(g_overlay_modal);
  EXPECT_EQ(s_pumps, 6u);
  EXPECT_EQ(snes_savestate_menu_selected(), 1);
  EXPECT_TRUE(std::filesystem::exists("saves/save1.sav")) << "X saved slot 02";
  EXPECT_GE(states_presented().presents, 6);
  EXPECT_EQ(states_presented().width, 512) << "the kept picture doubled";
  EXPECT_TRUE(g_reset_clock);
  // B, still held, is withheld from the guest until released.
  EXPECT_EQ(g_overlay_release_mask, kPadB);
  host_set_guest_input_filter(snes_savestate_menu_filter_guest_input);
  g_pad_buttons = kPadB;  // still held on the pad
  g_input_state = kPadA;
  host_read_pads(s_);
  EXPECT_EQ(s_.pad_bits, kPadA);
  g_input_state = 0;
  g_pad_buttons = 0;
  host_read_pads(s_);
  g_pad_buttons = kPadB;
  host_read_pads(s_);
  EXPECT_EQ(s_.pad_bits, kPadB);
  g_pad_buttons = 0;
  host_set_guest_input_filter(nullptr);
}

TEST_F(ModalLoop, RewindCommitRestoresAndKeepsTheRing) {
  ASSERT_TRUE(states_boot());
  snes_rewind_configure();
  for (int i = 0; i < 30; ++i) {
    states_run_frames(1);
    snes_rewind_note_frame();
  }
  ASSERT_EQ(snes_rewind_count(), 5);
  const uint16_t now = states_counter();
  s_script = {{0, kPadLeft}, {1, 0}, {2, kPadLeft}, {3, 0}, {4, kPadA}};
  g_rewind_hotkey = true;
  host_modal_requests(s_);
  EXPECT_FALSE(g_rewind_hotkey);
  EXPECT_FALSE(snes_rewind_is_open());
  EXPECT_EQ(states_counter(), (uint16_t)(now - 12));
  EXPECT_EQ(snes_rewind_count(), 3);
  EXPECT_EQ(g_state_generation, RtlStateGeneration()) << "the commit is the host's own";
  EXPECT_EQ(g_overlay_release_mask, kPadA);
}

TEST_F(ModalLoop, RewindWithTooFewSnapshotsDoesNotOpen) {
  ASSERT_TRUE(states_boot());
  snes_rewind_configure();
  for (int i = 0; i < 6; ++i) {
    states_run_frames(1);
    snes_rewind_note_frame();
  }
  EXPECT_FALSE(host_run_rewind_modal(s_));
  EXPECT_EQ(s_pumps, 0u);
}

TEST_F(ModalLoop, QuitEventClosesTheModalAndEndsTheRun) {
  env_.set("SDL_VIDEODRIVER", "dummy");
  ASSERT_TRUE(sdl3::Init(sdl3::kInitVideo));
  ASSERT_TRUE(states_boot());
  s_quit_after = 2;
  snes_savestate_menu_poll_open(kSaveStateMenuChord);
  host_run_savestate_browser_modal(s_);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(s_pumps, 3u);
  EXPECT_FALSE(s_.running);
  EXPECT_STREQ(s_.exit_reason, "SDL_QUIT event");
  EXPECT_FALSE(g_overlay_modal);
  sdl3::Quit();
}

}  // namespace
