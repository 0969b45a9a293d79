// The modal screens of the main loop. Each freezes the guest: no frames
// run, the audio device is paused, and every pump takes the events, moves
// the screen's model, presents the kept picture with the screen's panel and
// sleeps 8 ms. Leaving a modal drops the queued audio, withholds the buttons
// still held from the guest, re-anchors the clock and runs the after-restore
// steps.
#include "host/host_modals.h"

#include <cstdio>

#include "gen/host_contract.h"
#include "host/apu_lock.h"
#include "host/host_audio_output.h"
#include "host/host_main.h"
#include "host/host_report.h"
#include "host/host_script.h"
#include "host/host_state.h"
#include "host/present.h"
#include "host/qir_config.h"
#include "host/renderer.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "ppu/ppu.h"
#include "runtime/common_rtl.h"

namespace {

constexpr uint32_t kPumpSleepMs = 8;
constexpr uint32_t kRepeatDelayMs = 350, kRepeatPeriodMs = 90;
constexpr int32_t kKeyReturn = 13, kKeyEscape = 27, kKeySpace = 32;
constexpr int32_t kKeyRight = 0x4000004F, kKeyLeft = 0x40000050;

HostModalHooks s_hooks;

uint32_t GamepadBits() { return s_hooks.pad_bits ? s_hooks.pad_bits() : 0; }

// What one modal screen does with events and pumps.
struct ModalScreen {
  const char *opened, *closed;  // breadcrumbs; closed takes the pump count
  bool (*is_open)(void);
  void (*close)(void);
  void (*key_down)(const sdl3::Event &event);
  void (*pump)(uint32_t pad, uint32_t now_ms);
};

void EnterModal() {
  g_overlay_modal = true;
  if (g_audio_device) sdl3::PauseAudioDevice(g_audio_device);
}

// The events of one pump; false when a quit event ended the run.
bool PumpModalEvents(HostState &s, const ModalScreen &screen) {
  sdl3::Event ev;
  while (sdl3::PollEvent(&ev)) {
    if (s_hooks.device_event && s_hooks.device_event(ev)) continue;
    if (ev.type == sdl3::kEventQuit) {
      s.exit_reason = "SDL_QUIT event";
      s.running = false;
    } else if (ev.type == sdl3::kEventKeyUp) {
      if (int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod)) HandleCommand((uint32_t)cmd, false);
    } else if (ev.type == sdl3::kEventKeyDown) {
      screen.key_down(ev);
    }
  }
  return s.running;
}

void LeaveModal() {
  g_overlay_modal = false;
  RtlApuLock();
  HostAudioDropBlock();
  RtlApuUnlock();
  // Never with the APU lock held: the audio thread takes the stream's lock
  // before the APU lock.
  if (g_audio_stream) sdl3::ClearAudioStream(g_audio_stream);
  if (g_audio_device && !g_paused) sdl3::ResumeAudioDevice(g_audio_device);
  g_overlay_release_mask = g_input_state | GamepadBits();
  g_reset_clock = true;
  HostAfterRestore();
}

void RunModal(HostState &s, const ModalScreen &screen) {
  host_report_breadcrumb("%s", screen.opened);
  EnterModal();
  uint32_t pumps = 0;
  while (screen.is_open()) {
    if (!PumpModalEvents(s, screen)) {
      screen.close();
      break;
    }
    screen.pump(g_input_state | GamepadBits(), (uint32_t)sdl3::GetTicks());
    PresentFrozenWithOverlay();
    if (s_hooks.pump_tick) s_hooks.pump_tick(pumps);
    pumps++;
    sdl3::Delay(kPumpSleepMs);
  }
  host_report_breadcrumb(screen.closed, pumps);
  LeaveModal();
}

// ---- Rewind film strip ----------------------------------------------------------------------

struct RewindPad {
  uint32_t prev;
  int repeat_dir;
  uint32_t repeat_next;
} s_rewind_pad;

bool RewindIsOpen() { return snes_rewind_is_open() != 0; }

void RewindKeyDown(const sdl3::Event &ev) {
  switch (ev.key.key) {
    case kKeyRight: snes_rewind_step(1); break;
    case kKeyLeft: snes_rewind_step(-1); break;
    case kKeyEscape: snes_rewind_close(); break;
    case kKeySpace:
    case kKeyReturn: snes_rewind_commit(); break;
    default: break;
  }
}

// Newly pressed Left and Right step; holding exactly one of them repeats
// after 350 ms and then every 90 ms. A commits, B closes.
void RewindPump(uint32_t pad, uint32_t now) {
  RewindPad &p = s_rewind_pad;
  const uint32_t pressed = pad & ~p.prev;
  p.prev = pad;
  if (pressed & kPadA) {
    snes_rewind_commit();
    return;
  }
  if (pressed & kPadB) {
    snes_rewind_close();
    return;
  }
  const uint32_t lr = pad & (kPadLeft | kPadRight);
  const int dir = lr == kPadLeft ? -1 : lr == kPadRight ? 1 : 0;
  if (pressed & (kPadLeft | kPadRight)) {
    if (pressed & kPadLeft) snes_rewind_step(-1);
    if (pressed & kPadRight) snes_rewind_step(1);
    p.repeat_dir = dir;
    p.repeat_next = now + kRepeatDelayMs;
    return;
  }
  if (!dir || dir != p.repeat_dir) {
    p.repeat_dir = 0;
    return;
  }
  if ((int32_t)(now - p.repeat_next) < 0) return;
  p.repeat_next = now + kRepeatPeriodMs;
  snes_rewind_step(dir);
}

const ModalScreen kRewindScreen = {
    "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or "
    "Enter commits)",
    "rewind filmstrip CLOSED after %u pumps - guest resuming",
    RewindIsOpen, snes_rewind_close, RewindKeyDown, RewindPump};

// ---- Save-state browser ---------------------------------------------------------------------

bool BrowserIsOpen() { return snes_savestate_menu_is_open() != 0; }

// Player 1's pad keys also press their pad bit, so the default bindings
// move, load, save and close.
void BrowserKeyDown(const sdl3::Event &ev) {
  const int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
  if (cmd >= kCmd_Controls && cmd < kCmd_Controls + 12) HandleCommand((uint32_t)cmd, true);
  snes_savestate_menu_handle_key(ev.key.key, ev.key.repeat ? 1 : 0);
}

void BrowserPump(uint32_t pad, uint32_t now) { snes_savestate_menu_poll_nav(pad, now); }

const ModalScreen kBrowserScreen = {
    "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the "
    "keyboard)",
    "save-state browser CLOSED after %u pumps - guest resuming",
    BrowserIsOpen, snes_savestate_menu_close, BrowserKeyDown, BrowserPump};

}  // namespace

void host_modals_set_hooks(const HostModalHooks *hooks) { s_hooks = hooks ? *hooks : HostModalHooks{}; }

bool host_modal_request_pending(void) { return g_rewind_hotkey || g_savestate_menu_hotkey; }

bool host_run_rewind_modal(HostState &s) {
  if (snes_rewind_is_open() || snes_savestate_menu_is_open() || !snes_rewind_open()) return false;
  s_rewind_pad = RewindPad{g_input_state | GamepadBits(), 0, 0};
  RunModal(s, kRewindScreen);
  // The commit advanced the state generation; the ring it came from stays.
  g_state_generation = RtlStateGeneration();
  return true;
}

void host_run_savestate_browser_modal(HostState &s) {
  if (snes_savestate_menu_is_open()) RunModal(s, kBrowserScreen);
}

void host_close_open_modal(void) {
  snes_savestate_menu_close();
  snes_rewind_close();
}

void host_modal_requests(HostState &s) {
  if (g_rewind_hotkey) {
    g_rewind_hotkey = false;
    host_run_rewind_modal(s);
    if (!s.running) return;
  }
  snes_savestate_menu_poll_open(s.pad_bits);
  if (g_savestate_menu_hotkey) {
    g_savestate_menu_hotkey = false;
    if (!snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(kSaveStateMenuChord);
  }
  host_run_savestate_browser_modal(s);
}

void host_note_drawn_frame(void) {
  if (g_ppu && g_ppu->outRows) {
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(g_ppu->outRows);
    const int width = g_game && g_game->widescreen_capable ? g_snes_width : 256;
    snes_savestate_menu_note_frame(pixels, width, g_snes_height);
    snes_rewind_note_framebuffer(pixels, width, g_snes_height);
  }
  snes_rewind_note_frame();
}

void host_restart_rewind(void) {
  snes_rewind_shutdown();
  snes_rewind_configure();
}
